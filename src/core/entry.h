// One line of a text address book, taken apart into a name and a value.
//
// The input format: lines of name=value, each ending in a line feed, as a rule
// preceded by a carriage return. The name is everything before the first "=",
// with "_" standing for a space; the value is everything after it up to the
// first carriage return. A zero byte ends the text of the line it stands in.

#ifndef MORVATEL_CORE_ENTRY_H
#define MORVATEL_CORE_ENTRY_H

#include <stddef.h>

#include "bytes.h"

namespace morvatel {

// Lines are read in pieces: a piece is a whole line when the line, with its
// line end, fits in LINE_READ_LIMIT - 1 (254) bytes, else the next 254 bytes
// of a longer one. Each piece is converted as a line of its own. The limit
// counts a terminating zero byte, as a bounded line read into a buffer of
// LINE_READ_LIMIT bytes would store; PIECE_MAX_LEN is the piece itself.
constexpr size_t LINE_READ_LIMIT = 255;
constexpr size_t PIECE_MAX_LEN = LINE_READ_LIMIT - 1;

// The longest name an entry keeps; longer names are cut to this length.
constexpr size_t NAME_MAX_LEN = 80;

// A name and a value, both pointing into the line they came from and valid
// until that line's bytes are overwritten by the next read. The name holds no
// "=", "_", line feed or zero byte and is at most NAME_MAX_LEN bytes; the value
// holds no carriage return or zero byte and may end with a line feed (a line
// that ended in a line feed alone). Together they are at most 253 bytes.
struct entry {
    const char* name;
    size_t name_size;
    const char* value;
    size_t value_size;
};

// Takes `line` apart in place (underscores of the name become spaces). Returns
// true and fills `result` when the line holds an "=" before any zero byte;
// returns false, and leaves `result` alone, when it does not. The line must be
// followed by SCAN_PADDING readable bytes (bytes.h).
bool parse_entry(byte_span line, entry* result);

}  // namespace morvatel

#endif  // MORVATEL_CORE_ENTRY_H

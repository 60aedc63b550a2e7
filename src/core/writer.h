// The address book file "PELKORA.PL9".
//
// The file is the 35-byte signature, then one record per entry, in input
// order, and nothing after the last record:
//
//   record = 00 name 0A value 0A 0A
//
// Every line end written is a single line feed; nothing is translated.

#ifndef MORVATEL_CORE_WRITER_H
#define MORVATEL_CORE_WRITER_H

#include <stddef.h>

#include "entry.h"
#include "streams.h"

namespace morvatel {

inline constexpr char OUTPUT_NAME[] = "PELKORA.PL9";
inline constexpr char SIGNATURE[] = "Tiravel Oskum (c) 1995 Version 1.84";
constexpr size_t SIGNATURE_SIZE = sizeof SIGNATURE - 1;

// Puts the signature, as one block, without a terminating zero or line end.
bool write_signature(out_stream& out);

// Puts `size` bytes of `text` (none when size is 0), then a line feed. Returns
// false at the first put that fails; the line feed is then not put.
bool write_line(out_stream& out, const char* text, size_t size);

// Puts one record: the start mark 00, the name's line, the value's line and
// an empty line. Returns false at the first put that fails, trying nothing
// after it. The name and the value must each be followed by SCAN_PADDING
// readable bytes (bytes.h), as they are inside the line they came from.
bool write_entry(out_stream& out, const entry& item);

// What write_records did with a run of input.
struct records_result {
    char* rest;          // the start of the unfinished piece at the run's end, or its end
    bool all_converted;  // false once a piece had no "="
    bool failed;         // a put failed at the piece at `rest`; nothing after it was tried
};

// Cuts the run `bytes` into pieces (entry.h), takes each apart and puts its
// record, in input order, until a put fails. A piece at the end of the run
// that has no line feed and fewer than PIECE_MAX_LEN bytes is left for the
// caller to complete with the following input, unless `last` says that the
// input ends there. Underscores in the names are changed in place, and
// SCAN_PADDING readable bytes must follow the run.
records_result write_records(out_stream& out, byte_span bytes, bool last);

// Lets write_records, and the reader of reader.h, use 32-byte vectors (AVX2)
// on x86, which the program entry allows once it knows that the processor
// has them; the records and lines are the same either way. Other targets
// ignore it.
void use_wide_scans(bool wide);

#if defined(MORVATEL_BLOCK_SCANS)
// Whether use_wide_scans allowed them: always false on other targets.
bool wide_scans_allowed();
#endif

}  // namespace morvatel

#endif  // MORVATEL_CORE_WRITER_H

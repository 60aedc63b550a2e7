// What the conversion did to the input lines that did not reach PELKORA.PL9
// whole, for a program that shows it line by line (the web page does).
//
// The converter prints only whether every line was converted. A listener set
// with report_lines_to is told, for each physical line (up to and with its
// line feed) that was read in pieces, that had a piece without "=", whose
// name was cut, whose value was ended early by a carriage return or whose
// text was ended by a zero byte, what happened to it. The writer tells the
// report about every piece as it converts it (writer.cc), so the report is
// the conversion's own account and cannot disagree with the file written.
//
// Only a build that defines MORVATEL_LINE_REPORTS has it; without a listener
// the writer converts as it always does, with its fastest steps.

#ifndef MORVATEL_CORE_LINE_REPORT_H
#define MORVATEL_CORE_LINE_REPORT_H

#if defined(MORVATEL_LINE_REPORTS)

#include <stddef.h>

#include "bytes.h"
#include "entry.h"

namespace morvatel {

// The first bytes of a line that a note keeps, as they were read.
constexpr size_t LINE_START_MAX = 64;

// The most pieces of one line whose outcome a note tells one by one.
constexpr unsigned NOTED_PIECES = 64;

// One line that did not reach PELKORA.PL9 whole. Byte positions count from 1
// at the line's first byte; 0 means "none".
struct line_note {
    unsigned long long number;   // the line's number: 1, then one more after each line feed
    unsigned long long size;     // the line's bytes, its line feed included
    char start[LINE_START_MAX];  // its first bytes as read (before "_" became a space)
    size_t start_size;
    unsigned long long pieces;   // the pieces it was read in: 1 when it fitted in one read
    unsigned long long entries;  // of those, the pieces that became entries
    // Bit i: piece i + 1 became an entry (pieces 1 to NOTED_PIECES).
    unsigned long long entry_pieces;
    bool without_equals;     // a piece had no "=" (for a line of one piece: the line)
    size_t name_size;        // the first name cut: its bytes before the "=", else 0
    bool cut_in_character;   // that cut falls inside a UTF-8 character
    size_t carriage_return;  // where a carriage return ended a value early, else 0
    size_t dropped;          // the bytes after that carriage return that were dropped
    size_t zero_byte;        // where a zero byte ended a piece's text, else 0
};

// The listener: told of each such line once the line has ended.
class line_report {
  public:
    virtual void changed(const line_note& note) = 0;

  protected:
    ~line_report() = default;
};

// Sets the listener of the conversions that follow, from line 1 on, or none
// (null). The listener must stay valid until it is replaced.
void report_lines_to(line_report* listener);

// The input has ended: tells the listener of the last line when that line
// had no line feed. Call it after the conversion.
void finish_line_report();

namespace detail {

// The writer's two calls for every piece while a listener is set: before the
// piece is taken apart (which changes its bytes), and after, with its entry
// or null when it had no "=".
extern line_report* line_listener;
void piece_coming(byte_span piece);
void piece_converted(byte_span piece, const entry* item);

}  // namespace detail

}  // namespace morvatel

#endif  // MORVATEL_LINE_REPORTS

#endif  // MORVATEL_CORE_LINE_REPORT_H

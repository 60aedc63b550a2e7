#include "line_report.h"

#if defined(MORVATEL_LINE_REPORTS)

namespace morvatel {

namespace detail {
line_report* line_listener = nullptr;
}  // namespace detail

namespace {

// The line being converted: its note so far, and whether one of its pieces
// has been seen (it has not ended yet).
line_note current;
bool line_open = false;
unsigned long long lines_ended = 0;

// Whether the byte is the second or a later byte of a UTF-8 character.
bool continues_character(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

void end_line()
{
    line_open = false;
    const line_note& note = current;
    if (note.pieces > 1 || note.without_equals || note.name_size != 0 ||
        note.carriage_return != 0 || note.zero_byte != 0) {
        detail::line_listener->changed(note);
    }
}

}  // namespace

void report_lines_to(line_report* listener)
{
    detail::line_listener = listener;
    line_open = false;
    lines_ended = 0;
}

void finish_line_report()
{
    if (detail::line_listener != nullptr && line_open) {
        end_line();
    }
}

namespace detail {

void piece_coming(byte_span piece)
{
    if (line_open) {
        return;
    }
    line_open = true;
    current = line_note{};
    current.number = lines_ended + 1;
    current.start_size = piece.size < LINE_START_MAX ? piece.size : LINE_START_MAX;
    copy_bytes(current.start, piece.data, current.start_size);
}

void piece_converted(byte_span piece, const entry* item)
{
    line_note& note = current;
    const unsigned long long index = note.pieces++;
    // The piece's bytes are the line's from byte `before` + 1 on.
    const size_t before = static_cast<size_t>(note.size);
    char* const end = piece.data + piece.size;
    const bool feed = piece.size != 0 && end[-1] == '\n';
    if (item == nullptr) {
        note.without_equals = true;
        // The search for the "=" stops at a zero byte.
        if (const char* zero = scan_for(piece.data, '\0', piece.size);
            zero != nullptr && note.zero_byte == 0) {
            note.zero_byte = before + static_cast<size_t>(zero - piece.data) + 1;
        }
    } else {
        ++note.entries;
        if (index < NOTED_PIECES) {
            note.entry_pieces |= 1ull << index;
        }
        const size_t name_size = static_cast<size_t>(item->value - 1 - piece.data);
        if (name_size > NAME_MAX_LEN && note.name_size == 0) {
            note.name_size = name_size;
            note.cut_in_character =
                continues_character(piece.data[NAME_MAX_LEN]) &&
                (static_cast<unsigned char>(piece.data[NAME_MAX_LEN - 1]) & 0x80);
        }
        // What ended the value before the piece's end: a carriage return,
        // which drops the rest (no loss when the rest is the line feed that
        // ends the line), or a zero byte.
        const char* const value_end = item->value + item->value_size;
        if (value_end != end) {
            const size_t at = before + static_cast<size_t>(value_end - piece.data) + 1;
            if (*value_end == '\r') {
                const size_t rest = static_cast<size_t>(end - value_end - 1) - (feed ? 1 : 0);
                if (rest != 0 && note.carriage_return == 0) {
                    note.carriage_return = at;
                    note.dropped = rest;
                }
            } else if (note.zero_byte == 0) {
                note.zero_byte = at;
            }
        }
    }
    note.size += piece.size;
    if (feed) {
        ++lines_ended;
        end_line();
    }
}

}  // namespace detail

}  // namespace morvatel

#endif  // MORVATEL_LINE_REPORTS

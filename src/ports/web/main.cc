// Program entries in a web page: convert (the converter, a text address book
// to PELKORA.PL9) and export_text (the way back, a PELKORA.PL9 to the text
// ADDRBOOK.TXT). The script puts the picked file's name into the name buffer
// and calls one of them once per run of a fresh instance; the result is the
// exit status. The converter also tells the script of every line that did
// not reach PELKORA.PL9 whole, for the page to list.

#include <stddef.h>

#include "core/driver.h"
#include "core/line_report.h"
#include "core/text_export.h"
#include "platform_web.h"

// The script's call for each line not converted whole: the note's fields,
// its counts as doubles (exact up to 2^53), and the pieces that became
// entries as two 32-bit halves.
extern "C" __attribute__((import_module("morvatel"), import_name("line_changed"))) void
web_line_changed(double number, double size, const char* start, size_t start_size, double pieces,
                 double entries, unsigned entry_pieces_low, unsigned entry_pieces_high, int flags,
                 size_t name_size, size_t carriage_return, size_t dropped, size_t zero_byte);

namespace {

// One read fetches a slice of the picked file and one write hands a block to
// the script: large slices keep the calls across to the script few.
constexpr unsigned STREAM_BUFFER_SIZE = 1024 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

// The file's name as UTF-8, with room for its terminating zero.
constexpr size_t NAME_CAPACITY = 4096;
char name[NAME_CAPACITY];

// A read that waits for the page to hand over the next slice of the file,
// or a write or close that waits for the page to take in what it was given,
// pauses the program, which saves its calls in progress here: the module is
// built able to pause in those calls (binaryen's asyncify, in cross/), and
// the script takes them up again when the page has answered. A few hundred
// bytes suffice.
constexpr size_t PAUSE_CAPACITY = 4 * 1024;
alignas(16) char pause[PAUSE_CAPACITY];

constexpr int WITHOUT_EQUALS = 1;
constexpr int CUT_IN_CHARACTER = 2;

class script_listener final : public morvatel::line_report {
  public:
    void changed(const morvatel::line_note& note) override
    {
        web_line_changed(static_cast<double>(note.number), static_cast<double>(note.size),
                         note.start, note.start_size, static_cast<double>(note.pieces),
                         static_cast<double>(note.entries),
                         static_cast<unsigned>(note.entry_pieces & 0xFFFFFFFFu),
                         static_cast<unsigned>(note.entry_pieces >> 32),
                         (note.without_equals ? WITHOUT_EQUALS : 0) |
                             (note.cut_in_character ? CUT_IN_CHARACTER : 0),
                         note.name_size, note.carriage_return, note.dropped, note.zero_byte);
    }
};

script_listener listener;

}  // namespace

extern "C" {

__attribute__((export_name("pause_buffer"))) char* pause_buffer()
{
    return pause;
}

__attribute__((export_name("pause_capacity"))) size_t pause_capacity()
{
    return PAUSE_CAPACITY;
}

__attribute__((export_name("name_buffer"))) char* name_buffer()
{
    return name;
}

__attribute__((export_name("name_capacity"))) size_t name_capacity()
{
    return NAME_CAPACITY - 1;
}

namespace {

// The name buffer's first `name_size` bytes as a program's one argument.
const char* named(size_t name_size)
{
    name[name_size < NAME_CAPACITY ? name_size : NAME_CAPACITY - 1] = '\0';
    return name;
}

}  // namespace

// Converts the text address book named by the first `name_size` bytes of the
// name buffer into PELKORA.PL9.
__attribute__((export_name("convert"))) int convert(size_t name_size)
{
    const char* const argv[] = {"morvatel", named(name_size), nullptr};
    morvatel::report_lines_to(&listener);
    const int status = morvatel::run_conversion(morvatel::open_web_platform(), 2, argv, memory);
    morvatel::finish_line_report();
    morvatel::report_lines_to(nullptr);
    return status;
}

// Writes the address book file named so as a text address book, ADDRBOOK.TXT.
__attribute__((export_name("export_text"))) int export_text(size_t name_size)
{
    const char* const argv[] = {"pl9text", named(name_size), nullptr};
    return morvatel::run_text_export(morvatel::open_web_platform(), 2, argv, memory);
}

}  // extern "C"

// The address book file read back into the lines of a text address book.
//
// The file is the signature, then records
//
//   00 name 0A value 0A 0A
//
// where a value may end with a line feed of its own: its text is then
// followed by three line feeds. Each record becomes the line name=value and
// CR LF, or name=value alone when the value ends with its line feed, which
// then ends the line: converting the line gives back the same record.
//
// The reader takes the file as it comes, in runs of any size, and keeps no
// more of it than the start of one record, in a line of its own: it reads in
// constant memory whatever the size of the file or of its records.

#ifndef MORVATEL_CORE_READER_H
#define MORVATEL_CORE_READER_H

#include <stddef.h>

#include "bytes.h"
#include "streams.h"

namespace morvatel {

// Offsets and counts in an address book file: 64 bits wide, as a file may
// be larger than 4 GiB. A port whose files cannot (DOS: FAT keeps a file
// under 4 GiB) defines MORVATEL_SMALL_FILES for its whole build, which
// makes them 32 bits wide, as arithmetic on 64 bits costs a 16-bit target
// twice the code.
#if defined(MORVATEL_SMALL_FILES)
using file_count = unsigned long;
#else
using file_count = unsigned long long;
#endif

// Why a whole record is not written: what a text address book cannot hold.
// A record has the first of them in byte order (for a length, the byte that
// goes beyond it).
enum class record_flaw {
    none,
    name_equals,      // its name holds "=", which would end the name
    name_underscore,  // its name holds "_", which would become a space
    name_zero,        // its name holds a zero byte, which would end the line
    name_long,        // its name is longer than NAME_MAX_LEN bytes
    value_zero,       // its value holds a zero byte, which would end it
    value_return,     // its value holds a carriage return, which would end it
    too_long,         // name and value are longer than 253 bytes together
};

// Where the file breaks the format. Nothing after a break is read.
enum class file_damage {
    none,
    no_start_mark,  // a record should start there with 00
    no_separator,   // a record should end there with its empty line (0A)
    cut,            // the file ends inside a record
};

// What read stopped at.
enum class read_event {
    need_input,        // the run is used up: call again with the next one
    end,               // the input ended after the signature or a whole record
    skipped,           // a whole record was not written: flaw(), record_number()
    broken,            // the file breaks the format: damage(), damage_offset()
    not_address_book,  // the file does not begin with the signature
    put_failed,        // a put failed; nothing more may be put
};

class record_reader {
  public:
    // Takes `*bytes`, the next run of the file (the first starts at its
    // first byte), followed by SCAN_PADDING readable bytes; `last` says that
    // the file ends after it (the run may then be empty). Puts the line of
    // every whole record into `out`, in file order, and returns at the first
    // event, with `*bytes` set to what is left of the run: after `skipped`
    // the caller calls again with it, after need_input with the next run.
    // After end, broken, not_address_book and put_failed it must not be
    // called again.
    read_event read(out_stream& out, byte_span* bytes, bool last);

    // Records begun so far, counted from 1: after `skipped`, the number of
    // the record not written.
    file_count record_number() const { return records_; }
    // After `skipped`: where that record starts (its 00) and why.
    file_count record_offset() const { return record_start_; }
    record_flaw flaw() const { return flaw_; }

    // After `broken`: where the break is, what it is, and the byte that
    // stands there (none when the file ends there).
    file_count damage_offset() const { return offset_; }
    file_damage damage() const { return damage_; }
    unsigned char damage_byte() const { return damage_byte_; }

    // Lines put so far.
    file_count entries_written() const { return written_; }

  private:
    enum class phase : unsigned char { signature, start, name, value, separator, after };

    void take_name(const char* from, size_t size);
    void take_value(const char* from, size_t size);
    void note(record_flaw flaw)
    {
        if (flaw_ == record_flaw::none) {
            flaw_ = flaw;
        }
    }

    phase phase_ = phase::signature;
    file_count offset_ = 0;  // of the next byte, counted from the file's first
    file_count records_ = 0;
    file_count record_start_ = 0;
    file_count written_ = 0;
    record_flaw flaw_ = record_flaw::none;
    file_damage damage_ = file_damage::none;
    unsigned char damage_byte_ = 0;
    size_t name_size_ = 0;   // of the record being read, counted up to a bound
    size_t value_size_ = 0;  // the same
    // The line of the record being read, name=value, while it can be
    // written, and room for its CR LF.
    size_t line_size_ = 0;
    char line_[256];
};

}  // namespace morvatel

#endif  // MORVATEL_CORE_READER_H

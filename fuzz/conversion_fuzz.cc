// Fuzzing the whole conversion. libFuzzer's bytes become the input file of a
// run over a platform in memory, and what the run writes and prints is held
// against a model of the address book file written here afresh, byte by byte,
// sharing nothing with the converter but run_conversion itself.
//
// A fuzz input is a control block of CONTROL_SIZE bytes, then the input file:
//
//   byte 0     bits 0-1: the fault: 0 none, 1 a write call fails, 2 the disk
//              fills up, 3 a read call fails; bit 2: closing PELKORA.PL9 fails
//   bytes 1-2  `where`, little-endian: the failing write or read call,
//              counting from 0, or the bytes the disk takes (modulo the size of
//              the whole file plus one, so that every cut can be reached)
//   byte 3     the error numbers: bits 0-2 for the fault, bits 4-6 for the close
//   bytes 4-5  the input stream's buffer: 1 + (value % 4096) bytes
//   bytes 6-7  the output stream's buffer: 1 + (value % 4096) bytes
//   byte 8     the most bytes one read call returns (0: as many as asked)
//
// The fake platform stops the run at the first call that breaks its contract
// (a call on a file that is not open, a read after the end or after a failure,
// a write after a failed one, the key read when nothing asks for it), and
// every difference from the model aborts with a description: libFuzzer counts
// either as a finding and saves the input.

#include <stddef.h>
#include <stdint.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/driver.h"

namespace {

constexpr size_t CONTROL_SIZE = 9;
constexpr char INPUT_NAME[] = "book.txt";
constexpr char OUTPUT_NAME[] = "PELKORA.PL9";
constexpr morvatel::file_id INPUT_FILE = 3;
constexpr morvatel::file_id OUTPUT_FILE = 4;

const int ERRORS[] = {ENOSPC, EIO, EFBIG, EDQUOT, EROFS, EPIPE, ENXIO, EACCES};

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) {
        finding(what);
    }
}

std::string printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}

void check_equal(const std::string& got, const std::string& expected, const char* what)
{
    if (got == expected) {
        return;
    }
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    std::fprintf(stderr, "%s: %zu bytes, expected %zu; first difference at offset %zu\n", what,
                 got.size(), expected.size(), at);
    if (got.size() + expected.size() < 4000) {
        std::fprintf(stderr, "got:      \"%s\"\nexpected: \"%s\"\n", printable(got).c_str(),
                     printable(expected).c_str());
    }
    finding(what);
}

enum class fault { none, write_call, disk_full, read_call };

struct plan {
    fault kind;
    size_t where;
    bool close_fails;
    int error;
    int close_error;
    size_t input_buffer;
    size_t output_buffer;
    size_t read_chunk;
};

plan decode(const uint8_t* control)
{
    plan p;
    p.kind = static_cast<fault>(control[0] & 3);
    p.close_fails = (control[0] & 4) != 0;
    p.where = static_cast<size_t>(control[1] | control[2] << 8);
    p.error = ERRORS[control[3] & 7];
    p.close_error = ERRORS[(control[3] >> 4) & 7];
    p.input_buffer = 1 + static_cast<size_t>(control[4] | control[5] << 8) % 4096;
    p.output_buffer = 1 + static_cast<size_t>(control[6] | control[7] << 8) % 4096;
    p.read_chunk = control[8];
    return p;
}

// The address book file that the input `text` should give: the signature,
// then for every piece of the input that holds an "=" the record
// 00 name 0A value 0A 0A. A piece is what one line read takes: bytes up to and
// including a line feed, but at most 254. With `drop_cut_piece` a last piece
// that ends with neither is left out, as a failing read leaves it out.
std::string model_file(const uint8_t* text, size_t size, bool drop_cut_piece, bool* all_converted)
{
    std::string file = "Tiravel Oskum (c) 1995 Version 1.84";
    *all_converted = true;
    size_t at = 0;
    while (at < size) {
        const uint8_t* piece = text + at;
        size_t length = 0;
        bool line_end = false;
        while (at < size && length < 254) {
            const uint8_t byte = text[at];
            ++at;
            ++length;
            if (byte == '\n') {
                line_end = true;
                break;
            }
        }
        if (drop_cut_piece && !line_end && length < 254) {
            break;
        }

        // A zero byte ends the text of the piece.
        size_t end = 0;
        while (end < length && piece[end] != 0) {
            ++end;
        }
        size_t equals = 0;
        while (equals < end && piece[equals] != '=') {
            ++equals;
        }
        if (equals == end) {
            *all_converted = false;
            continue;
        }

        file += '\0';
        for (size_t i = 0; i < equals && i < 80; ++i) {
            file += piece[i] == '_' ? ' ' : static_cast<char>(piece[i]);
        }
        file += '\n';
        for (size_t i = equals + 1; i < end && piece[i] != '\r'; ++i) {
            file += static_cast<char>(piece[i]);
        }
        file += '\n';
        file += '\n';
    }
    return file;
}

// The one input file and the one output file, with the planned faults, and a
// record of what the run did with them.
class fuzz_platform final : public morvatel::platform {
  public:
    fuzz_platform(const uint8_t* input, size_t input_size, const plan& faults)
        : input_(input), input_size_(input_size), plan_(faults)
    {
    }

    std::string written;
    std::string console;
    int input_closes = 0;
    int output_closes = 0;
    bool read_failed = false;
    size_t delivered = 0;  // bytes the reads returned before the failing one
    bool write_failed = false;

    morvatel::open_result open_read(const char* path) override
    {
        check(std::strcmp(path, INPUT_NAME) == 0, "open_read of another name than the input");
        check(!input_opened_, "the input is opened twice");
        input_opened_ = true;
        return {INPUT_FILE, 0};
    }

    int truncate(morvatel::file_id file) override
    {
        check(file == OUTPUT_FILE && output_created_ && output_closes == 0 && write_calls_ == 0,
              "truncate of a file not open, or after a write");
        return 0;
    }

    morvatel::same_result is_same_open_file(morvatel::file_id one, morvatel::file_id other) override
    {
        check(one == INPUT_FILE && other == OUTPUT_FILE && output_created_,
              "is_same_open_file asked of other files");
        return {false, 0};
    }

    morvatel::open_result open_write(const char* path) override
    {
        check(std::strcmp(path, OUTPUT_NAME) == 0, "open_write of another name than PELKORA.PL9");
        check(!output_created_, "PELKORA.PL9 is created twice");
        output_created_ = true;
        return {OUTPUT_FILE, 0};
    }

    morvatel::io_result read(morvatel::file_id file, char* buffer, size_t size) override
    {
        check(file == INPUT_FILE && input_opened_ && input_closes == 0, "read of a file not open");
        check(!input_ended_, "read after the end of the input");
        check(!read_failed, "read after a failed read");
        check(size > 0, "read of zero bytes");
        if (plan_.kind == fault::read_call && read_calls_++ == plan_.where) {
            read_failed = true;
            delivered = position_;
            return {0, plan_.error};
        }
        size_t count = input_size_ - position_;
        count = count < size ? count : size;
        if (plan_.read_chunk != 0 && count > plan_.read_chunk) {
            count = plan_.read_chunk;
        }
        std::memcpy(buffer, input_ + position_, count);
        position_ += count;
        input_ended_ = count == 0;
        return {count, 0};
    }

    morvatel::io_result write(morvatel::file_id file, const char* data, size_t size) override
    {
        check(file == OUTPUT_FILE && output_created_ && output_closes == 0,
              "write to a file not open");
        check(!write_failed, "write after a failed write");
        if (plan_.kind == fault::write_call && write_calls_++ == plan_.where) {
            write_failed = true;
            return {0, plan_.error};
        }
        size_t count = size;
        if (plan_.kind == fault::disk_full) {
            const size_t room = plan_.where - written.size();
            count = count < room ? count : room;
        }
        written.append(data, count);
        if (count < size) {
            write_failed = true;
            return {count, plan_.error};
        }
        return {count, 0};
    }

    int close(morvatel::file_id file) override
    {
        if (file == INPUT_FILE) {
            check(input_opened_ && input_closes == 0, "close of the input when it is not open");
            ++input_closes;
            return 0;
        }
        check(file == OUTPUT_FILE && output_created_ && output_closes == 0,
              "close of a file not open");
        ++output_closes;
        return plan_.close_fails ? plan_.close_error : 0;
    }

    bool exists(const char* name) override
    {
        check(std::strcmp(name, OUTPUT_NAME) == 0, "exists asked of another name");
        return false;
    }

    morvatel::same_result is_same_file(const char* path, morvatel::file_id file,
                                       const char* name) override
    {
        check(std::strcmp(path, INPUT_NAME) == 0 && file == INPUT_FILE &&
                  std::strcmp(name, OUTPUT_NAME) == 0,
              "is_same_file asked of other files");
        return {false, 0};
    }

    void write_console(const char* text, size_t size) override { console.append(text, size); }

    int read_key() override { finding("a key is read, but PELKORA.PL9 does not exist"); }

    const char* error_text(int error) override
    {
        check(error != 0, "a failure is reported without its error number");
        return std::strerror(error);
    }

  private:
    const uint8_t* const input_;
    const size_t input_size_;
    const plan plan_;
    bool input_opened_ = false;
    bool input_ended_ = false;
    size_t position_ = 0;
    size_t read_calls_ = 0;
    bool output_created_ = false;
    size_t write_calls_ = 0;
};

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < CONTROL_SIZE) {
        return 0;
    }
    plan faults = decode(data);
    const uint8_t* const text = data + CONTROL_SIZE;
    const size_t text_size = size - CONTROL_SIZE;

    bool all_converted = true;
    const std::string whole = model_file(text, text_size, false, &all_converted);
    if (faults.kind == fault::disk_full) {
        faults.where %= whole.size() + 1;
    }

    // Memory of exactly the size the core asks for, so that AddressSanitizer
    // sees a step past its end.
    const std::unique_ptr<char[]> memory(
        new char[morvatel::stream_memory_size(faults.input_buffer, faults.output_buffer)]);
    const morvatel::stream_buffers buffers =
        morvatel::stream_buffers::lay_out(memory.get(), faults.input_buffer, faults.output_buffer);
    fuzz_platform os(text, text_size, faults);
    const char* const argv[] = {"morvatel", INPUT_NAME, nullptr};
    const int status = morvatel::run_conversion(os, 2, argv, buffers);

    check(os.output_closes == 1, "PELKORA.PL9 is not closed exactly once");
    if (os.read_failed) {
        // The lines read whole before the failure are converted, the output
        // is closed, and the read error is reported.
        bool ignored = true;
        const std::string expected = model_file(text, os.delivered, true, &ignored);
        check(status == 1, "status after a read failure is not 1");
        check_equal(os.console,
                    std::string("\nUnable to read ") + INPUT_NAME + "\n" +
                        std::strerror(faults.error) + "\n",
                    "console after a read failure");
        check_equal(os.written, expected, "PELKORA.PL9 after a read failure");
        check(os.input_closes == 0, "the input is closed after a read failure");
    } else if (os.write_failed || faults.close_fails) {
        // The error shown is that of the close when the close failed.
        const int error = faults.close_fails ? faults.close_error : faults.error;
        check(status == 1, "status after a write failure is not 1");
        check_equal(os.console,
                    std::string("Unable to write to PELKORA.PL9\n") + std::strerror(error),
                    "console after a write failure");
        if (os.write_failed) {
            check(os.written.size() < whole.size() && starts_with(whole, os.written),
                  "PELKORA.PL9 after a failed write is not a part of the whole file");
            if (faults.kind == fault::disk_full) {
                check_equal(os.written, whole.substr(0, faults.where),
                            "PELKORA.PL9 on a full disk");
            }
        } else {
            check_equal(os.written, whole, "PELKORA.PL9 when only its close failed");
        }
        check(os.input_closes == 0, "the input is closed after a write failure");
    } else {
        check(status == 0, "status after a conversion is not 0");
        check_equal(os.written, whole, "PELKORA.PL9");
        check_equal(os.console,
                    all_converted ? std::string("\n") + INPUT_NAME +
                                        " file converted to PELKORA.PL9 (address book file) "
                                        "successfully!\n"
                                  : std::string("\nSome lines not converted correctly!\n"),
                    "console after a conversion");
        check(os.input_closes == 1, "the input is not closed after a conversion");
    }
    return 0;
}

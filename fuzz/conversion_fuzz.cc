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
//   byte 3     the error numbers: bits 0-2 for a failing call (a full disk is
//              ENOSPC), bits 4-6 for the close
//   bytes 4-5  the input stream's buffer: 1 + (value % 4096) bytes
//   bytes 6-7  the output stream's buffer: 1 + (value % 4096) bytes
//   byte 8     the most bytes one read call returns (0: as many as asked)
//
// The run goes on the fake platform of the unit tests, which stops it at the
// first call that breaks the platform's contract (a call on a file that is not
// open, a read after the end or after a failure, a write after a failed one,
// a replace of a file still open, the key read when nothing asks for it, ...), and
// every difference from the model aborts with a description: libFuzzer counts
// either as a finding and saves the input.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/driver.h"
#include "findings.h"
#include "testing/expected.h"
#include "testing/fake_platform.h"

namespace {

using fuzzing::check;
using fuzzing::check_equal;
using fuzzing::ERRORS;
using fuzzing::finding;
using fuzzing::starts_with;

constexpr size_t CONTROL_SIZE = 9;
constexpr char INPUT_NAME[] = "book.txt";
constexpr char OUTPUT_NAME[] = "PELKORA.PL9";
// The name the fake gives the new file until it replaces PELKORA.PL9.
constexpr char TEMPORARY_NAME[] = "PELKORA.PL9.~1";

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
    std::string file = morvatel::expected::signature;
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

    morvatel::fake_platform::on_misuse = [](const std::string& what) { finding(what.c_str()); };
    morvatel::fake_platform os;
    os.files[INPUT_NAME].assign(reinterpret_cast<const char*>(text), text_size);
    os.read_chunk = faults.read_chunk;
    if (faults.kind == fault::write_call) {
        os.fail(morvatel::call::write, static_cast<int>(faults.where) + 1, faults.error);
    } else if (faults.kind == fault::read_call) {
        os.fail(morvatel::call::read, static_cast<int>(faults.where) + 1, faults.error);
    } else if (faults.kind == fault::disk_full) {
        os.disk_free = faults.where;
    }
    if (faults.close_fails) {
        os.fail(morvatel::call::close, 1, faults.close_error, 0, TEMPORARY_NAME);
    }

    // Memory of exactly the size the core asks for, so that AddressSanitizer
    // sees a step past its end.
    const std::unique_ptr<char[]> memory(
        new char[morvatel::stream_memory_size(faults.input_buffer, faults.output_buffer)]);
    const morvatel::stream_buffers buffers =
        morvatel::stream_buffers::lay_out(memory.get(), faults.input_buffer, faults.output_buffer);
    const char* const argv[] = {"morvatel", INPUT_NAME, nullptr};
    const int status = morvatel::run_conversion(os, 2, argv, buffers);

    check_equal(os.files[INPUT_NAME], std::string(reinterpret_cast<const char*>(text), text_size),
                "the input after the run");
    check(os.count(morvatel::call::open_read) == 1 && os.count(morvatel::call::create_beside) == 1,
          "the input or the new file is not opened exactly once");
    // A failed run leaves no file behind; what it had written is what the
    // clean-up took away.
    check(os.files.count(TEMPORARY_NAME) == 0, "the new file is left behind");
    check((status == 0) == (os.files.count(OUTPUT_NAME) == 1),
          "PELKORA.PL9 is there after a failure, or missing after a conversion");
    const std::string written = status == 0 ? os.files[OUTPUT_NAME] : os.removed[TEMPORARY_NAME];
    const auto closes = [&](const char* name) {
        return std::count(os.closed.begin(), os.closed.end(), name);
    };
    const bool read_failed =
        !os.faults.empty() && os.faults[0].which == morvatel::call::read && os.faults[0].struck;
    const bool write_failed = (faults.kind == fault::write_call && os.faults[0].struck) ||
                              (faults.kind == fault::disk_full && faults.where < whole.size());

    check(closes(TEMPORARY_NAME) == 1, "the new file is not closed exactly once");
    if (read_failed) {
        // The lines read whole before the failure are converted, the output
        // is closed, and the read error is reported.
        bool ignored = true;
        const std::string expected = model_file(text, os.faults[0].position, true, &ignored);
        check(status == 1, "status after a read failure is not 1");
        check_equal(os.console,
                    std::string("\nUnable to read ") + INPUT_NAME + "\n" +
                        std::strerror(faults.error) + "\n",
                    "console after a read failure");
        check_equal(written, expected, "PELKORA.PL9 after a read failure");
        check(closes(INPUT_NAME) == 0, "the input is closed after a read failure");
    } else if (write_failed || faults.close_fails) {
        // The error shown is that of the close when the close failed.
        const int error = faults.close_fails                ? faults.close_error
                          : faults.kind == fault::disk_full ? ENOSPC
                                                            : faults.error;
        check(status == 1, "status after a write failure is not 1");
        check_equal(os.console,
                    std::string("Unable to write to PELKORA.PL9\n") + std::strerror(error),
                    "console after a write failure");
        if (write_failed) {
            check(written.size() < whole.size() && starts_with(whole, written),
                  "PELKORA.PL9 after a failed write is not a part of the whole file");
            if (faults.kind == fault::disk_full) {
                check_equal(written, whole.substr(0, faults.where), "PELKORA.PL9 on a full disk");
            }
        } else {
            check_equal(written, whole, "PELKORA.PL9 when only its close failed");
        }
        check(closes(INPUT_NAME) == 0, "the input is closed after a write failure");
    } else {
        check(status == 0, "status after a conversion is not 0");
        check_equal(written, whole, "PELKORA.PL9");
        check_equal(os.console,
                    all_converted ? std::string("\n") + INPUT_NAME +
                                        " file converted to PELKORA.PL9 (address book file) "
                                        "successfully!\n"
                                  : std::string("\nSome lines not converted correctly!\n"),
                    "console after a conversion");
        check(closes(INPUT_NAME) == 1, "the input is not closed after a conversion");
    }
    return 0;
}

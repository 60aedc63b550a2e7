// Fuzzing pl9text, the way back, and the round trip through the converter.
// libFuzzer's bytes become an address book file, or a text address book
// that the converter first turns into one; pl9text reads that file on a
// platform in memory, and what it writes and prints is held against a model
// of the format written here afresh, sharing nothing with the reader but
// run_text_export itself. Whenever pl9text ends with 0, converting its text
// must give back the very file it read; for a file the converter wrote, it
// must end with 0.
//
// A fuzz input is a control block of CONTROL_SIZE bytes, then the bytes:
//
//   byte 0     bit 0: the bytes are a text address book (else the file);
//              bit 1: the file gets the signature put in front of the bytes;
//              bits 2-3: the fault: 0 none, 1 a read call fails, 2 the disk
//              of standard output fills up, 3 closing standard output fails
//   bytes 1-2  `where`, little-endian: the failing read call, counting from
//              0, or the bytes the disk takes (modulo the size of the whole
//              text plus one, so that every cut can be reached)
//   byte 3     the error number of the failing call (a full disk is ENOSPC)
//   bytes 4-5  the input stream's buffer: 1 + (value % 4096) bytes
//   bytes 6-7  the output stream's buffer: 1 + (value % 4096) bytes
//   byte 8     the most bytes one read call returns (0: as many as asked)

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
#include "core/text_export.h"
#include "findings.h"
#include "testing/expected.h"
#include "testing/fake_platform.h"

namespace {

using fuzzing::check;
using fuzzing::check_equal;
using fuzzing::ends_with;
using fuzzing::ERRORS;
using fuzzing::finding;
using fuzzing::starts_with;

constexpr size_t CONTROL_SIZE = 9;
constexpr char FILE_NAME[] = "book.pl9";
const std::string& SIGNATURE = morvatel::expected::signature;
const std::string STANDARD_OUTPUT = morvatel::fake_platform::STANDARD_OUTPUT;

// What pl9text should make of a file, or of its first bytes.
struct expected {
    std::string text;
    std::string messages;  // the entries left out and the break, if any
    long entries = 0;
    bool whole = true;      // every entry written and the end reached
    bool not_book = false;  // no signature
    bool stopped = false;   // a break or no signature: nothing more is read
};

std::string entry_message(long number, size_t offset, const char* why)
{
    return "\nEntry " + std::to_string(number) + " at offset " + std::to_string(offset) +
           " not converted\n" + why + "\n";
}

std::string damage_message(size_t offset, const std::string& what)
{
    return "\nThe file is damaged at offset " + std::to_string(offset) + "\n" + what + "\n";
}

std::string hex(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The format, read plainly: the signature, then records 00 name 0A value
// 0A 0A, a third 0A being the value's own. `file` is the whole file when
// `last`, else its first bytes, after which more may come.
expected model(const std::string& file, bool last)
{
    expected e;
    if (file.compare(0, SIGNATURE.size(), SIGNATURE, 0, std::min(file.size(), SIGNATURE.size())) !=
            0 ||
        (last && file.size() < SIGNATURE.size())) {
        e.not_book = e.stopped = true;
        e.whole = false;
        return e;
    }
    if (file.size() < SIGNATURE.size()) {
        e.whole = false;
        return e;
    }
    size_t at = SIGNATURE.size();
    long number = 0;
    for (;;) {
        if (at == file.size()) {
            e.whole = e.whole && last;
            return e;
        }
        if (file[at] != '\0') {
            e.messages += damage_message(at, "An entry should start there with 0x00, not " +
                                                 hex(static_cast<unsigned char>(file[at])));
            e.whole = false;
            e.stopped = true;
            return e;
        }
        const size_t start = at;
        const size_t name_end = file.find('\n', start + 1);
        const size_t value_end =
            name_end == std::string::npos ? name_end : file.find('\n', name_end + 1);
        // The file ends inside the record, or before the byte after it.
        if (value_end == std::string::npos || value_end + 1 == file.size() ||
            (file[value_end + 1] == '\n' && value_end + 2 == file.size() && !last)) {
            e.whole = false;
            if (last) {
                e.messages += damage_message(file.size(), "It ends inside an entry");
                e.stopped = true;
            }
            return e;
        }
        if (file[value_end + 1] != '\n') {
            e.messages += damage_message(value_end + 1,
                                         "An entry should end there with 0x0A, not " +
                                             hex(static_cast<unsigned char>(file[value_end + 1])));
            e.whole = false;
            e.stopped = true;
            return e;
        }
        ++number;
        const bool own_feed = value_end + 2 < file.size() && file[value_end + 2] == '\n';
        const std::string name = file.substr(start + 1, name_end - start - 1);
        const std::string value =
            file.substr(name_end + 1, value_end - name_end - 1) + (own_feed ? "\n" : "");
        at = value_end + (own_feed ? 3 : 2);
        const char* why = nullptr;
        for (size_t i = 0; i < name.size() && why == nullptr; ++i) {
            why = name[i] == '='    ? "Its name holds an equals sign"
                  : name[i] == '_'  ? "Its name holds an underscore"
                  : name[i] == '\0' ? "Its name holds a zero byte"
                  : i >= 80         ? "Its name is longer than 80 bytes"
                                    : nullptr;
        }
        for (size_t i = 0; i < value.size() && why == nullptr; ++i) {
            why = value[i] == '\0'            ? "Its value holds a zero byte"
                  : value[i] == '\r'          ? "Its value holds a carriage return"
                  : name.size() + i + 1 > 253 ? "Its name and value are longer than 253 bytes "
                                                "together"
                                              : nullptr;
        }
        if (why != nullptr) {
            e.messages += entry_message(number, start, why);
            e.whole = false;
        } else {
            e.text += name + "=" + value + (own_feed ? "" : "\r\n");
            ++e.entries;
        }
    }
}

// The converter's file of `text`, as a user makes it.
std::string convert(const std::string& text)
{
    morvatel::fake_platform os;
    os.files["book.txt"] = text;
    std::unique_ptr<char[]> memory(new char[morvatel::stream_memory_size(4096, 4096)]);
    const char* const argv[] = {"morvatel", "book.txt", nullptr};
    const int status = morvatel::run_conversion(
        os, 2, argv, morvatel::stream_buffers::lay_out(memory.get(), 4096, 4096));
    check(status == 0, "the converter failed on the text");
    return os.files["PELKORA.PL9"];
}

std::string summary(const expected& e)
{
    return std::string("\n") + FILE_NAME +
           (e.whole ? " converted to text successfully!" : " not converted completely!") +
           "\nEntries written: " + std::to_string(e.entries) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < CONTROL_SIZE) {
        return 0;
    }
    const bool from_text = (data[0] & 1) != 0;
    const bool signed_file = (data[0] & 2) != 0;
    const int fault = (data[0] >> 2) & 3;
    size_t where = static_cast<size_t>(data[1] | data[2] << 8);
    const int error = ERRORS[data[3] & 7];
    const size_t input_buffer = 1 + static_cast<size_t>(data[4] | data[5] << 8) % 4096;
    const size_t output_buffer = 1 + static_cast<size_t>(data[6] | data[7] << 8) % 4096;
    const std::string bytes(reinterpret_cast<const char*>(data + CONTROL_SIZE),
                            size - CONTROL_SIZE);

    morvatel::fake_platform::on_misuse = [](const std::string& what) { finding(what.c_str()); };
    const std::string file = from_text ? convert(bytes) : (signed_file ? SIGNATURE : "") + bytes;
    const expected whole = model(file, true);
    if (from_text) {
        check(whole.whole, "the model finds fault with a file the converter wrote");
    }

    morvatel::fake_platform os;
    os.files[FILE_NAME] = file;
    os.read_chunk = data[8];
    if (fault == 1) {
        os.fail(morvatel::call::read, static_cast<int>(where) + 1, error);
    } else if (fault == 2) {
        where %= whole.text.size() + 1;
        os.disk_free = where;
    } else if (fault == 3) {
        os.fail(morvatel::call::close, 1, error);
    }
    const std::unique_ptr<char[]> memory(
        new char[morvatel::stream_memory_size(input_buffer, output_buffer)]);
    const char* const argv[] = {"pl9text", FILE_NAME, nullptr};
    const int status = morvatel::run_text_export(
        os, 2, argv, morvatel::stream_buffers::lay_out(memory.get(), input_buffer, output_buffer));

    const std::string& text = os.files[STANDARD_OUTPUT];
    const std::string& messages = os.error_console;
    check_equal(os.files[FILE_NAME], file, "the file after the run");
    check(os.files.size() == 2, "a file was made");
    check(os.open_files().empty(), "a file is left open");
    check(os.console.empty(), "a message went to standard output");
    check(starts_with(whole.text, text), "the text is not the start of the whole text");

    const bool read_failed = fault == 1 && os.faults[0].struck;
    const bool write_failed = (fault == 2 && where < whole.text.size()) || fault == 3;
    if (write_failed) {
        check(status == 1, "status after a write failure is not 1");
        check(
            ends_with(messages, "\nUnable to write to standard output\n" +
                                    std::string(std::strerror(fault == 2 ? ENOSPC : error)) + "\n"),
            "no write failure message at the end");
        if (fault == 2) {
            check_equal(text, whole.text.substr(0, where), "the text on a full disk");
        }
        return 0;
    }
    if (read_failed) {
        // What was read before the failure is written, but a record that
        // waited for more.
        const expected before = model(file.substr(0, os.faults[0].position), false);
        check(!before.stopped, "a read after a break or without a signature");
        check(status == 1, "status after a read failure is not 1");
        check_equal(text, before.text, "the text after a read failure");
        expected shown = before;
        shown.whole = false;
        check_equal(messages,
                    before.messages + "\nUnable to read " + FILE_NAME + "\n" +
                        std::strerror(error) + "\n" + summary(shown),
                    "messages after a read failure");
        return 0;
    }
    check_equal(text, whole.text, "the text");
    if (whole.not_book) {
        check(status == 1, "status without a signature is not 1");
        check_equal(messages,
                    std::string("\nUnable to convert ") + FILE_NAME +
                        "\nIt does not begin with the PELKORA.PL9 signature\n",
                    "messages without a signature");
        return 0;
    }
    check_equal(messages, whole.messages + summary(whole), "the messages");
    check(status == (whole.whole ? 0 : 1), "the status");
    if (status == 0) {
        check_equal(convert(text), file, "the converter's file of the text");
    }
    return 0;
}

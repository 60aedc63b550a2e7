#include "text_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "testing/expected.h"
#include "testing/fake_platform.h"

namespace morvatel {
namespace {

using namespace morvatel::expected;

using namespace std::string_literals;

const std::string standard_output = fake_platform::STANDARD_OUTPUT;

// Runs pl9text with small buffers, so that every file of more than a few
// bytes takes many reads and writes.
int export_text(fake_platform& os, std::vector<const char*> args = {"pl9text", "book.pl9"})
{
    char memory[stream_memory_size(5, 7)];
    return run_text_export(os, static_cast<int>(args.size()), args.data(),
                           stream_buffers::lay_out(memory, 5, 7));
}

// Converts `text` with morvatel, as a user would convert pl9text's output;
// the address book file it writes, and its console, in `console`.
std::string convert(const std::string& text, std::string* console = nullptr)
{
    fake_platform os;
    os.files["book.txt"] = text;
    char memory[stream_memory_size(64, 64)];
    const char* const argv[] = {"morvatel", "book.txt", nullptr};
    EXPECT_EQ(run_conversion(os, 2, argv, stream_buffers::lay_out(memory, 64, 64)), 0);
    if (console != nullptr) {
        *console = os.console;
    }
    return os.files["PELKORA.PL9"];
}

TEST(TextExport, WritesEveryEntryAsALineAndSaysHowMany)
{
    fake_platform os;
    os.files["book.pl9"] = signature + record("A B", "xyz") + record("C", "d\n") + record("", "");
    EXPECT_EQ(export_text(os), 0);
    EXPECT_EQ(os.files[standard_output], "A B=xyz\r\nC=d\n=\r\n");
    EXPECT_EQ(os.error_console, text_success("book.pl9", 3));
    EXPECT_EQ(os.console, "");
    EXPECT_EQ(os.closed, (std::vector<std::string>{standard_output, "book.pl9"}));
    EXPECT_EQ(os.files.size(), 2u);
}

TEST(TextExport, ReadsPelkoraWithoutAnArgumentAndIgnoresMoreArguments)
{
    fake_platform os;
    os.files["PELKORA.PL9"] = signature + record("A", "1");
    EXPECT_EQ(export_text(os, {"pl9text"}), 0);
    EXPECT_EQ(os.files[standard_output], "A=1\r\n");
    EXPECT_EQ(os.error_console, text_success("PELKORA.PL9", 1));

    fake_platform more;
    more.files["book.pl9"] = signature;
    EXPECT_EQ(export_text(more, {"pl9text", "book.pl9", "other.pl9", "-h"}), 0);
    EXPECT_EQ(more.files[standard_output], "");
    EXPECT_EQ(more.error_console, text_success("book.pl9", 0));
}

TEST(TextExport, EveryFailureHasItsMessageAndStatus1)
{
    const struct {
        const char* what;
        bool folder;       // book.pl9 is a folder
        std::string file;  // else what it holds
        std::string text;
        std::string messages;
    } cases[] = {
        {"a folder", true, "", "", "\nUnable to open book.pl9\nIs a directory\n"},
        {"an empty file", false, "", "",
         "\nUnable to convert book.pl9\nIt does not begin with the PELKORA.PL9 signature\n"},
        {"a text address book", false, "A_B=xyz\r\n", "",
         "\nUnable to convert book.pl9\nIt does not begin with the PELKORA.PL9 signature\n"},
        {"entries a text cannot hold", false,
         signature + record("A", "1") + record("B=", "2") + record("C", "3\r") + record("D", "4"),
         "A=1\r\nD=4\r\n",
         "\nEntry 2 at offset 41 not converted\nIts name holds an equals sign\n"
         "\nEntry 3 at offset 48 not converted\nIts value holds a carriage return\n" +
             text_partial("book.pl9", 2)},
        {"a damaged file", false, signature + record("A", "1") + "\0B\n2\nx"s + record("C", "3"),
         "A=1\r\n",
         "\nThe file is damaged at offset 46\nAn entry should end there with 0x0A, not 0x78\n" +
             text_partial("book.pl9", 1)},
        {"a file cut short", false, signature + record("A", "1") + "\0B\n2"s, "A=1\r\n",
         "\nThe file is damaged at offset 45\nIt ends inside an entry\n" +
             text_partial("book.pl9", 1)},
        {"no entry where one should start", false, signature + "\n" + record("A", "1"), "",
         "\nThe file is damaged at offset 35\nAn entry should start there with 0x00, not 0x0A\n" +
             text_partial("book.pl9", 0)},
    };
    for (const auto& c : cases) {
        fake_platform os;
        if (c.folder) {
            os.directories.insert("book.pl9");
        } else {
            os.files["book.pl9"] = c.file;
        }
        const auto before = os.files;
        EXPECT_EQ(export_text(os), 1) << c.what;
        EXPECT_EQ(os.files[standard_output], c.text) << c.what;
        EXPECT_EQ(os.error_console, c.messages) << c.what;
        os.files.erase(standard_output);
        EXPECT_EQ(os.files, before) << c.what;
        EXPECT_TRUE(os.open_files().empty()) << c.what;
    }
}

TEST(TextExport, TheLinesBeforeAnEntryLeftOutAreWrittenBeforeItsMessage)
{
    fake_platform os;
    os.files["book.pl9"] = signature + record("A", "1") + record("B_", "2") + record("C", "3");
    char memory[stream_memory_size(4096, 4096)];
    const char* const argv[] = {"pl9text", "book.pl9", nullptr};
    EXPECT_EQ(run_text_export(os, 2, argv, stream_buffers::lay_out(memory, 4096, 4096)), 1);
    // One read takes the whole file: the first line goes out on its own,
    // then the message, then the rest at the close.
    const auto message = std::find(os.calls.begin(), os.calls.end(), call::write_error_console);
    ASSERT_NE(message, os.calls.end());
    EXPECT_EQ(std::count(os.calls.begin(), message, call::write), 1);
    EXPECT_EQ(std::count(message, os.calls.end(), call::write), 1);
    EXPECT_EQ(os.files[standard_output], "A=1\r\nC=3\r\n");
}

TEST(TextExport, ReadAndWriteFailuresAreReported)
{
    fake_platform reading;
    reading.files["book.pl9"] = signature + record("A", "1") + record("B", "2");
    // Reads of 5 bytes: the 9th ends the first record, the 10th fails.
    reading.fail(call::read, 10, EIO);
    EXPECT_EQ(export_text(reading), 1);
    EXPECT_EQ(reading.files[standard_output], "A=1\r\n");
    EXPECT_EQ(reading.error_console, "\nUnable to read book.pl9\n"s + std::strerror(EIO) + "\n" +
                                         text_partial("book.pl9", 1));

    fake_platform writing;
    writing.files["book.pl9"] = signature + record("A", "1") + record("B", "2");
    writing.disk_free = 6;
    EXPECT_EQ(export_text(writing), 1);
    EXPECT_EQ(writing.files[standard_output], "A=1\r\nB");
    EXPECT_EQ(writing.error_console,
              "\nUnable to write to standard output\n"s + std::strerror(ENOSPC) + "\n");

    fake_platform closing;
    closing.files["book.pl9"] = signature + record("A", "1");
    closing.fail(call::close, 1, EIO);
    EXPECT_EQ(export_text(closing), 1);
    EXPECT_EQ(closing.error_console,
              "\nUnable to write to standard output\n"s + std::strerror(EIO) + "\n");
}

TEST(TextExport, StandardOutputThatIsTheInputIsRefused)
{
    fake_platform os;
    const std::string file = signature + record("A", "1");
    os.files["PELKORA.PL9"] = file;
    os.links["book.pl9"] = "PELKORA.PL9";
    os.standard_output = "PELKORA.PL9";
    EXPECT_EQ(export_text(os), 1);
    EXPECT_EQ(os.files["PELKORA.PL9"], file);
    EXPECT_EQ(os.error_console, "\nUnable to convert book.pl9\nIt is standard output itself\n");

    fake_platform unknown;
    unknown.files["book.pl9"] = file;
    unknown.fail(call::is_same_open_file, 1, EIO);
    EXPECT_EQ(export_text(unknown), 1);
    EXPECT_EQ(unknown.files[standard_output], "");
    EXPECT_EQ(unknown.error_console,
              "\nUnable to convert book.pl9\nCannot tell if it is standard output\n"s +
                  std::strerror(EIO) + "\n");
}

// Text address books that take every way through the converter: for each,
// pl9text of morvatel's file succeeds, and morvatel of its text gives the
// same file.
TEST(TextExport, RoundTripGivesBackTheSameFile)
{
    std::vector<std::string> books = {
        "",
        "A_B=xyz\r\n=x\r\nA=\r\nA=b=c_d\r\nA=x\nA=x\rA\rB=x\r\n\r\nAB\r\nA\0=x\r\nA=x\0y\r\n\x1a"s,
        std::string(90, 'N') + "=v\r\n" + std::string(80, '_') + "=" + std::string(200, 'v'),
        "A=x\nB=y\n=\n",
    };
    // Lines around the length of a piece, with and without CR.
    for (size_t size = 240; size <= 260; ++size) {
        books.push_back("N=" + std::string(size - 2, 'v') + "\r\n" + std::string(size, 'w') + "\n" +
                        std::string(80, 'n') + "=" + std::string(size - 81, 'x') + "\n");
    }
    for (const std::string& book : books) {
        const std::string file = convert(book);
        fake_platform os;
        os.files["book.pl9"] = file;
        EXPECT_EQ(export_text(os), 0) << book;
        const std::string text = os.files[standard_output];
        EXPECT_TRUE(convert(text) == file) << book;
    }

    // A record whose name and value fill a whole piece comes back the same,
    // with the partial-conversion message: its CR LF is a piece of its own.
    fake_platform os;
    const std::string file = signature + record("N", std::string(252, 'v'));
    os.files["book.pl9"] = file;
    EXPECT_EQ(export_text(os), 0);
    std::string console;
    EXPECT_TRUE(convert(os.files[standard_output], &console) == file);
    EXPECT_EQ(console, "\nSome lines not converted correctly!\n");
}

}  // namespace
}  // namespace morvatel

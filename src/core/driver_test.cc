#include "driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytes.h"
#include "testing/expected.h"
#include "testing/fake_platform.h"
#include "writer.h"

namespace morvatel {
namespace {

using namespace morvatel::expected;

using namespace std::string_literals;

const std::string success =
    "\nbook.txt file converted to PELKORA.PL9 (address book file) successfully!\n";
const std::string partial = "\nSome lines not converted correctly!\n";
const std::string prompt = "\nPELKORA.PL9 already exists, overwrite?\n Y to continue ";

class DriverTest : public testing::Test {
  protected:
    // Runs the conversion with small buffers, so that every run of more than
    // a few bytes refills and flushes many times.
    int run(std::vector<const char*> args = {"morvatel", "book.txt"})
    {
        char memory[stream_memory_size(5, 7)];
        return run_conversion(os, static_cast<int>(args.size()), args.data(),
                              stream_buffers::lay_out(memory, 5, 7));
    }

    std::string output() { return os.files.at("PELKORA.PL9"); }

    // The names of the files there are.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& [name, content] : os.files) {
            all.push_back(name);
        }
        return all;
    }

    fake_platform os;
};

TEST_F(DriverTest, ConvertsEveryLineAndSaysSo)
{
    os.files["book.txt"] = "A_B=xyz\r\nC=d\r\nlast=line";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output(),
              signature + record("A B", "xyz") + record("C", "d") + record("last", "line"));
    EXPECT_EQ(os.console, success);
    EXPECT_EQ(os.closed, (std::vector<std::string>{"PELKORA.PL9.~1", "book.txt"}));
    EXPECT_EQ(os.keys_read, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.txt"}));
}

TEST_F(DriverTest, EmptyInputGivesTheSignatureAlone)
{
    os.files["book.txt"] = "";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output(), signature);
    EXPECT_EQ(os.console, success);
}

TEST_F(DriverTest, LinesWithoutEqualsAreSkippedAndReported)
{
    const struct {
        std::string input;
        std::string records;
    } cases[] = {
        {"A=1\r\n\r\nB=2\r\n", record("A", "1") + record("B", "2")},
        {"no equals\r\nnone\n", ""},
        {"A=1\r\n\x1a", record("A", "1")},
        // A line of 253 bytes and CR LF: the line feed comes alone as a second
        // piece.
        {"=" + std::string(252, 'v') + "\r\n", record("", std::string(252, 'v'))},
    };
    for (const auto& c : cases) {
        os = {};
        os.files["book.txt"] = c.input;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(output(), signature + c.records);
        EXPECT_EQ(os.console, partial);
    }
}

TEST_F(DriverTest, LongLineIsConvertedInPieces)
{
    // 300 bytes of value: the first piece holds "=" and 253 bytes, the next
    // piece is its own line without "=".
    os.files["book.txt"] = "=" + std::string(300, 'v') + "\r\nB=" + std::string(300, 'w') + "\r\n";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output(),
              signature + record("", std::string(253, 'v')) + record("B", std::string(252, 'w')));
    EXPECT_EQ(os.console, partial);
}

TEST_F(DriverTest, MoreArgumentsAreIgnored)
{
    os.files["book.txt"] = "A=1\r\n";
    EXPECT_EQ(run({"morvatel", "book.txt", "other.txt", "-x"}), 0);
    EXPECT_EQ(os.console, success);
}

TEST_F(DriverTest, NoArgumentPrintsUsageAndTouchesNothing)
{
    EXPECT_EQ(run({"morvatel"}), 1);
    EXPECT_EQ(os.console, "\nUsage: morvatel addrbook\n");
    EXPECT_TRUE(os.files.empty());
}

TEST_F(DriverTest, InputThatCannotBeOpenedLeavesTheOutputAlone)
{
    os.files["PELKORA.PL9"] = "old";
    os.directories.insert("dir");
    const struct {
        const char* path;
        std::string printed;
    } cases[] = {
        {"missing.txt", "\nUnable to open missing.txt\nNo such file or directory\n"},
        {"dir", "\nUnable to open dir\nIs a directory\n"},
    };
    for (const auto& c : cases) {
        os.console.clear();
        EXPECT_EQ(run({"morvatel", c.path}), 1);
        EXPECT_EQ(os.console, c.printed);
        EXPECT_EQ(output(), "old");
        EXPECT_EQ(os.keys_read, 0);
    }
}

TEST_F(DriverTest, TooManyOpenFilesIsTheErrorShown)
{
    os.files["book.txt"] = "A=1\r\n";
    os.fail(call::open_read, 1, EMFILE);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, "\nUnable to open book.txt\nToo many open files\n");
}

TEST_F(DriverTest, InputThatIsTheOutputIsRefused)
{
    os.files["PELKORA.PL9"] = "A=1\r\n";
    os.links["link.txt"] = "PELKORA.PL9";
    EXPECT_EQ(run({"morvatel", "link.txt"}), 1);
    EXPECT_EQ(os.console, "\nUnable to convert link.txt\nIt is PELKORA.PL9 itself\n");
    EXPECT_EQ(output(), "A=1\r\n");
    EXPECT_EQ(os.keys_read, 0);
}

TEST_F(DriverTest, ExistingOutputIsReplacedOnlyAfterYOrBigY)
{
    const struct {
        std::string keys;
        bool replaced;
    } cases[] = {
        {"y", true},     {"Y", true},    {"n", false}, {"\r", false}, {"\x1b", false},
        {"\x03", false}, {"\0"s, false}, {"", false},  {"yes", true}, {"\xff", false},
    };
    for (const auto& c : cases) {
        os = {};
        os.files["book.txt"] = "A=1\r\n";
        os.files["PELKORA.PL9"] = "old";
        os.keys = c.keys;
        const std::string echo =
            c.keys.empty() || c.keys[0] < 0x20 || static_cast<unsigned char>(c.keys[0]) >= 0x7F
                ? ""
                : c.keys.substr(0, 1);
        EXPECT_EQ(run(), c.replaced ? 0 : 1) << c.keys;
        EXPECT_EQ(os.keys_read, 1);
        if (c.replaced) {
            EXPECT_EQ(output(), signature + record("A", "1"));
            EXPECT_EQ(os.console, prompt + echo + success);
        } else {
            EXPECT_EQ(output(), "old");
            EXPECT_EQ(os.console, prompt + echo);
            EXPECT_TRUE(os.closed.empty());
        }
    }
}

TEST_F(DriverTest, AnythingUnderTheOutputNameIsAskedAbout)
{
    os.files["book.txt"] = "A=1\r\n";
    os.unreadable.insert("PELKORA.PL9");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, prompt);

    os.console.clear();
    os.unreadable.clear();
    os.directories.insert("PELKORA.PL9");
    os.keys = "y";
    os.keys_read = 0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, prompt + "y" + "\nCouldn't save to PELKORA.PL9\nIs a directory");
}

TEST_F(DriverTest, CreationFailureLeavesTheInputToTheExit)
{
    os.files["book.txt"] = "A=1\r\n";
    os.fail(call::create_beside, 1, EACCES);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, "\nCouldn't save to PELKORA.PL9\nPermission denied");
    EXPECT_EQ(os.open_files(), std::vector<std::string>{"book.txt"});
    EXPECT_EQ(names(), std::vector<std::string>{"book.txt"});
}

TEST_F(DriverTest, RefusalsComeBeforeAnythingIsCreated)
{
    const struct {
        const char* what;
        void (*set_up)(fake_platform& disk);
        std::string printed;
    } cases[] = {
        {"a read-only PELKORA.PL9",
         [](fake_platform& disk) { disk.read_only.insert("PELKORA.PL9"); },
         "\nCouldn't save to PELKORA.PL9\nPermission denied"},
        {"a folder named PELKORA.PL9",
         [](fake_platform& disk) {
             disk.files.erase("PELKORA.PL9");
             disk.directories.insert("PELKORA.PL9");
         },
         "\nCouldn't save to PELKORA.PL9\nIs a directory"},
        {"a folder that takes no new file",
         [](fake_platform& disk) { disk.folder_writable = false; },
         "\nCouldn't save to PELKORA.PL9\nPermission denied"},
    };
    for (const auto& c : cases) {
        os = {};
        os.files["book.txt"] = "A=1\r\n";
        os.files["PELKORA.PL9"] = "old";
        os.keys = "y";
        c.set_up(os);
        EXPECT_EQ(run(), 1) << c.what;
        EXPECT_EQ(os.console, prompt + "y" + c.printed) << c.what;
        EXPECT_EQ(os.count(call::write), 0) << c.what;
        EXPECT_EQ(os.files.count("PELKORA.PL9.~1"), 0) << c.what;
    }
}

TEST_F(DriverTest, TheTemporaryNameIsNeverOneThatStands)
{
    os.files["book.txt"] = "A=1\r\n";
    os.files["PELKORA.PL9.~1"] = "someone else's";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(os.files["PELKORA.PL9.~1"], "someone else's");
    EXPECT_EQ(output(), signature + record("A", "1"));
}

TEST_F(DriverTest, ADeviceIsWrittenIntoDirectly)
{
    os.files["book.txt"] = "A=1\r\n";
    os.files["PELKORA.PL9"] = "";
    os.devices.insert("PELKORA.PL9");
    os.keys = "y";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output(), signature + record("A", "1"));
    EXPECT_EQ(os.count(call::replace), 0);
    EXPECT_EQ(os.count(call::remove), 0);

    // A full device: what it took stays, as nothing can take it back.
    os = {};
    os.files["book.txt"] = "A=1\r\n";
    os.files["PELKORA.PL9"] = "";
    os.devices.insert("PELKORA.PL9");
    os.keys = "y";
    os.disk_free = 10;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, prompt + "y" + "Unable to write to PELKORA.PL9\nNo space left on device");
    EXPECT_EQ(os.count(call::remove), 0);
}

TEST_F(DriverTest, ReadFailureLeavesTheFolderAsItWas)
{
    os.files["book.txt"] = "A=1\r\nB=2\r\n";
    os.fail(call::read, 2, EIO);  // the first 5 bytes arrive, then the read fails
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, "\nUnable to read book.txt\nInput/output error\n");
    EXPECT_EQ(names(), std::vector<std::string>{"book.txt"});
    EXPECT_EQ(os.closed, std::vector<std::string>{"PELKORA.PL9.~1"});
}

// Every way a full disk or a failing write can cut the new file short ends
// on the write failure path, with the old file as it was and nothing left
// behind.
TEST_F(DriverTest, EveryWriteFailureKeepsTheOldFileAndLeavesNothingBehind)
{
    const std::string input =
        "A_B=xyz\r\nC=d\r\n\r\n" + std::string(90, 'n') + "=" + std::string(150, 'v') + "\r\n=\r\n";
    os.files["book.txt"] = input;
    ASSERT_EQ(run(), 0);
    const std::string full = output();
    const int writes = os.write_calls;
    ASSERT_GT(writes, 30);

    const auto set_up = [&] {
        os = {};
        os.files["book.txt"] = input;
        os.files["PELKORA.PL9"] = "old";
        os.keys = "y";
    };
    for (size_t free_bytes = 0; free_bytes < full.size(); ++free_bytes) {
        set_up();
        os.disk_free = free_bytes;
        EXPECT_EQ(run(), 1) << free_bytes;
        EXPECT_EQ(os.console, prompt + "yUnable to write to PELKORA.PL9\nNo space left on device");
        EXPECT_EQ(output(), "old");
        EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.txt"}));
    }
    for (int failing = 1; failing <= writes; ++failing) {
        set_up();
        os.fail(call::write, failing, EIO);
        EXPECT_EQ(run(), 1) << failing;
        EXPECT_EQ(os.console, prompt + "yUnable to write to PELKORA.PL9\nInput/output error");
        EXPECT_EQ(output(), "old");
        EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.txt"}));
        EXPECT_EQ(os.write_calls, failing) << "nothing written after the failure";
    }
}

TEST_F(DriverTest, FailedFinalCloseIsAWriteFailure)
{
    os.files["book.txt"] = "A=1\r\n";
    os.fail(call::close, 1, EIO);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, "Unable to write to PELKORA.PL9\nInput/output error");
    EXPECT_EQ(names(), std::vector<std::string>{"book.txt"});
}

TEST_F(DriverTest, AFailedCleanUpNamesTheFileLeftBehind)
{
    os.files["book.txt"] = "A=1\r\n";
    os.fail(call::commit, 1, EIO);
    os.fail(call::remove, 1, EACCES);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console,
              "Unable to write to PELKORA.PL9\nInput/output error"
              "\nUnable to remove PELKORA.PL9.~1\nPermission denied\n");
}

TEST_F(DriverTest, AReplaceThatLosesTheOldFileNamesWhereTheNewOneIs)
{
    os.files["book.txt"] = "A=1\r\n";
    os.files["PELKORA.PL9"] = "old";
    os.keys = "y";
    os.fail(call::replace, 1, EACCES, 1);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, prompt + "y" +
                              "\nCouldn't save to PELKORA.PL9\nPermission denied"
                              "\nThe new address book is in PELKORA.PL9.~1\n");
    EXPECT_EQ(os.files["PELKORA.PL9.~1"], signature + record("A", "1"));
}

TEST_F(DriverTest, ManyTakenTemporaryNamesNeverMakeARunFail)
{
    os.files["book.txt"] = "A=1\r\n";
    for (int i = 1; i <= 300; ++i) {
        os.files["PELKORA.PL9.~" + std::to_string(i)] = "taken";
    }
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(output(), signature + record("A", "1"));
    EXPECT_EQ(os.files.size(), 302u);
}

// A PELKORA.PL9 that someone puts there while the run goes on, when none
// stood there at the start, is asked about before it is replaced.
TEST_F(DriverTest, AFileThatAppearsDuringTheRunIsAskedAbout)
{
    const struct {
        std::string keys;
        int status;
    } cases[] = {{"y", 0}, {"Y", 0}, {"n", 1}, {"", 1}};
    for (const auto& c : cases) {
        os = {};
        os.files["book.txt"] = "A=1\r\n";
        os.appearing["PELKORA.PL9"] = "newcomer";
        os.keys = c.keys;
        EXPECT_EQ(run(), c.status) << c.keys;
        if (c.status == 0) {
            EXPECT_EQ(os.console, prompt + c.keys + success);
            EXPECT_EQ(output(), signature + record("A", "1"));
        } else {
            EXPECT_EQ(os.console, prompt + c.keys);
            EXPECT_EQ(output(), "newcomer");
        }
        EXPECT_EQ(os.count(call::read_key), 1) << c.keys;
        EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.txt"})) << c.keys;
    }
}

// The answer to the question after the run, when the newcomer turns out to
// be the input, is a refusal: the input is never replaced.
TEST_F(DriverTest, AFileThatAppearsAndIsTheInputIsRefused)
{
    os.files["book.txt"] = "A=1\r\n";
    os.appearing["PELKORA.PL9"] = "A=1\r\n";
    os.keys = "y";
    os.fail(call::is_same_file, 2, 0);  // the first look after the question
    os.fail(call::is_same_file, 3, EIO);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(os.console, prompt + "y" +
                              "\nUnable to convert book.txt\nCannot tell if it is PELKORA.PL9\n"
                              "Input/output error\n");
    EXPECT_EQ(output(), "A=1\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.txt"}));
}

// A book that is standard input itself never gives the answer: the key comes
// from the terminal, and without one the question is declined. The book is
// converted whole.
TEST_F(DriverTest, TheAnswerNeverComesFromTheBook)
{
    const struct {
        bool terminal;
        std::string terminal_keys;
        int status;
    } cases[] = {{true, "y", 0}, {true, "n", 1}, {false, "", 1}};
    for (const auto& c : cases) {
        os = {};
        os.standard_input = "/dev/stdin";
        os.files["/dev/stdin"] = "Yvonne_Smith=1\r\n";
        os.files["PELKORA.PL9"] = "old";
        os.keys = "Y";  // what standard input would give: the book's first byte
        os.has_terminal = c.terminal;
        os.terminal_keys = c.terminal_keys;
        EXPECT_EQ(run({"morvatel", "/dev/stdin"}), c.status);
        EXPECT_EQ(os.keys_read, 0);
        if (c.status == 0) {
            EXPECT_EQ(output(), signature + record("Yvonne Smith", "1"));
        } else {
            EXPECT_EQ(output(), "old");
        }
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

// The file the conversion must write, by the plainest reading of the format:
// pieces of up to and with a line feed, at most 254 bytes; a zero byte ends
// the piece's text; the first "=" splits; the name keeps 80 bytes, "_" as a
// space; the value ends at its first carriage return.
std::string model_file(const std::string& input, bool* all_converted)
{
    std::string file = signature;
    *all_converted = true;
    for (size_t at = 0; at < input.size();) {
        const size_t feed = input.find('\n', at);
        size_t size = std::min(input.size() - at, PIECE_MAX_LEN);
        size = feed != std::string::npos ? std::min(size, feed + 1 - at) : size;
        std::string piece = input.substr(at, size);
        at += size;
        piece = piece.substr(0, piece.find('\0'));
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            *all_converted = false;
            continue;
        }
        std::string name = piece.substr(0, std::min(equals, NAME_MAX_LEN));
        for (char& byte : name) {
            byte = byte == '_' ? ' ' : byte;
        }
        const std::string value = piece.substr(equals + 1);
        file += record(name, value.substr(0, value.find('\r')));
    }
    return file;
}

// A line of `size` bytes before its line end `end`, "=" at `equals` (none
// when past the line), a name of "_" and letters, a value of digits.
std::string line_of(size_t size, size_t equals, const std::string& end = "\r\n")
{
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        line += i == equals ? '=' : i < equals ? "ab_"[i % 3] : static_cast<char>('0' + i % 10);
    }
    return line + end;
}

// The inputs where a reader that works on blocks of 64 bytes, with a fast way
// for short lines, would break.
std::vector<std::string> boundary_inputs()
{
    std::vector<std::string> inputs;
    std::string lengths, lf_only, no_equals;
    for (size_t size = 0; size <= 300; ++size) {
        lengths += line_of(size, size / 3);
        lf_only += line_of(size, size / 2, "\n");
        no_equals += line_of(size, size);
    }
    inputs.insert(inputs.end(), {lengths, lf_only, no_equals});
    std::string equals_at, return_at;
    for (size_t at = 0; at < 140; ++at) {
        equals_at += line_of(140, at);
        std::string line = line_of(70, 20);
        line.insert(at % 72, "\r");
        return_at += line;
    }
    inputs.insert(inputs.end(), {equals_at, return_at});
    for (size_t zero : {0u, 1u, 30u, 62u, 63u, 64u, 65u, 126u, 127u, 128u, 129u}) {
        std::string zeros;
        for (size_t equals : {10u, 70u, 140u}) {
            std::string line = line_of(140, equals);
            line[zero] = '\0';
            zeros += line + line_of(40, 5);
        }
        inputs.push_back(zeros);
    }
    // A line that ends at or near the end of two blocks from its start, then
    // a zero byte in the block after them.
    for (size_t size = 120; size <= 130; ++size) {
        inputs.push_back(line_of(size, 10, "\n") + "b=c\0d\r\ne\0=f\r\n"s + line_of(200, 5) +
                         line_of(40, 5));
    }
    // Lines shorter than a block with names of 30 bytes and more (the wide
    // steps look for the "=" among the first 32 bytes, then further), or
    // none, each from a different place of a block.
    std::string long_names;
    for (size_t size : {31u, 32u, 33u, 34u, 47u, 62u, 63u}) {
        for (size_t equals = 30; equals <= size; ++equals) {
            long_names += line_of(size, equals, equals % 2 != 0 ? "\r\n" : "\n");
        }
    }
    inputs.push_back(long_names);
    // Lines whose line feed is about 128 bytes from their start, which begin
    // inside a block, among lines that end with LF alone.
    std::string far_feeds;
    for (size_t lead = 2; lead < 64; lead += 5) {
        for (size_t size = 125; size <= 129; ++size) {
            far_feeds += line_of(lead, 1, "\n") + line_of(size, 10, "\n");
        }
    }
    inputs.push_back(far_feeds);
    std::string names, pieces;
    for (size_t size = 78; size <= 82; ++size) {
        names += line_of(size + 10, size) + line_of(size + 1, size, "");
    }
    for (size_t size = 250; size <= 258; ++size) {
        pieces += line_of(size, 100) + line_of(size, 253) + line_of(size, 254, "\n");
    }
    inputs.insert(inputs.end(), {names, pieces});
    // Runs of lines that end with CR LF and runs that end with LF alone, which
    // the short-line steps take one run at a time, changing anywhere in a block.
    std::string mixed_ends;
    for (size_t size = 0; size <= 600; ++size) {
        mixed_ends += line_of(size % 140, size % 37, size / 7 % 2 != 0 ? "\n" : "\r\n");
    }
    inputs.push_back(mixed_ends);
    // A line that ends with LF alone after lines that end with CR LF, its
    // line feed at or near the start of each block from where they begin.
    std::string lone_feeds;
    for (size_t at : {63u, 64u, 65u, 127u, 128u, 129u, 191u, 192u, 193u}) {
        std::string run;
        while (at - run.size() > 40) {
            run += line_of(28, 5);
        }
        lone_feeds += run + line_of(at - run.size(), 3, "\n");
    }
    inputs.push_back(lone_feeds);
    inputs.insert(inputs.end(), {"a\rb=c\r\nd=e\rf\r\ng=\r\r\n=\n\r\n\n"s, "x=y\r"s, "x=y"s,
                                 "x=y\r\n\x1a"s, "A=1\r\n\0=2\r\n=\0\r\n"s});
    return inputs;
}

// What a conversion of `input`, as book.txt, gave: its status, the file and
// what the console showed, with reads of `read_size` bytes (at most `chunk`
// at a time, 0 for no limit) and writes of `write_size`.
struct converted {
    int status;
    std::string file;
    std::string console;
};

converted convert_book(const std::string& input, size_t read_size, size_t chunk, size_t write_size)
{
    fake_platform os;
    os.files["book.txt"] = input;
    os.read_chunk = chunk;
    std::vector<char> memory(stream_memory_size(read_size, write_size));
    const char* args[] = {"morvatel", "book.txt"};
    const int status =
        run_conversion(os, 2, args, stream_buffers::lay_out(memory.data(), read_size, write_size));
    return converted{status, os.files.at("PELKORA.PL9"), os.console};
}

class Conversion : public testing::TestWithParam<bool> {
  protected:
    // On a processor without AVX2, and off x86, the wide case repeats the
    // plain one, as the program would run there.
    void SetUp() override
    {
#if defined(__x86_64__) || defined(__i386__)
        use_wide_scans(GetParam() && __builtin_cpu_supports("avx2") &&
                       __builtin_cpu_supports("bmi"));
#endif
    }
    void TearDown() override
    {
        use_wide_scans(false);
    }
};

// Each case once with the plain steps, once with the wide ones (AVX2), which
// the POSIX program takes where the processor has them.
INSTANTIATE_TEST_SUITE_P(Steps, Conversion, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& wide) {
                             return wide.param ? "Wide" : "Plain";
                         });

TEST_P(Conversion, SameBytesAsTheModelAtEveryBoundary)
{
    for (const std::string& input : boundary_inputs()) {
        bool all_converted;
        const std::string expected = model_file(input, &all_converted);
        for (size_t read_size : {1u, 63u, 64u, 65u, 253u, 254u, 255u, 256u, 4096u, 65536u}) {
            for (size_t chunk : {0u, 1u, 2u, 13u, 63u, 64u, 65u, 127u, 129u, 254u}) {
                if ((read_size < 64 || chunk < 64) && chunk != 0 && input.size() > 20000) {
                    continue;  // in small reads, the short inputs say as much
                }
                for (size_t write_size : {1u, 200u, 1024u, 65536u}) {
                    const converted got = convert_book(input, read_size, chunk, write_size);
                    EXPECT_EQ(got.status, 0);
                    ASSERT_EQ(got.file, expected)
                        << "input " << testing::PrintToString(input.substr(0, 80)) << "... of "
                        << input.size() << " bytes; reads of " << read_size << " (chunk " << chunk
                        << "), writes of " << write_size;
                    EXPECT_EQ(got.console, all_converted ? success : partial);
                }
            }
        }
    }
}

// Reads that end less than two blocks after a line's start, behind a short
// line: where the short-line steps count their stop again from a line inside
// a block, no block past the bytes read may be taken.
TEST_P(Conversion, SameBytesAsTheModelWhenAReadEndsWithinTwoBlocks)
{
    std::string input;
    for (size_t i = 0; i < 60; ++i) {
        input += line_of(3 + i % 20, 1) + line_of(60 + i % 11, 5);
    }
    bool all_converted;
    const std::string expected = model_file(input, &all_converted);
    for (size_t chunk = 64; chunk < 130; ++chunk) {
        for (size_t read_size : {512u, 4096u}) {
            const converted got = convert_book(input, read_size, chunk, 4096);
            EXPECT_EQ(got.status, 0);
            ASSERT_EQ(got.file, expected) << "reads of at most " << chunk << " into " << read_size;
            EXPECT_EQ(got.console, all_converted ? success : partial);
        }
    }
}

// Reads that stop short, at every count up to two pieces and more, over lines
// of every length around the blocks and the pieces.
TEST_P(Conversion, SameBytesAsTheModelAtEveryShortRead)
{
    std::string input;
    for (size_t size :
         {0u, 1u, 30u, 62u, 63u, 64u, 65u, 126u, 127u, 128u, 200u, 252u, 253u, 254u, 255u, 300u}) {
        input += line_of(size, size / 4) + line_of(size, size, "\n");
    }
    bool all_converted;
    const std::string expected = model_file(input, &all_converted);
    for (size_t chunk = 1; chunk <= 520; ++chunk) {
        const converted got = convert_book(input, 4096, chunk, 4096);
        EXPECT_EQ(got.status, 0);
        ASSERT_EQ(got.file, expected) << "reads of at most " << chunk;
        EXPECT_EQ(got.console, all_converted ? success : partial);
    }
}

}  // namespace
}  // namespace morvatel

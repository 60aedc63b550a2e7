#include "line_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "testing/fake_platform.h"

namespace morvatel {
namespace {

using namespace std::string_literals;

// A line's note in a few words: its number and size, then what happened.
std::string describe(const line_note& note)
{
    std::string text =
        "line " + std::to_string(note.number) + " of " + std::to_string(note.size) + ":";
    if (note.pieces > 1) {
        text += " pieces " + std::to_string(note.pieces) + ", entries " +
                std::to_string(note.entries) + " (mask " + std::to_string(note.entry_pieces) + ")";
    }
    if (note.without_equals) {
        text += " without =";
    }
    if (note.name_size != 0) {
        text += " name " + std::to_string(note.name_size) +
                (note.cut_in_character ? " cut in a character" : "");
    }
    if (note.carriage_return != 0) {
        text += " CR at " + std::to_string(note.carriage_return) + " dropping " +
                std::to_string(note.dropped);
    }
    if (note.zero_byte != 0) {
        text += " zero at " + std::to_string(note.zero_byte);
    }
    return text;
}

class recorder final : public line_report {
  public:
    void changed(const line_note& note) override
    {
        notes.push_back(describe(note));
        starts.emplace_back(note.start, note.start_size);
    }

    std::vector<std::string> notes;
    std::vector<std::string> starts;
};

// Converts `input` with reads and writes of the sizes given, the report
// listening (or not, when `listener` is null), and gives PELKORA.PL9.
std::string convert(const std::string& input, size_t read_size, line_report* listener,
                    size_t write_size = 512)
{
    fake_platform os;
    os.files["book.txt"] = input;
    std::vector<char> memory(stream_memory_size(read_size, write_size));
    const char* const argv[] = {"morvatel", "book.txt", nullptr};
    report_lines_to(listener);
    const int status =
        run_conversion(os, 2, argv, stream_buffers::lay_out(memory.data(), read_size, write_size));
    finish_line_report();
    report_lines_to(nullptr);
    EXPECT_EQ(status, 0);
    return os.files["PELKORA.PL9"];
}

const std::string utf8_u = "\xc3\xbc";  // ü

// One line of each kind, at known line numbers, among whole lines.
const std::string every_kind =
    "A=1\r\n"  // 1
    "\r\n"     // 2: blank
    "L=" +
    std::string(296, 'x') + "\r\n"  // 3: 300 bytes
    + std::string(100, 'N') +
    "=v\r\n"       // 4: long name
    "A=x\ry\r\n"   // 5: CR in the value
    "A\0=x\r\n"s   // 6: zero before "="
    "A=x\0y\r\n"s  // 7: zero in the value
    "B=2\r\n"      // 8
    + std::string(79, 'a') + utf8_u +
    "=v\r\n"      // 9: cut inside ü
    "L_F=only\n"  // 10
    "\x1a";       // 11: lone 0x1A

const std::vector<std::string> every_kind_notes = {
    "line 2 of 2: without =",
    "line 3 of 300: pieces 2, entries 1 (mask 1) without =",
    "line 4 of 104: name 100",
    "line 5 of 7: CR at 4 dropping 2",
    "line 6 of 6: without = zero at 2",
    "line 7 of 7: zero at 4",
    "line 9 of 85: name 81 cut in a character",
    "line 11 of 1: without =",
};

TEST(LineReport, NamesEachLineNotConvertedWholeAndWhatHappened)
{
    recorder heard;
    convert(every_kind, 4096, &heard);
    EXPECT_EQ(heard.notes, every_kind_notes);
    // The starts as read: the underscores of a name are not yet spaces.
    ASSERT_EQ(heard.starts.size(), every_kind_notes.size());
    EXPECT_EQ(heard.starts[1], "L=" + std::string(62, 'x'));
    EXPECT_EQ(heard.starts[4], "A\0=x\r\n"s);
}

// The pieces of lines at the read size's edges: a line of up to 252 bytes
// and CR LF is whole; 253 and CR LF leave the LF alone; longer lines are
// read in pieces of 254, each an entry when it holds an "=".
TEST(LineReport, CountsThePiecesAtTheReadSizesEdges)
{
    const struct {
        std::string line;
        std::vector<std::string> notes;
    } cases[] = {
        {"=" + std::string(251, 'v') + "\r\n", {}},
        {"=" + std::string(252, 'v') + "\r\n",
         {"line 1 of 255: pieces 2, entries 1 (mask 1) without ="}},
        {"=" + std::string(253, 'v') + "\n",
         {"line 1 of 255: pieces 2, entries 1 (mask 1) without ="}},
        {"=" + std::string(253, 'v'), {}},
        {"=" + std::string(254, 'v'), {"line 1 of 255: pieces 2, entries 1 (mask 1) without ="}},
        {"=" + std::string(300, 'v') + "=w" + std::string(250, 'v') + "\r\n",
         {"line 1 of 555: pieces 3, entries 2 (mask 3) without ="}},
        {std::string(600, 'v') + "=\r\n",
         {"line 1 of 603: pieces 3, entries 1 (mask 4) without = name 92"}},
        {"N_" + std::string(78, 'n') + "=v\r\n", {}},
        {"N_" + std::string(79, 'n') + "=v\r\n", {"line 1 of 85: name 81"}},
        {"A=x\r", {}},
        {"A=x\r\r\n", {"line 1 of 6: CR at 4 dropping 1"}},
        {"A\rB=x\r\n", {}},
    };
    for (const auto& c : cases) {
        recorder heard;
        convert("A=1\r\n" + c.line + (c.line.back() == '\n' ? "B=2\r\n" : ""), 4096, &heard);
        std::vector<std::string> expected;
        for (std::string note : c.notes) {
            expected.push_back(note.replace(5, 1, "2"));  // after the first line
        }
        EXPECT_EQ(heard.notes, expected) << testing::PrintToString(c.line);
    }
}

// Reads of every size from 1 byte on cut the input anywhere, also inside a
// piece: the notes stay the same, and so does the file, whether or not the
// report listens.
TEST(LineReport, SameNotesAndSameFileAtEveryReadSize)
{
    const std::string input = every_kind + "\n" + every_kind + "x=" + std::string(700, 'y');
    const std::string unheard = convert(input, 4096, nullptr);
    recorder whole;
    convert(input, 4096, &whole);
    ASSERT_EQ(whole.notes.size(), 2 * every_kind_notes.size());
    EXPECT_EQ(whole.notes[7], "line 11 of 2: without =");
    EXPECT_EQ(whole.notes[8], "line 13 of 2: without =");
    EXPECT_EQ(whole.notes.back(), "line 22 of 703: pieces 3, entries 1 (mask 1) without =");
    for (size_t read_size : {1, 2, 3, 5, 64, 253, 254, 255, 256, 509}) {
        recorder heard;
        EXPECT_EQ(convert(input, read_size, &heard, 7), unheard) << read_size;
        EXPECT_EQ(heard.notes, whole.notes) << read_size;
        EXPECT_EQ(heard.starts, whole.starts) << read_size;
    }
}

}  // namespace
}  // namespace morvatel

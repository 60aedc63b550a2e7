// pl9text with every call of the platform, in every position of a run,
// failing in turn: no file ever changes, a run ends with 0 only where the
// fault cannot have cost a byte, and the text written before a failure is
// the start of the whole text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "testing/expected.h"
#include "testing/fake_platform.h"
#include "text_export.h"

namespace morvatel {
namespace {

using namespace morvatel::expected;

using namespace std::string_literals;

const std::string standard_output = fake_platform::STANDARD_OUTPUT;

std::string text(int error)
{
    return std::strerror(error);
}

std::string records(int count)
{
    std::string file;
    for (int i = 0; i < count; ++i) {
        file += "\0Name "s + std::to_string(i) + "\nvalue " + std::to_string(i * 7919) + "\n\n";
    }
    return file;
}

struct scenario {
    const char* what;
    std::string file;
};

// Buffers of 64 bytes: the small file fits one read and one write, the
// others take many of each.
constexpr size_t BUFFER_SIZE = 64;

struct outcome {
    int status;
    std::string messages;
    std::string text;
    std::map<std::string, std::string> files;  // but standard output
    std::vector<call> calls;
    std::vector<std::string> open;
};

outcome run(const scenario& s, const std::vector<fault>& faults)
{
    fake_platform os;
    os.files["book.pl9"] = s.file;
    os.faults = faults;
    char memory[stream_memory_size(BUFFER_SIZE, BUFFER_SIZE)];
    const char* const argv[] = {"pl9text", "book.pl9", nullptr};
    outcome got;
    got.status =
        run_text_export(os, 2, argv, stream_buffers::lay_out(memory, BUFFER_SIZE, BUFFER_SIZE));
    got.messages = os.error_console;
    got.text = os.files[standard_output];
    got.files = os.files;
    got.files.erase(standard_output);
    got.calls = os.calls;
    got.open = os.open_files();
    EXPECT_EQ(os.console, "");
    return got;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TextExportFaults, EveryCallFailingInEveryPositionChangesNoFileAndNeverClaimsSuccess)
{
    const scenario scenarios[] = {
        {"small file", signature + records(2)},
        {"multi-buffer file", signature + records(40)},
        {"file with an entry a text cannot hold",
         signature + records(5) + "\0A=\n1\n\n"s + records(5)},
        {"damaged file", signature + records(20) + "\0cut"s},
        {"not an address book", "A_B=xyz\r\n"},
    };
    int cases = 0;
    for (const scenario& s : scenarios) {
        const outcome clean = run(s, {});
        const std::map<std::string, std::string> files = {{"book.pl9", s.file}};
        for (const fault& f : faults_to_try(clean.calls)) {
            ++cases;
            const call which = f.which;
            const int nth = f.nth;
            const std::string where = std::string(s.what) + ": " + describe(f);
            const outcome got = run(s, {f});
            EXPECT_EQ(got.files, files) << where;
            EXPECT_TRUE(got.open.empty()) << where;
            EXPECT_TRUE(starts_with(clean.text, got.text)) << where;
            // Only a short read, a "not the same" and the input's close
            // cost nothing: the run is the run without a fault.
            const bool harmless = (which == call::read && f.error == 0) ||
                                  (which == call::is_same_open_file && f.error == 0) ||
                                  (which == call::close && nth == 2);
            if (harmless) {
                EXPECT_EQ(got.status, clean.status) << where;
                EXPECT_EQ(got.messages, clean.messages) << where;
                EXPECT_EQ(got.text, clean.text) << where;
                continue;
            }
            EXPECT_EQ(got.status, 1) << where << got.messages;
            std::string last;
            switch (which) {
                case call::open_read:
                    last = "\nUnable to open book.pl9\n" + text(f.error) + "\n";
                    break;
                case call::open_standard_output:
                case call::write:
                case call::close:
                    last = "\nUnable to write to standard output\n" + text(f.error) + "\n";
                    break;
                case call::is_same_open_file:
                    last =
                        "\nUnable to convert book.pl9\nCannot tell if it is standard "
                        "output\n" +
                        text(f.error) + "\n";
                    break;
                case call::read:
                    last = "\nUnable to read book.pl9\n" + text(f.error) + "\n";
                    break;
                default:
                    ADD_FAILURE() << where << ": not a call of pl9text's";
            }
            if (which == call::read) {
                EXPECT_NE(got.messages.find(last), std::string::npos) << where << got.messages;
                EXPECT_TRUE(ends_with(
                    got.messages,
                    "Entries written: " +
                        std::to_string(std::count(got.text.begin(), got.text.end(), '\n')) + "\n"))
                    << where << got.messages;
            } else {
                EXPECT_TRUE(ends_with(got.messages, last)) << where << got.messages;
            }
        }
    }
    std::printf("%d fault cases\n", cases);
}

}  // namespace
}  // namespace morvatel

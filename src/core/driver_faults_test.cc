// Every call of the platform, in every position of a run, failing in turn:
// the input is never changed, an existing PELKORA.PL9 is kept until it is cut,
// what is written after that is a prefix of the full file, and a run ends
// with 0 only where the fault cannot have cost a byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "testing/fake_platform.h"

namespace morvatel {
namespace {

const std::string prompt = "\nPELKORA.PL9 already exists, overwrite?\n Y to continue ";

std::string text(int error)
{
    return std::strerror(error);
}

struct scenario {
    const char* what;
    std::string input;
    std::optional<std::string> existing;  // PELKORA.PL9 before the run
    bool input_is_output;                 // book.txt is a second name of PELKORA.PL9
};

std::string lines(int count)
{
    std::string book;
    for (int i = 0; i < count; ++i) {
        book += "Name_" + std::to_string(i) + "=value " + std::to_string(i * 7919) + "\r\n";
    }
    return book;
}

// Buffers of 64 bytes: the small book fits one read and one write, the
// multi-buffer one takes many of each.
constexpr size_t BUFFER_SIZE = 64;

struct outcome {
    int status;
    std::string console;
    std::optional<std::string> output;  // PELKORA.PL9 afterwards
    std::string input;                  // the input file afterwards
    std::vector<call> calls;
    std::vector<std::string> open;  // files left open
};

outcome run(const scenario& s, const std::vector<fault>& faults)
{
    fake_platform os;
    if (s.input_is_output) {
        os.files["PELKORA.PL9"] = s.input;
        os.links["book.txt"] = "PELKORA.PL9";
    } else {
        os.files["book.txt"] = s.input;
        if (s.existing) {
            os.files["PELKORA.PL9"] = *s.existing;
        }
    }
    os.keys = "y";
    os.faults = faults;
    char memory[stream_memory_size(BUFFER_SIZE, BUFFER_SIZE)];
    const char* const argv[] = {"morvatel", "book.txt", nullptr};
    outcome got;
    got.status =
        run_conversion(os, 2, argv, stream_buffers::lay_out(memory, BUFFER_SIZE, BUFFER_SIZE));
    got.console = os.console;
    if (os.files.count("PELKORA.PL9") != 0) {
        got.output = os.files["PELKORA.PL9"];
    }
    got.input = os.files[os.resolve("book.txt")];
    got.calls = os.calls;
    got.open = os.open_files();
    return got;
}

// What the output may hold afterwards.
enum class kept {
    as_before,  // unchanged; if there was none, none or an empty file
    prefix,     // a prefix of the full conversion, or all of it
};

struct expected {
    int status;
    std::string console;
    kept output;
};

// What a run with the one fault `f` must end with, given the run without it.
expected expect(const scenario& s, const fault& f, const outcome& clean)
{
    const bool asked = s.existing || s.input_is_output;
    const std::string answered = asked ? prompt + "y" : "";
    const std::string same_unknown =
        "\nUnable to convert book.txt\nCannot tell if it is PELKORA.PL9\n" + text(f.error) + "\n";
    const std::string create_failed = "\nCouldn't save to PELKORA.PL9\n" + text(f.error);
    const std::string write_failed = "Unable to write to PELKORA.PL9\n" + text(f.error);
    const expected unchanged = {clean.status, clean.console, kept::prefix};
    switch (f.which) {
        case call::open_read:
            return {1, "\nUnable to open book.txt\n" + text(f.error) + "\n", kept::as_before};
        case call::is_same_file:
            if (f.error != 0) {
                return {1, same_unknown, kept::as_before};
            }
            // A wrong "not the same": the check of the open files must catch it.
            return s.input_is_output
                       ? expected{1,
                                  answered +
                                      "\nUnable to convert book.txt\nIt is PELKORA.PL9 itself\n",
                                  kept::as_before}
                       : unchanged;
        case call::exists:
            // A name that cannot be looked at is asked about.
            return asked ? unchanged : expected{0, prompt + "y" + clean.console, kept::prefix};
        case call::read_key:
            return {1, prompt, kept::as_before};  // declined
        case call::open_write:
        case call::truncate:
            return {1, answered + create_failed, kept::as_before};
        case call::is_same_open_file:
            return f.error != 0 ? expected{1, answered + same_unknown, kept::as_before} : unchanged;
        case call::read:
            if (f.error == 0) {
                return unchanged;  // a short read is no failure
            }
            return {1, answered + "\nUnable to read book.txt\n" + text(f.error) + "\n",
                    kept::prefix};
        case call::write:
            return {1, answered + write_failed, kept::prefix};
        case call::close:
            // The output is closed first; the input's close comes after the
            // conversion is complete and cannot cost a byte.
            return f.nth == 1 ? expected{1, answered + write_failed, kept::prefix} : unchanged;
        case call::write_console:
        case call::error_text:
            break;
    }
    ADD_FAILURE() << call_name(f.which) << " cannot fail";
    return unchanged;
}

// The faults tried at one call: a failure, and a short count or a wrong
// answer where the call has one.
std::vector<fault> faults_at(call which, int nth)
{
    const auto with = [&](int error, size_t count = 0) {
        return fault{which, nth, error, count, ""};
    };
    switch (which) {
        case call::read:
            return {with(EIO), with(0, 1)};
        case call::write:
            return {with(EIO), with(ENOSPC, 1)};
        case call::is_same_file:
        case call::is_same_open_file:
            return {with(EIO), with(0)};
        case call::write_console:  // not reported, by the contract
        case call::error_text:     // cannot fail
            return {};
        default:
            return {with(EACCES)};
    }
}

TEST(DriverFaults, EveryCallFailingInEveryPositionKeepsTheInputAndNeverClaimsSuccess)
{
    const scenario scenarios[] = {
        {"small book", "A_B=xyz\r\nC=d\r\n", std::nullopt, false},
        {"small book over an existing PELKORA.PL9", "A_B=xyz\r\nC=d\r\n", "old file", false},
        {"multi-buffer book", lines(40), std::nullopt, false},
        {"multi-buffer book over an existing PELKORA.PL9", lines(40), lines(3), false},
        {"the input is PELKORA.PL9 under another name", lines(10), std::nullopt, true},
    };
    int cases = 0;
    for (const scenario& s : scenarios) {
        const outcome clean = run(s, {});
        const std::string full = s.input_is_output ? s.input : clean.output.value_or("");
        ASSERT_EQ(clean.status, s.input_is_output ? 1 : 0) << s.what << clean.console;

        std::vector<int> seen(static_cast<size_t>(call::error_text) + 1);
        for (call which : clean.calls) {
            const int nth = ++seen[static_cast<size_t>(which)];
            for (const fault& f : faults_at(which, nth)) {
                ++cases;
                const std::string where =
                    std::string(s.what) + ": " + call_name(which) + " #" + std::to_string(nth) +
                    " error " + std::to_string(f.error) + " count " + std::to_string(f.count);
                const outcome got = run(s, {f});
                const expected want = expect(s, f, clean);
                EXPECT_EQ(got.status, want.status) << where;
                EXPECT_EQ(got.console, want.console) << where;
                EXPECT_EQ(got.input, s.input) << where;
                // The output is closed on every path once it is open.
                EXPECT_EQ(std::count(got.open.begin(), got.open.end(), "PELKORA.PL9"), 0) << where;
                if (s.input_is_output) {
                    continue;  // the output is the input, checked above
                }
                if (want.output == kept::as_before) {
                    if (s.existing) {
                        EXPECT_EQ(got.output, s.existing) << where;
                    } else {
                        EXPECT_EQ(got.output.value_or(""), "") << where;
                    }
                } else {
                    ASSERT_TRUE(got.output) << where;
                    EXPECT_EQ(full.compare(0, got.output->size(), *got.output), 0) << where;
                    EXPECT_LE(got.output->size(), full.size()) << where;
                    if (got.status == 0) {
                        EXPECT_EQ(*got.output, full) << where;
                    }
                }
            }
        }
    }
    std::printf("%d fault cases\n", cases);
}

}  // namespace
}  // namespace morvatel

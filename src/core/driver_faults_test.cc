// Every call of the platform, in every position of a run, failing in turn:
// the input is never changed, a run that fails leaves the files as they were
// (an existing PELKORA.PL9 whole, nothing new behind), a run ends with 0 only
// where the fault cannot have cost a byte, and a crash or a power loss
// between any two calls finds PELKORA.PL9 whole: the old one or the new.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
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
    // A PELKORA.PL9 that someone puts there during the run, right before the
    // replace: asked about then.
    std::optional<std::string> appears = std::nullopt;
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

using disk = std::map<std::string, std::string>;

struct outcome {
    int status;
    std::string console;
    disk files;  // afterwards
    std::vector<call> calls;
    std::vector<std::string> open;  // files left open
    // What a crash of the process, and a power loss, would have left before
    // each call and at the end.
    std::vector<disk> crashes;
};

disk files_before(const scenario& s)
{
    if (s.input_is_output) {
        return {{"PELKORA.PL9", s.input}};
    }
    disk files = {{"book.txt", s.input}};
    if (s.existing) {
        files["PELKORA.PL9"] = *s.existing;
    }
    return files;
}

const char* const TEMPORARY = "PELKORA.PL9.~1";

outcome run(const scenario& s, const std::vector<fault>& faults)
{
    fake_platform os;
    os.files = files_before(s);
    if (s.input_is_output) {
        os.links["book.txt"] = "PELKORA.PL9";
    }
    os.keys = "y";
    if (s.appears) {
        os.appearing["PELKORA.PL9"] = *s.appears;
    }
    os.faults = faults;
    os.record_crashes = true;
    char memory[stream_memory_size(BUFFER_SIZE, BUFFER_SIZE)];
    const char* const argv[] = {"morvatel", "book.txt", nullptr};
    outcome got;
    got.status =
        run_conversion(os, 2, argv, stream_buffers::lay_out(memory, BUFFER_SIZE, BUFFER_SIZE));
    got.console = os.console;
    got.files = os.files;
    got.calls = os.calls;
    got.open = os.open_files();
    for (const fake_platform::disk_state& state : os.crashes) {
        got.crashes.push_back(state.files);
        got.crashes.push_back(state.after_power_loss);
    }
    got.crashes.push_back(os.after_power_loss());
    return got;
}

// What the files may be afterwards.
enum class kept {
    as_before,  // as before the run
    replaced,   // as before, but PELKORA.PL9 is the new file
    temporary,  // the old PELKORA.PL9 is gone, the new one is under its temporary name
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
    // With a file that appears, the question comes after the first replace:
    // the second replace and the third look follow the answer.
    const bool late = s.appears.has_value();
    const int first_after_late_question = f.which == call::replace ? 2 : 3;
    const std::string answered_by = !late                                ? answered
                                    : f.nth >= first_after_late_question ? prompt + "y"
                                                                         : "";
    const std::string same_file = "\nUnable to convert book.txt\nIt is PELKORA.PL9 itself\n";
    const std::string same_unknown =
        "\nUnable to convert book.txt\nCannot tell if it is PELKORA.PL9\n" + text(f.error) + "\n";
    const std::string create_failed = "\nCouldn't save to PELKORA.PL9\n" + text(f.error);
    const std::string write_failed = "Unable to write to PELKORA.PL9\n" + text(f.error);
    const expected unchanged = {clean.status, clean.console,
                                clean.status == 0 ? kept::replaced : kept::as_before};
    switch (f.which) {
        case call::open_read:
            return {1, "\nUnable to open book.txt\n" + text(f.error) + "\n", kept::as_before};
        case call::is_same_file:
            if (f.error != 0) {
                // Before the question, or before the replace.
                return {1, (f.nth == 1 ? "" : answered_by) + same_unknown, kept::as_before};
            }
            // A wrong "not the same": the check before the replace must catch it.
            return s.input_is_output ? expected{1, answered + same_file, kept::as_before}
                                     : unchanged;
        case call::exists:
            // A name that cannot be looked at is asked about.
            return asked || late ? unchanged
                                 : expected{0, prompt + "y" + clean.console, kept::replaced};
        case call::read_key:
            return {1, prompt, kept::as_before};  // declined
        case call::create_beside:
            return {1, answered + create_failed, kept::as_before};
        case call::read:
            if (f.error == 0) {
                return unchanged;  // a short read is no failure
            }
            return {1, answered + "\nUnable to read book.txt\n" + text(f.error) + "\n",
                    kept::as_before};
        case call::write:
        case call::commit:
            return {1, answered + write_failed, kept::as_before};
        case call::close:
            // The output is closed first; the input's close comes after the
            // replace and cannot cost a byte.
            return f.nth == 1 ? expected{1, answered + write_failed, kept::as_before} : unchanged;
        case call::replace:
            // Only a replace that may take the old file's place can lose it.
            if (f.count != 0 && (late ? f.nth == 2 : asked)) {
                return {1,
                        answered_by + create_failed + "\nThe new address book is in " + TEMPORARY +
                            "\n",
                        kept::temporary};
            }
            return {1, answered_by + create_failed, kept::as_before};
        case call::remove:  // only after a failure: not in a run without one
        case call::is_same_open_file:
        case call::open_standard_output:
        case call::write_console:
        case call::write_error_console:
        case call::error_text:
            break;
    }
    ADD_FAILURE() << call_name(f.which) << " cannot fail";
    return unchanged;
}

TEST(DriverFaults, EveryCallFailingInEveryPositionKeepsTheInputAndNeverClaimsSuccess)
{
    const scenario scenarios[] = {
        {"small book", "A_B=xyz\r\nC=d\r\n", std::nullopt, false},
        {"small book over an existing PELKORA.PL9", "A_B=xyz\r\nC=d\r\n", "old file", false},
        {"multi-buffer book", lines(40), std::nullopt, false},
        {"multi-buffer book over an existing PELKORA.PL9", lines(40), lines(3), false},
        {"the input is PELKORA.PL9 under another name", lines(10), std::nullopt, true},
        {"a PELKORA.PL9 appears during the run", lines(10), std::nullopt, false, "newcomer"},
    };
    int cases = 0;
    int crashes = 0;
    for (const scenario& s : scenarios) {
        const outcome clean = run(s, {});
        disk after = files_before(s);
        after["PELKORA.PL9"] =
            clean.files.count("PELKORA.PL9") != 0 ? clean.files.at("PELKORA.PL9") : "";
        const std::string& full = after["PELKORA.PL9"];
        ASSERT_EQ(clean.status, s.input_is_output ? 1 : 0) << s.what << clean.console;

        for (const fault& f : faults_to_try(clean.calls)) {
            ++cases;
            const std::string where = std::string(s.what) + ": " + describe(f);
            const outcome got = run(s, {f});
            const expected want = expect(s, f, clean);
            // A file that appears is there once the run reached the replace.
            disk before = files_before(s);
            if (s.appears && std::count(got.calls.begin(), got.calls.end(), call::replace) != 0) {
                before["PELKORA.PL9"] = *s.appears;
            }
            EXPECT_EQ(got.status, want.status) << where;
            EXPECT_EQ(got.console, want.console) << where;
            // The output is closed on every path once it is open.
            for (const std::string& name : got.open) {
                EXPECT_EQ(name.rfind("PELKORA.PL9", 0), std::string::npos) << where;
            }
            switch (want.output) {
                case kept::as_before:
                    EXPECT_EQ(got.files, before) << where;
                    break;
                case kept::replaced:
                    EXPECT_EQ(got.files, after) << where;
                    break;
                case kept::temporary: {
                    disk moved = before;
                    moved.erase("PELKORA.PL9");
                    moved[TEMPORARY] = full;
                    EXPECT_EQ(got.files, moved) << where;
                    break;
                }
            }
            // Killed or cut off at any moment: the input whole, and
            // PELKORA.PL9 the old file or the new one, whole; only a
            // replace that cannot be one step may leave no PELKORA.PL9,
            // and then the new file whole beside it.
            for (const disk& crashed : got.crashes) {
                ++crashes;
                const std::string input_name = s.input_is_output ? "PELKORA.PL9" : "book.txt";
                ASSERT_EQ(crashed.count(input_name), 1) << where;
                EXPECT_EQ(crashed.at(input_name), s.input) << where;
                const auto output = crashed.find("PELKORA.PL9");
                if (output == crashed.end()) {
                    const bool had_none = files_before(s).count("PELKORA.PL9") == 0;
                    const auto moved = crashed.find(TEMPORARY);
                    EXPECT_TRUE(had_none || (want.output == kept::temporary &&
                                             moved != crashed.end() && moved->second == full))
                        << where;
                } else if (before.count("PELKORA.PL9") == 0 ||
                           output->second != before.at("PELKORA.PL9")) {
                    EXPECT_EQ(output->second, full) << where;
                }
            }
        }
    }
    std::printf("%d fault cases, %d crash points\n", cases, crashes);
}

}  // namespace
}  // namespace morvatel

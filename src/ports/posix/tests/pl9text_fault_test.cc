// The built pl9text with each of its system calls on the address book file
// and on its standard output (a file) failing in turn, by strace's fault
// injection: the calls a run makes on one path are listed from a run without
// faults (strace -P PATH), and then the Nth call of each kind fails with each
// error in turn (strace -P PATH -e inject=SYSCALL:error=ERRNO:when=N).
//
// Whatever fails, the input keeps every byte, the text written is the start
// of the whole text, a failure says so with the error's text and ends with
// status 1, and a run that ends with 0 has written the whole text.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using namespace morvatel::testing;
using namespace morvatel::expected;

using namespace std::string_literals;

const std::string program = PL9TEXT_BINARY;

std::string records(int count)
{
    std::string file = signature;
    for (int i = 0; i < count; ++i) {
        file += "\0Name "s + std::to_string(i) + "\nvalue " + std::to_string(i * 7919) + "\n\n";
    }
    return file;
}

class runner {
  public:
    runner()
    {
        char name[] = "/tmp/pl9text-faults-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::abort();
        }
        dir_ = name;
    }

    ~runner()
    {
        if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) {
            ADD_FAILURE() << "rm -rf " << dir_;
        }
    }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }

    // Runs strace with `options` on pl9text book.pl9 > out.txt; returns the
    // status (-1: ended by a signal) and sets `errors` to standard error.
    int run(const std::vector<std::string>& options, const std::string& trace, std::string* errors)
    {
        unlink(at("out.txt").c_str());
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir_.c_str()) != 0) {
                _exit(126);
            }
            dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
            dup2(open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            dup2(open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            for (int fd = 3; fd < 64; ++fd) {
                close(fd);
            }
            exec_strace(trace, options, program, "book.pl9");
        }
        const int raw = wait_or_kill(child, std::chrono::seconds(20));
        *errors = read_file(at("err.txt"));
        return exit_status(raw);
    }

    // The system calls the program makes on `path`, by name, in order.
    std::vector<std::string> calls_on(const std::string& path)
    {
        std::string errors;
        run({"-P", path}, at("trace"), &errors);
        std::vector<std::string> names;
        std::istringstream trace(read_file(at("trace")));
        for (std::string line; std::getline(trace, line);) {
            const size_t paren = line.find('(');
            if (paren != std::string::npos && line.compare(0, 3, "+++") != 0) {
                names.push_back(line.substr(0, paren));
            }
        }
        return names;
    }

  private:
    std::string dir_;
};

TEST(Pl9textFaults, EverySystemCallFailingInTurnKeepsTheInputAndNeverClaimsSuccess)
{
    ASSERT_EQ(std::system("strace -qq -o /dev/null true"), 0)
        << "strace cannot trace here: it needs ptrace (in a container: --cap-add SYS_PTRACE)";
    const struct {
        const char* what;
        std::string file;
    } scenarios[] = {
        {"small file", records(3)},
        {"file of many reads and writes", records(30000)},
        {"file with an entry a text cannot hold", records(3) + "\0A_B\nx\n\n"s},
    };
    const int errors[] = {EIO, ENOSPC, EINTR, EBADF};
    int cases = 0;
    std::map<std::string, int> ended_with_0;
    for (const auto& s : scenarios) {
        runner r;
        write_file(r.at("book.pl9"), s.file);
        std::string clean_errors;
        const int clean = r.run({}, "/dev/null", &clean_errors);
        const std::string full = read_file(r.at("out.txt"));
        ASSERT_FALSE(full.empty()) << s.what;

        // Absolute paths, which strace takes as they are.
        for (const std::string& path : {r.at("book.pl9"), r.at("out.txt")}) {
            std::map<std::string, int> seen;
            for (const std::string& syscall : r.calls_on(path)) {
                const int nth = ++seen[syscall];
                for (int error : errors) {
                    ++cases;
                    const std::vector<std::string> options = {
                        "-P", path, "-e",
                        "inject=" + syscall + ":error=" + strerrorname_np(error) +
                            ":when=" + std::to_string(nth)};
                    const std::string where = std::string(s.what) + ": " + syscall + " #" +
                                              std::to_string(nth) + " on " + path + " " +
                                              strerrorname_np(error);
                    std::string messages;
                    const int status = r.run(options, "/dev/null", &messages);
                    const std::string text = read_file(r.at("out.txt"));
                    EXPECT_TRUE(read_file(r.at("book.pl9")) == s.file) << where;
                    EXPECT_EQ(text, full.substr(0, text.size())) << where;
                    if (status == clean && messages == clean_errors) {
                        // The fault cost nothing (an interrupted call, tried
                        // again): the whole text.
                        ++ended_with_0[syscall + " " + strerrorname_np(error)];
                        EXPECT_TRUE(text == full) << where;
                        continue;
                    }
                    EXPECT_EQ(status, 1) << where << messages;
                    const std::string failures[] = {
                        "\nUnable to open book.pl9\n"s + strerror(error) + "\n",
                        "\nUnable to read book.pl9\n"s + strerror(error) + "\n",
                        "\nUnable to write to standard output\n"s + strerror(error) + "\n",
                        "\nUnable to convert book.pl9\nCannot tell if it is standard output\n"s +
                            strerror(error) + "\n",
                    };
                    bool known = false;
                    for (const std::string& failure : failures) {
                        known = known || messages.find(failure) != std::string::npos;
                    }
                    EXPECT_TRUE(known) << where << ": no failure message of the error:" << messages;
                    if (status == 1 && ends_with(messages, "successfully!\n")) {
                        ADD_FAILURE() << where << ": success claimed after a failure";
                    }
                }
            }
        }
    }
    std::printf("%d cases; the same as without the fault (it cost nothing):\n", cases);
    for (const auto& [what, count] : ended_with_0) {
        std::printf("  %s: %d\n", what.c_str(), count);
    }
}

}  // namespace

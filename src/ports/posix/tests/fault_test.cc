// The built program with each of its system calls on the input, on
// PELKORA.PL9 and on the answer's source failing in turn, by strace's fault
// injection: the calls a run makes on one path are listed from a run without
// faults (strace -P PATH), and then the Nth call of each kind fails with each
// error in turn (strace -P PATH -e inject=SYSCALL:error=ERRNO:when=N).
//
// The new file has no name until it is put in place, or a name of its own
// that no run can know beforehand: its calls are found in a run traced whole
// with the files of descriptors decoded (strace -y), counted among all the
// calls of their kind, and made to fail by that count alone (-e
// inject=SYSCALL:error=ERRNO:when=N). So are those on the folder (its sync
// after the rename).
//
// Whatever fails, the input keeps every byte, a failed run leaves the folder
// as it was (an existing PELKORA.PL9 whole, nothing new behind), a failure
// says so with the error's text and ends with status 1, a run that ends with
// 0 has written the whole file and left nothing else, and the terminal is
// put back.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using namespace morvatel::testing;
using namespace morvatel::expected;

const std::string program = MORVATEL_BINARY;
const std::string success =
    "\nbook.txt file converted to PELKORA.PL9 (address book file) successfully!\n";

std::string lines(int count)
{
    std::string book;
    for (int i = 0; i < count; ++i) {
        book += "Name_" + std::to_string(i) + "=value " + std::to_string(i * 7919) + "\r\n";
    }
    return book;
}

struct scenario {
    const char* what;
    std::string input;
    std::optional<std::string> existing;  // PELKORA.PL9 before the run
    bool hard_link;                       // PELKORA.PL9 is a second name of the input
    bool terminal;                        // the answer typed at a terminal, else from a pipe
    bool access_list = false;             // PELKORA.PL9 has an access list and a user.* attribute
};

// An access list as the system stores it (system.posix_acl_access): the
// owner rw, the user nobody rw, the owning group r, the mask rw, others
// nothing.
const unsigned char nobody_may_write[] = {
    2,    0, 0, 0,                          // version
    0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  // the owner
    0x02, 0, 6, 0, 0xfe, 0xff, 0,    0,     // the user 65534
    0x04, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,  // the owning group
    0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,  // the mask
    0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff,  // others
};

struct outcome {
    int status = -1;  // -1: ended by a signal or killed
    std::string out;
};

// One run after another in a temporary directory, the answer "y" from a
// named pipe or typed ahead at a pseudo-terminal.
class runner {
  public:
    explicit runner(const scenario& s) : s_(s)
    {
        char name[] = "/tmp/morvatel-faults-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::abort();
        }
        dir_ = name;
        if (s.terminal) {
            if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 ||
                tcgetattr(slave_, &modes_) != 0) {
                std::abort();
            }
            answer_ = ttyname(slave_);
        } else {
            answer_ = at("answer");
            mkfifo(answer_.c_str(), 0600);
        }
    }

    ~runner()
    {
        if (s_.terminal) {
            close(master_);
            close(slave_);
        }
        const std::string command = "rm -rf '" + dir_ + "'";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << command;
        }
    }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& answer() const { return answer_; }

    // The files as the run finds them.
    void set_up() const
    {
        for (const std::string& name : listing()) {
            unlink(at(name).c_str());
        }
        write_file(at("book.txt"), s_.input);
        if (s_.hard_link) {
            link(at("book.txt").c_str(), at("PELKORA.PL9").c_str());
        } else if (s_.existing) {
            write_file(at("PELKORA.PL9"), *s_.existing);
        }
        if (s_.access_list &&
            (setxattr(at("PELKORA.PL9").c_str(), "system.posix_acl_access", nobody_may_write,
                      sizeof nobody_may_write, 0) != 0 ||
             setxattr(at("PELKORA.PL9").c_str(), "user.origin", "phone", 5, 0) != 0)) {
            ADD_FAILURE() << "no access list or attribute: " << strerror(errno);
        }
    }

    // Runs strace with `options` on the program.
    outcome run(const std::vector<std::string>& options)
    {
        set_up();
        if (s_.terminal) {
            tcsetattr(slave_, TCSANOW, &modes_);
            tcflush(slave_, TCIOFLUSH);
            write(master_, "y", 1);
        }
        int out[2];
        if (pipe(out) != 0) {
            std::abort();
        }
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            const int in = s_.terminal ? slave_ : open(answer_.c_str(), O_RDONLY);
            if (s_.terminal) {
                ioctl(slave_, TIOCSCTTY, 0);
            }
            dup2(in, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            for (int fd = 3; fd < 64; ++fd) {
                close(fd);
            }
            if (chdir(dir_.c_str()) != 0) {
                _exit(126);
            }
            exec_strace(trace_, options, program, "book.txt");
        }
        close(out[1]);
        if (!s_.terminal) {
            const int answer = open(answer_.c_str(), O_WRONLY);
            if (!give_input(answer, "y", 1)) {
                ADD_FAILURE() << "the answer could not be given";
            }
            close(answer);
        }
        outcome result;
        result.out = drain(out[0]);
        close(out[0]);
        result.status = exit_status(wait_or_kill(child, std::chrono::seconds(20)));
        if (s_.terminal) {
            flush_screen();
        }
        return result;
    }

    // The system calls the program makes on `path`, by name, in order.
    std::vector<std::string> calls_on(const std::string& path)
    {
        trace_ = at("trace");
        run({"-P", path});
        trace_ = "/dev/null";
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

    // The system calls the program makes on the new file and on the folder,
    // by name, each with its count among all the calls of that name.
    std::vector<std::pair<std::string, int>> calls_on_new_file()
    {
        trace_ = at("trace");
        run({"-y"});
        trace_ = "/dev/null";
        std::vector<std::pair<std::string, int>> found;
        std::map<std::string, int> seen;
        std::istringstream trace(read_file(at("trace")));
        for (std::string line; std::getline(trace, line);) {
            const size_t paren = line.find('(');
            if (paren == std::string::npos || line.compare(0, 3, "+++") == 0) {
                continue;
            }
            const std::string name = line.substr(0, paren);
            const int nth = ++seen[name];
            if (line.find("/.PELKORA.PL9-") != std::string::npos ||
                line.find("\".PELKORA.PL9-") != std::string::npos ||
                line.find("<" + dir_ + "/#") != std::string::npos ||  // without a name yet
                line.find("<" + dir_ + ">") != std::string::npos) {
                found.push_back({name, nth});
            }
        }
        return found;
    }

    // The names in the folder but the test's own.
    std::set<std::string> listing() const
    {
        std::set<std::string> names;
        DIR* folder = opendir(dir_.c_str());
        while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "answer" && name != "trace") {
                names.insert(name);
            }
        }
        if (folder != nullptr) {
            closedir(folder);
        }
        return names;
    }

    bool terminal_restored() const
    {
        termios now;
        return !s_.terminal || (tcgetattr(slave_, &now) == 0 && same_modes(now, modes_));
    }

  private:
    // The terminal's echo of the typed-ahead key, read away so that it never
    // fills up.
    void flush_screen() const
    {
        char buffer[4096];
        struct pollfd ready = {master_, POLLIN, 0};
        while (poll(&ready, 1, 0) > 0 && read(master_, buffer, sizeof buffer) > 0) {
        }
    }

    const scenario& s_;
    std::string dir_;
    std::string answer_;
    std::string trace_ = "/dev/null";
    int master_ = -1;
    int slave_ = -1;
    termios modes_{};
};

// The messages a failed run may end with.
std::vector<std::string> failures(const std::string& error)
{
    return {
        "\nUnable to open book.txt\n" + error + "\n",
        "\nUnable to convert book.txt\nCannot tell if it is PELKORA.PL9\n" + error + "\n",
        "\nUnable to convert book.txt\nIt is PELKORA.PL9 itself\n",
        "\nCouldn't save to PELKORA.PL9\n" + error,
        prompt,  // declined: the key could not be read
        "Unable to write to PELKORA.PL9\n" + error,
        "\nUnable to read book.txt\n" + error + "\n",
    };
}

TEST(Faults, EverySystemCallFailingInTurnKeepsTheInputAndNeverClaimsSuccess)
{
    const scenario scenarios[] = {
        {"small book", lines(3), std::nullopt, false, false},
        {"small book over PELKORA.PL9", lines(3), "old file", false, false},
        {"multi-buffer book", lines(8000), std::nullopt, false, false},
        {"multi-buffer book over PELKORA.PL9", lines(8000), lines(2), false, false},
        {"book hard-linked as PELKORA.PL9", lines(3), std::nullopt, true, false},
        {"answer typed at a terminal", lines(3), "old file", false, true},
        {"small book over PELKORA.PL9 with an access list", lines(3), "old file", false, false,
         true},
    };
    ASSERT_EQ(std::system("strace -qq -o /dev/null true"), 0)
        << "strace cannot trace here: it needs ptrace (in a container: --cap-add SYS_PTRACE)";
    const int errors[] = {EIO, EACCES, EINTR, ENOENT};
    int cases = 0;
    std::map<std::string, int> ended_with_0;
    for (const scenario& s : scenarios) {
        runner r(s);
        const outcome clean = r.run({});
        ASSERT_EQ(clean.status, s.hard_link ? 1 : 0) << s.what << clean.out;
        const std::string full = read_file(r.at("PELKORA.PL9"));
        const std::set<std::string> converted = r.listing();
        r.set_up();
        const std::set<std::string> before = r.listing();

        // What to make fail: the Nth call of a kind on one of the files by
        // name (strace -P), or the Nth call of a kind of all (on the new
        // file and the folder).
        std::vector<std::vector<std::string>> injections;
        // The names as the program spells them, in its directory: strace can
        // match a name that does not exist yet only so.
        std::vector<std::string> paths = {"book.txt", "PELKORA.PL9", r.answer()};
        if (s.terminal) {
            paths.push_back("/dev/tty");  // the key's echo
        }
        for (const std::string& path : paths) {
            std::map<std::string, int> seen;
            for (const std::string& syscall : r.calls_on(path)) {
                const int nth = ++seen[syscall];
                injections.push_back({"-P", path, syscall, std::to_string(nth)});
            }
        }
        for (const auto& [syscall, nth] : r.calls_on_new_file()) {
            injections.push_back({syscall, std::to_string(nth)});
        }
        for (const std::vector<std::string>& injection : injections) {
            const std::string& syscall = injection[injection.size() - 2];
            for (int error : errors) {
                ++cases;
                std::vector<std::string> options(injection.begin(), injection.end() - 2);
                options.push_back("-e");
                options.push_back("inject=" + syscall + ":error=" + strerrorname_np(error) +
                                  ":when=" + injection.back());
                std::string where = s.what;
                for (const std::string& option : options) {
                    where += " " + option;
                }
                const outcome got = r.run(options);
                const std::optional<std::string> output = read_if_there(r.at("PELKORA.PL9"));

                EXPECT_EQ(read_file(r.at("book.txt")), s.input) << where;
                EXPECT_TRUE(r.terminal_restored()) << where;
                if (got.status == 0) {
                    ++ended_with_0[syscall + " " + strerrorname_np(error)];
                    EXPECT_TRUE(ends_with(got.out, success)) << where << got.out;
                    EXPECT_EQ(output, full) << where;
                    EXPECT_EQ(r.listing(), converted) << where;
                    continue;
                }
                EXPECT_EQ(got.status, 1) << where << got.out;
                bool known = false;
                for (const std::string& message : failures(strerror(error))) {
                    known = known || ends_with(got.out, message);
                }
                EXPECT_TRUE(known) << where << ": no failure message of the error:" << got.out;
                // Nothing changed: PELKORA.PL9 as it was, nothing new behind.
                EXPECT_EQ(r.listing(), before) << where << got.out;
                if (s.hard_link) {
                    continue;  // the input, checked above
                }
                EXPECT_EQ(output, s.existing) << where << got.out;
            }
        }
    }
    std::printf("%d cases; ended with status 0 (the fault cost nothing):\n", cases);
    for (const auto& [what, count] : ended_with_0) {
        std::printf("  %s: %d\n", what.c_str(), count);
    }
}

}  // namespace

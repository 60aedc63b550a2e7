// What the tests of the built POSIX programs share: the files of a run,
// what a program prints through a pipe, and what it is given to read (and,
// from testing/expected.h, the bytes and texts the core's tests expect too).
#ifndef MORVATEL_POSIX_TESTS_HARNESS_H
#define MORVATEL_POSIX_TESTS_HARNESS_H

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/expected.h"

namespace morvatel::testing {

// The question morvatel asks before it replaces PELKORA.PL9.
inline const std::string prompt = "\nPELKORA.PL9 already exists, overwrite?\n Y to continue ";

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes, or nothing when no file stands under that name.
inline std::optional<std::string> read_if_there(const std::string& path)
{
    if (access(path.c_str(), F_OK) != 0) {
        return std::nullopt;
    }
    return read_file(path);
}

inline void write_file(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads everything from FD until its end, or until WAIT has passed.
inline std::string drain(int fd, std::chrono::milliseconds wait = std::chrono::milliseconds(10000))
{
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd ready = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return data;
        }
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return data;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
}

// Waits for CHILD to end. Once LIMIT has passed, it is killed with its
// process group (where it made one with setsid: strace and the program it
// runs), so that a hang fails the test instead of stopping the run.
// Returns the status as waitpid gives it.
inline int wait_or_kill(pid_t child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    int raw = 0;
    while (waitpid(child, &raw, WNOHANG) == 0) {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program did not end; killed";
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return raw;
}

// The exit status in RAW, or -1 for a run that a signal ended.
inline int exit_status(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// In a child: runs PROGRAM ARGUMENT under strace with OPTIONS, its trace
// written to TRACE.
[[noreturn]] inline void exec_strace(const std::string& trace,
                                     const std::vector<std::string>& options,
                                     const std::string& program, const std::string& argument)
{
    std::vector<std::string> args = {"strace", "-qq", "-o", trace};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--", program, argument});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    execvp("strace", argv.data());
    _exit(127);
}

// Whether a terminal's modes are the same: its flags and its control
// characters.
inline bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Writes SIZE bytes to FD, the write end of a program's input. A program
// may end before it reads its input (a failure on opening its file, say),
// and then the write fails with EPIPE instead of ending the test by
// SIGPIPE: what the program did is for the test's checks to judge. The
// program was started before this is called, so it keeps the SIGPIPE
// disposition it started with. Returns whether every byte was taken or the
// reader had gone.
inline bool give_input(int fd, const char* bytes, size_t size)
{
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    bool given = true;
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            given = put < 0 && errno == EPIPE;
            break;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    sigaction(SIGPIPE, &before, nullptr);
    return given;
}

}  // namespace morvatel::testing

#endif

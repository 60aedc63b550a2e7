// Input for a program that a test runs, given through a pipe or a FIFO.
#ifndef MORVATEL_POSIX_TESTS_CHILD_INPUT_H
#define MORVATEL_POSIX_TESTS_CHILD_INPUT_H

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>

namespace morvatel {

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

}  // namespace morvatel

#endif

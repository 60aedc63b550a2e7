#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace morvatel {

namespace {

// How long the rest of an escape sequence or of a multibyte character may
// take to follow its first byte. An Escape key pressed alone sends nothing
// more, so this is also how long that key takes to be seen.
constexpr int KEY_FOLLOW_MS = 100;

// The longest escape sequence taken as one key; anything longer is cut there.
constexpr int KEY_SEQUENCE_MAX = 32;

constexpr unsigned char ESCAPE = 0x1B;

// The terminal's settings while a key is awaited in raw mode, for the signal
// handler that puts them back before the process ends.
int raw_terminal = -1;
struct termios saved_terminal;

const int restoring_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void restore_terminal_and_die(int signo)
{
    if (raw_terminal >= 0) {
        tcsetattr(raw_terminal, TCSANOW, &saved_terminal);
    }
    // The action was reset on entry (SA_RESETHAND): the signal, delivered
    // again once this handler returns, ends the process as it would have.
    raise(signo);
}

// Reads one byte; false at the end of input or on a failure.
bool read_byte(int fd, unsigned char* byte)
{
    for (;;) {
        const ssize_t got = ::read(fd, byte, 1);
        if (got == 1) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// Reads one byte if one arrives within KEY_FOLLOW_MS.
bool read_following_byte(int fd, unsigned char* byte)
{
    struct pollfd wait = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, KEY_FOLLOW_MS);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && read_byte(fd, byte);
}

// A key as typed at a terminal: its code and the bytes to echo for it.
struct key_press {
    int code;
    unsigned char echo[4];
    int echo_size;
};

bool is_printable(unsigned char byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0;
}

// Reads the bytes of one key press: an escape sequence (cursor and function
// keys) is one key with code 0, a multibyte character one key with the code
// of its first byte. Only the first byte waits without a time limit.
key_press read_terminal_key(int fd)
{
    key_press key = {KEY_END_OF_INPUT, {}, 0};
    unsigned char first;
    if (!read_byte(fd, &first)) {
        return key;
    }
    key.code = first;
    unsigned char next;
    if (first == ESCAPE) {
        if (!read_following_byte(fd, &next)) {
            return key;  // the Escape key alone
        }
        key.code = 0;
        if (next == '[') {
            // Control sequence: parameter and intermediate bytes, then one
            // final byte from 0x40 to 0x7E.
            for (int i = 0; i < KEY_SEQUENCE_MAX; ++i) {
                if (!read_following_byte(fd, &next) || (next >= 0x40 && next <= 0x7E)) {
                    break;
                }
            }
        } else if (next == 'O') {
            read_following_byte(fd, &next);  // SS3: one more byte
        }
        return key;
    }
    if (!is_printable(first)) {
        return key;
    }
    key.echo[key.echo_size++] = first;
    const int continuation = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    for (int i = 0; i < continuation; ++i) {
        if (!read_following_byte(fd, &next)) {
            break;
        }
        key.echo[key.echo_size++] = next;
        if ((next & 0xC0) != 0x80) {
            break;  // not a continuation byte: the key ends here
        }
    }
    return key;
}

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
}

// Echoes at the controlling terminal, which is the user's screen also when
// standard output goes to a file. Without one nothing is echoed.
void echo_key(const key_press& key)
{
    if (key.echo_size == 0) {
        return;
    }
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return;
    }
    write_all(tty, reinterpret_cast<const char*>(key.echo), static_cast<size_t>(key.echo_size));
    ::close(tty);
}

// Reads one key at the terminal `fd` in raw mode (no line editing, no echo,
// no signal keys), and puts the terminal back as it was on every way out.
key_press read_key_in_raw_mode(int fd)
{
    struct termios raw;
    if (tcgetattr(fd, &saved_terminal) != 0) {
        unsigned char byte;
        return read_byte(fd, &byte) ? key_press{byte, {}, 0} : key_press{KEY_END_OF_INPUT, {}, 0};
    }

    struct sigaction restore = {};
    restore.sa_handler = restore_terminal_and_die;
    restore.sa_flags = SA_RESETHAND;
    sigemptyset(&restore.sa_mask);
    for (int signo : restoring_signals) {
        sigaddset(&restore.sa_mask, signo);
    }
    struct sigaction previous[sizeof restoring_signals / sizeof *restoring_signals];
    int i = 0;
    for (int signo : restoring_signals) {
        sigaction(signo, &restore, &previous[i++]);
    }
    raw_terminal = fd;

    raw = saved_terminal;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);

    const key_press key = read_terminal_key(fd);

    tcsetattr(fd, TCSANOW, &saved_terminal);
    raw_terminal = -1;
    i = 0;
    for (int signo : restoring_signals) {
        sigaction(signo, &previous[i++], nullptr);
    }
    return key;
}

class posix_platform final : public platform {
  public:
    open_result open_read(const char* path) override
    {
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return {-1, errno};
        }
        struct stat info;
        const int error = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
        if (error != 0) {
            ::close(fd);
            return {-1, error};
        }
        return {fd, 0};
    }

    open_result create(const char* path) override
    {
        int fd;
        do {
            fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? open_result{-1, errno} : open_result{fd, 0};
    }

    io_result read(file_id file, char* buffer, size_t size) override
    {
        for (;;) {
            const ssize_t got = ::read(file, buffer, size);
            if (got >= 0) {
                return {static_cast<size_t>(got), 0};
            }
            if (errno != EINTR) {
                return {0, errno};
            }
        }
    }

    io_result write(file_id file, const char* data, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t put = ::write(file, data + done, size - done);
            if (put > 0) {
                done += static_cast<size_t>(put);
            } else if (put == 0) {
                return {done, ENOSPC};
            } else if (errno != EINTR) {
                return {done, errno};
            }
        }
        return {done, 0};
    }

    int close(file_id file) override { return ::close(file) == 0 ? 0 : errno; }

    bool exists(const char* name) override
    {
        struct stat info;
        // Only a plain "not there" counts as absent; a name that cannot even
        // be looked at is asked about rather than replaced unasked.
        return lstat(name, &info) == 0 || errno != ENOENT;
    }

    bool is_same_file(const char*, file_id file, const char* name) override
    {
        struct stat opened;
        struct stat named;
        return fstat(file, &opened) == 0 && stat(name, &named) == 0 &&
               opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    void write_console(const char* text, size_t size) override
    {
        write_all(STDOUT_FILENO, text, size);
    }

    int read_key() override
    {
        key_press key;
        if (isatty(STDIN_FILENO)) {
            key = read_key_in_raw_mode(STDIN_FILENO);
        } else {
            unsigned char byte;
            key = {KEY_END_OF_INPUT, {}, 0};
            if (read_byte(STDIN_FILENO, &byte)) {
                key = {byte, {byte}, is_printable(byte) && byte < 0x80 ? 1 : 0};
            }
        }
        echo_key(key);
        return key.code;
    }

    const char* error_text(int error) override { return strerror(error); }
};

posix_platform the_platform;

}  // namespace

platform& open_posix_platform()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                ::close(opened);  // cannot happen: the lowest free number is fd
            }
        }
    }
    return the_platform;
}

}  // namespace morvatel

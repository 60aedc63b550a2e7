#include "platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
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

// How many times the terminal's settings are put back before that is given
// up.
constexpr int RESTORE_ATTEMPTS = 3;

// Makes a system call again for as long as a signal interrupts it. Calls
// that fail report -1 and set errno.
template <typename Call>
auto retry(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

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
    return retry([&] { return ::read(fd, byte, 1); }) == 1;
}

// Reads one byte if one arrives within KEY_FOLLOW_MS.
bool read_following_byte(int fd, unsigned char* byte)
{
    struct pollfd wait = {fd, POLLIN, 0};
    return retry([&] { return poll(&wait, 1, KEY_FOLLOW_MS); }) > 0 && read_byte(fd, byte);
}

// A key: its code and the bytes that came for it.
struct key_press {
    int code;
    unsigned char bytes[4];
    int size;
    bool at_terminal;
};

// Reads the bytes of one key press. At a terminal an escape sequence (cursor
// and function keys) is one key with code 0, and a multibyte character one
// key with the code of its first byte; only the first byte waits without a
// time limit. Elsewhere a key is one byte.
key_press read_key_bytes(int fd, bool at_terminal)
{
    key_press key = {KEY_END_OF_INPUT, {}, 0, at_terminal};
    unsigned char first;
    if (!read_byte(fd, &first)) {
        return key;
    }
    key = {first, {first}, 1, at_terminal};
    if (!at_terminal) {
        return key;
    }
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
    const int continuation = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    for (int i = 0; i < continuation && read_following_byte(fd, &next); ++i) {
        key.bytes[key.size++] = next;
        if ((next & 0xC0) != 0x80) {
            break;  // not a continuation byte: the key ends here
        }
    }
    return key;
}

// How many of the key's bytes are echoed: a printable ASCII character; at a
// terminal also a character beyond ASCII, with the bytes that came with it
// (a UTF-8 sequence, or a Latin-1 letter alone). A control key, an escape
// sequence and a lone byte beyond ASCII from a pipe or file echo nothing.
int echo_size(const key_press& key)
{
    if (key.size == 0 || key.code == 0) {
        return 0;
    }
    const unsigned char first = key.bytes[0];
    if (first < 0x80) {
        return first >= 0x20 && first < 0x7F ? 1 : 0;
    }
    return key.at_terminal && first >= 0xA0 ? key.size : 0;
}

// Writes all `size` bytes to `fd`. A descriptor that takes no bytes at all
// is a full device (ENOSPC).
io_result write_all(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = retry([&] { return ::write(fd, data + done, size - done); });
        if (put < 0) {
            return {done, errno};
        }
        if (put == 0) {
            return {done, ENOSPC};
        }
        done += static_cast<size_t>(put);
    }
    return {done, 0};
}

// Echoes at the controlling terminal, which is the user's screen also when
// standard output goes to a file. Without one nothing is echoed.
void echo_key(const key_press& key)
{
    const int size = echo_size(key);
    if (size == 0) {
        return;
    }
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        return;
    }
    write_all(tty, reinterpret_cast<const char*>(key.bytes), static_cast<size_t>(size));
    ::close(tty);
}

// Puts the terminal back as it was before the key. A terminal left in raw
// mode is unusable for the shell that follows, so a refused restore is tried
// again before it is given up.
void restore_terminal(int fd)
{
    for (int attempt = 0; attempt < RESTORE_ATTEMPTS; ++attempt) {
        if (retry([&] { return tcsetattr(fd, TCSANOW, &saved_terminal); }) == 0) {
            return;
        }
    }
}

// Reads one key at the terminal `fd`, whose settings are in saved_terminal,
// in raw mode (no line editing, no echo, no signal keys), and puts the
// terminal back as it was on every way out. When raw mode cannot be set, no
// key is read (a read in line mode would wait for Enter): the end of input.
key_press read_key_in_raw_mode(int fd)
{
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

    struct termios raw = saved_terminal;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    key_press key = {KEY_END_OF_INPUT, {}, 0, true};
    // A failure may come after the change took effect: the terminal is put
    // back all the same.
    if (retry([&] { return tcsetattr(fd, TCSANOW, &raw); }) == 0) {
        key = read_key_bytes(fd, true);
    }

    restore_terminal(fd);
    raw_terminal = -1;
    i = 0;
    for (int signo : restoring_signals) {
        sigaction(signo, &previous[i++], nullptr);
    }
    return key;
}

// Reads the key from standard input: at a terminal in raw mode, elsewhere
// one byte. When whether it is a terminal cannot be told, no key is read.
key_press read_standard_input_key()
{
    if (retry([&] { return tcgetattr(STDIN_FILENO, &saved_terminal); }) == 0) {
        return read_key_in_raw_mode(STDIN_FILENO);
    }
    if (errno == ENOTTY || errno == EINVAL) {
        return read_key_bytes(STDIN_FILENO, false);
    }
    return {KEY_END_OF_INPUT, {}, 0, false};
}

// True for the errors of a name that leads to no file at all (nothing there,
// a dangling link, a loop of links, a file where a folder should be), which
// therefore cannot be the input.
bool leads_nowhere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

bool same_inode(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The most links followed from PELKORA.PL9 to the file it leads to, as the
// system itself follows at most 40.
constexpr int LINKS_MAX = 40;

// The new file while it is written under its temporary name, for the signal
// handler that removes it when the user ends the program.
char temporary_path[PATH_MAX];
// What the temporary name takes the place of: PELKORA.PL9, or the file it
// leads to through links.
char target_path[PATH_MAX];
volatile sig_atomic_t temporary_made = 0;

const int removing_signals[] = {SIGHUP, SIGINT, SIGTERM};
struct sigaction removing_previous[sizeof removing_signals / sizeof *removing_signals];

extern "C" void remove_temporary_and_die(int signo)
{
    if (temporary_made != 0) {
        unlink(temporary_path);
    }
    // The action was reset on entry (SA_RESETHAND): the signal, delivered
    // again once this handler returns, ends the process as it would have.
    raise(signo);
}

// From now until forget_temporary, SIGHUP, SIGINT and SIGTERM remove the new
// file before they end the program.
void guard_temporary()
{
    struct sigaction remove = {};
    remove.sa_handler = remove_temporary_and_die;
    remove.sa_flags = SA_RESETHAND;
    sigemptyset(&remove.sa_mask);
    for (int signo : removing_signals) {
        sigaddset(&remove.sa_mask, signo);
    }
    int i = 0;
    for (int signo : removing_signals) {
        sigaction(signo, &remove, &removing_previous[i++]);
    }
}

void forget_temporary()
{
    int i = 0;
    for (int signo : removing_signals) {
        sigaction(signo, &removing_previous[i++], nullptr);
    }
}

// Runs `change`, which makes the temporary name stand for nothing (a rename
// or an unlink), with the signals held back, so that the handler never
// removes a name that is no longer ours. Returns its result and errno.
template <typename Change>
int without_signals(Change change)
{
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    for (int signo : removing_signals) {
        sigaddset(&held, signo);
    }
    sigprocmask(SIG_BLOCK, &held, &previous);
    const int error = change() == 0 ? 0 : errno;
    if (error == 0) {
        temporary_made = 0;
        forget_temporary();
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// Copies `text` into `to`, of PATH_MAX bytes; false when it does not fit.
bool copy_path(char* to, const char* text, size_t size)
{
    if (size >= PATH_MAX) {
        return false;
    }
    memcpy(to, text, size);
    to[size] = '\0';
    return true;
}

// How many names the new file tries before it gives up: others stand under
// the name only when earlier runs were killed, or someone put files there.
constexpr unsigned NAME_ATTEMPTS = 100;

// Appends the decimal digits of `number` at `to`; returns the end.
char* put_decimal(char* to, unsigned long number)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) {
        *to++ = digits[--count];
    }
    return to;
}

// Sets temporary_path to the `attempt`th name for the new file in the folder
// that the first `folder` bytes of target_path name: ".PELKORA.PL9-N", from
// 1 on. (mkstemp's random names would do as well, since the name is created
// exclusively either way, but they cost the program a sixth of its memory.)
// False when it does not fit.
bool temporary_name(size_t folder, unsigned attempt)
{
    static constexpr char stem[] = ".PELKORA.PL9-";
    if (folder + sizeof stem + 24 > PATH_MAX) {
        return false;
    }
    memcpy(temporary_path, target_path, folder);
    char* end = temporary_path + folder;
    memcpy(end, stem, sizeof stem - 1);
    end = put_decimal(end + sizeof stem - 1, attempt + 1);
    *end = '\0';
    return true;
}

// How many bytes of `path` name its folder, up to and with the last slash; 0
// for a name in the current folder.
size_t folder_prefix(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// Sets target_path to the file that `name` leads to through symbolic links
// (also a link that leads nowhere: the file it names is then created), so
// that the new file replaces that file and not the link. Returns 0 or the
// error number.
int follow_links(const char* name)
{
    if (!copy_path(target_path, name, strlen(name))) {
        return ENAMETOOLONG;
    }
    for (int followed = 0;; ++followed) {
        char link[PATH_MAX];
        const ssize_t size = readlink(target_path, link, sizeof link);
        if (size < 0) {
            return errno == EINVAL || errno == ENOENT ? 0 : errno;  // not a link: arrived
        }
        if (followed == LINKS_MAX) {
            return ELOOP;
        }
        if (static_cast<size_t>(size) >= sizeof link) {
            return ENAMETOOLONG;
        }
        // A relative link is relative to the folder of the link itself.
        const size_t folder = link[0] == '/' ? 0 : folder_prefix(target_path);
        if (folder + static_cast<size_t>(size) >= PATH_MAX) {
            return ENAMETOOLONG;
        }
        memcpy(target_path + folder, link, static_cast<size_t>(size));
        target_path[folder + static_cast<size_t>(size)] = '\0';
    }
}

// Writes the folder's entries to the disk, so that a rename in it survives
// a power loss. A folder that cannot be opened or synced is left as it is:
// the file itself is on the disk already, and the rename is done.
void commit_folder_of(const char* path)
{
    char folder[PATH_MAX];
    const size_t prefix = folder_prefix(path);
    if (prefix == 0) {
        copy_path(folder, ".", 1);
    } else {
        copy_path(folder, path, prefix == 1 ? 1 : prefix - 1);  // "/" stays, "a/" is "a"
    }
    const int fd = retry([&] { return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

// Whether standard output was closed when the program started.
bool standard_output_closed = false;

class posix_platform final : public platform {
  public:
    open_result open_read(const char* path) override
    {
        const int fd = retry([&] { return ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); });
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

    replacement create_beside(const char* name) override
    {
        if (const int error = follow_links(name); error != 0) {
            return {-1, nullptr, error};
        }
        // An existing file is opened for writing, without changing it, to be
        // refused now as the open of a read-only file or a folder is: before
        // anything is made. Nothing but a regular file is replaced; anything
        // else (a device, a FIFO) is written into as it is.
        const int old = retry([&] { return ::open(target_path, O_WRONLY | O_NOCTTY | O_CLOEXEC); });
        struct stat info = {};
        if (old < 0 && errno != ENOENT) {
            return {-1, nullptr, errno};
        }
        const bool replaces_a_file = old >= 0;
        if (replaces_a_file) {
            if (fstat(old, &info) != 0) {
                const int error = errno;
                ::close(old);
                return {-1, nullptr, error};
            }
            if (!S_ISREG(info.st_mode)) {
                return {old, nullptr, 0};
            }
            ::close(old);
        }

        // The new file beside the one it replaces, under a name of its own
        // that nothing stands under: created exclusively (O_EXCL, which
        // also never follows a link), the next name tried while one stands.
        const size_t folder = folder_prefix(target_path);
        guard_temporary();
        int fd = -1;
        for (unsigned attempt = 0; fd < 0 && attempt < NAME_ATTEMPTS; ++attempt) {
            if (!temporary_name(folder, attempt)) {
                forget_temporary();
                return {-1, nullptr, ENAMETOOLONG};
            }
            // A new file's bits are those of any file the user makes (0666
            // less the umask); one that replaces a file is private until it
            // gets that file's bits below.
            fd = retry([&] {
                return ::open(temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                              replaces_a_file ? 0600 : 0666);
            });
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            const int error = errno;
            forget_temporary();
            return {-1, nullptr, error};
        }
        temporary_made = 1;
        // It gets the old file's bits and, where the system permits, its
        // owner (as root, say; else the new file is the user's own, as any
        // file the user writes).
        if (replaces_a_file) {
            if (fchown(fd, info.st_uid, info.st_gid) != 0) {
                // Not permitted: kept as the user's own.
            }
            if (fchmod(fd, info.st_mode & 07777) != 0) {
                const int error = errno;
                ::close(fd);
                remove(temporary_path);
                return {-1, nullptr, error};
            }
        }
        return {fd, temporary_path, 0};
    }

    int commit(file_id file) override
    {
        struct stat info;
        if (fstat(file, &info) != 0) {
            return errno;
        }
        if (!S_ISREG(info.st_mode)) {
            return 0;  // a device has nothing to make durable
        }
        return retry([&] { return fsync(file); }) == 0 ? 0 : errno;
    }

    // The file that `name` leads to was found by create_beside; the rename
    // replaces that file, so that a link keeps leading to the new one.
    replace_result replace(const char* temporary, const char*, bool) override
    {
        const int error = without_signals([&] { return ::rename(temporary, target_path); });
        if (error != 0) {
            return {error, false};
        }
        commit_folder_of(target_path);
        return {0, false};
    }

    int remove(const char* temporary) override
    {
        return without_signals([&] { return unlink(temporary); });
    }

    io_result read(file_id file, char* buffer, size_t size) override
    {
        const ssize_t got = retry([&] { return ::read(file, buffer, size); });
        return got < 0 ? io_result{0, errno} : io_result{static_cast<size_t>(got), 0};
    }

    io_result write(file_id file, const char* data, size_t size) override
    {
        return write_all(file, data, size);
    }

    int close(file_id file) override { return ::close(file) == 0 ? 0 : errno; }

    bool exists(const char* name) override
    {
        struct stat info;
        // Only a plain "not there" counts as absent; a name that cannot even
        // be looked at is asked about rather than replaced unasked.
        return lstat(name, &info) == 0 || errno != ENOENT;
    }

    same_result is_same_file(const char*, file_id file, const char* name) override
    {
        struct stat opened;
        struct stat named;
        if (fstat(file, &opened) != 0) {
            return {false, errno};
        }
        if (stat(name, &named) != 0) {
            return leads_nowhere(errno) ? same_result{false, 0} : same_result{false, errno};
        }
        return {same_inode(opened, named), 0};
    }

    same_result is_same_open_file(file_id one, file_id other) override
    {
        struct stat first;
        struct stat second;
        if (fstat(one, &first) != 0 || fstat(other, &second) != 0) {
            return {false, errno};
        }
        return {same_inode(first, second), 0};
    }

    // Standard output that was closed when the program started has
    // /dev/null in its place (open_posix_platform): a product written there
    // would be lost unseen, so it is the failure the closed descriptor is.
    open_result open_standard_output() override
    {
        return standard_output_closed ? open_result{-1, EBADF} : open_result{STDOUT_FILENO, 0};
    }

    void write_console(const char* text, size_t size) override
    {
        write_all(STDOUT_FILENO, text, size);
    }

    void write_error_console(const char* text, size_t size) override
    {
        write_all(STDERR_FILENO, text, size);
    }

    int read_key(file_id) override
    {
        const key_press key = read_standard_input_key();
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
            standard_output_closed = standard_output_closed || fd == STDOUT_FILENO;
            const int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                ::close(opened);  // cannot happen: the lowest free number is fd
            }
        }
    }
    return the_platform;
}

}  // namespace morvatel

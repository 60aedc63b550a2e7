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
#include <sys/xattr.h>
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
// handlers that put them back before the process ends or stops.
volatile sig_atomic_t raw_terminal = -1;
struct termios saved_terminal;
struct termios raw_settings;

// The new file while it has a name of its own, for the signal handler that
// removes it when the program is ended.
char temporary_path[PATH_MAX];
volatile sig_atomic_t temporary_made = 0;

// Every signal whose default action ends the process. The real-time ones,
// from SIGRTMIN to SIGRTMAX, are numbers known only at run time.
const int ending_signals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGSEGV,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU,   SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGSYS,
};

template <typename Each>
void for_each_ending_signal(Each each)
{
    for (int signo : ending_signals) {
        each(signo);
    }
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
        each(signo);
    }
}

// From a handler of the signal `signo`: does what it does by default, which
// ends the process, or stops it (and then returns once it is continued).
void act_by_default(int signo)
{
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    sigaction(signo, &by_default, nullptr);
    raise(signo);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signo);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

extern "C" void clean_up_and_die(int signo)
{
    if (temporary_made != 0) {
        unlink(temporary_path);
        temporary_made = 0;
    }
    if (raw_terminal >= 0) {
        tcsetattr(raw_terminal, TCSANOW, &saved_terminal);
    }
    act_by_default(signo);
}

// Holds back every signal from construction to destruction.
class signals_held {
  public:
    signals_held()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t previous_;
};

bool signals_handled = false;

// From now on, every signal that ends the process removes the new file and
// puts the terminal back first, when there is one of them. A signal that
// was ignored when the program started stays ignored (as under nohup).
void handle_ending_signals()
{
    if (signals_handled) {
        return;
    }
    signals_handled = true;
    struct sigaction ending = {};
    ending.sa_handler = clean_up_and_die;
    sigfillset(&ending.sa_mask);
    // One call a signal: one that was ignored gets that back at once, and
    // held until then, it is never caught (setting SIG_IGN discards it).
    signals_held held;
    for_each_ending_signal([&](int signo) {
        struct sigaction before;
        if (sigaction(signo, &ending, &before) == 0 && before.sa_handler == SIG_IGN) {
            sigaction(signo, &before, nullptr);
        }
    });
}

// SIGTSTP while the key is awaited: the terminal is put back before the
// program stops, and raw again when it goes on.
extern "C" void stop_with_terminal_restored(int signo)
{
    const int saved_errno = errno;
    if (raw_terminal >= 0) {
        tcsetattr(raw_terminal, TCSANOW, &saved_terminal);
    }
    act_by_default(signo);  // stops here, and returns once continued
    struct sigaction stop = {};
    stop.sa_handler = stop_with_terminal_restored;
    stop.sa_flags = SA_RESTART;
    sigfillset(&stop.sa_mask);
    sigaction(signo, &stop, nullptr);
    if (raw_terminal >= 0) {
        tcsetattr(raw_terminal, TCSANOW, &raw_settings);
    }
    errno = saved_errno;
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
// terminal back as it was on every way out: also when a signal ends the
// program, and for as long as SIGTSTP stops it. When raw mode cannot be
// set, no key is read (a read in line mode would wait for Enter): the end
// of input.
key_press read_key_in_raw_mode(int fd)
{
    handle_ending_signals();
    struct sigaction stop = {};
    stop.sa_handler = stop_with_terminal_restored;
    stop.sa_flags = SA_RESTART;
    sigfillset(&stop.sa_mask);
    struct sigaction previous_stop;
    const bool stop_ignored =
        sigaction(SIGTSTP, nullptr, &previous_stop) == 0 && previous_stop.sa_handler == SIG_IGN;

    raw_settings = saved_terminal;
    raw_settings.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw_settings.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_settings.c_cc[VMIN] = 1;
    raw_settings.c_cc[VTIME] = 0;
    {
        signals_held held;
        raw_terminal = fd;
        if (!stop_ignored) {
            sigaction(SIGTSTP, &stop, nullptr);
        }
    }
    key_press key = {KEY_END_OF_INPUT, {}, 0, true};
    // A failure may come after the change took effect: the terminal is put
    // back all the same.
    if (retry([&] { return tcsetattr(fd, TCSANOW, &raw_settings); }) == 0) {
        key = read_key_bytes(fd, true);
    }

    signals_held held;
    restore_terminal(fd);
    raw_terminal = -1;
    if (!stop_ignored) {
        sigaction(SIGTSTP, &previous_stop, nullptr);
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

// Reads the key at the controlling terminal, in raw mode; without one, or
// when it cannot be set up, the end of input.
key_press read_terminal_key()
{
    const int tty = retry([&] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (tty < 0) {
        return {KEY_END_OF_INPUT, {}, 0, false};
    }
    key_press key = {KEY_END_OF_INPUT, {}, 0, false};
    if (retry([&] { return tcgetattr(tty, &saved_terminal); }) == 0) {
        key = read_key_in_raw_mode(tty);
    }
    ::close(tty);
    return key;
}

bool same_inode(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether standard input is the open file `input` (the book named as
// /dev/stdin, /proc/self/fd/0, or the file that standard input was
// redirected from). When that cannot be told, it may be.
bool standard_input_is(int input)
{
    struct stat standard;
    struct stat opened;
    if (fstat(STDIN_FILENO, &standard) != 0 || fstat(input, &opened) != 0) {
        return true;
    }
    return same_inode(standard, opened);
}

// True for the errors of a name that leads to no file at all (nothing there,
// a dangling link, a loop of links, a file where a folder should be), which
// therefore cannot be the input.
bool leads_nowhere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// The most links followed from PELKORA.PL9 to the file it leads to, as the
// system itself follows at most 40.
constexpr int LINKS_MAX = 40;

// What the temporary name takes the place of: PELKORA.PL9, or the file it
// leads to through links.
char target_path[PATH_MAX];

// The new file while it has no name (O_TMPFILE), open until replace or
// remove; -1 when it has a name, or there is none.
int nameless_file = -1;
// Room for "/proc/self/fd/" and the digits of any number put_decimal takes.
constexpr size_t PROC_FD_PATH_SIZE = sizeof "/proc/self/fd/" + 20;

// The new file's bytes are handed to the disk while the conversion goes on,
// a few megabytes at a time, so that the sync at its end has only the last
// of them still to write (where the system can start a write without
// waiting for it). What is durable, and when, stays as it was: only the
// commit's sync makes the file durable.
constexpr off_t WRITE_AHEAD_SIZE = 8 * 1024 * 1024;
struct {
    int file = -1;      // the new file, or -1
    off_t started = 0;  // bytes whose writing to the disk has been started
    off_t written = 0;  // bytes written to the file
} write_ahead;

void start_writing_out(int fd, size_t size)
{
    if (fd != write_ahead.file) {
        return;
    }
    write_ahead.written += static_cast<off_t>(size);
#if defined(SYNC_FILE_RANGE_WRITE)
    if (write_ahead.written - write_ahead.started >= WRITE_AHEAD_SIZE) {
        // Not waited for, and a failure costs nothing: the commit writes
        // what this did not.
        sync_file_range(fd, write_ahead.started, write_ahead.written - write_ahead.started,
                        SYNC_FILE_RANGE_WRITE);
        write_ahead.started = write_ahead.written;
    }
#endif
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

// Sets `path`, of PROC_FD_PATH_SIZE bytes, to the name under which /proc
// shows the open file `fd`.
void proc_fd_path(char* path, int fd)
{
    static constexpr char prefix[] = "/proc/self/fd/";
    memcpy(path, prefix, sizeof prefix - 1);
    *put_decimal(path + sizeof prefix - 1, static_cast<unsigned long>(fd)) = '\0';
}

// Sets temporary_path to the `attempt`th name for the new file in the folder
// that the first `folder` bytes of target_path name: ".PELKORA.PL9-N", from
// 1 on. (mkstemp's random names would do as well, since the name is created
// exclusively either way, but they cost the program a sixth of its memory.)
// False when it does not fit.
bool temporary_name(size_t folder, unsigned long attempt)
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

// Sets `folder`, of PATH_MAX bytes, to the name of the folder of `path`.
void folder_of(const char* path, char* folder)
{
    const size_t prefix = folder_prefix(path);
    if (prefix == 0) {
        copy_path(folder, ".", 1);
    } else {
        copy_path(folder, path, prefix == 1 ? 1 : prefix - 1);  // "/" stays, "a/" is "a"
    }
}

// Writes the folder's entries to the disk, so that a rename in it survives
// a power loss. A folder that cannot be opened or synced is left as it is:
// the file itself is on the disk already, and the rename is done.
void commit_folder_of(const char* path)
{
    char folder[PATH_MAX];
    folder_of(path, folder);
    const int fd = retry([&] { return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

// Gives the nameless new file the name `to`: through its descriptor where
// the program may (CAP_DAC_READ_SEARCH), else through /proc. Returns 0 or
// the error number.
int link_nameless(const char* to)
{
    if (retry([&] { return linkat(nameless_file, "", AT_FDCWD, to, AT_EMPTY_PATH); }) == 0) {
        return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
        return errno;
    }
    char path[PROC_FD_PATH_SIZE];
    proc_fd_path(path, nameless_file);
    return retry([&] { return linkat(AT_FDCWD, path, AT_FDCWD, to, AT_SYMLINK_FOLLOW); }) == 0
               ? 0
               : errno;
}

// Gives the new file a name of its own that nothing stands under, in the
// folder that the first `folder` bytes of target_path name, with signals
// held until the name is recorded: by `make`, which creates it exclusively
// (an O_EXCL open, which never follows a link, or a link, which never
// replaces anything) and returns -1 with EEXIST while a name is taken, when
// the next one is tried. Returns what `make` returned, errno set on a
// failure.
template <typename Make>
int make_temporary(size_t folder, Make make)
{
    signals_held held;
    for (unsigned long attempt = 0;; ++attempt) {
        if (!temporary_name(folder, attempt)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int made = make();
        if (made >= 0) {
            temporary_made = 1;
            return made;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

// Opens the new file, with permission bits `mode`, in the folder of
// target_path: without a name where the file system can (O_TMPFILE), so
// that not even SIGKILL or a power cut leaves it behind, else under a
// temporary name. Returns the descriptor, or -1 with errno set.
int open_new_file(mode_t mode)
{
    char folder[PATH_MAX];
    folder_of(target_path, folder);
    const int fd =
        retry([&] { return ::open(folder, O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC, mode); });
    if (fd >= 0) {
        char path[PROC_FD_PATH_SIZE];
        proc_fd_path(path, fd);
        // Without /proc it could be given a name only by a privileged
        // program: a named file then.
        char target[8];
        if (readlink(path, target, sizeof target) >= 0) {
            nameless_file = fd;
            temporary_path[0] = '\0';
            return fd;
        }
        ::close(fd);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    return make_temporary(folder_prefix(target_path), [&] {
        return retry([&] {
            return ::open(temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        });
    });
}

// The access list of a file as the system stores it in the extended
// attribute system.posix_acl_access: a version (2), then entries of a tag,
// the permissions (rwx in the low three bits) and an id, each little-endian.
constexpr char ACL_NAME[] = "system.posix_acl_access";
constexpr unsigned ACL_VERSION = 2;
constexpr unsigned ACL_HEADER_SIZE = 4;
constexpr unsigned ACL_ENTRY_SIZE = 8;
constexpr unsigned ACL_GROUP_OBJ = 0x04;
constexpr unsigned ACL_MASK = 0x10;

unsigned little_endian(const unsigned char* bytes, int size)
{
    unsigned value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// What an access list says of the owning group.
struct acl_group {
    bool valid;     // the list could be read, and it names the owning group
    int group_obj;  // offset of the owning group's entry
    bool has_mask;
};

acl_group read_acl(const unsigned char* acl, size_t size)
{
    acl_group found = {false, -1, false};
    if (size < ACL_HEADER_SIZE || (size - ACL_HEADER_SIZE) % ACL_ENTRY_SIZE != 0 ||
        little_endian(acl, 4) != ACL_VERSION) {
        return found;
    }
    for (size_t at = ACL_HEADER_SIZE; at < size; at += ACL_ENTRY_SIZE) {
        const unsigned tag = little_endian(acl + at, 2);
        if (tag == ACL_GROUP_OBJ) {
            found.group_obj = static_cast<int>(at);
        }
        found.has_mask = found.has_mask || tag == ACL_MASK;
    }
    found.valid = found.group_obj >= 0;
    return found;
}

// Room for any one extended attribute, and for the list of their names.
constexpr size_t XATTR_ROOM = 65536;
unsigned char xattr_value[XATTR_ROOM];
char xattr_names[XATTR_ROOM];

// Copies the user.* extended attributes of `old` onto `fd`, as many as can
// be: they say nothing of who may use the file.
void copy_user_attributes(int old, int fd)
{
    const ssize_t size = retry([&] { return flistxattr(old, xattr_names, sizeof xattr_names); });
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(strlen(xattr_names + at)) + 1) {
        const char* attribute = xattr_names + at;
        if (strncmp(attribute, "user.", 5) != 0) {
            continue;
        }
        const ssize_t value =
            retry([&] { return fgetxattr(old, attribute, xattr_value, sizeof xattr_value); });
        if (value >= 0) {
            retry([&] {
                return fsetxattr(fd, attribute, xattr_value, static_cast<size_t>(value), 0);
            });
        }
    }
}

// Gives the new file `fd` who may use the old file `old`, whose state is
// `info`: its owner and group where permitted, its extended attributes, its
// access list and its bits. What cannot be copied is narrowed so that no one
// may do more with the new file than with the old: a group that cannot be
// kept gets no rights, and an access list that cannot be copied leaves the
// owning group its own entry's rights, not those of the list's mask (which
// are the old file's group bits). Returns 0, or the error number where even
// that cannot be ensured.
int copy_access(int old, const struct stat& info, int fd)
{
    // The owner first: a change of owner clears the set-user-ID and
    // set-group-ID bits, which the bits below put back.
    const bool group_kept =
        retry([&] { return fchown(fd, info.st_uid, info.st_gid); }) == 0 ||
        retry([&] { return fchown(fd, static_cast<uid_t>(-1), info.st_gid); }) == 0;
    copy_user_attributes(old, fd);

    const ssize_t acl_size =
        retry([&] { return fgetxattr(old, ACL_NAME, xattr_value, sizeof xattr_value); });
    const bool has_acl = acl_size >= 0;
    const bool acl_unknown =
        !has_acl && errno != ENODATA && errno != EOPNOTSUPP && errno != ENOTSUP;
    const acl_group group =
        read_acl(xattr_value, has_acl ? static_cast<size_t>(acl_size) : size_t{0});
    unsigned group_rights = 0;  // the owning group's own, from the list
    bool acl_copied = false;
    if (has_acl && group.valid) {
        unsigned char* rights = xattr_value + group.group_obj + 2;
        group_rights = little_endian(rights, 2) & 07;
        if (!group_kept) {
            rights[0] = 0;
            rights[1] = 0;
        }
        acl_copied =
            retry([&] {
                return fsetxattr(fd, ACL_NAME, xattr_value, static_cast<size_t>(acl_size), 0);
            }) == 0;
    }
    if (!acl_copied) {
        // No list, then: not even one that the folder's default list gave
        // the new file, or a part of the old one.
        if (retry([&] { return fremovexattr(fd, ACL_NAME); }) != 0 && errno != ENODATA &&
            errno != EOPNOTSUPP && errno != ENOTSUP) {
            return errno;
        }
    }

    // After the list, since the bits change it: the group bits become its
    // mask, which are the old file's group bits, or, in a list without a
    // mask, its owning group's entry.
    mode_t mode = info.st_mode & 07777;
    if (acl_unknown || (has_acl && !acl_copied && !group.valid)) {
        mode &= ~mode_t{070};
    } else if (has_acl && !acl_copied) {
        mode = (mode & ~mode_t{070}) | (group_kept ? group_rights << 3 : 0);
    } else if (!group_kept && !(acl_copied && group.has_mask)) {
        mode &= ~mode_t{070};
    }
    return retry([&] { return fchmod(fd, mode); }) == 0 ? 0 : errno;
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
        }

        // The new file beside the one it replaces, without a name or under
        // one of its own that nothing stood under. A new file's bits are
        // those of any file the user makes (0666 less the umask); one that
        // replaces a file is private until it gets who may use that file.
        handle_ending_signals();
        // A file-size limit then makes the write fail, with its message and
        // the new file removed, instead of ending the program.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, nullptr);
        const int fd = open_new_file(replaces_a_file ? 0600 : 0666);
        int error = fd < 0 ? errno : 0;
        if (replaces_a_file) {
            if (error == 0) {
                error = copy_access(old, info, fd);
            }
            ::close(old);
        }
        if (error != 0) {
            if (fd >= 0) {
                close(fd);
                remove(temporary_path);
            }
            return {-1, nullptr, error};
        }
        write_ahead.file = fd;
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
    replace_result replace(const char*, const char*, bool may_replace) override
    {
        const int error = may_replace ? put_in_place() : put_where_nothing_stands();
        if (error != 0) {
            return {error, false, error == EEXIST && !may_replace};
        }
        // The new name made durable: the file's own sync under that name,
        // then the folder's. On vfat a rename over a file reuses the old
        // file's entry and marks only the renamed file as changed, so the
        // folder's sync alone writes the file allocation table, which frees
        // the old file's clusters, but not the entry that would lead to the
        // new ones: a power cut then leaves neither file. Failing here, the
        // rename is done and the file itself durable already.
        const int renamed = retry([&] {
            return ::open(target_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        });
        if (renamed >= 0) {
            fsync(renamed);
            ::close(renamed);
        }
        commit_folder_of(target_path);
        return {0, false};
    }

    int remove(const char*) override
    {
        signals_held held;
        if (nameless_file >= 0) {
            ::close(nameless_file);
            nameless_file = -1;
            return 0;
        }
        if (unlink(temporary_path) != 0) {
            return errno;
        }
        temporary_made = 0;
        return 0;
    }

    io_result read(file_id file, char* buffer, size_t size) override
    {
        const ssize_t got = retry([&] { return ::read(file, buffer, size); });
        return got < 0 ? io_result{0, errno} : io_result{static_cast<size_t>(got), 0};
    }

    io_result write(file_id file, const char* data, size_t size) override
    {
        const io_result done = write_all(file, data, size);
        if (done.error == 0) {
            start_writing_out(file, done.count);
        }
        return done;
    }

    // A nameless new file is kept open until replace or remove: closed, it
    // would be gone. It was written to the disk (commit) before it is
    // closed, and its close has nothing more to report.
    int close(file_id file) override
    {
        if (file == write_ahead.file) {
            write_ahead.file = -1;
        }
        if (file == nameless_file) {
            return 0;
        }
        return ::close(file) == 0 ? 0 : errno;
    }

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

    // The key never comes from the book: when standard input is the book
    // itself, it is read at the terminal, and without one there is none.
    int read_key(file_id input) override
    {
        const key_press key =
            standard_input_is(input) ? read_terminal_key() : read_standard_input_key();
        echo_key(key);
        return key.code;
    }

    const char* error_text(int error) override { return strerror(error); }

  private:
    // Puts the new file in the place of target_path, whatever stands there.
    // Returns 0 or the error number.
    static int put_in_place()
    {
        signals_held held;
        if (nameless_file >= 0) {
            // A rename replaces in one step; a link never replaces.
            if (make_temporary(folder_prefix(target_path),
                               [] { return link_nameless(temporary_path) == 0 ? 0 : -1; }) < 0) {
                return errno;
            }
            ::close(nameless_file);
            nameless_file = -1;
        }
        if (retry([] { return ::rename(temporary_path, target_path); }) != 0) {
            return errno;
        }
        temporary_made = 0;
        return 0;
    }

    // Puts the new file under target_path only where nothing stands there,
    // tested and taken in one step: EEXIST when something does, which is
    // then left alone. Returns 0 or the error number.
    static int put_where_nothing_stands()
    {
        signals_held held;
        if (nameless_file >= 0) {
            if (const int error = link_nameless(target_path); error != 0) {
                return error;
            }
            ::close(nameless_file);
            nameless_file = -1;
            return 0;
        }
        if (retry([] {
                return renameat2(AT_FDCWD, temporary_path, AT_FDCWD, target_path, RENAME_NOREPLACE);
            }) != 0) {
            if (errno != EINVAL && errno != ENOSYS) {
                return errno;
            }
            // A file system without that rename: a link never replaces.
            if (retry([] { return linkat(AT_FDCWD, temporary_path, AT_FDCWD, target_path, 0); }) !=
                0) {
                return errno;
            }
            // Should the old name stay, it is one more name of the new
            // file, which is in place.
            unlink(temporary_path);
        }
        temporary_made = 0;
        return 0;
    }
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

// The built program, run as users run it: in a temporary directory, on real
// files, with standard input from a file, a pipe or a pseudo-terminal, and
// with real limits for a full disk and for open files.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using namespace morvatel::testing;
using namespace morvatel::expected;

using namespace std::string_literals;

const std::string program = MORVATEL_BINARY;

std::string success(const std::string& path)
{
    return "\n" + path + " file converted to PELKORA.PL9 (address book file) successfully!\n";
}

std::string big_book()
{
    std::string book;
    for (int i = 0; book.size() < 300000; ++i) {
        book += "Name_" + std::to_string(i) + "=value " + std::to_string(i * 7919) + "\r\n";
    }
    return book;
}

// PELKORA.PL9 as the program makes it of big_book().
std::string big_book_converted()
{
    std::string book;
    std::string file = signature;
    for (int i = 0; book.size() < 300000; ++i) {
        const std::string value = "value " + std::to_string(i * 7919);
        book += "Name_" + std::to_string(i) + "=" + value + "\r\n";
        file += "\0Name "s + std::to_string(i) + "\n" + value + "\n\n";
    }
    return file;
}

struct outcome {
    int status = -1;  // the exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out;  // what it wrote to standard output
};

// Waits for the child, killing it after half a minute so that a hang fails
// the test instead of stopping the run.
outcome wait_for(pid_t child)
{
    const int raw = wait_or_kill(child, std::chrono::seconds(30));
    outcome result;
    if (WIFEXITED(raw)) {
        result.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        result.signal = WTERMSIG(raw);
    }
    return result;
}

// How a child's standard input is set up.
struct input_from {
    enum { null, pipe_bytes, closed, file } kind = null;
    std::string bytes;  // or, for a file, its path
    bool close_standard_error = false;
    bool as_nobody = false;  // when run by root: as the user nobody
};

struct limits {
    std::optional<rlim_t> file_size;
    std::optional<rlim_t> open_files;
};

// The first child of PARENT, once it has one.
pid_t child_of(pid_t parent)
{
    const std::string task =
        "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    for (int i = 0; i < 5000; ++i) {
        std::istringstream children(read_file(task));
        pid_t pid = 0;
        if (children >> pid) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no child started";
    return parent;
}

class CliTest : public testing::Test {
  protected:
    void SetUp() override
    {
        char name[] = "/tmp/morvatel-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }

    void TearDown() override
    {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::string output() const { return read_file(at("PELKORA.PL9")); }

    // The names in the directory, sorted, but those given.
    std::vector<std::string> names(const std::vector<std::string>& but = {}) const
    {
        std::vector<std::string> found;
        DIR* folder = opendir(dir.c_str());
        while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." &&
                std::find(but.begin(), but.end(), name) == but.end()) {
                found.push_back(name);
            }
        }
        if (folder != nullptr) {
            closedir(folder);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // In the child: the directory, the limits, exec.
    [[noreturn]] void exec_program(const std::vector<std::string>& args, const limits& limit)
    {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        if (limit.file_size) {
            // SIGXFSZ as a shell leaves it: the program itself must not die
            // of it.
            signal(SIGXFSZ, SIG_DFL);
            const struct rlimit value = {*limit.file_size, *limit.file_size};
            setrlimit(RLIMIT_FSIZE, &value);
        }
        // The signals that dump a core leave none in the folder.
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (limit.open_files) {
            const struct rlimit value = {*limit.open_files, *limit.open_files};
            setrlimit(RLIMIT_NOFILE, &value);
        }
        std::vector<char*> argv;
        for (const std::string& arg : prefix) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(const_cast<char*>(program_path.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (!prefix.empty()) {
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);       // LeakSanitizer cannot run traced
            dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);  // strace's notes
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }

    // From now on the program runs where the file system refuses a file
    // without a name (O_TMPFILE), as on vfat or NFS: under strace, which
    // fails its first open of the folder ".", that one, with EOPNOTSUPP.
    // Under an emulator strace would trace the emulator's own calls: false
    // there, and the caller leaves that half out.
    bool refuse_nameless_files()
    {
#ifdef MORVATEL_EMULATED
        std::printf(
            "the named half left out under the emulator: strace would fail the "
            "emulator's own calls, not the program's\n");
        return false;
#endif
        EXPECT_EQ(std::system("strace -qq -o /dev/null true"), 0)
            << "strace is missing (Debian package strace) or cannot trace here";
        prefix = {"strace", "-qq", "-o", "/dev/null",
                  "-P",     ".",   "-e", "inject=openat:error=EOPNOTSUPP:when=1",
                  "--"};
        return true;
    }

    // The program itself, where it runs under strace: strace's child.
    pid_t program_of(pid_t child) const
    {
        return prefix.empty() ? child : child_of(child);
    }

    // Whether the program `pid` has the new file open, with or without a
    // name.
    bool has_new_file_open(pid_t pid) const
    {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR* folder = opendir(fds.c_str());
        bool found = false;
        while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
            char target[PATH_MAX + 1] = {};
            const std::string fd = fds + "/" + entry->d_name;
            if (readlink(fd.c_str(), target, PATH_MAX) > 0) {
                const std::string file = target;
                found = found || file.rfind(dir + "/#", 0) == 0 ||
                        file.rfind(dir + "/.PELKORA.PL9-", 0) == 0;
            }
        }
        if (folder != nullptr) {
            closedir(folder);
        }
        return found;
    }

    // A run fed through the named pipe book.fifo.
    struct fifo_run {
        pid_t child;    // to wait for
        pid_t program;  // to signal
        int feed;       // the named pipe's writing end
        int out;        // what the program prints
    };

    // Waits for the end of a run on book.fifo, once its feed is closed.
    outcome finish(const fifo_run& run)
    {
        const std::string printed = drain(run.out);
        close(run.out);
        outcome result = wait_for(run.child);
        result.out = printed;
        return result;
    }

    // Starts the program on book.fifo, with ANSWER through a pipe as its
    // standard input (or /dev/null), feeds it some lines and waits until
    // the new file is open. With HANG_UP_IGNORED it starts as under nohup.
    fifo_run start_on_fifo(const std::optional<std::string>& answer, bool hang_up_ignored = false)
    {
        unlink(at("book.fifo").c_str());
        EXPECT_EQ(mkfifo(at("book.fifo").c_str(), 0600), 0);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            int in[2];
            if (pipe(in) != 0 || (answer && write(in[1], answer->data(), answer->size()) < 0)) {
                _exit(125);
            }
            close(in[1]);
            dup2(answer ? in[0] : open("/dev/null", O_RDONLY), STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (hang_up_ignored) {
                signal(SIGHUP, SIG_IGN);
            }
            exec_program({"book.fifo"}, {});
        }
        close(out[1]);
        fifo_run run = {child, -1, open(at("book.fifo").c_str(), O_WRONLY), out[0]};
        EXPECT_GE(run.feed, 0);
        run.program = program_of(child);
        // The input arrives slowly: some lines, then nothing for now.
        const std::string lines = big_book().substr(0, 200000);
        EXPECT_TRUE(give_input(run.feed, lines.data(), lines.size()));
        bool open = false;
        for (int i = 0; i < 5000 && !(open = has_new_file_open(run.program)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(open) << "no new file was written";
        return run;
    }

    // Runs the program without a terminal; standard output goes to a pipe.
    outcome run(const std::vector<std::string>& args, const input_from& input = {},
                const limits& limit = {})
    {
        int out[2];
        int in[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(in), 0);
        const pid_t child = fork();
        if (child == 0) {
            setsid();  // no controlling terminal: nothing to echo at
            dup2(out[1], STDOUT_FILENO);
            if (input.kind == input_from::null) {
                const int null = open("/dev/null", O_RDONLY);
                dup2(null, STDIN_FILENO);
            } else if (input.kind == input_from::pipe_bytes) {
                dup2(in[0], STDIN_FILENO);
            } else if (input.kind == input_from::closed) {
                close(STDIN_FILENO);
            } else if (input.kind == input_from::file) {
                dup2(open(at(input.bytes).c_str(), O_RDONLY), STDIN_FILENO);
            }
            if (input.close_standard_error) {
                close(STDERR_FILENO);
            }
            if (input.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                _exit(125);
            }
            for (int fd = 3; fd < 64; ++fd) {
                close(fd);
            }
            exec_program(args, limit);
        }
        close(out[1]);
        close(in[0]);
        if (input.kind == input_from::pipe_bytes) {
            EXPECT_TRUE(give_input(in[1], input.bytes.data(), input.bytes.size()));
        }
        close(in[1]);
        const std::string printed = drain(out[0]);
        close(out[0]);
        outcome result = wait_for(child);
        result.out = printed;
        return result;
    }

    std::string dir;
    // The program run: the build's, or a copy that another user may run.
    std::string program_path = program;
    // What runs it: nothing, or strace with its options.
    std::vector<std::string> prefix;
};

// ---------------------------------------------------------------------------
// Conversions and messages.

TEST_F(CliTest, ConvertsTheExampleByteForByte)
{
    write_file(at("book.txt"), read_file(MORVATEL_EXAMPLE));
    const outcome got = run({"book.txt"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, success("book.txt"));
    EXPECT_EQ(output(), signature +
                            "\0Anna Berg\n+46 8 123 45 67\n\n"
                            "\0Bjorn Lind\nbjorn.lind@example.com\n\n"
                            "\0Cecilia Ek\nStorgatan 12, Uppsala\n\n"
                            "\0David Holm\n070-555 01 23\n\n"s);
}

TEST_F(CliTest, MessagesAndStatusOnEveryPlainPath)
{
    mkdir(at("folder").c_str(), 0755);
    write_file(at("empty.txt"), "");
    write_file(at("mixed.txt"), "A=1\r\n\r\nB=2\n");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string printed;
        std::optional<std::string> written;  // PELKORA.PL9 afterwards, if any
    } cases[] = {
        {{}, 1, "\nUsage: morvatel addrbook\n", std::nullopt},
        {{"missing.txt"},
         1,
         "\nUnable to open missing.txt\nNo such file or directory\n",
         std::nullopt},
        {{"folder"}, 1, "\nUnable to open folder\nIs a directory\n", std::nullopt},
        {{"empty.txt"}, 0, success("empty.txt"), signature},
        {{"mixed.txt", "ignored", "-h"},
         0,
         "\nSome lines not converted correctly!\n",
         signature + "\0A\n1\n\n"s + "\0B\n2\n\n\n"s},
    };
    for (const auto& c : cases) {
        unlink(at("PELKORA.PL9").c_str());
        const outcome got = run(c.args);
        EXPECT_EQ(got.status, c.status) << got.out;
        EXPECT_EQ(got.out, c.printed);
        if (c.written) {
            EXPECT_EQ(output(), *c.written);
        } else {
            EXPECT_NE(access(at("PELKORA.PL9").c_str(), F_OK), 0) << got.out;
        }
    }
}

TEST_F(CliTest, BadInputLeavesAnExistingOutputAloneAndAsksNothing)
{
    write_file(at("PELKORA.PL9"), "old");
    const outcome got = run({"missing.txt"}, {input_from::pipe_bytes, "y"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "\nUnable to open missing.txt\nNo such file or directory\n");
    EXPECT_EQ(output(), "old");
}

TEST_F(CliTest, InputOver2GiBIsOpenedAsAnyOther)
{
    // A sparse file, taking no room on the disk. Without 64-bit file offsets
    // a 32-bit build (armhf, i386) could not open it: "Value too large for
    // defined data type".
    const int fd = open(at("big.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);
    close(fd);
    write_file(at("PELKORA.PL9"), "old");
    const outcome got = run({"big.txt"}, {input_from::pipe_bytes, "n"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, prompt);
    EXPECT_EQ(output(), "old");
}

TEST_F(CliTest, ReadErrorIsReportedNotTakenForTheEnd)
{
    write_file(at("PELKORA.PL9"), "old");
    const outcome got = run({"/proc/self/mem"}, {input_from::pipe_bytes, "y"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, prompt + "\nUnable to read /proc/self/mem\nInput/output error\n");
    EXPECT_EQ(output(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"PELKORA.PL9"});
}

TEST_F(CliTest, InputThatIsTheOutputItselfIsRefused)
{
    write_file(at("PELKORA.PL9"), "A=1\r\n");
    symlink("PELKORA.PL9", at("soft.txt").c_str());
    link(at("PELKORA.PL9").c_str(), at("hard.txt").c_str());
    for (const std::string& name : {"PELKORA.PL9"s, "soft.txt"s, "hard.txt"s, "./PELKORA.PL9"s}) {
        const outcome got = run({name}, {input_from::pipe_bytes, "y"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "\nUnable to convert " + name + "\nIt is PELKORA.PL9 itself\n");
        EXPECT_EQ(output(), "A=1\r\n");
    }
}

// ---------------------------------------------------------------------------
// The question, answered without a terminal.

TEST_F(CliTest, QuestionAnsweredFromStandardInput)
{
    write_file(at("book.txt"), "A=1\r\n");
    const std::string converted = signature + "\0A\n1\n\n"s;
    const struct {
        input_from input;
        bool replaced;
    } cases[] = {
        {{input_from::pipe_bytes, "y"}, true},  {{input_from::pipe_bytes, "Yes\n"}, true},
        {{input_from::pipe_bytes, "n"}, false}, {{input_from::pipe_bytes, "\n"}, false},
        {{input_from::pipe_bytes, ""}, false},  {{input_from::null, ""}, false},
        {{input_from::closed, ""}, false},
    };
    for (const auto& c : cases) {
        write_file(at("PELKORA.PL9"), "old");
        const outcome got = run({"book.txt"}, c.input);
        EXPECT_EQ(got.status, c.replaced ? 0 : 1) << c.input.bytes;
        EXPECT_EQ(got.out, c.replaced ? prompt + success("book.txt") : prompt);
        EXPECT_EQ(output(), c.replaced ? converted : "old");
    }
}

TEST_F(CliTest, ClosedStandardInputIsNotTakenFromTheInputFile)
{
    // Were descriptor 0 free, the input would open on it and its first byte
    // would answer the question.
    write_file(at("y.txt"), "y=1\r\n");
    write_file(at("PELKORA.PL9"), "old");
    const outcome got = run({"y.txt"}, {input_from::closed, ""});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(output(), "old");
}

// The book read from standard input never answers the question, however
// it is named: without a terminal the question is declined, and nothing of
// the book is taken for the key.
TEST_F(CliTest, TheBookOnStandardInputNeverAnswersTheQuestion)
{
    const std::string book = "Yvonne_Smith=+46 8 555 01 02\r\n";
    write_file(at("book.txt"), book);
    const struct {
        std::vector<std::string> args;
        input_from input;
    } cases[] = {
        {{"/dev/stdin"}, {input_from::pipe_bytes, book}},
        {{"/proc/self/fd/0"}, {input_from::pipe_bytes, book}},
        {{"/dev/stdin"}, {input_from::file, "book.txt"}},
        {{"book.txt"}, {input_from::file, "book.txt"}},
    };
    for (const auto& c : cases) {
        write_file(at("PELKORA.PL9"), "old");
        const outcome got = run(c.args, c.input);
        EXPECT_EQ(got.status, 1) << c.args[0];
        EXPECT_EQ(got.out, prompt) << c.args[0];
        EXPECT_EQ(output(), "old") << c.args[0];
        EXPECT_EQ(read_file(at("book.txt")), book);
    }
}

TEST_F(CliTest, AnythingUnderTheOutputNameIsAskedAbout)
{
    write_file(at("book.txt"), "A=1\r\n");
    const struct {
        const char* what;
        void (*make)(const std::string& name);
        std::string after_yes;
    } cases[] = {
        {"directory", [](const std::string& n) { mkdir(n.c_str(), 0755); },
         "\nCouldn't save to PELKORA.PL9\nIs a directory"},
        {"link to itself", [](const std::string& n) { symlink("PELKORA.PL9", n.c_str()); },
         "\nCouldn't save to PELKORA.PL9\nToo many levels of symbolic links"},
        {"dangling link", [](const std::string& n) { symlink("nowhere/x", n.c_str()); },
         "\nCouldn't save to PELKORA.PL9\nNo such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string name = at("PELKORA.PL9");
        c.make(name);
        const outcome declined = run({"book.txt"});
        EXPECT_EQ(declined.status, 1) << c.what;
        EXPECT_EQ(declined.out, prompt) << c.what;
        const outcome accepted = run({"book.txt"}, {input_from::pipe_bytes, "y"});
        EXPECT_EQ(accepted.status, 1) << c.what;
        EXPECT_EQ(accepted.out, prompt + c.after_yes) << c.what;
        EXPECT_EQ(std::system(("rm -rf '" + name + "'").c_str()), 0);
    }
}

// ---------------------------------------------------------------------------
// A full disk, a file size limit, no file descriptors left.

TEST_F(CliTest, FullDeviceIsAWriteFailure)
{
    symlink("/dev/full", at("PELKORA.PL9").c_str());
    write_file(at("small.txt"), "A=1\r\n");  // fails only at the final flush
    write_file(at("big.txt"), big_book());   // fails while records are written
    for (const char* input : {"small.txt", "big.txt"}) {
        const outcome got = run({input}, {input_from::pipe_bytes, "y"});
        EXPECT_EQ(got.status, 1) << input;
        EXPECT_EQ(got.out, prompt + "Unable to write to PELKORA.PL9\nNo space left on device")
            << input;
    }
}

TEST_F(CliTest, FileSizeLimitKeepsTheOldFileAndLeavesNothingBehind)
{
    write_file(at("big.txt"), big_book());
    ASSERT_EQ(run({"big.txt"}).status, 0);
    const std::string full = output();

    for (rlim_t limit : {rlim_t{0}, rlim_t{34}, rlim_t{35}, rlim_t{65536}, rlim_t{100001},
                         rlim_t{full.size() - 1}}) {
        write_file(at("PELKORA.PL9"), "old");
        const outcome got = run({"big.txt"}, {input_from::pipe_bytes, "y"}, {limit, std::nullopt});
        EXPECT_EQ(got.status, 1) << limit;
        EXPECT_EQ(got.out, prompt + "Unable to write to PELKORA.PL9\nFile too large") << limit;
        EXPECT_EQ(output(), "old") << limit;
        EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "big.txt"})) << limit;
    }
    const outcome exact =
        run({"big.txt"}, {input_from::pipe_bytes, "y"}, {rlim_t{full.size()}, std::nullopt});
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(output(), full);
}

// The permission bits, the owner and the times of a file, as stat gives them.
struct file_state {
    mode_t mode;
    uid_t owner;
    timespec modified;
};

file_state state_of(const std::string& path)
{
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_mode, info.st_uid, info.st_mtim};
}

bool operator==(const file_state& a, const file_state& b)
{
    return a.mode == b.mode && a.owner == b.owner && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

TEST_F(CliTest, TheReplacedFileKeepsItsPermissionBits)
{
    write_file(at("book.txt"), "A=1\r\n");
    const std::string converted = signature + "\0A\n1\n\n"s;
    const mode_t previous = umask(077);
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}, mode_t{0604}}) {
        write_file(at("PELKORA.PL9"), "old");
        chmod(at("PELKORA.PL9").c_str(), mode);
        const outcome got = run({"book.txt"}, {input_from::pipe_bytes, "y"});
        EXPECT_EQ(got.status, 0) << std::oct << mode;
        EXPECT_EQ(output(), converted);
        EXPECT_EQ(state_of(at("PELKORA.PL9")).mode & 07777, mode) << std::oct << mode;
    }
    // A new file: 0666 less the umask, as for any file a program creates.
    unlink(at("PELKORA.PL9").c_str());
    umask(027);
    EXPECT_EQ(run({"book.txt"}).status, 0);
    EXPECT_EQ(state_of(at("PELKORA.PL9")).mode & 07777, mode_t{0640});
    umask(previous);
}

// What getfacl says of a file (owner, group, every entry), and its user.*
// extended attributes.
std::string access_of(const std::string& path)
{
    std::string text;
    FILE* acl = popen(("getfacl -p '" + path + "' 2>&1").c_str(), "r");
    char line[256];
    while (acl != nullptr && std::fgets(line, sizeof line, acl) != nullptr) {
        text += line;
    }
    if (acl != nullptr) {
        pclose(acl);
    }
    char names[4096];
    const ssize_t size = listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[256];
        const ssize_t got = getxattr(path.c_str(), names + at, value, sizeof value);
        if (std::strncmp(names + at, "user.", 5) == 0 && got >= 0) {
            text +=
                std::string(names + at) + "=" + std::string(value, static_cast<size_t>(got)) + "\n";
        }
    }
    return text;
}

// The new file gets who may use the old one: its owner, its group, its
// access list (here one that lets the user nobody write, so that its group
// bits are the list's mask) and its user.* attributes, and in a folder whose
// default list would give others more, not that list.
TEST_F(CliTest, AReplacedFileKeepsWhoMayUseIt)
{
    ASSERT_EQ(std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null"), 0)
        << "setfacl and getfacl are missing (Debian package acl)";
    write_file(at("book.txt"), "A=1\r\n");
    const std::string converted = signature + "\0A\n1\n\n"s;
    const std::string file = at("PELKORA.PL9");
    const struct {
        const char* what;
        std::string acl;   // setfacl's entries for the old file, if any
        bool default_acl;  // the folder gives new files an access list
    } cases[] = {
        {"access list and attributes", "u:nobody:rw", false},
        {"no list in a folder with a default list", "", true},
        {"access list in a folder with a default list", "u:nobody:r,g:users:rw", true},
    };
    for (const auto& c : cases) {
        unlink(file.c_str());
        std::system(("setfacl -b -k '" + dir + "'").c_str());
        if (c.default_acl) {
            ASSERT_EQ(
                std::system(("setfacl -d -m u:nobody:rwx,g::rwx,o::rwx '" + dir + "'").c_str()), 0);
        }
        write_file(file, "old");
        chmod(file.c_str(), 0600);
        ASSERT_EQ(std::system(("setfacl -b '" + file + "'").c_str()), 0);  // none inherited
        if (geteuid() == 0) {
            ASSERT_EQ(chown(file.c_str(), 0, 100), 0);  // group users
        }
        if (!c.acl.empty()) {
            ASSERT_EQ(std::system(("setfacl -m " + c.acl + " '" + file + "'").c_str()), 0);
        }
        ASSERT_EQ(setxattr(file.c_str(), "user.origin", "phone", 5, 0), 0) << strerror(errno);
        ASSERT_EQ(setxattr(file.c_str(), "user.empty", "", 0, 0), 0);
        const std::string before = access_of(file);
        const mode_t mode = state_of(file).mode;
        const outcome got = run({"book.txt"}, {input_from::pipe_bytes, "y"});
        EXPECT_EQ(got.status, 0) << c.what << got.out;
        EXPECT_EQ(output(), converted) << c.what;
        EXPECT_EQ(access_of(file), before) << c.what;
        EXPECT_EQ(state_of(file).mode, mode) << c.what;
    }
}

// A user who may write the file but cannot give the new one its group
// (nobody, writing root's file through its access list): the new file is
// the user's, and the group that takes the old one's place gets no rights.
TEST_F(CliTest, AGroupThatCannotBeKeptGetsNoRights)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make a file of root's that nobody may write";
    }
    ASSERT_EQ(std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null"), 0)
        << "setfacl and getfacl are missing (Debian package acl)";
    char bin[] = "/tmp/morvatel-bin-XXXXXX";
    ASSERT_NE(mkdtemp(bin), nullptr);
    chmod(bin, 0755);
    program_path = std::string(bin) + "/morvatel";
    write_file(program_path, read_file(program));
    chmod(program_path.c_str(), 0755);
    chmod(dir.c_str(), 0777);
    write_file(at("book.txt"), "A=1\r\n");
    const std::string file = at("PELKORA.PL9");
    write_file(file, "old");
    chmod(file.c_str(), 0664);
    ASSERT_EQ(std::system(("setfacl -m u:nobody:rw,g::rw '" + file + "'").c_str()), 0);
    const outcome got = run({"book.txt"}, {input_from::pipe_bytes, "y", false, true});
    EXPECT_EQ(got.status, 0) << got.out;
    EXPECT_EQ(output(), signature + "\0A\n1\n\n"s);
    EXPECT_EQ(access_of(file), "# file: " + file +
                                   "\n# owner: nobody\n# group: nogroup\nuser::rw-\n"
                                   "user:nobody:rw-\ngroup::---\nmask::rw-\nother::r--\n\n");
    EXPECT_EQ(std::system(("rm -rf '" + std::string(bin) + "'").c_str()), 0);
}

TEST_F(CliTest, ALinkKeepsLeadingToTheReplacedFile)
{
    write_file(at("book.txt"), "A=1\r\n");
    mkdir(at("books").c_str(), 0755);
    write_file(at("books/real.pl9"), "old");
    symlink("books/real.pl9", at("PELKORA.PL9").c_str());
    const outcome got = run({"book.txt"}, {input_from::pipe_bytes, "y"});
    EXPECT_EQ(got.status, 0) << got.out;
    char target[64] = {};
    EXPECT_GT(readlink(at("PELKORA.PL9").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "books/real.pl9");
    EXPECT_EQ(read_file(at("books/real.pl9")), signature + "\0A\n1\n\n"s);
    EXPECT_EQ(
        std::system(("test -z \"$(ls -A '" + at("books") + "' | grep -v '^real.pl9$')\"").c_str()),
        0)
        << "nothing else in the link's folder";
}

// Names left by a run that was killed, or put there by someone else, are
// never opened, followed or removed, and however many there are, the next
// free one is found: with a new file that has no name until it takes one
// just before the rename, and with one named from the start.
TEST_F(CliTest, TheNewFileTakesANameThatNothingStandsUnder)
{
    write_file(at("book.txt"), "A=1\r\n");
    write_file(at("victim"), "someone's file");
    std::vector<std::string> taken = {"PELKORA.PL9", "book.txt", "victim"};
    for (int n = 1; n <= 300; ++n) {
        const std::string name = ".PELKORA.PL9-" + std::to_string(n);
        if (n == 2) {
            symlink("victim", at(name).c_str());
        } else {
            write_file(at(name), "left by a killed run");
        }
        taken.push_back(name);
    }
    std::sort(taken.begin(), taken.end());
    for (bool named : {false, true}) {
        if (named && !refuse_nameless_files()) {
            break;
        }
        write_file(at("PELKORA.PL9"), "old");
        const outcome got = run({"book.txt"}, {input_from::pipe_bytes, "y"});
        EXPECT_EQ(got.status, 0) << got.out;
        EXPECT_EQ(got.out, prompt + success("book.txt"));
        EXPECT_EQ(output(), signature + "\0A\n1\n\n"s);
        EXPECT_EQ(read_file(at(".PELKORA.PL9-300")), "left by a killed run");
        EXPECT_EQ(read_file(at("victim")), "someone's file");
        EXPECT_EQ(names(), taken);
    }
}

// The program as a user who may not write a read-only file: as root it runs
// as nobody, since root may write any file.
TEST_F(CliTest, AReadOnlyFileIsRefusedBeforeAnythingIsMade)
{
    // The build's folder may be closed to other users (under /root, say):
    // nobody runs a copy.
    char bin[] = "/tmp/morvatel-bin-XXXXXX";
    ASSERT_NE(mkdtemp(bin), nullptr);
    chmod(bin, 0755);
    program_path = std::string(bin) + "/morvatel";
    write_file(program_path, read_file(program));
    chmod(program_path.c_str(), 0755);
    write_file(at("book.txt"), "A=1\r\n");
    write_file(at("PELKORA.PL9"), "old");
    chmod(at("PELKORA.PL9").c_str(), 0444);
    chmod(dir.c_str(), 0777);  // the folder itself takes new files
    const file_state before = state_of(at("PELKORA.PL9"));
    const outcome got = run({"book.txt"}, {input_from::pipe_bytes, "y", false, true});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, prompt + "\nCouldn't save to PELKORA.PL9\nPermission denied");
    EXPECT_EQ(output(), "old");
    EXPECT_TRUE(state_of(at("PELKORA.PL9")) == before);
    EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.txt"}));
    EXPECT_EQ(std::system(("rm -rf '" + std::string(bin) + "'").c_str()), 0);
}

// A real file system that fills up: a small tmpfs, mounted by root for the
// run and unmounted after it, or, for another user, in a mount namespace of
// the test's own (through a user namespace).
class FullDiskTest : public CliTest {
  protected:
    // Runs the program on a tmpfs of `size` bytes that holds `files`, with
    // "y" for the question; afterwards dir/after/ holds what the tmpfs held,
    // with its files' modes and times.
    outcome run_on_small_disk(size_t size, const std::vector<std::string>& files)
    {
        mkdir(at("disk").c_str(), 0755);
        mkdir(at("after").c_str(), 0755);
        std::string copy_in;
        for (const std::string& name : files) {
            copy_in += " '" + at(name) + "'";
        }
        const std::string disk = "'" + at("disk") + "'";
        const std::string script =
            "set -e; mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs " + disk +
            "; trap 'cd /; umount " + disk + "' EXIT; cp -p" + copy_in + " " + disk + "/; cd " +
            disk + "; set +e; printf y | '" + program + "' book.txt > '" + at("printed") +
            "'; echo \\$? > '" + at("status") + "'; cp -pa . '" + at("after") + "/'";
        const std::string command =
            (geteuid() == 0 ? "sh -c \"" : "unshare -rm sh -c \"") + script + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << (geteuid() == 0 ? "a tmpfs could not be mounted"
                               : "a tmpfs could not be mounted in a user namespace (unshare, "
                                 "from util-linux; user namespaces must be allowed)");
        outcome got;
        got.status = std::stoi("0" + read_file(at("status")));
        got.out = read_file(at("printed"));
        return got;
    }
};

TEST_F(FullDiskTest, ADiskTooSmallForOldAndNewKeepsTheOldFileWhole)
{
    // Old and new are each some 180 KiB; the disk holds one of them.
    const std::string book = big_book().substr(0, 180000);
    write_file(at("book.txt"), book);
    ASSERT_EQ(run({"book.txt"}).status, 0);
    const std::string converted = output();
    std::string old = converted;
    old[100] = 'X';  // an old file the test can tell from the new one
    write_file(at("PELKORA.PL9"), old);
    chmod(at("PELKORA.PL9").c_str(), 0640);
    const file_state before = state_of(at("PELKORA.PL9"));

    // The disk holds the input and the old file, and then either room for
    // the whole new file or for half of it.
    const size_t both = book.size() + old.size();
    const struct {
        size_t disk;
        int status;
        std::string printed;
        std::string left;
    } cases[] = {
        {both + converted.size() + 64 * 1024, 0, prompt + success("book.txt"), converted},
        {both + converted.size() / 2, 1,
         prompt + "Unable to write to PELKORA.PL9\nNo space left on device", old},
    };
    for (const auto& c : cases) {
        std::system(("rm -rf '" + at("after") + "'").c_str());
        const outcome got = run_on_small_disk(c.disk, {"book.txt", "PELKORA.PL9"});
        EXPECT_EQ(got.status, c.status) << c.disk;
        EXPECT_EQ(got.out, c.printed) << c.disk;
        // Compared whole, not printed: a difference shows as false.
        EXPECT_TRUE(read_file(at("after/PELKORA.PL9")) == c.left) << c.disk;
        EXPECT_TRUE(read_file(at("after/book.txt")) == book) << c.disk;
        const file_state after = state_of(at("after/PELKORA.PL9"));
        if (c.status == 0) {
            EXPECT_EQ(after.mode, before.mode) << c.disk;
        } else {
            EXPECT_TRUE(after == before) << c.disk << ": mode or times changed";
        }
        const std::string left_over =
            "ls -A '" + at("after") + "' | grep -v -x -e book.txt -e PELKORA.PL9";
        EXPECT_NE(std::system(left_over.c_str()), 0) << c.disk << ": a file left behind";
    }
}

// Every signal that ends the program, from the user or the system, while
// the new file is written ends it as the signal does, with nothing left
// beside the old file: also SIGKILL, since the new file has no name yet, and
// also where it has one (O_TMPFILE refused), which the program removes.
std::vector<int> ending_signals()
{
    std::vector<int> all = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                            SIGFPE,    SIGSEGV, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                            SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
#ifdef MORVATEL_EMULATED
    // The emulator keeps the last two real-time signals for itself: they
    // never reach the program.
    const int last = SIGRTMAX - 2;
#else
    const int last = SIGRTMAX;
#endif
    for (int signo = SIGRTMIN; signo <= last; ++signo) {
        all.push_back(signo);
    }
    return all;
}

TEST_F(CliTest, NoSignalWhileWritingLeavesAFile)
{
    write_file(at("PELKORA.PL9"), "old");
    std::vector<int> nameless = ending_signals();
    nameless.push_back(SIGKILL);
    for (bool named : {false, true}) {
        if (named && !refuse_nameless_files()) {
            break;
        }
        for (int signo : named ? ending_signals() : nameless) {
            const std::string what = strsignal(signo) + std::string(named ? ", named" : "");
            const fifo_run run = start_on_fifo("y");
            kill(run.program, signo);
            close(run.feed);
            const outcome got = finish(run);
            EXPECT_EQ(got.signal, signo) << what;
            EXPECT_EQ(output(), "old") << what;
            EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.fifo"})) << what;
        }
    }
}

// A hang-up that the caller ignores (nohup) is ignored by the program too.
TEST_F(CliTest, AnIgnoredHangUpStaysIgnored)
{
    const fifo_run run = start_on_fifo(std::nullopt, /*hang_up_ignored=*/true);
    kill(run.program, SIGHUP);
    const std::string rest = big_book().substr(200000);
    EXPECT_TRUE(give_input(run.feed, rest.data(), rest.size()));
    close(run.feed);
    const outcome got = finish(run);
    EXPECT_EQ(got.status, 0) << strsignal(got.signal);
    EXPECT_EQ(got.out, success("book.fifo"));
    EXPECT_TRUE(output() == big_book_converted());
}

// A PELKORA.PL9 that someone saves while the book is read (there was none
// when the run began) is asked about before it is replaced; without an
// answer it stays, and the new file goes.
TEST_F(CliTest, AFileThatAppearsDuringTheRunIsAskedAbout)
{
    const struct {
        std::optional<std::string> answer;
        bool replaced;
    } cases[] = {{"n", false}, {std::nullopt, false}, {"y", true}};
    for (const auto& c : cases) {
        unlink(at("PELKORA.PL9").c_str());
        const fifo_run run = start_on_fifo(c.answer);
        write_file(at("PELKORA.PL9"), "saved meanwhile");
        const std::string rest = big_book().substr(200000);
        EXPECT_TRUE(give_input(run.feed, rest.data(), rest.size()));
        close(run.feed);
        const outcome got = finish(run);
        const std::string what = c.answer.value_or("no answer");
        EXPECT_EQ(got.status, c.replaced ? 0 : 1) << what;
        EXPECT_EQ(got.out, c.replaced ? prompt + success("book.fifo") : prompt) << what;
        EXPECT_TRUE(output() == (c.replaced ? big_book_converted() : "saved meanwhile")) << what;
        EXPECT_EQ(names(), (std::vector<std::string>{"PELKORA.PL9", "book.fifo"})) << what;
    }
}

TEST_F(CliTest, TooManyOpenFiles)
{
#ifdef MORVATEL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime itself needs descriptors to start and to exit";
#endif
#ifdef MORVATEL_EMULATED
    GTEST_SKIP() << "the limit would hold the emulator, which needs descriptors of its own to "
                    "load the program, and not the program alone";
#endif
    write_file(at("book.txt"), "A=1\r\n");
    // With standard error closed and a limit of three, the dynamic loader
    // still finds a descriptor, the program then puts /dev/null on 2, and no
    // descriptor is left for the input.
    const outcome no_input = run({"book.txt"}, {input_from::null, "", true}, {std::nullopt, 3});
    EXPECT_EQ(no_input.status, 1);
    EXPECT_EQ(no_input.out, "\nUnable to open book.txt\nToo many open files\n");

    const outcome no_output = run({"book.txt"}, {}, {std::nullopt, rlim_t{4}});
    EXPECT_EQ(no_output.status, 1);
    EXPECT_EQ(no_output.out, "\nCouldn't save to PELKORA.PL9\nToo many open files");
    EXPECT_NE(access(at("PELKORA.PL9").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------
// The question at a real terminal.

// The program on a pseudo-terminal that the test holds both ends of, so that
// it can type keys, see the screen, and look at the terminal afterwards.
class TerminalTest : public CliTest {
  protected:
    void SetUp() override
    {
        CliTest::SetUp();
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        write_file(at("book.txt"), "A=1\r\n");
        write_file(at("PELKORA.PL9"), "old");
    }

    void TearDown() override
    {
        close(master);
        close(slave);
        CliTest::TearDown();
    }

    // Starts the program with the terminal as its controlling terminal and
    // standard input; standard output is the terminal too, or a pipe.
    void start(bool output_to_pipe = false) { start_reading(slave, {"book.txt"}, output_to_pipe); }

    // The same with `input` (a pipe's end, say) as standard input and the
    // arguments `args`.
    void start_reading(int input, const std::vector<std::string>& args, bool output_to_pipe = false)
    {
        int out[2] = {-1, -1};
        if (output_to_pipe) {
            ASSERT_EQ(pipe(out), 0);
        }
        child = fork();
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(input, STDIN_FILENO);
            dup2(output_to_pipe ? out[1] : slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            for (int fd = 3; fd < 64; ++fd) {
                close(fd);
            }
            exec_program(args, {});
        }
        if (output_to_pipe) {
            close(out[1]);
            pipe_out = out[0];
        }
    }

    // Reads the screen until `text` has appeared on it.
    bool screen_shows(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            screen += drain(master, std::chrono::milliseconds(50));
        }
        return true;
    }

    bool waits_in_raw_mode()
    {
        for (int i = 0; i < 1000; ++i) {
            termios now;
            if (tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void type(const std::string& keys)
    {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    outcome finish()
    {
        outcome result = wait_for(child);
        screen += drain(master, std::chrono::milliseconds(200));
        if (pipe_out >= 0) {
            result.out = drain(pipe_out);
            close(pipe_out);
        }
        return result;
    }

    // Bytes typed but never read by the program.
    int left_in_input()
    {
        termios raw = before;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        int pending = -1;
        ioctl(slave, FIONREAD, &pending);
        return pending;
    }

    bool modes_restored()
    {
        termios after;
        return tcgetattr(slave, &after) == 0 && same_modes(before, after);
    }

    int master = -1;
    int slave = -1;
    int pipe_out = -1;
    pid_t child = -1;
    termios before{};
    std::string screen;
};

TEST_F(TerminalTest, OneKeyWithoutEnterAnswersTheQuestion)
{
    const std::string onlcr_prompt =
        "\r\nPELKORA.PL9 already exists, overwrite?\r\n Y to continue ";
    const struct {
        std::string keys;
        bool replaced;
        std::string echo;
    } cases[] = {
        {"y", true, "y"},
        {"Y", true, "Y"},
        {"n", false, "n"},
        {"\r", false, ""},
        {"\x03", false, ""},              // Ctrl-C is a key here, not a signal
        {"\x1b[A", false, ""},            // cursor up
        {"\x1b[15~", false, ""},          // F5
        {"\x1bOP", false, ""},            // F1
        {"\xc3\xa9", false, "\xc3\xa9"},  // one character of two bytes
        {"\x1b", false, ""},              // Escape alone
    };
    for (const auto& c : cases) {
        write_file(at("PELKORA.PL9"), "old");
        screen.clear();
        start();
        ASSERT_TRUE(screen_shows(onlcr_prompt)) << screen;
        ASSERT_TRUE(waits_in_raw_mode());
        type(c.keys);
        const outcome got = finish();
        EXPECT_EQ(got.status, c.replaced ? 0 : 1) << testing::PrintToString(c.keys);
        const std::string after_prompt =
            screen.substr(screen.find(onlcr_prompt) + onlcr_prompt.size());
        EXPECT_EQ(after_prompt,
                  c.echo + (c.replaced ? "\r\nbook.txt file converted to PELKORA.PL9 (address "
                                         "book file) successfully!\r\n"
                                       : ""))
            << testing::PrintToString(c.keys);
        EXPECT_EQ(output(), c.replaced ? signature + "\0A\n1\n\n"s : "old");
        EXPECT_TRUE(modes_restored()) << testing::PrintToString(c.keys);
        EXPECT_EQ(left_in_input(), 0) << testing::PrintToString(c.keys);
        tcsetattr(slave, TCSANOW, &before);
    }
}

TEST_F(TerminalTest, EchoGoesToTheTerminalWhenOutputIsRedirected)
{
    start(/*output_to_pipe=*/true);
    ASSERT_TRUE(waits_in_raw_mode());
    type("y");
    const outcome got = finish();
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, prompt + success("book.txt"));
    EXPECT_EQ(screen, "y");
}

// Every signal that ends the program puts the terminal back first.
TEST_F(TerminalTest, SignalWhileWaitingRestoresTheTerminal)
{
    for (int signo : ending_signals()) {
        screen.clear();
        start();
        ASSERT_TRUE(screen_shows("Y to continue "));
        ASSERT_TRUE(waits_in_raw_mode());
        kill(child, signo);
        const outcome got = finish();
        EXPECT_EQ(got.signal, signo) << strsignal(signo);
        EXPECT_TRUE(modes_restored()) << strsignal(signo);
        EXPECT_EQ(output(), "old");
        tcsetattr(slave, TCSANOW, &before);
    }
}

// Stopped at the question (SIGTSTP, as a shell's job), the program gives the
// terminal back as it was, and takes it again when it goes on.
TEST_F(TerminalTest, StoppedAtTheQuestionTheTerminalIsRestoredUntilItGoesOn)
{
    // The program as the foreground job of a session whose leader waits
    // for it, as a shell does: stopping a process group that no process of
    // the session waits for would be discarded.
    child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave, getpid());
            signal(SIGTTOU, SIG_DFL);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            for (int fd = 3; fd < 64; ++fd) {
                close(fd);
            }
            exec_program({"book.txt"}, {});
        }
        int raw = 0;
        waitpid(job, &raw, 0);
        _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    const pid_t job = child_of(child);
    ASSERT_TRUE(screen_shows("Y to continue "));
    ASSERT_TRUE(waits_in_raw_mode());
    kill(job, SIGTSTP);
    bool stopped = false;
    for (int i = 0; i < 5000 && !stopped; ++i) {
        const std::string stat = read_file("/proc/" + std::to_string(job) + "/stat");
        stopped = stat.find(") T ") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(modes_restored());
    kill(job, SIGCONT);
    ASSERT_TRUE(waits_in_raw_mode());
    type("y");
    const outcome got = finish();
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(output(), signature + "\0A\n1\n\n"s);
    EXPECT_TRUE(modes_restored());
}

// A book piped in as /dev/stdin leaves the answer to the terminal: the book
// keeps its first byte, whatever it is, and the key typed decides.
TEST_F(TerminalTest, TheAnswerForABookOnStandardInputIsTyped)
{
    const std::string book = "Yvonne_Smith=+46 8 555 01 02\r\n";
    for (const char* key : {"y", "n"}) {
        write_file(at("PELKORA.PL9"), "old");
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        start_reading(in[0], {"/dev/stdin"});
        close(in[0]);
        EXPECT_TRUE(give_input(in[1], book.data(), book.size()));
        close(in[1]);
        ASSERT_TRUE(waits_in_raw_mode());
        type(key);
        const outcome got = finish();
        const bool yes = key[0] == 'y';
        EXPECT_EQ(got.status, yes ? 0 : 1) << key;
        EXPECT_EQ(output(), yes ? signature + "\0Yvonne Smith\n+46 8 555 01 02\n\n"s : "old");
        EXPECT_TRUE(modes_restored()) << key;
        tcsetattr(slave, TCSANOW, &before);
    }
}

TEST_F(TerminalTest, PipedAnswerIsEchoedAtTheControllingTerminal)
{
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    start_reading(in[0], {"book.txt"});
    close(in[0]);
    ASSERT_EQ(write(in[1], "y", 1), 1);
    close(in[1]);
    const outcome got = finish();
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(screen.find("Y to continue y\r\nbook.txt file converted"), std::string::npos)
        << screen;
    EXPECT_TRUE(modes_restored());
}

}  // namespace

// The built pl9text, run as users run it: in a temporary directory, on real
// files, with standard output to a pipe, a file, a full device or nowhere,
// and the round trip through the built morvatel.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using namespace morvatel::testing;
using namespace morvatel::expected;

using namespace std::string_literals;

const std::string pl9text = PL9TEXT_BINARY;
const std::string morvatel = MORVATEL_BINARY;

struct outcome {
    int status = -1;  // the exit status, or -1 when ended by a signal
    std::string out;  // standard output, when it went to a pipe
    std::string err;  // standard error
};

// Where the program's standard output goes.
struct output_to {
    enum where { pipe, file, append, closed };
    output_to(where to = pipe, std::string name = "", std::optional<rlim_t> limit = std::nullopt)
        : kind(to), path(std::move(name)), file_size(limit)
    {
    }
    where kind;
    std::string path;  // for file and append
    std::optional<rlim_t> file_size;
};

class Pl9textTest : public testing::Test {
  protected:
    void SetUp() override
    {
        char name[] = "/tmp/pl9text-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }

    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    std::string at(const std::string& name) const { return dir + "/" + name; }

    // Runs `program` with `args` in the directory, standard input from
    // /dev/null.
    outcome run(const std::string& program, const std::vector<std::string>& args,
                const output_to& output = {})
    {
        int out[2];
        int err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            dup2(err[1], STDERR_FILENO);
            if (output.kind == output_to::pipe) {
                dup2(out[1], STDOUT_FILENO);
            } else if (output.kind == output_to::closed) {
                close(STDOUT_FILENO);
            } else {
                const int flags = output.kind == output_to::append ? O_APPEND : O_TRUNC;
                const int fd = open(output.path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
                dup2(fd, STDOUT_FILENO);
            }
            if (output.file_size) {
                signal(SIGXFSZ, SIG_IGN);
                const struct rlimit value = {*output.file_size, *output.file_size};
                setrlimit(RLIMIT_FSIZE, &value);
            }
            for (int fd = 3; fd < 64; ++fd) {
                close(fd);
            }
            std::vector<char*> argv = {const_cast<char*>(program.c_str())};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outcome got;
        // Both pipes are read as they fill, so that neither blocks the other.
        struct pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* into[2] = {&got.out, &got.err};
        for (int open_ends = 2; open_ends > 0;) {
            if (poll(ends, 2, 30000) <= 0) {
                ADD_FAILURE() << "the program did not end; killed";
                kill(child, SIGKILL);
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (ends[i].fd < 0 || ends[i].revents == 0) {
                    continue;
                }
                char buffer[65536];
                const ssize_t size = read(ends[i].fd, buffer, sizeof buffer);
                if (size <= 0) {
                    close(ends[i].fd);
                    ends[i].fd = -1;
                    --open_ends;
                } else {
                    into[i]->append(buffer, static_cast<size_t>(size));
                }
            }
        }
        int raw = 0;
        waitpid(child, &raw, 0);
        got.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return got;
    }

    std::string dir;
};

// A text address book that takes every way through the converter.
std::string nasty_book()
{
    std::string book =
        "A_B=xyz\r\n=x\r\nA=\r\nA=b=c_d\r\nA=x\nA=x\rA\rB=x\r\n\r\nAB\r\nA\0=x\r\n"s +
        "A=x\0y\r\n\xff=\xfe\r\n" + std::string(90, 'N') + "=v\r\n";
    for (size_t size = 248; size <= 258; ++size) {
        book += "N=" + std::string(size - 2, 'v') + "\r\n" + std::string(80, 'n') + "=" +
                std::string(size - 81, 'x') + "\n";
    }
    for (int i = 0; book.size() < 600000; ++i) {
        book += "Name_" + std::to_string(i) + "=value " + std::to_string(i * 7919) + "\r\n";
    }
    return book + "\x1a";
}

TEST_F(Pl9textTest, TheRoundTripThroughMorvatelGivesBackTheSameFile)
{
    for (const std::string& book : {read_file(MORVATEL_EXAMPLE), nasty_book()}) {
        write_file(at("book.txt"), book);
        unlink(at("PELKORA.PL9").c_str());
        ASSERT_EQ(run(morvatel, {"book.txt"}).status, 0);
        const std::string file = read_file(at("PELKORA.PL9"));

        // To a pipe, and into a file as `pl9text > back.txt` does.
        const outcome piped = run(pl9text, {});
        EXPECT_EQ(piped.status, 0) << piped.err;
        const std::string entries = piped.err.substr(piped.err.rfind(' ') + 1);
        EXPECT_EQ(piped.err,
                  "\nPELKORA.PL9 converted to text successfully!\nEntries written: " + entries);
        const outcome saved = run(pl9text, {"PELKORA.PL9"}, {output_to::file, at("back.txt")});
        EXPECT_EQ(saved.status, 0) << saved.err;
        EXPECT_EQ(saved.err, piped.err);
        EXPECT_TRUE(read_file(at("back.txt")) == piped.out);
        EXPECT_TRUE(read_file(at("PELKORA.PL9")) == file) << "pl9text changed its input";

        rename(at("PELKORA.PL9").c_str(), at("first.pl9").c_str());
        ASSERT_EQ(run(morvatel, {"back.txt"}).status, 0);
        EXPECT_TRUE(read_file(at("PELKORA.PL9")) == file);
    }
}

TEST_F(Pl9textTest, MessagesAndStatusOnEveryPath)
{
    mkdir(at("folder").c_str(), 0755);
    write_file(at("empty.pl9"), "");
    write_file(at("book.txt"), "A_B=xyz\r\n");
    write_file(at("good.pl9"), signature + record("A B", "xyz") + record("C", "d\n"));
    write_file(at("flawed.pl9"), signature + record("A", "1") + record("B_C", "2") +
                                     record(std::string(81, 'n'), "3") + record("D", "4"));
    write_file(at("damaged.pl9"), signature + record("A", "1") + "\0B\n2\nx"s);
    write_file(at("cut.pl9"), signature + record("A", "1") + "\0B\n2"s);
    const std::string not_a_book = "It does not begin with the PELKORA.PL9 signature\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"missing.pl9"}, 1, "", "\nUnable to open missing.pl9\nNo such file or directory\n"},
        {{}, 1, "", "\nUnable to open PELKORA.PL9\nNo such file or directory\n"},
        {{"folder"}, 1, "", "\nUnable to open folder\nIs a directory\n"},
        {{"empty.pl9"}, 1, "", "\nUnable to convert empty.pl9\n" + not_a_book},
        {{"book.txt"}, 1, "", "\nUnable to convert book.txt\n" + not_a_book},
        {{"good.pl9", "ignored", "-h"}, 0, "A B=xyz\r\nC=d\n", text_success("good.pl9", 2)},
        {{"flawed.pl9"},
         1,
         "A=1\r\nD=4\r\n",
         "\nEntry 2 at offset 41 not converted\nIts name holds an underscore\n"
         "\nEntry 3 at offset 49 not converted\nIts name is longer than 80 bytes\n" +
             text_partial("flawed.pl9", 2)},
        {{"damaged.pl9"},
         1,
         "A=1\r\n",
         "\nThe file is damaged at offset 46\nAn entry should end there with 0x0A, not 0x78\n" +
             text_partial("damaged.pl9", 1)},
        {{"cut.pl9"},
         1,
         "A=1\r\n",
         "\nThe file is damaged at offset 45\nIt ends inside an entry\n" +
             text_partial("cut.pl9", 1)},
        {{"/proc/self/mem"},
         1,
         "",
         "\nUnable to read /proc/self/mem\nInput/output error\n" +
             text_partial("/proc/self/mem", 0)},
    };
    for (const auto& c : cases) {
        const outcome got = run(pl9text, c.args);
        const std::string what = c.args.empty() ? "no argument" : c.args[0];
        EXPECT_EQ(got.status, c.status) << what;
        EXPECT_EQ(got.out, c.out) << what;
        EXPECT_EQ(got.err, c.err) << what;
    }
}

TEST_F(Pl9textTest, TextThatCannotBeWrittenIsAFailure)
{
    std::string file = signature;
    for (int i = 0; file.size() < 300000; ++i) {
        file += record("Name " + std::to_string(i), "value " + std::to_string(i * 7919));
    }
    write_file(at("PELKORA.PL9"), file);
    write_file(at("small.pl9"), signature + record("A", "1"));
    const std::string full = "\nUnable to write to standard output\nNo space left on device\n";
    const struct {
        const char* what;
        std::string input;
        output_to output;
        std::string err;
    } cases[] = {
        // The small text fails only at the final close, the large one while
        // entries are written.
        {"a full device", "small.pl9", {output_to::file, "/dev/full"}, full},
        {"a full device", "PELKORA.PL9", {output_to::file, "/dev/full"}, full},
        {"a file size limit",
         "PELKORA.PL9",
         {output_to::file, at("back.txt"), rlim_t{100000}},
         "\nUnable to write to standard output\nFile too large\n"},
        {"a closed standard output",
         "PELKORA.PL9",
         {output_to::closed},
         "\nUnable to write to standard output\nBad file descriptor\n"},
    };
    for (const auto& c : cases) {
        const outcome got = run(pl9text, {c.input}, c.output);
        EXPECT_EQ(got.status, 1) << c.what;
        EXPECT_EQ(got.err, c.err) << c.what;
    }
    EXPECT_EQ(read_file(at("back.txt")).size(), 100000u);
    EXPECT_TRUE(read_file(at("PELKORA.PL9")) == file);
}

TEST_F(Pl9textTest, StandardOutputThatIsTheFileItselfIsRefused)
{
    const std::string file = signature + record("A", "1");
    write_file(at("PELKORA.PL9"), file);
    symlink("PELKORA.PL9", at("link.pl9").c_str());
    for (const std::string& name : {"PELKORA.PL9"s, "link.pl9"s}) {
        const outcome got = run(pl9text, {name}, {output_to::append, at("PELKORA.PL9")});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "\nUnable to convert " + name + "\nIt is standard output itself\n");
        EXPECT_EQ(read_file(at("PELKORA.PL9")), file);
    }
}

}  // namespace

// A platform in memory, for the core's unit tests and the fuzz target alike:
// files are strings, the console is a string, keys come from a string.
//
// Faults: any call can be made to fail, the Nth time it is made (fail()), and
// reads and writes can move fewer bytes than asked.
//
// Durability and crashes: a file's bytes reach the disk only at commit; the
// fake keeps, for every file written since, what a power loss would leave of
// it, and can record after every call what a crash (the process killed) and
// a power loss would leave of the whole disk.
//
// Misuse: the fake also polices its caller against the contract in
// core/platform.h. Every breach (a call on a file that is not open, a read
// after the end or after a failure, a write after a failed write, a replace
// of a file still open or not committed, a key read that nothing asked for,
// an error text for error 0, ...) is recorded in `misuse` and handed to the handler set with
// fake_platform::on_misuse: the unit tests fail the running test there, the
// fuzz target aborts. The call then fails with EBADF or EINVAL.

#ifndef MORVATEL_TESTING_FAKE_PLATFORM_H
#define MORVATEL_TESTING_FAKE_PLATFORM_H

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"

namespace morvatel {

// The calls of the platform interface, for fault injection and the record of
// a run.
enum class call {
    open_read,
    create_beside,
    commit,
    replace,
    remove,
    read,
    write,
    close,
    exists,
    is_same_file,
    is_same_open_file,
    open_standard_output,
    write_console,
    write_error_console,
    read_key,
    error_text,
};

const char* call_name(call which);

// A planned fault: the `nth` call (1 for the first) of `which` fails with
// `error`. For a read or a write, `count` is what moves first: a write takes
// `count` bytes (at most one fewer than asked) and fails; a read with error 0
// returns at most `count` bytes (at least 1) and succeeds, as a pipe may.
// For exists, a failure is a name that cannot be looked at (true); for
// read_key, a standard input that cannot be read (KEY_END_OF_INPUT); for the
// sameness checks, with error 0, a wrong "not the same" (as from a name
// swapped between two looks); for replace, a `count` not 0 is a replace that
// removed the old file and then failed, keeping the new one under its
// temporary name (only where it may replace one; else a plain failure). An empty `name` counts the
// calls on every file; else only those on files opened under that name.
struct fault {
    call which;
    int nth;
    int error;
    size_t count = 0;
    std::string name;

    // Filled in when the fault strikes: the position in the file then.
    bool struck = false;
    size_t position = 0;
};

// Every fault a fault table tries in a run that made `calls` (in order,
// without faults): at each call, with its count among the calls of its kind,
// a failure, and a short count or a wrong answer where the call has one
// (fault above); none at the calls that cannot fail by the contract
// (write_console, write_error_console, error_text).
std::vector<fault> faults_to_try(const std::vector<call>& calls);

// A fault's place and kind, for a table's message: "read #2 error 5 count 1".
std::string describe(const fault& f);

class fake_platform final : public platform {
  public:
    // The disk: contents of files by name, names of directories.
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
    // Names that exist but cannot be opened for reading.
    std::set<std::string> unreadable;
    // Names that can be read but not opened for writing.
    std::set<std::string> read_only;
    // Names that are devices: written into directly, never replaced.
    std::set<std::string> devices;
    // Whether the folder takes new files.
    bool folder_writable = true;
    // Second names of files: links[name] is the name in `files` that `name`
    // leads to, so both are one file.
    std::map<std::string, std::string> links;
    // Bytes the disk still takes; a write beyond takes what fits and fails
    // with ENOSPC.
    size_t disk_free = static_cast<size_t>(-1);
    // The most bytes one read returns; 0: as many as asked.
    size_t read_chunk = 0;

    // What was printed, and the keys still to be read (none left: the end of
    // standard input).
    std::string console;
    std::string error_console;
    std::string keys;
    int keys_read = 0;

    // The name under which standard input itself is opened ("/dev/stdin"),
    // or empty; `files` holds what it brings. When the input is opened under
    // that name the key is read at the terminal: from `terminal_keys`, or,
    // without a terminal (`has_terminal` false), not at all.
    std::string standard_input;
    bool has_terminal = true;
    std::string terminal_keys;

    // Files that come to stand on the disk while the run goes on (put there
    // by someone else): they appear right before the first replace.
    std::map<std::string, std::string> appearing;

    // The planned faults.
    std::vector<fault> faults;
    void fail(call which, int nth, int error, size_t count = 0, const std::string& name = "")
    {
        faults.push_back({which, nth, error, count, name});
    }

    // What happened: every call in order, the names closed in order, and
    // every misuse.
    std::vector<call> calls;
    int read_calls = 0;
    int write_calls = 0;
    std::vector<std::string> closed;
    std::vector<std::string> misuse;

    // What a power loss would leave of the files: their contents, but for
    // those written since their last commit, which have what they held then
    // (a file created since: empty).
    std::map<std::string, std::string> after_power_loss() const;

    // With `record_crashes`, before every call (so after the one before it):
    // what the files are, as a crash of the process leaves them, and what a
    // power loss would leave. The state after the last call is the fake's
    // own at the end.
    struct disk_state {
        call before;
        std::map<std::string, std::string> files;
        std::map<std::string, std::string> after_power_loss;
    };
    bool record_crashes = false;
    std::vector<disk_state> crashes;

    // What remove took away, by name: what a failed run had written.
    std::map<std::string, std::string> removed;

    // The name standard output's bytes go to in `files`.
    static inline const std::string STANDARD_OUTPUT = "<standard output>";
    // Where standard output leads (a redirection into a file of the disk).
    std::string standard_output = STANDARD_OUTPUT;

    // Opens `path` for writing, as create_beside does for a device: for the
    // streams' own tests. Not one of the calls.
    open_result open_write(const char* path);

    // Called at every misuse, after it is recorded; none: only recorded.
    static inline void (*on_misuse)(const std::string& what) = nullptr;

    open_result open_read(const char* path) override;
    replacement create_beside(const char* name) override;
    int commit(file_id file) override;
    replace_result replace(const char* temporary, const char* name, bool may_replace) override;
    int remove(const char* temporary) override;
    io_result read(file_id file, char* buffer, size_t size) override;
    io_result write(file_id file, const char* data, size_t size) override;
    int close(file_id file) override;
    bool exists(const char* name) override;
    same_result is_same_file(const char* path, file_id file, const char* name) override;
    same_result is_same_open_file(file_id one, file_id other) override;
    open_result open_standard_output() override;
    void write_console(const char* text, size_t size) override;
    void write_error_console(const char* text, size_t size) override;
    int read_key(file_id input) override;
    const char* error_text(int error) override;

    // Names of the files still open, as opened.
    std::vector<std::string> open_files() const;
    // How many times `which` was called.
    int count(call which) const;
    // The name in `files` that `name` leads to.
    std::string resolve(const std::string& name) const;

  private:
    struct open_file {
        std::string name;    // as opened
        std::string target;  // the name in `files` it leads to
        bool writable = false;
        size_t position = 0;
        bool open = true;
        bool ended = false;      // a read returned 0
        bool failed = false;     // a read or a write failed
        bool written = false;    // a write took bytes
        bool committed = false;  // committed since its last write
    };

    open_file* find(file_id file, const char* what);
    const open_file* find_open(const std::string& target) const;
    void report(const std::string& what);
    // Counts the call and returns the fault planned for it, if any.
    fault* strike(call which, const open_file* handle, const std::string& name = "");
    open_result open_handle(const std::string& path, const std::string& target, bool writable);

    std::vector<open_file> handles_;
    // What the files written since their last commit held then.
    std::map<std::string, std::string> durable_;
    // The temporary names made and not yet replaced or removed.
    std::set<std::string> temporaries_;
    std::string temporary_;  // the latest, for the port's memory
    int counts_[static_cast<int>(call::error_text) + 1] = {};
    int temporaries_made_ = 0;
    std::map<std::pair<call, std::string>, int> counts_by_name_;  // for faults with a name
    bool key_asked_ = false;
    int terminal_keys_read_ = 0;
    std::string error_text_;
};

}  // namespace morvatel

#endif  // MORVATEL_TESTING_FAKE_PLATFORM_H

// A platform in memory for the core's tests: files are strings, the console
// is a string, keys come from a string, and any open, read, write or close
// can be made to fail. It also polices its caller: a call on a file that is
// not open, or a read after the end, fails the running test.

#ifndef MORVATEL_TESTING_FAKE_PLATFORM_H
#define MORVATEL_TESTING_FAKE_PLATFORM_H

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"

namespace morvatel {

class fake_platform final : public platform {
  public:
    // The disk: names and contents of files, and names of directories.
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
    // Names that exist but cannot be opened for reading.
    std::set<std::string> unreadable;
    // Pairs of names that are one file (links).
    std::set<std::pair<std::string, std::string>> same_files;

    // What was printed, and the keys still to be read (none left: the end of
    // standard input).
    std::string console;
    std::string keys;
    int keys_read = 0;

    // Faults. An error number of 0 means no fault.
    int open_read_error = 0;
    int open_write_error = 0;
    int truncate_error = 0;
    int same_error = 0;                          // both identity checks fail with it
    int read_error = 0;                          // fails the read call numbered fail_read_at
    int fail_read_at = 0;                        // 1 for the first read call, 2 for the second, ...
    size_t read_chunk = 0;                       // the most bytes one read returns; 0: no limit
    size_t disk_free = static_cast<size_t>(-1);  // bytes the disk still takes
    int write_error = 0;                         // fails the write call numbered fail_write_at
    int fail_write_at = 0;
    int close_error = 0;  // fails closing the file named close_fails
    std::string close_fails;

    // What happened.
    int read_calls = 0;
    int write_calls = 0;
    std::vector<std::string> closed;  // names, in order of closing

    open_result open_read(const char* path) override;
    open_result open_write(const char* path) override;
    int truncate(file_id file) override;
    io_result read(file_id file, char* buffer, size_t size) override;
    io_result write(file_id file, const char* data, size_t size) override;
    int close(file_id file) override;
    bool exists(const char* name) override;
    same_result is_same_file(const char* path, file_id file, const char* name) override;
    same_result is_same_open_file(file_id one, file_id other) override;
    void write_console(const char* text, size_t size) override;
    int read_key() override;
    const char* error_text(int error) override;

    // Names of the files still open.
    std::vector<std::string> open_files() const;

  private:
    struct open_file {
        std::string name;
        size_t position = 0;
        bool open = true;
        bool ended = false;
    };
    open_file* find(file_id file);
    bool one_file(const std::string& one, const std::string& other) const;

    std::vector<open_file> handles_;
    std::string error_text_;
};

}  // namespace morvatel

#endif  // MORVATEL_TESTING_FAKE_PLATFORM_H

// The operating system as the converter sees it.
//
// The core (src/core) reaches files, the console and the keyboard only through
// this interface. A port implements it once, in its own source file that the
// build selects, and supplies a program entry that hands the command line and
// the stream buffers to run_conversion (driver.h). Nothing here may depend on
// the host: no system header, no #ifdef.
//
// Error numbers are the platform's own; the core never interprets them, it only
// carries them from a failing call to error_text. Zero always means "no error".

#ifndef MORVATEL_PLATFORM_PLATFORM_H
#define MORVATEL_PLATFORM_PLATFORM_H

#include <stddef.h>

namespace morvatel {

// An open file: a POSIX descriptor, a DOS handle, or whatever the port uses.
using file_id = int;

struct open_result {
    file_id file;  // valid only when error is 0
    int error;     // 0 on success, else the platform's error number
};

struct io_result {
    size_t count;  // bytes transferred
    int error;     // 0 on success, else the platform's error number
};

// The key read's result when standard input has ended before a key came.
constexpr int KEY_END_OF_INPUT = -1;

class platform {
  public:
    // Opens the file at `path` for reading, bytes untranslated. On success
    // returns the file and error 0. On failure returns the error number; a
    // path that names a directory or anything else that is not a readable
    // file is a failure (POSIX: EISDIR).
    virtual open_result open_read(const char* path) = 0;

    // Creates the file at `path` for writing, bytes untranslated: a missing
    // file is created with ordinary attributes, an existing one is cut to
    // length zero. On failure returns the error number and leaves an existing
    // file as it was wherever the system allows.
    virtual open_result create(const char* path) = 0;

    // Reads up to `size` bytes into `buffer`. On success returns the count
    // (0 only at the end of the file) and error 0. On failure returns error
    // not 0; the count is then meaningless. Interrupted calls are retried.
    virtual io_result read(file_id file, char* buffer, size_t size) = 0;

    // Writes all `size` bytes of `data`. On success returns count == size and
    // error 0. When the file takes fewer bytes (a full disk, a size limit)
    // returns the count it took and error not 0, also where the system itself
    // reports the short write as no error at all.
    virtual io_result write(file_id file, const char* data, size_t size) = 0;

    // Closes the file. Returns 0, or the error number of a failing close; the
    // file is released either way and must not be used again.
    virtual int close(file_id file) = 0;

    // True when anything at all stands under `name`: a file, also one that
    // cannot be read, a directory, a link (also one that leads nowhere).
    virtual bool exists(const char* name) = 0;

    // True when the open file `file`, opened from `path`, is the very file
    // that `name` names (under any name or link). False when it is not or
    // when that cannot be told.
    virtual bool is_same_file(const char* path, file_id file, const char* name) = 0;

    // Writes `size` bytes of a console message to standard output, each "\n"
    // a line end of the console, before it returns (a prompt without a line
    // end is visible before the key is awaited). Failures are not reported.
    virtual void write_console(const char* text, size_t size) = 0;

    // Waits for one key, without Enter and without echo by the system, echoes
    // a printable key at the user's screen, and returns its character code
    // (0 to 255; 0 for a key with no character code, such as a cursor key),
    // or KEY_END_OF_INPUT when standard input has ended.
    virtual int read_key() = 0;

    // The text for an error number, such as "No such file or directory".
    // Never null; the text stays valid until the next call.
    virtual const char* error_text(int error) = 0;

  protected:
    platform() = default;
    ~platform() = default;
    platform(const platform&) = default;
    platform& operator=(const platform&) = default;
};

}  // namespace morvatel

#endif  // MORVATEL_PLATFORM_PLATFORM_H

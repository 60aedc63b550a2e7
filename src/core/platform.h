// The operating system as the converter sees it: the whole of what a port
// provides.
//
// The core reaches files, the console and the keyboard only through this
// interface. A port fills it in once, as a `final` class in its own folder
// (src/ports/NAME/), and supplies the program entry: it declares the stream
// memory (stream_memory in driver.h), splits its command line into arguments,
// calls run_conversion and hands the result to its system as the exit status.
// Nothing here depends on the host: no system header, no #ifdef, and the core
// calls nothing else.
//
// Error numbers are the port's own (errno values, DOS error codes, ...); the
// core never interprets them, it only carries them from a failing call to
// error_text. Zero always means "no error", and every failing call returns an
// error number that is not zero.
//
// Who closes what: the core closes the output on every path once it is open,
// and the input after a conversion that reached the end; on the other paths
// (a refusal, a declined question, a failure) it leaves the input to the
// port's program exit, which closes what is still open, as every system does
// for a process that ends. A file is never used after it has been closed,
// whatever close returned. The core calls nothing concurrently and keeps no
// pointer that it passes in beyond the call.
//
// A run makes its calls in this order:
//
//   open_read(path)                          the input
//   is_same_file(path, input, "PELKORA.PL9") refuse before asking anything
//   exists("PELKORA.PL9")                    and, if so, read_key(input) once
//   create_beside("PELKORA.PL9")             the new file, under a temporary name
//   write(output, ...)  and  read(input, ...), interleaved
//   commit(output), close(output)
//   is_same_file(path, input, "PELKORA.PL9") the check that guards the replace
//   replace(temporary, "PELKORA.PL9", asked)  the one step that changes the name
//   close(input)
//
// with write_console and error_text wherever a message is printed. A run that
// fails after create_beside closes the output and calls remove(temporary), so
// that the folder is left as it was. The old file is never written (a port
// may open it for writing, unchanged, to learn whether it may be): until
// replace, a failure or a crash at any point leaves it whole.
//
// `asked` is true when the question was asked and answered with y or Y:
// only then may replace take the place of anything. When something has come
// to stand under the name during the run, the question comes at that point
// (read_key(input)); on y or Y the check and the replace are made again, now
// with `asked`; any other answer removes the temporary file and ends the run.
//
// Replacing a file needs room for the old file and the new one together.
//
// pl9text, the way back (run_text_export in text_export.h), changes no file
// and makes its calls in this order:
//
//   open_read(path)                     the address book file
//   open_standard_output()              where its text goes
//   is_same_open_file(input, output)    refuse to write the text into the input
//   read(input, ...)  and  write(output, ...), interleaved
//   close(output), close(input)
//
// with write_error_console and error_text wherever a message is printed.

#ifndef MORVATEL_CORE_PLATFORM_H
#define MORVATEL_CORE_PLATFORM_H

#include <stddef.h>

namespace morvatel {

// An open file: a POSIX descriptor, a DOS handle, an index into a port's own
// table, whatever the port uses.
using file_id = int;

struct open_result {
    file_id file;  // valid only when error is 0
    int error;     // 0 on success, else the port's error number
};

struct io_result {
    size_t count;  // bytes transferred
    int error;     // 0 on success, else the port's error number
};

// Whether two names or files are one file. When error is not 0 the answer
// could not be told, and `same` means nothing: the core then treats the two
// as possibly one and touches neither.
struct same_result {
    bool same;
    int error;
};

// The new file that create_beside made.
struct replacement {
    file_id file;           // valid only when error is 0
    const char* temporary;  // its temporary name, or null: the file is the name itself
    int error;              // 0 on success, else the port's error number
};

// What replace did.
struct replace_result {
    int error;  // 0 on success, else the port's error number
    // With an error: true when the old file is gone already and the new one
    // stays whole under its temporary name (on a system that cannot replace
    // in one step); false when the name is as it was.
    bool kept_temporary;
    // With an error, for a replace that was not to replace anything: true
    // when something stands under the name now, which was left as it is
    // (the temporary file stays, and the name is as it was).
    bool occupied = false;
};

// The key read's result when standard input has ended before a key came.
constexpr int KEY_END_OF_INPUT = -1;

class platform {
  public:
    // Opens the file at `path` for reading, bytes untranslated. On success
    // returns the file and error 0. On failure returns the error number; a
    // path that names a directory, or anything else that is not a file that
    // can be read, is a failure.
    virtual open_result open_read(const char* path) = 0;

    // Creates the new file that is to take the place of the file `name`,
    // empty and open for writing, bytes untranslated, under a new, unique
    // temporary name in the folder of the file that `name` leads to (through
    // links), created exclusively: nothing that already stands under that
    // name is ever opened, and names that stand already (made by anyone)
    // never make it fail: another is tried. It gets who may use the file it
    // will replace (its owner and group where permitted, its permission
    // bits, access list and extended attributes, or its attributes, as the
    // system has them), else what a new file gets; where some of that cannot
    // be copied it grants no one more than the old file did, and where even
    // that cannot be ensured it fails. The temporary name is returned in
    // `temporary`, in the port's memory, valid until replace or remove; the
    // port removes the file itself if the program is ended by a signal
    // (Ctrl-C, a hang-up, ...) before then. A port may keep the file without
    // any name until replace, so that not even a crash leaves it behind.
    //
    // When `name` stands for something that may not be written (a read-only
    // file, a directory), fails with that error and creates nothing; so it
    // does when the folder takes no new file. When `name` is not a regular
    // file (a device, a FIFO), nothing is created: `name` itself is opened
    // for writing, `temporary` is null, and the core then calls neither
    // replace nor remove.
    virtual replacement create_beside(const char* name) = 0;

    // Makes every byte written to the file, open for writing, durable: on
    // the disk, not only in the system's cache, so that a power loss after
    // replace finds the whole new file. Returns 0 or the error number. A
    // file that cannot be made durable (a device) returns 0.
    virtual int commit(file_id file) = 0;

    // Puts the closed, committed file `temporary` in the place of the file
    // that `name` leads to, in one step where the system can: afterwards
    // `name` leads to the new file, with the old file's attributes (hidden,
    // system) where the system has them, and the change itself is durable
    // where the system can tell. On failure `temporary` stays.
    //
    // With `may_replace` false (nothing stood under `name` when the run
    // looked, so nothing was asked) the new file takes the name only if
    // still nothing stands there, tested and taken in one step where the
    // system can (a rename that replaces nothing); when something does,
    // fails with `occupied` and touches neither.
    virtual replace_result replace(const char* temporary, const char* name, bool may_replace) = 0;

    // Removes the file `temporary` made by create_beside, closed. Returns 0
    // or the error number; the file then stays.
    virtual int remove(const char* temporary) = 0;

    // Reads up to `size` (at least 1) bytes into `buffer`. On success returns
    // the count (0 only at the end of the file) and error 0. On failure
    // returns error not 0; the count is then meaningless. Interrupted calls
    // are retried. The core reads no more once a read has returned 0 or
    // failed.
    virtual io_result read(file_id file, char* buffer, size_t size) = 0;

    // Writes all `size` (at least 1) bytes of `data`. On success returns
    // count == size and error 0. When the file takes fewer bytes (a full
    // disk, a size limit) returns the count it took and error not 0, also
    // where the system itself reports the short write as no error at all.
    // The core writes no more to a file once a write has failed.
    virtual io_result write(file_id file, const char* data, size_t size) = 0;

    // Closes the file. Returns 0, or the error number of a failing close (on
    // a file that was written, an error there may mean lost bytes); the file
    // is released either way.
    virtual int close(file_id file) = 0;

    // True when anything at all stands under `name`: a file, also one that
    // cannot be read, a directory, a link (also one that leads nowhere), and
    // also when the name cannot even be looked at. False only for a plain
    // "no such file".
    virtual bool exists(const char* name) = 0;

    // Whether the open file `file`, opened from `path`, is the very file that
    // `name` names, under any name, link or spelling. Nothing under `name`
    // (a plain "no such file") is {false, 0}; any other failure to tell is
    // its error number. Asked once before the question and once more right
    // before replace, so that nothing put under `name` meanwhile is replaced
    // when it is the input.
    virtual same_result is_same_file(const char* path, file_id file, const char* name) = 0;

    // Whether the open files `one` and `other` are one file, as when
    // standard output is the input itself (pl9text's text would be written
    // into the file it reads). Things without a file of their own, such as a
    // terminal or a pipe, are never the same as a file. Any failure to tell
    // is its error number. A port whose system cannot tell at all keeps this
    // default, which says that they are not the same.
    virtual same_result is_same_open_file(file_id one, file_id other)
    {
        (void)one;
        (void)other;
        return {false, 0};
    }

    // Writes `size` bytes of a console message to standard output, each "\n"
    // a line end of the console, before it returns (a prompt without a line
    // end is visible before the key is awaited). Failures are not reported.
    virtual void write_console(const char* text, size_t size) = 0;

    // Standard output as a file, for a program whose product is its output
    // (pl9text writes the text address book there): open for writing, bytes
    // untranslated also where the system would translate line ends, and used
    // with write and close like any file. On failure returns the error
    // number.
    virtual open_result open_standard_output() = 0;

    // Writes `size` bytes of a message to standard error, as write_console
    // does to standard output (pl9text's messages go there, so that they
    // stay out of its output). Failures are not reported.
    virtual void write_error_console(const char* text, size_t size) = 0;

    // Waits for one key, without Enter and without echo by the system,
    // echoes a printable key at the user's screen, and returns its character
    // code (0 to 255; 0 for a key with no character code, such as a cursor
    // key), or KEY_END_OF_INPUT when standard input has ended or cannot be
    // read. A console changed for the wait is put back before it returns.
    //
    // The answer never comes from the address book: when standard input is
    // the open file `input` itself (however the path named it: /dev/stdin,
    // CON, ...), the key is read at the user's terminal or console instead,
    // and where there is none, KEY_END_OF_INPUT is returned without reading
    // anything from standard input.
    virtual int read_key(file_id input) = 0;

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

#endif  // MORVATEL_CORE_PLATFORM_H

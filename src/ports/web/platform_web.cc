// The platform in a web page, over the calls that the page's script provides
// (the "morvatel" imports of the module).
//
// The script knows one input, the file the user picked or dropped, read in
// slices, and one output, gathered in memory until the user saves it:
// PELKORA.PL9 for the converter, ADDRBOOK.TXT (standard output) for the way
// back. The browser's own download asks before a file of that name is
// replaced, so nothing stands under that name here, and the input, which
// comes from the user's disk, is never the output, which does not reach it
// before the program is over. Error numbers are the script's own; it also
// gives their texts, which name the output by the name it was opened with.

#include "platform_web.h"

#include <stddef.h>

namespace {

// The script's calls. Those that give a file or a count return a negative
// error number when they fail.
#define MORVATEL_IMPORT(name) __attribute__((import_module("morvatel"), import_name(name)))

extern "C" {
MORVATEL_IMPORT("open_read") int web_open_read(const char* path);
MORVATEL_IMPORT("open_write") int web_open_write(const char* path);
MORVATEL_IMPORT("truncate") int web_truncate(int file);
MORVATEL_IMPORT("read") int web_read(int file, char* buffer, size_t size);
MORVATEL_IMPORT("write") int web_write(int file, const char* data, size_t size);
MORVATEL_IMPORT("close") int web_close(int file);
MORVATEL_IMPORT("write_console") void web_write_console(const char* text, size_t size);
// Puts at most `size` bytes of the error's text into `buffer`, with no
// terminating zero, and returns how many it put.
MORVATEL_IMPORT("error_text") size_t web_error_text(int error, char* buffer, size_t size);
}

#undef MORVATEL_IMPORT

morvatel::open_result opened(int result)
{
    return result < 0 ? morvatel::open_result{0, -result} : morvatel::open_result{result, 0};
}

class web_platform final : public morvatel::platform {
  public:
    morvatel::open_result open_read(const char* path) override
    {
        return opened(web_open_read(path));
    }

    // The output is gathered in the page and saved by the browser, whose
    // download is the step that replaces a file: here it is written into
    // directly, with no temporary name.
    morvatel::replacement create_beside(const char* name) override
    {
        const morvatel::open_result output = opened(web_open_write(name));
        if (output.error != 0) {
            return {0, nullptr, output.error};
        }
        if (const int error = web_truncate(output.file); error != 0) {
            web_close(output.file);
            return {0, nullptr, error};
        }
        return {output.file, nullptr, 0};
    }

    int commit(morvatel::file_id) override { return 0; }

    // Never called: create_beside gives no temporary name.
    morvatel::replace_result replace(const char*, const char*, bool) override { return {0, false}; }
    int remove(const char*) override { return 0; }

    morvatel::io_result read(morvatel::file_id file, char* buffer, size_t size) override
    {
        const int got = web_read(file, buffer, size);
        if (got < 0) {
            return {0, -got};
        }
        return {static_cast<size_t>(got), 0};
    }

    // The script takes all the bytes or, when it cannot, none of them.
    morvatel::io_result write(morvatel::file_id file, const char* data, size_t size) override
    {
        const int error = web_write(file, data, size);
        return {error == 0 ? size : 0, error};
    }

    int close(morvatel::file_id file) override { return web_close(file); }

    bool exists(const char*) override { return false; }

    morvatel::same_result is_same_file(const char*, morvatel::file_id, const char*) override
    {
        return {false, 0};
    }

    // The text a program writes as its product is gathered like a file the
    // user then saves.
    morvatel::open_result open_standard_output() override
    {
        return opened(web_open_write("ADDRBOOK.TXT"));
    }

    void write_console(const char* text, size_t size) override { web_write_console(text, size); }

    // The page shows every message in one place.
    void write_error_console(const char* text, size_t size) override
    {
        web_write_console(text, size);
    }

    // Never asked for, since PELKORA.PL9 never exists here.
    int read_key(morvatel::file_id) override { return morvatel::KEY_END_OF_INPUT; }

    const char* error_text(int error) override
    {
        const size_t size = web_error_text(error, error_text_, sizeof error_text_ - 1);
        error_text_[size < sizeof error_text_ ? size : sizeof error_text_ - 1] = '\0';
        return error_text_;
    }

  private:
    char error_text_[256] = {};
};

web_platform the_platform;

}  // namespace

namespace morvatel {

platform& open_web_platform()
{
    return the_platform;
}

}  // namespace morvatel

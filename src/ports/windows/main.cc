// Program entry on Windows, built with -municode: the arguments arrive as
// UTF-16 and reach the converter as UTF-8. Windows closes every handle still
// open when the process ends.

#include <stddef.h>

#include "core/driver.h"
#include "platform_windows.h"
#include "utf.h"

// The arguments as typed: a "*" or "?" in one is not a pattern of file names
// for the C runtime to expand.
extern "C" {
int _dowildcard = 0;
}

namespace {

// Large enough that a system call moves a good block; small enough that the
// program stays within a couple of hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 64 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

// A command line holds at most 32767 units, and so fewer arguments than
// that; each becomes at most UTF8_PER_UNIT bytes a unit and a zero byte.
constexpr size_t COMMAND_LINE_UNITS = 32768;

char argument_bytes[COMMAND_LINE_UNITS * morvatel::UTF8_PER_UNIT + COMMAND_LINE_UNITS];
const char* arguments[COMMAND_LINE_UNITS + 1];

size_t unit_count(const wchar_t* text)
{
    size_t count = 0;
    while (text[count] != L'\0') {
        ++count;
    }
    return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int count = 0;
    size_t used = 0;
    for (; count < argc && count < static_cast<int>(COMMAND_LINE_UNITS); ++count) {
        const size_t units = unit_count(argv[count]);
        if (units * morvatel::UTF8_PER_UNIT + 1 > sizeof argument_bytes - used) {
            break;  // cannot happen within the limit of a command line
        }
        arguments[count] = argument_bytes + used;
        used += morvatel::utf16_to_utf8(argv[count], units, argument_bytes + used);
        argument_bytes[used++] = '\0';
    }
    arguments[count] = nullptr;
    return morvatel::run_conversion(morvatel::open_windows_platform(), count, arguments, memory);
}

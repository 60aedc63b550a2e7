// The arguments of wmain in UTF-8, for both programs of the port.

#include "arguments.h"

#include <stddef.h>

#include "utf.h"

// The arguments as typed: a "*" or "?" in one is not a pattern of file names
// for the C runtime to expand.
extern "C" {
int _dowildcard = 0;
}

namespace morvatel {

namespace {

// A command line holds at most 32767 units, and so fewer arguments than
// that; each becomes at most UTF8_PER_UNIT bytes a unit and a zero byte.
constexpr size_t COMMAND_LINE_UNITS = 32768;

char argument_bytes[COMMAND_LINE_UNITS * UTF8_PER_UNIT + COMMAND_LINE_UNITS];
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

utf8_arguments arguments_as_utf8(int argc, wchar_t** argv)
{
    int count = 0;
    size_t used = 0;
    for (; count < argc && count < static_cast<int>(COMMAND_LINE_UNITS); ++count) {
        const size_t units = unit_count(argv[count]);
        if (units * UTF8_PER_UNIT + 1 > sizeof argument_bytes - used) {
            break;  // cannot happen within the limit of a command line
        }
        arguments[count] = argument_bytes + used;
        used += utf16_to_utf8(argv[count], units, argument_bytes + used);
        argument_bytes[used++] = '\0';
    }
    arguments[count] = nullptr;
    return {count, arguments};
}

}  // namespace morvatel

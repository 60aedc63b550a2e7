// Program entry of MORVATEL.EXE, built with -municode: the arguments arrive
// as UTF-16 and reach the converter as UTF-8. Windows closes every handle
// still open when the process ends.

#include "arguments.h"
#include "core/driver.h"
#include "platform_windows.h"

namespace {

// Large enough that a system call moves a good block; small enough that the
// program stays within a couple of hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 64 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const morvatel::utf8_arguments arguments = morvatel::arguments_as_utf8(argc, argv);
    return morvatel::run_conversion(morvatel::open_windows_platform(), arguments.count,
                                    arguments.values, memory);
}

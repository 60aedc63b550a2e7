// Program entry on POSIX systems.

#include "core/driver.h"
#include "platform_posix.h"

namespace {

// Large enough that a system call moves a good block; small enough that the
// program stays within a couple of hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 64 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

int main(int argc, char** argv)
{
    return morvatel::run_conversion(morvatel::open_posix_platform(), argc, argv, memory);
}

// Program entry on POSIX systems.

#include "core/driver.h"
#include "core/writer.h"
#include "platform_posix.h"

namespace {

// Large enough that a system call moves a good block; small enough that the
// program stays within a couple of hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 64 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

int main(int argc, char** argv)
{
#if defined(__x86_64__) || defined(__i386__)
    morvatel::use_wide_scans(__builtin_cpu_supports("avx2"));
#endif
    return morvatel::run_conversion(morvatel::open_posix_platform(), argc, argv, memory);
}

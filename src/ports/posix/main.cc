// Program entry on POSIX systems.

#include "core/driver.h"
#include "core/writer.h"
#include "platform_posix.h"
#include "processor.h"

namespace {

// Large enough that a system call moves a good block: 128 KiB reads and
// writes take about 7 % less time than 64 KiB ones on a large book, and
// larger ones gain little more. Small enough that the program stays within a
// few hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 128 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

}  // namespace

int main(int argc, char** argv)
{
    morvatel::use_wide_scans(morvatel::processor_has_avx2());
    return morvatel::run_conversion(morvatel::open_posix_platform(), argc, argv, memory);
}

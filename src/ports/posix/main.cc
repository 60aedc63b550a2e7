// Program entry on POSIX systems.

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "core/driver.h"
#include "core/writer.h"
#include "platform_posix.h"

namespace {

// Large enough that a system call moves a good block: 128 KiB reads and
// writes take about 7 % less time than 64 KiB ones on a large book, and
// larger ones gain little more. Small enough that the program stays within a
// few hundred KiB of its own memory.
constexpr unsigned STREAM_BUFFER_SIZE = 128 * 1024;

morvatel::stream_memory<STREAM_BUFFER_SIZE, STREAM_BUFFER_SIZE> memory;

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor has AVX2 and the system saves its registers. Asked
// of the processor directly: a few instructions, where the compiler's
// run-time check sets up a table of every feature first.
bool has_avx2()
{
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &a, &b, &c, &d) ||
        (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
        return false;
    }
    unsigned saved, high;
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
    if ((saved & 6) != 6) {  // SSE and AVX state
        return false;
    }
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#if defined(__x86_64__) || defined(__i386__)
    morvatel::use_wide_scans(has_avx2());
#endif
    return morvatel::run_conversion(morvatel::open_posix_platform(), argc, argv, memory);
}

// What the processor offers the core's block steps, asked of it directly: a
// few instructions, where the compiler's run-time check sets up a table of
// every feature first.

#ifndef MORVATEL_POSIX_PROCESSOR_H
#define MORVATEL_POSIX_PROCESSOR_H

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace morvatel {

// Whether the processor has AVX2, and BMI1 (which every processor with AVX2
// has, and the 32-byte steps count bits with), and the system saves its
// registers; false off x86.
inline bool processor_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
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
    return (b & bit_AVX2) != 0 && (b & bit_BMI) != 0;
#else
    return false;
#endif
}

}  // namespace morvatel

#endif  // MORVATEL_POSIX_PROCESSOR_H

// Linked into the fuzz target that runs the 32-byte (AVX2, BMI1) short-line steps:
// turns them on before the first input, where the processor has them.

#include "core/writer.h"

namespace {

const bool wide = [] {
    const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    morvatel::use_wide_scans(has_avx2);
    return has_avx2;
}();

}  // namespace

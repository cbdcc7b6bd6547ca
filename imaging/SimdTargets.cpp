// Which of Highway's instruction-set targets this x86-64 processor runs,
// and the one chosen for the vector loops: the two answers Highway's
// runtime dispatch asks for. Highway's own library gives them too, but it
// measures its timer when it loads, which cost every filter run about
// 5 ms of processor time; these follow the library's rules instead. A
// target counts when the processor has the features the library asks for
// it and the system saves the vector registers it uses (both of which
// __builtin_cpu_supports checks).
#include <hwy/targets.h>

namespace hwy {

int64_t SupportedTargets()
{
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
                      __builtin_cpu_supports("f16c") && __builtin_cpu_supports("lzcnt");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    const bool avx3dl = avx3 && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("vpclmulqdq") &&
                        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                        __builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx512vpopcntdq") &&
                        __builtin_cpu_supports("avx512bitalg");
    int64_t targets = HWY_EMU128 | HWY_SCALAR;
    if (ssse3)
        targets |= HWY_SSSE3;
    if (sse4)
        targets |= HWY_SSE4;
    if (avx2)
        targets |= HWY_AVX2;
    if (avx3)
        targets |= HWY_AVX3;
    if (avx3dl)
        targets |= HWY_AVX3_DL;
    return targets;
}

ChosenTarget& GetChosenTarget()
{
    static ChosenTarget chosen;
    return chosen;
}

}  // namespace hwy

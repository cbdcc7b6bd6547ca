// Which of Highway's instruction-set targets this x86-64 processor runs,
// and the one chosen for the vector loops: the two answers Highway's
// runtime dispatch asks for. Highway's own library gives them too, but it
// measures its timer when it loads, which cost every filter run about
// 5 ms of processor time. These follow the library's rules: a target
// counts when the processor has every feature of its group and the system
// saves the registers it uses. Read with CPUID directly, which GCC and
// Clang both offer (their __builtin_cpu_supports names differ).
#include <cpuid.h>

#include <cstdint>

#include <hwy/targets.h>

namespace {

struct Registers {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

Registers Leaf(unsigned leaf, unsigned sub = 0)
{
    Registers r;
    if (!__get_cpuid_count(leaf, sub, &r.a, &r.b, &r.c, &r.d))
        r = {};
    return r;
}

bool Bit(unsigned word, int bit) { return ((word >> bit) & 1u) != 0; }

// The register state the system saves on a task switch (XCR0).
std::uint64_t SavedState()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t{hi} << 32) | lo;
}

}  // namespace

namespace hwy {

int64_t SupportedTargets()
{
    const Registers one = Leaf(1);
    const Registers seven = Leaf(7, 0);
    const Registers ext = Leaf(0x80000001u);
    const bool ssse3 = Bit(one.d, 25) && Bit(one.d, 26) && Bit(one.c, 0) && Bit(one.c, 9);
    const bool sse4 = ssse3 && Bit(one.c, 19) && Bit(one.c, 20) && Bit(one.c, 1) && Bit(one.c, 25);
    bool avx2 = sse4 && Bit(one.c, 28) && Bit(seven.b, 5) && Bit(one.c, 12) && Bit(ext.c, 5) && Bit(seven.b, 3) &&
                Bit(seven.b, 8) && Bit(one.c, 29);
    bool avx3 = avx2 && Bit(seven.b, 16) && Bit(seven.b, 31) && Bit(seven.b, 17) && Bit(seven.b, 30);
    bool avx3dl = avx3 && Bit(seven.c, 11) && Bit(seven.c, 10) && Bit(seven.c, 1) && Bit(seven.c, 6) &&
                  Bit(seven.c, 9) && Bit(seven.c, 14) && Bit(seven.c, 12);
    // Without OS support for saving YMM (and opmask and ZMM) registers the
    // wider targets would lose their registers on a task switch.
    const std::uint64_t saved = Bit(one.c, 27) ? SavedState() : 0;
    if ((saved & 0x6) != 0x6)
        avx2 = avx3 = avx3dl = false;
    if ((saved & 0xE0) != 0xE0)
        avx3 = avx3dl = false;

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

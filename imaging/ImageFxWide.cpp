// The tone pass and the unsharp mask's inner loops for processors with
// 512-bit vectors and byte permutes. The tone pass takes 64 pixels at a
// time, does the tables as in-register lookups and the HSL step in single
// precision with exactly the operations of the portable loop, so both give
// the same bytes. Only functions marked with the target attribute use the
// wide instructions, and they are only called after the processor check.
#include "ImageFxWide.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's 512-bit intrinsics start from deliberately undefined vectors.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define ZELVO_WIDE 1
#endif

namespace zelvo::wide {

#ifdef ZELVO_WIDE

bool Available()
{
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return ok;
}

#define WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) static inline
#define WIDE_ENTRY __attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline))

namespace {

// Byte positions of the three channels inside 64 interleaved pixels and
// back; built once, plain data.
struct Shuffles {
    alignas(64) std::uint8_t lo[3][64];   // from bytes 0..127
    alignas(64) std::uint8_t hi[3][64];   // from bytes 64..191
    alignas(64) std::uint8_t out2[3][64]; // interleave: lane of B (0..63) or G (64..127)
    alignas(64) std::uint8_t outR[3][64]; // interleave: lane of R
    std::uint64_t fromHi[3];              // deinterleave lanes that need bytes 128..191
    std::uint64_t isRed[3];               // interleave bytes that are red
};

const Shuffles& Tables()
{
    static const Shuffles s = [] {
        Shuffles t{};
        for (int c = 0; c < 3; ++c) {
            t.fromHi[c] = 0;
            for (int i = 0; i < 64; ++i) {
                const int p = 3 * i + c;
                t.lo[c][i] = static_cast<std::uint8_t>(p & 127);
                t.hi[c][i] = static_cast<std::uint8_t>((p - 64) & 127);
                if (p >= 128)
                    t.fromHi[c] |= std::uint64_t{1} << i;
            }
        }
        for (int o = 0; o < 3; ++o) {
            t.isRed[o] = 0;
            for (int j = 0; j < 64; ++j) {
                const int p = 64 * o + j;
                const int lane = p / 3;
                const int c = p % 3;
                t.out2[o][j] = static_cast<std::uint8_t>(lane + (c == 1 ? 64 : 0));
                t.outR[o][j] = static_cast<std::uint8_t>(lane);
                if (c == 2)
                    t.isRed[o] |= std::uint64_t{1} << j;
            }
        }
        return t;
    }();
    return s;
}

struct Lut {
    __m512i q0, q1, q2, q3;
};

WIDE Lut LoadLut(const ByteTable& t)
{
    return {_mm512_loadu_si512(t.data()), _mm512_loadu_si512(t.data() + 64), _mm512_loadu_si512(t.data() + 128),
            _mm512_loadu_si512(t.data() + 192)};
}

WIDE __m512i Lookup(const Lut& t, __m512i v)
{
    const __m512i lo = _mm512_permutex2var_epi8(t.q0, v, t.q1);
    const __m512i hi = _mm512_permutex2var_epi8(t.q2, v, t.q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
}

WIDE __m512 F(float v)
{
    return _mm512_set1_ps(v);
}

// static_cast<float>(static_cast<int>(x)) for the small values here.
WIDE __m512 Trunc(__m512 x)
{
    return _mm512_roundscale_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

WIDE __m512 Quot(__m512 n, __m512 d)
{
    return Trunc(_mm512_div_ps(n, d));
}

template <int D>
WIDE __m512 QuotC(__m512 n)
{
    constexpr float kInv = 1.0f / D;
    constexpr float kNudge = 0.5f / D;
    return Trunc(_mm512_add_ps(_mm512_mul_ps(n, F(kInv)), F(kNudge)));
}

WIDE __m512 Select(__mmask16 k, __m512 yes, __m512 no)
{
    return _mm512_mask_blend_ps(k, no, yes);
}

WIDE __m512 Rise(__m512 diff, __m512 hue)
{
    const __m512 up = QuotC<42>(_mm512_add_ps(_mm512_mul_ps(diff, hue), F(21.0f)));
    const __m512 down = QuotC<42>(_mm512_add_ps(_mm512_mul_ps(diff, _mm512_sub_ps(F(170.0f), hue)), F(21.0f)));
    __m512 out = _mm512_setzero_ps();
    out = Select(_mm512_cmp_ps_mask(hue, F(170.0f), _CMP_LT_OQ), down, out);
    out = Select(_mm512_cmp_ps_mask(hue, F(127.0f), _CMP_LT_OQ), diff, out);
    out = Select(_mm512_cmp_ps_mask(hue, F(42.0f), _CMP_LT_OQ), up, out);
    return out;
}

// The saturation change of 16 pixels, operation for operation the
// portable block loop after its brightness step.
WIDE void Saturate16(__m512& r, __m512& g, __m512& b, __m512 delta)
{
    const __m512 mx = _mm512_max_ps(_mm512_max_ps(r, g), b);
    const __m512 mn = _mm512_min_ps(_mm512_min_ps(r, g), b);
    const __m512 range = _mm512_sub_ps(mx, mn);
    const __m512 sum = _mm512_add_ps(mx, mn);
    const __m512 l = QuotC<510>(_mm512_add_ps(_mm512_mul_ps(sum, F(255.0f)), F(255.0f)));
    const __mmask16 half = _mm512_cmp_ps_mask(l, F(127.0f), _CMP_LE_OQ);
    const __m512 x = Select(half, sum, _mm512_sub_ps(F(510.0f), sum));
    const __m512 xs = _mm512_max_ps(x, F(1.0f));
    __m512 s = Quot(_mm512_add_ps(_mm512_mul_ps(range, F(255.0f)), Quot(x, F(2.0f))), xs);
    const __mmask16 flat = _mm512_cmp_ps_mask(range, _mm512_setzero_ps(), _CMP_EQ_OQ);
    s = Select(flat, _mm512_setzero_ps(), s);
    s = _mm512_min_ps(F(255.0f), _mm512_max_ps(F(0.0f), _mm512_add_ps(s, delta)));
    const __m512 m2Dark = QuotC<255>(_mm512_add_ps(_mm512_mul_ps(l, _mm512_add_ps(F(255.0f), s)), F(127.0f)));
    const __m512 m2Light =
        _mm512_sub_ps(_mm512_add_ps(l, s), QuotC<255>(_mm512_add_ps(_mm512_mul_ps(l, s), F(127.0f))));
    const __m512 m2 = Select(half, m2Dark, m2Light);
    const __m512 m1 = _mm512_sub_ps(_mm512_mul_ps(F(2.0f), l), m2);
    const __m512 diff = _mm512_sub_ps(m2, m1);

    const __m512 rs = _mm512_max_ps(range, F(1.0f));
    const __m512 mid = _mm512_sub_ps(_mm512_sub_ps(_mm512_add_ps(_mm512_add_ps(r, g), b), mx), mn);
    const __m512 dMid =
        Quot(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(mx, mid), F(42.0f)), Quot(range, F(2.0f))), rs);
    const __mmask16 rMax = _mm512_cmp_ps_mask(r, mx, _CMP_EQ_OQ);
    const __mmask16 gMax = _mm512_cmp_ps_mask(g, mx, _CMP_EQ_OQ);
    const __mmask16 bMax = _mm512_cmp_ps_mask(b, mx, _CMP_EQ_OQ);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 rd = Select(rMax, zero, Select(_mm512_cmp_ps_mask(r, mn, _CMP_EQ_OQ), F(42.0f), dMid));
    const __m512 gd = Select(gMax, zero, Select(_mm512_cmp_ps_mask(g, mn, _CMP_EQ_OQ), F(42.0f), dMid));
    const __m512 bd = Select(bMax, zero, Select(_mm512_cmp_ps_mask(b, mn, _CMP_EQ_OQ), F(42.0f), dMid));
    const __m512 hRed = _mm512_sub_ps(bd, gd);
    const __m512 hGreen = _mm512_sub_ps(_mm512_add_ps(F(85.0f), rd), bd);
    const __m512 hBlue = _mm512_sub_ps(_mm512_add_ps(F(170.0f), gd), rd);
    __m512 h = Select(rMax, hRed, Select(gMax, hGreen, hBlue));
    h = Select(_mm512_cmp_ps_mask(h, zero, _CMP_LT_OQ), _mm512_add_ps(h, F(255.0f)), h);
    h = Select(flat, F(170.0f), h);
    __m512 hr = _mm512_add_ps(h, F(85.0f));
    hr = Select(_mm512_cmp_ps_mask(hr, F(255.0f), _CMP_GT_OQ), _mm512_sub_ps(hr, F(255.0f)), hr);
    __m512 hb = _mm512_sub_ps(h, F(85.0f));
    hb = Select(_mm512_cmp_ps_mask(hb, zero, _CMP_LT_OQ), _mm512_add_ps(hb, F(255.0f)), hb);
    r = _mm512_min_ps(F(255.0f), _mm512_add_ps(m1, Rise(diff, hr)));
    g = _mm512_min_ps(F(255.0f), _mm512_add_ps(m1, Rise(diff, h)));
    b = _mm512_min_ps(F(255.0f), _mm512_add_ps(m1, Rise(diff, hb)));
}

template <int Q>
WIDE void Saturate64(__m512i& r, __m512i& g, __m512i& b, __m512 delta)
{
    __m512 fr = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(r, Q)));
    __m512 fg = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(g, Q)));
    __m512 fb = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, Q)));
    Saturate16(fr, fg, fb, delta);
    r = _mm512_inserti32x4(r, _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(fr)), Q);
    g = _mm512_inserti32x4(g, _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(fg)), Q);
    b = _mm512_inserti32x4(b, _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(fb)), Q);
}

WIDE __m512i Channel(const Shuffles& t, int c, __m512i a0, __m512i a1, __m512i a2)
{
    const __m512i lo = _mm512_permutex2var_epi8(a0, _mm512_load_si512(t.lo[c]), a1);
    const __m512i hi = _mm512_permutex2var_epi8(a1, _mm512_load_si512(t.hi[c]), a2);
    return _mm512_mask_blend_epi8(t.fromHi[c], lo, hi);
}

WIDE __m512i Interleave(const Shuffles& t, int o, __m512i b, __m512i g, __m512i r)
{
    const __m512i bg = _mm512_permutex2var_epi8(b, _mm512_load_si512(t.out2[o]), g);
    const __m512i rr = _mm512_permutexvar_epi8(_mm512_load_si512(t.outR[o]), r);
    return _mm512_mask_blend_epi8(t.isRed[o], bg, rr);
}

WIDE_ENTRY void TonePixels(std::uint8_t* p, std::size_t chunks, const ToneStep& tone)
{
    const Shuffles& t = Tables();
    const Lut light = LoadLut(tone.lightTable);
    const Lut tb = LoadLut(tone.blue);
    const Lut tg = LoadLut(tone.green);
    const Lut tr = LoadLut(tone.red);
    const __m512i white = _mm512_set1_epi8(static_cast<char>(0xFF));
    const __m512 delta = F(static_cast<float>(tone.saturate));
    for (std::size_t n = 0; n < chunks; ++n, p += 192) {
        const __m512i a0 = _mm512_loadu_si512(p);
        const __m512i a1 = _mm512_loadu_si512(p + 64);
        const __m512i a2 = _mm512_loadu_si512(p + 128);
        __m512i b = Channel(t, 0, a0, a1, a2);
        __m512i g = Channel(t, 1, a0, a1, a2);
        __m512i r = Channel(t, 2, a0, a1, a2);
        if (tone.light) {
            // White pixels skip the brightness and contrast table.
            const __mmask64 keep = _mm512_cmpeq_epi8_mask(_mm512_and_si512(_mm512_and_si512(b, g), r), white);
            b = _mm512_mask_blend_epi8(keep, Lookup(light, b), b);
            g = _mm512_mask_blend_epi8(keep, Lookup(light, g), g);
            r = _mm512_mask_blend_epi8(keep, Lookup(light, r), r);
        }
        if (tone.saturate != 0) {
            Saturate64<0>(r, g, b, delta);
            Saturate64<1>(r, g, b, delta);
            Saturate64<2>(r, g, b, delta);
            Saturate64<3>(r, g, b, delta);
        }
        b = Lookup(tb, b);
        g = Lookup(tg, g);
        r = Lookup(tr, r);
        _mm512_storeu_si512(p, Interleave(t, 0, b, g, r));
        _mm512_storeu_si512(p + 64, Interleave(t, 1, b, g, r));
        _mm512_storeu_si512(p + 128, Interleave(t, 2, b, g, r));
    }
}

WIDE __m512 Load16(const std::uint8_t* s)
{
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
}

WIDE_ENTRY void BlurBytes(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                          std::size_t n, float w0, float w1, float w2)
{
    const __m512 k0 = F(w0), k1 = F(w1), k2 = F(w2), half = F(0.5f);
    for (std::size_t i = 0; i < n; i += 16) {
        __m512 sum = _mm512_mul_ps(k0, Load16(a + i));
        sum = _mm512_add_ps(sum, _mm512_mul_ps(k1, Load16(b + i)));
        sum = _mm512_add_ps(sum, _mm512_mul_ps(k2, Load16(c + i)));
        const __m512i v = _mm512_cvttps_epi32(_mm512_add_ps(half, sum));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtusepi32_epi8(v));
    }
}

WIDE_ENTRY void SharpenBytes(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount)
{
    const __m512i k = _mm512_set1_epi16(static_cast<short>(amount));
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t i = 0; i < n; i += 32) {
        const __m512i x = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i)));
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blur + i)));
        const __m512i r = _mm512_add_epi16(x, _mm512_mullo_epi16(_mm512_sub_epi16(x, b), k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm512_cvtusepi16_epi8(_mm512_max_epi16(r, zero)));
    }
}

}  // namespace

std::size_t Blur(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                 std::size_t n, float w0, float w1, float w2)
{
    if (!Available())
        return 0;
    const std::size_t done = n / 16 * 16;
    BlurBytes(a, b, c, out, done, w0, w1, w2);
    return done;
}

std::size_t Sharpen(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount)
{
    // The 16-bit sums hold for amounts up to 127.
    if (!Available() || amount < 0 || amount > 127)
        return 0;
    const std::size_t done = n / 32 * 32;
    SharpenBytes(v, blur, done, amount);
    return done;
}

std::size_t ApplyTone(std::uint8_t* pixels, std::size_t count, const ToneStep& tone)
{
    if (!Available())
        return 0;
    const std::size_t chunks = count / 64;
    TonePixels(pixels, chunks, tone);
    return chunks * 64;
}

#else

bool Available()
{
    return false;
}

std::size_t Blur(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t, float,
                 float, float)
{
    return 0;
}

std::size_t Sharpen(std::uint8_t*, const std::uint8_t*, std::size_t, int)
{
    return 0;
}

std::size_t ApplyTone(std::uint8_t*, std::size_t, const ToneStep&)
{
    return 0;
}

#endif

}  // namespace zelvo::wide

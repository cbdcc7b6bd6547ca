// The pixel loops of the unsharp mask and the tone pass, written once with
// Highway and compiled for each instruction set; the best one the
// processor has is taken at the first call (ZELVO_SIMD forces another).
// Every target does the float steps of the plain formulas in their order,
// with no fused multiply-add (the file is built with -ffp-contract=off), so
// all of them give the same bytes. Lanes past the end of a line are done
// in a padded copy, never read or written in place.

// AVX3_DL brings the byte permutes that make the 256-entry tables cheap.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
// Keep the plain C++ target on every processor, so it can be forced and
// checked; SSSE3 adds nothing over it that these loops use.
#define HWY_COMPILE_ALL_ATTAINABLE
#define HWY_DISABLED_TARGETS HWY_SSSE3

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/ImageFxWide.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "imaging/ImageFxWide.h"

HWY_BEFORE_NAMESPACE();
namespace zelvo::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Scratch for one vector of pixels past the end of a line.
constexpr std::size_t kPad = HWY_MAX_BYTES;
static_assert(kPad <= 256, "scratch lives on the stack");

// Runs f(a, b, c, out) over whole vectors of lanes bytes, then once over a
// zero-padded copy of the rest.
template <class F>
void Lines(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out, std::size_t n,
           std::size_t lanes, F&& f)
{
    // b and c may be absent (null): no offset is applied to them then.
    const auto at = [](const std::uint8_t* p, std::size_t i) { return p ? p + i : p; };
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        f(a + i, at(b, i), at(c, i), out + i);
    if (i == n)
        return;
    alignas(64) std::uint8_t ta[kPad] = {}, tb[kPad] = {}, tc[kPad] = {}, to[kPad] = {};
    const std::size_t rest = n - i;
    std::memcpy(ta, a + i, rest);
    if (b)
        std::memcpy(tb, b + i, rest);
    if (c)
        std::memcpy(tc, c + i, rest);
    std::memcpy(to, out + i, rest);
    f(ta, tb, tc, to);
    std::memcpy(out + i, to, rest);
}

void BlurImpl(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out, std::size_t n,
              float w0, float w1, float w2)
{
    const hn::ScalableTag<float> df;
    const hn::Rebind<std::int32_t, decltype(df)> di;
    const hn::Rebind<std::uint8_t, decltype(df)> d8;
    const auto k0 = hn::Set(df, w0), k1 = hn::Set(df, w1), k2 = hn::Set(df, w2), half = hn::Set(df, 0.5f);
    const auto max = hn::Set(di, 255);
    const auto load = [&](const std::uint8_t* p) { return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, p))); };
    Lines(a, b, c, out, n, hn::Lanes(d8),
          [&](const std::uint8_t* pa, const std::uint8_t* pb, const std::uint8_t* pc, std::uint8_t* po) {
              auto sum = hn::Mul(k0, load(pa));
              sum = hn::Add(sum, hn::Mul(k1, load(pb)));
              sum = hn::Add(sum, hn::Mul(k2, load(pc)));
              const auto v = hn::Min(hn::ConvertTo(di, hn::Add(half, sum)), max);
              hn::StoreU(hn::DemoteTo(d8, v), d8, po);
          });
}

// x + amount * (x - blur), limited: in 16-bit lanes when the sums fit
// there, else in 32-bit ones.
template <typename T>
void SharpenLanes(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount)
{
    const hn::ScalableTag<T> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const auto k = hn::Set(d, static_cast<T>(amount));
    const auto zero = hn::Zero(d);
    const auto max = hn::Set(d, T{255});
    Lines(v, blur, nullptr, v, n, hn::Lanes(d8),
          [&](const std::uint8_t* pv, const std::uint8_t* pb, const std::uint8_t*, std::uint8_t* po) {
              const auto x = hn::PromoteTo(d, hn::LoadU(d8, pv));
              const auto b = hn::PromoteTo(d, hn::LoadU(d8, pb));
              const auto r = hn::Add(x, hn::Mul(hn::Sub(x, b), k));
              // Limited before the narrowing, which does not saturate
              // every 32-bit value on every target.
              hn::StoreU(hn::DemoteTo(d8, hn::Min(hn::Max(r, zero), max)), d8, po);
          });
}

void SharpenImpl(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount)
{
    // |x - blur| <= 255: 16 bits hold 255 + 127 * 255.
    if (amount >= 0 && amount <= 127)
        SharpenLanes<std::int16_t>(v, blur, n, amount);
    else
        SharpenLanes<std::int32_t>(v, blur, n, amount);
}

// ---- tone pass

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// The integer model's divisions in single precision: every operand is an
// integer below 2^17 and every divisor at most 510, so n / d rounded to
// float never crosses an integer (that would need d * (n/d + 1) near 2^24)
// and truncation gives the exact integer quotient.
HWY_INLINE VF Quot(VF n, VF d) { return hn::Trunc(hn::Div(n, d)); }

// The same for a constant divisor D in {42, 255, 510} with n below 2^17:
// n times the rounded reciprocal is within 3e-4 of n / D, far less than
// the 0.5 / D added, and a fraction never exceeds 1 - 1 / D.
template <int D>
HWY_INLINE VF QuotC(DF df, VF n)
{
    constexpr float kInv = 1.0f / D;
    constexpr float kNudge = 0.5f / D;
    return hn::Trunc(hn::Add(hn::Mul(n, hn::Set(df, kInv)), hn::Set(df, kNudge)));
}

HWY_INLINE VF Rise(DF df, VF diff, VF hue)
{
    const auto up = QuotC<42>(df, hn::Add(hn::Mul(diff, hue), hn::Set(df, 21.0f)));
    const auto down = QuotC<42>(df, hn::Add(hn::Mul(diff, hn::Sub(hn::Set(df, 170.0f), hue)), hn::Set(df, 21.0f)));
    auto out = hn::Zero(df);
    out = hn::IfThenElse(hn::Lt(hue, hn::Set(df, 170.0f)), down, out);
    out = hn::IfThenElse(hn::Lt(hue, hn::Set(df, 127.0f)), diff, out);
    out = hn::IfThenElse(hn::Lt(hue, hn::Set(df, 42.0f)), up, out);
    return out;
}

// Brightness and contrast by the table's own float formula, limited
// before truncation.
HWY_INLINE VF Light(DF df, VF v, VF scale, VF offset)
{
    const auto t = hn::Add(hn::Add(hn::Mul(hn::Sub(v, hn::Set(df, 128.0f)), scale), offset), hn::Set(df, 0.5f));
    return hn::Trunc(hn::Min(hn::Set(df, 255.0f), hn::Max(hn::Zero(df), t)));
}

// RgbToHsl, saturation + delta limited to 0..255, HslToRgb in the integer
// model (HSLMAX = RGBMAX = 255: HSLMAX / 6 = 42, / 12 = 21, / 3 = 85), in
// single precision; the integer divisions are exact there.
HWY_INLINE void Saturate(DF df, VF& r, VF& g, VF& b, VF delta)
{
    const auto zero = hn::Zero(df);
    const auto c255 = hn::Set(df, 255.0f);
    const auto mx = hn::Max(hn::Max(r, g), b);
    const auto mn = hn::Min(hn::Min(r, g), b);
    const auto range = hn::Sub(mx, mn);
    const auto sum = hn::Add(mx, mn);
    const auto l = QuotC<510>(df, hn::Add(hn::Mul(sum, c255), c255));
    const auto half = hn::Le(l, hn::Set(df, 127.0f));
    const auto x = hn::IfThenElse(half, sum, hn::Sub(hn::Set(df, 510.0f), sum));
    const auto xs = hn::Max(x, hn::Set(df, 1.0f));
    auto s = Quot(hn::Add(hn::Mul(range, c255), Quot(x, hn::Set(df, 2.0f))), xs);
    const auto flat = hn::Eq(range, zero);
    s = hn::IfThenElse(flat, zero, s);
    s = hn::Min(c255, hn::Max(zero, hn::Add(s, delta)));
    const auto m2Dark = QuotC<255>(df, hn::Add(hn::Mul(l, hn::Add(c255, s)), hn::Set(df, 127.0f)));
    const auto m2Light = hn::Sub(hn::Add(l, s), QuotC<255>(df, hn::Add(hn::Mul(l, s), hn::Set(df, 127.0f))));
    const auto m2 = hn::IfThenElse(half, m2Dark, m2Light);
    const auto m1 = hn::Sub(hn::Mul(hn::Set(df, 2.0f), l), m2);
    const auto diff = hn::Sub(m2, m1);

    // Hue deltas: 0 for the largest channel, 42 for the smallest; only the
    // middle one needs the division.
    const auto c42 = hn::Set(df, 42.0f);
    const auto rs = hn::Max(range, hn::Set(df, 1.0f));
    const auto mid = hn::Sub(hn::Sub(hn::Add(hn::Add(r, g), b), mx), mn);
    const auto dMid = Quot(hn::Add(hn::Mul(hn::Sub(mx, mid), c42), Quot(range, hn::Set(df, 2.0f))), rs);
    const auto rMax = hn::Eq(r, mx), gMax = hn::Eq(g, mx);
    const auto rd = hn::IfThenElse(rMax, zero, hn::IfThenElse(hn::Eq(r, mn), c42, dMid));
    const auto gd = hn::IfThenElse(gMax, zero, hn::IfThenElse(hn::Eq(g, mn), c42, dMid));
    const auto bd = hn::IfThenElse(hn::Eq(b, mx), zero, hn::IfThenElse(hn::Eq(b, mn), c42, dMid));
    const auto hRed = hn::Sub(bd, gd);
    const auto hGreen = hn::Sub(hn::Add(hn::Set(df, 85.0f), rd), bd);
    const auto hBlue = hn::Sub(hn::Add(hn::Set(df, 170.0f), gd), rd);
    auto h = hn::IfThenElse(rMax, hRed, hn::IfThenElse(gMax, hGreen, hBlue));
    h = hn::IfThenElse(hn::Lt(h, zero), hn::Add(h, c255), h);
    h = hn::IfThenElse(flat, hn::Set(df, 170.0f), h);
    auto hr = hn::Add(h, hn::Set(df, 85.0f));
    hr = hn::IfThenElse(hn::Gt(hr, c255), hn::Sub(hr, c255), hr);
    auto hb = hn::Sub(h, hn::Set(df, 85.0f));
    hb = hn::IfThenElse(hn::Lt(hb, zero), hn::Add(hb, c255), hb);
    r = hn::Min(c255, hn::Add(m1, Rise(df, diff, hr)));
    g = hn::Min(c255, hn::Add(m1, Rise(df, diff, h)));
    b = hn::Min(c255, hn::Add(m1, Rise(df, diff, hb)));
}

using D8 = hn::ScalableTag<std::uint8_t>;
using V8 = hn::Vec<D8>;

#if HWY_TARGET == HWY_AVX3_DL
#define ZELVO_BYTE_PERMUTE 1
// A 256-entry table as four registers; a lookup is two two-register
// permutes and a blend on the index's top bit.
struct Lut {
    __m512i q0, q1, q2, q3;
    explicit Lut(const ByteTable& t)
        : q0(_mm512_loadu_si512(t.data())), q1(_mm512_loadu_si512(t.data() + 64)),
          q2(_mm512_loadu_si512(t.data() + 128)), q3(_mm512_loadu_si512(t.data() + 192))
    {
    }
    HWY_INLINE V8 operator()(V8 v) const
    {
        const __m512i lo = _mm512_permutex2var_epi8(q0, v.raw, q1);
        const __m512i hi = _mm512_permutex2var_epi8(q2, v.raw, q3);
        return V8{_mm512_mask_blend_epi8(_mm512_movepi8_mask(v.raw), lo, hi)};
    }
};
#endif

// The tone step over one vector of pixels (Lanes(D8) of them) at a time,
// with its tables and constants set up once per pass.
class Tone {
public:
    explicit Tone(const ToneStep& tone)
        : tone_(tone), delta_(hn::Set(df_, static_cast<float>(tone.saturate))), scale_(hn::Set(df_, tone.lightScale)),
          offset_(hn::Set(df_, tone.lightOffset))
#ifdef ZELVO_BYTE_PERMUTE
          ,
          light_(tone.lightTable), blue_(tone.blue), green_(tone.green), red_(tone.red)
#endif
    {
    }

    void operator()(std::uint8_t* p) const
    {
        if (tone_.saturate == 0)
            Tables(p);
        else
            Saturated(p);
    }

private:
    // Brightness and contrast, then the channel tables.
    void Tables(std::uint8_t* p) const
    {
#ifdef ZELVO_BYTE_PERMUTE
        V8 b, g, r;
        hn::LoadInterleaved3(d8_, p, b, g, r);
        if (tone_.light) {
            // White pixels skip the brightness and contrast table.
            const auto keep = hn::Eq(hn::And(hn::And(b, g), r), hn::Set(d8_, 0xFF));
            b = hn::IfThenElse(keep, b, light_(b));
            g = hn::IfThenElse(keep, g, light_(g));
            r = hn::IfThenElse(keep, r, light_(r));
        }
        hn::StoreInterleaved3(blue_(b), green_(g), red_(r), d8_, p);
#else
        // Without byte permutes a table is best read one byte at a time.
        const ByteTable& lt = tone_.lightTable;
        for (std::size_t i = 0; i < hn::Lanes(d8_); ++i) {
            std::uint8_t* q = p + i * 3;
            std::uint8_t b = q[0], g = q[1], r = q[2];
            if (tone_.light && !(b == 255 && g == 255 && r == 255)) {
                b = lt[b];
                g = lt[g];
                r = lt[r];
            }
            q[0] = tone_.blue[b];
            q[1] = tone_.green[g];
            q[2] = tone_.red[r];
        }
#endif
    }

    // Brightness and contrast by formula, the saturation change in single
    // precision a quarter vector at a time, then the channel tables.
    void Saturated(std::uint8_t* p) const
    {
        const hn::Rebind<std::int32_t, DF> di;
        const hn::Rebind<std::uint8_t, DF> dq;  // a quarter of d8_
        alignas(64) std::uint8_t cb[kPad], cg[kPad], cr[kPad];
        V8 b, g, r;
        hn::LoadInterleaved3(d8_, p, b, g, r);
        hn::StoreU(b, d8_, cb);
        hn::StoreU(g, d8_, cg);
        hn::StoreU(r, d8_, cr);
        const auto toFloat = [&](const std::uint8_t* s) {
            return hn::ConvertTo(df_, hn::PromoteTo(di, hn::LoadU(dq, s)));
        };
        const auto toBytes = [&](VF v, std::uint8_t* s) { hn::StoreU(hn::DemoteTo(dq, hn::ConvertTo(di, v)), dq, s); };
        const auto white = hn::Set(df_, 765.0f);
        const std::size_t lanes = hn::Lanes(d8_);
        for (std::size_t i = 0; i < lanes; i += hn::Lanes(df_)) {
            auto fr = toFloat(cr + i), fg = toFloat(cg + i), fb = toFloat(cb + i);
            if (tone_.light) {
                // The table step leaves white pixels alone.
                const auto keep = hn::Eq(hn::Add(hn::Add(fr, fg), fb), white);
                fr = hn::IfThenElse(keep, fr, Light(df_, fr, scale_, offset_));
                fg = hn::IfThenElse(keep, fg, Light(df_, fg, scale_, offset_));
                fb = hn::IfThenElse(keep, fb, Light(df_, fb, scale_, offset_));
            }
            Saturate(df_, fr, fg, fb, delta_);
            toBytes(fr, cr + i);
            toBytes(fg, cg + i);
            toBytes(fb, cb + i);
        }
#ifdef ZELVO_BYTE_PERMUTE
        hn::StoreInterleaved3(blue_(hn::LoadU(d8_, cb)), green_(hn::LoadU(d8_, cg)), red_(hn::LoadU(d8_, cr)), d8_, p);
#else
        for (std::size_t i = 0; i < lanes; ++i) {
            p[i * 3] = tone_.blue[cb[i]];
            p[i * 3 + 1] = tone_.green[cg[i]];
            p[i * 3 + 2] = tone_.red[cr[i]];
        }
#endif
    }

    const ToneStep& tone_;
    const D8 d8_;
    const DF df_;
    const VF delta_, scale_, offset_;
#ifdef ZELVO_BYTE_PERMUTE
    const Lut light_, blue_, green_, red_;
#endif
};

void ToneImpl(std::uint8_t* pixels, std::size_t count, const ToneStep& tone)
{
    const Tone step(tone);
    const std::size_t lanes = hn::Lanes(D8());
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        step(pixels + i * 3);
    if (i == count)
        return;
    alignas(64) std::uint8_t tail[3 * kPad] = {};
    const std::size_t rest = (count - i) * 3;
    std::memcpy(tail, pixels + i * 3, rest);
    step(tail);
    std::memcpy(pixels + i * 3, tail, rest);
}

#undef ZELVO_BYTE_PERMUTE

}  // namespace zelvo::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zelvo::simd {

HWY_EXPORT(BlurImpl);
HWY_EXPORT(SharpenImpl);
HWY_EXPORT(ToneImpl);

namespace {

std::string NameOf(std::int64_t target)
{
    if (target == HWY_EMU128 || target == HWY_SCALAR)
        return "scalar";
    std::string name = hwy::TargetName(target);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return name;
}

std::vector<std::int64_t> Runnable()
{
    std::vector<std::int64_t> out;
    for (std::int64_t bits = hwy::SupportedTargets() & HWY_TARGETS; bits != 0; bits &= bits - 1)
        out.push_back(bits & -bits);
    return out;
}

std::atomic<std::int64_t>& Current()
{
    static std::atomic<std::int64_t> current{0};
    return current;
}

bool Choose(std::string_view name)
{
    const std::vector<std::int64_t> runnable = Runnable();
    for (std::int64_t t : runnable)
        if (name.empty() ? t == runnable.front() : NameOf(t) == name) {
            hwy::GetChosenTarget().Update(t);
            Current() = t;
            return true;
        }
    return false;
}

// The environment's choice, once, before the first loop runs; a name this
// processor cannot run leaves the best target.
void Ready()
{
    static const bool once = [] {
        const char* env = std::getenv("ZELVO_SIMD");
        if (!env || !Choose(env))
            Choose("");
        return true;
    }();
    (void)once;
}

}  // namespace

std::vector<std::string> Targets()
{
    std::vector<std::string> names;
    for (std::int64_t t : Runnable())
        names.push_back(NameOf(t));
    return names;
}

bool UseTarget(std::string_view name)
{
    Ready();
    return Choose(name);
}

std::string CurrentTarget()
{
    Ready();
    return NameOf(Current());
}

void Blur(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out, std::size_t n,
          float w0, float w1, float w2)
{
    Ready();
    HWY_DYNAMIC_DISPATCH(BlurImpl)(a, b, c, out, n, w0, w1, w2);
}

void Sharpen(std::uint8_t* v, const std::uint8_t* blur, std::size_t n, int amount)
{
    Ready();
    HWY_DYNAMIC_DISPATCH(SharpenImpl)(v, blur, n, amount);
}

void ApplyTone(std::uint8_t* pixels, std::size_t count, const ToneStep& tone)
{
    Ready();
    HWY_DYNAMIC_DISPATCH(ToneImpl)(pixels, count, tone);
}

}  // namespace zelvo::simd
#endif  // HWY_ONCE

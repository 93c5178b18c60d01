// Non-separable blend kernels (Hue, Saturation, Color, Luminosity) on SSE4.1: their clipping step
// needs 32-bit multiplication and signed 32-bit minimum and maximum.
#if defined(__i386__) || defined(__x86_64__)

#include <smmintrin.h>

#include "simd/blend_kernels_isa.h"
#include "simd/lane_math_sse2.h"

using namespace qxhal_sse2;

namespace {

// Four pixels, one 32-bit lane each.
struct Rgb32 {
  __m128i blue, green, red;
};

// Quotient of signed 32-bit lanes computed in single precision and truncated toward zero by the
// conversion back; integers of the size met here, such as Lum's sums of at most 25500, convert to
// float exactly.
__m128i DivTrunc32(__m128i n, __m128i d) {
  return _mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(d)));
}

// The weights add up to 100, so pure red 255 gives 30 × 255 = 7650 and a luminosity of 76.
__m128i Lum(const Rgb32& c) {
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(c.red, _mm_set1_epi32(30)),
                                                  _mm_mullo_epi32(c.green, _mm_set1_epi32(59))),
                                    _mm_mullo_epi32(c.blue, _mm_set1_epi32(11)));
  return DivTrunc32(sum, _mm_set1_epi32(100));
}

__m128i Max3(const Rgb32& c) { return _mm_max_epi32(_mm_max_epi32(c.blue, c.green), c.red); }
__m128i Min3(const Rgb32& c) { return _mm_min_epi32(_mm_min_epi32(c.blue, c.green), c.red); }
__m128i Sat(const Rgb32& c) { return _mm_sub_epi32(Max3(c), Min3(c)); }

// Zero lanes of a divisor become 1; their quotients are discarded by the caller's masks.
__m128i NonZero(__m128i d) {
  return _mm_or_si128(d, _mm_and_si128(_mm_cmpeq_epi32(d, _mm_setzero_si128()), _mm_set1_epi32(1)));
}

// Keeps the hue of c and gives it saturation sat: the largest component becomes sat, the middle
// one (mid − min) × sat / (max − min), the smallest 0, and a gray pixel all 0. For blue 10, green
// 200, red 50 and sat 100: green 100, red 4000 / 190 = 21, blue 0.
Rgb32 SetSat(const Rgb32& c, __m128i sat) {
  const __m128i mx = Max3(c), mn = Min3(c);
  const __m128i md =
      _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(c.blue, c.green), c.red), _mm_add_epi32(mx, mn));
  const __m128i md2 =
      DivTrunc32(_mm_mullo_epi32(_mm_sub_epi32(md, mn), sat), NonZero(_mm_sub_epi32(mx, mn)));
  const __m128i flat = _mm_cmpeq_epi32(mx, mn);
  auto one = [&](__m128i v) {
    // The maximum test is applied last, so a component tied with the maximum gets sat; a component
    // equal to neither the maximum nor the middle gets 0.
    const __m128i r =
        _mm_blendv_epi8(_mm_and_si128(_mm_cmpeq_epi32(v, md), md2), sat, _mm_cmpeq_epi32(v, mx));
    return _mm_andnot_si128(flat, r);
  };
  return {one(c.blue), one(c.green), one(c.red)};
}

// Pulls out-of-range components toward the luminosity l: values below 0 by l / (l − min), values
// above 255 by (255 − l) / (max − l). With l 100 and min −20, −20 becomes 100 − 120 × 100 / 120 =
// 0; with l 200 and max 300, 300 becomes 200 + 100 × 55 / 100 = 255.
Rgb32 ClipColor(const Rgb32& c) {
  const __m128i l = Lum(c), n = Min3(c), x = Max3(c);
  const __m128i under = _mm_cmplt_epi32(n, _mm_setzero_si128());
  const __m128i over = _mm_cmpgt_epi32(x, _mm_set1_epi32(255));
  const __m128i under_den = NonZero(_mm_sub_epi32(l, n));
  const __m128i over_den = NonZero(_mm_sub_epi32(x, l));
  const __m128i over_scale = _mm_sub_epi32(_mm_set1_epi32(255), l);
  auto one = [&](__m128i v) {
    const __m128i diff = _mm_sub_epi32(v, l);
    const __m128i lifted = _mm_add_epi32(l, DivTrunc32(_mm_mullo_epi32(diff, l), under_den));
    const __m128i lowered =
        _mm_add_epi32(l, DivTrunc32(_mm_mullo_epi32(diff, over_scale), over_den));
    // Where a pixel is both under and over, the under correction wins because its blend is applied
    // last.
    return _mm_blendv_epi8(_mm_blendv_epi8(v, lowered, over), lifted, under);
  };
  return {one(c.blue), one(c.green), one(c.red)};
}

Rgb32 SetLum(const Rgb32& c, __m128i lum) {
  const __m128i d = _mm_sub_epi32(lum, Lum(c));
  return ClipColor({_mm_add_epi32(c.blue, d), _mm_add_epi32(c.green, d), _mm_add_epi32(c.red, d)});
}

template <int kMode>
Rgb32 Blend(const Rgb32& cs, const Rgb32& cb) {
  switch (kMode) {
    // Mode 21 is Hue and fills table entry 0 (mode − 21); any kMode other than 21-23 takes the
    // Luminosity rule.
    case 21: return SetLum(SetSat(cs, Sat(cb)), Lum(cb));
    case 22: return SetLum(SetSat(cb, Sat(cs)), Lum(cb));
    case 23: return SetLum(cs, Lum(cb));
    default: return SetLum(cb, Lum(cs));
  }
}

template <int kMode>
void Kernel(const QXHAL_Lanes* s_blue, const QXHAL_Lanes* s_green, const QXHAL_Lanes* s_red,
            const QXHAL_Lanes* b_blue, const QXHAL_Lanes* b_green, const QXHAL_Lanes* b_red,
            QXHAL_Lanes* r_blue, QXHAL_Lanes* r_green, QXHAL_Lanes* r_red) {
  const __m128i sb = Load(s_blue), sg = Load(s_green), sr = Load(s_red);
  const __m128i bb = Load(b_blue), bg = Load(b_green), br = Load(b_red);
  const Rgb32 lo = Blend<kMode>({WidenLo(sb), WidenLo(sg), WidenLo(sr)},
                                {WidenLo(bb), WidenLo(bg), WidenLo(br)});
  const Rgb32 hi = Blend<kMode>({WidenHi(sb), WidenHi(sg), WidenHi(sr)},
                                {WidenHi(bb), WidenHi(bg), WidenHi(br)});
  // _mm_packs_epi32 narrows with signed saturation, putting lanes 0-3 from lo and lanes 4-7 from
  // hi.
  Store(r_blue, _mm_packs_epi32(lo.blue, hi.blue));
  Store(r_green, _mm_packs_epi32(lo.green, hi.green));
  Store(r_red, _mm_packs_epi32(lo.red, hi.red));
}

}  // namespace

const QXHAL_KernelTable& QXHAL_KernelTableSse41() {
  static const QXHAL_KernelTable kTable = [] {
    // Starts from the SSE2 table so the separable entries stay the SSE2 kernels, then replaces its
    // four portable non-separable entries; entry k serves mode 21 + k.
    QXHAL_KernelTable t = QXHAL_KernelTableSse2();
    t.non_separable[0] = Kernel<21>;
    t.non_separable[1] = Kernel<22>;
    t.non_separable[2] = Kernel<23>;
    t.non_separable[3] = Kernel<24>;
    return t;
  }();
  return kTable;
}

#endif

// Separable blend kernels on SSE2; the portable kernels are the reference they are tested against.
#if defined(__i386__) || defined(__x86_64__)

#include "simd/blend_kernels_isa.h"
#include "simd/lane_math_sse2.h"

using namespace qxhal_sse2;

namespace {

__m128i Multiply(__m128i s, __m128i b) { return Div255(_mm_mullo_epi16(s, b)); }

__m128i Screen(__m128i s, __m128i b) {
  return _mm_sub_epi16(_mm_add_epi16(s, b), Div255(_mm_mullo_epi16(s, b)));
}

__m128i HardLight(__m128i s, __m128i b) {
  const __m128i low = _mm_cmplt_epi16(s, _mm_set1_epi16(128));
  const __m128i s2 = _mm_add_epi16(s, s);
  const __m128i dark = Div255(_mm_mullo_epi16(s2, b));
  const __m128i light = Screen(_mm_sub_epi16(s2, _mm_set1_epi16(255)), b);
  return Select(low, dark, light);
}

__m128i ColorDodge(__m128i s, __m128i b) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i q = _mm_min_epi16(DivU16(_mm_mullo_epi16(b, c255), _mm_sub_epi16(c255, s)), c255);
  return Select(_mm_cmpeq_epi16(s, c255), c255, q);
}

__m128i ColorBurn(__m128i s, __m128i b) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i q = _mm_min_epi16(DivU16(_mm_mullo_epi16(_mm_sub_epi16(c255, b), c255), s), c255);
  return _mm_andnot_si128(_mm_cmpeq_epi16(s, _mm_setzero_si128()), _mm_sub_epi16(c255, q));
}

__m128i SoftLight(__m128i s, __m128i b) {
  const __m128i c255 = _mm_set1_epi16(255);
  // Dark half: b - (255 - 2s) b (255 - b) / 65025, the product kept on 32 bits.
  const __m128i a = _mm_mullo_epi16(_mm_sub_epi16(c255, _mm_add_epi16(s, s)), b);
  __m128i plo, phi;
  MulWide(a, _mm_sub_epi16(c255, b), plo, phi);
  const __m128 d65025 = _mm_set1_ps(65025.0f);
  const __m128i qlo = _mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(plo), d65025));
  const __m128i qhi = _mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(phi), d65025));
  const __m128i dark =
      _mm_max_epi16(_mm_sub_epi16(b, _mm_packs_epi32(qlo, qhi)), _mm_setzero_si128());
  // Light half: b + (2s - 255) max(0, D[b] - b) / 255.
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), b);
  for (int i = 0; i < 8; ++i) lanes[i] = QXHAL_SoftLightTable[lanes[i] & 255];
  const __m128i d =
      _mm_max_epi16(_mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)), b),
                    _mm_setzero_si128());
  const __m128i t = _mm_sub_epi16(_mm_add_epi16(s, s), c255);
  const __m128i light = _mm_add_epi16(b, Div255(_mm_mullo_epi16(t, d)));
  return Select(_mm_cmplt_epi16(s, _mm_set1_epi16(128)), dark, light);
}

__m128i Exclusion(__m128i s, __m128i b) {
  // 2sb / 255 as sb / 127.5: sb reaches 65025, so the quotient is taken on 32-bit lanes.
  __m128i plo, phi;
  MulWide(s, b, plo, phi);
  const __m128 d = _mm_set1_ps(255.0f);
  const __m128i qlo = _mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(_mm_add_epi32(plo, plo)), d));
  const __m128i qhi = _mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(_mm_add_epi32(phi, phi)), d));
  return _mm_sub_epi16(_mm_add_epi16(s, b), _mm_packs_epi32(qlo, qhi));
}

__m128i Normal(__m128i s, __m128i) { return s; }
// HardLight with source and backdrop exchanged.
__m128i Overlay(__m128i s, __m128i b) { return HardLight(b, s); }
__m128i Darken(__m128i s, __m128i b) { return _mm_min_epi16(s, b); }
__m128i Lighten(__m128i s, __m128i b) { return _mm_max_epi16(s, b); }
__m128i Difference(__m128i s, __m128i b) {
  return _mm_sub_epi16(_mm_max_epi16(s, b), _mm_min_epi16(s, b));
}

// One mode's lane rule applied to both halves of sixteen values.
template <__m128i (*kRule)(__m128i, __m128i)>
void Kernel(const QXHAL_Lanes* s_lo, const QXHAL_Lanes* s_hi, const QXHAL_Lanes* b_lo,
            const QXHAL_Lanes* b_hi, QXHAL_Lanes* r_lo, QXHAL_Lanes* r_hi) {
  Store(r_lo, kRule(Load(s_lo), Load(b_lo)));
  Store(r_hi, kRule(Load(s_hi), Load(b_hi)));
}

}  // namespace

const QXHAL_KernelTable& QXHAL_KernelTableSse2() {
  // Hue, Saturation, Color and Luminosity need 32-bit multiplication and minimum: below SSE4.1
  // they run the portable kernels.
  static const QXHAL_KernelTable kTable = [] {
    QXHAL_KernelTable t = *QXHAL_KernelTableFor(QXHAL_ISA_PORTABLE);
    const QXHAL_SeparableKernel separable[12] = {
        Kernel<Normal>,    Kernel<Multiply>,  Kernel<Screen>,     Kernel<Overlay>,
        Kernel<Darken>,    Kernel<Lighten>,   Kernel<ColorDodge>, Kernel<ColorBurn>,
        Kernel<HardLight>, Kernel<SoftLight>, Kernel<Difference>, Kernel<Exclusion>};
    for (int i = 0; i < 12; ++i) t.separable[i] = separable[i];
    return t;
  }();
  return kTable;
}

#endif

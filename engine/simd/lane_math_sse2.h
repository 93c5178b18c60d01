#ifndef SIMD_LANE_MATH_SSE2_H_
#define SIMD_LANE_MATH_SSE2_H_

// Inline lane arithmetic shared by the vector files; include only from files built with -msse2
// or above.
#include <emmintrin.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif
#include <cstdint>

#include "simd/blend_kernels.h"

// Internal linkage throughout: files built with different -m flags include this header, and a
// shared inline copy could hand SSE4.1 code to a caller that must run on SSE2 alone.
namespace qxhal_sse2 {
namespace {

inline __m128i Load(const QXHAL_Lanes* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p->lane));
}
inline void Store(QXHAL_Lanes* p, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p->lane), v);
}

// x / 255 truncated, exact for every unsigned 16-bit x.
inline __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline __m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// Byte and select helpers in the best form of the including file's instruction set.
#ifdef __SSE4_1__
inline __m128i Lo8(__m128i v) { return _mm_cvtepu8_epi16(v); }
// Lanes of `if_set` where `mask` is set, else of `if_clear`.
inline __m128i Pick(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_blendv_epi8(if_clear, if_set, mask);
}
#else
inline __m128i Lo8(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Pick(__m128i mask, __m128i if_set, __m128i if_clear) {
  return Select(mask, if_set, if_clear);
}
#endif
inline __m128i Hi8(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline __m128i LoadU(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// n / d truncated toward zero for integral floats with d > 0 and |n| < 2^24. The operands convert
// exactly and the rounded quotient can reach the next integer only if the true one lies within
// 2^-24 of it relatively, closer than the 1/d that any non-integral quotient keeps from it.
inline __m128 DivTrunc(__m128 n, __m128 d) {
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(n, d)));
}

// Unsigned 16-bit lanes to two halves of 32-bit lanes and back (signed saturation).
inline __m128i WidenLo(__m128i v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }
inline __m128i WidenHi(__m128i v) { return _mm_unpackhi_epi16(v, _mm_setzero_si128()); }
// Signed 16-bit lanes to 32-bit.
inline __m128i WidenLoSigned(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHiSigned(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

// Unsigned 16-bit numerators over unsigned 16-bit divisors, truncated, signed-saturated; lanes
// with a zero divisor hold garbage that the caller masks.
inline __m128i DivU16(__m128i n, __m128i d) {
  const __m128i one = _mm_set1_epi32(1);
  __m128i dlo = WidenLo(d), dhi = WidenHi(d);
  dlo = _mm_or_si128(dlo, _mm_and_si128(_mm_cmpeq_epi32(dlo, _mm_setzero_si128()), one));
  dhi = _mm_or_si128(dhi, _mm_and_si128(_mm_cmpeq_epi32(dhi, _mm_setzero_si128()), one));
  const __m128 qlo = DivTrunc(_mm_cvtepi32_ps(WidenLo(n)), _mm_cvtepi32_ps(dlo));
  const __m128 qhi = DivTrunc(_mm_cvtepi32_ps(WidenHi(n)), _mm_cvtepi32_ps(dhi));
  return _mm_packs_epi32(_mm_cvttps_epi32(qlo), _mm_cvttps_epi32(qhi));
}

// Full 32-bit products of unsigned 16-bit lanes, low and high halves.
inline void MulWide(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
  const __m128i l = _mm_mullo_epi16(a, b), h = _mm_mulhi_epu16(a, b);
  lo = _mm_unpacklo_epi16(l, h);
  hi = _mm_unpackhi_epi16(l, h);
}

}  // namespace
}  // namespace qxhal_sse2

#endif  // SIMD_LANE_MATH_SSE2_H_

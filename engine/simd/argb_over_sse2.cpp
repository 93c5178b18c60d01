// Normal-mode ARGB over ARGB on the caller's rows. Runs of opaque or transparent source pixels
// (most of an antialiased shape) skip the arithmetic. The SSE4.1 and AVX2 files build this source
// again under their own flags and names: SSE2 works sixteen pixels per step on 16-bit lanes, the
// other two one vector of pixels per step with a multiply-add for the colours.
#if defined(__i386__) || defined(__x86_64__)

#include <cstring>

#include "simd/argb_run.h"
#include "simd/lane_math_sse2.h"

#ifdef __SSE4_1__
#include <smmintrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif

#ifndef QXHAL_ARGB_OVER_NAME
#define QXHAL_ARGB_OVER_NAME QXHAL_ArgbOver_Sse2
#endif

using namespace qxhal_sse2;

namespace {

// The fourth bytes of sixteen pixels in four vectors, as sixteen bytes.
inline __m128i FourthBytes(const __m128i* p) {
  const __m128i a01 = _mm_packs_epi32(_mm_srli_epi32(p[0], 24), _mm_srli_epi32(p[1], 24));
  const __m128i a23 = _mm_packs_epi32(_mm_srli_epi32(p[2], 24), _mm_srli_epi32(p[3], 24));
  return _mm_packus_epi16(a01, a23);
}

// Ratio of the alpha rule on eight lanes: 255 over a transparent backdrop, 0 without cover,
// else cover * 255 / alpha; the quotient is below 2^17 over a divisor of at most 255, so the
// truncated single-precision quotient is exact.
inline __m128i RatioOf(__m128i cover, __m128i alpha, __m128i back) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  const __m128i n = _mm_mullo_epi16(cover, c255);
  const __m128i d = _mm_max_epi16(alpha, _mm_set1_epi16(1));
  const __m128 qlo = _mm_div_ps(_mm_cvtepi32_ps(WidenLo(n)), _mm_cvtepi32_ps(WidenLo(d)));
  const __m128 qhi = _mm_div_ps(_mm_cvtepi32_ps(WidenHi(n)), _mm_cvtepi32_ps(WidenHi(d)));
  const __m128i q = _mm_packs_epi32(_mm_cvttps_epi32(qlo), _mm_cvttps_epi32(qhi));
  return Pick(_mm_cmpeq_epi16(back, zero), c255, _mm_andnot_si128(_mm_cmpeq_epi16(cover, zero), q));
}

}  // namespace

#if defined(__SSE4_1__)
// One step is a vector of pixels (eight with AVX2, four with SSE4.1) with every pixel's alpha
// values in its own 32-bit lane. The colour bytes are widened within each 128-bit half (pixels 0
// and 1 of the half, then 2 and 3), so that the final pack puts them back in place without a
// permute across halves. QXV(op) names the intrinsic of the build's vector width.
namespace {
#ifdef __AVX2__
#define QXV(op) _mm256_##op
#define QXV_SI(op) _mm256_##op##_si256
typedef __m256i QxVec;
typedef __m256 QxVecF;
constexpr int kPixels = 8;
constexpr int kAllBytes = -1;  // movemask of a vector of set bytes
// The clip bytes of a step, one per 32-bit lane.
inline QxVec ClipLanes(const uint8_t* clip) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(clip)));
}
// Byte `first` and `first` + 4 of each 128-bit half, eight times each.
inline QxVec SpreadMask(char first) {
  const char f = first, g = static_cast<char>(first + 4);
  return _mm256_setr_epi8(f, f, f, f, f, f, f, f, g, g, g, g, g, g, g, g, f, f, f, f, f, f, f, f, g,
                          g, g, g, g, g, g, g);
}
#else
#define QXV(op) _mm_##op
#define QXV_SI(op) _mm_##op##_si128
typedef __m128i QxVec;
typedef __m128 QxVecF;
constexpr int kPixels = 4;
constexpr int kAllBytes = 0xFFFF;
inline QxVec ClipLanes(const uint8_t* clip) {
  int32_t four;
  memcpy(&four, clip, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
}
inline QxVec SpreadMask(char first) {
  const char f = first, g = static_cast<char>(first + 4);
  return _mm_setr_epi8(f, f, f, f, f, f, f, f, g, g, g, g, g, g, g, g);
}
#endif
}  // namespace

void QXHAL_ARGB_OVER_NAME(const QXHAL_ArgbOverArgs& a) {
  // Held in locals: the stores through the rows could alias the argument block and would make
  // every step reload it.
  const uint8_t* const src_row = a.src;
  uint8_t* const dest_row = a.dest;
  const uint8_t* const clip = a.clip;
  const int width = a.width;
  const QxVec zero = QXV_SI(setzero)(), fourth = QXV(set1_epi32)(static_cast<int>(0xFF000000u));
  // x / 255 as (x * 0x8081) >> 23 on 16-bit lanes; values below 2^16 held in 32-bit lanes divide
  // the same way, their high halves staying 0.
  QxVec k8081 = QXV(set1_epi16)(static_cast<short>(0x8081));
  QxVec lane255 = QXV(set1_epi32)(255);
  // The colour step pairs each source byte with its backdrop byte and weighs the pair by
  // (ratio, 255 - ratio) in one multiply-add. That instruction takes its second operand as signed
  // bytes, so the colours enter offset by -128, which takes 128 x 255 off every sum.
  const QxVec offset8 = QXV(set1_epi8)(static_cast<char>(0x80));
  QxVec offset_sum = QXV(set1_epi16)(128 * 255);
  // A pixel's ratio (the low byte of its 32-bit lane) into both bytes of the four 16-bit lanes
  // of its bytes; the complement turns the second byte of each lane into 255 - ratio.
  const QxVec spread_lo = SpreadMask(0), spread_hi = SpreadMask(8);
  const QxVec complement = QXV(set1_epi16)(static_cast<short>(0xFF00));
  // Opaque to the compiler, which otherwise rebuilds these broadcasts inside the loop from
  // immediates (two shuffle-port instructions each) rather than keep them in registers.
  __asm__("" : "+x"(k8081), "+x"(lane255), "+x"(offset_sum));
  int p0 = 0;
  for (; p0 + kPixels <= width; p0 += kPixels) {
    uint8_t* dest = dest_row + static_cast<size_t>(p0) * 4;
    const QxVec s =
        QXV_SI(loadu)(reinterpret_cast<const QxVec*>(src_row + static_cast<size_t>(p0) * 4));
    QxVec cover = QXV(srli_epi32)(s, 24);
    bool full, none;
    if (clip) {
      cover = QXV(srli_epi32)(
          QXV(mulhi_epu16)(QXV(mullo_epi16)(cover, ClipLanes(clip + p0)), k8081), 7);
      full = QXV(movemask_epi8)(QXV(cmpeq_epi32)(cover, lane255)) == kAllBytes;
      none = QXV(movemask_epi8)(QXV(cmpeq_epi32)(cover, zero)) == kAllBytes;
    } else {
      // Without clip the cover is the fourth byte itself: test those bytes directly.
      full = QXV_SI(testc)(s, fourth) != 0;
      none = QXV_SI(testz)(s, fourth) != 0;
    }
    // Full cover: the source colour at alpha 255 whatever lies below.
    if (full) {
      QXV_SI(storeu)(reinterpret_cast<QxVec*>(dest), QXV_SI(or)(s, fourth));
      continue;
    }
    const QxVec d = QXV_SI(loadu)(reinterpret_cast<const QxVec*>(dest));
    const QxVec back = QXV(srli_epi32)(d, 24);
    // No cover: a transparent backdrop takes the source colour and stays transparent, every
    // other pixel stays as it is.
    if (none) {
      const QxVec no_back = QXV(cmpeq_epi32)(back, zero);
      if (QXV(movemask_epi8)(no_back) != 0) QXV_SI(storeu)
      (reinterpret_cast<QxVec*>(dest), QXV(blendv_epi8)(d, QXV_SI(andnot)(fourth, s), no_back));
      continue;
    }
    const QxVec product =
        QXV(srli_epi32)(QXV(mulhi_epu16)(QXV(mullo_epi16)(back, cover), k8081), 7);
    const QxVec alpha = QXV(sub_epi32)(QXV(add_epi32)(back, cover), product);
    // cover * 255 / alpha below 2^17 over at most 255: the truncated quotient is exact and at
    // most 255. A transparent backdrop under no cover divides 0 by 0; the NaN truncates to
    // 0x80000000, which the unsigned minimum turns into the 255 that such a pixel takes.
    const QxVecF q =
        QXV(div_ps)(QXV(cvtepi32_ps)(QXV(mullo_epi16)(cover, lane255)), QXV(cvtepi32_ps)(alpha));
    const QxVec ratio = QXV(min_epu32)(QXV(cvttps_epi32)(q), lane255);
    const QxVec w_lo = QXV_SI(xor)(QXV(shuffle_epi8)(ratio, spread_lo), complement);
    const QxVec w_hi = QXV_SI(xor)(QXV(shuffle_epi8)(ratio, spread_hi), complement);
    const QxVec s_off = QXV_SI(xor)(s, offset8), d_off = QXV_SI(xor)(d, offset8);
    // s * r + b * (255 - r), at most 65025: exact in unsigned 16-bit lanes.
    const QxVec sum_lo =
        QXV(add_epi16)(QXV(maddubs_epi16)(w_lo, QXV(unpacklo_epi8)(s_off, d_off)), offset_sum);
    const QxVec sum_hi =
        QXV(add_epi16)(QXV(maddubs_epi16)(w_hi, QXV(unpackhi_epi8)(s_off, d_off)), offset_sum);
    const QxVec packed = QXV(packus_epi16)(QXV(srli_epi16)(QXV(mulhi_epu16)(sum_lo, k8081), 7),
                                           QXV(srli_epi16)(QXV(mulhi_epu16)(sum_hi, k8081), 7));
    QXV_SI(storeu)
    (reinterpret_cast<QxVec*>(dest),
     QXV_SI(or)(QXV_SI(andnot)(fourth, packed), QXV(slli_epi32)(alpha, 24)));
  }
#undef QXV
#undef QXV_SI
#else
void QXHAL_ARGB_OVER_NAME(const QXHAL_ArgbOverArgs& a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u)),
                all = _mm_set1_epi8(static_cast<char>(-1));
  int p0 = 0;
  for (; p0 + 16 <= a.width; p0 += 16) {
    const uint8_t* src = a.src + static_cast<size_t>(p0) * 4;
    uint8_t* dest = a.dest + static_cast<size_t>(p0) * 4;
    __m128i s[4], d[4];
    for (int q = 0; q < 4; ++q) s[q] = LoadU(src + q * 16);
    __m128i cover8 = FourthBytes(s);
    if (a.clip) {
      const __m128i c8 = LoadU(a.clip + p0);
      cover8 = _mm_packus_epi16(Div255(_mm_mullo_epi16(Lo8(cover8), Lo8(c8))),
                                Div255(_mm_mullo_epi16(Hi8(cover8), Hi8(c8))));
    }
    // Full cover: the source colour at alpha 255 whatever lies below.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(cover8, all)) == 0xFFFF) {
      for (int q = 0; q < 4; ++q) StoreU(dest + q * 16, _mm_or_si128(s[q], fourth));
      continue;
    }
    for (int q = 0; q < 4; ++q) d[q] = LoadU(dest + q * 16);
    const __m128i da8 = FourthBytes(d);
    const __m128i no_back8 = _mm_cmpeq_epi8(da8, zero);
    // No cover: a transparent backdrop takes the source colour and stays transparent, every
    // other pixel stays as it is.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(cover8, zero)) == 0xFFFF) {
      if (_mm_movemask_epi8(no_back8) == 0) continue;
      for (int q = 0; q < 4; ++q) {
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(d[q], fourth), zero);
        StoreU(dest + q * 16, Pick(empty, _mm_andnot_si128(fourth, s[q]), d[q]));
      }
      continue;
    }
    __m128i ratio8, alpha8;
    {
      const __m128i c_lo = Lo8(cover8), c_hi = Hi8(cover8);
      const __m128i b_lo = Lo8(da8), b_hi = Hi8(da8);
      const __m128i al_lo =
          _mm_sub_epi16(_mm_add_epi16(b_lo, c_lo), Div255(_mm_mullo_epi16(b_lo, c_lo)));
      const __m128i al_hi =
          _mm_sub_epi16(_mm_add_epi16(b_hi, c_hi), Div255(_mm_mullo_epi16(b_hi, c_hi)));
      ratio8 = _mm_packus_epi16(RatioOf(c_lo, al_lo, b_lo), RatioOf(c_hi, al_hi, b_hi));
      alpha8 = _mm_packus_epi16(al_lo, al_hi);
    }
    // Each pixel's ratio over its four bytes, and its alpha in the fourth byte.
    const __m128i r2[2] = {_mm_unpacklo_epi8(ratio8, ratio8), _mm_unpackhi_epi8(ratio8, ratio8)};
    const __m128i a2[2] = {_mm_unpacklo_epi8(zero, alpha8), _mm_unpackhi_epi8(zero, alpha8)};
    const __m128i c255 = _mm_set1_epi16(255);
    for (int q = 0; q < 4; ++q) {
      const __m128i r4 = (q & 1) ? _mm_unpackhi_epi16(r2[q >> 1], r2[q >> 1])
                                 : _mm_unpacklo_epi16(r2[q >> 1], r2[q >> 1]);
      const __m128i a4 =
          (q & 1) ? _mm_unpackhi_epi16(zero, a2[q >> 1]) : _mm_unpacklo_epi16(zero, a2[q >> 1]);
      const __m128i r_lo = Lo8(r4), r_hi = Hi8(r4);
      const __m128i lo = Div255(_mm_add_epi16(_mm_mullo_epi16(Lo8(d[q]), _mm_sub_epi16(c255, r_lo)),
                                              _mm_mullo_epi16(Lo8(s[q]), r_lo)));
      const __m128i hi = Div255(_mm_add_epi16(_mm_mullo_epi16(Hi8(d[q]), _mm_sub_epi16(c255, r_hi)),
                                              _mm_mullo_epi16(Hi8(s[q]), r_hi)));
      StoreU(dest + q * 16, _mm_or_si128(_mm_andnot_si128(fourth, _mm_packus_epi16(lo, hi)), a4));
    }
  }
#endif
  if (p0 < a.width) {
    QXHAL_ArgbOverArgs tail = a;
    tail.src += static_cast<size_t>(p0) * 4;
    tail.dest += static_cast<size_t>(p0) * 4;
    if (tail.clip) tail.clip += p0;
    tail.width = a.width - p0;
    QXHAL_ArgbOver_Portable(tail);
  }
}

#endif

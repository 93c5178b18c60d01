// The plane rules on 128-bit vectors, sixteen pixels per step on 16-bit lanes; every per-pixel
// case is a lane mask. The SSE4.1 file builds this source again under its own flag and name.
#if defined(__i386__) || defined(__x86_64__)

#include "simd/lane_math_sse2.h"
#include "simd/plane_runs.h"

#ifdef __SSE4_1__
#include <smmintrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif

#ifndef QXHAL_PLANE_RUNS_TABLE
#define QXHAL_PLANE_RUNS_TABLE QXHAL_PlaneRunsSse2
#endif

using namespace qxhal_sse2;

namespace {

// A function, not a namespace-scope constant: this file is built again for higher instruction
// sets, and a constant's run-time initializer would run those instructions before any processor
// check.
inline __m128i Zero() { return _mm_setzero_si128(); }

inline __m128i Load8(const uint8_t* p) {
  return Lo8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline void Store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

// cover * 255 / alpha for alpha >= cover (lanes of alpha 0 give 0): the quotient is at most 255,
// so a truncated single-precision quotient is exact, one conversion each way.
inline __m128i Ratio(__m128i cover, __m128i alpha) {
  const __m128i n = _mm_mullo_epi16(cover, _mm_set1_epi16(255));
  const __m128i d = _mm_max_epi16(alpha, _mm_set1_epi16(1));
  const __m128 lo = _mm_div_ps(_mm_cvtepi32_ps(WidenLo(n)), _mm_cvtepi32_ps(WidenLo(d)));
  const __m128 hi = _mm_div_ps(_mm_cvtepi32_ps(WidenHi(n)), _mm_cvtepi32_ps(WidenHi(d)));
  return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
}

// (b * (255 - k) + x * k) / 255 on 16-bit lanes of 0-255.
inline __m128i Merge(__m128i b, __m128i x, __m128i k) {
  const __m128i c255 = _mm_set1_epi16(255);
  return Div255(_mm_add_epi16(_mm_mullo_epi16(b, _mm_sub_epi16(c255, k)), _mm_mullo_epi16(x, k)));
}
inline __m128i Union(__m128i a, __m128i b) {
  return _mm_sub_epi16(_mm_add_epi16(a, b), Div255(_mm_mullo_epi16(a, b)));
}

// The sixteen pixel values of a 16-byte vector, each repeated over its four bytes: four
// vectors of four pixels each, widened to lane pairs (lo, hi).
struct Spread16 {
  __m128i lo[4], hi[4];
  explicit Spread16(__m128i bytes16) {
    const __m128i x2lo = _mm_unpacklo_epi8(bytes16, bytes16);
    const __m128i x2hi = _mm_unpackhi_epi8(bytes16, bytes16);
    const __m128i x4[4] = {_mm_unpacklo_epi16(x2lo, x2lo), _mm_unpackhi_epi16(x2lo, x2lo),
                           _mm_unpacklo_epi16(x2hi, x2hi), _mm_unpackhi_epi16(x2hi, x2hi)};
    for (int q = 0; q < 4; ++q) {
      lo[q] = Lo8(x4[q]);
      hi[q] = Hi8(x4[q]);
    }
  }
};

inline void Kernel(QXHAL_SeparableKernel kernel, __m128i s_lo, __m128i s_hi, __m128i b_lo,
                   __m128i b_hi, __m128i& x_lo, __m128i& x_hi) {
  QXHAL_Lanes ls_lo, ls_hi, lb_lo, lb_hi, lx_lo, lx_hi;
  Store(&ls_lo, s_lo);
  Store(&ls_hi, s_hi);
  Store(&lb_lo, b_lo);
  Store(&lb_hi, b_hi);
  kernel(&ls_lo, &ls_hi, &lb_lo, &lb_hi, &lx_lo, &lx_hi);
  x_lo = Load(&lx_lo);
  x_hi = Load(&lx_hi);
}

inline void PlanarKernel(QXHAL_NonSeparableKernel kernel, const __m128i* s, const __m128i* b,
                         __m128i* x) {
  QXHAL_Lanes sl[3], bl[3], xl[3];
  for (int c = 0; c < 3; ++c) {
    Store(&sl[c], s[c]);
    Store(&bl[c], b[c]);
  }
  kernel(&sl[0], &sl[1], &sl[2], &bl[0], &bl[1], &bl[2], &xl[0], &xl[1], &xl[2]);
  for (int c = 0; c < 3; ++c) x[c] = Load(&xl[c]);
}

// kCover: 0 none, 1 a plane, 2 one value for every pixel, 3 the source pixels' fourth bytes.
#ifdef __AVX2__
// ARGB over a destination without alpha, cover from the source's fourth bytes, on 256-bit
// vectors: eight pixels per step, four per vector of 16-bit lanes.
void SourceAlphaRunAvx2(const QXHAL_OpaqueRunArgs& a) {
  const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
                zero = _mm256_setzero_si256();
  const __m256i set_fourth = a.opaque_fourth ? fourth : zero;
  const __m256i keep_share =
      a.keep_fourth ? _mm256_set1_epi64x(0x0000FFFFFFFFFFFFLL) : _mm256_set1_epi16(-1);
  const __m256i c255 = _mm256_set1_epi16(255),
                k8081 = _mm256_set1_epi16(static_cast<short>(0x8081));
  for (int p0 = 0; p0 < a.width; p0 += 8) {
    uint8_t* d = a.dest + p0 * 4;
    const __m256i s8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.src + p0 * 4));
    const __m256i sa = _mm256_and_si256(s8, fourth);
    // Runs of opaque or transparent source pixels, as in the 128-bit form.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, fourth)) == -1) {
      const __m256i out =
          a.keep_fourth ? _mm256_blendv_epi8(
                              s8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), fourth)
                        : s8;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(out, set_fourth));
      continue;
    }
    const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero)) == -1) {
      if (a.opaque_fourth)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(b8, set_fourth));
      continue;
    }
    __m256i res[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i s =
          _mm256_cvtepu8_epi16(k ? _mm256_extracti128_si256(s8, 1) : _mm256_castsi256_si128(s8));
      const __m256i b =
          _mm256_cvtepu8_epi16(k ? _mm256_extracti128_si256(b8, 1) : _mm256_castsi256_si128(b8));
      const __m256i cover = _mm256_and_si256(
          _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF), keep_share);
      const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_sub_epi16(c255, cover)),
                                           _mm256_mullo_epi16(s, cover));
      res[k] = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, k8081), 7);
    }
    // The in-lane pack gives the 8-byte quarters as (0 lo, 1 lo, 0 hi, 1 hi): put them in order.
    const __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(res[0], res[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(out, set_fourth));
  }
}
#endif

template <bool kKernel, int kCover>
void OpaqueRunOf(const QXHAL_OpaqueRunArgs& a) {
#ifdef __AVX2__
  if (kCover == 3 && !kKernel) {
    SourceAlphaRunAvx2(a);
    return;
  }
#endif
  const QXHAL_SeparableKernel kernel = a.kernel;
  const uint8_t* src = a.src;
  const uint8_t* cover = a.cover;
  uint8_t* dest = a.dest;
  const __m128i constant = _mm_set1_epi8(static_cast<char>(a.constant_cover & 255));
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i set_fourth = a.opaque_fourth ? fourth : Zero();
  // A fourth byte merged with a zero share stays as it was: with coverage, keeping it costs one
  // mask of the shares; without, a byte select.
  const bool keep = a.keep_fourth;
  const __m128i keep_share =
      keep ? _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1) : _mm_set1_epi16(-1);
  const __m128i keep_byte = keep && !kCover ? fourth : Zero();
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    const Spread16 c(kCover == 1 ? LoadU(cover + p0) : constant);
    for (int q = 0; q < 4; ++q) {
      uint8_t* d = dest + (p0 + q * 4) * 4;
      const __m128i s8 = LoadU(src + (p0 + q * 4) * 4);
      if (kCover == 3 && !kKernel) {
        // Antialiased shapes are mostly spans of opaque or transparent source pixels: a pixel of
        // cover 255 takes the source colour, one of cover 0 keeps the destination.
        const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s8, fourth), fourth));
        if (opaque == 0xFFFF) {
          StoreU(d, _mm_or_si128(keep ? Pick(fourth, LoadU(d), s8) : s8, set_fourth));
          continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s8, fourth), Zero())) == 0xFFFF) {
          if (a.opaque_fourth) StoreU(d, _mm_or_si128(LoadU(d), set_fourth));
          continue;
        }
      }
      const __m128i b8 = LoadU(d);
      const __m128i s_lo = Lo8(s8), s_hi = Hi8(s8), b_lo = Lo8(b8), b_hi = Hi8(b8);
      __m128i x_lo = s_lo, x_hi = s_hi;
      if (kKernel) Kernel(kernel, s_lo, s_hi, b_lo, b_hi, x_lo, x_hi);
      if (kCover) {
        __m128i k_lo, k_hi;
        if (kCover == 3) {
          // Each pixel's alpha (lane 3 of its four) over its four lanes.
          k_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_lo, 0xFF), 0xFF);
          k_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_hi, 0xFF), 0xFF);
        } else {
          k_lo = c.lo[q];
          k_hi = c.hi[q];
        }
        x_lo = Merge(b_lo, x_lo, _mm_and_si128(k_lo, keep_share));
        x_hi = Merge(b_hi, x_hi, _mm_and_si128(k_hi, keep_share));
      }
      __m128i out = _mm_or_si128(_mm_packus_epi16(x_lo, x_hi), set_fourth);
      if (!kCover) out = Pick(keep_byte, b8, out);
      StoreU(d, out);
    }
  }
}

// One colour over every pixel with one cover: the source's share is the same for all lanes, so
// each byte costs one product.
void OpaqueFillRun(const QXHAL_OpaqueRunArgs& a) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i k = _mm_set1_epi16(static_cast<short>(a.constant_cover));
  const __m128i fill = LoadU(a.src);
  const __m128i share_lo = _mm_mullo_epi16(Lo8(fill), k), share_hi = _mm_mullo_epi16(Hi8(fill), k);
  const __m128i keep = _mm_sub_epi16(c255, k);
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i set_fourth = a.opaque_fourth ? fourth : Zero();
  const __m128i keep_fourth = a.keep_fourth ? fourth : Zero();
  for (int at = 0; at < a.width * 4; at += 16) {
    const __m128i b8 = LoadU(a.dest + at);
    const __m128i lo = Div255(_mm_add_epi16(_mm_mullo_epi16(Lo8(b8), keep), share_lo));
    const __m128i hi = Div255(_mm_add_epi16(_mm_mullo_epi16(Hi8(b8), keep), share_hi));
    StoreU(a.dest + at, Pick(keep_fourth, b8, _mm_or_si128(_mm_packus_epi16(lo, hi), set_fourth)));
  }
}

void OpaqueRun(const QXHAL_OpaqueRunArgs& a) {
  if (!a.kernel && a.constant_source && a.constant_cover >= 0) {
    OpaqueFillRun(a);
    return;
  }
  const int cover = a.constant_cover >= 0 ? 2 : a.cover ? 1 : a.cover_is_src_alpha ? 3 : 0;
  switch (cover + (a.kernel ? 4 : 0)) {
    case 0: OpaqueRunOf<false, 0>(a); break;
    case 1: OpaqueRunOf<false, 1>(a); break;
    case 2: OpaqueRunOf<false, 2>(a); break;
    case 3: OpaqueRunOf<false, 3>(a); break;
    case 4: OpaqueRunOf<true, 0>(a); break;
    case 5: OpaqueRunOf<true, 1>(a); break;
    case 6: OpaqueRunOf<true, 2>(a); break;
    default: OpaqueRunOf<true, 3>(a); break;
  }
}

void OpaquePlanarRun(const QXHAL_OpaquePlanarRunArgs& a) {
  for (int base = 0; base < a.width; base += 8) {
    __m128i s[3], b[3], x[3];
    for (int c = 0; c < 3; ++c) {
      s[c] = Load8(a.src[c] + base);
      b[c] = Load8(a.dest[c] + base);
    }
    PlanarKernel(a.kernel, s, b, x);
    const __m128i k = a.cover ? Load8(a.cover + base) : Zero();
    for (int c = 0; c < 3; ++c) Store8(a.dest[c] + base, a.cover ? Merge(b[c], x[c], k) : x[c]);
  }
}

// Alpha step of eight pixels at i over their destination alpha `back`: the new alpha, and the
// ratios (0 where the pixel stays, so that its colour merges back to itself).
inline __m128i AlphaStep8(const QXHAL_AlphaRunArgs& a, int i, __m128i back, __m128i& new_alpha) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i cover = Load8(a.cover + i);
  __m128i keep = Zero();
  if (a.select) keep = _mm_cmpeq_epi16(Load8(a.select + i), Zero());
  const __m128i no_cover = _mm_cmpeq_epi16(cover, Zero());
  const __m128i no_back = _mm_cmpeq_epi16(back, Zero());
  if (a.zero_cover_keeps) keep = _mm_or_si128(keep, no_cover);
  // A transparent pixel takes the source whatever its cover; otherwise a zero cover keeps it.
  keep = _mm_or_si128(keep, _mm_andnot_si128(no_back, no_cover));
  const __m128i alpha = Union(back, cover);
  __m128i ratio;
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(back, c255)) == 0xFFFF) {
    // Opaque destinations, the common case: the alpha stays 255 and the ratio is the cover.
    ratio = cover;
  } else {
    ratio = Pick(no_back, c255, Ratio(cover, alpha));
  }
  new_alpha = Pick(keep, back, alpha);
  return _mm_andnot_si128(keep, ratio);
}

// Byte 3 of sixteen 4-byte pixels.
inline __m128i FourthBytes(const uint8_t* p) {
  const __m128i a = _mm_srli_epi32(LoadU(p), 24), b = _mm_srli_epi32(LoadU(p + 16), 24);
  const __m128i c = _mm_srli_epi32(LoadU(p + 32), 24), d = _mm_srli_epi32(LoadU(p + 48), 24);
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

template <bool kKernel, bool kWeigh, bool kFourth>
void AlphaRunOf(const QXHAL_AlphaRunArgs& a) {
  const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    const __m128i back8 = kFourth ? FourthBytes(a.dest + p0 * 4) : LoadU(a.dest_alpha + p0);
    __m128i alpha_lo, alpha_hi;
    const __m128i r_lo8 = AlphaStep8(a, p0, Lo8(back8), alpha_lo);
    const __m128i r_hi8 = AlphaStep8(a, p0 + 8, Hi8(back8), alpha_hi);
    const __m128i alpha8 = _mm_packus_epi16(alpha_lo, alpha_hi);
    if (!kFourth) StoreU(a.dest_alpha + p0, alpha8);
    const Spread16 ratio(_mm_packus_epi16(r_lo8, r_hi8));
    const Spread16 back(kKernel ? back8 : Zero());
    // Each pixel's new alpha in its byte 3.
    __m128i alpha_at_fourth[4];
    if (kFourth) {
      const __m128i lo = _mm_unpacklo_epi8(Zero(), alpha8), hi = _mm_unpackhi_epi8(Zero(), alpha8);
      alpha_at_fourth[0] = _mm_unpacklo_epi16(Zero(), lo);
      alpha_at_fourth[1] = _mm_unpackhi_epi16(Zero(), lo);
      alpha_at_fourth[2] = _mm_unpacklo_epi16(Zero(), hi);
      alpha_at_fourth[3] = _mm_unpackhi_epi16(Zero(), hi);
    }
    for (int q = 0; q < 4; ++q) {
      uint8_t* d = a.dest + (p0 + q * 4) * 4;
      const __m128i s8 = LoadU(a.src + (p0 + q * 4) * 4), b8 = LoadU(d);
      const __m128i s_lo = Lo8(s8), s_hi = Hi8(s8), b_lo = Lo8(b8), b_hi = Hi8(b8);
      __m128i y_lo = s_lo, y_hi = s_hi;
      if (kKernel) {
        __m128i x_lo, x_hi;
        Kernel(a.kernel, s_lo, s_hi, b_lo, b_hi, x_lo, x_hi);
        if (kWeigh) {
          y_lo = Merge(s_lo, x_lo, back.lo[q]);
          y_hi = Merge(s_hi, x_hi, back.hi[q]);
        } else {
          // A transparent pixel takes the source colour itself, blended or not.
          y_lo = Pick(_mm_cmpeq_epi16(back.lo[q], Zero()), s_lo, x_lo);
          y_hi = Pick(_mm_cmpeq_epi16(back.hi[q], Zero()), s_hi, x_hi);
        }
      }
      __m128i out =
          _mm_packus_epi16(Merge(b_lo, y_lo, ratio.lo[q]), Merge(b_hi, y_hi, ratio.hi[q]));
      if (kFourth) out = Pick(fourth, alpha_at_fourth[q], out);
      StoreU(d, out);
    }
  }
}

void AlphaRun(const QXHAL_AlphaRunArgs& a) {
  const bool fourth = a.alpha_in_fourth;
  if (!a.kernel) fourth ? AlphaRunOf<false, true, true>(a) : AlphaRunOf<false, true, false>(a);
  else if (a.weigh_backdrop)
    fourth ? AlphaRunOf<true, true, true>(a) : AlphaRunOf<true, true, false>(a);
  else fourth ? AlphaRunOf<true, false, true>(a) : AlphaRunOf<true, false, false>(a);
}

void AlphaPlanarRun(const QXHAL_AlphaRunArgs& a) {
  for (int base = 0; base < a.width; base += 8) {
    __m128i s[3], b[3], x[3], back;
    for (int c = 0; c < 3; ++c) {
      s[c] = Load8(a.src_planes[c] + base);
      b[c] = Load8(a.dest_planes[c] + base);
    }
    PlanarKernel(a.planar_kernel, s, b, x);
    back = Load8(a.dest_alpha + base);
    __m128i new_alpha;
    const __m128i ratio = AlphaStep8(a, base, back, new_alpha);
    Store8(a.dest_alpha + base, new_alpha);
    for (int c = 0; c < 3; ++c) {
      // A transparent pixel takes the source colour itself, blended or not.
      const __m128i y = a.weigh_backdrop ? Merge(s[c], x[c], back)
                                         : Pick(_mm_cmpeq_epi16(back, Zero()), s[c], x[c]);
      Store8(a.dest_planes[c] + base, Merge(b[c], y, ratio));
    }
  }
}

// Eight gray pixels at i with their blended values x.
inline void GrayStep8(const QXHAL_GrayRunArgs& a, int i, __m128i x) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i b = Load8(a.dest + i);
  const __m128i cover = a.cover ? Load8(a.cover + i) : c255;
  switch (a.rule) {
    case QXHAL_GRAY_MERGE: Store8(a.dest + i, a.cover ? Merge(b, x, cover) : x); return;
    case QXHAL_MASK_UNION: Store8(a.dest + i, Union(b, cover)); return;
    default: break;
  }
  const __m128i g = Load8(a.gray + i), back = Load8(a.dest_alpha + i);
  const __m128i no_back = _mm_cmpeq_epi16(back, Zero()), no_cover = _mm_cmpeq_epi16(cover, Zero());
  const __m128i alpha = Union(back, cover);
  // Over an opaque row the alpha stays 255 and the ratio is the cover: no division.
  const __m128i ratio =
      _mm_movemask_epi8(_mm_cmpeq_epi16(back, c255)) == 0xFFFF ? cover : Ratio(cover, alpha);
  __m128i gray = Merge(b, x, ratio), new_alpha = alpha;
  // Transparent pixels: the source gray, with alpha cover (or 0 when blending an opaque source).
  __m128i paint = no_back;
  if (a.rule == QXHAL_GRAY_OVER && !a.paint_transparent)
    paint = _mm_andnot_si128(no_cover, no_back);
  gray = Pick(no_back, g, gray);
  if (a.rule == QXHAL_GRAY_BLEND_OPAQUE) new_alpha = _mm_andnot_si128(no_back, new_alpha);
  // Pixels that stay: unselected ones, a zero cover over alpha, a zero cover onto transparency.
  __m128i keep =
      _mm_or_si128(_mm_andnot_si128(no_back, no_cover), _mm_andnot_si128(paint, no_back));
  if (a.select) keep = _mm_or_si128(keep, _mm_cmpeq_epi16(Load8(a.select + i), Zero()));
  Store8(a.dest + i, Pick(keep, b, gray));
  Store8(a.dest_alpha + i, Pick(keep, back, new_alpha));
}

void GrayRun(const QXHAL_GrayRunArgs& a) {
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    __m128i x_lo = Zero(), x_hi = Zero();
    if (a.rule != QXHAL_MASK_UNION) {
      const __m128i b8 = LoadU(a.dest + p0);
      if (a.x_kind == QXHAL_GRAYX_BACKDROP) {
        x_lo = Lo8(b8);
        x_hi = Hi8(b8);
      } else {
        const __m128i g8 = LoadU(a.gray + p0);
        x_lo = Lo8(g8);
        x_hi = Hi8(g8);
        if (a.x_kind == QXHAL_GRAYX_KERNEL)
          Kernel(a.kernel, Lo8(g8), Hi8(g8), Lo8(b8), Hi8(b8), x_lo, x_hi);
      }
    }
    GrayStep8(a, p0, x_lo);
    GrayStep8(a, p0 + 8, x_hi);
  }
}

// Row helpers: sixteen pixels per step, the tail one at a time.
void ExtractFourth(const uint8_t* pixels, uint8_t* out, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint8_t* p = pixels + i * 4;
    const __m128i a = _mm_srli_epi32(LoadU(p), 24), b = _mm_srli_epi32(LoadU(p + 16), 24);
    const __m128i c = _mm_srli_epi32(LoadU(p + 32), 24), d = _mm_srli_epi32(LoadU(p + 48), 24);
    StoreU(out + i, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  }
  for (; i < n; ++i) out[i] = pixels[i * 4 + 3];
}

void InsertFourth(uint8_t* pixels, const uint8_t* in, int n) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = LoadU(in + i);
    const __m128i lo = _mm_unpacklo_epi8(Zero(), v), hi = _mm_unpackhi_epi8(Zero(), v);
    const __m128i parts[4] = {_mm_unpacklo_epi16(Zero(), lo), _mm_unpackhi_epi16(Zero(), lo),
                              _mm_unpacklo_epi16(Zero(), hi), _mm_unpackhi_epi16(Zero(), hi)};
    for (int k = 0; k < 4; ++k) {
      uint8_t* p = pixels + (i + k * 4) * 4;
      StoreU(p, _mm_or_si128(_mm_and_si128(LoadU(p), colour), parts[k]));
    }
  }
  for (; i < n; ++i) pixels[i * 4 + 3] = in[i];
}

void CopyKeepFourth(const uint8_t* src, uint8_t* dest, int n) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < 64; k += 16) {
      const __m128i s = LoadU(src + i * 4 + k), d = LoadU(dest + i * 4 + k);
      StoreU(dest + i * 4 + k, Pick(colour, s, d));
    }
  for (; i + 4 <= n; i += 4) {
    const __m128i s = LoadU(src + i * 4), d = LoadU(dest + i * 4);
    StoreU(dest + i * 4, Pick(colour, s, d));
  }
  for (; i < n; ++i)
    for (int c = 0; c < 3; ++c) dest[i * 4 + c] = src[i * 4 + c];
}

void MulCover(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = LoadU(a + i), y = LoadU(b + i);
    StoreU(out + i, _mm_packus_epi16(Div255(_mm_mullo_epi16(Lo8(x), Lo8(y))),
                                     Div255(_mm_mullo_epi16(Hi8(x), Hi8(y)))));
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(a[i] * b[i] / 255);
}

// k * b * c / 65025 on eight lanes: the product stays below 2^24, so the single-precision
// quotient truncates exactly.
inline __m128i Scale3(__m128i kb, __m128i c) {
  __m128i lo, hi;
  MulWide(kb, c, lo, hi);
  const __m128 d = _mm_set1_ps(65025.0f);
  return _mm_packs_epi32(_mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(lo), d)),
                         _mm_cvttps_epi32(DivTrunc(_mm_cvtepi32_ps(hi), d)));
}

void ScaleCover(int k, const uint8_t* b, const uint8_t* c, uint8_t* out, int n) {
  const __m128i kv = _mm_set1_epi16(static_cast<short>(k));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i y = LoadU(b + i);
    const __m128i lo = _mm_mullo_epi16(Lo8(y), kv), hi = _mm_mullo_epi16(Hi8(y), kv);
    if (c) {
      const __m128i z = LoadU(c + i);
      StoreU(out + i, _mm_packus_epi16(Scale3(lo, Lo8(z)), Scale3(hi, Hi8(z))));
    } else {
      StoreU(out + i, _mm_packus_epi16(Div255(lo), Div255(hi)));
    }
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(c ? k * b[i] * c[i] / 65025 : k * b[i] / 255);
}

// Luminance of 4-byte pixels sixteen at a time; 3-byte pixels one at a time. The weighted sum
// stays below 25501, where (x >> 2) * 5243 >> 17 equals x / 100.
void Luminance(const uint8_t* pixels, int step, uint8_t* out, int n) {
  int i = 0;
  if (step == 4) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i w_red = _mm_set1_epi16(30), w_green = _mm_set1_epi16(59),
                  w_blue = _mm_set1_epi16(11), magic = _mm_set1_epi16(5243);
    for (; i + 8 <= n; i += 8) {
      const __m128i a = LoadU(pixels + i * 4), b = LoadU(pixels + i * 4 + 16);
      const __m128i blue = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
      const __m128i green = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), low),
                                            _mm_and_si128(_mm_srli_epi32(b, 8), low));
      const __m128i red = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), low),
                                          _mm_and_si128(_mm_srli_epi32(b, 16), low));
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(red, w_red), _mm_mullo_epi16(green, w_green)),
                        _mm_mullo_epi16(blue, w_blue));
      const __m128i lum = _mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(sum, 2), magic), 1);
      Store8(out + i, lum);
    }
  }
  for (; i < n; ++i) {
    const uint8_t* p = pixels + i * step;
    out[i] = static_cast<uint8_t>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
  }
}

}  // namespace

const QXHAL_PlaneRuns QXHAL_PLANE_RUNS_TABLE = {
    OpaqueRun, OpaquePlanarRun,
    AlphaRun,  AlphaPlanarRun,
    GrayRun,   {ExtractFourth, InsertFourth, CopyKeepFourth, MulCover, ScaleCover, Luminance}};

#endif

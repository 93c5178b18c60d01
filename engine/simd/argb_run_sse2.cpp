// The interleaved alpha rules on SSE2, sixteen pixels per step on 16-bit lanes.
#if defined(__i386__) || defined(__x86_64__)

#include "simd/argb_run.h"
#include "simd/lane_math_sse2.h"

using namespace qxhal_sse2;

namespace {

// n / d for n < 2^17 and d > 0: the single-precision quotient truncates exactly in this range.
__m128i DivSmall(__m128i n, __m128i d) {
  // The lower and upper four lanes are divided as 32-bit floats and truncated back;
  // _mm_packs_epi32 then saturates them to signed 16 bits, which holds here because the callers'
  // quotients stay within 0..255.
  const __m128 qlo = _mm_div_ps(_mm_cvtepi32_ps(WidenLo(n)), _mm_cvtepi32_ps(WidenLo(d)));
  const __m128 qhi = _mm_div_ps(_mm_cvtepi32_ps(WidenHi(n)), _mm_cvtepi32_ps(WidenHi(d)));
  return _mm_packs_epi32(_mm_cvttps_epi32(qlo), _mm_cvttps_epi32(qhi));
}

// Each of four pixel values (bytes 4q..4q+3 of a 16-byte vector) repeated over its four bytes,
// widened to two lane vectors.
void Spread(__m128i bytes16, int q, __m128i& lo, __m128i& hi) {
  // A shift of 0 keeps the vector as it is for q 0; the other cases bring the wanted four bytes to
  // the bottom.
  __m128i v = _mm_srli_si128(bytes16, 0);
  switch (q) {
    case 1: v = _mm_srli_si128(bytes16, 4); break;
    case 2: v = _mm_srli_si128(bytes16, 8); break;
    case 3: v = _mm_srli_si128(bytes16, 12); break;
    default: break;
  }
  // Doubling the bytes twice turns each of the low four bytes into four copies, so lo holds pixels
  // 0 and 1 of the group and hi pixels 2 and 3, in the same lane order as four unpacked 4-byte
  // pixels.
  const __m128i x2 = _mm_unpacklo_epi8(v, v);
  const __m128i x4 = _mm_unpacklo_epi16(x2, x2);
  lo = _mm_unpacklo_epi8(x4, _mm_setzero_si128());
  hi = _mm_unpackhi_epi8(x4, _mm_setzero_si128());
}

// Alpha step of sixteen pixels from p0: writes the new alpha where the rule keeps one and
// returns the sixteen ratios as bytes.
__m128i AlphaStep(int rule, const uint8_t* src_alpha, uint8_t* dest_alpha, const uint8_t* clip,
                  int p0, __m128i da8) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  // With no clip row every pixel counts as fully covered (255).
  const __m128i c8 = clip ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(clip + p0))
                          : _mm_set1_epi8(static_cast<char>(-1));
  // Under BLEND_NOCLIP the loop does not run, so these 255s are returned unused and dest_alpha is
  // left unwritten.
  __m128i ratio8 = _mm_set1_epi8(static_cast<char>(-1));
  for (int h = 0; h < 2 && rule != QXHAL_RULE_BLEND_NOCLIP; ++h) {
    const __m128i da = h ? _mm_unpackhi_epi8(da8, zero) : _mm_unpacklo_epi8(da8, zero);
    const __m128i c = h ? _mm_unpackhi_epi8(c8, zero) : _mm_unpacklo_epi8(c8, zero);
    __m128i cover = c;
    if (rule == QXHAL_RULE_WITH_ALPHA) {
      const __m128i sa8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_alpha + p0));
      const __m128i sa = h ? _mm_unpackhi_epi8(sa8, zero) : _mm_unpacklo_epi8(sa8, zero);
      // Without a clip the factor would be 255, so the source alpha is used as it is.
      cover = clip ? Div255(_mm_mullo_epi16(sa, c)) : sa;
    }
    // New alpha is the union da + cover - da*cover/255; for da 128 and cover 128 it is 128 + 128 -
    // 64 = 192.
    __m128i alpha = _mm_sub_epi16(_mm_add_epi16(da, cover), Div255(_mm_mullo_epi16(da, cover)));
    const __m128i no_back = _mm_cmpeq_epi16(da, zero), no_cover = _mm_cmpeq_epi16(cover, zero);
    // Lanes whose alpha is 0 divide by 1; their ratio is replaced below.
    const __m128i safe =
        _mm_or_si128(alpha, _mm_and_si128(_mm_cmpeq_epi16(alpha, zero), _mm_set1_epi16(1)));
    // The ratio is the share of the new alpha that the source brings, cover*255/alpha; continuing
    // 128 over 192 gives 32640/192 = 170. Lanes with no cover get 0.
    __m128i ratio = _mm_andnot_si128(no_cover, DivSmall(_mm_mullo_epi16(cover, c255), safe));
    // Where the destination alpha is 0, the colour takes the blend result outright (ratio 255),
    // even where cover is 0; NO_BLEND keeps the computed ratio.
    if (rule != QXHAL_RULE_NO_BLEND) ratio = Select(no_back, c255, ratio);
    // Under BLEND_CLIP a pixel with no destination alpha keeps alpha 0 although its colour is
    // replaced.
    if (rule == QXHAL_RULE_BLEND_CLIP) alpha = _mm_andnot_si128(no_back, alpha);
    const __m128i r8 = _mm_packus_epi16(ratio, ratio);
    const __m128i a8 = _mm_packus_epi16(alpha, alpha);
    if (h == 0) {
      ratio8 = r8;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest_alpha + p0), a8);
    } else {
      // Only the low eight bytes of each packed half are real, so the two halves are joined into
      // sixteen ratios.
      ratio8 = _mm_unpacklo_epi64(ratio8, r8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dest_alpha + p0 + 8), a8);
    }
  }
  return ratio8;
}

}  // namespace

void QXHAL_ArgbRun_Sse2(const QXHAL_ArgbRunArgs& a) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    // The old destination alpha is read before AlphaStep overwrites dest_alpha; the colour steps
    // below weight the blend by this old value.
    const __m128i da8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.dest_alpha + p0));
    const __m128i ratio8 = AlphaStep(a.rule, a.src_alpha, a.dest_alpha, a.clip, p0, da8);
    for (int q = 0; q < 4; ++q) {
      // Byte offset of the group's first pixel, four bytes each; p0 16 and q 2 give 96.
      const int at = (p0 + q * 4) * 4;
      const __m128i s8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.src + at));
      const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.dest + at));
      const __m128i s_lo = _mm_unpacklo_epi8(s8, zero), s_hi = _mm_unpackhi_epi8(s8, zero);
      const __m128i b_lo = _mm_unpacklo_epi8(b8, zero), b_hi = _mm_unpackhi_epi8(b8, zero);
      __m128i r_lo, r_hi, da_lo, da_hi;
      // Ratio and old alpha are spread over all four bytes of each pixel, so the fourth byte is
      // mixed like the colour bytes.
      Spread(ratio8, q, r_lo, r_hi);
      Spread(da8, q, da_lo, da_hi);
      __m128i res_lo, res_hi;
      if (a.rule == QXHAL_RULE_NO_BLEND) {
        // NO_BLEND mixes source over destination by the ratio alone: (b*(255-r) + s*r)/255.
        res_lo = Div255(_mm_add_epi16(_mm_mullo_epi16(b_lo, _mm_sub_epi16(c255, r_lo)),
                                      _mm_mullo_epi16(s_lo, r_lo)));
        res_hi = Div255(_mm_add_epi16(_mm_mullo_epi16(b_hi, _mm_sub_epi16(c255, r_hi)),
                                      _mm_mullo_epi16(s_hi, r_hi)));
      } else {
        __m128i x_lo = s_lo, x_hi = s_hi;
        // The kernel works on QXHAL_Lanes in memory, so the lanes are stored, passed and reloaded;
        // with no kernel the blend result is the source.
        if (a.kernel) {
          QXHAL_Lanes ls_lo, ls_hi, lb_lo, lb_hi, lx_lo, lx_hi;
          Store(&ls_lo, s_lo);
          Store(&ls_hi, s_hi);
          Store(&lb_lo, b_lo);
          Store(&lb_hi, b_hi);
          a.kernel(&ls_lo, &ls_hi, &lb_lo, &lb_hi, &lx_lo, &lx_hi);
          x_lo = Load(&lx_lo);
          x_hi = Load(&lx_hi);
        }
        // The blend result is weighted by the old destination alpha; where it is 0, y is the
        // source itself.
        const __m128i y_lo = Div255(_mm_add_epi16(_mm_mullo_epi16(s_lo, _mm_sub_epi16(c255, da_lo)),
                                                  _mm_mullo_epi16(x_lo, da_lo)));
        const __m128i y_hi = Div255(_mm_add_epi16(_mm_mullo_epi16(s_hi, _mm_sub_epi16(c255, da_hi)),
                                                  _mm_mullo_epi16(x_hi, da_hi)));
        if (a.rule == QXHAL_RULE_BLEND_NOCLIP) {
          res_lo = y_lo;
          res_hi = y_hi;
        } else {
          // The destination colour and y are mixed by the ratio from AlphaStep.
          res_lo = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, r_lo), b_lo),
                                        _mm_mullo_epi16(r_lo, y_lo)));
          res_hi = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, r_hi), b_hi),
                                        _mm_mullo_epi16(r_hi, y_hi)));
        }
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a.dest + at), _mm_packus_epi16(res_lo, res_hi));
    }
  }
}

// Same steps on three separate colour planes, eight pixels per half; a.kernel is called without a
// null check, so the arguments must carry one.
void QXHAL_ArgbPlanarRun_Sse2(const QXHAL_ArgbPlanarRunArgs& a) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    const __m128i da8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.dest_alpha + p0));
    const __m128i ratio8 = AlphaStep(a.rule, a.src_alpha, a.dest_alpha, a.clip, p0, da8);
    for (int h = 0; h < 2; ++h) {
      const int base = p0 + h * 8;
      const __m128i da = h ? _mm_unpackhi_epi8(da8, zero) : _mm_unpacklo_epi8(da8, zero);
      const __m128i r = h ? _mm_unpackhi_epi8(ratio8, zero) : _mm_unpacklo_epi8(ratio8, zero);
      QXHAL_Lanes s[3], b[3], x[3];
      for (int c = 0; c < 3; ++c) {
        Store(&s[c], _mm_unpacklo_epi8(
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.src[c] + base)), zero));
        Store(&b[c],
              _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.dest[c] + base)),
                                zero));
      }
      // The kernel takes all three channels at once, which a per-channel mix could not give for
      // non-separable modes.
      a.kernel(&s[0], &s[1], &s[2], &b[0], &b[1], &b[2], &x[0], &x[1], &x[2]);
      for (int c = 0; c < 3; ++c) {
        const __m128i sv = Load(&s[c]), bv = Load(&b[c]), xv = Load(&x[c]);
        const __m128i y = Div255(
            _mm_add_epi16(_mm_mullo_epi16(sv, _mm_sub_epi16(c255, da)), _mm_mullo_epi16(xv, da)));
        __m128i res = y;
        if (a.rule != QXHAL_RULE_BLEND_NOCLIP)
          res = Div255(
              _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c255, r), bv), _mm_mullo_epi16(r, y)));
        // Only the low eight bytes are stored, one half of the sixteen pixels in each plane.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(a.dest[c] + base), _mm_packus_epi16(res, res));
      }
    }
  }
}

#endif

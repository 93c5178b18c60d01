/*
 * Converts three sample lines holding Y, Cb and Cr into R, G and B in place, picking one of three
 * routines by the lines' sample kind. Reversible lines of either width use the integer transform.
 * Irreversible 16-bit lines use 2^14 fixed-point arithmetic with an SSE2 fast path, and
 * irreversible float lines use double-precision arithmetic. The entry function first checks that
 * all three lines exist and agree in kind, then clamps the count to the narrowest line before it
 * dispatches.
 */
#include "jpx/jk_ycc_to_rgb.h"

#include "jpx/jk_line_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Factors of the irreversible transform, and the same times 2^14 for 16-bit fixed-point lines.
const double kCrToR = 1.402;
const double kCrToG = 0.714136286201022;
const double kCbToG = 0.344136286201022;
const double kCbToB = 1.772;
// Each fixed factor is its float factor times 16384, rounded: 1.402 * 16384 = 22970.4 gives 22970.
// The green factors are stored positive because the callers subtract them.
const QX_INT32 kFixCrToR = 22970;
const QX_INT32 kFixCbToG = 5638;
const QX_INT32 kFixCrToG = 11700;
const QX_INT32 kFixCbToB = 29032;

// Reversible inverse: G = Y - floor((Cb + Cr) / 4), R = Cr + G, B = Cb + G. The sum is widened to
// 64 bits so two large samples cannot overflow before the shift. The arithmetic shift floors
// negative sums: Y=10, Cb=-3, Cr=-2 gives -5 >> 2 = -2, so G=12, R=10, B=9.
template <typename T>
void inverse_rct(T* y, T* cb, T* cr, QX_INT32 n) {
  for (QX_INT32 i = 0; i < n; ++i) {
    QX_INT32 g = y[i] - static_cast<QX_INT32>((static_cast<QX_INT64>(cb[i]) + cr[i]) >> 2);
    QX_INT32 r = cr[i] + g;
    QX_INT32 b = cb[i] + g;
    // All three outputs are computed before any is stored, because each store overwrites one of
    // the inputs.
    y[i] = static_cast<T>(r);
    cb[i] = static_cast<T>(g);
    cr[i] = static_cast<T>(b);
  }
}

// Each sample is widened to double before the products, and each result is rounded to float once.
// The four-wide loop and the tail loop compute the same formula.
void inverse_ict_float(float* y, float* cb, float* cr, QX_INT32 n) {
  QX_INT32 i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) {
      double yy = y[i + k], u = cb[i + k], v = cr[i + k];
      y[i + k] = static_cast<float>(yy + kCrToR * v);
      cb[i + k] = static_cast<float>(yy - kCrToG * v - kCbToG * u);
      cr[i + k] = static_cast<float>(yy + kCbToB * u);
    }
  }
  for (; i < n; ++i) {
    double yy = y[i], u = cb[i], v = cr[i];
    y[i] = static_cast<float>(yy + kCrToR * v);
    cb[i] = static_cast<float>(yy - kCrToG * v - kCbToG * u);
    cr[i] = static_cast<float>(yy + kCbToB * u);
  }
}

#if defined(__SSE2__)
// Eight samples of a 16-bit line as two vectors of 32-bit sums: a * fa + b * fb for each pair.
inline void madd_pairs(__m128i a, __m128i b, __m128i factors, __m128i& low, __m128i& high) {
  low = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors);
  high = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors);
}

// (sum + 8192) >> 14 for both halves, narrowed to 16 bits by keeping the low bits, as the cast
// to QX_INT16 does.
inline __m128i round_narrow(__m128i low, __m128i high) {
  const __m128i half = _mm_set1_epi32(8192);
  low = _mm_srai_epi32(_mm_add_epi32(low, half), 14);
  high = _mm_srai_epi32(_mm_add_epi32(high, half), 14);
  // Shifting left and then arithmetically right by 16 sign-extends the low 16 bits. The saturating
  // pack below therefore never saturates, and values wrap exactly as the scalar cast does.
  low = _mm_srai_epi32(_mm_slli_epi32(low, 16), 16);
  high = _mm_srai_epi32(_mm_slli_epi32(high, 16), 16);
  return _mm_packs_epi32(low, high);
}
#endif

// Eight at a time where the vector unit allows: products and sums are exact in 32 bits, so the
// results equal the scalar loop's.
QX_INT32 inverse_ict_fixed_vector(QX_INT16* y, QX_INT16* cb, QX_INT16* cr, QX_INT32 n) {
  QX_INT32 i = 0;
#if defined(__SSE2__)
  // _mm_set_epi16 lists lanes from highest to lowest, so 16384 sits in each even lane and pairs
  // with Y after the interleave in madd_pairs. Each sample then gets Y*16384 + Cr*22970, the same
  // sum as the scalar loop.
  const __m128i to_r =
      _mm_set_epi16(kFixCrToR, 16384, kFixCrToR, 16384, kFixCrToR, 16384, kFixCrToR, 16384);
  const __m128i to_g =
      _mm_set_epi16(-kFixCbToG, 16384, -kFixCbToG, 16384, -kFixCbToG, 16384, -kFixCbToG, 16384);
  // G needs three terms but a madd pair gives only two. Cr times -11700 is therefore formed
  // separately, by pairing Cr with zeros, and added in before rounding.
  const __m128i cr_to_g = _mm_set_epi16(0, -kFixCrToG, 0, -kFixCrToG, 0, -kFixCrToG, 0, -kFixCrToG);
  const __m128i to_b =
      _mm_set_epi16(kFixCbToB, 16384, kFixCbToB, 16384, kFixCbToB, 16384, kFixCbToB, 16384);
  for (; i + 8 <= n; i += 8) {
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    __m128i lo, hi, lo2, hi2;
    madd_pairs(vy, v, to_r, lo, hi);
    const __m128i r = round_narrow(lo, hi);
    madd_pairs(vy, u, to_g, lo, hi);
    madd_pairs(v, _mm_setzero_si128(), cr_to_g, lo2, hi2);
    const __m128i g = round_narrow(_mm_add_epi32(lo, lo2), _mm_add_epi32(hi, hi2));
    madd_pairs(vy, u, to_b, lo, hi);
    const __m128i b = round_narrow(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), g);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), b);
  }
#else
  (void)y, (void)cb, (void)cr, (void)n;
#endif
  // Returns how many samples were converted: a multiple of eight, or zero without SSE2. The scalar
  // loop resumes from there.
  return i;
}

void inverse_ict_fixed(QX_INT16* y, QX_INT16* cb, QX_INT16* cr, QX_INT32 n) {
  for (QX_INT32 i = inverse_ict_fixed_vector(y, cb, cr, n); i < n; ++i) {
    // Y is scaled by 2^14 so that one rounding shift of the whole sum, after adding half of 2^14,
    // gives the nearest integer. For Y=100, Cr=10: 1638400 + 229700 + 8192 = 1876292, and >> 14
    // gives 114.
    QX_INT32 yy = static_cast<QX_INT32>(y[i]) * 16384;
    QX_INT32 u = cb[i], v = cr[i];
    y[i] = static_cast<QX_INT16>((yy + kFixCrToR * v + 8192) >> 14);
    cb[i] = static_cast<QX_INT16>((yy - kFixCbToG * u - kFixCrToG * v + 8192) >> 14);
    cr[i] = static_cast<QX_INT16>((yy + kFixCbToB * u + 8192) >> 14);
  }
}

}  // namespace

void jk_ycc_to_rgb(jk_line_buffer& line0, jk_line_buffer& line1, jk_line_buffer& line2,
                   QX_INT32 width) {
  // Does nothing when any line is not created, or when the lines disagree on 16-bit storage or
  // reversibility, since each routine below takes one kind for all three.
  if (!line0.created() || !line1.created() || !line2.created()) return;
  if (line1.uses_16bit() != line0.uses_16bit() || line2.uses_16bit() != line0.uses_16bit() ||
      line1.reversible() != line0.reversible() || line2.reversible() != line0.reversible())
    return;
  // For example, width -1 with line widths 100, 80 and 120 converts 80 samples.
  QX_INT32 n = width < 0 ? line0.get_width() : width;
  // Never step past the shortest of the three lines.
  if (n > line0.get_width()) n = line0.get_width();
  if (n > line1.get_width()) n = line1.get_width();
  if (n > line2.get_width()) n = line2.get_width();
  if (n <= 0) return;
  // Reversible 16-bit and 32-bit lines share one template; irreversible 32-bit storage is read as
  // floats.
  if (line0.uses_16bit()) {
    if (line0.reversible()) inverse_rct(line0.get_buf16(), line1.get_buf16(), line2.get_buf16(), n);
    else inverse_ict_fixed(line0.get_buf16(), line1.get_buf16(), line2.get_buf16(), n);
  } else if (line0.reversible()) {
    inverse_rct(line0.get_buf32(), line1.get_buf32(), line2.get_buf32(), n);
  } else {
    inverse_ict_float(line0.get_floats(), line1.get_floats(), line2.get_floats(), n);
  }
}

// Block decoding stage and wavelet synthesis as a tree of line-pulling stages. A tile-component
// is reconstructed row by row: the block decoders of the bands decode one row of code-blocks at a
// time, and each resolution's synthesis lifts the rows as they arrive, so the memory held is a
// few lines per stage, all carved from the tile's sample store, not a plane.

#include "jpx/jk_decoder.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory_primitives.h"
#include "jpx/j2k_codestream.h"
#include "jpx/j2k_kernels.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_block_decoder.h"
#include "jpx/jk_stream.h"

namespace {

#if defined(__GNUC__)
#define JK_STEP_INLINE inline __attribute__((always_inline))
#else
#define JK_STEP_INLINE inline
#endif

// Moves the background samples of a max-shift ROI block up to the ROI's scale (T.800 H.2).
void undo_roi_shift(QX_INT32* words, QX_INT64 count, int K_max, int K_max_prime) {
  int shift = K_max_prime - K_max;
  if (shift <= 0 || K_max >= 31) return;
  if (shift > 30) shift = 30;
  QX_UINT32 roi_bits = (0x7FFFFFFFu >> (31 - K_max)) << (31 - K_max);
  for (QX_INT64 i = 0; i < count; ++i) {
    QX_UINT32 w = static_cast<QX_UINT32>(words[i]);
    QX_UINT32 magnitude = w & 0x7FFFFFFFu;
    if (magnitude == 0 || (magnitude & roi_bits)) continue;
    QX_UINT64 shifted = static_cast<QX_UINT64>(magnitude) << shift;
    if (shifted > 0x7FFFFFFFu) shifted = 0x7FFFFFFFu;
    words[i] = static_cast<QX_INT32>((w & 0x80000000u) | static_cast<QX_UINT32>(shifted));
  }
}

// Turns sign-magnitude sample words into integers (reversible, T integral) or dequantised
// floats: integers keep the bits above `down`, floats are the magnitude times `step`.
template <typename T>
void dequantize_row(const QX_INT32* __restrict src, T* __restrict dst, QX_INT32 n, int down,
                    float step) {
  // Signs are applied with bit operations: they are as good as random, and a negation is
  // exactly a flip of the sign bit (integers: (m ^ s) - s with s all ones).
  for (QX_INT32 c = 0; c < n; ++c) {
    QX_INT32 w = src[c];
    if constexpr (std::is_integral<T>::value) {
      QX_INT32 m = (w & 0x7FFFFFFF) >> down, s = w >> 31;
      dst[c] = static_cast<T>((m ^ s) - s);
    } else {
      (void)down;
      float m = static_cast<float>(w & 0x7FFFFFFF) * step;
      QX_UINT32 bits;
      std::memcpy(&bits, &m, 4);
      bits |= static_cast<QX_UINT32>(w) & 0x80000000u;
      std::memcpy(&dst[c], &bits, 4);
    }
  }
}

// Sign-magnitude words to 16-bit fixed point: (((v + 2^15) >> 16) x m + 2^15) >> 16.
void dequantize_fixed(const QX_INT32* __restrict src, QX_INT16* __restrict dst, QX_INT32 n,
                      QX_INT64 m) {
  for (QX_INT32 c = 0; c < n; ++c) {
    const QX_INT32 w = src[c];
    const QX_INT64 magnitude = w & 0x7FFFFFFF;
    const QX_INT64 v = w < 0 ? -magnitude : magnitude;
    const QX_INT64 r = (((v + 0x8000) >> 16) * m + 0x8000) >> 16;
    dst[c] = static_cast<QX_INT16>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
  }
}

struct lifting {
  int num_steps = 0;
  float factors[4] = {0, 0, 0, 0};
  int int_lambda[4] = {0, 0, 0, 0};
  int downshift[4] = {0, 0, 0, 0};
  float low_gain = 1.0f, high_gain = 1.0f;  // synthesis scaling of low and high samples
  bool reversible = true;

  void setup(int kernel_id, bool rev) {
    j2k_kernels kernels(kernel_id, rev);
    float low_scale = 1.0f, high_scale = 1.0f;
    const float* f = kernels.get_lifting_factors(num_steps, low_scale, high_scale);
    const int* shifts = kernels.get_lifting_downshifts();
    if (num_steps > 4) j2k_raise_core("Unsupported wavelet kernel.");
    reversible = rev;
    for (int k = 0; k < num_steps; ++k) {
      factors[k] = f[k];
      downshift[k] = shifts ? shifts[k] : 0;
      double scaled = static_cast<double>(f[k]) * (1 << downshift[k]) + 0.5;
      int truncated = static_cast<int>(scaled);
      int_lambda[k] = scaled >= 0 ? truncated : static_cast<int>(scaled - 1.0);
    }
    low_gain = rev ? 1.0f : 1.0f / low_scale;
    high_gain = rev ? 1.0f : 1.0f / high_scale;
  }
};

// One synthesis lifting step on deinterleaved halves: dst[i] -= f(src[i + o - 1] + src[i + o]),
// the source half being extended by one copied sample at each end (symmetric extension).
template <typename T>
JK_STEP_INLINE void step_int(T* __restrict dst, QX_INT32 n, const T* src, int o, int lambda,
                             int shift) {
  const T* __restrict a = src + o - 1;
  const T* __restrict b = src + o;
  if (lambda == -1 && shift == 1) {
    for (QX_INT32 i = 0; i < n; ++i) dst[i] = static_cast<T>(dst[i] - ((1 - (a[i] + b[i])) >> 1));
  } else if (lambda == 1 && shift == 2) {
    for (QX_INT32 i = 0; i < n; ++i) dst[i] = static_cast<T>(dst[i] - ((2 + (a[i] + b[i])) >> 2));
  } else {
    QX_INT32 offset = shift > 0 ? (1 << (shift - 1)) : 0;
    for (QX_INT32 i = 0; i < n; ++i)
      dst[i] = static_cast<T>(dst[i] - ((offset + lambda * (a[i] + b[i])) >> shift));
  }
}

JK_STEP_INLINE void step_float(float* __restrict dst, QX_INT32 n, const float* src, int o,
                               float lambda) {
  const float* __restrict a = src + o - 1;
  const float* __restrict b = src + o;
  for (QX_INT32 i = 0; i < n; ++i) dst[i] -= lambda * (a[i] + b[i]);
}

// A lifting factor in 16-bit fixed point: lambda = int_part + frac / 2^(16 + pre_shift), with
// the remainder kept in [-0.5, 0.5) and small remainders pre-scaled to keep their precision.
struct fixed_factor {
  int int_part = 0;
  int frac = 0;
  int pre_shift = 0;
  int rounding_offset = 0;  // makes the product round to nearest
};

int round_half_up(double x) {
  const double h = x + 0.5;
  return h >= 0 ? static_cast<int>(h) : static_cast<int>(h - 1.0);
}

fixed_factor make_fixed_factor(float lambda) {
  fixed_factor f;
  double r = lambda;
  for (; r >= 0.5; r -= 1.0) ++f.int_part;
  for (; r < -0.5; r += 1.0) --f.int_part;
  if (f.int_part == 0) {
    for (; r != 0.0 && r > -0.25 && r < 0.25; r *= 2.0) ++f.pre_shift;
  }
  f.frac = round_half_up(r * 65536.0);
  f.rounding_offset = r != 0.0 ? round_half_up(0.5 / r) : 0;
  return f;
}

// (frac x v) >> 16; the product wraps (defined, unsigned) only for samples far out of range.
JK_STEP_INLINE QX_INT32 fraction_of(QX_INT32 frac, QX_INT32 v) {
  return static_cast<QX_INT32>(static_cast<QX_UINT32>(frac) * static_cast<QX_UINT32>(v)) >> 16;
}

#if defined(__SSE2__)
// frac x v + constant for eight 16-bit samples, as two vectors of 32-bit products.
JK_STEP_INLINE void products(__m128i v, __m128i frac, __m128i constant, __m128i& low,
                             __m128i& high) {
  const __m128i lo = _mm_mullo_epi16(v, frac), hi = _mm_mulhi_epi16(v, frac);
  low = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), constant);
  high = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), constant);
}

// The low 16 bits of each 32-bit lane, as the narrowing to a sample does.
JK_STEP_INLINE __m128i narrow(__m128i low, __m128i high) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// The loops of fixed_step eight samples at a time, with the same products and wrap-around:
// frac x (offset + a + b) is frac x a + frac x b + frac x offset in 32-bit lanes. Returns the
// samples done.
QX_INT32 fixed_step_sse2(QX_INT16* dst, const QX_INT16* a, const QX_INT16* b, QX_INT32 n,
                         const fixed_factor& f) {
  if (f.frac < -32768 || f.frac > 32767) return 0;
  const __m128i frac = _mm_set1_epi16(static_cast<short>(f.frac));
  const __m128i whole = _mm_set1_epi16(static_cast<short>(f.int_part));
  const QX_INT32 t = f.pre_shift;
  const QX_INT32 rounding = f.frac * f.rounding_offset;
  const __m128i zero = _mm_setzero_si128();
  const __m128i one_offset = _mm_set1_epi32(rounding);
  const __m128i half = _mm_set1_epi32(t > 0 ? 1 << (t - 1) : 0);
  const __m128i shift = _mm_cvtsi32_si128(t);
  QX_INT32 i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i pa0, pa1, pb0, pb1;
    if (t == 0) {
      products(va, frac, one_offset, pa0, pa1);
      products(vb, frac, zero, pb0, pb1);
      const __m128i part = narrow(_mm_srai_epi32(_mm_add_epi32(pa0, pb0), 16),
                                  _mm_srai_epi32(_mm_add_epi32(pa1, pb1), 16));
      d = _mm_sub_epi16(d, _mm_mullo_epi16(_mm_add_epi16(va, vb), whole));
      d = _mm_sub_epi16(d, part);
    } else {
      products(va, frac, one_offset, pa0, pa1);
      products(vb, frac, one_offset, pb0, pb1);
      const __m128i s0 =
          _mm_add_epi32(_mm_add_epi32(half, _mm_srai_epi32(pa0, 16)), _mm_srai_epi32(pb0, 16));
      const __m128i s1 =
          _mm_add_epi32(_mm_add_epi32(half, _mm_srai_epi32(pa1, 16)), _mm_srai_epi32(pb1, 16));
      d = _mm_sub_epi16(d, narrow(_mm_sra_epi32(s0, shift), _mm_sra_epi32(s1, shift)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), d);
  }
  return i;
}
#endif

// dst[i] -= lambda x (a[i] + b[i]) in fixed point, rounded (the reference of the SSE2 loops).
JK_STEP_INLINE void fixed_step(QX_INT16* __restrict dst, const QX_INT16* __restrict a,
                               const QX_INT16* __restrict b, QX_INT32 n, const fixed_factor& f) {
  QX_INT32 i = 0;
#if defined(__SSE2__)
  i = fixed_step_sse2(dst, a, b, n, f);
#endif
  const QX_INT32 whole = f.int_part, frac = f.frac, offset = f.rounding_offset;
  if (f.pre_shift == 0) {
    for (; i < n; ++i) {
      const QX_INT32 sum = a[i] + b[i];
      dst[i] = static_cast<QX_INT16>(dst[i] - (whole * sum + fraction_of(frac, offset + sum)));
    }
    return;
  }
  const int t = f.pre_shift;
  const QX_INT32 half = 1 << (t - 1);
  for (; i < n; ++i)
    dst[i] = static_cast<QX_INT16>(
        dst[i] -
        ((half + fraction_of(frac, offset + a[i]) + fraction_of(frac, offset + b[i])) >> t));
}

JK_STEP_INLINE void step_fixed(QX_INT16* dst, QX_INT32 n, const QX_INT16* src, int o,
                               const fixed_factor& f) {
  fixed_step(dst, src + o - 1, src + o, n, f);
}

// row[2i] = even[i] and row[2i + 1] = odd[i]; `even` has as many samples as `odd` or one more.
template <typename T>
JK_STEP_INLINE void interleave(T* __restrict row, const T* __restrict even, QX_INT32 n_even,
                               const T* __restrict odd, QX_INT32 n_odd) {
  QX_INT32 i = 0;
#if defined(__SSE2__)
  // Whole vectors of pairs, unpacked lane by lane: only the order of the samples changes.
  constexpr QX_INT32 lanes = 16 / static_cast<QX_INT32>(sizeof(T));
  for (; i + lanes <= n_odd; i += lanes) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + i));
    __m128i lo, hi;
    if constexpr (sizeof(T) == 2) {
      lo = _mm_unpacklo_epi16(e, o);
      hi = _mm_unpackhi_epi16(e, o);
    } else {
      lo = _mm_unpacklo_epi32(e, o);
      hi = _mm_unpackhi_epi32(e, o);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * i + lanes), hi);
  }
#endif
  for (; i < n_odd; ++i) {
    row[2 * i] = even[i];
    row[2 * i + 1] = odd[i];
  }
  if (n_even > n_odd) row[2 * n_odd] = even[n_odd];
}

// Applies the horizontal steps to a row's low and high halves (each with room for one sample
// before and after) and interleaves them into `row`, whose first sample has parity `first`.
template <typename T, typename Step>
void lift_and_interleave(T* row, T* low, QX_INT32 nl, T* high, QX_INT32 nh, int first,
                         int num_steps, Step step) {
  for (int k = num_steps - 1; k >= 0; --k) {
    bool update_low = ((k + 1) % 2) == 0;
    T* dst = update_low ? low : high;
    T* src = update_low ? high : low;
    QX_INT32 nd = update_low ? nl : nh, ns = update_low ? nh : nl;
    src[-1] = src[0];
    src[ns] = src[ns - 1];
    step(k, dst, nd, src, update_low ? first : 1 - first);
  }
  // Low samples sit where first + k is even, high ones where it is odd.
  if (first & 1) interleave(row, high, nh, low, nl);
  else interleave(row, low, nl, high, nh);
}

// Vertical lifting step k on one row: dst[c] -= f(a[c] + b[c]) over columns [c0, c1), a and b
// being the rows above and below (distinct from dst).
template <typename T>
void step_rows(T* __restrict dst, const T* __restrict a, const T* __restrict b, QX_INT32 c0,
               QX_INT32 c1, const lifting& L, int k) {
  if constexpr (std::is_integral<T>::value) {
    QX_INT32 lambda = L.int_lambda[k], s = L.downshift[k];
    if (lambda == -1 && s == 1) {
      for (QX_INT32 c = c0; c < c1; ++c)
        dst[c] = static_cast<T>(dst[c] - ((1 - (a[c] + b[c])) >> 1));
    } else if (lambda == 1 && s == 2) {
      for (QX_INT32 c = c0; c < c1; ++c)
        dst[c] = static_cast<T>(dst[c] - ((2 + (a[c] + b[c])) >> 2));
    } else {
      QX_INT32 offset = s > 0 ? (1 << (s - 1)) : 0;
      for (QX_INT32 c = c0; c < c1; ++c)
        dst[c] = static_cast<T>(dst[c] - ((offset + lambda * (a[c] + b[c])) >> s));
    }
  } else {
    float lambda = L.factors[k];
    for (QX_INT32 c = c0; c < c1; ++c) dst[c] -= lambda * (a[c] + b[c]);
  }
}

// Hands out `w` samples of a row in the caller's line form, times the normalisation (16-bit
// irreversible lines take it at 13 fraction bits).
template <typename T>
void write_line(const T* in, jk_line_buffer& line, QX_INT32 w, float normalization) {
  if (QX_INT16* out = line.get_buf16()) {
    if constexpr (std::is_integral<T>::value) {
      for (QX_INT32 c = 0; c < w; ++c) {
        QX_INT32 v = in[c];
        out[c] = static_cast<QX_INT16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
      }
    } else {
      float scale = normalization * 8192.0f;
      QX_INT32 c = 0;
#if defined(__SSE2__)
      // Eight at a time, with the same comparisons, rounding and truncation as below.
      const __m128 vscale = _mm_set1_ps(scale), top = _mm_set1_ps(32767.0f),
                   bottom = _mm_set1_ps(-32768.0f), zero = _mm_setzero_ps(), up = _mm_set1_ps(0.5f),
                   down = _mm_set1_ps(-0.5f);
      for (; c + 8 <= w; c += 8) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
          __m128 v = _mm_mul_ps(_mm_loadu_ps(in + c + 4 * h), vscale);
          __m128 m = _mm_cmpgt_ps(v, top);
          v = _mm_or_ps(_mm_and_ps(m, top), _mm_andnot_ps(m, v));
          m = _mm_cmplt_ps(v, bottom);
          v = _mm_or_ps(_mm_and_ps(m, bottom), _mm_andnot_ps(m, v));
          m = _mm_cmpge_ps(v, zero);
          v = _mm_add_ps(v, _mm_or_ps(_mm_and_ps(m, up), _mm_andnot_ps(m, down)));
          // Keep the low 16 bits of each integer, as the narrowing cast does.
          __m128i k = _mm_cvttps_epi32(v);
          halves[h] = _mm_srai_epi32(_mm_slli_epi32(k, 16), 16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                         _mm_packs_epi32(halves[0], halves[1]));
      }
#endif
      for (; c < w; ++c) {
        float v = in[c] * scale;
        v = v > 32767.0f ? 32767.0f : v;
        v = v < -32768.0f ? -32768.0f : v;
        v += v >= 0.0f ? 0.5f : -0.5f;
        out[c] = static_cast<QX_INT16>(static_cast<QX_INT32>(v));
      }
    }
  } else if (QX_INT32* out32 = line.get_buf32()) {
    for (QX_INT32 c = 0; c < w; ++c) {
      if constexpr (std::is_integral<T>::value) out32[c] = in[c];
      else out32[c] = static_cast<QX_INT32>(in[c] * normalization);
    }
  } else if (float* outf = line.get_floats()) {
    for (QX_INT32 c = 0; c < w; ++c) {
      if constexpr (std::is_integral<T>::value) outf[c] = static_cast<float>(in[c]);
      else outf[c] = in[c] * normalization;
    }
  }
}

// Samples of a line of type T: 16-bit and 32-bit integers for reversible data, floats otherwise.
template <typename T>
T* line_samples(const jk_line_buffer& line) {
  if constexpr (std::is_same<T, QX_INT16>::value) return line.get_buf16();
  else if constexpr (std::is_same<T, QX_INT32>::value) return line.get_buf32();
  else return line.get_floats();
}

// Fixed: 16-bit irreversible samples with 13 fraction bits.
template <typename T, bool Fixed>
void reserve_line(jk_line_buffer& line, jk_sample_store* store, QX_INT32 width) {
  line.pre_create(store, width, std::is_integral<T>::value && !Fixed, sizeof(T) == 2);
}

// Hands out a fixed-point row at its true scale, 2^upshift times the samples held.
void copy_fixed_to_line(const QX_INT16* in, jk_line_buffer& line, QX_INT32 w, int upshift) {
  if (QX_INT16* out = line.get_buf16()) {
    if (upshift == 0) {
      std::memcpy(out, in, static_cast<QX_SIZE>(w) * sizeof(QX_INT16));
      return;
    }
    for (QX_INT32 c = 0; c < w; ++c) {
      const QX_INT32 v = static_cast<QX_INT32>(in[c]) * (1 << upshift);
      out[c] = static_cast<QX_INT16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
  } else if (float* outf = line.get_floats()) {
    const float scale = static_cast<float>(1 << upshift) / 8192.0f;
    for (QX_INT32 c = 0; c < w; ++c) outf[c] = in[c] * scale;
  }
}

template <typename T>
void copy_to_line(const T* in, jk_line_buffer& line, QX_INT32 w, float normalization) {
  T* out = line_samples<T>(line);
  if (out && (std::is_integral<T>::value || normalization == 1.0f))
    std::memcpy(out, in, static_cast<QX_SIZE>(w) * sizeof(T));
  else write_line(in, line, w, normalization);
}

// Code-block cells along one axis start at origin + index * 2^log2 (the origin is 0 or 1, so the
// first index can be -1): the index of the cell holding `pos`.
QX_INT32 cell_index(QX_INT64 pos, QX_INT32 origin, int log2) {
  const QX_INT64 step = static_cast<QX_INT64>(1) << log2, from = pos - origin;
  return static_cast<QX_INT32>(from >= 0 ? from / step : -((step - 1 - from) / step));
}

void raise_heap_exhausted() {
  j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for a tile-component.");
}

// The block decoding stage of one band: rows [range] of the band (band coordinates), decoded one
// row of code-blocks at a time into as many lines and handed out one by one.
template <typename T, bool Fixed = false>
class jk_decoder final : public j2k_pull_ifc_base {
 public:
  jk_decoder(jk_band* b, const jk_region& wanted, jk_sample_store* store, float norm)
      : band(b), normalization(norm) {
    range = jk_intersect(wanted, band->dims);
    K_max = band->get_K_max();
    K_max_prime = band->get_K_max_prime();
    if (range.is_empty()) return;
    width = range.size.x;
    rows_left = range.size.y;
    block_row = cell_index(range.pos.y, band->block_origin.y, band->block_size_log2.y);
    const QX_INT64 nominal = static_cast<QX_INT64>(1) << band->block_size_log2.y;
    num_lines = static_cast<QX_INT32>(nominal < rows_left ? nominal : rows_left);
    lines = jk_new_array<jk_line_buffer>(num_lines);
    try {
      for (QX_INT32 i = 0; i < num_lines; ++i) reserve_line<T, Fixed>(lines[i], store, width);
    } catch (...) {
      jk_delete_array(lines, num_lines);
      throw;
    }
  }
  ~jk_decoder() override { jk_delete_array(lines, num_lines); }

  void pull(jk_line_buffer& line, bool) override {
    if (line.get_width() == 0 || rows_left <= 0) return;
    if (!lines_ready) {
      for (QX_INT32 i = 0; i < num_lines; ++i) lines[i].create();
      lines_ready = true;
    }
    if (next_line == row_height) decode_row();
    const QX_INT32 w = line.get_width() < width ? line.get_width() : width;
    if constexpr (Fixed) copy_fixed_to_line(line_samples<T>(lines[next_line]), line, w, 0);
    else copy_to_line(line_samples<T>(lines[next_line]), line, w, normalization);
    ++next_line;
    --rows_left;
  }

 private:
  // Decodes the code-blocks of the next row that meet the range into the lines.
  void decode_row() {
    const bool reversible = std::is_integral<T>::value && !Fixed;
    if (reversible && K_max > 31)
      j2k_raise_core(
          "Insufficient implementation precision available for true reversible "
          "processing!");
    const int down = 31 - K_max;
    float step = band->delta;
    if (!reversible) {
      for (int k = 0; k < down && k < 200; ++k) step *= 0.5f;
      for (int k = 0; k < -down && k < 200; ++k) step *= 2.0f;
    }
    // Fixed point: magnitude words times m / 2^32 give 13 fraction bits at the band's factor.
    QX_INT64 m = 0;
    if constexpr (Fixed) {
      const double exact =
          std::ldexp(static_cast<double>(band->delta) * normalization * 8192.0, K_max - 31 + 32);
      m = exact > 2147483647.0    ? 2147483647
          : exact < -2147483648.0 ? -2147483647 - 1
                                  : std::llround(exact);
    }
    const jk_point log2 = band->block_size_log2;
    const jk_point origin = band->block_origin;
    const QX_INT64 range_y1 = static_cast<QX_INT64>(range.pos.y) + range.size.y;
    const QX_INT64 range_x1 = static_cast<QX_INT64>(range.pos.x) + range.size.x;
    const QX_INT32 first_col = cell_index(range.pos.x, origin.x, log2.x);
    const QX_INT32 last_col = cell_index(range_x1 - 1, origin.x, log2.x);
    // A block's sample buffer covers its cell clipped to the band; the rows and columns taken
    // from it are those that also lie in the range.
    jk_point idx;
    idx.y = block_row;
    idx.x = first_col;
    const jk_region row_cell = band->block_cell(idx);
    const QX_INT64 block_y0 = row_cell.pos.y;
    const QX_INT64 row_y0 = block_y0 > range.pos.y ? block_y0 : range.pos.y;
    const QX_INT64 cell_y1 = block_y0 + row_cell.size.y;
    const QX_INT64 row_y1 = cell_y1 < range_y1 ? cell_y1 : range_y1;
    row_height = static_cast<QX_INT32>(row_y1 - row_y0);
    next_line = 0;
    for (QX_INT32 bx = first_col; bx <= last_col; ++bx) {
      idx.x = bx;
      const jk_region cell = band->block_cell(idx);
      const QX_INT64 block_x0 = cell.pos.x;
      const QX_INT64 cell_x1 = block_x0 + cell.size.x;
      const QX_INT64 x0 = block_x0 > range.pos.x ? block_x0 : range.pos.x;
      const QX_INT64 x1 = cell_x1 < range_x1 ? cell_x1 : range_x1;
      const QX_INT32 count = static_cast<QX_INT32>(x1 - x0);
      const QX_INT64 offset = x0 - range.pos.x;
      jk_block_data* block = band->open_block(idx);
      try {
        if (block->num_passes > 0) coder.decode(*block);
      } catch (...) {
        band->close_block(block);
        throw;
      }
      const QX_INT32 cols = block->size.x;
      const bool coded = block->num_passes > 0 && block->size.y > 0 && cols > 0;
      if (coded)
        undo_roi_shift(block->sample_buffer, static_cast<QX_INT64>(block->size.y) * cols, K_max,
                       K_max_prime);
      for (QX_INT32 r = 0; r < row_height; ++r) {
        T* dst = line_samples<T>(lines[r]) + offset;
        if (!coded) {
          for (QX_INT32 c = 0; c < count; ++c) dst[c] = 0;
          continue;
        }
        const QX_INT64 src_row = row_y0 + r - block_y0;
        const QX_INT32* src = block->sample_buffer + src_row * cols + (x0 - block_x0);
        if constexpr (Fixed) dequantize_fixed(src, dst, count, m);
        else dequantize_row(src, dst, count, down, step);
      }
      band->close_block(block);
    }
    ++block_row;
  }

  jk_band* band;
  float normalization;
  jk_region range;
  int K_max = 0, K_max_prime = 0;
  QX_INT32 width = 0, rows_left = 0;
  QX_INT32 block_row = 0;   // index of the next row of code-blocks
  QX_INT32 row_height = 0;  // lines of the current row of code-blocks
  QX_INT32 next_line = 0;
  QX_INT32 num_lines = 0;
  jk_line_buffer* lines = nullptr;
  bool lines_ready = false;
  jk_block_decoder coder;
};

// Rows a stage needs of a band or lower resolution for interleaved input [first, end): low
// samples sit at even positions, high ones at odd positions.
void split_range(QX_INT32 first, QX_INT32 end, bool high, QX_INT32& out_first, QX_INT32& out_size) {
  const QX_INT32 f = high ? first >> 1 : (first + 1) >> 1;
  const QX_INT32 e = high ? end >> 1 : (end + 1) >> 1;
  out_first = f;
  out_size = e > f ? e - f : 0;
}

j2k_pull_ifc_base* make_child(j2k_pull_ifc_base* made) {
  if (!made) raise_heap_exhausted();
  return made;
}

// The inverse DWT of one resolution, row by row: each interleaved input row is pulled from the
// children and lifted horizontally into a ring of lines, and the vertical steps run down the
// ring as rows arrive, each step one row behind the one before it.
template <typename T, bool Fixed = false>
class jk_synthesis final : public j2k_pull_ifc_base {
 public:
  jk_synthesis(jk_resolution_level* res, const jk_region& wanted, jk_sample_store* store,
               float norm)
      : normalization(norm) {
    reversible = res->get_reversible();
    L.setup(res->get_kernel_id(), reversible);
    const jk_region& dims = res->dims;
    out = jk_intersect(wanted, dims);
    if (out.is_empty()) {
      empty = true;
      return;
    }
    // The interleaved input: the lower resolution's samples (even positions) and the high
    // bands' (odd positions) that the synthesis filters reach from the output, as the tile's
    // band regions hold them.
    jk_resolution_level* lower = res->access_next();
    const jk_region& hh = res->bands[3].dims;
    input_span(res, out.pos.y, out.size.y, lower->dims.pos.y, lower->dims.size.y, hh.pos.y,
               hh.size.y, in.pos.y, in.size.y);
    input_span(res, out.pos.x, out.size.x, lower->dims.pos.x, lower->dims.size.x, hh.pos.x,
               hh.size.x, in.pos.x, in.size.x);
    // One row (column) has no vertical (horizontal) lifting and so no gain in that direction.
    vertically_degenerate = in.size.y == 1;
    horizontally_degenerate = in.size.x == 1;
    jk_region parts[4];  // band coordinates of the four children's ranges
    for (int b = 0; b < 4; ++b) {
      split_range(in.pos.y, in.pos.y + in.size.y, b >= 2, parts[b].pos.y, parts[b].size.y);
      split_range(in.pos.x, in.pos.x + in.size.x, (b & 1) != 0, parts[b].pos.x, parts[b].size.x);
    }
    low_width = parts[0].size.x;
    high_width = parts[1].size.x;
    // Float stages scale at the output; fixed-point ones hand the scale down to the bands.
    float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if constexpr (Fixed) set_fixed_point(res, factors);
    try {
      if (lower->get_res_level() == 0)
        children[0] = make_child(
            new jk_decoder<T, Fixed>(lower->access_band(0), parts[0], store, factors[0]));
      else children[0] = make_child(new jk_synthesis<T, Fixed>(lower, parts[0], store, factors[0]));
      for (int b = 1; b < 4; ++b)
        children[b] =
            make_child(new jk_decoder<T, Fixed>(res->access_band(b), parts[b], store, factors[b]));
      ring = jk_new_array<jk_line_buffer>(kRing);
      for (int i = 0; i < kRing; ++i) reserve_line<T, Fixed>(ring[i], store, in.size.x);
      reserve_line<T, Fixed>(low, store, low_width);
      reserve_line<T, Fixed>(high, store, high_width);
    } catch (...) {
      release();
      throw;
    }
  }
  ~jk_synthesis() override { release(); }

  void pull(jk_line_buffer& line, bool) override {
    if (empty || line.get_width() == 0 || delivered >= out.size.y) return;
    if (!initialized) {
      for (int i = 0; i < kRing; ++i) ring[i].create();
      low.create();
      high.create();
      initialized = true;
    }
    const QX_INT32 y = out.pos.y - in.pos.y + delivered;
    while (complete[L.num_steps - 1] <= y && loaded < in.size.y) {
      load_row();
      advance();
    }
    ++delivered;
    const QX_INT32 w = line.get_width() < out.size.x ? line.get_width() : out.size.x;
    if constexpr (Fixed)
      copy_fixed_to_line(row(y) + (out.pos.x - in.pos.x), line, w, normalizing_upshift);
    else copy_to_line(row(y) + (out.pos.x - in.pos.x), line, w, normalization);
  }

 private:
  static const int kRing = 8;  // more than the rows the steps hold between input and output

  T* row(QX_INT32 y) const { return line_samples<T>(ring[y & (kRing - 1)]); }

  // Along one direction: interleaved positions [first, first + size) from the low samples and
  // the high samples that the output [pos, pos + count) needs.
  static void input_span(const jk_resolution_level* res, QX_INT32 pos, QX_INT32 count,
                         QX_INT32 low_pos, QX_INT32 low_size, QX_INT32 high_pos, QX_INT32 high_size,
                         QX_INT32& first, QX_INT32& size) {
    const jk_tile_component* tc = res->tile_comp;
    const QX_INT64 end = static_cast<QX_INT64>(pos) + count;
    QX_INT64 l0, l1, h0, h1;
    jk_support_span(pos, end, tc->low_support, 0, low_pos,
                    static_cast<QX_INT64>(low_pos) + low_size, l0, l1);
    jk_support_span(pos, end, tc->high_support, 1, high_pos,
                    static_cast<QX_INT64>(high_pos) + high_size, h0, h1);
    QX_INT64 a = end, b = pos;
    if (l1 > l0) {
      a = 2 * l0;
      b = 2 * l1 - 1;
    }
    if (h1 > h0) {
      if (2 * h0 + 1 < a) a = 2 * h0 + 1;
      if (2 * h1 > b) b = 2 * h1;
    }
    first = static_cast<QX_INT32>(a);
    size = static_cast<QX_INT32>(b > a ? b - a : 0);
  }

  // The steps' fixed-point factors, and the band factors: the synthesis gains 1/K_L and 1/K_H
  // of each direction that lifts, times the normalisation, halved (with the output shifted up
  // as many times) until the estimated range of the intermediate rows stays within 6, so that
  // 16-bit samples with 13 fraction bits cannot overflow.
  void set_fixed_point(jk_resolution_level* res, float* factors) {
    for (int k = 0; k < L.num_steps; ++k) fixed[k] = make_fixed_factor(L.factors[k]);
    j2k_kernels kernels(res->get_kernel_id(), false);
    int steps = 0;
    float low_scale = 1.0f, high_scale = 1.0f;
    kernels.get_lifting_factors(steps, low_scale, high_scale);
    const int depth = res->dwt_level;
    double low_prev = 1.0, high_prev = 0.0, low_gain = 1.0, high_gain = 0.0;
    kernels.get_bibo_gains(depth - 1, low_prev, high_prev);
    const double* step_gains = kernels.get_bibo_gains(depth, low_gain, high_gain);
    double max_step = 1.0;
    for (int k = 0; step_gains && k < steps; ++k)
      if (step_gains[k] > max_step) max_step = step_gains[k];
    const double n = normalization;
    double f[4] = {n, n, n, n};
    double range = n;
    if (!vertically_degenerate) {
      f[0] = f[1] = n / low_scale;
      f[2] = f[3] = n / high_scale;
      range = n * low_prev * max_step;
    }
    if (!horizontally_degenerate) {
      f[0] /= low_scale;
      f[2] /= low_scale;
      f[1] /= high_scale;
      f[3] /= high_scale;
      const double low = low_gain / low_scale, high = high_gain / high_scale;
      const double wide = n * (low > high ? low : high) * max_step;
      if (wide > range) range = wide;
    }
    for (; range > 6.0 && normalizing_upshift < 15; range *= 0.5, ++normalizing_upshift)
      for (double& v : f) v *= 0.5;
    for (int b = 0; b < 4; ++b) factors[b] = static_cast<float>(f[b]);
  }

  void release() {
    for (j2k_pull_ifc_base*& child : children) {
      delete child;
      child = nullptr;
    }
    jk_delete_array(ring, kRing);
    ring = nullptr;
  }

  // Pulls the next interleaved input row's halves and lifts it horizontally into the ring.
  void load_row() {
    const QX_INT32 y = loaded++;
    const bool odd = ((in.pos.y + y) & 1) != 0;
    T* lo = line_samples<T>(low);
    T* hi = line_samples<T>(high);
    children[odd ? 2 : 0]->pull(low, true);
    children[odd ? 3 : 1]->pull(high, true);
    const float row_gain = vertically_degenerate ? 1.0f : odd ? L.high_gain : L.low_gain;
    T* out_row = row(y);
    const int first_x = in.pos.x & 1;
    if constexpr (Fixed) {
      if (horizontally_degenerate) out_row[0] = low_width ? lo[0] : hi[0];
      else
        lift_and_interleave(out_row, lo, low_width, hi, high_width, first_x, L.num_steps,
                            [this](int k, T* dst, QX_INT32 nd, const T* src, int o) {
                              step_fixed(dst, nd, src, o, fixed[k]);
                            });
      return;
    }
    if (horizontally_degenerate) {
      T v = low_width ? lo[0] : hi[0];
      if (reversible && first_x) v = static_cast<T>(static_cast<QX_INT32>(v) >> 1);
      if (!reversible) v = static_cast<T>(v * row_gain);
      out_row[0] = v;
    } else {
      if (!reversible) {
        scale_in_place(lo, low_width, L.low_gain * row_gain);
        scale_in_place(hi, high_width, L.high_gain * row_gain);
      }
      lift_and_interleave(out_row, lo, low_width, hi, high_width, first_x, L.num_steps,
                          [this](int k, T* dst, QX_INT32 nd, const T* src, int o) {
                            if constexpr (std::is_integral<T>::value)
                              step_int(dst, nd, src, o, L.int_lambda[k], L.downshift[k]);
                            else step_float(dst, nd, src, o, L.factors[k]);
                          });
    }
    if (vertically_degenerate && reversible && odd)
      for (QX_INT32 c = 0; c < in.size.x; ++c)
        out_row[c] = static_cast<T>(static_cast<QX_INT32>(out_row[c]) >> 1);
  }

  // Runs every vertical step as far as the loaded rows allow: rows below complete[n] are final
  // for the steps applied up to the n-th (the kernel's last step is applied first).
  void advance() {
    QX_INT32 ready = loaded;
    const QX_INT32 h = in.size.y;
    for (int n = 0; n < L.num_steps; ++n) {
      const int k = L.num_steps - 1 - n;
      const int parity = ((k + 1) % 2) == 0 ? 0 : 1;  // absolute row parity the step updates
      QX_INT32 target = ready;
      // A row of the step's parity needs the row below it, unless it is the last.
      if (h > 1 && ready < h && ((in.pos.y + ready - 1) & 1) == parity) target = ready - 1;
      if (h > 1)
        for (QX_INT32 y = complete[n]; y < target; ++y) {
          if (((in.pos.y + y) & 1) != parity) continue;
          const QX_INT32 above = y > 0 ? y - 1 : y + 1;
          const QX_INT32 below = y + 1 < h ? y + 1 : y - 1;
          if constexpr (Fixed) fixed_step(row(y), row(above), row(below), in.size.x, fixed[k]);
          else step_rows(row(y), row(above), row(below), 0, in.size.x, L, k);
        }
      if (target > complete[n]) complete[n] = target;
      ready = complete[n];
    }
  }

  static void scale_in_place(T* samples, QX_INT32 n, float gain) {
    for (QX_INT32 i = 0; i < n; ++i) samples[i] = static_cast<T>(samples[i] * gain);
  }

  float normalization;
  bool reversible = true;
  lifting L;
  fixed_factor fixed[4];        // the steps in 16-bit fixed point (Fixed only)
  int normalizing_upshift = 0;  // output scale of a fixed-point stage, as a power of 2
  j2k_pull_ifc_base* children[4] = {nullptr, nullptr, nullptr, nullptr};  // by band orientation
  jk_region out, in;  // output rows and columns; interleaved input range
  QX_INT32 low_width = 0, high_width = 0;
  jk_line_buffer* ring = nullptr;
  jk_line_buffer low, high;  // the halves of the row being loaded
  QX_INT32 loaded = 0, delivered = 0;
  QX_INT32 complete[4] = {0, 0, 0, 0};
  bool vertically_degenerate = false, horizontally_degenerate = false;
  bool empty = false, initialized = false;
};

struct fixed16 {};  // stands for 16-bit irreversible samples in fixed point
const int kMaxFixedPointDepth = 8;

// The engine of a tile-component keeps 16-bit samples while reversible data fits them, as the
// transform's extra bits are counted in the internal depth.
template <typename Make>
j2k_pull_ifc_base* make_engine(const jk_tile_component* tc, bool use_shorts, Make make) {
  if (!tc->get_reversible()) {
    // Irreversible data in 16-bit lines are lifted in fixed point, else in floats. Its 13
    // fraction bits keep deeper samples within one step of the exact result only up to 8 bits.
    if (use_shorts && tc->get_bit_depth(false) <= kMaxFixedPointDepth)
      return make(static_cast<fixed16*>(nullptr));
    return make(static_cast<float*>(nullptr));
  }
  if (tc->get_bit_depth(true) <= 16) return make(static_cast<QX_INT16*>(nullptr));
  return make(static_cast<QX_INT32*>(nullptr));
}
}  // namespace

void j2k_decoder::create(jk_band* band, jk_sample_store* store, bool use_shorts,
                         float normalization) {
  destroy();
  jk_region range;
  band->get_dims(range);
  engine =
      make_engine(band->resolution->tile_comp, use_shorts, [&](auto* type) -> j2k_pull_ifc_base* {
        using T = std::remove_pointer_t<decltype(type)>;
        if constexpr (std::is_same<T, fixed16>::value)
          return new jk_decoder<QX_INT16, true>(band, range, store, normalization);
        else return new jk_decoder<T>(band, range, store, normalization);
      });
}

void j2k_synthesis::create(jk_resolution_level* resolution, jk_sample_store* store, bool use_shorts,
                           float normalization) {
  destroy();
  jk_region range;
  resolution->get_dims(range);
  engine = make_engine(resolution->tile_comp, use_shorts, [&](auto* type) -> j2k_pull_ifc_base* {
    using T = std::remove_pointer_t<decltype(type)>;
    if constexpr (std::is_same<T, fixed16>::value)
      return new jk_synthesis<QX_INT16, true>(resolution, range, store, normalization);
    else return new jk_synthesis<T>(resolution, range, store, normalization);
  });
}

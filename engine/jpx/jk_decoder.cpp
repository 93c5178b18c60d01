// Block decoding stage and wavelet synthesis. A tile-component's resolution is reconstructed
// into one plane the first time a row is pulled: code-blocks are decoded and dequantised into
// their subbands' places, then the levels are synthesised from the lowest up (rows first, then
// columns, as T.800 F.3.2 does). Rows are then handed out in order.

#include "jpx/jk_decoder.h"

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

template <typename T>
T* alloc_samples(QX_INT64 count) {
  if (count <= 0) count = 1;
  if (count > 0x3FFFFFFF / static_cast<QX_INT64>(sizeof(T)))
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for a tile-component.");
  T* p = static_cast<T*>(QX_AllocateArray(static_cast<QX_SIZE>(count), sizeof(T), 0));
  if (!p)
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for a tile-component.");
  return p;
}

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

// True when the band's code-blocks cover all of it, so that decode_band writes every sample.
bool blocks_cover_band(const jk_band* band) {
  const jk_region& d = band->dims;
  if (d.is_empty()) return true;
  const jk_region& b = band->blocks;
  if (b.is_empty() || band->block_size_log2.y > 30 || band->block_size_log2.x > 30) return false;
  jk_point last;
  last.y = b.pos.y + b.size.y - 1;
  last.x = b.pos.x + b.size.x - 1;
  const jk_region first_cell = band->block_cell(b.pos), last_cell = band->block_cell(last);
  return first_cell.pos.y <= d.pos.y && first_cell.pos.x <= d.pos.x &&
         static_cast<QX_INT64>(last_cell.pos.y) + last_cell.size.y >=
             static_cast<QX_INT64>(d.pos.y) + d.size.y &&
         static_cast<QX_INT64>(last_cell.pos.x) + last_cell.size.x >=
             static_cast<QX_INT64>(d.pos.x) + d.size.x;
}

// Decodes every code-block of `band` into the plane at (y0, x0), one sample per band sample:
// integers for reversible data (T = QX_INT16 or QX_INT32), dequantised values for irreversible
// data (T = float).
template <typename T>
void decode_band(jk_band* band, jk_block_decoder& coder, T* plane, QX_INT64 stride, QX_INT32 y0,
                 QX_INT32 x0) {
  constexpr bool reversible = std::is_integral<T>::value;
  jk_region blocks = band->blocks;
  if (blocks.is_empty()) return;
  jk_region band_dims = band->dims;
  int K_max = band->K_max;
  if (reversible && K_max > 31)
    j2k_raise_core(
        "Insufficient implementation precision available for true reversible "
        "processing!");
  int down = 31 - K_max;
  float step = band->delta;
  if (!reversible) {
    for (int k = 0; k < down && k < 200; ++k) step *= 0.5f;
    for (int k = 0; k < -down && k < 200; ++k) step *= 2.0f;
  }
  for (QX_INT32 by = 0; by < blocks.size.y; ++by) {
    for (QX_INT32 bx = 0; bx < blocks.size.x; ++bx) {
      jk_point idx;
      idx.y = blocks.pos.y + by;
      idx.x = blocks.pos.x + bx;
      jk_block_data* block = band->open_block(idx);
      // The block sits at its partition cell (anchored at the band's block origin) clipped to
      // the band.
      const jk_region cell = band->block_cell(idx);
      QX_INT64 oy = y0 + (static_cast<QX_INT64>(cell.pos.y) - band_dims.pos.y);
      QX_INT64 ox = x0 + (static_cast<QX_INT64>(cell.pos.x) - band_dims.pos.x);
      const int rows = block->size.y, cols = block->size.x;
      // The plane is not cleared beforehand: a block smaller than its cell has the cell
      // cleared, so that every sample of the band is written.
      const QX_INT64 cell_rows = cell.size.y, cell_cols = cell.size.x;
      if (rows < cell_rows || cols < cell_cols)
        for (QX_INT64 r = 0; r < cell_rows; ++r)
          for (QX_INT64 c = 0; c < cell_cols; ++c) plane[(oy + r) * stride + ox + c] = 0;
      try {
        if (block->num_passes > 0) coder.decode(*block);
      } catch (...) {
        band->close_block(block);
        throw;
      }
      const bool coded = block->num_passes > 0 && rows > 0 && cols > 0;
      if (coded)
        undo_roi_shift(block->sample_buffer, static_cast<QX_INT64>(rows) * cols, K_max,
                       band->K_max_prime);
      for (int r = 0; r < rows; ++r) {
        T* dst = plane + (oy + r) * stride + ox;
        if (!coded) {
          for (int c = 0; c < cols; ++c) dst[c] = 0;
          continue;
        }
        const QX_INT32* src = block->sample_buffer + static_cast<QX_INT64>(r) * cols;
        // Signs are applied with bit operations: they are as good as random, and a negation
        // is exactly a flip of the sign bit (integers: (m ^ s) - s with s all ones).
        for (int c = 0; c < cols; ++c) {
          QX_INT32 w = src[c];
          if constexpr (reversible) {
            QX_INT32 m = (w & 0x7FFFFFFF) >> down, s = w >> 31;
            dst[c] = static_cast<T>((m ^ s) - s);
          } else {
            float m = static_cast<float>(w & 0x7FFFFFFF) * step;
            QX_UINT32 bits;
            std::memcpy(&bits, &m, 4);
            bits |= static_cast<QX_UINT32>(w) & 0x80000000u;
            std::memcpy(&dst[c], &bits, 4);
          }
        }
      }
      band->close_block(block);
    }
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

template <typename T>
JK_STEP_INLINE void copy_samples(T* __restrict to, const T* __restrict from, QX_INT32 n) {
  for (QX_INT32 i = 0; i < n; ++i) to[i] = from[i];
}

template <typename T>
JK_STEP_INLINE void scale_samples(T* __restrict to, const T* __restrict from, QX_INT32 n,
                                  float gain) {
  for (QX_INT32 i = 0; i < n; ++i) to[i] = static_cast<T>(from[i] * gain);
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

// Rebuilds one row in place: its low half row[0..nl) and high half row[nl..n), the first sample
// having absolute parity `first`; `scratch` holds n + 4 samples.
// Irreversible rows also take `row_gain`, the vertical synthesis gain of the row, which the
// column pass then leaves out: scaling commutes with the linear horizontal steps.
template <typename T>
void synth_row(T* row, QX_INT32 n, QX_INT32 nl, int first, const lifting& L, T* scratch,
               float row_gain) {
  if (n == 1) {
    if (L.reversible && (first & 1)) row[0] = static_cast<T>(static_cast<QX_INT32>(row[0]) >> 1);
    if (!L.reversible) row[0] = static_cast<T>(row[0] * row_gain);
    return;
  }
  QX_INT32 nh = n - nl;
  T* low = scratch + 1;
  T* high = scratch + nl + 3;
  if (L.reversible) {
    copy_samples(low, row, nl);
    copy_samples(high, row + nl, nh);
  } else {
    scale_samples(low, row, nl, L.low_gain * row_gain);
    scale_samples(high, row + nl, nh, L.high_gain * row_gain);
  }
  for (int k = L.num_steps - 1; k >= 0; --k) {
    bool update_low = ((k + 1) % 2) == 0;
    T* dst = update_low ? low : high;
    T* src = update_low ? high : low;
    QX_INT32 nd = update_low ? nl : nh, ns = update_low ? nh : nl;
    src[-1] = src[0];
    src[ns] = src[ns - 1];
    int o = update_low ? first : 1 - first;
    if constexpr (std::is_integral<T>::value) {
      step_int(dst, nd, src, o, L.int_lambda[k], L.downshift[k]);
    } else {
      step_float(dst, nd, src, o, L.factors[k]);
    }
  }
  // Low samples sit where first + k is even, high ones where it is odd.
  if (first & 1) interleave(row, high, nh, low, nl);
  else interleave(row, low, nl, high, nh);
}

// Rebuilds the columns of a level in place: low rows 0..hl and high rows hl..h of the plane.
// The rows are left in deinterleaved order; `order` gets the plane row of each output row.
// prepare(n) is called before any step touches low row n - 1 or high row n - 1 (plane row
// hl + n - 1), with n growing, so that the rows can be rebuilt horizontally just in time.
template <typename T, typename Prepare>
void synth_columns(T* plane, QX_INT64 stride, QX_INT32 h, QX_INT32 hl, QX_INT32 w, int first,
                   const lifting& L, QX_INT32* order, Prepare prepare) {
  QX_INT32 hh = h - hl;
  if (h == 1) {
    prepare(1);
    order[0] = 0;
    if (L.reversible && (first & 1))
      for (QX_INT32 c = 0; c < w; ++c)
        plane[c] = static_cast<T>(static_cast<QX_INT32>(plane[c]) >> 1);
    return;
  }
  auto low_row = [&](QX_INT32 i) {
    return plane + static_cast<QX_INT64>(i < 0 ? 0 : i >= hl ? hl - 1 : i) * stride;
  };
  auto high_row = [&](QX_INT32 j) {
    return plane + static_cast<QX_INT64>(hl + (j < 0 ? 0 : j >= hh ? hh - 1 : j)) * stride;
  };
  auto apply = [&](int k, QX_INT32 i0, QX_INT32 i1, QX_INT32 c0, QX_INT32 c1) {
    const bool update_low = ((k + 1) % 2) == 0;
    const int o = update_low ? first : 1 - first;
    for (QX_INT32 i = i0; i < i1; ++i) {
      // Distinct rows: a step reads only rows of the other half.
      T* __restrict dst = update_low ? low_row(i) : high_row(i);
      const T* __restrict a = update_low ? high_row(i + o - 1) : low_row(i + o - 1);
      const T* __restrict b = update_low ? high_row(i + o) : low_row(i + o);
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
  };
  // All steps run together down the rows as a wavefront, so the plane is swept once instead of
  // once per step. A step advances on a row only when the step before it is two rows further on
  // (or complete): every row it reads is then final for it, and no row it overwrites is still to
  // be read by the step before. The wavefront spans the whole width: the rows it holds (a few
  // dozen) stay in the second-level cache, and each row is rebuilt horizontally right before
  // its first use instead of in a sweep of its own over the whole plane.
  const QX_INT32 kChunk = 8;
  const int steps = L.num_steps;
  {
    const QX_INT32 c0 = 0, c1 = w;
    QX_INT32 done[4] = {0, 0, 0, 0};
    for (QX_INT32 end = kChunk;; end += kChunk) {
      // Step 0 writes rows below `end` and reads the other half's up to row `end`; the later
      // steps stay behind it.
      prepare(end + 2);
      bool complete = true;
      for (int n = 0; n < steps; ++n) {
        const int k = steps - 1 - n;
        const QX_INT32 rows = ((k + 1) % 2) == 0 ? hl : hh;
        QX_INT32 target;
        if (n == 0) {
          target = end < rows ? end : rows;
        } else {
          const int kp = k + 1;
          const QX_INT32 prev_rows = ((kp + 1) % 2) == 0 ? hl : hh;
          target = done[n - 1] >= prev_rows ? rows : done[n - 1] - 2;
          if (target > rows) target = rows;
        }
        if (target > done[n]) {
          apply(k, done[n], target, c0, c1);
          done[n] = target;
        }
        if (done[n] < rows) complete = false;
      }
      if (complete) break;
    }
  }
  QX_INT32 li = 0, hi = hl;
  for (QX_INT32 y = 0; y < h; ++y) order[y] = ((first + y) & 1) ? hi++ : li++;
}

// The plane of a tile-component's resolution (or of a lone band): 16-bit integers for reversible
// data whose depth, with the transform's extra bits, fits 16 bits; 32-bit integers for deeper
// reversible data; floats for irreversible data.
class jk_plane_engine : public j2k_pull_ifc_base {
 public:
  jk_plane_engine(jk_band* b, bool shorts, float norm)
      : band(b), resolution(nullptr), normalization(norm) {
    (void)shorts;  // the caller's line decides the sample width
    setup(band->resolution->tile_comp);
    band->get_dims(region);
    dims = band->dims;
  }
  jk_plane_engine(jk_resolution_level* r, bool shorts, float norm)
      : band(nullptr), resolution(r), normalization(norm) {
    (void)shorts;
    setup(resolution->tile_comp);
    resolution->get_dims(region);
    dims = resolution->dims;
  }
  ~jk_plane_engine() override {
    if (shorts) QX_Free(shorts, 0);
    if (ints) QX_Free(ints, 0);
    if (floats) QX_Free(floats, 0);
    if (row_order) QX_Free(row_order, 0);
  }

  void pull(jk_line_buffer& line, bool) override {
    if (line.get_width() == 0 || region.is_empty()) return;
    if (!ready) build();
    if (next_row >= region.size.y) return;
    QX_INT64 y = row_order[static_cast<QX_INT64>(region.pos.y - dims.pos.y) + next_row++];
    QX_INT64 x0 = region.pos.x - dims.pos.x;
    QX_INT32 w = line.get_width() < region.size.x ? line.get_width() : region.size.x;
    QX_INT64 base = y * stride + x0;
    if (shorts) transfer(shorts + base, line, w);
    else if (ints) transfer(ints + base, line, w);
    else transfer(floats + base, line, w);
  }

 private:
  void setup(const jk_tile_component* tc) {
    reversible = tc->get_reversible();
    use_16bit_plane = reversible && tc->get_bit_depth(true) <= 16;
  }

  template <typename T>
  void transfer(const T* in, jk_line_buffer& line, QX_INT32 w) {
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
                     bottom = _mm_set1_ps(-32768.0f), zero = _mm_setzero_ps(),
                     up = _mm_set1_ps(0.5f), down = _mm_set1_ps(-0.5f);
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

  void build() {
    ready = true;
    // A padded stride keeps the rows of a column strip off the same cache sets.
    stride = dims.size.x > 0
                 ? ((static_cast<QX_INT64>(dims.size.x) + 15) & ~static_cast<QX_INT64>(15)) + 16
                 : 1;
    QX_INT64 count = static_cast<QX_INT64>(stride) * (dims.size.y > 0 ? dims.size.y : 1);
    row_order = alloc_samples<QX_INT32>(dims.size.y > 0 ? dims.size.y : 1);
    for (QX_INT32 y = 0; y < dims.size.y; ++y) row_order[y] = y;
    if (use_16bit_plane) build_plane(shorts = alloc_samples<QX_INT16>(count), count);
    else if (reversible) build_plane(ints = alloc_samples<QX_INT32>(count), count);
    else build_plane(floats = alloc_samples<float>(count), count);
  }

  // True when decoding writes every sample of the plane: then it needs no clearing first.
  bool bands_cover_plane() const {
    if (!resolution) return blocks_cover_band(band);
    jk_resolution_level* lowest = resolution - resolution->res_level;
    if (!blocks_cover_band(lowest->bands)) return false;
    for (int r = 1; r <= resolution->res_level; ++r)
      for (int b = 1; b <= 3; ++b)
        if (!blocks_cover_band(lowest[r].bands + b)) return false;
    return true;
  }

  template <typename T>
  void build_plane(T* plane, QX_INT64 count) {
    const QX_SIZE bytes = static_cast<QX_SIZE>(count) * sizeof(T);
    if (dims.is_empty() || !bands_cover_plane()) QX_MemFill32(plane, 0, bytes);
    if (dims.is_empty()) return;
    try {
      decode_plane(plane);
    } catch (...) {
      QX_MemFill32(plane, 0, bytes);  // no half-written samples are left behind
      throw;
    }
  }

  template <typename T>
  void decode_plane(T* plane) {
    if (!resolution) {
      decode_band(band, coder, plane, stride, 0, 0);
      return;
    }
    jk_resolution_level* lowest = resolution - resolution->res_level;
    decode_band(lowest->bands, coder, plane, stride, 0, 0);
    lifting L;
    L.setup(resolution->get_kernel_id(), reversible);
    jk_array<T> scratch;
    scratch.reserve(static_cast<QX_INT64>(dims.size.x) + 8);
    for (int r = 1; r <= resolution->res_level; ++r) {
      jk_resolution_level* res = lowest + r;
      jk_resolution_level* low = res - 1;
      QX_INT32 h = res->dims.size.y, w = res->dims.size.x;
      QX_INT32 hl = low->dims.size.y, wl = low->dims.size.x;
      if (h <= 0 || w <= 0) continue;
      decode_band(res->bands + 1, coder, plane, stride, 0, wl);
      decode_band(res->bands + 2, coder, plane, stride, hl, 0);
      decode_band(res->bands + 3, coder, plane, stride, hl, wl);
      int first_x = res->dims.pos.x & 1, first_y = res->dims.pos.y & 1;
      // Rows are rebuilt horizontally as the column pass first needs them: low rows
      // [0, low_done) and high rows [0, high_done) are done.
      QX_INT32 low_done = 0, high_done = 0;
      const QX_INT32 hh = h - hl;
      auto prepare = [&](QX_INT32 n) {
        auto rows = [&](QX_INT32& from, QX_INT32 to, QX_INT32 base, float gain) {
          for (; from < to; ++from)
            synth_row(plane + static_cast<QX_INT64>(base + from) * stride, w, wl, first_x, L,
                      scratch.data(), gain);
        };
        // Vertical gains are applied here; a single row has no vertical step and no gain.
        rows(low_done, n < hl ? n : hl, 0, h == 1 ? 1.0f : L.low_gain);
        rows(high_done, n < hh ? n : hh, hl, h == 1 ? 1.0f : L.high_gain);
      };
      synth_columns(plane, stride, h, hl, w, first_y, L, row_order, prepare);
      prepare(h);  // any row no step touched
      // Lower levels hand their rows to the next level in natural order; the top level is read
      // through row_order.
      if (r < resolution->res_level) reorder_rows(plane, h, w);
    }
  }

  template <typename T>
  void reorder_rows(T* plane, QX_INT32 h, QX_INT32 w) {
    T* copy = alloc_samples<T>(static_cast<QX_INT64>(w) * h);
    for (QX_INT32 y = 0; y < h; ++y) {
      const T* from = plane + static_cast<QX_INT64>(row_order[y]) * stride;
      T* to = copy + static_cast<QX_INT64>(y) * w;
      for (QX_INT32 c = 0; c < w; ++c) to[c] = from[c];
    }
    for (QX_INT32 y = 0; y < h; ++y) {
      T* to = plane + static_cast<QX_INT64>(y) * stride;
      const T* from = copy + static_cast<QX_INT64>(y) * w;
      for (QX_INT32 c = 0; c < w; ++c) to[c] = from[c];
    }
    QX_Free(copy, 0);
    for (QX_INT32 y = 0; y < h; ++y) row_order[y] = y;
  }

  jk_band* band;
  jk_resolution_level* resolution;
  float normalization;
  bool reversible = true;
  bool use_16bit_plane = false;
  bool ready = false;
  jk_region region, dims;
  QX_INT64 stride = 1;
  QX_INT32 next_row = 0;
  QX_INT16* shorts = nullptr;
  QX_INT32* ints = nullptr;
  float* floats = nullptr;
  QX_INT32* row_order = nullptr;  // plane row of each row of the resolution
  jk_block_decoder coder;
};

// The block decoding stage of one band with no DWT level above it.
class jk_decoder final : public jk_plane_engine {
 public:
  jk_decoder(jk_band* band, bool use_shorts, float normalization)
      : jk_plane_engine(band, use_shorts, normalization) {}
};

// The wavelet synthesis of a resolution from all levels below it.
class jk_synthesis final : public jk_plane_engine {
 public:
  jk_synthesis(jk_resolution_level* resolution, bool use_shorts, float normalization)
      : jk_plane_engine(resolution, use_shorts, normalization) {}
};

}  // namespace

void j2k_decoder::create(jk_band* band, jk_sample_store* store, bool use_shorts,
                         float normalization) {
  (void)store;
  destroy();
  engine = new jk_decoder(band, use_shorts, normalization);
}

void j2k_synthesis::create(jk_resolution_level* resolution, jk_sample_store* store, bool use_shorts,
                           float normalization) {
  (void)store;
  destroy();
  engine = new jk_synthesis(resolution, use_shorts, normalization);
}

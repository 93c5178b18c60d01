// Block decoding stage and wavelet synthesis. A tile-component's resolution is reconstructed
// into one plane the first time a row is pulled: code-blocks are decoded and dequantised into
// their subbands' places, then the levels are synthesised from the lowest up (rows first, then
// columns, as T.800 F.3.2 does). Rows are then handed out in order.

#include "jpx/jk_decoder.h"

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_kernels.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_block_decoder.h"
#include "jpx/jk_stream.h"

namespace {

template <typename T>
T* alloc_samples(QX_INT64 count) {
  if (count <= 0) count = 1;
  if (count > 0x3FFFFFFF / static_cast<QX_INT64>(sizeof(T)))
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for a tile-component.");
  T* p = static_cast<T*>(QX_AllocateArray(static_cast<QX_SIZE>(count), sizeof(T), 0));
  if (!p) j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for a tile-component.");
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

// Decodes every code-block of `band` into the plane at (y0, x0), one sample per band sample.
void decode_band(jk_band* band, jk_block_decoder& coder, bool reversible, QX_INT32* ints,
                 float* floats, QX_INT64 stride, QX_INT32 y0, QX_INT32 x0) {
  jk_region blocks = band->blocks;
  if (blocks.is_empty()) return;
  jk_region band_dims = band->dims;
  int K_max = band->K_max;
  if (reversible && K_max > 31)
    j2k_raise_core("Insufficient implementation precision available for true reversible "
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
      // The block sits at its partition cell clipped to the band.
      QX_INT64 cell_y = static_cast<QX_INT64>(idx.y) << band->block_size_log2.y;
      QX_INT64 cell_x = static_cast<QX_INT64>(idx.x) << band->block_size_log2.x;
      if (cell_y < band_dims.pos.y) cell_y = band_dims.pos.y;
      if (cell_x < band_dims.pos.x) cell_x = band_dims.pos.x;
      QX_INT64 oy = y0 + (cell_y - band_dims.pos.y), ox = x0 + (cell_x - band_dims.pos.x);
      const int rows = block->size.y, cols = block->size.x;
      try {
        if (block->num_passes > 0) coder.decode(*block);
      } catch (...) {
        band->close_block(block);
        throw;
      }
      if (block->num_passes > 0 && rows > 0 && cols > 0) {
        undo_roi_shift(block->sample_buffer, static_cast<QX_INT64>(rows) * cols, K_max, band->K_max_prime);
        for (int r = 0; r < rows; ++r) {
          const QX_INT32* src = block->sample_buffer + static_cast<QX_INT64>(r) * cols;
          if (reversible) {
            QX_INT32* dst = ints + (oy + r) * stride + ox;
            for (int c = 0; c < cols; ++c) {
              QX_INT32 w = src[c];
              QX_INT32 m = (w & 0x7FFFFFFF) >> down;
              dst[c] = w < 0 ? -m : m;
            }
          } else {
            float* dst = floats + (oy + r) * stride + ox;
            for (int c = 0; c < cols; ++c) {
              QX_INT32 w = src[c];
              float m = static_cast<float>(w & 0x7FFFFFFF) * step;
              dst[c] = w < 0 ? -m : m;
            }
          }
        }
      } else {
        for (int r = 0; r < rows; ++r) {
          if (reversible) {
            QX_INT32* dst = ints + (oy + r) * stride + ox;
            for (int c = 0; c < cols; ++c) dst[c] = 0;
          } else {
            float* dst = floats + (oy + r) * stride + ox;
            for (int c = 0; c < cols; ++c) dst[c] = 0.0f;
          }
        }
      }
      band->close_block(block);
    }
  }
}

// One lifting step of synthesis on an interleaved sequence x[0..n) whose first sample has
// absolute parity `first`: samples of parity `parity` are updated from their two neighbours,
// a missing neighbour being replaced by the present one (symmetric extension).
template <typename Update>
void lift_line(int n, int first, int parity, Update update) {
  int start = ((parity - first) % 2 + 2) % 2;
  for (int i = start; i < n; i += 2) {
    int a = i - 1 >= 0 ? i - 1 : i + 1;
    int b = i + 1 < n ? i + 1 : i - 1;
    if (a >= n || b < 0) continue;
    update(i, a, b);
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

// Rebuilds one interleaved line of n samples (parity of the first: `first`) in place.
void synth_line_int(QX_INT32* x, int n, int first, const lifting& L) {
  if (n == 1) {
    if (first & 1) x[0] >>= 1;
    return;
  }
  for (int k = L.num_steps - 1; k >= 0; --k) {
    int parity = (k + 1) % 2;
    QX_INT32 lambda = L.int_lambda[k], s = L.downshift[k];
    QX_INT32 offset = s > 0 ? (1 << (s - 1)) : 0;
    lift_line(n, first, parity, [&](int i, int a, int b) {
      x[i] -= (offset + lambda * (x[a] + x[b])) >> s;
    });
  }
}

void synth_line_float(float* x, int n, int first, const lifting& L) {
  if (n == 1) return;
  for (int i = 0; i < n; ++i) x[i] *= (((first + i) & 1) ? L.high_gain : L.low_gain);
  for (int k = L.num_steps - 1; k >= 0; --k) {
    int parity = (k + 1) % 2;
    float lambda = L.factors[k];
    lift_line(n, first, parity, [&](int i, int a, int b) { x[i] -= lambda * (x[a] + x[b]); });
  }
}

// Vertical synthesis across rows: row pointers rows[0..n) of width w.
template <typename T>
void synth_rows(T** rows, int n, int first, QX_INT32 w, const lifting& L) {
  if (n == 1) {
    if (L.reversible && (first & 1))
      for (QX_INT32 c = 0; c < w; ++c) rows[0][c] = static_cast<T>(static_cast<QX_INT32>(rows[0][c]) >> 1);
    return;
  }
  if (!L.reversible) {
    for (int i = 0; i < n; ++i) {
      float g = ((first + i) & 1) ? L.high_gain : L.low_gain;
      T* row = rows[i];
      for (QX_INT32 c = 0; c < w; ++c) row[c] = static_cast<T>(row[c] * g);
    }
  }
  for (int k = L.num_steps - 1; k >= 0; --k) {
    int parity = (k + 1) % 2;
    lift_line(n, first, parity, [&](int i, int a, int b) {
      T* x = rows[i];
      const T* ra = rows[a];
      const T* rb = rows[b];
      if (L.reversible) {
        QX_INT32 lambda = L.int_lambda[k], s = L.downshift[k];
        QX_INT32 offset = s > 0 ? (1 << (s - 1)) : 0;
        if (lambda == -1 && s == 1) {
          for (QX_INT32 c = 0; c < w; ++c)
            x[c] = static_cast<T>(x[c] - ((1 - static_cast<QX_INT32>(ra[c] + rb[c])) >> 1));
        } else if (lambda == 1 && s == 2) {
          for (QX_INT32 c = 0; c < w; ++c)
            x[c] = static_cast<T>(x[c] - ((2 + static_cast<QX_INT32>(ra[c] + rb[c])) >> 2));
        } else {
          for (QX_INT32 c = 0; c < w; ++c)
            x[c] = static_cast<T>(x[c] - ((offset + lambda * static_cast<QX_INT32>(ra[c] + rb[c])) >> s));
        }
      } else {
        float lambda = L.factors[k];
        for (QX_INT32 c = 0; c < w; ++c) x[c] = static_cast<T>(x[c] - lambda * (ra[c] + rb[c]));
      }
    });
  }
}

class jk_plane_engine : public j2k_pull_ifc_base {
 public:
  jk_plane_engine(jk_band* b, bool shorts, float norm)
      : band(b), resolution(nullptr), use_shorts(shorts), normalization(norm) {
    reversible = band->get_reversible();
    band->get_dims(region);
    dims = band->dims;
  }
  jk_plane_engine(jk_resolution_level* r, bool shorts, float norm)
      : band(nullptr), resolution(r), use_shorts(shorts), normalization(norm) {
    reversible = resolution->get_reversible();
    resolution->get_dims(region);
    dims = resolution->dims;
  }
  ~jk_plane_engine() override {
    if (ints) QX_Free(ints, 0);
    if (floats) QX_Free(floats, 0);
    if (rows) QX_Free(rows, 0);
  }

  void pull(jk_line_buffer& line, bool) override {
    if (line.get_width() == 0 || region.is_empty()) return;
    if (!ready) build();
    if (next_row >= region.size.y) return;
    QX_INT64 y = static_cast<QX_INT64>(region.pos.y - dims.pos.y) + next_row++;
    QX_INT64 x0 = region.pos.x - dims.pos.x;
    QX_INT32 w = line.get_width() < region.size.x ? line.get_width() : region.size.x;
    QX_INT64 base = y * stride + x0;
    if (QX_INT16* out = line.get_buf16()) {
      if (reversible) {
        for (QX_INT32 c = 0; c < w; ++c) {
          QX_INT32 v = ints[base + c];
          out[c] = static_cast<QX_INT16>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
      } else {
        float scale = normalization * 8192.0f;
        for (QX_INT32 c = 0; c < w; ++c) {
          float v = floats[base + c] * scale;
          v = v >= 0.0f ? v + 0.5f : v - 0.5f;
          out[c] = static_cast<QX_INT16>(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : static_cast<QX_INT32>(v));
        }
      }
    } else if (QX_INT32* out32 = line.get_buf32()) {
      if (reversible) {
        for (QX_INT32 c = 0; c < w; ++c) out32[c] = ints[base + c];
      } else {
        for (QX_INT32 c = 0; c < w; ++c) out32[c] = static_cast<QX_INT32>(floats[base + c] * normalization);
      }
    } else if (float* outf = line.get_floats()) {
      if (reversible) {
        for (QX_INT32 c = 0; c < w; ++c) outf[c] = static_cast<float>(ints[base + c]);
      } else {
        for (QX_INT32 c = 0; c < w; ++c) outf[c] = floats[base + c] * normalization;
      }
    }
  }

 private:
  void build() {
    ready = true;
    stride = dims.size.x > 0 ? dims.size.x : 1;
    QX_INT64 count = static_cast<QX_INT64>(stride) * (dims.size.y > 0 ? dims.size.y : 1);
    if (reversible) {
      ints = alloc_samples<QX_INT32>(count);
      for (QX_INT64 i = 0; i < count; ++i) ints[i] = 0;
    } else {
      floats = alloc_samples<float>(count);
      for (QX_INT64 i = 0; i < count; ++i) floats[i] = 0.0f;
    }
    if (dims.is_empty()) return;
    if (!resolution) {
      decode_band(band, coder, reversible, ints, floats, stride, 0, 0);
      return;
    }
    jk_resolution_level* lowest = resolution - resolution->res_level;
    decode_band(lowest->bands, coder, reversible, ints, floats, stride, 0, 0);
    lifting L;
    L.setup(resolution->get_kernel_id(), reversible);
    rows = alloc_samples<void*>(dims.size.y > 0 ? dims.size.y : 1);
    QX_INT64 line_len = dims.size.x > dims.size.y ? dims.size.x : dims.size.y;
    jk_array<QX_INT32> scratch_i;
    jk_array<float> scratch_f;
    scratch_i.reserve(line_len + 2);
    scratch_f.reserve(line_len + 2);
    for (int r = 1; r <= resolution->res_level; ++r) {
      jk_resolution_level* res = lowest + r;
      jk_resolution_level* low = res - 1;
      QX_INT32 h = res->dims.size.y, w = res->dims.size.x;
      QX_INT32 hl = low->dims.size.y, wl = low->dims.size.x;
      if (h <= 0 || w <= 0) continue;
      decode_band(res->bands + 1, coder, reversible, ints, floats, stride, 0, wl);
      decode_band(res->bands + 2, coder, reversible, ints, floats, stride, hl, 0);
      decode_band(res->bands + 3, coder, reversible, ints, floats, stride, hl, wl);
      int first_x = res->dims.pos.x & 1, first_y = res->dims.pos.y & 1;
      // Rows: interleave low and high halves by the parity of the first column, then lift.
      for (QX_INT32 y = 0; y < h; ++y) {
        if (reversible) {
          QX_INT32* row = ints + static_cast<QX_INT64>(y) * stride;
          QX_INT32* t = scratch_i.data();
          interleave(row, t, w, wl, first_x);
          synth_line_int(t, w, first_x, L);
          for (QX_INT32 c = 0; c < w; ++c) row[c] = t[c];
        } else {
          float* row = floats + static_cast<QX_INT64>(y) * stride;
          float* t = scratch_f.data();
          interleave(row, t, w, wl, first_x);
          synth_line_float(t, w, first_x, L);
          for (QX_INT32 c = 0; c < w; ++c) row[c] = t[c];
        }
      }
      // Columns: the rows are put in interleaved order through pointers, lifted, then copied
      // back through a scratch plane of the level's rows.
      if (reversible) vertical(ints, h, w, hl, first_y, L);
      else vertical(floats, h, w, hl, first_y, L);
    }
  }

  template <typename T>
  static void interleave(const T* row, T* out, QX_INT32 w, QX_INT32 wl, int first) {
    QX_INT32 low = 0, high = wl;
    for (QX_INT32 c = 0; c < w; ++c) out[c] = ((first + c) & 1) ? row[high++] : row[low++];
  }

  template <typename T>
  void vertical(T* plane, QX_INT32 h, QX_INT32 w, QX_INT32 hl, int first, const lifting& L) {
    QX_INT64 bytes_per_row = static_cast<QX_INT64>(w);
    T* copy = alloc_samples<T>(bytes_per_row * h);
    T** order = reinterpret_cast<T**>(rows);
    QX_INT32 low = 0, high = hl;
    for (QX_INT32 y = 0; y < h; ++y) {
      QX_INT32 src = ((first + y) & 1) ? high++ : low++;
      T* dst = copy + static_cast<QX_INT64>(y) * w;
      const T* from = plane + static_cast<QX_INT64>(src) * stride;
      for (QX_INT32 c = 0; c < w; ++c) dst[c] = from[c];
      order[y] = dst;
    }
    synth_rows(order, h, first, w, L);
    for (QX_INT32 y = 0; y < h; ++y) {
      T* dst = plane + static_cast<QX_INT64>(y) * stride;
      for (QX_INT32 c = 0; c < w; ++c) dst[c] = order[y][c];
    }
    QX_Free(copy, 0);
  }

  jk_band* band;
  jk_resolution_level* resolution;
  bool use_shorts;
  float normalization;
  bool reversible = true;
  bool ready = false;
  jk_region region, dims;
  QX_INT64 stride = 1;
  QX_INT32 next_row = 0;
  QX_INT32* ints = nullptr;
  float* floats = nullptr;
  void** rows = nullptr;
  jk_block_decoder coder;
};

}  // namespace

void j2k_decoder::create(jk_band* band, jk_sample_store* store, bool use_shorts, float normalization) {
  (void)store;
  destroy();
  engine = new jk_plane_engine(band, use_shorts, normalization);
}

void j2k_synthesis::create(jk_resolution_level* resolution, jk_sample_store* store, bool use_shorts,
                           float normalization) {
  (void)store;
  destroy();
  engine = new jk_plane_engine(resolution, use_shorts, normalization);
}

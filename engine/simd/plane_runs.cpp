/*
 * Portable reference forms of the plane rules and row helpers, packed into a QXHAL_PlaneRuns
 * table. Each run walks its row in fixed blocks (16 bytes, 4 or 8 pixels, or 16 gray bytes) with
 * no tail, and feeds blend kernels through QXHAL_Lanes arrays. It then merges by cover or unions
 * alpha. The dispatcher picks the vector table matching the kernel table in use, and the cover
 * helpers route through it.
 */
#include "simd/plane_runs.h"

#include <cstring>

#include "simd/blend_kernels.h"

namespace {

inline int Div255(int x) { return x / 255; }
// Truncating division: k 0 gives d, and k 255 gives (s * 255) / 255 = s exactly.
inline int Merge(int d, int s, int k) { return Div255(d * (255 - k) + s * k); }
// For a = b = 128: 256 - 16384 / 255 = 256 - 64 = 192.
inline int Union(int a, int b) { return a + b - Div255(a * b); }

// Blend results of sixteen plane bytes from the kernel, or the source bytes without one.
void Blend16(QXHAL_SeparableKernel kernel, const uint8_t* s, const uint8_t* b, int* x) {
  // Without a kernel, X is the source byte.
  if (!kernel) {
    for (int k = 0; k < 16; ++k) x[k] = s[k];
    return;
  }
  QXHAL_Lanes s_lo, s_hi, b_lo, b_hi, x_lo, x_hi;
  for (int k = 0; k < 8; ++k) {
    s_lo.lane[k] = s[k];
    s_hi.lane[k] = s[8 + k];
    b_lo.lane[k] = b[k];
    b_hi.lane[k] = b[8 + k];
  }
  kernel(&s_lo, &s_hi, &b_lo, &b_hi, &x_lo, &x_hi);
  for (int k = 0; k < 8; ++k) {
    x[k] = x_lo.lane[k];
    x[8 + k] = x_hi.lane[k];
  }
}

// Non-separable results of eight pixels from three channel planes.
void Blend8(QXHAL_NonSeparableKernel kernel, const uint8_t* const* s, uint8_t* const* b, int base,
            int x[3][8]) {
  QXHAL_Lanes sl[3], bl[3], xl[3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 8; ++k) {
      sl[c].lane[k] = s[c][base + k];
      bl[c].lane[k] = b[c][base + k];
    }
  kernel(&sl[0], &sl[1], &sl[2], &bl[0], &bl[1], &bl[2], &xl[0], &xl[1], &xl[2]);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 8; ++k) x[c][k] = static_cast<int16_t>(xl[c].lane[k]);
}

void OpaqueRunPortable(const QXHAL_OpaqueRunArgs& a) {
  // Four pixels per step, with no tail, because the working planes are multiples of 16 wide.
  for (int at = 0; at < a.width * 4; at += 16) {
    int x[16];
    uint8_t* d = a.dest + at;
    Blend16(a.kernel, a.src + at, d, x);
    for (int k = 0; k < 16; ++k) {
      // A kept fourth byte skips the merge and also the opaque_fourth write below.
      if (k % 4 == 3 && a.keep_fourth) continue;
      // The cover comes from the constant first, then source alpha, then the plane; without any of
      // them X is written as is. With source alpha, `k | 3` picks the pixel's byte 3 (k 5 gives
      // 7).
      if (a.constant_cover >= 0) d[k] = static_cast<uint8_t>(Merge(d[k], x[k], a.constant_cover));
      else if (a.cover_is_src_alpha)
        d[k] = static_cast<uint8_t>(Merge(d[k], x[k], a.src[at + (k | 3)]));
      else d[k] = static_cast<uint8_t>(a.cover ? Merge(d[k], x[k], a.cover[(at + k) / 4]) : x[k]);
      if (a.opaque_fourth && k % 4 == 3) d[k] = 255;
    }
  }
}

void OpaquePlanarRunPortable(const QXHAL_OpaquePlanarRunArgs& a) {
  for (int base = 0; base < a.width; base += 8) {
    int x[3][8];
    Blend8(a.kernel, a.src, a.dest, base, x);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 8; ++k) {
        uint8_t& d = a.dest[c][base + k];
        d = static_cast<uint8_t>(a.cover ? Merge(d, x[c][k], a.cover[base + k]) : x[c][k]);
      }
  }
}

// Alpha step of one pixel: false when the pixel stays; else the new alpha and the ratio.
bool AlphaStep(const QXHAL_AlphaRunArgs& a, int i, int back, int& alpha, int& ratio) {
  if (a.select && !a.select[i]) return false;
  const int cover = a.cover[i];
  if (a.zero_cover_keeps && cover == 0) return false;
  // A transparent destination takes the cover as its alpha at ratio 255, even when the cover is 0,
  // unless zero_cover_keeps returned earlier.
  if (back == 0) {
    alpha = cover;
    ratio = 255;
    return true;
  }
  if (cover == 0) return false;
  alpha = Union(back, cover);
  // Example: back 128 and cover 128 give alpha 192 and ratio 32640 / 192 = 170.
  ratio = cover * 255 / alpha;
  return true;
}

void AlphaRunPortable(const QXHAL_AlphaRunArgs& a) {
  for (int p0 = 0; p0 < a.width; p0 += 4) {
    int x[16];
    uint8_t* d = a.dest + p0 * 4;
    const uint8_t* s = a.src + p0 * 4;
    Blend16(a.kernel, s, d, x);
    for (int q = 0; q < 4; ++q) {
      const int i = p0 + q;
      int alpha, ratio;
      // Reads the destination alpha before this pixel's bytes are rewritten.
      const int back = a.alpha_in_fourth ? d[q * 4 + 3] : a.dest_alpha[i];
      if (!AlphaStep(a, i, back, alpha, ratio)) continue;
      for (int k = q * 4; k < q * 4 + 4; ++k) {
        // Weighing gives s over a transparent backdrop and X over an opaque one. Unweighted, a
        // transparent backdrop takes s.
        const int y = a.weigh_backdrop ? Merge(s[k], x[k], back) : (back == 0 ? s[k] : x[k]);
        d[k] = static_cast<uint8_t>(Merge(d[k], y, ratio));
      }
      if (a.alpha_in_fourth) d[q * 4 + 3] = static_cast<uint8_t>(alpha);
      else a.dest_alpha[i] = static_cast<uint8_t>(alpha);
    }
  }
}

void AlphaPlanarRunPortable(const QXHAL_AlphaRunArgs& a) {
  for (int base = 0; base < a.width; base += 8) {
    int x[3][8];
    // Uses the planar kernel and planes; the interleaved fields are not read.
    Blend8(a.planar_kernel, a.src_planes, a.dest_planes, base, x);
    for (int k = 0; k < 8; ++k) {
      const int i = base + k;
      int alpha, ratio;
      const int back = a.dest_alpha[i];
      if (!AlphaStep(a, i, back, alpha, ratio)) continue;
      for (int c = 0; c < 3; ++c) {
        uint8_t& d = a.dest_planes[c][i];
        const int s = a.src_planes[c][i];
        // A transparent pixel takes the source colour itself, blended or not.
        const int y = a.weigh_backdrop ? Merge(s, x[c][k], back) : (back == 0 ? s : x[c][k]);
        d = static_cast<uint8_t>(Merge(d, y, ratio));
      }
      a.dest_alpha[i] = static_cast<uint8_t>(alpha);
    }
  }
}

void GrayRunPortable(const QXHAL_GrayRunArgs& a) {
  for (int p0 = 0; p0 < a.width; p0 += 16) {
    int x[16];
    // Mask union needs no X.
    if (a.rule != QXHAL_MASK_UNION) {
      if (a.x_kind == QXHAL_GRAYX_KERNEL) Blend16(a.kernel, a.gray + p0, a.dest + p0, x);
      else
        for (int k = 0; k < 16; ++k)
          x[k] = a.x_kind == QXHAL_GRAYX_BACKDROP ? a.dest[p0 + k] : a.gray[p0 + k];
    }
    for (int k = 0; k < 16; ++k) {
      const int i = p0 + k;
      uint8_t& d = a.dest[i];
      // A null cover plane means full coverage, 255.
      const int cover = a.cover ? a.cover[i] : 255;
      switch (a.rule) {
        case QXHAL_GRAY_MERGE:
          d = static_cast<uint8_t>(a.cover ? Merge(d, x[k], cover) : x[k]);
          break;
        // Example: d 100 and cover 255 give 100 + 255 - 100 = 255.
        case QXHAL_MASK_UNION: d = static_cast<uint8_t>(Union(d, cover)); break;
        default: {
          // `select` applies only to the alpha rules.
          if (a.select && !a.select[i]) break;
          uint8_t& alpha = a.dest_alpha[i];
          if (alpha == 0) {
            // Blend-opaque paints the gray but leaves alpha 0. Over paints gray and alpha only
            // when the cover is nonzero or paint_transparent is set.
            if (a.rule == QXHAL_GRAY_BLEND_OPAQUE) {
              d = a.gray[i];
            } else if (cover != 0 || a.paint_transparent) {
              d = a.gray[i];
              alpha = static_cast<uint8_t>(cover);
            }
            break;
          }
          // Over nonzero alpha, a zero cover leaves the pixel.
          if (cover == 0) break;
          const int result = Union(alpha, cover);
          // Result is at least cover, so the ratio stays within 0-255.
          d = static_cast<uint8_t>(Merge(d, x[k], cover * 255 / result));
          alpha = static_cast<uint8_t>(result);
          break;
        }
      }
    }
  }
}

void ExtractFourth(const uint8_t* pixels, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = pixels[i * 4 + 3];
}

void InsertFourth(uint8_t* pixels, const uint8_t* in, int n) {
  for (int i = 0; i < n; ++i) pixels[i * 4 + 3] = in[i];
}

void CopyKeepFourth(const uint8_t* src, uint8_t* dest, int n) {
  for (int i = 0; i < n; ++i) memcpy(dest + i * 4, src + i * 4, 3);
}

void MulCover(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(Div255(a[i] * b[i]));
}

void ScaleCover(int k, const uint8_t* b, const uint8_t* c, uint8_t* out, int n) {
  // With `c` the product is divided once by 65025 (255 * 255). Example: k 255, b 255, c 128 gives
  // 128.
  if (c)
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(k * b[i] * c[i] / 65025);
  else
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(Div255(k * b[i]));
}

void Luminance(const uint8_t* pixels, int step, uint8_t* out, int n) {
  // Byte 0 is blue and byte 2 is red; the weights sum to 100, so all-255 pixels give 255.
  for (int i = 0; i < n; ++i, pixels += step)
    out[i] = static_cast<uint8_t>((30 * pixels[2] + 59 * pixels[1] + 11 * pixels[0]) / 100);
}

}  // namespace

const QXHAL_PlaneRuns QXHAL_PlaneRunsPortable = {
    OpaqueRunPortable,
    OpaquePlanarRunPortable,
    AlphaRunPortable,
    AlphaPlanarRunPortable,
    GrayRunPortable,
    {ExtractFourth, InsertFourth, CopyKeepFourth, MulCover, ScaleCover, Luminance}};

const QXHAL_PlaneRuns& QXHAL_PlaneRunsForCurrentIsa() {
#if defined(__i386__) || defined(__x86_64__)
  // Matches the address of the kernel table in use against each level's table.
  const QXHAL_KernelTable* current = &QXHAL_BlendKernels();
  if (current == QXHAL_KernelTableFor(QXHAL_ISA_AVX2)) return QXHAL_PlaneRunsAvx2;
  if (current == QXHAL_KernelTableFor(QXHAL_ISA_SSE41)) return QXHAL_PlaneRunsSse41;
  if (current == QXHAL_KernelTableFor(QXHAL_ISA_SSE2)) return QXHAL_PlaneRunsSse2;
#endif
  // Non-x86 builds, and any table that matches no level, use the portable rules.
  return QXHAL_PlaneRunsPortable;
}

int QXHAL_GrayBlendKind(int blend_mode) {
  // Example: mode 5 uses the kernel, modes 0, 15 and 24 and negative codes use the source, and
  // modes 22 and 30 keep the backdrop.
  if (blend_mode >= 1 && blend_mode <= 11) return QXHAL_GRAYX_KERNEL;
  // Normal, the unassigned codes below Hue and Luminosity paint the source gray; Hue,
  // Saturation, Color and every code above Luminosity keep the backdrop, as the members do.
  if (blend_mode <= 20 || blend_mode == 24) return QXHAL_GRAYX_SOURCE;
  return QXHAL_GRAYX_BACKDROP;
}

const QXHAL_RowHelpers& QXHAL_Rows() { return QXHAL_PlaneRunsForCurrentIsa().rows; }

void QXHAL_MulCover(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  QXHAL_Rows().mul_cover(a, b, out, n);
}

const uint8_t* QXHAL_CombineCover(const uint8_t* source, const uint8_t* clip, uint8_t* scratch,
                                  int n) {
  // Both null returns null, meaning full coverage; `scratch` is written only when both exist.
  if (!source || !clip) return source ? source : clip;
  QXHAL_MulCover(source, clip, scratch, n);
  return scratch;
}

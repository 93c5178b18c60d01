// Per-pixel arithmetic shared by the row members; private to the compositing sources.
#ifndef GRAPHICS_ROW_PIXEL_MATH_H_
#define GRAPHICS_ROW_PIXEL_MATH_H_

#include <cstdint>

#include "graphics/blend_mode.h"

namespace qx_composite {

// Exact division by 255: the compiler turns the constant divisor into a multiply and shift.
inline int Div255(int x) { return x / 255; }
inline int Union(int a, int b) { return a + b - Div255(a * b); }
inline int Merge(int d, int s, int k) { return Div255(d * (255 - k) + s * k); }

// Channel arithmetic for one destination kind. `kCmyk` blends four channels in complemented
// space; `kRgbOrder` stores source channel c (blue first) at destination byte 2 - c.
template <bool kCmyk, bool kRgbOrder>
struct Pixel {
  static constexpr int kChannels = kCmyk ? 4 : 3;
  static int At(int c) { return kRgbOrder ? 2 - c : c; }

  // Blended value of every channel of `src` over `dest`, from the pixels as they are now.
  static void Blend(int blend, const uint8_t* src, const uint8_t* dest, int* out) {
    if (blend > 20) {
      if (kCmyk) {
        QX_BlendNonSeparableCmyk(blend, src, dest, out);
      } else if (kRgbOrder) {
        const uint8_t bgr[3] = {dest[2], dest[1], dest[0]};
        QX_BlendNonSeparable(blend, src, bgr, out);
      } else {
        QX_BlendNonSeparable(blend, src, dest, out);
      }
      return;
    }
    for (int c = 0; c < kChannels; ++c) {
      out[c] = kCmyk ? 255 - QX_BlendChannel(blend, 255 - dest[c], 255 - src[c])
                     : QX_BlendChannel(blend, dest[At(c)], src[c]);
    }
  }

  static void Copy(uint8_t* dest, const uint8_t* src) {
    for (int c = 0; c < kChannels; ++c) dest[At(c)] = src[c];
  }

  static void MergeSource(uint8_t* dest, const uint8_t* src, int k) {
    for (int c = 0; c < kChannels; ++c)
      dest[At(c)] = static_cast<uint8_t>(Merge(dest[At(c)], src[c], k));
  }

  static void MergeBlended(uint8_t* dest, const int* blended, int k) {
    for (int c = 0; c < kChannels; ++c)
      dest[At(c)] = static_cast<uint8_t>(Merge(dest[At(c)], blended[c], k));
  }

  // The central rule for a destination of alpha `back` and a source of coverage `cover`;
  // returns the new destination alpha.
  static int Over(uint8_t* dest, const uint8_t* src, int back, int cover, int blend) {
    if (back == 0) {
      Copy(dest, src);
      return cover;
    }
    if (cover == 0) return back;
    const int alpha = Union(back, cover);
    const int ratio = cover * 255 / alpha;
    if (blend == 0) {
      MergeSource(dest, src, ratio);
      return alpha;
    }
    int blended[4];
    Blend(blend, src, dest, blended);
    for (int c = 0; c < kChannels; ++c) {
      const int weighted = Merge(src[c], blended[c], back);
      dest[At(c)] = static_cast<uint8_t>(Merge(dest[At(c)], weighted, ratio));
    }
    return alpha;
  }
};

// Normal-mode arithmetic for the hot members: the same values as `Merge` and the ratio
// `cover * 255 / alpha` of `Over`, with unsigned division and a reciprocal in place of the
// divide. floor(2^31 / d) + 1 errs by under 65025 / 2^31 < 1 / 255, so the quotient is exact.
inline unsigned MergeU(unsigned d, unsigned s, unsigned k) {
  return (d * (255 - k) + s * k) / 255u;
}
struct Reciprocals {
  uint32_t of[256] = {};
  constexpr Reciprocals() {
    for (uint32_t d = 1; d < 256; ++d) of[d] = static_cast<uint32_t>((1u << 31) / d + 1);
  }
};
inline constexpr Reciprocals kReciprocals{};
inline unsigned Ratio(unsigned cover, unsigned alpha) {
  return static_cast<unsigned>((static_cast<uint64_t>(cover * 255u) * kReciprocals.of[alpha]) >>
                               31);
}

inline bool BitSet(const uint8_t* row, int bit) {
  return (row[bit >> 3] & (0x80 >> (bit & 7))) != 0;
}

}  // namespace qx_composite

#endif  // GRAPHICS_ROW_PIXEL_MATH_H_

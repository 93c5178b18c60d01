// Row members for gray and mask destinations, paletted sources and one-colour mask sources.
#include <cstring>

#include "graphics/dib_convert.h"
#include "graphics/row_compositors.h"
#include "graphics/row_pixel_math.h"

using qx_composite::BitSet;
using qx_composite::Div255;
using qx_composite::Merge;
using qx_composite::Pixel;
using qx_composite::Union;

namespace {

// Passes the bytes to QX_GrayOfRgb red first, since the pixel is stored blue, green, red.
int GrayOfBgr(const uint8_t* p) { return QX_GrayOfRgb(p[2], p[1], p[0]); }

// Converts the CMYK pixel to RGB bytes with QX_CmykToRgbBytes, then applies the same gray rule
// that RGB sources use.
int GrayOfCmyk(const uint8_t* p) {
  uint8_t r, g, b;
  QX_CmykToRgbBytes(p[0], p[1], p[2], p[3], &r, &g, &b);
  return QX_GrayOfRgb(r, g, b);
}

// Blended gray: separable modes blend, luminosity takes the source, other non-separable modes
// keep the backdrop.
int BlendGray(int blend, int dest, int gray) {
  // Blend 0 is Normal, so the source gray is returned as is and only the caller's coverage merge
  // mixes it with the backdrop. Modes 1 to 20 go through QX_BlendChannel, backdrop first.
  if (blend == 0) return gray;
  if (blend <= 20) return QX_BlendChannel(blend, dest, gray);
  return blend == QX_BLEND_LUMINOSITY ? gray : dest;
}

// The gray-with-alpha rule for a source of gray `gray` and coverage `cover`.
void GrayaOver(uint8_t& dest, uint8_t& dest_alpha, int gray, int cover, int blend) {
  // An empty backdrop (alpha 0) takes the source gray and coverage without merging. A zero
  // coverage then leaves both bytes untouched, including the old gray.
  const int back = dest_alpha;
  if (back == 0) {
    if (cover != 0) {
      dest = static_cast<uint8_t>(gray);
      dest_alpha = static_cast<uint8_t>(cover);
    }
    return;
  }
  if (cover == 0) return;
  // Example: back 128, cover 128 gives alpha 128 + 128 - 16384/255 = 192, and ratio 128 * 255 /
  // 192 = 170 weights the blended gray. Alpha is at least cover, so the ratio stays within 0..255
  // and the divisor is never 0 here.
  const int alpha = Union(back, cover);
  dest = static_cast<uint8_t>(Merge(dest, BlendGray(blend, dest, gray), cover * 255 / alpha));
  dest_alpha = static_cast<uint8_t>(alpha);
}

// kCmykSource fixes the gray conversion and the source stride at compile time.
template <bool kCmykSource>
struct GrayMembers {
  static int Gray(const uint8_t* p) { return kCmykSource ? GrayOfCmyk(p) : GrayOfBgr(p); }
  // Sources with alpha: CMYK pixels are 4 bytes with the alpha in the row; RGB pixels carry it
  // in byte 3 unless the row is given.
  static int Step(const QX_RowArgs& a) { return kCmykSource ? 4 : (a.src_alpha ? 3 : 4); }
  // An alpha row wins; otherwise CMYK sources count as opaque and RGB sources read byte 3.
  static int Alpha(const QX_RowArgs& a, int i, const uint8_t* s) {
    if (a.src_alpha) return a.src_alpha[i];
    return kCmykSource ? 255 : s[3];
  }
  // The clip scales the alpha by floor division: alpha 200 with clip 128 gives 25600 / 255 = 100.
  static int Cover(const QX_RowArgs& a, int i, int alpha) {
    return a.clip ? Div255(alpha * a.clip[i]) : alpha;
  }

  // Without a destination alpha row, nothing is written.
  static void AlphaToGraya(const QX_RowArgs& a) {
    if (!a.dest_alpha) return;
    const uint8_t* s = a.src;
    for (int i = 0; i < a.width; ++i, s += Step(a))
      GrayaOver(a.dest[i], a.dest_alpha[i], Gray(s), Cover(a, i, Alpha(a, i, s)), a.blend);
  }

  // The destination has no alpha, so the coverage is the merge weight. A zero coverage skips the
  // pixel.
  static void AlphaToGray(const QX_RowArgs& a) {
    const uint8_t* s = a.src;
    for (int i = 0; i < a.width; ++i, s += Step(a)) {
      const int cover = Cover(a, i, Alpha(a, i, s));
      if (cover != 0)
        a.dest[i] =
            static_cast<uint8_t>(Merge(a.dest[i], BlendGray(a.blend, a.dest[i], Gray(s)), cover));
    }
  }

  // RGB sources step by src_Bpp (3 or 4), CMYK by 4. A missing clip or a clip of 255 writes the
  // blended gray directly; clip 0 merges to the unchanged backdrop.
  static void OpaqueToGray(const QX_RowArgs& a) {
    const int step = kCmykSource ? 4 : a.src_Bpp;
    const uint8_t* s = a.src;
    for (int i = 0; i < a.width; ++i, s += step) {
      const int g = BlendGray(a.blend, a.dest[i], Gray(s));
      a.dest[i] =
          static_cast<uint8_t>(a.clip && a.clip[i] != 255 ? Merge(a.dest[i], g, a.clip[i]) : g);
    }
  }
};

// Mask destinations: the union of coverages.
void MaskOver(uint8_t& dest, int cover) {
  // An empty mask takes the coverage directly. Union with a zero coverage would return the mask
  // unchanged, so it is skipped.
  if (dest == 0) dest = static_cast<uint8_t>(cover);
  else if (cover != 0) dest = static_cast<uint8_t>(Union(dest, cover));
}

// Step 4 reads byte 3 of 4-byte pixels; step 1 reads a packed alpha row.
void AlphaRowToMask(const QX_RowArgs& a, const uint8_t* alpha, int step) {
  for (int i = 0; i < a.width; ++i) {
    const int value = alpha[i * step];
    MaskOver(a.dest[i], a.clip ? Div255(value * a.clip[i]) : value);
  }
}

// An opaque source covers fully, so without a clip the whole row becomes 255. With a clip, the
// clip value is united with the mask.
void OpaqueToMask(const QX_RowArgs& a) {
  if (!a.clip) {
    std::memset(a.dest, 255, static_cast<size_t>(a.width));
    return;
  }
  for (int i = 0; i < a.width; ++i) a.dest[i] = static_cast<uint8_t>(Union(a.dest[i], a.clip[i]));
}

// Paletted sources onto colour destinations, always as Normal.
template <bool kCmyk, bool kRgbOrder, bool kOneBit>
struct PalMembers {
  using P = Pixel<kCmyk, kRgbOrder>;

  // The index is bit src_left + i for 1-bit rows, else the byte. Palette entries are 4 bytes
  // apart.
  static const uint8_t* Color(const QX_RowArgs& a, int i, uint8_t* scratch) {
    const int index = kOneBit ? (BitSet(a.src, a.src_left + i) ? 1 : 0) : a.src[i];
    if (a.palette) return a.palette + 4 * index;
    // Without a table: the gray ramp, or black and white for 1-bit sources.
    const uint8_t v = static_cast<uint8_t>(kOneBit ? index * 255 : index);
    scratch[0] = scratch[1] = scratch[2] = v;
    scratch[3] = 0;
    return scratch;
  }
  // 1-bit sources ignore any alpha row, so their coverage is 255 scaled by the clip.
  static int Cover(const QX_RowArgs& a, int i) {
    const int alpha = (!kOneBit && a.src_alpha) ? a.src_alpha[i] : 255;
    return a.clip ? Div255(alpha * a.clip[i]) : alpha;
  }

  // The destination stride is 4 for CMYK and dest_Bpp for RGB. Full coverage copies the colour;
  // partial coverage merges it without a blend.
  static void ToOpaque(const QX_RowArgs& a) {
    const int step = kCmyk ? 4 : a.dest_Bpp;
    uint8_t* d = a.dest;
    for (int i = 0; i < a.width; ++i, d += step) {
      uint8_t scratch[4];
      const uint8_t* color = Color(a, i, scratch);
      const int cover = Cover(a, i);
      if (cover == 255) P::Copy(d, color);
      else if (cover != 0) P::MergeSource(d, color, cover);
    }
  }

  // Destinations with alpha in the row (when given) or in byte 3.
  static void ToAlpha(const QX_RowArgs& a) {
    // A 3-byte stride applies only to RGB with a separate alpha row. Otherwise pixels are 4 bytes,
    // and the alpha is byte 3 or the row entry, as `alpha` picks below.
    const int step = (a.dest_alpha && !kCmyk) ? 3 : 4;
    uint8_t* d = a.dest;
    const bool src_alpha = !kOneBit && a.src_alpha;
    for (int i = 0; i < a.width; ++i, d += step) {
      uint8_t scratch[4];
      const uint8_t* color = Color(a, i, scratch);
      uint8_t* alpha = a.dest_alpha ? &a.dest_alpha[i] : &d[3];
      const int cover = Cover(a, i);
      // With a source alpha row, Pixel::Over at blend 0 handles the empty-backdrop and ratio
      // cases.
      if (src_alpha) {
        *alpha = static_cast<uint8_t>(P::Over(d, color, *alpha, cover, 0));
      } else if (cover == 255) {
        // Full coverage overwrites the colour and makes the pixel opaque whatever its old alpha.
        P::Copy(d, color);
        *alpha = 255;
      } else if (cover != 0) {
        // Example: back 0, cover 100 gives result 100 and ratio 255, and Merge at 255 yields the
        // palette colour exactly.
        const int result = Union(*alpha, cover);
        P::MergeSource(d, color, cover * 255 / result);
        *alpha = static_cast<uint8_t>(result);
      }
    }
  }
};

// Gray destinations read one palette byte per entry.
template <bool kOneBit>
struct PalGrayMembers {
  static int Gray(const QX_RowArgs& a, int i) {
    const int index = kOneBit ? (BitSet(a.src, a.src_left + i) ? 1 : 0) : a.src[i];
    if (a.palette) return a.palette[index];
    return kOneBit ? index * 255 : index;
  }
  static int Cover(const QX_RowArgs& a, int i) {
    const int alpha = (!kOneBit && a.src_alpha) ? a.src_alpha[i] : 255;
    return a.clip ? Div255(alpha * a.clip[i]) : alpha;
  }
  // The blend is applied before coverage. With a source alpha row, the coverage includes the clip
  // and a zero coverage skips the pixel; without one, only a partial clip merges.
  static void ToGray(const QX_RowArgs& a) {
    for (int i = 0; i < a.width; ++i) {
      const int g = BlendGray(a.blend, a.dest[i], Gray(a, i));
      if (!kOneBit && a.src_alpha) {
        const int cover = Cover(a, i);
        if (cover != 0) a.dest[i] = static_cast<uint8_t>(Merge(a.dest[i], g, cover));
      } else {
        a.dest[i] =
            static_cast<uint8_t>(a.clip && a.clip[i] != 255 ? Merge(a.dest[i], g, a.clip[i]) : g);
      }
    }
  }
  // Uses the same gray-with-alpha rule as colour sources, with the palette gray.
  static void ToGraya(const QX_RowArgs& a) {
    if (!a.dest_alpha) return;
    for (int i = 0; i < a.width; ++i)
      GrayaOver(a.dest[i], a.dest_alpha[i], Gray(a, i), Cover(a, i), a.blend);
  }
};

// One colour through a byte mask or a bit mask.
template <bool kBit>
struct MaskSource {
  // Coverage of pixel i; false for an unset bit, which leaves the pixel.
  static bool Cover(const QX_RowArgs& a, int i, int& cover) {
    // An unset bit returns false, so callers leave the pixel untouched, even where the backdrop is
    // empty. A set bit covers by mask_alpha scaled by the clip.
    if (kBit) {
      if (!BitSet(a.src, a.src_left + i)) return false;
      cover = a.clip ? Div255(a.mask_alpha * a.clip[i]) : a.mask_alpha;
      return true;
    }
    // Up to 255 × 255 × 255 = 16581375 fits in an int before the two divisions. Example:
    // mask_alpha 255, src 128 and no clip give 32640 / 255 = 128.
    cover = a.clip ? Div255(Div255(a.mask_alpha * a.src[i] * a.clip[i]))
                   : Div255(a.mask_alpha * a.src[i]);
    return true;
  }

  // Byte masks always report coverage, so only bit masks skip pixels.
  static void ToMask(const QX_RowArgs& a) {
    for (int i = 0; i < a.width; ++i) {
      int cover;
      if (Cover(a, i, cover)) MaskOver(a.dest[i], cover);
    }
  }

  // Merges mask_gray by coverage; the blend mode is not consulted.
  static void ToGray(const QX_RowArgs& a) {
    for (int i = 0; i < a.width; ++i) {
      int cover;
      if (Cover(a, i, cover) && cover != 0)
        a.dest[i] = static_cast<uint8_t>(Merge(a.dest[i], a.mask_gray, cover));
    }
  }

  // An empty backdrop takes mask_gray and the coverage even when the coverage is 0. The blend mode
  // is not consulted.
  static void ToGraya(const QX_RowArgs& a) {
    if (!a.dest_alpha) return;
    for (int i = 0; i < a.width; ++i) {
      int cover;
      if (!Cover(a, i, cover)) continue;
      if (a.dest_alpha[i] == 0) {
        a.dest[i] = static_cast<uint8_t>(a.mask_gray);
        a.dest_alpha[i] = static_cast<uint8_t>(cover);
      } else if (cover != 0) {
        const int alpha = Union(a.dest_alpha[i], cover);
        a.dest[i] = static_cast<uint8_t>(Merge(a.dest[i], a.mask_gray, cover * 255 / alpha));
        a.dest_alpha[i] = static_cast<uint8_t>(alpha);
      }
    }
  }

  template <bool kCmyk, bool kRgbOrder>
  static void ToAlpha(const QX_RowArgs& a) {
    using P = Pixel<kCmyk, kRgbOrder>;
    const uint8_t* color = a.mask_color;
    const int step = (a.dest_alpha && !kCmyk) ? 3 : 4;
    uint8_t* d = a.dest;
    // The fast path applies to a set bit at Normal with no clip and an opaque colour: it copies
    // the colour and sets alpha 255, skipping the coverage arithmetic.
    const bool solid = kBit && a.blend == 0 && !a.clip && a.mask_alpha == 255;
    for (int i = 0; i < a.width; ++i, d += step) {
      uint8_t* alpha = a.dest_alpha ? &a.dest_alpha[i] : &d[3];
      if (solid) {
        if (BitSet(a.src, a.src_left + i)) {
          P::Copy(d, color);
          *alpha = 255;
        }
        continue;
      }
      int cover;
      if (!Cover(a, i, cover)) continue;
      // Follows the same cases as Pixel::Over: an empty backdrop copies, a zero coverage keeps,
      // otherwise unite and merge by cover * 255 / result.
      const int back = *alpha;
      if (back == 0) {
        P::Copy(d, color);
        *alpha = static_cast<uint8_t>(cover);
        continue;
      }
      if (cover == 0) continue;
      const int result = Union(back, cover);
      const int ratio = cover * 255 / result;
      if (a.blend == 0) {
        P::MergeSource(d, color, ratio);
      } else {
        int blended[4];
        P::Blend(a.blend, color, d, blended);
        // Separable modes weight the blend by the backdrop alpha; non-separable ones do not.
        if (a.blend <= 20) {
          // Merge with weight back yields the pure blend at back 255 and leans toward the mask
          // colour as the backdrop thins.
          for (int c = 0; c < P::kChannels; ++c) blended[c] = Merge(color[c], blended[c], back);
        }
        P::MergeBlended(d, blended, ratio);
      }
      *alpha = static_cast<uint8_t>(result);
    }
  }

  // There is no alpha to track, so the coverage itself weights the merge, and blended values are
  // not weighted by any backdrop alpha.
  template <bool kCmyk, bool kRgbOrder>
  static void ToOpaque(const QX_RowArgs& a) {
    using P = Pixel<kCmyk, kRgbOrder>;
    const uint8_t* color = a.mask_color;
    // CMYK pixels are 4 bytes; RGB pixels use dest_Bpp, so a 4-byte RGB destination keeps byte 3
    // unchanged.
    const int step = kCmyk ? 4 : a.dest_Bpp;
    uint8_t* d = a.dest;
    const bool solid = kBit && a.blend == 0 && !a.clip && a.mask_alpha == 255;
    for (int i = 0; i < a.width; ++i, d += step) {
      if (solid) {
        if (BitSet(a.src, a.src_left + i)) P::Copy(d, color);
        continue;
      }
      int cover;
      if (!Cover(a, i, cover) || cover == 0) continue;
      if (a.blend == 0) {
        P::MergeSource(d, color, cover);
      } else {
        int blended[4];
        P::Blend(a.blend, color, d, blended);
        P::MergeBlended(d, blended, cover);
      }
    }
  }
};

// Members whose destination alpha lives in a row need that row.
QX_RowArgs WithoutAlphaRow(const QX_RowArgs& args) {
  // The copy clears dest_alpha, so ToAlpha uses a 4-byte stride and reads and writes byte 3
  // instead.
  QX_RowArgs a = args;
  a.dest_alpha = nullptr;
  return a;
}

}  // namespace

// Argb sources take alpha from byte 3 unless an alpha row is given.
void QX_CompositeRow_Argb2Graya(const QX_RowArgs& a) { GrayMembers<false>::AlphaToGraya(a); }
void QX_CompositeRow_Argb2Gray(const QX_RowArgs& a) { GrayMembers<false>::AlphaToGray(a); }

// The opaque source's coverage is the clip alone. At Normal, a clip of 255 overwrites the gray and
// makes the pixel opaque.
void QX_CompositeRow_Rgb2Graya(const QX_RowArgs& a) {
  if (!a.dest_alpha) return;
  const uint8_t* s = a.src;
  for (int i = 0; i < a.width; ++i, s += a.src_Bpp) {
    const int gray = GrayOfBgr(s);
    uint8_t& d = a.dest[i];
    uint8_t& alpha = a.dest_alpha[i];
    if (a.blend == 0) {
      const int clip = a.clip ? a.clip[i] : 255;
      if (clip == 255) {
        d = static_cast<uint8_t>(gray);
        alpha = 255;
      } else if (clip != 0) {
        // Example: alpha 0, clip 128 gives result 128 and ratio 255, so the source gray is stored
        // exactly.
        const int result = Union(alpha, clip);
        d = static_cast<uint8_t>(Merge(d, gray, clip * 255 / result));
        alpha = static_cast<uint8_t>(result);
      }
      continue;
    }
    if (alpha == 0) {
      d = static_cast<uint8_t>(gray);  // the alpha stays 0
      continue;
    }
    // With a non-Normal blend, the blended gray merges by cover * 255 / result over the united
    // alpha.
    const int cover = a.clip ? a.clip[i] : 255;
    if (cover == 0) continue;
    const int result = Union(alpha, cover);
    d = static_cast<uint8_t>(Merge(d, BlendGray(a.blend, d, gray), cover * 255 / result));
    alpha = static_cast<uint8_t>(result);
  }
}

// Opaque RGB onto gray steps by src_Bpp.
void QX_CompositeRow_Rgb2Gray(const QX_RowArgs& a) { GrayMembers<false>::OpaqueToGray(a); }
void QX_CompositeRow_Cmyka2Graya(const QX_RowArgs& a) { GrayMembers<true>::AlphaToGraya(a); }

// Without an alpha row, the CMYK source is opaque, so the opaque path avoids per-pixel coverage
// scaling.
void QX_CompositeRow_Cmyka2Gray(const QX_RowArgs& a) {
  if (a.src_alpha) GrayMembers<true>::AlphaToGray(a);
  else GrayMembers<true>::OpaqueToGray(a);
}

// Reads byte 3 of each 4-byte source pixel.
void QX_CompositeRow_Argb2Mask(const QX_RowArgs& a) { AlphaRowToMask(a, a.src + 3, 4); }
void QX_CompositeRow_Rgba2Mask(const QX_RowArgs& a) { AlphaRowToMask(a, a.src, 1); }
void QX_CompositeRow_Rgb2Mask(const QX_RowArgs& a) { OpaqueToMask(a); }

// Without a source alpha row, the CMYK source covers fully.
void QX_CompositeRow_Cmyka2Mask(const QX_RowArgs& a) {
  if (a.src_alpha) AlphaRowToMask(a, a.src_alpha, 1);
  else OpaqueToMask(a);
}

// The template arguments are CMYK destination, red-first order and 1-bit source.
void QX_CompositeRow_8bppPal2Rgb(const QX_RowArgs& a) {
  PalMembers<false, false, false>::ToOpaque(a);
}
// These members keep destination alpha in a separate row and do nothing without one.
void QX_CompositeRow_8bppPal2Rgba(const QX_RowArgs& a) {
  if (a.dest_alpha) PalMembers<false, false, false>::ToAlpha(a);
}
// The Argb destination keeps its alpha in byte 3, so any alpha row is dropped.
void QX_CompositeRow_8bppPal2Argb(const QX_RowArgs& a) {
  PalMembers<false, false, false>::ToAlpha(WithoutAlphaRow(a));
}
void QX_CompositeRow_8bppPal2Cmyk(const QX_RowArgs& a) {
  PalMembers<true, false, false>::ToOpaque(a);
}
void QX_CompositeRow_8bppPal2Cmyka(const QX_RowArgs& a) {
  if (a.dest_alpha) PalMembers<true, false, false>::ToAlpha(a);
}
void QX_CompositeRow_1bppPal2Rgb(const QX_RowArgs& a) {
  PalMembers<false, false, true>::ToOpaque(a);
}
void QX_CompositeRow_1bppPal2Rgba(const QX_RowArgs& a) {
  if (a.dest_alpha) PalMembers<false, false, true>::ToAlpha(a);
}
void QX_CompositeRow_1bppPal2Argb(const QX_RowArgs& a) {
  PalMembers<false, false, true>::ToAlpha(WithoutAlphaRow(a));
}
void QX_CompositeRow_1bppPal2Cmyk(const QX_RowArgs& a) {
  PalMembers<true, false, true>::ToOpaque(a);
}
void QX_CompositeRow_1bppPal2Cmyka(const QX_RowArgs& a) {
  if (a.dest_alpha) PalMembers<true, false, true>::ToAlpha(a);
}
void QX_CompositeRow_8bppPal2Gray(const QX_RowArgs& a) { PalGrayMembers<false>::ToGray(a); }
void QX_CompositeRow_8bppPal2Graya(const QX_RowArgs& a) { PalGrayMembers<false>::ToGraya(a); }
void QX_CompositeRow_1bppPal2Gray(const QX_RowArgs& a) { PalGrayMembers<true>::ToGray(a); }
void QX_CompositeRow_1bppPal2Graya(const QX_RowArgs& a) { PalGrayMembers<true>::ToGraya(a); }
// Red-first destinations reorder only the channels; the alpha stays in byte 3.
void QX_CompositeRow_8bppPal2Argb_RgbByteOrder(const QX_RowArgs& a) {
  PalMembers<false, true, false>::ToAlpha(WithoutAlphaRow(a));
}
void QX_CompositeRow_8bppPal2Rgb_RgbByteOrder(const QX_RowArgs& a) {
  PalMembers<false, true, false>::ToOpaque(a);
}
void QX_CompositeRow_1bppPal2Argb_RgbByteOrder(const QX_RowArgs& a) {
  PalMembers<false, true, true>::ToAlpha(WithoutAlphaRow(a));
}
void QX_CompositeRow_1bppPal2Rgb_RgbByteOrder(const QX_RowArgs& a) {
  PalMembers<false, true, true>::ToOpaque(a);
}

// Byte-mask members read one coverage byte per pixel from `src`.
void QX_CompositeRow_ByteMask2Mask(const QX_RowArgs& a) { MaskSource<false>::ToMask(a); }
void QX_CompositeRow_ByteMask2Gray(const QX_RowArgs& a) { MaskSource<false>::ToGray(a); }
void QX_CompositeRow_ByteMask2Graya(const QX_RowArgs& a) { MaskSource<false>::ToGraya(a); }
void QX_CompositeRow_ByteMask2Argb(const QX_RowArgs& a) {
  MaskSource<false>::ToAlpha<false, false>(WithoutAlphaRow(a));
}
void QX_CompositeRow_ByteMask2Rgba(const QX_RowArgs& a) {
  if (a.dest_alpha) MaskSource<false>::ToAlpha<false, false>(a);
}
void QX_CompositeRow_ByteMask2Rgb(const QX_RowArgs& a) {
  MaskSource<false>::ToOpaque<false, false>(a);
}
void QX_CompositeRow_ByteMask2Cmyk(const QX_RowArgs& a) {
  MaskSource<false>::ToOpaque<true, false>(a);
}
void QX_CompositeRow_ByteMask2Cmyka(const QX_RowArgs& a) {
  if (a.dest_alpha) MaskSource<false>::ToAlpha<true, false>(a);
}
// Bit-mask members read bit src_left + i, with the most significant bit first in each byte.
void QX_CompositeRow_BitMask2Mask(const QX_RowArgs& a) { MaskSource<true>::ToMask(a); }
void QX_CompositeRow_BitMask2Gray(const QX_RowArgs& a) { MaskSource<true>::ToGray(a); }
void QX_CompositeRow_BitMask2Graya(const QX_RowArgs& a) { MaskSource<true>::ToGraya(a); }
void QX_CompositeRow_BitMask2Argb(const QX_RowArgs& a) {
  MaskSource<true>::ToAlpha<false, false>(WithoutAlphaRow(a));
}
void QX_CompositeRow_BitMask2Rgba(const QX_RowArgs& a) {
  if (a.dest_alpha) MaskSource<true>::ToAlpha<false, false>(a);
}
void QX_CompositeRow_BitMask2Rgb(const QX_RowArgs& a) {
  MaskSource<true>::ToOpaque<false, false>(a);
}
void QX_CompositeRow_BitMask2Cmyk(const QX_RowArgs& a) {
  MaskSource<true>::ToOpaque<true, false>(a);
}
void QX_CompositeRow_BitMask2Cmyka(const QX_RowArgs& a) {
  if (a.dest_alpha) MaskSource<true>::ToAlpha<true, false>(a);
}
// These are the same rules as above, with channel c stored at byte 2 - c.
void QX_CompositeRow_ByteMask2Argb_RgbByteOrder(const QX_RowArgs& a) {
  MaskSource<false>::ToAlpha<false, true>(WithoutAlphaRow(a));
}
void QX_CompositeRow_ByteMask2Rgb_RgbByteOrder(const QX_RowArgs& a) {
  MaskSource<false>::ToOpaque<false, true>(a);
}
void QX_CompositeRow_BitMask2Argb_RgbByteOrder(const QX_RowArgs& a) {
  MaskSource<true>::ToAlpha<false, true>(WithoutAlphaRow(a));
}
void QX_CompositeRow_BitMask2Rgb_RgbByteOrder(const QX_RowArgs& a) {
  MaskSource<true>::ToOpaque<false, true>(a);
}

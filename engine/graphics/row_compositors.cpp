#include "graphics/row_compositors.h"

#include <cstring>

#include "graphics/dib_convert.h"
#include "graphics/row_pixel_math.h"

using qx_composite::Div255;
using qx_composite::Merge;
using qx_composite::Pixel;
using qx_composite::Union;

namespace {

// Normal-mode rows of 4-byte blue-first pixels with the source alpha in byte 3, written so that
// the compiler vectorises them and with the results of `Over` and `Merge` bit for bit. A row goes
// in blocks of 8 pixels: a block whose source is all opaque or all transparent takes a shortcut,
// the others the full rule in loops of a fixed count, which GCC would unroll before vectorising
// them unless told not to. The last pixels go through one block padded with transparent pixels.
constexpr int kBlock = 8;
constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;

// Source alphas of one block: 0 if all are 0, 1 if all are 255, else 2.
inline int BlockKind(const uint8_t* s) {
  uint64_t any = 0, all = kAlphaBytes;
  for (int j = 0; j < kBlock / 2; ++j) {
    uint64_t x;
    std::memcpy(&x, s + 8 * j, 8);
    any |= x;
    all &= x;
  }
  if ((any & kAlphaBytes) == 0) return 0;
  return (all & kAlphaBytes) == kAlphaBytes ? 1 : 2;
}

// Pixels are read as little-endian words (all our targets), alpha in the top byte.
inline uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The colour merge of one block works on the 16-bit halves of each pixel (blue and green, red
// and the fourth byte), the low and high bytes of each apart. `high` keeps the merged high byte
// of the first half only; the fourth byte comes from `fourth` (ARGB: the new alpha) or, without
// it, stays the destination's.
struct PixelHalves {
  uint16_t high[2 * kBlock] = {}, fourth[2 * kBlock] = {};
  constexpr PixelHalves() {
    for (int j = 0; j < 2 * kBlock; j += 2) {
      high[j] = 0xFF00;
      fourth[j + 1] = 0xFF00;
    }
  }
};
inline constexpr PixelHalves kHalves{};

// `weight` holds each pixel's merge weight in both halves (k * 0x10001), `fourth` the new fourth
// byte in place when `kNewFourth`.
template <bool kNewFourth>
inline void MergeBlock(uint8_t* d, const uint8_t* s, const uint32_t* weight,
                       const uint32_t* fourth) {
  uint16_t weight16[2 * kBlock], fourth16[2 * kBlock] = {}, out[2 * kBlock];
  std::memcpy(weight16, weight, sizeof weight16);
  if (kNewFourth) std::memcpy(fourth16, fourth, sizeof fourth16);
#pragma GCC unroll 1
  for (int j = 0; j < 2 * kBlock; ++j) {
    const unsigned k = weight16[j];
    uint16_t dv, sv;
    std::memcpy(&dv, d + 2 * j, 2);
    std::memcpy(&sv, s + 2 * j, 2);
    const unsigned lo = static_cast<uint16_t>((dv & 0xFFu) * (255 - k) + (sv & 0xFFu) * k) / 255u;
    const unsigned hi = static_cast<uint16_t>((dv >> 8) * (255 - k) + (sv >> 8) * k) / 255u;
    const unsigned rest = kNewFourth ? fourth16[j] : dv & kHalves.fourth[j];
    out[j] = static_cast<uint16_t>(lo | ((hi << 8) & kHalves.high[j]) | rest);
  }
  std::memcpy(d, out, sizeof out);
}

// ARGB over 32-bit RGB: the weight is the source alpha and the fourth byte stays.
inline void OverRgb32Block(uint8_t* d, const uint8_t* s) {
  uint32_t weight[kBlock];
#pragma GCC unroll 1
  for (int j = 0; j < kBlock; ++j) weight[j] = (Word(s + 4 * j) >> 24) * 0x10001u;
  MergeBlock<false>(d, s, weight, nullptr);
}

// ARGB over ARGB. The new alpha is Union(back, cover) and the weight cover * 255 / alpha; both are
// taken in float, exactly: the products are exact, and (product + 0.5) / 255 and cover * 255 /
// alpha lie at least 0.5 / 255 below the next integer, far beyond the rounding error (under 2^-16
// for values up to 255). Over a transparent backdrop every source takes weight 255, as
// (cover + 1) * 255 / (cover + 1) gives; so does a transparent result (both alphas 0), whose
// colour is the source's.
inline void OverArgbBlock(uint8_t* d, const uint8_t* s) {
  uint32_t weight[kBlock], alpha_word[kBlock];
#pragma GCC unroll 1
  for (int j = 0; j < kBlock; ++j) {
    const int back = static_cast<int>(Word(d + 4 * j) >> 24);
    const int cover = static_cast<int>(Word(s + 4 * j) >> 24);
    const float back_f = static_cast<float>(back), cover_f = static_cast<float>(cover);
    const int alpha = back + cover - static_cast<int>((back_f * cover_f + 0.5f) * (1.0f / 255.0f));
    const float empty = back == 0 ? 1.0f : 0.0f;
    const int ratio =
        static_cast<int>((cover_f + empty) * 255.0f / (static_cast<float>(alpha) + empty));
    weight[j] = static_cast<uint32_t>(ratio) * 0x10001u;
    alpha_word[j] = static_cast<uint32_t>(alpha) << 24;
  }
  MergeBlock<true>(d, s, weight, alpha_word);
}

// Walks a row in blocks; `mixed` takes a whole block of mixed source alphas, `opaque` and `clear`
// the blocks of one source alpha.
template <typename Mixed, typename Opaque, typename Clear>
void WalkBlocks(uint8_t* d, const uint8_t* s, int width, Mixed mixed, Opaque opaque, Clear clear) {
  int i = 0;
  for (; i + kBlock <= width; i += kBlock) {
    uint8_t* dd = d + 4 * i;
    const uint8_t* ss = s + 4 * i;
    const int kind = BlockKind(ss);
    if (kind == 2) mixed(dd, ss);
    else if (kind == 1) opaque(dd, ss);
    else clear(dd, ss);
  }
  if (i == width) return;
  uint8_t dt[4 * kBlock] = {}, st[4 * kBlock] = {};
  const size_t tail = static_cast<size_t>(width - i) * 4;
  std::memcpy(dt, d + 4 * i, tail);
  std::memcpy(st, s + 4 * i, tail);
  mixed(dt, st);
  std::memcpy(d + 4 * i, dt, tail);
}

void OverRgb32Row(uint8_t* d, const uint8_t* s, int width) {
  WalkBlocks(
      d, s, width, OverRgb32Block,
      [](uint8_t* dd, const uint8_t* ss) {
        for (int j = 0; j < kBlock; ++j) {
          const uint32_t v = (Word(dd + 4 * j) & 0xFF000000u) | (Word(ss + 4 * j) & 0xFFFFFFu);
          std::memcpy(dd + 4 * j, &v, 4);
        }
      },
      [](uint8_t*, const uint8_t*) {});
}

void OverArgbRow(uint8_t* d, const uint8_t* s, int width) {
  WalkBlocks(
      d, s, width, OverArgbBlock,
      [](uint8_t* dd, const uint8_t* ss) { std::memcpy(dd, ss, 4 * kBlock); },
      [](uint8_t* dd, const uint8_t* ss) {
        // Only a transparent backdrop changes: it takes the source colour and stays transparent.
        unsigned any_clear = 0;
#pragma GCC unroll 1
        for (int j = 0; j < kBlock; ++j) any_clear |= Word(dd + 4 * j) >> 24 == 0;
        if (!any_clear) return;
        for (int j = 0; j < kBlock; ++j)
          if (dd[4 * j + 3] == 0) std::memcpy(dd + 4 * j, ss + 4 * j, 4);
      });
}

// The colour members for one destination kind: RGB (kCmyk false) with optional red-first byte
// order, or CMYK with alpha only in alpha rows.
template <bool kCmyk, bool kRgbOrder>
struct ColorMembers {
  using P = Pixel<kCmyk, kRgbOrder>;

  // Pixels whose alpha may live in byte 3 (RGB) take 3 bytes when the alpha row is given.
  static int AlphaPixelStep(const void* alpha_row) { return kCmyk ? 4 : (alpha_row ? 3 : 4); }
  static int OpaqueStep(int bpp) { return kCmyk ? 4 : bpp; }
  static int DestAlpha(const QX_RowArgs& a, int i, const uint8_t* d) {
    if (a.dest_alpha) return a.dest_alpha[i];
    return kCmyk ? 255 : d[3];
  }
  static void SetDestAlpha(const QX_RowArgs& a, int i, uint8_t* d, int v) {
    if (a.dest_alpha) a.dest_alpha[i] = static_cast<uint8_t>(v);
    else if (!kCmyk) d[3] = static_cast<uint8_t>(v);
  }
  static int SrcAlpha(const QX_RowArgs& a, int i, const uint8_t* s) {
    if (a.src_alpha) return a.src_alpha[i];
    return kCmyk ? 255 : s[3];
  }
  static int Cover(const QX_RowArgs& a, int i, int alpha) {
    return a.clip ? Div255(alpha * a.clip[i]) : alpha;
  }

  // Normal mode: an opaque source pixel is a copy with alpha 255 and a transparent one keeps the
  // destination, exactly as `Over` computes them; the rest take the unsigned forms of its rule.
  // The arguments live in locals since every store through `dest` might otherwise change them.
  template <bool kClip, bool kDestRow, bool kSrcRow>
  static void Argb2ArgbNormal(const QX_RowArgs& a) {
    constexpr int ds = kCmyk ? 4 : (kDestRow ? 3 : 4), ss = kCmyk ? 4 : (kSrcRow ? 3 : 4);
    // Whole 4-byte pixels may be copied in runs where both rows hold them in the same order.
    constexpr bool kRuns = !kCmyk && !kRgbOrder && !kClip && !kDestRow && !kSrcRow;
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const uint8_t* clip = a.clip;
    uint8_t* dest_alpha = a.dest_alpha;
    const uint8_t* src_alpha = a.src_alpha;
    const int width = a.width;
    for (int i = 0; i < width; ++i, d += ds, s += ss) {
      const unsigned alpha_s = kSrcRow ? src_alpha[i] : (kCmyk ? 255u : s[3]);
      if (kRuns && alpha_s == 255) {
        int end = i + 1;
        while (end < width && s[(end - i) * 4 + 3] == 255) ++end;
        std::memcpy(d, s, static_cast<size_t>(end - i) * 4);
        d += (end - i - 1) * 4;
        s += (end - i - 1) * 4;
        i = end - 1;
        continue;
      }
      const unsigned back = kDestRow ? dest_alpha[i] : (kCmyk ? 255u : d[3]);
      const unsigned cover = kClip ? alpha_s * clip[i] / 255u : alpha_s;
      unsigned result;
      if (back == 0 || cover == 255) {
        P::Copy(d, s);
        result = back == 0 ? cover : 255;
      } else if (cover == 0) {
        continue;
      } else {
        result = back + cover - back * cover / 255u;
        const unsigned ratio = qx_composite::Ratio(cover, result);
        for (int c = 0; c < P::kChannels; ++c)
          d[P::At(c)] = static_cast<uint8_t>(qx_composite::MergeU(d[P::At(c)], s[c], ratio));
      }
      if (kDestRow) dest_alpha[i] = static_cast<uint8_t>(result);
      else if (!kCmyk) d[3] = static_cast<uint8_t>(result);
    }
  }

  template <bool kClip>
  static void Argb2ArgbNormalRows(const QX_RowArgs& a) {
    if (a.dest_alpha) {
      if (a.src_alpha) Argb2ArgbNormal<kClip, true, true>(a);
      else Argb2ArgbNormal<kClip, true, false>(a);
    } else if (a.src_alpha) {
      Argb2ArgbNormal<kClip, false, true>(a);
    } else {
      Argb2ArgbNormal<kClip, false, false>(a);
    }
  }

  static void Argb2Argb(const QX_RowArgs& a) {
    if (a.blend == 0) {
      if (!kCmyk && !kRgbOrder && !a.clip && !a.dest_alpha && !a.src_alpha)
        OverArgbRow(a.dest, a.src, a.width);
      else if (a.clip) Argb2ArgbNormalRows<true>(a);
      else Argb2ArgbNormalRows<false>(a);
      return;
    }
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = AlphaPixelStep(a.dest_alpha), ss = AlphaPixelStep(a.src_alpha);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int back = DestAlpha(a, i, d);
      SetDestAlpha(a, i, d, P::Over(d, s, back, Cover(a, i, SrcAlpha(a, i, s)), a.blend));
    }
  }

  static void Rgb2ArgbBlendNoClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = AlphaPixelStep(a.dest_alpha), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int back = DestAlpha(a, i, d);
      SetDestAlpha(a, i, d, 255);
      if (back == 0) {
        P::Copy(d, s);
        continue;
      }
      int blended[4];
      P::Blend(a.blend, s, d, blended);
      for (int c = 0; c < P::kChannels; ++c)
        d[P::At(c)] = static_cast<uint8_t>(Merge(s[c], blended[c], back));
    }
  }

  static void Rgb2ArgbBlendClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = AlphaPixelStep(a.dest_alpha), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int back = DestAlpha(a, i, d);
      if (back == 0) {
        P::Copy(d, s);  // the alpha stays 0
        continue;
      }
      const int cover = a.clip[i];
      if (cover == 0) continue;
      SetDestAlpha(a, i, d, P::Over(d, s, back, cover, a.blend));
    }
  }

  static void Rgb2ArgbNoBlendNoClip(const QX_RowArgs& a) {
    if (kCmyk && a.dest_alpha) {
      std::memcpy(a.dest, a.src, static_cast<size_t>(a.width) * 4);
      std::memset(a.dest_alpha, 255, static_cast<size_t>(a.width));
      return;
    }
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = AlphaPixelStep(a.dest_alpha), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      P::Copy(d, s);
      SetDestAlpha(a, i, d, 255);
    }
  }

  static void Rgb2ArgbNoBlendClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = AlphaPixelStep(a.dest_alpha), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int cover = a.clip[i];
      if (cover == 255) {
        P::Copy(d, s);
        SetDestAlpha(a, i, d, 255);
      } else if (cover != 0) {
        const int alpha = Union(DestAlpha(a, i, d), cover);
        P::MergeSource(d, s, cover * 255 / alpha);
        SetDestAlpha(a, i, d, alpha);
      }
    }
  }

  static void Argb2RgbBlend(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = OpaqueStep(a.dest_Bpp), ss = AlphaPixelStep(a.src_alpha);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int cover = Cover(a, i, SrcAlpha(a, i, s));
      if (cover == 0) continue;
      int blended[4];
      P::Blend(a.blend, s, d, blended);
      P::MergeBlended(d, blended, cover);
    }
  }

  // The arguments live in locals since every store through `dest` might otherwise change them.
  template <bool kClip, bool kSrcRow>
  static void Argb2RgbNoBlendRows(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const uint8_t* clip = a.clip;
    const uint8_t* src_alpha = a.src_alpha;
    const int width = a.width;
    const int ds = OpaqueStep(a.dest_Bpp);
    constexpr int ss = kCmyk ? 4 : (kSrcRow ? 3 : 4);
    for (int i = 0; i < width; ++i, d += ds, s += ss) {
      const unsigned alpha_s = kSrcRow ? src_alpha[i] : (kCmyk ? 255u : s[3]);
      const unsigned cover = kClip ? alpha_s * clip[i] / 255u : alpha_s;
      if (cover == 255) {
        P::Copy(d, s);
      } else if (cover != 0) {
        for (int c = 0; c < P::kChannels; ++c)
          d[P::At(c)] = static_cast<uint8_t>(qx_composite::MergeU(d[P::At(c)], s[c], cover));
      }
    }
  }

  static void Argb2RgbNoBlend(const QX_RowArgs& a) {
    if (!kCmyk && !kRgbOrder && !a.clip && !a.src_alpha && a.dest_Bpp == 4) {
      OverRgb32Row(a.dest, a.src, a.width);
    } else if (a.clip) {
      if (a.src_alpha) Argb2RgbNoBlendRows<true, true>(a);
      else Argb2RgbNoBlendRows<true, false>(a);
    } else if (a.src_alpha) {
      Argb2RgbNoBlendRows<false, true>(a);
    } else {
      Argb2RgbNoBlendRows<false, false>(a);
    }
  }

  static void Rgb2RgbBlendNoClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = OpaqueStep(a.dest_Bpp), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      int blended[4];
      P::Blend(a.blend, s, d, blended);
      for (int c = 0; c < P::kChannels; ++c) d[P::At(c)] = static_cast<uint8_t>(blended[c]);
    }
  }

  static void Rgb2RgbBlendClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = OpaqueStep(a.dest_Bpp), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      if (a.clip[i] == 0) continue;
      int blended[4];
      P::Blend(a.blend, s, d, blended);
      P::MergeBlended(d, blended, a.clip[i]);
    }
  }

  static void Rgb2RgbNoBlendNoClip(const QX_RowArgs& a) {
    const int ds = OpaqueStep(a.dest_Bpp), ss = OpaqueStep(a.src_Bpp);
    if (!kRgbOrder && ds == ss) {
      std::memcpy(a.dest, a.src, static_cast<size_t>(a.width) * static_cast<size_t>(ds));
      return;
    }
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) P::Copy(d, s);
  }

  static void Rgb2RgbNoBlendClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = OpaqueStep(a.dest_Bpp), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      if (a.clip[i] == 255) P::Copy(d, s);
      else if (a.clip[i] != 0) P::MergeSource(d, s, a.clip[i]);
    }
  }

  static void General(const QX_RowArgs& a, int dest_kind, int src_kind) {
    auto step = [](int kind, int bpp) {
      if (kind == QX_ROWALPHA_IN_PIXEL) return 4;
      if (kind == QX_ROWALPHA_ROW) return kCmyk ? 4 : 3;
      return kCmyk ? 4 : bpp;
    };
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = step(dest_kind, a.dest_Bpp), ss = step(src_kind, a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int back = dest_kind == QX_ROWALPHA_NONE       ? 255
                       : dest_kind == QX_ROWALPHA_IN_PIXEL ? d[3]
                                                           : a.dest_alpha[i];
      const int alpha = src_kind == QX_ROWALPHA_NONE       ? 255
                        : src_kind == QX_ROWALPHA_IN_PIXEL ? s[3]
                                                           : a.src_alpha[i];
      const int result = P::Over(d, s, back, Cover(a, i, alpha), a.blend);
      if (dest_kind == QX_ROWALPHA_IN_PIXEL) d[3] = static_cast<uint8_t>(result);
      else if (dest_kind == QX_ROWALPHA_ROW) a.dest_alpha[i] = static_cast<uint8_t>(result);
    }
  }
};

using Rgb = ColorMembers<false, false>;
using RgbOrder = ColorMembers<false, true>;
using Cmyk = ColorMembers<true, false>;

// Converts a CMYK source row into blue, green, red pixels in the cache row; a source without an
// alpha row gets 4-byte pixels with an opaque byte 3 so that the alpha rules still find one.
bool CmykSourceToCache(const QX_RowArgs& a, QX_RowArgs& out, bool need_alpha) {
  if (!a.cache) return false;
  out = a;
  const bool pad = need_alpha && !a.src_alpha;
  const int step = pad ? 4 : 3;
  const uint8_t* s = a.src;
  uint8_t* c = a.cache;
  for (int i = 0; i < a.width; ++i, s += 4, c += step) {
    QX_CmykToRgbBytes(s[0], s[1], s[2], s[3], &c[2], &c[1], &c[0]);
    if (pad) c[3] = 255;
  }
  out.src = a.cache;
  out.src_Bpp = 3;
  return true;
}

}  // namespace

void QX_CompositeRow_General(const QX_RowArgs& args, bool cmyk, bool rgb_byte_order,
                             int dest_alpha_kind, int src_alpha_kind) {
  if (cmyk) Cmyk::General(args, dest_alpha_kind, src_alpha_kind);
  else if (rgb_byte_order) RgbOrder::General(args, dest_alpha_kind, src_alpha_kind);
  else Rgb::General(args, dest_alpha_kind, src_alpha_kind);
}

#define QX_COLOR_MEMBER(name, family, rule) \
  void name(const QX_RowArgs& args) { family::rule(args); }

QX_COLOR_MEMBER(QX_CompositeRow_Argb2Argb, Rgb, Argb2Argb)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Argb_Blend_NoClip, Rgb, Rgb2ArgbBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Argb_Blend_Clip, Rgb, Rgb2ArgbBlendClip)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Argb_NoBlend_NoClip, Rgb, Rgb2ArgbNoBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Argb_NoBlend_Clip, Rgb, Rgb2ArgbNoBlendClip)
QX_COLOR_MEMBER(QX_CompositeRow_Argb2Rgb_Blend, Rgb, Argb2RgbBlend)
QX_COLOR_MEMBER(QX_CompositeRow_Argb2Rgb_NoBlend, Rgb, Argb2RgbNoBlend)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Rgb_Blend_NoClip, Rgb, Rgb2RgbBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Rgb_Blend_Clip, Rgb, Rgb2RgbBlendClip)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip, Rgb, Rgb2RgbNoBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Rgb2Rgb_NoBlend_Clip, Rgb, Rgb2RgbNoBlendClip)

// Byte-order destinations keep their alpha in byte 3 only; a source alpha row is still read
// so that 3-byte source pixels are never stepped as 4.
#define QX_ORDER_MEMBER(name, rule)   \
  void name(const QX_RowArgs& args) { \
    QX_RowArgs a = args;              \
    a.dest_alpha = nullptr;           \
    RgbOrder::rule(a);                \
  }

QX_ORDER_MEMBER(QX_CompositeRow_Argb2Argb_RgbByteOrder, Argb2Argb)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder, Rgb2ArgbBlendNoClip)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder, Rgb2ArgbBlendClip)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder, Rgb2ArgbNoBlendNoClip)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder, Rgb2ArgbNoBlendClip)
QX_ORDER_MEMBER(QX_CompositeRow_Argb2Rgb_Blend_RgbByteOrder, Argb2RgbBlend)
QX_ORDER_MEMBER(QX_CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder, Argb2RgbNoBlend)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder, Rgb2RgbBlendNoClip)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder, Rgb2RgbBlendClip)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder, Rgb2RgbNoBlendNoClip)
QX_ORDER_MEMBER(QX_CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder, Rgb2RgbNoBlendClip)

QX_COLOR_MEMBER(QX_CompositeRow_Cmyka2Cmyka, Cmyk, Argb2Argb)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyka_Blend_NoClip, Cmyk, Rgb2ArgbBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyka_Blend_Clip, Cmyk, Rgb2ArgbBlendClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyka_NoBlend_NoClip, Cmyk, Rgb2ArgbNoBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyka_NoBlend_Clip, Cmyk, Rgb2ArgbNoBlendClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyka2Cmyk_Blend, Cmyk, Argb2RgbBlend)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyka2Cmyk_NoBlend, Cmyk, Argb2RgbNoBlend)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyk_Blend_NoClip, Cmyk, Rgb2RgbBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyk_Blend_Clip, Cmyk, Rgb2RgbBlendClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyk_NoBlend_NoClip, Cmyk, Rgb2RgbNoBlendNoClip)
QX_COLOR_MEMBER(QX_CompositeRow_Cmyk2Cmyk_NoBlend_Clip, Cmyk, Rgb2RgbNoBlendClip)

#undef QX_COLOR_MEMBER
#undef QX_ORDER_MEMBER

// CMYK sources onto RGB: one member serves the clip and the no-clip code.
void QX_CompositeRow_Cmyka2Argb(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (CmykSourceToCache(args, a, true)) Rgb::Argb2Argb(a);
}

void QX_CompositeRow_Cmyk2Argb_Blend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (!CmykSourceToCache(args, a, false)) return;
  if (a.clip) Rgb::Rgb2ArgbBlendClip(a);
  else Rgb::Rgb2ArgbBlendNoClip(a);
}

void QX_CompositeRow_Cmyk2Argb_NoBlend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (!CmykSourceToCache(args, a, false)) return;
  if (a.clip) Rgb::Rgb2ArgbNoBlendClip(a);
  else Rgb::Rgb2ArgbNoBlendNoClip(a);
}

void QX_CompositeRow_Cmyka2Rgb_Blend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (CmykSourceToCache(args, a, true)) Rgb::Argb2RgbBlend(a);
}

void QX_CompositeRow_Cmyka2Rgb_NoBlend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (CmykSourceToCache(args, a, true)) Rgb::Argb2RgbNoBlend(a);
}

void QX_CompositeRow_Cmyk2Rgb_Blend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (!CmykSourceToCache(args, a, false)) return;
  if (a.clip) Rgb::Rgb2RgbBlendClip(a);
  else Rgb::Rgb2RgbBlendNoClip(a);
}

void QX_CompositeRow_Cmyk2Rgb_NoBlend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (!CmykSourceToCache(args, a, false)) return;
  if (a.clip) Rgb::Rgb2RgbNoBlendClip(a);
  else Rgb::Rgb2RgbNoBlendNoClip(a);
}

#include "graphics/row_compositors.h"

#include <cstring>

#include "graphics/dib_convert.h"
#include "graphics/row_compositor_core.h"

using qx_composite::Div255;
using qx_composite::Merge;
using qx_composite::Pixel;
using qx_composite::Union;

namespace {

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
    if (a.dest_alpha)
      a.dest_alpha[i] = (uint8_t)v;
    else if (!kCmyk)
      d[3] = (uint8_t)v;
  }
  static int SrcAlpha(const QX_RowArgs& a, int i, const uint8_t* s) {
    if (a.src_alpha) return a.src_alpha[i];
    return kCmyk ? 255 : s[3];
  }
  static int Cover(const QX_RowArgs& a, int i, int alpha) {
    return a.clip ? Div255(alpha * a.clip[i]) : alpha;
  }

  static void Argb2Argb(const QX_RowArgs& a) {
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
      for (int c = 0; c < P::kChannels; ++c) d[P::At(c)] = (uint8_t)Merge(s[c], blended[c], back);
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
      std::memcpy(a.dest, a.src, (size_t)a.width * 4);
      std::memset(a.dest_alpha, 255, (size_t)a.width);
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

  static void Argb2RgbNoBlend(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = OpaqueStep(a.dest_Bpp), ss = AlphaPixelStep(a.src_alpha);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      const int cover = Cover(a, i, SrcAlpha(a, i, s));
      if (cover == 255)
        P::Copy(d, s);
      else if (cover != 0)
        P::MergeSource(d, s, cover);
    }
  }

  static void Rgb2RgbBlendNoClip(const QX_RowArgs& a) {
    uint8_t* d = a.dest;
    const uint8_t* s = a.src;
    const int ds = OpaqueStep(a.dest_Bpp), ss = OpaqueStep(a.src_Bpp);
    for (int i = 0; i < a.width; ++i, d += ds, s += ss) {
      int blended[4];
      P::Blend(a.blend, s, d, blended);
      for (int c = 0; c < P::kChannels; ++c) d[P::At(c)] = (uint8_t)blended[c];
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
      std::memcpy(a.dest, a.src, (size_t)a.width * (size_t)ds);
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
      if (a.clip[i] == 255)
        P::Copy(d, s);
      else if (a.clip[i] != 0)
        P::MergeSource(d, s, a.clip[i]);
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
      const int back = dest_kind == QX_ROWALPHA_NONE     ? 255
                       : dest_kind == QX_ROWALPHA_IN_PIXEL ? d[3]
                                                           : a.dest_alpha[i];
      const int alpha = src_kind == QX_ROWALPHA_NONE     ? 255
                        : src_kind == QX_ROWALPHA_IN_PIXEL ? s[3]
                                                           : a.src_alpha[i];
      const int result = P::Over(d, s, back, Cover(a, i, alpha), a.blend);
      if (dest_kind == QX_ROWALPHA_IN_PIXEL)
        d[3] = (uint8_t)result;
      else if (dest_kind == QX_ROWALPHA_ROW)
        a.dest_alpha[i] = (uint8_t)result;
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
  if (cmyk)
    Cmyk::General(args, dest_alpha_kind, src_alpha_kind);
  else if (rgb_byte_order)
    RgbOrder::General(args, dest_alpha_kind, src_alpha_kind);
  else
    Rgb::General(args, dest_alpha_kind, src_alpha_kind);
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
  if (a.clip)
    Rgb::Rgb2ArgbBlendClip(a);
  else
    Rgb::Rgb2ArgbBlendNoClip(a);
}

void QX_CompositeRow_Cmyk2Argb_NoBlend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (!CmykSourceToCache(args, a, false)) return;
  if (a.clip)
    Rgb::Rgb2ArgbNoBlendClip(a);
  else
    Rgb::Rgb2ArgbNoBlendNoClip(a);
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
  if (a.clip)
    Rgb::Rgb2RgbBlendClip(a);
  else
    Rgb::Rgb2RgbBlendNoClip(a);
}

void QX_CompositeRow_Cmyk2Rgb_NoBlend(const QX_RowArgs& args) {
  QX_RowArgs a;
  if (!CmykSourceToCache(args, a, false)) return;
  if (a.clip)
    Rgb::Rgb2RgbNoBlendClip(a);
  else
    Rgb::Rgb2RgbNoBlendNoClip(a);
}

#ifndef GRAPHICS_ROW_COMPOSITORS_H_
#define GRAPHICS_ROW_COMPOSITORS_H_

#include <cstdint>

// Everything a row member may read. Each member takes the fields it needs; the scan-line
// compositor fills one of these per row and calls the member through a table.
struct QX_RowArgs {
  uint8_t* dest = nullptr;  // changed in place
  const uint8_t* src = nullptr;
  int width = 0;
  int blend = 0;
  int dest_Bpp = 3;  // bytes per pixel of a colour destination without an alpha
  int src_Bpp = 3;   // bytes per pixel of a colour source without an alpha
  const uint8_t* clip = nullptr;
  uint8_t* dest_alpha = nullptr;
  const uint8_t* src_alpha = nullptr;
  uint8_t* cache = nullptr;  // scratch row, at least width x 4 + 4 bytes for the conversions
  int src_left = 0;          // first bit of a 1-bit source row
  // Palette of a paletted source: one gray byte per entry for 8-bit destinations, else four
  // bytes per entry in the destination's channel order (blue, green, red, - or C, M, Y, K).
  const uint8_t* palette = nullptr;
  // Colour of a mask source: alpha and the channels in the destination's channel order; 8-bit
  // destinations use `mask_gray`.
  int mask_alpha = 0;
  uint8_t mask_color[4] = {0, 0, 0, 0};
  int mask_gray = 0;
};

typedef void (*QX_RowCompositeFunc)(const QX_RowArgs& args);

// Alpha layouts of the reference compositor.
enum QX_RowAlphaKind : int {
  QX_ROWALPHA_NONE = 0,      // opaque: alpha 255, never written
  QX_ROWALPHA_IN_PIXEL = 1,  // byte 3 of a 4-byte pixel
  QX_ROWALPHA_ROW = 2,       // the separate alpha row
};

// The reference for every colour member: the central alpha rule over any source and destination
// layout, blend mode and clip. `cmyk` works on four channels with the complemented blend;
// `rgb_byte_order` stores the destination red first.
void QX_CompositeRow_General(const QX_RowArgs& args, bool cmyk, bool rgb_byte_order,
                             int dest_alpha_kind, int src_alpha_kind);

// RGB onto RGB, by the low bits of the case code (1 source opaque, 2 destination opaque,
// 4 Normal, 8 clip).
void QX_CompositeRow_Argb2Argb(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_Blend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_Blend_Clip(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_NoBlend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_NoBlend_Clip(const QX_RowArgs& args);
void QX_CompositeRow_Argb2Rgb_Blend(const QX_RowArgs& args);
void QX_CompositeRow_Argb2Rgb_NoBlend(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_Blend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_Blend_Clip(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_NoBlend_Clip(const QX_RowArgs& args);

// The same rules with the destination stored red, green, blue (alpha only in byte 3).
void QX_CompositeRow_Argb2Argb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Argb2Rgb_Blend_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(const QX_RowArgs& args);

// CMYK onto RGB: each source pixel converted into the cache row, then the RGB rule.
void QX_CompositeRow_Cmyka2Argb(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Argb_Blend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Argb_NoBlend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Rgb_Blend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Rgb_NoBlend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Rgb_Blend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Rgb_NoBlend(const QX_RowArgs& args);

// CMYK onto CMYK: four channels, complemented blend, alpha only in alpha rows.
void QX_CompositeRow_Cmyka2Cmyka(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyka_Blend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyka_Blend_Clip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyka_NoBlend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyka_NoBlend_Clip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Cmyk_Blend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Cmyk_NoBlend(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyk_Blend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyk_Blend_Clip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyk_NoBlend_NoClip(const QX_RowArgs& args);
void QX_CompositeRow_Cmyk2Cmyk_NoBlend_Clip(const QX_RowArgs& args);

// 8-bit gray destinations. Colour sources with alpha read byte 3 when `src_alpha` is null.
void QX_CompositeRow_Argb2Graya(const QX_RowArgs& args);
void QX_CompositeRow_Argb2Gray(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Graya(const QX_RowArgs& args);
void QX_CompositeRow_Rgb2Gray(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Graya(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Gray(const QX_RowArgs& args);

// Mask (0x108) destinations.
void QX_CompositeRow_Argb2Mask(const QX_RowArgs& args);
void QX_CompositeRow_Rgba2Mask(const QX_RowArgs& args);  // `src` is the source alpha row
void QX_CompositeRow_Rgb2Mask(const QX_RowArgs& args);
void QX_CompositeRow_Cmyka2Mask(const QX_RowArgs& args);

// Paletted sources; colour destinations composite as Normal whatever the blend mode.
void QX_CompositeRow_8bppPal2Rgb(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Rgba(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Argb(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Cmyk(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Cmyka(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Rgb(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Rgba(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Argb(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Cmyk(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Cmyka(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Gray(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Graya(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Gray(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Graya(const QX_RowArgs& args);
// A null palette stands for the gray ramp (8-bit) or black and white (1-bit).
void QX_CompositeRow_8bppPal2Argb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_8bppPal2Rgb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Argb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_1bppPal2Rgb_RgbByteOrder(const QX_RowArgs& args);

// One colour through an 8-bit coverage mask or a 1-bit mask.
void QX_CompositeRow_ByteMask2Mask(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Gray(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Graya(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Argb(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Rgba(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Rgb(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Cmyk(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Cmyka(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Mask(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Gray(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Graya(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Argb(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Rgba(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Rgb(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Cmyk(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Cmyka(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Argb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_ByteMask2Rgb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Argb_RgbByteOrder(const QX_RowArgs& args);
void QX_CompositeRow_BitMask2Rgb_RgbByteOrder(const QX_RowArgs& args);

#endif  // GRAPHICS_ROW_COMPOSITORS_H_

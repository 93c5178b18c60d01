/*
 * Draws a source bitmap, or one colour through a mask, into this bitmap's buffer row by row. Both
 * entry points first clip the transfer rectangle to both bitmaps and to the clip box. They then
 * check that separate alpha masks and any clip mask cover the area, and set up a CQX_RowCompositor
 * with both formats and the blend mode. Each loop step hands the compositor one destination row,
 * one source row, a clip-mask row and the alpha-mask rows. Wide RGB sources may also get a
 * vectorised compositor, which is deleted on both exits after it is made.
 */
#include "graphics/dib_bitmap.h"
#include "graphics/scanline_compositor.h"
#include "simd/cpu_level.h"

namespace {

// A format whose alpha lives in a separate mask must have that mask, as large as the pixels,
// before rows are stepped by its 3-byte or 1-byte layout.
bool AlphaMaskUsable(const CQX_DIBSource* bitmap) {
  // Argb keeps alpha in its fourth byte and formats without the alpha flag need no mask, so only
  // separate-alpha formats such as Rgba or 8bppRgba are checked. Their mask rows are later indexed
  // with the same x and y as the pixels, hence the size comparison.
  if (!bitmap->HasAlpha() || bitmap->GetFormat() == QX_DIB_Argb) return true;
  const CQX_DIBitmap* mask = bitmap->alpha_mask;
  return mask && mask->GetBuffer() && mask->GetBPP() == 8 && mask->width >= bitmap->width &&
         mask->height >= bitmap->height;
}

// The clip mask of a mask-kind region, checked to cover its whole box.
bool ClipMask(const CQX_ClipRegion* clip, const CQX_DIBitmap*& mask) {
  mask = nullptr;
  // A null clip or a plain rectangle needs no mask; returning true with the mask left null makes
  // ClipRow give no clip row.
  if (!clip || clip->kind == CQX_ClipRegion::kRect) return true;
  const CQX_DIBitmap* m = clip->mask.Get();
  if (!m || !m->GetBuffer() || m->GetBPP() != 8) return false;
  // The box is measured in 64 bits so that a box spanning most of the int range cannot overflow
  // when subtracted.
  const int64_t box_w = static_cast<int64_t>(clip->box.right) - clip->box.left;
  const int64_t box_h = static_cast<int64_t>(clip->box.bottom) - clip->box.top;
  if (box_w > m->width || box_h > m->height) return false;
  mask = m;
  return true;
}

// The mask's row 0 and column 0 lie at the clip box's top-left corner. For example, box left 10
// and top 20 with destination pixel (15, 23) gives mask row 3, byte 5.
const uint8_t* ClipRow(const CQX_DIBitmap* mask, const CQX_ClipRegion* clip, int dest_left,
                       int dest_row) {
  if (!mask) return nullptr;
  return mask->GetBuffer() +
         static_cast<size_t>(dest_row - clip->box.top) * static_cast<size_t>(mask->pitch) +
         (dest_left - clip->box.left);
}

}  // namespace

bool CQX_DIBitmap::CompositeBitmap(int dest_left, int dest_top, int width, int height,
                                   const CQX_DIBSource* source, int src_left, int src_top,
                                   int blend, const CQX_ClipRegion* clip, bool rgb_byte_order,
                                   void* icc_transform) {
  // A pure mask source (alpha_flag exactly the mask flag) goes through CompositeMask instead, and
  // destinations under 8 bpp have no whole-byte pixel step.
  if (!buffer || !source || source->alpha_flag == QX_DIBFLAG_MASK || bpp < 8) return false;
  ClipTransferRect(dest_left, dest_top, width, height, source->width, source->height, src_left,
                   src_top, clip ? &clip->box : nullptr);
  // Clipping can leave nothing to draw, and that counts as success.
  if (width <= 0 || height <= 0) return true;
  const CQX_DIBitmap* clip_mask;
  if (!ClipMask(clip, clip_mask) || !AlphaMaskUsable(this) || !AlphaMaskUsable(source))
    return false;
  CQX_RowCompositor compositor;
  // Colour and colour flags are zero because pixels come from the source; the clip flag tells the
  // compositor whether clip rows will be given.
  if (!compositor.Init(GetFormat(), source->GetFormat(), width, source->GetPalette(), 0, blend,
                       clip_mask != nullptr, rgb_byte_order, 0, icc_transform)) {
    return false;
  }
  // Bytes per pixel: 3 or 4 for wide formats, 1 for 8 bpp and 0 for 1 bpp sources, whose rows are
  // passed unoffset with src_left so the palette path finds the bit itself.
  const int dest_Bpp = bpp / 8, src_Bpp = source->bpp / 8;
  // Sources of one byte per pixel or less are palette or gray rows and take the third branch
  // below.
  const bool rgb_source = src_Bpp > 1 && !source->IsCmykImage();
  const bool cmyk_source = src_Bpp > 1 && source->IsCmykImage();

  // Wide RGB rows go to a vectorised compositor on SSE4.2 processors when the SIMD library has
  // one for the operation; without one every row takes the plain members.
  CQXHAL_SIMDContext* vector = nullptr;
  if (width >= 640 && rgb_source && !rgb_byte_order && QXHAL_CpuLevelAtLeast(64)) {
    const QX_VectorChoice choice =
        QX_ChooseVectorCompositor(compositor.GetCaseCode(), GetFormat(), source->GetFormat(),
                                  source->alpha_mask != nullptr, alpha_mask != nullptr, src_Bpp);
    // An index of 0 means there is no vectorised compositor for this case, so vector stays null.
    if (choice.index > 0)
      // The compositors that translate colours use the same transform as the members.
      vector = QX_NewVectorCompositor(choice, blend, width, dest_Bpp, icc_transform);
  }

  const CQX_DIBitmap* src_mask = source->alpha_mask;
  for (int r = 0; r < height; ++r) {
    uint8_t* dest = buffer + static_cast<size_t>(dest_top + r) * static_cast<size_t>(pitch) +
                    static_cast<size_t>(dest_Bpp) * static_cast<size_t>(dest_left);
    const uint8_t* src_row = source->GetScanline(src_top + r);
    // A row the source cannot give is skipped and its destination row is left as it was.
    if (!src_row) continue;
    const uint8_t* src = src_row + static_cast<size_t>(src_Bpp) * static_cast<size_t>(src_left);
    // Alpha masks hold one byte per pixel, so their offset is the pixel column itself.
    const uint8_t* src_alpha = src_mask ? src_mask->GetScanline(src_top + r) + src_left : nullptr;
    uint8_t* dest_alpha = alpha_mask ? alpha_mask->GetScanline(dest_top + r) + dest_left : nullptr;
    const uint8_t* clip_row = ClipRow(clip_mask, clip, dest_left, dest_top + r);
    // The palette path returns nothing, so only the RGB and CMYK paths can stop the loop.
    bool composited = true;
    if (rgb_source)
      composited = compositor.CompositeRgbBitmapLine(dest, src, width, clip_row, src_alpha,
                                                     dest_alpha, vector);
    else if (cmyk_source)
      composited =
          compositor.CompositeCmykBitmapLine(dest, src, width, clip_row, src_alpha, dest_alpha);
    else
      compositor.CompositePalBitmapLine(dest, src, src_left, width, clip_row, src_alpha,
                                        dest_alpha);
    // The conversion row has one size for every row: when the first cannot have it, none can.
    if (!composited) {
      QX_DeleteVectorCompositor(vector);
      return false;
    }
  }
  QX_DeleteVectorCompositor(vector);
  return true;
}

bool CQX_DIBitmap::CompositeMask(int dest_left, int dest_top, int width, int height,
                                 const CQX_DIBSource* mask, uint32_t color, int src_left,
                                 int src_top, int blend, const CQX_ClipRegion* clip,
                                 bool rgb_byte_order, int color_flags, void* icc_transform) {
  // Only pure mask sources, 1-bit BitMask or 8-bit ByteMask, are accepted; their bits or bytes
  // weight the single colour.
  if (!buffer || !mask || mask->alpha_flag != QX_DIBFLAG_MASK || bpp < 8) return false;
  ClipTransferRect(dest_left, dest_top, width, height, mask->width, mask->height, src_left, src_top,
                   clip ? &clip->box : nullptr);
  if (width <= 0 || height <= 0) return true;
  // With bits 8-15 of the flags set the colour is CMYK and its alpha is the low byte of the flags,
  // otherwise it is the top byte of 0xAARRGGBB. For example, color_flags 0x0180 gives alpha 0x80.
  const int alpha = (color_flags & 0xFF00) ? (color_flags & 0xFF) : static_cast<int>(color >> 24);
  // A fully transparent colour changes nothing, so the call succeeds without touching pixels.
  if (alpha == 0) return true;
  const CQX_DIBitmap* clip_mask;
  // The destination's separate alpha mask and any clip mask must cover the area before rows are
  // written.
  if (!ClipMask(clip, clip_mask) || !AlphaMaskUsable(this)) return false;
  CQX_RowCompositor compositor;
  if (!compositor.Init(GetFormat(), mask->GetFormat(), width, nullptr, color, blend,
                       clip_mask != nullptr, rgb_byte_order, color_flags, icc_transform)) {
    return false;
  }
  const int dest_Bpp = bpp / 8;
  for (int r = 0; r < height; ++r) {
    uint8_t* dest = buffer + static_cast<size_t>(dest_top + r) * static_cast<size_t>(pitch) +
                    static_cast<size_t>(dest_Bpp) * static_cast<size_t>(dest_left);
    const uint8_t* src_row = mask->GetScanline(src_top + r);
    if (!src_row) continue;
    uint8_t* dest_alpha = alpha_mask ? alpha_mask->GetScanline(dest_top + r) + dest_left : nullptr;
    const uint8_t* clip_row = ClipRow(clip_mask, clip, dest_left, dest_top + r);
    // 1-bit rows are given whole with src_left so the compositor can find the starting bit, while
    // byte masks are offset directly.
    if (mask->bpp == 1)
      compositor.CompositeBitMaskLine(dest, src_row, src_left, width, clip_row, dest_alpha);
    else compositor.CompositeByteMaskLine(dest, src_row + src_left, width, clip_row, dest_alpha);
  }
  return true;
}

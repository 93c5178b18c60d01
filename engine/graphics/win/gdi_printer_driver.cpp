/*
 * Drives GDI printers. A small escapes adaptor lets the PostScript-level query run against an HDC,
 * and the printer driver adds physical page size and its own bitmap paths. Bitmaps with alpha are
 * refused with 0 so the caller handles them. Opaque 1-bit masks are painted through a brush and a
 * raster operation when support_mask_output_ allows it. Negative sizes become mirrored copies, and
 * StartTransformedBitmap reduces a matrix to a stretch, a quarter turn or a clipped 1-bit
 * transform before calling DrawStretchedBitmap.
 */
#include "graphics/win/gdi_printer_driver.h"

#include <cmath>
#include <cstdlib>

#include "graphics/device_color.h"
#include "graphics/gdi_rules.h"

namespace {

// Raster operation: destination where the source bit is 0, the brush where it is 1.
constexpr DWORD kRopBrushWhereSet = 0xB8074A;

}  // namespace

int CQX_HdcPrinterEscapes::GetTechnology() { return GetDeviceCaps(dc_, TECHNOLOGY); }

// Forwards a printer escape through ExtEscape with the buffers and sizes unchanged, and returns
// its result.
int CQX_HdcPrinterEscapes::Escape(int escape, const void* in, int in_size, void* out,
                                  int out_size) {
  return ExtEscape(dc_, escape, in_size, static_cast<LPCSTR>(in), out_size,
                   static_cast<LPSTR>(out));
}

// Wraps the DC in the escapes adaptor so the shared query can run against it.
int QX_QueryPostScriptLevel(HDC dc) {
  CQX_HdcPrinterEscapes printer(dc);
  return QX_QueryPostScriptLevel(&printer);
}

CGdiPrinterDriver::CGdiPrinterDriver(HDC dc) : CGdiDeviceDriver(dc, QX_DEVICE_CLASS_PRINTER) {
  // HORZSIZE and VERTSIZE give the printable area in millimetres.
  caps_.horz_size = GetDeviceCaps(dc, HORZSIZE);
  caps_.vert_size = GetDeviceCaps(dc, VERTSIZE);
}

// Masks are stretched at their own size, shifted so the source corner lands at left and top, with
// a clip the size of src_rect. Alpha bitmaps return 0, and the rest go to GdiSetBits.
int CGdiPrinterDriver::DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb,
                                  const QX_IntRect* src_rect, int left, int top, int blend_type,
                                  int alpha_flag, void* icc_transform) {
  if (blend_type != 0 || !bitmap) return 0;
  const QX_IntRect src =
      src_rect ? *src_rect : QX_IntRect(0, 0, bitmap->GetWidth(), bitmap->GetHeight());
  if (bitmap->IsAlphaMask()) {
    const QX_IntRect clip(left, top, left + src.right - src.left, top + src.bottom - src.top);
    return DrawStretchedBitmap(bitmap, argb, left - src.left, top - src.top, bitmap->GetWidth(),
                               bitmap->GetHeight(), &clip, 0, alpha_flag, icc_transform, 0);
  }
  if (bitmap->HasAlpha()) return 0;
  CQX_DIBitmapRef ref(bitmap);
  return GdiSetBits(ref.Get(), &src, left, top, icc_transform);
}

// Paints the mask's set bits in the decoded colour through a brush and leaves other pixels
// untouched. The header describes a top-down 1-bit DIB (negative height) whose colour 0 is white
// and whose colour 1 is left zeroed.
int CGdiPrinterDriver::OutputMask(const CQX_DIBitmap* mask, int left, int top, int width,
                                  int height, uint32_t argb, int alpha_flag, void* icc_transform) {
  const uint32_t color =
      QX_DecodeDeviceColor(argb, alpha_flag | QX_ALPHAFLAG_USE_FILL, icc_transform);
  int alpha = 0;
  uint32_t colorref = 0;
  QX_ArgbToColorRef(color, alpha, colorref);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info = {};
  info.header.biSize = sizeof(info.header);
  info.header.biWidth = mask->GetWidth();
  info.header.biHeight = -mask->GetHeight();
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.colors[0] = {0xFF, 0xFF, 0xFF, 0};
  // Halftone stretching is chosen only for devices with more than one bit per pixel.
  if (GetDeviceCaps(dc_, BITSPIXEL) > 1) SetStretchBltMode(dc_, HALFTONE);
  HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(colorref));
  HGDIOBJ old = SelectObject(dc_, brush);
  StretchDIBits(dc_, left, top, width, height, 0, 0, mask->GetWidth(), mask->GetHeight(),
                mask->GetBuffer(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                kRopBrushWhereSet);
  SelectObject(dc_, old);
  DeleteObject(brush);
  return 1;
}

// Draws only opaque 1-bit masks when mask output is supported, or bitmaps without alpha;
// everything else returns 0.
int CGdiPrinterDriver::DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left,
                                           int top, int width, int height,
                                           const QX_IntRect* /*clip_rect*/, uint32_t flags,
                                           int alpha_flag, void* icc_transform, int blend_type) {
  if (blend_type != 0 || !bitmap) return 0;
  if (bitmap->IsAlphaMask()) {
    const int alpha = QX_AlphaFlagIsCmyk(alpha_flag) ? QX_AlphaFlagFillAlpha(alpha_flag)
                                                     : static_cast<int>(argb >> 24);
    if (bitmap->GetBPP() != 1 || alpha != 255 || !support_mask_output_) return 0;
  } else if (bitmap->HasAlpha()) {
    return 0;
  }
  CQX_DIBitmap* mirrored = nullptr;
  // A negative size becomes a mirrored copy with a positive size from the far edge. Example: left
  // 50 with width -30 gives left 20 and width 30.
  if (width < 0 || height < 0) {
    mirrored = bitmap->MirroredCopy(width < 0, height < 0);
    if (!mirrored) return 0;
    if (width < 0) {
      left += width;
      width = -width;
    }
    if (height < 0) {
      top += height;
      height = -height;
    }
  }
  CQX_DIBitmapRef ref(mirrored ? mirrored : bitmap);
  int result = 0;
  if (ref.Get()) {
    // The original bitmap's kind decides between mask painting and an ordinary stretch.
    result = bitmap->IsAlphaMask()
                 ? OutputMask(ref.Get(), left, top, width, height, argb, alpha_flag, icc_transform)
                 : GdiStretchBits(ref.Get(), left, top, width, height, flags, icc_transform);
  }
  delete mirrored;
  return result;
}

// Returns 0 for a missing bitmap or matrix, partial alpha, an alpha bitmap or an unsupported mask.
// Otherwise it draws at once, leaving handle null.
int CGdiPrinterDriver::StartTransformedBitmap(const CQX_DIBSource* bitmap, int alpha, uint32_t argb,
                                              const CQX_Matrix2x3* matrix, uint32_t flags,
                                              void** handle, int alpha_flag, void* icc_transform,
                                              int blend_type) {
  (void)flags;
  if (!bitmap || !matrix) return 0;
  if (alpha < 255 || bitmap->HasAlpha() ||
      (bitmap->IsAlphaMask() && (bitmap->GetBPP() != 1 || !support_mask_output_)))
    return 0;
  if (handle) *handle = nullptr;
  const QX_IntRect box = matrix->GetUnitRect().GetOuterRect();
  const float a = matrix->a, b = matrix->b, c = matrix->c, d = matrix->d;
  // For a near axis-aligned matrix, the signed size comes from the transformed unit square, and
  // a<0 or d>0 gives a negative size so DrawStretchedBitmap mirrors. Example: box (10,20,110,220)
  // with a 100 and d 200 gives x 10, width 100, y 220 and height -200, which is drawn flipped at
  // top 20.
  if (std::fabs(b) < 0.5f && a != 0 && std::fabs(c) < 0.5f && d != 0) {
    const int x = a < 0 ? box.right : box.left;
    const int w = a < 0 ? box.left - box.right : box.right - box.left;
    const int y = d > 0 ? box.bottom : box.top;
    const int h = d > 0 ? box.top - box.bottom : box.bottom - box.top;
    return DrawStretchedBitmap(bitmap, argb, x, y, w, h, nullptr, 0, alpha_flag, icc_transform,
                               blend_type);
  }
  if (std::fabs(a) < 0.5f && std::fabs(d) < 0.5f) {
    // For a near quarter turn, the axes are swapped and mirrored as the signs of c and b require,
    // and the result fills the box.
    CQX_DIBitmap* turned = bitmap->SwapXY(c > 0, b < 0);
    if (!turned) return 0;
    const int result = DrawStretchedBitmap(turned, argb, box.left, box.top, box.right - box.left,
                                           box.bottom - box.top, nullptr, 0, alpha_flag,
                                           icc_transform, blend_type);
    delete turned;
    return result;
  }
  // Any other matrix is handled only for 1-bit sources. The source is transformed in memory and
  // drawn into the box, clipped to the transformed unit square, with the clip state saved and
  // restored around the drawing.
  if (bitmap->GetBPP() != 1) return 0;
  QX_IntRect rect;
  CQX_DIBitmap* transformed = QX_TransformedOneBitCopy(bitmap, *matrix, &rect);
  if (!transformed) return 0;
  SaveState();
  CQX_PathPoints square;
  square.AppendRect(0, 0, 1, 1);
  // 2 selects the nonzero winding rule for the clip.
  ClipFilledPath(&square, matrix, 2);
  DrawStretchedBitmap(transformed, argb, box.left, box.top, box.right - box.left,
                      box.bottom - box.top, nullptr, 0, alpha_flag, icc_transform, blend_type);
  RestoreState(false);
  delete transformed;
  return 1;
}

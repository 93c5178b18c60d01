/*
 * Draws paths, rectangles, lines and bitmaps onto a Windows device context with GDI, and hands
 * translucent or dashed path work to the GDI+ layer when it is present. Path operations share two
 * helpers: BuildGdiPath replays points into the DC's current path, and CreateStrokePen turns
 * stroke state into a geometric pen. The pens and brushes these methods select are put back and
 * deleted before they return. Bitmap writes end in GdiSetBits or GdiStretchBits, after CMYK or
 * colour-managed sources are converted to RGB. The display driver composes masks and alpha bitmaps
 * in memory: it reads the device's own pixels back with ReadPixels, composites over them, and
 * draws the result through DrawBitmap again.
 */
#include "graphics/win/gdi_device_driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/device_color.h"
#include "graphics/dib_convert.h"
#include "graphics/gdi_rules.h"
#include "graphics/graphics_module.h"
#include "graphics/win/gdiplus_layer.h"
#include "graphics/win/win32_platform_state.h"

namespace {

// Bitmaps above this many pixels a side are resampled in memory, only their visible part.
constexpr int kMaxGdiStretch = 10000;

// Reports false when the graphics module or its Win32 platform state is absent, so
// QX_DefaultStretchMode is then given false.
bool NewerOS() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  CQX_Win32PlatformState* state = module ? module->GetPlatformState() : nullptr;
  return state && state->newer_os;
}

// A BITMAPINFO GDI may write into (GetDIBits fills the colour table).
struct BitmapInfoBuffer {
  // Copies the serialized header and colour table into a zeroed buffer sized for a header plus 256
  // palette entries. The union with BITMAPINFOHEADER gives the bytes that header's alignment, so
  // Get can reinterpret them.
  explicit BitmapInfoBuffer(const CQX_DIBSource* bitmap) {
    const CQX_ByteStr info = QX_BuildBitmapInfo(bitmap);
    std::memcpy(bytes, info.c_str(), static_cast<size_t>(info.GetLength()));
  }
  BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(bytes); }
  union {
    uint8_t bytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
    BITMAPINFOHEADER align_;
  };
};

// Converts ARGB to a GDI COLORREF. The alpha split off by the conversion is written back through
// alpha, and callers test it for 0 (nothing to draw) or for values below 255.
COLORREF ColorRefOf(uint32_t argb, int* alpha) {
  uint32_t colorref = 0;
  QX_ArgbToColorRef(argb, *alpha, colorref);
  return static_cast<COLORREF>(colorref);
}

// A CMYK source and any colour transform each require an RGB copy before GDI can take the pixels.
bool NeedsRgbCopy(const CQX_DIBSource* bitmap, void* icc_transform) {
  return bitmap->IsCmykImage() || icc_transform;
}

// Finds the opacity of a mask's colour: with a CMYK alpha flag it comes from the flag's fill
// alpha, otherwise from the top byte of argb.
int AlphaOfMask(uint32_t argb, int alpha_flag) {
  return QX_AlphaFlagIsCmyk(alpha_flag) ? QX_AlphaFlagFillAlpha(alpha_flag)
                                        : static_cast<int>(argb >> 24);
}

// Builds the rectangle spanned by an origin and a signed size in 64-bit, so left+width cannot
// overflow. It swaps edges so that left<=right and top<=bottom, then clamps to int. Example: left
// 10 with width -4 gives left 6 and right 10.
QX_IntRect Normalized(int left, int top, int width, int height) {
  int64_t l = left, t = top, r = static_cast<int64_t>(left) + width,
          b = static_cast<int64_t>(top) + height;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  auto clamp = [](int64_t v) {
    return static_cast<int>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  };
  return QX_IntRect(clamp(l), clamp(t), clamp(r), clamp(b));
}

// Overlaps two rectangles. When they do not meet, right and bottom are pulled back to left and
// top, so the result is empty rather than inverted. Example: (0,0,10,10) and (20,0,30,10) give
// (20,0,20,10).
QX_IntRect Intersection(const QX_IntRect& a, const QX_IntRect& b) {
  QX_IntRect r(a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
               a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom);
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

}  // namespace

// Records the device's size and depth: for a memory DC they come from the bitmap selected into it,
// otherwise from the device caps. Bit 2 of render_caps is set for every device; bit 1 is added
// only for displays.
CGdiDeviceDriver::CGdiDeviceDriver(HDC dc, int device_class) : dc_(dc) {
  caps_.device_class = device_class;
  SetStretchBltMode(dc, QX_DefaultStretchMode(NewerOS()));
  if (GetObjectType(dc) == OBJ_MEMDC) {
    // The selected bitmap is found by swapping in a placeholder.
    HBITMAP placeholder = CreateBitmap(1, 1, 1, 1, nullptr);
    // SelectObject returns the bitmap that was selected before, which is the surface this DC draws
    // on.
    HGDIOBJ current = SelectObject(dc, placeholder);
    BITMAP info = {};
    if (current && GetObjectA(current, sizeof(info), &info)) {
      caps_.width = info.bmWidth;
      // bmHeight is negative for top-down bitmaps, so its magnitude is the row count.
      caps_.height = std::abs(info.bmHeight);
      caps_.bits_per_pixel = info.bmBitsPixel;
    }
    // The original bitmap is reselected before the placeholder is deleted, so the DC is left as it
    // was and the placeholder is no longer selected when it is freed.
    SelectObject(dc, current);
    DeleteObject(placeholder);
  } else {
    caps_.bits_per_pixel = GetDeviceCaps(dc, BITSPIXEL);
    caps_.width = GetDeviceCaps(dc, HORZRES);
    caps_.height = GetDeviceCaps(dc, VERTRES);
  }
  caps_.render_caps = 2;
  if (device_class == QX_DEVICE_CLASS_DISPLAY) caps_.render_caps |= 1;
}

bool CGdiDeviceDriver::HasGdiplus() const { return QX_GetGdiplusLayer() != nullptr; }

int CGdiDeviceDriver::SaveState() { return SaveDC(dc_); }

// Pops the most recent SaveDC level. With keep_saved the state is pushed again at once, so a later
// restore returns to the same state, and the new save level is returned instead of the success
// flag.
int CGdiDeviceDriver::RestoreState(bool keep_saved) {
  const int restored = RestoreDC(dc_, -1) ? 1 : 0;
  if (keep_saved) return SaveDC(dc_);
  return restored;
}

// Replays the points into the DC's path bracket, transforming each by matrix when one is given and
// rounding to integer device coordinates. The finished path is left for the caller to fill,
// stroke, widen or clip with.
void CGdiDeviceDriver::BuildGdiPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix) {
  BeginPath(dc_);
  const int n = path->GetPointCount();
  for (int i = 0; i < n; ++i) {
    float x = path->GetPointX(i), y = path->GetPointY(i);
    if (matrix) matrix->TransformPoint(x, y);
    int ix = QX_RoundToInt(x), iy = QX_RoundToInt(y);
    const int kind = path->GetFlag(i) & QX_PT_TYPE;
    if (kind == QX_PT_MOVETO) {
      MoveToEx(dc_, ix, iy, nullptr);
    } else if (kind == QX_PT_LINETO) {
      // A zero-length segment still marks a dot.
      if (i > 0 && path->GetPointX(i) == path->GetPointX(i - 1) &&
          path->GetPointY(i) == path->GetPointY(i - 1))
        ++ix;
      // The duplicate test compares the untransformed points; moving x one pixel to the right
      // turns the empty segment into one GDI draws.
      LineTo(dc_, ix, iy);
    } else if (kind == QX_PT_BEZIERTO && i + 2 < n) {
      // A Bezier segment takes this point and the next two as its control, control and end points.
      // When fewer than two points follow, the segment is dropped.
      POINT points[3];
      for (int k = 0; k < 3; ++k) {
        float bx = path->GetPointX(i + k), by = path->GetPointY(i + k);
        if (matrix) matrix->TransformPoint(bx, by);
        points[k].x = QX_RoundToInt(bx);
        points[k].y = QX_RoundToInt(by);
      }
      PolyBezierTo(dc_, points, 3);
      // Skips the two points used above, so the close-figure test below reads the segment's end
      // point.
      i += 2;
    }
    if (path->GetFlag(i) & QX_PT_CLOSEFIGURE) CloseFigure(dc_);
  }
  EndPath(dc_);
}

// Returns null when the stroke geometry cannot be built, and the caller owns any pen returned.
// Caps map 1 to round and 2 to square, joins map 1 to round and 2 to bevel, and any other value
// gives flat caps or miter joins. A nonzero dash count adds a user dash style.
HPEN CGdiDeviceDriver::CreateStrokePen(const CQX_StrokeState* stroke, uint32_t argb,
                                       const CQX_Matrix2x3* matrix) {
  QX_GdiPenGeometry geometry;
  if (!QX_BuildGdiPenGeometry(*stroke, matrix, &geometry)) return nullptr;
  DWORD style = PS_GEOMETRIC;
  if (geometry.dash_count) style |= PS_USERSTYLE;
  style |= stroke->line_cap == 1   ? PS_ENDCAP_ROUND
           : stroke->line_cap == 2 ? PS_ENDCAP_SQUARE
                                   : PS_ENDCAP_FLAT;
  style |= stroke->line_join == 1   ? PS_JOIN_ROUND
           : stroke->line_join == 2 ? PS_JOIN_BEVEL
                                    : PS_JOIN_MITER;
  // The pen is drawn opaque: the alpha split off here is not used.
  int alpha = 0;
  LOGBRUSH brush = {BS_SOLID, ColorRefOf(argb, &alpha), 0};
  HPEN pen = ExtCreatePen(style, static_cast<DWORD>(geometry.width), &brush,
                          static_cast<DWORD>(geometry.dash_count),
                          reinterpret_cast<const DWORD*>(geometry.dashes));
  // The dash array from the geometry is released once the pen exists.
  QX_Free(geometry.dashes, 0);
  return pen;
}

// A path that QX_GetRectClip reduces to a rectangle is intersected directly. Any other path is
// built and intersected using the fill rule in the low two bits of fill_mode. Both branches return
// 1.
int CGdiDeviceDriver::ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                     int fill_mode) {
  QX_IntRect rect;
  if (QX_GetRectClip(*path, matrix, &rect)) {
    IntersectClipRect(dc_, rect.left, rect.top, rect.right, rect.bottom);
    return 1;
  }
  BuildGdiPath(path, matrix);
  SetPolyFillMode(dc_, fill_mode & 3);
  SelectClipPath(dc_, RGN_AND);
  return 1;
}

// Intersects the clip with the area a stroke covers: the path is widened by a pen built from the
// stroke state, and the widened outline becomes the clip. The opaque black colour only serves to
// build the pen. WINDING keeps overlapping parts of the widened outline inside the clip.
int CGdiDeviceDriver::ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                      const CQX_StrokeState* graph_state) {
  HPEN pen = CreateStrokePen(graph_state, 0xFF000000, matrix);
  HGDIOBJ old = SelectObject(dc_, pen);
  BuildGdiPath(path, matrix);
  WidenPath(dc_);
  SetPolyFillMode(dc_, WINDING);
  const int result = SelectClipPath(dc_, RGN_AND) ? 1 : 0;
  SelectObject(dc_, old);
  DeleteObject(pen);
  return result;
}

namespace {

// Alpha 0 counts as not drawn and 255 as opaque, so only the values between them need blending.
bool IsTranslucent(int alpha) { return alpha > 0 && alpha < 255; }

// A rectangle stroked with a one-pixel pen in device space: GDI draws it crisper than GDI+.
bool IsThinRectangle(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                     const CQX_StrokeState* stroke) {
  const int n = path->GetPointCount();
  // Only a line width of exactly 1 with four or five points gets as far as IsRect. The matrix may
  // translate but must not scale, rotate or skew.
  if (!stroke || stroke->line_width != 1 || (n != 4 && n != 5)) return false;
  if (matrix && !(matrix->a == 1 && matrix->b == 0 && matrix->c == 0 && matrix->d == 1))
    return false;
  return path->IsRect();
}

}  // namespace

// Handles only normal blending; colours are decoded first, the fill colour with the fill flag.
// Returns 0 for translucent colours when GDI+ is absent, leaving the path to the caller; otherwise
// returns 1 once GDI+ or GDI has drawn.
int CGdiDeviceDriver::DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                               const CQX_StrokeState* graph_state, uint32_t fill_argb,
                               uint32_t stroke_argb, int fill_mode, int alpha_flag,
                               void* icc_transform, int blend_type) {
  if (blend_type != 0 || !path) return 0;
  const uint32_t fill =
      QX_DecodeDeviceColor(fill_argb, alpha_flag | QX_ALPHAFLAG_USE_FILL, icc_transform);
  const uint32_t stroke_color = QX_DecodeDeviceColor(stroke_argb, alpha_flag, icc_transform);
  const bool gdiplus = HasGdiplus();
  const bool stroked = graph_state && stroke_argb;
  // Without a stroke and without GDI+, a fill whose device box is under a pixel across is drawn as
  // a one-pixel hairline in the fill colour.
  if (!stroked && !gdiplus && path->GetPointCount() > 0) {
    CQX_RealRect box = path->GetBoundingBox();
    if (matrix) box.Transform(*matrix);
    const int left = static_cast<int>(std::ceil(box.left)),
              right = static_cast<int>(std::floor(box.right));
    const int top = static_cast<int>(std::ceil(box.bottom)),
              bottom = static_cast<int>(std::floor(box.top));
    // Edges are rounded inward. Example: box.left 3.2 and box.right 3.8 give left 4 and right 3,
    // so a vertical line is drawn at x 4 from top to bottom+1.
    if (right - left < 1)
      return DrawHairline(static_cast<float>(left), static_cast<float>(top),
                          static_cast<float>(left), static_cast<float>(bottom + 1), fill_argb,
                          alpha_flag, icc_transform, 0);
    if (bottom - top < 1)
      return DrawHairline(static_cast<float>(left), static_cast<float>(top),
                          static_cast<float>(right + 1), static_cast<float>(top), fill_argb,
                          alpha_flag, icc_transform, 0);
  }
  const int fill_alpha = static_cast<int>(fill >> 24),
            stroke_alpha = static_cast<int>(stroke_color >> 24);
  const bool translucent =
      IsTranslucent(fill_alpha) || (graph_state && IsTranslucent(stroke_alpha));
  // GDI cannot blend, so translucent drawing without GDI+ is refused and left for the caller to
  // handle.
  if (translucent && !gdiplus) return 0;
  // GDI+ draws in three cases: translucent colours, a non-printer device without bit 0x4 in
  // fill_mode, or a dashed stroke. One-pixel device-space rectangles are excepted. If GDI+ reports
  // failure, the GDI code below still runs.
  if (gdiplus &&
      (translucent || (caps_.device_class != QX_DEVICE_CLASS_PRINTER && !(fill_mode & 0x4)) ||
       (graph_state && graph_state->dash_count)) &&
      !IsThinRectangle(path, matrix, graph_state) &&
      QX_GdiplusDrawPath(dc_, path, matrix, graph_state, fill, stroked ? stroke_color : 0,
                         fill_mode))
    return 1;

  // The low two bits of fill_mode are the GDI poly fill mode; 0 means no fill.
  const int fill_rule = fill_mode & 3;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HGDIOBJ old_pen = nullptr, old_brush = nullptr;
  int alpha = 0;
  // A pen is made only for a visible stroke and a brush only for a visible fill, so either of them
  // may stay null.
  if (graph_state && stroke_alpha) {
    SetMiterLimit(dc_, graph_state->miter_limit, nullptr);
    pen = CreateStrokePen(graph_state, stroke_color, matrix);
    old_pen = SelectObject(dc_, pen);
  }
  if (fill_rule && fill_alpha) {
    SetPolyFillMode(dc_, fill_rule);
    brush = CreateSolidBrush(ColorRefOf(fill, &alpha));
    old_brush = SelectObject(dc_, brush);
  }
  // A dashed two-point line goes through DrawLine. DrawLine clips the segment to the device box,
  // then draws it with the pen already selected.
  if (path->GetPointCount() == 2 && pen && graph_state->dash_count) {
    float x1 = path->GetPointX(0), y1 = path->GetPointY(0);
    float x2 = path->GetPointX(1), y2 = path->GetPointY(1);
    if (matrix) {
      matrix->TransformPoint(x1, y1);
      matrix->TransformPoint(x2, y2);
    }
    DrawLine(x1, y1, x2, y2);
  } else if (pen || brush) {
    BuildGdiPath(path, matrix);
    if (pen && !brush) {
      StrokePath(dc_);
    } else if (pen && brush) {
      // Bit 0x80 asks for one combined stroke and fill; otherwise the fill and the stroke run
      // separately.
      if (fill_mode & 0x80) {
        StrokeAndFillPath(dc_);
      } else {
        FillPath(dc_);
        // FillPath consumes the DC's path, so the path is built again before stroking.
        BuildGdiPath(path, matrix);
        StrokePath(dc_);
      }
    } else {
      FillPath(dc_);
    }
  }
  // The previous objects are restored before the new ones are deleted, so no selected object is
  // freed.
  if (pen) {
    SelectObject(dc_, old_pen);
    DeleteObject(pen);
  }
  if (brush) {
    SelectObject(dc_, old_brush);
    DeleteObject(brush);
  }
  return 1;
}

// Handles only normal blending. A fully transparent colour succeeds with nothing drawn, and a
// translucent one returns 0 for the caller to handle. An opaque colour fills the rectangle with a
// temporary brush.
int CGdiDeviceDriver::FillRect(const QX_IntRect* rect, uint32_t argb, int alpha_flag,
                               void* icc_transform, int blend_type) {
  if (blend_type != 0 || !rect) return 0;
  const uint32_t color =
      QX_DecodeDeviceColor(argb, alpha_flag | QX_ALPHAFLAG_USE_FILL, icc_transform);
  int alpha = 0;
  const COLORREF colorref = ColorRefOf(color, &alpha);
  if (alpha == 0) return 1;
  if (alpha < 255) return 0;
  HBRUSH brush = CreateSolidBrush(colorref);
  const RECT area = {rect->left, rect->top, rect->right, rect->bottom};
  ::FillRect(dc_, &area, brush);
  DeleteObject(brush);
  return 1;
}

// Draws a one-pixel solid line between the rounded end points. A zero alpha succeeds without
// drawing; any other alpha draws using only the colour's RGB.
int CGdiDeviceDriver::DrawHairline(float x1, float y1, float x2, float y2, uint32_t argb,
                                   int alpha_flag, void* icc_transform, int blend_type) {
  if (blend_type != 0) return 0;
  const uint32_t color =
      QX_DecodeDeviceColor(argb, alpha_flag | QX_ALPHAFLAG_USE_FILL, icc_transform);
  int alpha = 0;
  const COLORREF colorref = ColorRefOf(color, &alpha);
  if (alpha == 0) return 1;
  HPEN pen = CreatePen(PS_SOLID, 1, colorref);
  HGDIOBJ old = SelectObject(dc_, pen);
  MoveToEx(dc_, QX_RoundToInt(x1), QX_RoundToInt(y1), nullptr);
  LineTo(dc_, QX_RoundToInt(x2), QX_RoundToInt(y2));
  SelectObject(dc_, old);
  DeleteObject(pen);
  return 1;
}

// Returns 0 when GDI reports an error; otherwise copies the DC's clip bounds into rect.
int CGdiDeviceDriver::GetClipBox(QX_IntRect* rect) {
  RECT box = {};
  if (::GetClipBox(dc_, &box) == ERROR) return 0;
  rect->left = box.left;
  rect->top = box.top;
  rect->right = box.right;
  rect->bottom = box.bottom;
  return 1;
}

// The 1x1 region is only a target for GetClipRgn to overwrite. Any result other than 1 (no clip
// region, or an error) yields null. Otherwise the caller owns the region and frees it, for example
// through DeleteGdiObject.
HRGN CGdiDeviceDriver::GetClipRegion() {
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  if (GetClipRgn(dc_, region) != 1) {
    DeleteObject(region);
    return nullptr;
  }
  return region;
}

int CGdiDeviceDriver::SetClipRegion(HRGN region) {
  // A null region removes the DC's clip region, as SelectClipRgn does.
  SelectClipRgn(dc_, region);
  return 1;
}

int CGdiDeviceDriver::DeleteGdiObject(HGDIOBJ object) {
  DeleteObject(object);
  return 1;
}

void CGdiDeviceDriver::DrawLine(float x1, float y1, float x2, float y2) {
  // Clips the segment to the device's width and height first, and draws nothing when no part of it
  // remains; coordinates are rounded only after clipping.
  if (!QX_ClipLineToBox(x1, y1, x2, y2, caps_.width, caps_.height)) return;
  MoveToEx(dc_, QX_RoundToInt(x1), QX_RoundToInt(y1), nullptr);
  LineTo(dc_, QX_RoundToInt(x2), QX_RoundToInt(y2));
}

// Copies a source rectangle unscaled to left and top; without src_rect the whole bitmap is used.
// Printers receive a vertically mirrored copy, and other devices get a direct set-bits write. CMYK
// or colour-managed sources are drawn from an RGB copy, and a failed copy returns 0.
int CGdiDeviceDriver::GdiSetBits(const CQX_DIBitmap* bitmap, const QX_IntRect* src_rect, int left,
                                 int top, void* icc_transform) {
  if (!bitmap) return 0;
  const QX_IntRect src =
      src_rect ? *src_rect : QX_IntRect(0, 0, bitmap->GetWidth(), bitmap->GetHeight());
  if (caps_.device_class == QX_DEVICE_CLASS_PRINTER) {
    // Printers take bottom-up rows.
    CQX_DIBitmap* flipped = bitmap->MirroredCopy(false, true);
    if (!flipped) return 0;
    if (NeedsRgbCopy(flipped, icc_transform) &&
        !flipped->ConvertFormat(QX_DIB_Rgb, icc_transform)) {
      delete flipped;
      return 0;
    }
    // The printer branch clamps the size to the copy's dimensions and draws from the copy's
    // origin.
    const int width =
        src.right - src.left < flipped->GetWidth() ? src.right - src.left : flipped->GetWidth();
    const int height =
        src.bottom - src.top < flipped->GetHeight() ? src.bottom - src.top : flipped->GetHeight();
    BitmapInfoBuffer info(flipped);
    // Negating the header height flips the row order GDI reads, which undoes the mirroring, so the
    // image still appears upright.
    info.Get()->bmiHeader.biHeight = -info.Get()->bmiHeader.biHeight;
    StretchDIBits(dc_, left, top, width, height, 0, 0, width, height, flipped->GetBuffer(),
                  info.Get(), DIB_RGB_COLORS, SRCCOPY);
    delete flipped;
    return 1;
  }
  CQX_DIBitmap* converted = nullptr;
  if (NeedsRgbCopy(bitmap, icc_transform)) {
    converted = bitmap->ConvertedCopy(QX_DIB_Rgb, nullptr, icc_transform);
    if (!converted) return 0;
    bitmap = converted;
  }
  BitmapInfoBuffer info(bitmap);
  SetDIBitsToDevice(dc_, left, top, static_cast<DWORD>(src.right - src.left),
                    static_cast<DWORD>(src.bottom - src.top), src.left,
                    bitmap->GetHeight() - src.bottom, 0, static_cast<UINT>(bitmap->GetHeight()),
                    bitmap->GetBuffer(), info.Get(), DIB_RGB_COLORS);
  delete converted;
  return 1;
}

// Stretches the whole bitmap onto the destination rectangle. It first makes an RGB conversion when
// one is needed, returning 0 if that fails, and chooses a stretch mode from the scale and flags.
int CGdiDeviceDriver::GdiStretchBits(const CQX_DIBitmap* bitmap, int left, int top, int width,
                                     int height, uint32_t flags, void* icc_transform) {
  if (!bitmap) return 0;
  CQX_DIBitmap* owned = nullptr;
  if (NeedsRgbCopy(bitmap, icc_transform)) {
    owned = bitmap->ConvertedCopy(QX_DIB_Rgb, nullptr, icc_transform);
    if (!owned) return 0;
    bitmap = owned;
  }
  SetStretchBltMode(
      dc_, QX_ChooseStretchMode(width, height, bitmap->GetWidth(), bitmap->GetHeight(), flags));
  // Example: a 1000x500 source printed at 200x100 compares 20000 with 500000, so it is resampled
  // to 200x100 first. If resampling fails, the source is sent as it is.
  if (caps_.device_class == QX_DEVICE_CLASS_PRINTER &&
      std::llabs(static_cast<int64_t>(width)) * std::llabs(static_cast<int64_t>(height)) <
          static_cast<int64_t>(bitmap->GetWidth()) * bitmap->GetHeight()) {
    // Printer drivers sample large sources poorly: send them at the output size.
    CQX_DIBitmap* resampled = bitmap->StretchedCopy(width, height, flags);
    if (resampled) {
      // The resampled copy replaces any converted copy, so only one owned bitmap is left to free
      // at the end.
      delete owned;
      owned = resampled;
      bitmap = resampled;
    }
  }
  BitmapInfoBuffer info(bitmap);
  StretchDIBits(dc_, left, top, width, height, 0, 0, bitmap->GetWidth(), bitmap->GetHeight(),
                bitmap->GetBuffer(), info.Get(), DIB_RGB_COLORS, SRCCOPY);
  delete owned;
  return 1;
}

CGdiDisplayDriver::CGdiDisplayDriver(HDC dc) : CGdiDeviceDriver(dc, QX_DEVICE_CLASS_DISPLAY) {
  // When GDI+ is available, bits 0x30 are added on top of the base display caps.
  if (HasGdiplus()) caps_.render_caps |= 0x30;
}

// Copies a device area the bitmap's size, starting at left and top, into a compatible bitmap, then
// reads it out with GetDIBits. Palette, CMYK and colour-managed targets are read through a
// temporary RGB bitmap and converted by TransferFrom; other targets are read in place. Returns 1
// only when every row was read.
int CGdiDisplayDriver::ReadPixels(CQX_DIBitmap* bitmap, int left, int top, void* icc_transform,
                                  void* /*reserved*/) {
  if (!bitmap || !bitmap->GetBuffer()) return 0;
  const int width = bitmap->GetWidth(), height = bitmap->GetHeight();
  HBITMAP pixels = CreateCompatibleBitmap(dc_, width, height);
  HDC memory = CreateCompatibleDC(dc_);
  // If either allocation fails, the other is freed and the method returns 0.
  if (!pixels || !memory) {
    if (pixels) DeleteObject(pixels);
    if (memory) DeleteDC(memory);
    return 0;
  }
  HGDIOBJ old = SelectObject(memory, pixels);
  BitBlt(memory, 0, 0, width, height, dc_, left, top, SRCCOPY);
  // The bitmap is deselected before GetDIBits reads it, as GDI requires.
  SelectObject(memory, old);
  icc_transform = QX_ReachableIccTransform(icc_transform);
  bool read = false;
  if (bitmap->GetBPP() <= 8 || bitmap->IsCmykImage() || icc_transform) {
    CQX_DIBitmap* rgb = QX_NewDIBitmap(width, height, QX_DIB_Rgb);
    if (rgb) {
      BitmapInfoBuffer info(rgb);
      read = GetDIBits(memory, pixels, 0, static_cast<UINT>(height), rgb->GetBuffer(), info.Get(),
                       DIB_RGB_COLORS) == height &&
             bitmap->TransferFrom(0, 0, width, height, rgb, 0, 0, icc_transform);
      delete rgb;
    }
  } else {
    BitmapInfoBuffer info(bitmap);
    read = GetDIBits(memory, pixels, 0, static_cast<UINT>(height), bitmap->GetBuffer(), info.Get(),
                     DIB_RGB_COLORS) == height;
  }
  // Device pixels carry no alpha, so a target with an alpha channel is marked fully opaque.
  if (read && bitmap->HasAlpha()) bitmap->FillChannel(QX_DIBChannel_Alpha, 255);
  DeleteObject(pixels);
  DeleteDC(memory);
  return read ? 1 : 0;
}

// Draws the src_rect part of the bitmap unscaled at left and top, only with normal blending; an
// empty part succeeds without drawing. Masks and alpha bitmaps are composed over pixels read back
// from the device, and the result is drawn through this method again. Opaque bitmaps go straight
// to GdiSetBits.
int CGdiDisplayDriver::DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb,
                                  const QX_IntRect* src_rect, int left, int top, int blend_type,
                                  int alpha_flag, void* icc_transform) {
  if (blend_type != 0 || !bitmap) return 0;
  const QX_IntRect src =
      src_rect ? *src_rect : QX_IntRect(0, 0, bitmap->GetWidth(), bitmap->GetHeight());
  const int width = src.right - src.left, height = src.bottom - src.top;
  if (width <= 0 || height <= 0) return 1;
  if (bitmap->alpha_flag == QX_DIBFLAG_MASK) {
    if (bitmap->GetBPP() == 1 && AlphaOfMask(argb, alpha_flag) == 255) {
      const QX_IntRect clip(left, top, left + width, top + height);
      // An opaque 1-bit mask is stretched at its own size, shifted so src_rect's corner lands on
      // left and top, and clipped to the destination. Example: src (5,5,15,15) at left 100 draws
      // the mask from x 95, clipped to 100..110.
      return DrawStretchedBitmap(bitmap, argb, left - src.left, top - src.top, bitmap->GetWidth(),
                                 bitmap->GetHeight(), &clip, 0, alpha_flag, icc_transform, 0);
    }
    // Any other mask is tinted with argb over a 32-bit copy of the background.
    CQX_DIBitmap* back = QX_NewDIBitmap(width, height, QX_DIB_Rgb32);
    if (!back) return 0;
    ReadPixels(back, left, top, nullptr, nullptr);
    back->CompositeMask(0, 0, width, height, bitmap, argb, src.left, src.top, 0, nullptr, false,
                        alpha_flag, icc_transform);
    const int result = DrawBitmap(back, 0, nullptr, left, top, 0, 0, nullptr);
    delete back;
    return result;
  }
  if (bitmap->HasAlpha()) {
    // A bitmap with alpha is blended onto an RGB copy of the background.
    CQX_DIBitmap* back = QX_NewDIBitmap(width, height, QX_DIB_Rgb);
    if (!back) return 0;
    ReadPixels(back, left, top, nullptr, nullptr);
    back->CompositeBitmap(0, 0, width, height, bitmap, src.left, src.top, 0, nullptr, false,
                          icc_transform);
    const int result = DrawBitmap(back, 0, nullptr, left, top, 0, 0, nullptr);
    delete back;
    return result;
  }
  CQX_DIBitmapRef ref(bitmap);
  return GdiSetBits(ref.Get(), &src, left, top, icc_transform);
}

// Resamples only the part of the destination that survives clipping, and draws it unscaled at its
// visible corner. Returns 1 even when nothing is visible or resampling fails. Example: a 20000x100
// destination at 0,0 with clip (0,0,800,600) gives visible and part both (0,0,800,100).
int CGdiDisplayDriver::StretchInMemory(const CQX_DIBSource* bitmap, uint32_t argb, int left,
                                       int top, int width, int height, const QX_IntRect* clip_rect,
                                       uint32_t flags, int alpha_flag, void* icc_transform) {
  const QX_IntRect dest = Normalized(left, top, width, height);
  const QX_IntRect visible = clip_rect ? Intersection(dest, *clip_rect) : dest;
  if (visible.right <= visible.left || visible.bottom <= visible.top) return 1;
  // part is the visible area relative to the destination, which StretchedCopy uses to produce only
  // that piece.
  const QX_IntRect part(visible.left - dest.left, visible.top - dest.top, visible.right - dest.left,
                        visible.bottom - dest.top);
  CQX_DIBitmap* resampled = bitmap->StretchedCopy(width, height, flags, &part);
  if (!resampled) return 1;
  DrawBitmap(resampled, argb, nullptr, visible.left, visible.top, 0, alpha_flag, icc_transform);
  delete resampled;
  return 1;
}

// Handles only normal blending. Any flags, or a side longer than kMaxGdiStretch, go through
// StretchInMemory. Masks are resampled and composed over read-back pixels, and opaque bitmaps go
// to GdiStretchBits. Alpha bitmaps use GDI+ when it is present and there is neither an ICC
// transform nor a CMYK source; otherwise they use StretchInMemory.
int CGdiDisplayDriver::DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left,
                                           int top, int width, int height,
                                           const QX_IntRect* clip_rect, uint32_t flags,
                                           int alpha_flag, void* icc_transform, int blend_type) {
  if (blend_type != 0 || !bitmap) return 0;
  if (flags || std::abs(width) > kMaxGdiStretch || std::abs(height) > kMaxGdiStretch)
    return StretchInMemory(bitmap, argb, left, top, width, height, clip_rect, flags, alpha_flag,
                           icc_transform);
  if (bitmap->IsAlphaMask()) {
    const QX_IntRect dest = Normalized(left, top, width, height);
    const QX_IntRect visible = clip_rect ? Intersection(dest, *clip_rect) : dest;
    const int vw = visible.right - visible.left, vh = visible.bottom - visible.top;
    if (vw <= 0 || vh <= 0) return 1;
    const QX_IntRect part(visible.left - dest.left, visible.top - dest.top,
                          visible.right - dest.left, visible.bottom - dest.top);
    // Only the visible piece of the mask is resampled, and it is composited over a background of
    // that same size.
    CQX_DIBitmap* resampled = bitmap->StretchedCopy(width, height, 0, &part);
    if (!resampled) return 1;
    CQX_DIBitmap* back = QX_NewDIBitmap(vw, vh, QX_DIB_Rgb32);
    if (back) {
      ReadPixels(back, visible.left, visible.top, nullptr, nullptr);
      back->CompositeMask(0, 0, vw, vh, resampled, argb, 0, 0, 0, nullptr, false, alpha_flag,
                          icc_transform);
      DrawBitmap(back, 0, nullptr, visible.left, visible.top, 0, 0, nullptr);
      delete back;
    }
    delete resampled;
    return 1;
  }
  if (!bitmap->HasAlpha()) {
    CQX_DIBitmapRef ref(bitmap);
    return GdiStretchBits(ref.Get(), left, top, width, height, flags, icc_transform);
  }
  if (HasGdiplus() && !icc_transform && !bitmap->IsCmykImage()) {
    CQX_DIBitmapRef ref(bitmap);
    if (!ref.Get()) return 0;
    return QX_GdiplusDrawBitmap(dc_, ref.Get(), left, top, width, height, clip_rect, flags);
  }
  // flags is always 0 here, since any nonzero flags took the first branch.
  return StretchInMemory(bitmap, argb, left, top, width, height, clip_rect, 0, alpha_flag,
                         icc_transform);
}

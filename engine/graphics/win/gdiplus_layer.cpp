/*
 * Binds the GDI+ flat API from the system directory and draws through it onto a device context:
 * bitmaps with `QX_GdiplusDrawBitmap`, filled and stroked paths with `QX_GdiplusDrawPath`, and
 * solid brushes for other code. `Load` finds the module, and `Bind` resolves every name in
 * `kFunctionNames` into the layer's table and starts GDI+. Drawing code reaches that table through
 * `QX_GetGdiplusLayer`, which returns null until binding has succeeded. Each call goes through
 * `Call`, which casts a table entry to one of the local function-pointer types. Every drawing
 * function makes its own GDI+ graphics object on the given DC, sets pixel units, draws, and
 * deletes everything it created before returning.
 */
#include "graphics/win/gdiplus_layer.h"

#include <cstring>

#include "graphics/gdi_rules.h"
#include "graphics/gdiplus_path_rules.h"
#include "graphics/graphics_module.h"
#include "graphics/win/win32_platform_state.h"

namespace {

// Each name's position must match its `QX_GdiplusFunction` enumerator, because `Bind` stores the
// resolved address at that same index and `Call` fetches it by enumerator.
const char* const kFunctionNames[QX_GDIPLUS_FUNCTION_COUNT] = {"GdipCreatePath2",
                                                               "GdipSetPenDashStyle",
                                                               "GdipSetPenDashArray",
                                                               "GdipSetPenDashCap197819",
                                                               "GdipSetPenLineJoin",
                                                               "GdipSetPenWidth",
                                                               "GdipCreateFromHDC",
                                                               "GdipSetPageUnit",
                                                               "GdipSetSmoothingMode",
                                                               "GdipCreateSolidFill",
                                                               "GdipFillPath",
                                                               "GdipDeleteBrush",
                                                               "GdipCreatePen1",
                                                               "GdipSetPenMiterLimit",
                                                               "GdipDrawPath",
                                                               "GdipDeletePen",
                                                               "GdipDeletePath",
                                                               "GdipDeleteGraphics",
                                                               "GdipCreateBitmapFromFileICM",
                                                               "GdipCreateBitmapFromStreamICM",
                                                               "GdipGetImageHeight",
                                                               "GdipGetImageWidth",
                                                               "GdipGetImagePixelFormat",
                                                               "GdipBitmapLockBits",
                                                               "GdipGetImagePaletteSize",
                                                               "GdipGetImagePalette",
                                                               "GdipBitmapUnlockBits",
                                                               "GdipDisposeImage",
                                                               "GdipFillRectangle",
                                                               "GdipCreateBitmapFromScan0",
                                                               "GdipSetImagePalette",
                                                               "GdipSetInterpolationMode",
                                                               "GdipDrawImagePointsI",
                                                               "GdipCreateBitmapFromGdiDib",
                                                               "GdiplusStartup",
                                                               "GdipDrawLineI",
                                                               "GdipResetClip",
                                                               "GdipCreatePath",
                                                               "GdipAddPathPath",
                                                               "GdipSetPathFillMode",
                                                               "GdipSetClipPath",
                                                               "GdipGetClip",
                                                               "GdipCreateRegion",
                                                               "GdipGetClipBoundsI",
                                                               "GdipSetClipRegion",
                                                               "GdipWidenPath",
                                                               "GdipAddPathLine",
                                                               "GdipAddPathRectangle",
                                                               "GdipDeleteRegion",
                                                               "GdipGetDC",
                                                               "GdipReleaseDC",
                                                               "GdipSetPenLineCap197819",
                                                               "GdipSetPenDashOffset",
                                                               "GdipResetPath",
                                                               "GdipCreateRegionPath",
                                                               "GdipCreateFont",
                                                               "GdipGetFontSize",
                                                               "GdipCreateFontFamilyFromName",
                                                               "GdipSetTextRenderingHint",
                                                               "GdipDrawDriverString",
                                                               "GdipCreateMatrix2",
                                                               "GdipDeleteMatrix",
                                                               "GdipSetWorldTransform",
                                                               "GdipResetWorldTransform",
                                                               "GdipDeleteFontFamily",
                                                               "GdipDeleteFont",
                                                               "GdipNewPrivateFontCollection",
                                                               "GdipDeletePrivateFontCollection",
                                                               "GdipPrivateAddMemoryFont",
                                                               "GdipGetFontCollectionFamilyList",
                                                               "GdipGetFontCollectionFamilyCount",
                                                               "GdipSetTextContrast",
                                                               "GdipSetPixelOffsetMode",
                                                               "GdipGetImageGraphicsContext",
                                                               "GdipDrawImageI",
                                                               "GdipDrawImageRectI",
                                                               "GdipDrawString",
                                                               "GdipSetPenTransform"};

// The flat API's documented values and layouts that the engine uses.
enum : int {
  kUnitWorld = 0,
  kUnitPixel = 2,
  kPixelOffsetModeHalf = 4,
  kFillModeAlternate = 0,
  kFillModeWinding = 1,
  kLineCapFlat = 0,
  kLineCapSquare = 1,
  kLineCapRound = 2,
  kDashCapFlat = 0,
  kDashCapRound = 2,
  kLineJoinBevel = 1,
  kLineJoinRound = 2,
  kLineJoinMiterClipped = 3,
};
// GDI+ pixel format values passed to GdipCreateBitmapFromScan0; `PixelFormatOf` returns one of
// these, or 0 for an engine format with no counterpart.
constexpr int kPixelFormat1bppIndexed = 0x00030101;
constexpr int kPixelFormat8bppIndexed = 0x00030803;
constexpr int kPixelFormat24bppRGB = 0x00021808;
constexpr int kPixelFormat32bppRGB = 0x00022009;
constexpr int kPixelFormat32bppARGB = 0x0026200A;

// Laid out like GDI+'s startup input; `Bind` fills it with version 1, no debug callback, and both
// suppress flags off.
struct StartupInput {
  UINT32 version;
  void* debug_callback;
  BOOL suppress_background_thread;
  BOOL suppress_external_codecs;
};
struct PointI {
  INT x, y;
};
// Laid out like GDI+'s ColorPalette, with room for a full 8-bit palette, so it can be passed
// straight to GdipSetImagePalette.
struct Palette256 {
  UINT flags;
  UINT count;
  UINT32 entries[256];
};

// Each pointer type matches the flat API signature of the entries cast to it. The int status
// result is ignored throughout; callers initialise the out pointer to null and test it instead.
typedef int(WINAPI* StartupFn)(ULONG_PTR*, const StartupInput*, void*);
typedef int(WINAPI* CreateFromHdcFn)(HDC, void**);
typedef int(WINAPI* SetIntFn)(void*, int);
typedef int(WINAPI* DeleteFn)(void*);
typedef int(WINAPI* CreateMatrix2Fn)(float, float, float, float, float, float, void**);
typedef int(WINAPI* SetWorldTransformFn)(void*, void*);
typedef int(WINAPI* CreateBitmapFromScan0Fn)(INT, INT, INT, INT, BYTE*, void**);
typedef int(WINAPI* SetImagePaletteFn)(void*, const void*);
typedef int(WINAPI* DrawImagePointsIFn)(void*, void*, const PointI*, INT);
typedef int(WINAPI* CreatePath2Fn)(const float*, const BYTE*, INT, int, void**);
typedef int(WINAPI* CreateSolidFillFn)(UINT32, void**);
typedef int(WINAPI* FillPathFn)(void*, void*, void*);
typedef int(WINAPI* CreatePen1Fn)(UINT32, float, int, void**);
typedef int(WINAPI* SetPenLineCapFn)(void*, int, int, int);
typedef int(WINAPI* SetPenDashArrayFn)(void*, const float*, INT);
typedef int(WINAPI* SetFloatFn)(void*, float);
typedef int(WINAPI* DrawLineIFn)(void*, void*, INT, INT, INT, INT);

// The index must be a `QX_GdiplusFunction` enumerator, and the layer must have been bound, because
// entries stay null otherwise.
template <typename Fn>
Fn Call(const CQX_GdiplusLayer* layer, int index) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(layer->Function(index)));
}

}  // namespace

const char* QX_GdiplusFunctionName(int index) {
  // An index outside the table returns an empty name instead of reading past the array.
  return index >= 0 && index < QX_GDIPLUS_FUNCTION_COUNT ? kFunctionNames[index] : "";
}

void CQX_GdiplusLayer::Load() {
  char path[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // Room is checked for the 12 characters that follow plus the terminator. A directory 19
  // characters long needs 32 of the 260, so the load proceeds.
  if (length == 0 || length + 13 > MAX_PATH) return;
  std::strcat(path, "\\");
  std::strcat(path, "GDIPLUS.DLL");
  HMODULE module = LoadLibraryA(path);
  if (!module) return;
  Bind(module, [](HMODULE m, const char* name) { return GetProcAddress(m, name); });
}

void CQX_GdiplusLayer::Bind(HMODULE library, QX_ProcResolver resolve) {
  // Cleared first so that a failed rebind leaves the layer unavailable, even if an earlier bind
  // succeeded. Entries already resolved stay in `functions` but are not reachable through
  // `QX_GetGdiplusLayer`.
  module = nullptr;
  for (int i = 0; i < QX_GDIPLUS_FUNCTION_COUNT; ++i) {
    functions[i] = resolve(library, kFunctionNames[i]);
    // The module stays loaded: it is never drawn with and never unloaded.
    if (!functions[i]) return;
  }
  // Set only after all the names resolve, so `IsAvailable` means the whole table is usable.
  module = library;
  // Started once and never shut down: the engine draws with it until the process ends.
  StartupInput input = {1, nullptr, FALSE, FALSE};
  // The startup token is kept only for this call.
  ULONG_PTR token = 0;
  Call<StartupFn>(this, kGdiplusStartup)(&token, &input, nullptr);
  // The GDI32 font-memory entry points are looked up separately, and a miss leaves them null
  // without making the layer unavailable.
  gdi32 = LoadLibraryA("GDI32.DLL");
  if (gdi32) {
    add_font_mem_resource_ex = GetProcAddress(gdi32, "AddFontMemResourceEx");
    remove_font_mem_resource_ex = GetProcAddress(gdi32, "RemoveFontMemResourceEx");
  }
}

CQX_GdiplusLayer* QX_GetGdiplusLayer() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  CQX_Win32PlatformState* state = module ? module->GetPlatformState() : nullptr;
  // Null covers three cases: no graphics module, no platform state, and a GDI+ that failed to
  // bind.
  if (!state || !state->gdiplus_layer.IsAvailable()) return nullptr;
  return &state->gdiplus_layer;
}

void* QX_GdiplusCreateBrush(uint32_t argb) {
  CQX_GdiplusLayer* layer = QX_GetGdiplusLayer();
  if (!layer) return nullptr;
  void* brush = nullptr;
  // The caller owns the returned brush. It stays null when GDI+ could not create it.
  Call<CreateSolidFillFn>(layer, kGdipCreateSolidFill)(argb, &brush);
  return brush;
}

namespace {

int PixelFormatOf(const CQX_DIBSource* bitmap) {
  switch (bitmap->GetFormat()) {
    case QX_DIB_1bppRgb:
    // Bit masks and byte masks map to the indexed formats like their RGB counterparts, so how
    // their bits read depends on the palette.
    case QX_DIB_BitMask: return kPixelFormat1bppIndexed;
    case QX_DIB_8bppRgb:
    case QX_DIB_ByteMask: return kPixelFormat8bppIndexed;
    case QX_DIB_Rgb: return kPixelFormat24bppRGB;
    case QX_DIB_Rgb32: return kPixelFormat32bppRGB;
    case QX_DIB_Argb: return kPixelFormat32bppARGB;
    default: return 0;
  }
}

void DrawBitmapRegion(const CQX_GdiplusLayer* layer, void* graphics, const CQX_DIBitmap* bitmap,
                      const QX_IntRect& src, int left, int top, int width, int height) {
  // The first scan-line byte is found by dividing a bit offset by 8, which only works when the
  // region starts on a byte boundary. For example, a 1-bit left edge of 10 would truncate to byte
  // 1 and lose 2 pixels. The region is therefore cloned so that it starts at bit 0, and the
  // recursion happens only once because the clone's region has left 0.
  if (bitmap->GetBPP() == 1 && src.left % 8 != 0) {
    CQX_DIBitmap* clone = bitmap->Clone(&src);
    if (!clone) return;
    const QX_IntRect whole(0, 0, clone->GetWidth(), clone->GetHeight());
    DrawBitmapRegion(layer, graphics, clone, whole, left, top, width, height);
    delete clone;
    return;
  }
  const int format = PixelFormatOf(bitmap);
  if (!format || !bitmap->GetBuffer()) return;
  // For a 24-bit bitmap with src.left 3 and src.top 2, this is 9 bytes into the row plus two full
  // pitches.
  uint8_t* scan0 = bitmap->GetBuffer() + static_cast<size_t>(src.left) * bitmap->GetBPP() / 8 +
                   static_cast<size_t>(bitmap->GetPitch()) * src.top;
  void* image = nullptr;
  Call<CreateBitmapFromScan0Fn>(layer, kGdipCreateBitmapFromScan0)(
      src.right - src.left, src.bottom - src.top, bitmap->GetPitch(), format, scan0, &image);
  if (!image) return;
  // An 8-bit image needs its palette, or its indices would draw with whatever palette GDI+
  // assigns. All 256 entries are copied whatever the bitmap actually uses.
  if (format == kPixelFormat8bppIndexed) {
    Palette256 palette = {0, 256, {}};
    for (int i = 0; i < 256; ++i) palette.entries[i] = bitmap->GetPaletteArgb(i);
    Call<SetImagePaletteFn>(layer, kGdipSetImagePalette)(image, &palette);
  }
  // A mirrored destination ends one pixel short, as GDI+ counts the far edge inclusively.
  const int w = width < 0 ? width - 1 : width;
  // For example, a height of -5 becomes -6. A positive size is used unchanged.
  const int h = height < 0 ? height - 1 : height;
  // GDI+ takes the destination as three corners: upper-left, upper-right and lower-left. A
  // negative w or h therefore flips the image on that axis.
  const PointI points[3] = {{left, top}, {left + w, top}, {left, top + h}};
  Call<DrawImagePointsIFn>(layer, kGdipDrawImagePointsI)(graphics, image, points, 3);
  Call<DeleteFn>(layer, kGdipDisposeImage)(image);
}

}  // namespace

// Returns 0 only when there is no layer, no bitmap, or no graphics object for `dc`. A format that
// `PixelFormatOf` rejects, or a failed image creation, still returns 1 with nothing drawn.
int QX_GdiplusDrawBitmap(HDC dc, const CQX_DIBitmap* bitmap, int left, int top, int width,
                         int height, const QX_IntRect* clip, uint32_t flags) {
  (void)clip;
  CQX_GdiplusLayer* layer = QX_GetGdiplusLayer();
  if (!layer || !bitmap) return 0;
  void* graphics = nullptr;
  Call<CreateFromHdcFn>(layer, kGdipCreateFromHDC)(dc, &graphics);
  if (!graphics) return 0;
  // Pixel units make left, top, width and height device pixels.
  Call<SetIntFn>(layer, kGdipSetPageUnit)(graphics, kUnitPixel);
  Call<SetIntFn>(layer, kGdipSetInterpolationMode)(
      graphics,
      QX_ChooseGdiplusInterpolation(flags, width, height, bitmap->GetWidth(), bitmap->GetHeight()));
  const QX_IntRect whole(0, 0, bitmap->GetWidth(), bitmap->GetHeight());
  DrawBitmapRegion(layer, graphics, bitmap, whole, left, top, width, height);
  Call<DeleteFn>(layer, kGdipDeleteGraphics)(graphics);
  return 1;
}

namespace {

void* CreatePen(const CQX_GdiplusLayer* layer, const CQX_Matrix2x3* matrix, uint32_t argb,
                const CQX_StrokeState& stroke, bool keep_width) {
  const float width = QX_GdiplusPenWidth(stroke, matrix, keep_width);
  void* pen = nullptr;
  // The width is in world units, so it scales with any world transform that `QX_GdiplusDrawPath`
  // has already set on the graphics object.
  Call<CreatePen1Fn>(layer, kGdipCreatePen1)(argb, width, kUnitWorld, &pen);
  if (!pen) return nullptr;
  int cap = kLineCapFlat, dash_cap = kDashCapFlat;
  // Cap mapping: 1 gives round line and dash caps, 2 gives square line caps with flat dashes, and
  // any other value gives flat caps.
  if (stroke.line_cap == 1) {
    cap = kLineCapRound;
    dash_cap = kDashCapRound;
  } else if (stroke.line_cap == 2) {
    cap = kLineCapSquare;
  }
  Call<SetPenLineCapFn>(layer, kGdipSetPenLineCap197819)(pen, cap, cap, dash_cap);
  // Join mapping: 1 is round, 2 is bevel, and every other value, including 0, is a clipped miter.
  const int join = stroke.line_join == 1   ? kLineJoinRound
                   : stroke.line_join == 2 ? kLineJoinBevel
                                           : kLineJoinMiterClipped;
  Call<SetIntFn>(layer, kGdipSetPenLineJoin)(pen, join);
  QX_GdiplusDashes dashes;
  // The pen stays solid when the dash builder fails or yields no entries. The builder is told
  // whether the caps extend beyond segment ends.
  if (QX_BuildGdiplusDashes(stroke, width, cap != kLineCapFlat, &dashes) && dashes.count) {
    Call<SetPenDashArrayFn>(layer, kGdipSetPenDashArray)(pen, dashes.values, dashes.count);
    Call<SetFloatFn>(layer, kGdipSetPenDashOffset)(pen, dashes.offset);
  }
  Call<SetFloatFn>(layer, kGdipSetPenMiterLimit)(pen, stroke.miter_limit);
  return pen;
}

void DrawFigures(const CQX_GdiplusLayer* layer, void* graphics, void* pen,
                 const QX_GdiplusPathData& data, int fill_mode) {
  // `data.points` holds two floats per point, so figure `start` begins at float index 2 * start.
  int start = 0;
  while (start < data.count) {
    // Starting the scan one past `start` guarantees progress even though `start` is itself a
    // figure-start point. For example, types start, line, line, start, line give figures [0,3) and
    // [3,5).
    int end = start + 1;
    while (end < data.count && data.types[end] != QX_GDIP_POINT_START) ++end;
    void* figure = nullptr;
    Call<CreatePath2Fn>(layer, kGdipCreatePath2)(data.points + 2 * start, data.types + start,
                                                 end - start, fill_mode, &figure);
    if (figure) {
      Call<FillPathFn>(layer, kGdipDrawPath)(graphics, pen, figure);
      Call<DeleteFn>(layer, kGdipDeletePath)(figure);
    }
    start = end;
  }
}

}  // namespace

int QX_GdiplusDrawPath(HDC dc, const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                       const CQX_StrokeState* stroke, uint32_t fill_argb, uint32_t stroke_argb,
                       int fill_mode) {
  // An empty or null path counts as success with nothing drawn, and no GDI+ work is done.
  if (!path || path->GetPointCount() == 0) return 1;
  CQX_GdiplusLayer* layer = QX_GetGdiplusLayer();
  if (!layer) return 0;
  QX_GdiplusPathData data;
  if (!QX_BuildGdiplusPath(*path, matrix, &data)) return 0;
  void* graphics = nullptr;
  Call<CreateFromHdcFn>(layer, kGdipCreateFromHDC)(dc, &graphics);
  if (!graphics) return 0;
  Call<SetIntFn>(layer, kGdipSetPageUnit)(graphics, kUnitPixel);
  // Half pixel offset makes GDI+ treat pixel centres as lying at half-integer coordinates.
  Call<SetIntFn>(layer, kGdipSetPixelOffsetMode)(graphics, kPixelOffsetModeHalf);
  void* transform = nullptr;
  if (matrix) {
    Call<CreateMatrix2Fn>(layer, kGdipCreateMatrix2)(matrix->a, matrix->b, matrix->c, matrix->d,
                                                     matrix->e, matrix->f, &transform);
    if (transform) Call<SetWorldTransformFn>(layer, kGdipSetWorldTransform)(graphics, transform);
  }
  // The lambda captures `transform` by reference and frees the path first, then the matrix, then
  // the graphics. Every exit after the graphics object exists goes through it exactly once.
  auto release = [&](void* gdip_path) {
    if (gdip_path) Call<DeleteFn>(layer, kGdipDeletePath)(gdip_path);
    if (transform) Call<DeleteFn>(layer, kGdipDeleteMatrix)(transform);
    Call<DeleteFn>(layer, kGdipDeleteGraphics)(graphics);
  };
  const QX_GdiplusSmoothing smoothing =
      QX_ChooseGdiplusSmoothing(fill_mode, data.axis_aligned, stroke);
  // When the chooser returns unchanged, the graphics object keeps its default smoothing.
  if (smoothing != QX_SMOOTHING_UNCHANGED)
    Call<SetIntFn>(layer, kGdipSetSmoothingMode)(graphics, smoothing);
  int from = 0, to = 0;
  // This test runs only when no stroke will be drawn, because the stroke would otherwise draw the
  // outline anyway.
  if ((!stroke || !stroke_argb) && QX_FindThinQuadLine(*path, matrix, &from, &to)) {
    // A sliver GDI+ would not fill at all: drawn as a one-pixel line in device space.
    float x1 = path->GetPointX(from), y1 = path->GetPointY(from);
    float x2 = path->GetPointX(to), y2 = path->GetPointY(to);
    // The world transform is removed below, so the endpoints are mapped to device space by hand
    // first, and the 1-pixel pen then measures in device pixels.
    if (matrix) {
      matrix->TransformPoint(x1, y1);
      matrix->TransformPoint(x2, y2);
    }
    void* pen = nullptr;
    // The line is drawn in the fill colour, since it stands in for the fill.
    Call<CreatePen1Fn>(layer, kGdipCreatePen1)(fill_argb, 1.0f, kUnitPixel, &pen);
    if (transform) Call<DeleteFn>(layer, kGdipResetWorldTransform)(graphics);
    if (pen) {
      Call<DrawLineIFn>(layer, kGdipDrawLineI)(graphics, pen, QX_RoundToInt(x1), QX_RoundToInt(y1),
                                               QX_RoundToInt(x2), QX_RoundToInt(y2));
      Call<DeleteFn>(layer, kGdipDeletePen)(pen);
    }
    release(nullptr);
    return 1;
  }
  // Low bits equal to 1 select alternate fill, and 2 or 0 select winding. For example, fill_mode
  // 0x41 gives alternate with a stroke width flag set.
  const int gdip_fill_mode = (fill_mode & 3) == 1 ? kFillModeAlternate : kFillModeWinding;
  void* gdip_path = nullptr;
  Call<CreatePath2Fn>(layer, kGdipCreatePath2)(data.points, data.types, data.count, gdip_fill_mode,
                                               &gdip_path);
  if (!gdip_path) {
    release(nullptr);
    return 0;
  }
  // With both low bits clear the path is not filled, and only the stroke, if any, is drawn.
  if (fill_mode & 3) {
    void* brush = nullptr;
    Call<CreateSolidFillFn>(layer, kGdipCreateSolidFill)(fill_argb, &brush);
    Call<SetIntFn>(layer, kGdipSetPathFillMode)(gdip_path, gdip_fill_mode);
    if (brush) {
      Call<FillPathFn>(layer, kGdipFillPath)(graphics, brush, gdip_path);
      Call<DeleteFn>(layer, kGdipDeleteBrush)(brush);
    }
  }
  if (stroke && stroke_argb) {
    // Bit 0x40 of fill_mode is passed through as the pen's keep-width flag.
    void* pen = CreatePen(layer, matrix, stroke_argb, *stroke, (fill_mode & 0x40) != 0);
    if (pen) {
      // A path with several figures is stroked one figure at a time through `DrawFigures`, using
      // the same fill mode as the fill.
      if (data.figure_count <= 1) Call<FillPathFn>(layer, kGdipDrawPath)(graphics, pen, gdip_path);
      else DrawFigures(layer, graphics, pen, data, gdip_fill_mode);
      Call<DeleteFn>(layer, kGdipDeletePen)(pen);
    }
  }
  release(gdip_path);
  return 1;
}

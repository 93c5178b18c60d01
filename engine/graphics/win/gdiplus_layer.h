#ifndef GRAPHICS_WIN_GDIPLUS_LAYER_H_
#define GRAPHICS_WIN_GDIPLUS_LAYER_H_

#include <windows.h>

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"
#include "graphics/path_points.h"

// The GDI+ flat API bound by name. The layer is available only when every name was found, so a
// partial GDI+ is never half used.
constexpr int QX_GDIPLUS_FUNCTION_COUNT = 78;

// Index of each bound name in the table.
enum QX_GdiplusFunction : int {
  kGdipCreatePath2 = 0,
  kGdipSetPenDashStyle,
  kGdipSetPenDashArray,
  kGdipSetPenDashCap197819,
  kGdipSetPenLineJoin,
  kGdipSetPenWidth,
  kGdipCreateFromHDC,
  kGdipSetPageUnit,
  kGdipSetSmoothingMode,
  kGdipCreateSolidFill,
  kGdipFillPath,
  kGdipDeleteBrush,
  kGdipCreatePen1,
  kGdipSetPenMiterLimit,
  kGdipDrawPath,
  kGdipDeletePen,
  kGdipDeletePath,
  kGdipDeleteGraphics,
  kGdipCreateBitmapFromFileICM,
  kGdipCreateBitmapFromStreamICM,
  kGdipGetImageHeight,
  kGdipGetImageWidth,
  kGdipGetImagePixelFormat,
  kGdipBitmapLockBits,
  kGdipGetImagePaletteSize,
  kGdipGetImagePalette,
  kGdipBitmapUnlockBits,
  kGdipDisposeImage,
  kGdipFillRectangle,
  kGdipCreateBitmapFromScan0,
  kGdipSetImagePalette,
  kGdipSetInterpolationMode,
  kGdipDrawImagePointsI,
  kGdipCreateBitmapFromGdiDib,
  kGdiplusStartup,
  kGdipDrawLineI,
  kGdipResetClip,
  kGdipCreatePath,
  kGdipAddPathPath,
  kGdipSetPathFillMode,
  kGdipSetClipPath,
  kGdipGetClip,
  kGdipCreateRegion,
  kGdipGetClipBoundsI,
  kGdipSetClipRegion,
  kGdipWidenPath,
  kGdipAddPathLine,
  kGdipAddPathRectangle,
  kGdipDeleteRegion,
  kGdipGetDC,
  kGdipReleaseDC,
  kGdipSetPenLineCap197819,
  kGdipSetPenDashOffset,
  kGdipResetPath,
  kGdipCreateRegionPath,
  kGdipCreateFont,
  kGdipGetFontSize,
  kGdipCreateFontFamilyFromName,
  kGdipSetTextRenderingHint,
  kGdipDrawDriverString,
  kGdipCreateMatrix2,
  kGdipDeleteMatrix,
  kGdipSetWorldTransform,
  kGdipResetWorldTransform,
  kGdipDeleteFontFamily,
  kGdipDeleteFont,
  kGdipNewPrivateFontCollection,
  kGdipDeletePrivateFontCollection,
  kGdipPrivateAddMemoryFont,
  kGdipGetFontCollectionFamilyList,
  kGdipGetFontCollectionFamilyCount,
  kGdipSetTextContrast,
  kGdipSetPixelOffsetMode,
  kGdipGetImageGraphicsContext,
  kGdipDrawImageI,
  kGdipDrawImageRectI,
  kGdipDrawString,
  kGdipSetPenTransform,
};

// The name bound at `index`, in table order.
const char* QX_GdiplusFunctionName(int index);

// Finds an exported function; the layer uses GetProcAddress, tests hide names with their own.
typedef FARPROC (*QX_ProcResolver)(HMODULE module, const char* name);

class CQX_GdiplusLayer {
 public:
  // Loads GDIPLUS.DLL from the system directory and binds it; leaves the layer unavailable when
  // the module or any name is missing.
  void Load();
  // Binds the loaded `module` with `resolve`; starts GDI+ when every name is found.
  void Bind(HMODULE module, QX_ProcResolver resolve);
  bool IsAvailable() const { return module != nullptr; }
  FARPROC Function(int index) const { return functions[index]; }

  FARPROC functions[QX_GDIPLUS_FUNCTION_COUNT] = {};
  FARPROC add_font_mem_resource_ex = nullptr;
  FARPROC remove_font_mem_resource_ex = nullptr;
  HMODULE module = nullptr;
  HMODULE gdi32 = nullptr;
};

// The layer of the graphics module's platform state; null when there is none or it is unavailable.
CQX_GdiplusLayer* QX_GetGdiplusLayer();

// A GDI+ solid brush of the colour; null without GDI+.
void* QX_GdiplusCreateBrush(uint32_t argb);

// Draws the bitmap into (left, top, width, height) of the device; negative sizes mirror.
int QX_GdiplusDrawBitmap(HDC dc, const CQX_DIBitmap* bitmap, int left, int top, int width,
                         int height, const QX_IntRect* clip, uint32_t flags);

// Fills and strokes the path (matrix may be null) anti-aliased where the path needs it.
int QX_GdiplusDrawPath(HDC dc, const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                       const CQX_StrokeState* stroke, uint32_t fill_argb, uint32_t stroke_argb,
                       int fill_mode);

#endif  // GRAPHICS_WIN_GDIPLUS_LAYER_H_

#ifndef GRAPHICS_GDI_RULES_H_
#define GRAPHICS_GDI_RULES_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/path_points.h"

// The decisions of the Windows drivers that need no device; the drivers apply them with GDI calls.

// Windows' stretch modes, with their GDI values.
enum QX_StretchMode : int { QX_STRETCH_COLORONCOLOR = 3, QX_STRETCH_HALFTONE = 4 };

// The mode a GDI driver starts with: HALFTONE on systems newer than major version 4.
QX_StretchMode QX_DefaultStretchMode(bool newer_os);

// The mode of one stretched bitmap: HALFTONE when the output is less than four times the source
// area, or when flags ask for interpolation (0x20, 0x80); else COLORONCOLOR.
QX_StretchMode QX_ChooseStretchMode(int dest_width, int dest_height, int src_width, int src_height,
                                    uint32_t flags);

// GDI+ interpolation modes, with their GDI+ values.
enum QX_GdiplusInterpolation : int {
  QX_INTERPOLATION_HIGH_QUALITY = 2,
  QX_INTERPOLATION_BILINEAR = 3,
  QX_INTERPOLATION_NEAREST = 5,
};

// Nearest neighbour when flags has 0x100; HighQuality unless the bitmap is enlarged two times or
// more in both directions, else Bilinear.
QX_GdiplusInterpolation QX_ChooseGdiplusInterpolation(uint32_t flags, int dest_width,
                                                      int dest_height, int bitmap_width,
                                                      int bitmap_height);

// Clips the segment to (0, 0, width, height); false when nothing of it is inside.
bool QX_ClipLineToBox(float& x1, float& y1, float& x2, float& y2, int width, int height);

// Rounds half away from zero, into the int range.
int QX_RoundToInt(float value);

// Pen geometry of a GDI geometric pen for a stroke under `matrix` (may be null).
struct QX_GdiPenGeometry {
  int width = 1;
  int dash_count = 0;
  // Dash lengths in device pixels, each at least 1; QX_Free them.
  uint32_t* dashes = nullptr;
};
// False when the dash array cannot be allocated.
bool QX_BuildGdiPenGeometry(const CQX_StrokeState& stroke, const CQX_Matrix2x3* matrix,
                            QX_GdiPenGeometry* pen);

// The integer rectangle that a 5-point rectangular path covers under `matrix`, rounded outward;
// false when the path is not such a rectangle.
bool QX_GetRectClip(const CQX_PathPoints& path, const CQX_Matrix2x3* matrix, QX_IntRect* rect);

#endif  // GRAPHICS_GDI_RULES_H_

/*
 * Decision helpers for the Windows GDI and GDI+ drivers: stretch and interpolation modes from
 * sizes and flags, a saturating float-to-int rounding, segment clipping to a device box, pen width
 * and dash conversion, and recognising rectangular clip paths. None of them touches a device, so
 * each result can be worked out and checked apart from the drivers.
 */
#include "graphics/gdi_rules.h"

#include <cmath>
#include <cstdlib>

QX_StretchMode QX_DefaultStretchMode(bool newer_os) {
  return newer_os ? QX_STRETCH_HALFTONE : QX_STRETCH_COLORONCOLOR;
}

QX_StretchMode QX_ChooseStretchMode(int dest_width, int dest_height, int src_width, int src_height,
                                    uint32_t flags) {
  if (flags & (0x20 | 0x80)) return QX_STRETCH_HALFTONE;
  // Areas are computed in 64 bits so large sizes do not overflow. A 100x100 source drawn 150x150
  // gives 22500 < 40000, so HALFTONE; drawn 200x200 it gives 40000, so COLORONCOLOR.
  const int64_t dest_area =
      std::llabs(static_cast<int64_t>(dest_width)) * std::llabs(static_cast<int64_t>(dest_height));
  const int64_t src_area = static_cast<int64_t>(src_width) * src_height;
  return dest_area < 4 * src_area ? QX_STRETCH_HALFTONE : QX_STRETCH_COLORONCOLOR;
}

QX_GdiplusInterpolation QX_ChooseGdiplusInterpolation(uint32_t flags, int dest_width,
                                                      int dest_height, int bitmap_width,
                                                      int bitmap_height) {
  if (flags & 0x100) return QX_INTERPOLATION_NEAREST;
  // A bitmap 100 wide drawn 199 wide gives 99 < 100, so HighQuality. Drawn 200 wide, and tall
  // enough, it gets Bilinear.
  if (std::llabs(static_cast<int64_t>(dest_width)) / 2 < bitmap_width ||
      std::llabs(static_cast<int64_t>(dest_height)) / 2 < bitmap_height)
    return QX_INTERPOLATION_HIGH_QUALITY;
  return QX_INTERPOLATION_BILINEAR;
}

int QX_RoundToInt(float value) {
  // NaN fails self-equality and maps to 0; values at or past the int range saturate.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(std::lround(value));
}

namespace {

// Liang-Barsky step for one edge: p * t <= q.
bool ClipEdge(float p, float q, float& t0, float& t1) {
  // An edge parallel to the line keeps it only when the line lies on the inner side of that edge.
  if (p == 0) return q >= 0;
  const float r = q / p;
  if (p < 0) {
    if (r > t1) return false;
    if (r > t0) t0 = r;
  } else {
    if (r < t0) return false;
    if (r < t1) t1 = r;
  }
  return true;
}

}  // namespace

// For (-10, 5) to (10, 5) in a 20x10 box, the left edge gives t0 = 0.5, so x1 becomes 0 and x2
// stays 10.
bool QX_ClipLineToBox(float& x1, float& y1, float& x2, float& y2, int width, int height) {
  const float dx = x2 - x1, dy = y2 - y1;
  float t0 = 0, t1 = 1;
  if (!ClipEdge(-dx, x1, t0, t1) || !ClipEdge(dx, static_cast<float>(width) - x1, t0, t1) ||
      !ClipEdge(-dy, y1, t0, t1) || !ClipEdge(dy, static_cast<float>(height) - y1, t0, t1))
    return false;
  // Both ends are computed from the saved start because x1 and y1 are overwritten last.
  const float sx = x1, sy = y1;
  if (t1 < 1) {
    x2 = sx + t1 * dx;
    y2 = sy + t1 * dy;
  }
  if (t0 > 0) {
    x1 = sx + t0 * dx;
    y1 = sy + t0 * dy;
  }
  return true;
}

bool QX_BuildGdiPenGeometry(const CQX_StrokeState& stroke, const CQX_Matrix2x3* matrix,
                            QX_GdiPenGeometry* pen) {
  float scale = 1;
  if (matrix)
    scale =
        std::fabs(matrix->a) > std::fabs(matrix->b) ? std::fabs(matrix->a) : std::fabs(matrix->b);
  float width = stroke.line_width * scale;
  // Widths under one pixel, and NaN, become 1. The width is then rounded up, so 2.2 becomes 3.
  if (!(width >= 1)) width = 1;
  const float wide = std::ceil(width);
  pen->width = wide >= 2147483647.0f ? 2147483647 : static_cast<int>(wide);
  pen->dash_count = 0;
  pen->dashes = nullptr;
  // Without dashes the pen is solid and nothing is allocated.
  if (stroke.dash_count <= 0 || !stroke.dash_array) return true;
  pen->dashes =
      static_cast<uint32_t*>(QX_AllocateArray(static_cast<QX_SIZE>(stroke.dash_count), 4, 1));
  if (!pen->dashes) return false;
  pen->dash_count = stroke.dash_count;
  for (int i = 0; i < stroke.dash_count; ++i) {
    const float length =
        matrix ? matrix->TransformDistance(stroke.dash_array[i]) : stroke.dash_array[i];
    const int rounded = QX_RoundToInt(length);
    // Dashes that round to zero or less are kept at 1 pixel.
    pen->dashes[i] = rounded > 0 ? static_cast<uint32_t>(rounded) : 1u;
  }
  return true;
}

bool QX_GetRectClip(const CQX_PathPoints& path, const CQX_Matrix2x3* matrix, QX_IntRect* rect) {
  // Only a five-point path is considered; GetRect then decides whether it is a rectangle.
  if (path.GetPointCount() != 5) return false;
  CQX_RealRect box;
  if (!path.GetRect(matrix, &box)) return false;
  box.Normalize();
  *rect = box.GetOuterRect();
  return true;
}

#ifndef GRAPHICS_GDIPLUS_PATH_RULES_H_
#define GRAPHICS_GDIPLUS_PATH_RULES_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/path_points.h"

// How an engine path becomes a GDI+ path, and the GDI+ pen's dash pattern. No GDI+ is needed.

// GDI+ point types.
enum : uint8_t {
  QX_GDIP_POINT_START = 0,
  QX_GDIP_POINT_LINE = 1,
  QX_GDIP_POINT_BEZIER = 3,
  QX_GDIP_POINT_CLOSE = 0x80,
};

// Device coordinates beyond this size are pulled in to it: GDI+ overflows past it.
constexpr float QX_GDIP_COORD_LIMIT = 50000.0f;

struct QX_GdiplusPathData {
  QX_GdiplusPathData() = default;
  ~QX_GdiplusPathData();
  QX_GdiplusPathData(const QX_GdiplusPathData&) = delete;
  QX_GdiplusPathData& operator=(const QX_GdiplusPathData&) = delete;

  int count = 0;
  float* points = nullptr;  // x, y pairs, untransformed (the world transform maps them)
  uint8_t* types = nullptr;
  int figure_count = 0;
  bool axis_aligned = true;
};

// Fills `data` from `path` (matrix may be null); false when memory fails.
bool QX_BuildGdiplusPath(const CQX_PathPoints& path, const CQX_Matrix2x3* matrix,
                         QX_GdiplusPathData* data);

// GDI+ smoothing modes with their values; kQX_SmoothingUnchanged leaves the graphics as it is.
enum QX_GdiplusSmoothing : int {
  QX_SMOOTHING_UNCHANGED = -1,
  QX_SMOOTHING_NONE = 3,
  QX_SMOOTHING_ANTIALIAS = 4,
};
QX_GdiplusSmoothing QX_ChooseGdiplusSmoothing(int fill_mode, bool axis_aligned,
                                              const CQX_StrokeState* stroke);

// The dash array and offset of a GDI+ pen of `width` for the stroke's dashes, in units of the
// pen width. Extending caps (round, square) lengthen each dash by one.
struct QX_GdiplusDashes {
  QX_GdiplusDashes() = default;
  ~QX_GdiplusDashes();
  QX_GdiplusDashes(const QX_GdiplusDashes&) = delete;
  QX_GdiplusDashes& operator=(const QX_GdiplusDashes&) = delete;

  int count = 0;  // an even number: on, off pairs
  float* values = nullptr;
  float offset = 0;
};
bool QX_BuildGdiplusDashes(const CQX_StrokeState& stroke, float width, bool extending_caps,
                           QX_GdiplusDashes* dashes);

// The width of a GDI+ pen: the line width, raised to one device pixel unless `keep_width`.
float QX_GdiplusPenWidth(const CQX_StrokeState& stroke, const CQX_Matrix2x3* matrix,
                         bool keep_width);

// For a 4-point unstroked path: the pair of point indices to draw as a one-pixel line when some
// corner pair lies closer than 1.5 device pixels; false when none does.
bool QX_FindThinQuadLine(const CQX_PathPoints& path, const CQX_Matrix2x3* matrix, int* from,
                         int* to);

#endif  // GRAPHICS_GDIPLUS_PATH_RULES_H_

/*
 * Converts engine paths into GDI+ point and type arrays, chooses a smoothing mode, and turns the
 * stroke's dash array into dashes for a GDI+ pen, all without calling GDI+. QX_BuildGdiplusPath
 * also reports whether every segment it checks is horizontal or vertical, and
 * QX_ChooseGdiplusSmoothing takes that flag as input. Dash values and the offset are worked in
 * units of the pen width.
 */
#include "graphics/gdiplus_path_rules.h"

#include <cmath>

QX_GdiplusPathData::~QX_GdiplusPathData() {
  QX_Free(points, 0);
  QX_Free(types, 0);
}

QX_GdiplusDashes::~QX_GdiplusDashes() { QX_Free(values, 0); }

namespace {

float Clamped(float value, float transformed) {
  if (transformed > QX_GDIP_COORD_LIMIT) return QX_GDIP_COORD_LIMIT;
  if (transformed < -QX_GDIP_COORD_LIMIT) return -QX_GDIP_COORD_LIMIT;
  return value;
}

}  // namespace

bool QX_BuildGdiplusPath(const CQX_PathPoints& path, const CQX_Matrix2x3* matrix,
                         QX_GdiplusPathData* data) {
  const int n = path.GetPointCount();
  // Counts are reset first so that a memory failure leaves an empty path. Arrays already allocated
  // are freed by the destructor.
  data->count = 0;
  data->figure_count = 0;
  data->axis_aligned = true;
  if (n <= 0) return true;
  data->points =
      static_cast<float*>(QX_AllocateArray(static_cast<QX_SIZE>(n), 2 * sizeof(float), 1));
  data->types = static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(n), 1, 1));
  if (!data->points || !data->types) return false;
  float* pt = data->points;
  uint8_t* types = data->types;
  int figure_start = 0;
  int last_close = -1;
  for (int i = 0; i < n; ++i) {
    float x = path.GetPointX(i), y = path.GetPointY(i);
    float tx = x, ty = y;
    if (matrix) matrix->TransformPoint(tx, ty);
    pt[2 * i] = Clamped(x, tx);
    pt[2 * i + 1] = Clamped(y, ty);
    const int kind = path.GetFlag(i) & QX_PT_TYPE;
    // The first point always opens a figure even without a MOVETO, which also makes index i - 1
    // valid in the other branches.
    if (kind == QX_PT_MOVETO || i == 0) {
      types[i] = QX_GDIP_POINT_START;
      figure_start = i;
      last_close = -1;
      ++data->figure_count;
    } else if (kind == QX_PT_LINETO) {
      types[i] = QX_GDIP_POINT_LINE;
      const bool after_move = (path.GetFlag(i - 1) & QX_PT_TYPE) == QX_PT_MOVETO;
      // The short-circuit on the last point keeps the i + 1 lookup inside the path.
      const bool ends_figure = i == n - 1 || (path.GetFlag(i + 1) & QX_PT_TYPE) == QX_PT_MOVETO;
      // A dot: GDI+ draws nothing for a zero-length figure.
      if (after_move && ends_figure && pt[2 * i] == pt[2 * i - 2] && pt[2 * i + 1] == pt[2 * i - 1])
        pt[2 * i] += 0.01f;
      else if (pt[2 * i] != pt[2 * i - 2] && pt[2 * i + 1] != pt[2 * i - 1])
        data->axis_aligned = false;
    } else {
      types[i] = QX_GDIP_POINT_BEZIER;
      data->axis_aligned = false;
    }
    if (path.GetFlag(i) & QX_PT_CLOSEFIGURE) {
      // Only the last close flag of a figure keeps its bit; an earlier one in the same figure is
      // cleared.
      if (last_close >= 0) types[last_close] &= static_cast<uint8_t>(~QX_GDIP_POINT_CLOSE);
      types[i] |= QX_GDIP_POINT_CLOSE;
      last_close = i;
      // A closing edge whose x and y both differ from the figure's start is diagonal.
      if (pt[2 * i] != pt[2 * figure_start] && pt[2 * i + 1] != pt[2 * figure_start + 1])
        data->axis_aligned = false;
    }
  }
  data->count = n;
  return true;
}

QX_GdiplusSmoothing QX_ChooseGdiplusSmoothing(int fill_mode, bool axis_aligned,
                                              const CQX_StrokeState* stroke) {
  // 0x200 forces no smoothing and 0x4 leaves the graphics' mode as it is, both before any other
  // test.
  if (fill_mode & 0x200) return QX_SMOOTHING_NONE;
  if (fill_mode & 0x4) return QX_SMOOTHING_UNCHANGED;
  if (!axis_aligned || (fill_mode & 3) || (stroke && stroke->line_width > 2))
    return QX_SMOOTHING_ANTIALIAS;
  return QX_SMOOTHING_UNCHANGED;
}

bool QX_BuildGdiplusDashes(const CQX_StrokeState& stroke, float width, bool extending_caps,
                           QX_GdiplusDashes* dashes) {
  dashes->count = 0;
  dashes->offset = 0;
  const int n = stroke.dash_count;
  if (n <= 0 || !stroke.dash_array || !(width > 0)) return true;
  // An odd count reuses the last on value as its off, so pairs round up. For example, [3] at width
  // 2 gives on 1.5 and off 1.5.
  const int pairs = (n + 1) / 2;
  dashes->values =
      static_cast<float*>(QX_AllocateArray(static_cast<QX_SIZE>(pairs), 2 * sizeof(float), 1));
  if (!dashes->values) return false;
  float carry_on = 0, carry_off = 0;
  bool carrying = false;
  int out = 0;
  for (int p = 0; p < pairs; ++p) {
    const float on_raw = stroke.dash_array[2 * p];
    const float off_raw = 2 * p + 1 < n ? stroke.dash_array[2 * p + 1] : on_raw;
    float on = on_raw / width, off = off_raw / width;
    // A pair summing to almost nothing becomes 0.1 and 0.1 pen widths.
    if (on + off <= 0.00002f) on = off = 0.1f;
    if (extending_caps) {
      // For example, [2, 1] at width 1 with extending caps becomes on 3 and off 0, which then
      // needs folding.
      on += 1;
      off = off - 1 > 0 ? off - 1 : 0;
    }
    if (on == 0 || off == 0) {
      // GDI+ refuses zero entries: fold the pair into its neighbour.
      if (out > 0) {
        dashes->values[2 * out - 2] += on;
        dashes->values[2 * out - 1] += off;
      } else {
        // Zero pairs before the first kept pair are carried and added to that pair.
        carry_on += on;
        carry_off += off;
        carrying = true;
      }
      continue;
    }
    dashes->values[2 * out] = on + carry_on;
    dashes->values[2 * out + 1] = off + carry_off;
    carry_on = carry_off = 0;
    carrying = false;
    ++out;
  }
  // If every pair had a zero, the carried sum becomes the only pair.
  if (carrying && out == 0) {
    dashes->values[0] = carry_on;
    dashes->values[1] = carry_off;
    out = 1;
  }
  dashes->count = 2 * out;
  float offset = stroke.dash_phase / width;
  // With extending caps the phase moves back half a pen width, never below 0.
  if (extending_caps) offset = offset - 0.5f > 0 ? offset - 0.5f : 0;
  dashes->offset = offset;
  return true;
}

float QX_GdiplusPenWidth(const CQX_StrokeState& stroke, const CQX_Matrix2x3* matrix,
                         bool keep_width) {
  float width = stroke.line_width;
  if (keep_width) return width;
  float unit = 1;
  if (matrix) {
    // Units 2 and 4 give a mean of 3, so widths below 1/3 are raised to 1/3. A mean of zero or
    // less leaves the floor at 1.
    const float mean = (matrix->GetXUnit() + matrix->GetYUnit()) / 2;
    if (mean > 0) unit = 1 / mean;
  }
  return width < unit ? unit : width;
}

bool QX_FindThinQuadLine(const CQX_PathPoints& path, const CQX_Matrix2x3* matrix, int* from,
                         int* to) {
  if (path.GetPointCount() != 4) return false;
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = path.GetPointX(i);
    y[i] = path.GetPointY(i);
    if (matrix) matrix->TransformPoint(x[i], y[i]);
  }
  static const int kPairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int p = 0; p < 3; ++p) {
    const float dx = x[kPairs[p][0]] - x[kPairs[p][1]], dy = y[kPairs[p][0]] - y[kPairs[p][1]];
    // 2.25 is 1.5 squared. The first close pair in the order (1,2), (0,2), (0,1) decides: the last
    // pair gives the line from 0 to 2, and the others give 0 to 1.
    if (dx * dx + dy * dy < 2.25f) {
      *from = 0;
      *to = p < 2 ? 1 : 2;
      return true;
    }
  }
  return false;
}

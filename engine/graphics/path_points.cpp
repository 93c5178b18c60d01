/*
 * Keeps path points in a growable array from a chosen allocator and answers geometric questions
 * about them: the plain bounding box, the stroked bounding box, whether the path is an
 * axis-aligned rectangle, and in-place transforms. The stroke box walks the points once and widens
 * the box around each segment end with a cap or join estimate from QX_StrokeCapBox and
 * QX_StrokeJoinBox. CQX_StrokeState holds the stroke parameters along with a separately allocated
 * dash array.
 */
#include "graphics/path_points.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// y grows upward here: bottom holds the smallest y and top the largest.
void Extend(CQX_RealRect& rect, float x, float y) {
  if (x < rect.left) rect.left = x;
  if (x > rect.right) rect.right = x;
  if (y < rect.bottom) rect.bottom = y;
  if (y > rect.top) rect.top = y;
}

bool SamePoint(const QX_PathPoint& a, const QX_PathPoint& b) {
  return a.point_x == b.point_x && a.point_y == b.point_y;
}

// True for a horizontal or vertical segment, and also when the two points coincide.
bool ShareAxis(float x1, float y1, float x2, float y2) { return x1 == x2 || y1 == y2; }

// The normalised rectangle with opposite corners (x0, y0) and (x2, y2).
void SetFromCorners(CQX_RealRect& rect, float x0, float y0, float x2, float y2) {
  rect.left = x0;
  rect.right = x2;
  rect.bottom = y0;
  rect.top = y2;
  if (rect.left > rect.right) std::swap(rect.left, rect.right);
  if (rect.bottom > rect.top) std::swap(rect.bottom, rect.top);
}

// Line y = slope * x + intercept through a non-vertical segment, and the vertical shift of its
// offset lines at distance w.
struct OffsetLine {
  float slope, intercept, shift;
  // shift is w divided by the cosine of the segment's angle. Example: a 45° segment with w = 1
  // gives shift √2 ≈ 1.414. dx must be nonzero, so callers route near-vertical segments elsewhere.
  OffsetLine(float x1, float y1, float x2, float y2, float w) {
    const float dx = x2 - x1, dy = y2 - y1;
    slope = dy / dx;
    intercept = y1 - slope * x1;
    shift = std::fabs(w * std::sqrt(dx * dx + dy * dy) / dx);
  }
  // Offset intercept on the side away from (x, y).
  float AwayFrom(float x, float y) const {
    // A point above the line gets the lower offset line, and a point on or below it gets the upper
    // one.
    return y > slope * x + intercept ? intercept - shift : intercept + shift;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

CQX_PathPoints::CQX_PathPoints(QX_Allocator* allocator) : allocator(allocator) {}

CQX_PathPoints::CQX_PathPoints(const CQX_PathPoints& other) : allocator(other.allocator) {
  // An empty source, or a failed allocation, leaves the copy empty.
  if (other.point_count <= 0) return;
  points = AllocPoints(other.point_count);
  if (!points) return;
  std::memcpy(points, other.points, static_cast<size_t>(other.point_count) * sizeof(QX_PathPoint));
  point_count = alloc_count = other.point_count;
}

CQX_PathPoints::~CQX_PathPoints() { FreePoints(points); }

QX_PathPoint* CQX_PathPoints::AllocPoints(int count) const {
  if (count <= 0) return nullptr;
  // QX_CheckedBytes yields 0 when count × size would overflow, and the allocation is then refused.
  const size_t bytes = QX_CheckedBytes(static_cast<size_t>(count), sizeof(QX_PathPoint));
  if (!bytes) return nullptr;
  return static_cast<QX_PathPoint*>(QX_AllocatorAllocate(allocator, bytes));
}

void CQX_PathPoints::FreePoints(QX_PathPoint* points) const {
  if (points) QX_AllocatorFree(allocator, points);
}

void CQX_PathPoints::SetPoint(int index, float x, float y, int flag) {
  points[index].point_x = x;
  points[index].point_y = y;
  points[index].flag = flag;
}

bool CQX_PathPoints::SetPointCount(int count) {
  if (count < 0) return false;
  // Growing replaces the storage without copying, so existing points are lost; shrinking keeps
  // both the storage and its points.
  if (alloc_count < count) {
    FreePoints(points);
    points = AllocPoints(count);
    if (!points) {
      point_count = alloc_count = 0;
      return false;
    }
    alloc_count = count;
  }
  point_count = count;
  return true;
}

bool CQX_PathPoints::ReservePoints(int count) {
  // Unlike SetPointCount, growing here copies the current points across.
  if (alloc_count >= count) return true;
  QX_PathPoint* new_points = AllocPoints(count);
  if (!new_points) return false;
  if (point_count > 0)
    std::memcpy(new_points, points, static_cast<size_t>(point_count) * sizeof(QX_PathPoint));
  FreePoints(points);
  points = new_points;
  alloc_count = count;
  return true;
}

void CQX_PathPoints::TrimPoints(int count) {
  // Only shrinks; a larger or a negative count is ignored.
  if (count >= 0 && count < point_count) point_count = count;
}

bool CQX_PathPoints::AddPointCount(int count) {
  // A count that would pass the int range is refused instead of wrapping to a small array.
  if (count < 0 || count > 0x7FFFFFFF - point_count) return false;
  if (!ReservePoints(point_count + count)) return false;
  point_count += count;
  return true;
}

bool CQX_PathPoints::AppendRect(float left, float bottom, float right, float top) {
  // Writes five points, repeating the first corner at the end as a closed line-to.
  const int start = point_count;
  if (!AddPointCount(5)) return false;
  SetPoint(start, left, bottom, QX_PT_MOVETO);
  SetPoint(start + 1, left, top, QX_PT_LINETO);
  SetPoint(start + 2, right, top, QX_PT_LINETO);
  SetPoint(start + 3, right, bottom, QX_PT_LINETO);
  SetPoint(start + 4, left, bottom, QX_PT_LINETO | QX_PT_CLOSEFIGURE);
  return true;
}

CQX_RealRect CQX_PathPoints::GetBoundingBox() const {
  CQX_RealRect rect;
  rect.left = rect.right = rect.bottom = rect.top = 0;
  // An empty path yields the zero rectangle.
  if (point_count <= 0) return rect;
  rect.left = rect.right = points[0].point_x;
  rect.bottom = rect.top = points[0].point_y;
  for (int i = 1; i < point_count; ++i) Extend(rect, points[i].point_x, points[i].point_y);
  return rect;
}

CQX_RealRect CQX_PathPoints::GetStrokeBoundingBox(float line_width, float miter_limit) const {
  (void)miter_limit;
  CQX_RealRect rect;
  // Starts inverted, so the first Extend sets both sides.
  rect.left = rect.bottom = 100000.0f;
  rect.right = rect.top = -100000.0f;
  const float w = line_width;
  const QX_PathPoint* p = points;
  const int n = point_count;
  for (int i = 0; i < n; ++i) {
    const int type = p[i].flag & QX_PT_TYPE;
    if (type == QX_PT_MOVETO) {
      // A lone move-to at the end has no direction: it is widened like a dot.
      const int from = i + 1 < n ? i + 1 : i;
      QX_StrokeCapBox(p[from].point_x, p[from].point_y, p[i].point_x, p[i].point_y, w, rect);
      continue;
    }
    // prev is the point before the current end; on the first point it is that point itself.
    int prev = i > 0 ? i - 1 : i;
    // A Bezier run's two control points go into the box as they are. The walk then jumps to the
    // run's end point, using the second control as its incoming direction.
    if (type == QX_PT_BEZIERTO) {
      Extend(rect, p[i].point_x, p[i].point_y);
      if (i + 1 < n) Extend(rect, p[i + 1].point_x, p[i + 1].point_y);
      // A Bezier run cut short at the end of the path stops the walk.
      if (i + 2 >= n) break;
      i += 2;
      prev = i - 1;
    }
    // An end point that finishes a subpath gets a cap; any other point gets a join toward the next
    // point.
    const bool last = i + 1 >= n || (p[i + 1].flag & QX_PT_TYPE) == QX_PT_MOVETO;
    if (last) {
      QX_StrokeCapBox(p[prev].point_x, p[prev].point_y, p[i].point_x, p[i].point_y, w, rect);
    } else {
      QX_StrokeJoinBox(p[prev].point_x, p[prev].point_y, p[i].point_x, p[i].point_y,
                       p[i + 1].point_x, p[i + 1].point_y, w, rect);
    }
  }
  return rect;
}

// For a slanted segment, (ux, uy) is the direction scaled to w, and the two far corners of a
// square cap are added. Example: from (0,0) to (3,4) with w = 5, u = (3,4) gives the corners
// (2,11) and (10,5).
void QX_StrokeCapBox(float x1, float y1, float x2, float y2, float w, CQX_RealRect& rect) {
  if (x1 != x2 && y1 != y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / length * w, uy = dy / length * w;
    Extend(rect, x2 + ux - uy, y2 + uy + ux);
    Extend(rect, x2 + ux + uy, y2 + uy - ux);
  } else if (x1 != x2) {
    // For a horizontal segment, adds points w beyond the end in the direction of travel, w above
    // and w below.
    const float t = x2 < x1 ? x2 - w : x2 + w;
    Extend(rect, t, y2 + w);
    Extend(rect, t, y2 - w);
  } else if (y1 != y2) {
    const float t = y2 < y1 ? y2 - w : y2 + w;
    Extend(rect, x2 + w, t);
    Extend(rect, x2 - w, t);
  } else {
    // A zero-length segment widens like a dot, into a square of half-side w.
    Extend(rect, x2 + w, y2 + w);
    Extend(rect, x2 - w, y2 - w);
  }
}

void QX_StrokeJoinBox(float x1, float y1, float x2, float y2, float x3, float y3, float w,
                      CQX_RealRect& rect) {
  // Segments within 0.05 of vertical count as vertical, so OffsetLine is never given a tiny dx.
  const bool first_vertical = std::fabs(x1 - x2) < 0.05f;
  const bool second_vertical = std::fabs(x2 - x3) < 0.05f;
  if (first_vertical && second_vertical) {
    const float k = y1 < y2 ? 1.0f : -1.0f;
    // Two vertical segments add points w to either side of the joint, shifted w along the first
    // segment's direction.
    Extend(rect, x2 + w, y2 + k * w);
    Extend(rect, x2 - w, y2 + k * w);
    return;
  }
  if (first_vertical) {
    const OffsetLine second(x2, y2, x3, y3, w);
    const float x = x1 > x3 ? x1 + w : x1 - w;
    // The slanted segment's offset line, on the side away from the other segment's far end, is
    // evaluated w beyond the vertical segment.
    Extend(rect, x, second.slope * x + second.AwayFrom(x1, y1));
    return;
  }
  if (second_vertical) {
    const OffsetLine first(x1, y1, x2, y2, w);
    const float x = x1 < x3 ? x3 + w : x3 - w;
    Extend(rect, x, first.slope * x + first.AwayFrom(x3, y3));
    return;
  }
  const OffsetLine first(x1, y1, x2, y2, w);
  const OffsetLine second(x2, y2, x3, y3, w);
  // Nearly parallel segments get a cap instead of a miter point: the first segment's cap when both
  // run the same x direction, otherwise the second's.
  if (std::fabs(first.slope - second.slope) < 0.05f) {
    if ((x2 > x1) == (x3 > x2)) QX_StrokeCapBox(x1, y1, x2, y2, w, rect);
    else QX_StrokeCapBox(x2, y2, x3, y3, w, rect);
    return;
  }
  const float c1 = first.AwayFrom(x3, y3);
  const float c2 = second.AwayFrom(x1, y1);
  // Where the two outer offset lines cross is the miter tip. Example: (0,0) to (1,1) to (2,0) with
  // w = 1 gives c1 = 1.414 and c2 = 3.414, so x = 2 / 2 = 1 and the tip is at (1, 2.414).
  const float x = (c2 - c1) / (first.slope - second.slope);
  Extend(rect, x, first.slope * x + c1);
}

void CQX_PathPoints::Transform(const CQX_Matrix2x3* matrix) {
  if (!matrix) return;
  for (int i = 0; i < point_count; ++i)
    matrix->TransformPoint(points[i].point_x, points[i].point_y);
}

bool CQX_PathPoints::IsRect() const {
  const QX_PathPoint* p = points;
  // Four points need a close flag on the last one; five points need the last to repeat the first.
  if (!(point_count == 5 && SamePoint(p[4], p[0])) && point_count != 4) return false;
  // The diagonal corners must differ, which rules out a collapsed rectangle.
  if (SamePoint(p[0], p[2]) || SamePoint(p[1], p[3])) return false;
  // The closing edge from the fourth point back to the first must also be axis-aligned.
  if (!ShareAxis(p[3].point_x, p[3].point_y, p[0].point_x, p[0].point_y)) return false;
  for (int i = 1; i < 4; ++i) {
    if ((p[i].flag & QX_PT_TYPE) != QX_PT_LINETO) return false;
    if (!ShareAxis(p[i].point_x, p[i].point_y, p[i - 1].point_x, p[i - 1].point_y)) return false;
  }
  if (point_count == 4 && !(p[3].flag & QX_PT_CLOSEFIGURE)) return false;
  return true;
}

bool CQX_PathPoints::GetRect(const CQX_Matrix2x3* matrix, CQX_RealRect* rect) const {
  const QX_PathPoint* p = points;
  if (!matrix) {
    if (!IsRect()) return false;
    if (rect) SetFromCorners(*rect, p[0].point_x, p[0].point_y, p[2].point_x, p[2].point_y);
    return true;
  }
  // With a matrix, edges are checked after transforming, so a 90° rotation keeps a rectangle and a
  // 45° rotation refuses it. For four points, only the closing edge is checked untransformed, and
  // no close flag is needed.
  if (!(point_count == 5 && SamePoint(p[4], p[0])) && point_count != 4) return false;
  if (SamePoint(p[1], p[3])) return false;
  if (point_count == 4 && !ShareAxis(p[3].point_x, p[3].point_y, p[0].point_x, p[0].point_y))
    return false;
  float x[5], y[5];
  for (int i = 0; i < point_count; ++i) {
    x[i] = p[i].point_x;
    y[i] = p[i].point_y;
    matrix->TransformPoint(x[i], y[i]);
    if (i == 0) continue;
    if ((p[i].flag & QX_PT_TYPE) != QX_PT_LINETO) return false;
    if (!ShareAxis(x[i], y[i], x[i - 1], y[i - 1])) return false;
  }
  // Corners 0 and 2 are opposite, so they define the normalised rectangle.
  if (rect) SetFromCorners(*rect, x[0], y[0], x[2], y[2]);
  return true;
}

// ---------------------------------------------------------------------------------------------

CQX_StrokeState::~CQX_StrokeState() { QX_Free(dash_array, 0); }

void CQX_StrokeState::Copy(const CQX_StrokeState& other) {
  line_cap = other.line_cap;
  dash_phase = other.dash_phase;
  line_join = other.line_join;
  miter_limit = other.miter_limit;
  line_width = other.line_width;
  // The dash array is reallocated to the source count; if allocation fails, the count stays 0 and
  // nothing is copied.
  float* dashes = SetDashCount(other.dash_count);
  if (dashes)
    std::memcpy(dashes, other.dash_array, static_cast<size_t>(dash_count) * sizeof(float));
}

float* CQX_StrokeState::SetDashCount(int count) {
  QX_Free(dash_array, 0);
  dash_array = nullptr;
  dash_count = 0;
  // The old array is always freed first, so a count of 0 or less leaves no dashes.
  if (count <= 0) return nullptr;
  // Without the array the count stays 0, so that no reader walks a count over a null array.
  dash_array = static_cast<float*>(QX_AllocateArray(static_cast<size_t>(count), sizeof(float), 0));
  if (dash_array) dash_count = count;
  return dash_array;
}

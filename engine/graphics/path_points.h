#ifndef GRAPHICS_PATH_POINTS_H_
#define GRAPHICS_PATH_POINTS_H_

#include "graphics/base_deps.h"

struct QX_Allocator;

enum : int {
  QX_PT_CLOSEFIGURE = 0x1,
  QX_PT_LINETO = 0x2,
  QX_PT_BEZIERTO = 0x4,
  QX_PT_MOVETO = 0x6,
  QX_PT_TYPE = 0x6,
};

struct QX_PathPoint {
  float point_x;
  float point_y;
  int flag;
};

// The engine's path: points with kind flags in device-independent coordinates.
class CQX_PathPoints {
 public:
  explicit CQX_PathPoints(QX_Allocator* allocator = nullptr);
  CQX_PathPoints(const CQX_PathPoints& other);
  CQX_PathPoints& operator=(const CQX_PathPoints&) = delete;
  ~CQX_PathPoints();

  int GetPointCount() const { return point_count; }
  QX_PathPoint* GetPoints() const { return points; }
  int GetFlag(int index) const { return points[index].flag; }
  float GetPointX(int index) const { return points[index].point_x; }
  float GetPointY(int index) const { return points[index].point_y; }
  void SetPoint(int index, float x, float y, int flag);

  bool SetPointCount(int count);
  bool ReservePoints(int count);
  void TrimPoints(int count);
  bool AddPointCount(int count);
  bool AppendRect(float left, float bottom, float right, float top);

  CQX_RealRect GetBoundingBox() const;
  CQX_RealRect GetStrokeBoundingBox(float line_width, float miter_limit) const;
  void Transform(const CQX_Matrix2x3* matrix);
  bool IsRect() const;
  bool GetRect(const CQX_Matrix2x3* matrix, CQX_RealRect* rect) const;

  int point_count = 0;
  QX_PathPoint* points = nullptr;
  int alloc_count = 0;
  QX_Allocator* allocator = nullptr;

 private:
  QX_PathPoint* AllocPoints(int count) const;
  void FreePoints(QX_PathPoint* points) const;
};

// Widen `rect` by the square end of a stroke from (x1, y1) ending at (x2, y2), half-width w.
void QX_StrokeCapBox(float x1, float y1, float x2, float y2, float w, CQX_RealRect& rect);
// Widen `rect` by the miter of the vertex (x2, y2) between (x1, y1) and (x3, y3), half-width w.
void QX_StrokeJoinBox(float x1, float y1, float x2, float y2, float x3, float y3, float w,
                      CQX_RealRect& rect);

// Stroke parameters that go with a path.
class CQX_StrokeState {
 public:
  CQX_StrokeState() = default;
  CQX_StrokeState(const CQX_StrokeState& other) { Copy(other); }
  CQX_StrokeState& operator=(const CQX_StrokeState& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  ~CQX_StrokeState();

  void Copy(const CQX_StrokeState& other);
  // Returns the array of `count` dashes for the caller to fill, null when none could be had.
  float* SetDashCount(int count);

  int line_cap = 0;
  int dash_count = 0;
  float* dash_array = nullptr;
  float dash_phase = 0;
  int line_join = 0;
  float miter_limit = 10.0f;
  float line_width = 1.0f;
};

#endif  // GRAPHICS_PATH_POINTS_H_

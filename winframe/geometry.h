// Points, sizes and rectangles as thin value types over the Win32 structures, so they pass straight
// to the API.
#ifndef SEALSUITE_WINFRAME_GEOMETRY_H
#define SEALSUITE_WINFRAME_GEOMETRY_H

#include <windows.h>

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int px, int py) : POINT{px, py} {}
  // Mouse messages pack signed 16-bit coordinates; the casts to short keep a point left of or
  // above the window negative, where the plain words would give values near 65535.
  explicit CPoint(LPARAM packed)
      : POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))} {}
  bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int width, int height) : SIZE{width, height} {}
  CSize(const SIZE& other) : SIZE(other) {}
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& other) : RECT(other) {}
  // No ordering is enforced: left 10 and right 4 give a width of -6.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  // Integer division truncates: left 1 and right 4 give a centre x of 2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // True when the width or the height is zero or negative.
  bool IsRectEmpty() const { return ::IsRectEmpty(this) != FALSE; }
  bool PtInRect(POINT point) const { return ::PtInRect(this, point) != FALSE; }
  void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  // Each side moves in, so the width shrinks by twice dx: 0..10 deflated by 2 becomes 2..8.
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
  bool operator==(const RECT& other) const { return ::EqualRect(this, &other) != FALSE; }
};

#endif

#ifndef BASE_GEOMETRY_H_
#define BASE_GEOMETRY_H_

#include "base/base_types.h"

// Rounds halves away from zero in single precision: (int)(x + 0.5f), or (int)(x - 0.5f) below 0.
// Values beyond the int range saturate and NaN gives 0.
int QX_Round(float x);
float QX_Ceil(float x);

// Device rectangle, y downwards.
struct QX_IntRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  QX_IntRect() = default;
  QX_IntRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

  void Normalize();
  // The common part; all zero when there is none.
  void Intersect(const QX_IntRect& other);

  bool operator==(const QX_IntRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const QX_IntRect& o) const { return !(*this == o); }
};

class CQX_Matrix2x3;

// Page-space rectangle, y upwards, stored left, right, bottom, top.
class CQX_RealRect {
 public:
  float left = 0;
  float right = 0;
  float bottom = 0;
  float top = 0;

  CQX_RealRect() = default;
  CQX_RealRect(float l, float r, float b, float t) : left(l), right(r), bottom(b), top(t) {}
  // The int rectangle's top becomes the bottom and its bottom the top.
  explicit CQX_RealRect(const QX_IntRect& rect);

  void Normalize();
  void Intersect(const CQX_RealRect& other);
  void Union(const CQX_RealRect& other);
  QX_IntRect GetOuterRect() const;
  QX_IntRect GetInnerRect() const;
  bool Contains(const CQX_RealRect& other) const;
  void UpdateRect(float x, float y);
  void Transform(const CQX_Matrix2x3& matrix);

  bool operator==(const CQX_RealRect& o) const {
    return left == o.left && right == o.right && bottom == o.bottom && top == o.top;
  }
};

// Affine transform: x' = a*x + c*y + e, y' = b*x + d*y + f, all in single precision.
class CQX_Matrix2x3 {
 public:
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  CQX_Matrix2x3() = default;
  CQX_Matrix2x3(float a_, float b_, float c_, float d_, float e_, float f_)
      : a(a_), b(b_), c(c_), d(d_), e(e_), f(f_) {}

  void Set(float a_, float b_, float c_, float d_, float e_, float f_);
  // Leaves this matrix unchanged when m is singular.
  void SetInverse(const CQX_Matrix2x3& m);
  // Appended (prepend false): this first, then m. Prepended: m first, then this.
  void Concat(const CQX_Matrix2x3& m, bool prepend = false);
  void Concat(float a_, float b_, float c_, float d_, float e_, float f_, bool prepend = false);
  void Translate(float x, float y, bool prepend = false);
  void Scale(float sx, float sy, bool prepend = false);

  float GetXUnit() const;
  float GetYUnit() const;
  float GetUnitArea() const;
  float TransformDistance(float distance) const;
  void TransformPoint(float& x, float& y) const;
  // Replaces the four values by the bounding box of the transformed corners (top the larger y).
  void TransformRect(float& left, float& right, float& top, float& bottom) const;
  CQX_RealRect GetUnitRect() const;
  bool IsIdentity() const;
};

#endif  // BASE_GEOMETRY_H_

/*
 * Implements integer and real rectangles and the 2x3 affine matrix. Rectangle operations normalize
 * their inputs first, so edges given in either order work. Intersection, union and rounding share
 * small templates that order, narrow or widen one pair of edges at a time. Member pointers pick
 * the vertical pair: top/bottom for the int rectangle, bottom/top for the real one. Matrix
 * products, inversion, translation and scaling follow the row-vector form x' = a*x + c*y + e.
 */
#include "base/geometry.h"

#include <climits>
#include <cmath>

namespace {

// float to int truncating toward zero, saturating where a plain cast would be undefined.
int SaturateToInt(float x) {
  // NaN compares false with everything, so it is caught first. 2147483648 is 2^31, exact in float,
  // and any float at or above it would overflow the cast; -2^31 itself is INT_MIN, so that branch
  // is exact.
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return INT_MAX;
  if (x <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(x);
}

float Length(float x, float y) {
  // Axis-aligned vectors skip the square root, so their length is exact and cannot overflow in x*x
  // (1e20f squared would).
  if (y == 0) return std::fabs(x);
  if (x == 0) return std::fabs(y);
  return std::sqrt(x * x + y * y);
}

template <typename T>
void Order(T& low, T& high) {
  if (low > high) {
    const T t = low;
    low = high;
    high = t;
  }
}

// Narrows [low, high] to its overlap with [other_low, other_high].
template <typename T>
void Narrow(T& low, T& high, T other_low, T other_high) {
  if (other_low > low) low = other_low;
  if (other_high < high) high = other_high;
}

// Widens [low, high] to take in [other_low, other_high].
template <typename T>
void Widen(T& low, T& high, T other_low, T other_high) {
  if (other_low < low) low = other_low;
  if (other_high > high) high = other_high;
}

// The int rectangle whose left and bottom edges are rounded by round_low and whose right and top
// edges by round_high.
QX_IntRect RoundEdges(const CQX_RealRect& r, float (*round_low)(float),
                      float (*round_high)(float)) {
  // The real bottom goes into the int top field and Normalize then orders them. Example: the outer
  // rect of left 0.5, bottom 1.2, right 3.1, top 4.0 floors to 0, 1 and ceils to 4, 4.
  QX_IntRect rect(SaturateToInt(round_low(r.left)), SaturateToInt(round_low(r.bottom)),
                  SaturateToInt(round_high(r.right)), SaturateToInt(round_high(r.top)));
  rect.Normalize();
  return rect;
}

// The common part of a rectangle and another of its type whose vertical edges are low_y and
// high_y; all zero when there is none.
template <typename Rect, typename T>
void IntersectRect(Rect& rect, const Rect& other, T Rect::*low_y, T Rect::*high_y) {
  // Normalizing a copy leaves the caller's other rectangle untouched.
  Rect o = other;
  rect.Normalize();
  o.Normalize();
  Narrow(rect.left, rect.right, o.left, o.right);
  Narrow(rect.*low_y, rect.*high_y, o.*low_y, o.*high_y);
  // Touching edges (left == right) still count as overlap and keep a zero-width result; only
  // crossed edges reset to all zero.
  if (rect.left > rect.right || rect.*low_y > rect.*high_y) rect = Rect();
}

float Floor(float x) { return std::floor(x); }
float Ceil(float x) { return std::ceil(x); }

}  // namespace

int QX_Round(float x) {
  if (x >= 0) return SaturateToInt(x + 0.5f);
  return SaturateToInt(x - 0.5f);
}

float QX_Ceil(float x) { return static_cast<float>(std::ceil(x)); }

void QX_IntRect::Normalize() {
  Order(left, right);
  Order(top, bottom);
}

void QX_IntRect::Intersect(const QX_IntRect& other) {
  IntersectRect(*this, other, &QX_IntRect::top, &QX_IntRect::bottom);
}

CQX_RealRect::CQX_RealRect(const QX_IntRect& rect)
    : left(static_cast<float>(rect.left)),
      right(static_cast<float>(rect.right)),
      bottom(static_cast<float>(rect.top)),
      top(static_cast<float>(rect.bottom)) {}

void CQX_RealRect::Normalize() {
  Order(left, right);
  Order(bottom, top);
}

void CQX_RealRect::Intersect(const CQX_RealRect& other) {
  IntersectRect(*this, other, &CQX_RealRect::bottom, &CQX_RealRect::top);
}

// An all-zero rectangle is not treated as empty, so the union with a default rectangle grows to
// take in the origin.
void CQX_RealRect::Union(const CQX_RealRect& other) {
  CQX_RealRect o = other;
  Normalize();
  o.Normalize();
  Widen(left, right, o.left, o.right);
  Widen(bottom, top, o.bottom, o.top);
}

QX_IntRect CQX_RealRect::GetOuterRect() const { return RoundEdges(*this, Floor, Ceil); }

// Ceil on the low edges and floor on the high ones can cross for a thin rectangle; Normalize then
// swaps them, so 0.2..0.8 gives 0..1 rather than an empty rectangle.
QX_IntRect CQX_RealRect::GetInnerRect() const { return RoundEdges(*this, Ceil, Floor); }

bool CQX_RealRect::Contains(const CQX_RealRect& other) const {
  CQX_RealRect n1 = *this;
  CQX_RealRect n2 = other;
  n1.Normalize();
  n2.Normalize();
  // Shared edges count as contained.
  return n1.left <= n2.left && n1.right >= n2.right && n1.bottom <= n2.bottom && n1.top >= n2.top;
}

void CQX_RealRect::UpdateRect(float x, float y) {
  // No Normalize here, so the rectangle must already have left <= right and bottom <= top for the
  // point to be taken in correctly.
  Widen(left, right, x, x);
  Widen(bottom, top, y, y);
}

void CQX_RealRect::Transform(const CQX_Matrix2x3& matrix) {
  // Passing top and bottom in TransformRect's order means the result keeps top as the larger y,
  // matching the y-up layout.
  matrix.TransformRect(left, right, top, bottom);
}

void CQX_Matrix2x3::Set(float a_, float b_, float c_, float d_, float e_, float f_) {
  a = a_;
  b = b_;
  c = c_;
  d = d_;
  e = e_;
  f = f_;
}

void CQX_Matrix2x3::SetInverse(const CQX_Matrix2x3& source) {
  const CQX_Matrix2x3 m = source;  // the source may be this matrix
  const float det = m.a * m.d - m.c * m.b;
  if (det == 0) return;
  a = m.d / det;
  b = -m.b / det;
  c = -m.c / det;
  d = m.a / det;
  // The inverse translation is the inverse linear part applied to -(e, f): e' = -(d*e - c*f)/det,
  // which is the line below rearranged.
  e = (m.c * m.f - m.d * m.e) / det;
  f = (m.b * m.e - m.a * m.f) / det;
}

namespace {

// first, then second.
CQX_Matrix2x3 Product(const CQX_Matrix2x3& p, const CQX_Matrix2x3& m) {
  // Row vector [x y 1] times p, then times m: p's translation passes through m's linear part
  // before m's own translation is added.
  return CQX_Matrix2x3(p.a * m.a + p.b * m.c, p.a * m.b + p.b * m.d, p.c * m.a + p.d * m.c,
                       p.c * m.b + p.d * m.d, p.e * m.a + p.f * m.c + m.e,
                       p.e * m.b + p.f * m.d + m.f);
}

}  // namespace

void CQX_Matrix2x3::Concat(const CQX_Matrix2x3& m, bool prepend) {
  *this = prepend ? Product(m, *this) : Product(*this, m);
}

void CQX_Matrix2x3::Concat(float a_, float b_, float c_, float d_, float e_, float f_,
                           bool prepend) {
  Concat(CQX_Matrix2x3(a_, b_, c_, d_, e_, f_), prepend);
}

void CQX_Matrix2x3::Translate(float x, float y, bool prepend) {
  if (prepend) {
    // Prepending moves the point before this matrix, so (x, y) goes through its linear part: with
    // a = d = 2, Translate(1, 0, true) adds 2 to e, while appending adds 1.
    e += a * x + c * y;
    f += b * x + d * y;
  } else {
    e += x;
    f += y;
  }
}

void CQX_Matrix2x3::Scale(float sx, float sy, bool prepend) {
  // Prepending scales the input axes (the x pair a, b by sx, the y pair c, d by sy). Appending
  // scales the outputs, which includes the translation e, f.
  a *= sx;
  d *= sy;
  if (prepend) {
    b *= sx;
    c *= sy;
  } else {
    b *= sy;
    c *= sx;
    e *= sx;
    f *= sy;
  }
}

float CQX_Matrix2x3::GetXUnit() const { return Length(a, b); }

float CQX_Matrix2x3::GetYUnit() const { return Length(c, d); }

float CQX_Matrix2x3::GetUnitArea() const {
  // Heron's formula on the triangle with sides equal to the two unit vectors and their sum; twice
  // its area is the parallelogram the unit square maps to. With a = 2, d = 3: p 2, q 3, r about
  // 3.606, area 6.
  const float p = Length(a, b);
  const float q = Length(c, d);
  const float r = Length(a + c, b + d);
  const float s = (p + q + r) / 2;
  // A flattened square rounds to a tiny negative product; its area is 0, not NaN.
  const float product = s * (s - p) * (s - q) * (s - r);
  if (!(product > 0)) return 0;
  return 2 * std::sqrt(product);
}

float CQX_Matrix2x3::TransformDistance(float distance) const {
  // The mean of the two axis scales, so a non-uniform scale gives only an approximate distance.
  return distance * (GetXUnit() + GetYUnit()) / 2;
}

void CQX_Matrix2x3::TransformPoint(float& x, float& y) const {
  const float fx = a * x + c * y + e;
  const float fy = b * x + d * y + f;
  x = fx;
  y = fy;
}

// All four corners are transformed, since a rotation or shear can put any of them at an extreme.
void CQX_Matrix2x3::TransformRect(float& left, float& right, float& top, float& bottom) const {
  float xs[4] = {left, left, right, right};
  float ys[4] = {top, bottom, top, bottom};
  for (int i = 0; i < 4; ++i) TransformPoint(xs[i], ys[i]);
  float min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (int i = 1; i < 4; ++i) {
    if (xs[i] < min_x) min_x = xs[i];
    if (xs[i] > max_x) max_x = xs[i];
    if (ys[i] < min_y) min_y = ys[i];
    if (ys[i] > max_y) max_y = ys[i];
  }
  left = min_x;
  right = max_x;
  top = max_y;
  bottom = min_y;
}

CQX_RealRect CQX_Matrix2x3::GetUnitRect() const {
  // Left 0, right 1, bottom 0, top 1: the unit square.
  CQX_RealRect rect(0, 1, 0, 1);
  rect.Transform(*this);
  return rect;
}

bool CQX_Matrix2x3::IsIdentity() const {
  // Exact comparison: a matrix that has drifted by rounding is not the identity.
  return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0;
}

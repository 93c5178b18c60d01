/*
 * Tests the geometry helpers: the 2x3 affine matrix, rounding, and integer and float rectangles.
 * Matrix results are compared bit for bit with a table of cases whose floats are stored as raw
 * 32-bit patterns. This way the checks do not depend on how decimals are printed or parsed. The
 * other tests use hand-picked values for edge cases such as saturation, NaN, swapped corners, zero
 * determinants and in-place inversion.
 */
#include "base/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// memcpy copies the 32-bit pattern into a float, the portable way to reinterpret bits.
float Bits(QX_DWORD bits) {
  float v;
  memcpy(&v, &bits, 4);
  return v;
}

// Every field holds float bit patterns: the matrices m and n, a point, both products, the inverse
// of m, the point mapped by m, and four scalar results in the order the test reads them.
struct MatrixCase {
  QX_DWORD m[6], n[6], point[2], m_then_n[6], n_then_m[6], inverse[6], mapped[2], units[4];
};

const MatrixCase kMatrixCases[] = {
#include "geometry_cases.inc"
};

// Arguments go in the a to f order that ExpectSame reads back.
CQX_Matrix2x3 Make(const QX_DWORD (&v)[6]) {
  return CQX_Matrix2x3(Bits(v[0]), Bits(v[1]), Bits(v[2]), Bits(v[3]), Bits(v[4]), Bits(v[5]));
}

// EXPECT_EQ on floats is exact, so each value must match to the last bit. The case index and value
// number locate a failure in the table.
void ExpectSame(const CQX_Matrix2x3& got, const QX_DWORD (&want)[6], int index) {
  const float values[6] = {got.a, got.b, got.c, got.d, got.e, got.f};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(values[i], Bits(want[i])) << "case " << index << " value " << i;
}

// Every result must equal numpy's float32 arithmetic bit for bit.
TEST(Matrix2x3, AgreesWithSinglePrecisionOracle) {
  int index = 0;
  for (const auto& c : kMatrixCases) {
    const CQX_Matrix2x3 m = Make(c.m), n = Make(c.n);
    CQX_Matrix2x3 appended = m;
    // Concat without the flag must match the m-then-n column, and with true the n-then-m column.
    appended.Concat(n);
    ExpectSame(appended, c.m_then_n, index);
    CQX_Matrix2x3 prepended = m;
    prepended.Concat(n, true);
    ExpectSame(prepended, c.n_then_m, index);
    CQX_Matrix2x3 inverse = m;
    inverse.SetInverse(m);
    ExpectSame(inverse, c.inverse, index);
    float x = Bits(c.point[0]), y = Bits(c.point[1]);
    m.TransformPoint(x, y);
    EXPECT_EQ(x, Bits(c.mapped[0])) << index;
    EXPECT_EQ(y, Bits(c.mapped[1])) << index;
    EXPECT_EQ(m.GetXUnit(), Bits(c.units[0])) << index;
    EXPECT_EQ(m.GetYUnit(), Bits(c.units[1])) << index;
    EXPECT_EQ(m.GetUnitArea(), Bits(c.units[2])) << index;
    // TransformDistance is fed the point's x coordinate and compared with the fourth unit value.
    EXPECT_EQ(m.TransformDistance(Bits(c.point[0])), Bits(c.units[3])) << index;
    ++index;
  }
}

TEST(Round, HalvesAwayFromZeroInSinglePrecision) {
  struct Case {
    float x;
    int expected;
  } cases[] = {{2.5f, 3},
               {-2.5f, -3},
               {2.4999f, 2},
               {0.0f, 0},
               {-0.4f, 0},
               // 0.49999997f + 0.5f rounds to 1.0f in single precision: the engine relies on it.
               {0.49999997f, 1},
               {-0.49999997f, -1},
               {8388609.0f, 8388610},  // x + 0.5 rounds to even above 2^23
               {3e9f, INT_MAX},
               {-3e9f, INT_MIN},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(QX_Round(c.x), c.expected) << c.x;
  EXPECT_EQ(QX_Ceil(1.2f), 2.0f);
  EXPECT_EQ(QX_Ceil(-1.2f), -1.0f);
}

TEST(IntRect, IntersectNormalisesAndZeroesEmptyResults) {
  QX_IntRect r(0, 0, 10, 10);
  r.Intersect(QX_IntRect(20, 20, 30, 30));
  // Disjoint rectangles collapse to all zeros rather than keeping a negative extent.
  EXPECT_EQ(r, QX_IntRect(0, 0, 0, 0));
  QX_IntRect touching(0, 0, 10, 10);
  touching.Intersect(QX_IntRect(10, 2, 20, 8));
  // Rectangles that share only the edge x = 10 keep a zero-width result on that edge instead of
  // being zeroed.
  EXPECT_EQ(touching, QX_IntRect(10, 2, 10, 8));
  QX_IntRect swapped(10, 10, 0, 0);
  swapped.Intersect(QX_IntRect(15, 5, 5, 15));
  // Both inputs have swapped corners and are normalised first: 0..10 meets 5..15 on each axis,
  // giving 5..10.
  EXPECT_EQ(swapped, QX_IntRect(5, 5, 10, 10));
}

TEST(RealRect, OuterInnerContainsUnion) {
  const CQX_RealRect r(0.5f, 2.5f, 1.2f, 3.7f);
  // The float rect constructor takes both x edges and then both y edges. The outer rect floors low
  // edges and ceils high ones, so 0.5..2.5 by 1.2..3.7 gives 0..3 by 1..4. The inner rect does the
  // opposite, giving 1..2 by 2..3.
  EXPECT_EQ(r.GetOuterRect(), QX_IntRect(0, 1, 3, 4));
  EXPECT_EQ(r.GetInnerRect(), QX_IntRect(1, 2, 2, 3));
  // Edges far outside int range saturate to INT_MIN and INT_MAX, and the swapped x edges come out
  // in order.
  EXPECT_EQ(CQX_RealRect(1e20f, -1e20f, 0, 1).GetOuterRect(), QX_IntRect(INT_MIN, 0, INT_MAX, 1));

  const CQX_RealRect from_int(QX_IntRect(1, 2, 3, 4));
  EXPECT_EQ(from_int, CQX_RealRect(1, 3, 2, 4));

  CQX_RealRect a(0, 10, 0, 10);
  EXPECT_TRUE(a.Contains(CQX_RealRect(2, 3, 2, 3)));
  EXPECT_TRUE(a.Contains(CQX_RealRect(10, 0, 10, 0)));  // compared normalised
  EXPECT_FALSE(a.Contains(CQX_RealRect(-1, 3, 2, 3)));
  CQX_RealRect u = a;
  // The swapped edges 20..15 and -5..-1 are normalised before the union, giving x 0..20 and y
  // -5..10.
  u.Union(CQX_RealRect(20, 15, -5, -1));
  EXPECT_EQ(u, CQX_RealRect(0, 20, -5, 10));
  CQX_RealRect i = a;
  i.Intersect(CQX_RealRect(5, 20, 5, 20));
  EXPECT_EQ(i, CQX_RealRect(5, 10, 5, 10));
  i.Intersect(CQX_RealRect(11, 12, 0, 1));
  // An empty intersection resets to the default rectangle.
  EXPECT_EQ(i, CQX_RealRect());
  CQX_RealRect grow(0, 1, 0, 1);
  grow.UpdateRect(-2, 5);
  EXPECT_EQ(grow, CQX_RealRect(-2, 1, 0, 5));
}

TEST(Matrix2x3, SpecialCases) {
  CQX_Matrix2x3 target(2, 0, 0, 2, 1, 1);
  // The source has a zero determinant, so SetInverse leaves the target as it was.
  target.SetInverse(CQX_Matrix2x3(0, 0, 0, 0, 5, 5));
  EXPECT_EQ(target.a, 2);
  EXPECT_EQ(target.e, 1);

  CQX_Matrix2x3 appended;
  appended.Translate(1, 0);
  // Without the flag, Scale applies after Translate: (0,0) moves to (1,0) and then scales to
  // (2,0). With true the scale comes first, so (0,0) stays put and then moves to (1,0).
  appended.Scale(2, 2);
  float x = 0, y = 0;
  appended.TransformPoint(x, y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 0);
  CQX_Matrix2x3 prepended;
  prepended.Translate(1, 0);
  prepended.Scale(2, 2, true);
  x = 0;
  y = 0;
  prepended.TransformPoint(x, y);
  EXPECT_EQ(x, 1);

  EXPECT_NEAR(CQX_Matrix2x3().GetUnitArea(), 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(CQX_Matrix2x3(2, 0, 0, 3, 0, 0).GetUnitArea(), 6.0f);
  // A flattened square whose product rounds below zero has area 0, not NaN.
  EXPECT_EQ(CQX_Matrix2x3(0.1f, 0.3f, 0.2f, 0.6f, 0, 0).GetUnitArea(), 0.0f);
  EXPECT_EQ(CQX_Matrix2x3(1, 1, 1, 1, 0, 0).GetUnitArea(), 0.0f);

  // IsIdentity compares exactly: a tiny offset or a NaN fails, while -0.0 counts as 0.
  EXPECT_FALSE(CQX_Matrix2x3(1, 0, 0, 1, 0, 0.0001f).IsIdentity());
  EXPECT_TRUE(CQX_Matrix2x3(1, -0.0f, 0, 1, -0.0f, 0).IsIdentity());
  EXPECT_FALSE(CQX_Matrix2x3(1, 0, 0, 1, 0, std::nanf("")).IsIdentity());

  // The unit square's corners map to (10,20), (10,22), (7,20) and (7,22), whose bounds are x 7..10
  // and y 20..22.
  const CQX_RealRect unit = CQX_Matrix2x3(0, 2, -3, 0, 10, 20).GetUnitRect();
  EXPECT_EQ(unit, CQX_RealRect(7, 10, 20, 22));
  CQX_Matrix2x3 self(2, 0, 0, 4, 2, 4);
  // Inverting in place must read every field before writing any. Scales 2 and 4 with offset (2,4)
  // give 0.5 and an x offset of -2 / 2 = -1.
  self.SetInverse(self);
  EXPECT_EQ(self.a, 0.5f);
  EXPECT_EQ(self.e, -1.0f);
}

}  // namespace

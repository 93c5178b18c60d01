/*
 * Tests CQX_PathPoints and CQX_StrokeState. It covers rectangle recognition with and without a
 * matrix, plain and stroked bounding boxes checked by hand and against cairo's extents, and exact
 * growth and failure handling of the point array. It also checks deep copying and allocation
 * failure of dash arrays. Paths are built point by point with MakePath and rectangles compared
 * with ExpectRect.
 */
#include "graphics/path_points.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics_expected.h"

namespace {

struct Pt {
  float x, y;
  int flag;
};

// Sizes the path first and then sets each point; a failed size shows as a test failure, and the
// path is returned by value.
CQX_PathPoints MakePath(const std::vector<Pt>& points) {
  CQX_PathPoints path;
  EXPECT_TRUE(path.SetPointCount(static_cast<int>(points.size())));
  for (size_t i = 0; i < points.size(); ++i)
    path.SetPoint(static_cast<int>(i), points[i].x, points[i].y, points[i].flag);
  return path;
}

// Arguments follow CQX_RealRect's left, right, bottom, top; the default tolerance of 0 demands
// exact values.
void ExpectRect(const CQX_RealRect& r, float left, float right, float bottom, float top,
                float tolerance = 0) {
  EXPECT_NEAR(r.left, left, tolerance);
  EXPECT_NEAR(r.right, right, tolerance);
  EXPECT_NEAR(r.bottom, bottom, tolerance);
  EXPECT_NEAR(r.top, top, tolerance);
}

TEST(PathPoints, AppendRectIsARectangle) {
  CQX_PathPoints path;
  // AppendRect takes left, bottom, right, top and closes the figure with a fifth point.
  ASSERT_TRUE(path.AppendRect(0, 0, 10, 5));
  ASSERT_EQ(path.GetPointCount(), 5);
  EXPECT_TRUE(path.IsRect());
  CQX_RealRect rect;
  ASSERT_TRUE(path.GetRect(nullptr, &rect));
  ExpectRect(rect, 0, 10, 0, 5);
  path.points[4].flag = QX_PT_LINETO;  // without the close flag: still a rectangle
  EXPECT_TRUE(path.IsRect());
  // Drops the closing point, leaving four.
  path.TrimPoints(4);
  EXPECT_FALSE(path.IsRect());  // four points need the close flag
  path.points[3].flag |= QX_PT_CLOSEFIGURE;
  EXPECT_TRUE(path.IsRect());
}

TEST(PathPoints, RectangleRecognitionRejectsSlantedFigures) {
  // The second point sits at x = 3, so the sides are not axis-aligned.
  CQX_PathPoints path = MakePath({{0, 0, QX_PT_MOVETO},
                                  {3, 5, QX_PT_LINETO},
                                  {10, 5, QX_PT_LINETO},
                                  {10, 0, QX_PT_LINETO},
                                  {0, 0, QX_PT_LINETO | QX_PT_CLOSEFIGURE}});
  EXPECT_FALSE(path.IsRect());
  // The corners are right angles, but the second point is a Bezier point, and that is enough to
  // refuse.
  CQX_PathPoints bezier = MakePath({{0, 0, QX_PT_MOVETO},
                                    {0, 5, QX_PT_BEZIERTO},
                                    {10, 5, QX_PT_LINETO},
                                    {10, 0, QX_PT_LINETO},
                                    {0, 0, QX_PT_LINETO}});
  EXPECT_FALSE(bezier.IsRect());
}

TEST(PathPoints, GetRectThroughAMatrix) {
  CQX_PathPoints path;
  ASSERT_TRUE(path.AppendRect(1, 2, 3, 4));
  // x' = 2x + 5 and y' = -y, so the rectangle 1..3 by 2..4 maps to 7..11 by -4..-2.
  CQX_Matrix2x3 scale(2, 0, 0, -1, 5, 0);
  CQX_RealRect rect;
  ASSERT_TRUE(path.GetRect(&scale, &rect));
  ExpectRect(rect, 7, 11, -4, -2);
  CQX_Matrix2x3 rotate(0.8f, 0.6f, -0.6f, 0.8f, 0, 0);
  EXPECT_FALSE(path.GetRect(&rotate, &rect));
  // A quarter turn, x' = -y and y' = x, keeps the sides axis-aligned: 1..3 by 2..4 becomes -4..-2
  // by 1..3.
  CQX_Matrix2x3 quarter(0, 1, -1, 0, 0, 0);
  EXPECT_TRUE(path.GetRect(&quarter, &rect));
  ExpectRect(rect, -4, -2, 1, 3);
  // Through a matrix, four points need no close flag.
  path.TrimPoints(4);
  EXPECT_FALSE(path.GetRect(nullptr, &rect));
  EXPECT_TRUE(path.GetRect(&scale, &rect));
}

TEST(PathPoints, BoundingBoxIncludesControlPoints) {
  CQX_PathPoints empty;
  ExpectRect(empty.GetBoundingBox(), 0, 0, 0, 0);
  CQX_PathPoints path = MakePath({{0, 0, QX_PT_MOVETO},
                                  {-3, 8, QX_PT_BEZIERTO},
                                  {12, 9, QX_PT_BEZIERTO},
                                  {5, 1, QX_PT_BEZIERTO}});
  // The control points (-3, 8) and (12, 9) set the box's left, right and top.
  ExpectRect(path.GetBoundingBox(), -3, 12, 0, 9);
  CQX_Matrix2x3 shift(1, 0, 0, 1, 10, 20);
  path.Transform(&shift);
  ExpectRect(path.GetBoundingBox(), 7, 22, 20, 29);
  // A null matrix leaves the points as they are.
  path.Transform(nullptr);
  ExpectRect(path.GetBoundingBox(), 7, 22, 20, 29);
}

TEST(PathPoints, StrokeBoxesOfTheDocumentedCases) {
  CQX_PathPoints segment = MakePath({{0, 0, QX_PT_MOVETO}, {10, 0, QX_PT_LINETO}});
  // Half-width 1 and miter limit 10: a lone segment widens by 1 on every side, ends included.
  ExpectRect(segment.GetStrokeBoundingBox(1, 10), -1, 11, -1, 1);
  CQX_PathPoints corner =
      MakePath({{0, 0, QX_PT_MOVETO}, {10, 0, QX_PT_LINETO}, {10, 10, QX_PT_LINETO}});
  const CQX_RealRect box = corner.GetStrokeBoundingBox(1, 10);
  ExpectRect(box, -1, 11, -1, 11);
  // The miter point (11, -1) is what reaches the lower right corner.
  CQX_RealRect only_corner;
  only_corner.left = only_corner.bottom = 100000;
  only_corner.right = only_corner.top = -100000;
  // Starting from an inverted rectangle, only what the join at (10, 0) adds is collected.
  QX_StrokeJoinBox(0, 0, 10, 0, 10, 10, 1, only_corner);
  ExpectRect(only_corner, 11, 11, -1, -1);
  CQX_PathPoints empty;
  // With no points, the stroke box keeps its inverted starting values.
  ExpectRect(empty.GetStrokeBoundingBox(1, 10), 100000, -100000, 100000, -100000);
}

TEST(PathPoints, StrokeBoxesAgreeWithCairo) {
  for (const expected::StrokeCase& c : expected::kStrokeCases) {
    // Cases with no points are skipped; each other case is an open polyline.
    if (c.count == 0) continue;
    CQX_PathPoints path;
    ASSERT_TRUE(path.SetPointCount(c.count));
    for (int i = 0; i < c.count; ++i)
      path.SetPoint(i, c.xy[2 * i], c.xy[2 * i + 1], i ? QX_PT_LINETO : QX_PT_MOVETO);
    SCOPED_TRACE(testing::Message() << "case with first point " << c.xy[0] << "," << c.xy[1]
                                    << " and half-width " << c.half_width);
    // cairo's extents are kept in 24.8 fixed point.
    ExpectRect(path.GetStrokeBoundingBox(c.half_width, 10), c.left, c.right, c.bottom, c.top,
               0.01f);
  }
}

// A single point gives a square of the half-width around it, and collinear points add nothing
// beyond the caps. The curve's x range widens by 1 at its ends, while its top stays at the control
// points' height of 10.
TEST(PathPoints, StrokeBoxOfDegenerateFigures) {
  CQX_PathPoints dot = MakePath({{5, 5, QX_PT_MOVETO}});
  ExpectRect(dot.GetStrokeBoundingBox(2, 10), 3, 7, 3, 7);
  CQX_PathPoints straight =
      MakePath({{0, 0, QX_PT_MOVETO}, {0, 5, QX_PT_LINETO}, {0, 10, QX_PT_LINETO}});
  ExpectRect(straight.GetStrokeBoundingBox(1, 10), -1, 1, -1, 11);
  CQX_PathPoints curve = MakePath({{0, 0, QX_PT_MOVETO},
                                   {0, 10, QX_PT_BEZIERTO},
                                   {10, 10, QX_PT_BEZIERTO},
                                   {10, 0, QX_PT_BEZIERTO}});
  ExpectRect(curve.GetStrokeBoundingBox(1, 10), -1, 11, -1, 10);
}

TEST(PathPoints, GrowingKeepsPointsAndAllocatesExactly) {
  CQX_PathPoints path;
  ASSERT_TRUE(path.AppendRect(0, 0, 1, 1));
  const QX_PathPoint* before = path.GetPoints();
  // Five points plus three gives eight, and exactly eight are allocated, so the array moves.
  ASSERT_TRUE(path.AddPointCount(3));
  EXPECT_EQ(path.GetPointCount(), 8);
  EXPECT_EQ(path.alloc_count, 8);
  EXPECT_NE(path.GetPoints(), before);
  EXPECT_EQ(path.GetPointY(1), 1);
  EXPECT_EQ(path.GetFlag(4), QX_PT_LINETO | QX_PT_CLOSEFIGURE);
  // A failed grow leaves the count unchanged.
  EXPECT_FALSE(path.AddPointCount(0x7FFFFFFF));  // would pass the int range
  EXPECT_EQ(path.GetPointCount(), 8);
  CQX_PathPoints copy(path);
  EXPECT_EQ(copy.GetPointCount(), 8);
  EXPECT_EQ(copy.alloc_count, 8);
  EXPECT_EQ(copy.GetPointX(2), 1);
  // A failed resize leaves the path empty with no array rather than keeping the old points.
  EXPECT_FALSE(path.SetPointCount(0x10000000));  // too large for one array
  EXPECT_EQ(path.GetPointCount(), 0);
  EXPECT_EQ(path.GetPoints(), nullptr);
}

// Copies take their own dash array. SetDashCount(0) frees it back to null, and assignment copies
// the empty state.
TEST(StrokeState, DefaultsCopyAndDashes) {
  CQX_StrokeState state;
  EXPECT_EQ(state.line_width, 1.0f);
  EXPECT_EQ(state.miter_limit, 10.0f);
  EXPECT_EQ(state.dash_count, 0);
  EXPECT_EQ(state.dash_array, nullptr);
  float* dashes = state.SetDashCount(3);
  ASSERT_NE(dashes, nullptr);
  dashes[0] = 1;
  dashes[1] = 2;
  dashes[2] = 3;
  state.line_width = 4;
  CQX_StrokeState copy(state);
  EXPECT_EQ(copy.dash_count, 3);
  EXPECT_NE(copy.dash_array, state.dash_array);
  EXPECT_EQ(copy.dash_array[2], 3);
  EXPECT_EQ(copy.line_width, 4);
  copy.SetDashCount(0);
  EXPECT_EQ(copy.dash_array, nullptr);
  state = copy;
  EXPECT_EQ(state.dash_count, 0);
}

TEST(StrokeState, FailedDashAllocationLeavesNoCount) {
  CQX_StrokeState state;
  ASSERT_NE(state.SetDashCount(2), nullptr);
  EXPECT_EQ(state.SetDashCount(0x40000000), nullptr);  // 4 GiB of floats cannot be had
  // The earlier two-entry array is not kept after the failure.
  EXPECT_EQ(state.dash_count, 0);
  EXPECT_EQ(state.dash_array, nullptr);
}

}  // namespace

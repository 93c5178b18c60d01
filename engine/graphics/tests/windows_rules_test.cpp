// The decisions behind the Windows drivers, checked without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device_color.h"
#include "graphics/dib_convert.h"
#include "graphics/gdi_rules.h"
#include "graphics/gdiplus_path_rules.h"
#include "graphics/owned_object.h"
#include "graphics/printer_rules.h"
#include "graphics/system_font_rules.h"
#include "transformed_copy_expected.h"

namespace {

// ---- colour decoding ----

struct CmykCall {
  // Minus one marks a channel the converter never received, so a decoder that skipped the
  // converter fails the ink checks below.
  int c = -1, m = -1, y = -1, k = -1;
};
// Shared by RecordingCmyk and the test body, so the test can see exactly which inks the decoder
// handed to the converter.
CmykCall g_last_cmyk;

// Records its inputs and always answers the colour 0x11, 0x22, 0x33, so the low 24 bits of any
// CMYK result must read 0x112233.
void RecordingCmyk(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g, uint8_t* b) {
  g_last_cmyk = {c, m, y, k};
  *r = 0x11;
  *g = 0x22;
  *b = 0x33;
}

// An alpha flag of zero passes the colour through untouched, alpha byte included.
TEST(DeviceColor, RgbPassesAndCmykTakesInksTopDownWithTheChosenAlpha) {
  EXPECT_EQ(QX_DecodeDeviceColor(0x80123456, 0, nullptr), 0x80123456u);
  // From here until the reset below, every CMYK decode goes through RecordingCmyk.
  QX_SetCmykToRgbConverter(RecordingCmyk);
  // Both flags carry 0x7F in the low byte and 0x0B in bits 16 to 23, with bit 0x400 set.
  // QX_ALPHAFLAG_USE_FILL puts 0x7F in the result's top byte, and without it 0x0B lands there
  // instead.
  struct Case {
    int alpha_flag;
    uint32_t expected;
  } cases[] = {
      {0x00400 | 0x0B0000 | 0x7F | QX_ALPHAFLAG_USE_FILL, 0x7F112233u},  // fill alpha
      {0x00400 | 0x0B0000 | 0x7F, 0x0B112233u},                          // stroke alpha
  };
  // The colour 0x0A141E28 lists the inks from the top byte down: C is 0x0A, M 0x14, Y 0x1E and K
  // 0x28, as the four checks confirm.
  for (const Case& c : cases) {
    // The record is reset for each case so a stale call from the previous case cannot satisfy the
    // checks.
    g_last_cmyk = {};
    EXPECT_EQ(QX_DecodeDeviceColor(0x0A141E28, c.alpha_flag, nullptr), c.expected);
    EXPECT_EQ(g_last_cmyk.c, 0x0A);
    EXPECT_EQ(g_last_cmyk.m, 0x14);
    EXPECT_EQ(g_last_cmyk.y, 0x1E);
    EXPECT_EQ(g_last_cmyk.k, 0x28);
  }
  // Resetting to null keeps the recording converter from reaching any later test.
  QX_SetCmykToRgbConverter(nullptr);
  // Without a graphics module no colour management is reachable: the transform is dropped.
  int transform = 0;
  // Passing a transform pointer with no module alive still gives the colour back unchanged.
  EXPECT_EQ(QX_DecodeDeviceColor(0xFF102030, 0, &transform), 0xFF102030u);
}

// ---- stretch and interpolation choices ----

TEST(GdiRules, StretchModeFollowsAreaAndFlags) {
  // With only the flag to go on, true chooses halftone and false chooses colour-on-colour.
  EXPECT_EQ(QX_DefaultStretchMode(true), QX_STRETCH_HALFTONE);
  EXPECT_EQ(QX_DefaultStretchMode(false), QX_STRETCH_COLORONCOLOR);
  // Halftone holds while the destination area stays below four times the source area, with
  // magnitudes used for mirrored sizes. For a 32x32 source, 63x64 = 4032 < 4096 is halftone and
  // 64x64 = 4096 is not. Flags 0x20 and 0x80 force halftone even at 640x640, while 0x100 leaves
  // the area rule in charge.
  struct Case {
    int dw, dh, sw, sh;
    uint32_t flags;
    QX_StretchMode mode;
  } cases[] = {
      {32, 32, 32, 32, 0, QX_STRETCH_HALFTONE},      // 1024 < 4 x 1024
      {64, 64, 32, 32, 0, QX_STRETCH_COLORONCOLOR},  // 4096 is not below 4096
      {63, 64, 32, 32, 0, QX_STRETCH_HALFTONE},
      {-32, -32, 32, 32, 0, QX_STRETCH_HALFTONE},     // mirrored sizes count by magnitude
      {640, 640, 32, 32, 0x20, QX_STRETCH_HALFTONE},  // interpolation asked for
      {640, 640, 32, 32, 0x80, QX_STRETCH_HALFTONE},
      {640, 640, 32, 32, 0x100, QX_STRETCH_COLORONCOLOR},
      {100000, 100000, 1, 1, 0, QX_STRETCH_COLORONCOLOR},  // no overflow
  };
  // The message names the sizes, because the table has no case names.
  for (const Case& c : cases) {
    EXPECT_EQ(QX_ChooseStretchMode(c.dw, c.dh, c.sw, c.sh, c.flags), c.mode)
        << c.dw << "x" << c.dh << " from " << c.sw << "x" << c.sh;
  }
}

// Bilinear is chosen only when both destination magnitudes are at least twice the bitmap's size;
// exactly 64 from 32 counts. Any other case gets high quality, unless flag 0x100 picks nearest
// neighbour, which it does even at 1:1.
TEST(GdiRules, InterpolationIsHighQualityUnlessEnlargedTwice) {
  struct Case {
    uint32_t flags;
    int dw, dh, bw, bh;
    QX_GdiplusInterpolation mode;
  } cases[] = {
      {0, 32, 32, 32, 32, QX_INTERPOLATION_HIGH_QUALITY},
      {0, 96, 96, 32, 32, QX_INTERPOLATION_BILINEAR},
      {0, 96, 40, 32, 32, QX_INTERPOLATION_HIGH_QUALITY},  // one side not doubled
      {0, -64, -64, 32, 32, QX_INTERPOLATION_BILINEAR},
      {0x100, 32, 32, 32, 32, QX_INTERPOLATION_NEAREST},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QX_ChooseGdiplusInterpolation(c.flags, c.dw, c.dh, c.bw, c.bh), c.mode);
}

// The device box runs from 0 to 100 on both axes. The clip rewrites the four coordinates in place
// and reports whether any part of the line remains.
TEST(GdiRules, LinesAreClippedToTheDevice) {
  // The last case passes through (0, 0) only, so the visible part collapses to that single corner
  // point.
  struct Case {
    float x1, y1, x2, y2;
    bool visible;
    float cx1, cy1, cx2, cy2;
  } cases[] = {
      {10, 10, 20, 20, true, 10, 10, 20, 20},
      {-10, 50, 110, 50, true, 0, 50, 100, 50},
      {50, -50, 50, 150, true, 50, 0, 50, 100},
      {-10, -10, -5, 50, false, 0, 0, 0, 0},  // wholly left
      {120, 10, 130, 90, false, 0, 0, 0, 0},  // wholly right
      {-50, 50, 50, -50, true, 0, 0, 0, 0},   // touches the corner only
  };
  for (const Case& c : cases) {
    // Copies are needed because QX_ClipLineToBox writes its result through its reference
    // parameters.
    float x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    const bool visible = QX_ClipLineToBox(x1, y1, x2, y2, 100, 100);
    ASSERT_EQ(visible, c.visible) << c.x1 << "," << c.y1;
    // The coordinates of an invisible line are left unchecked, because nothing is promised about
    // them.
    if (!visible) continue;
    EXPECT_FLOAT_EQ(x1, c.cx1);
    EXPECT_FLOAT_EQ(y1, c.cy1);
    EXPECT_FLOAT_EQ(x2, c.cx2);
    EXPECT_FLOAT_EQ(y2, c.cy2);
  }
  // Halves round away from zero, and values beyond the int range saturate at 2147483647 instead of
  // wrapping.
  EXPECT_EQ(QX_RoundToInt(2.5f), 3);
  EXPECT_EQ(QX_RoundToInt(-2.5f), -3);
  EXPECT_EQ(QX_RoundToInt(1e20f), 2147483647);
}

TEST(GdiRules, PenWidthAndDashesFollowTheMatrix) {
  CQX_StrokeState stroke;
  stroke.line_width = 0.3f;
  QX_GdiPenGeometry pen;
  // No matrix and no dashes: a width of 0.3 still yields a one-pixel pen and a dash count of zero.
  ASSERT_TRUE(QX_BuildGdiPenGeometry(stroke, nullptr, &pen));
  EXPECT_EQ(pen.width, 1);  // at least one pixel
  EXPECT_EQ(pen.dash_count, 0);

  stroke.line_width = 1.2f;
  float* dashes = stroke.SetDashCount(3);
  dashes[0] = 3;
  dashes[1] = 0;
  dashes[2] = 0.2f;
  // With this matrix the expected results show a length factor of 2. The width 1.2 becomes 2.4 and
  // rounds up to 3, and the dashes 3, 0 and 0.2 become 6, 0 and 0.4 before the one-pixel floor is
  // applied.
  const CQX_Matrix2x3 matrix(-2, 0.5f, 0, 2, 0, 0);
  ASSERT_TRUE(QX_BuildGdiPenGeometry(stroke, &matrix, &pen));
  EXPECT_EQ(pen.width, 3);  // ceil(1.2 x 2)
  ASSERT_EQ(pen.dash_count, 3);
  EXPECT_EQ(pen.dashes[0], 6u);
  EXPECT_EQ(pen.dashes[1], 1u);  // a zero dash still marks a dot
  EXPECT_EQ(pen.dashes[2], 1u);  // 0.4 rounds to 0, raised to 1
  // The builder allocates the dash array and the caller frees it with QX_Free.
  QX_Free(pen.dashes, 0);
}

TEST(GdiRules, OnlyFivePointRectanglesClipAsRectangles) {
  CQX_PathPoints rect;
  // The rectangle's edges are rounded outward: left and top go down (10.2 to 10, 20.7 to 20), and
  // right and bottom go up (30.5 to 31, 40.1 to 41).
  rect.AppendRect(10.2f, 20.7f, 30.5f, 40.1f);
  QX_IntRect box;
  ASSERT_TRUE(QX_GetRectClip(rect, nullptr, &box));
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.right, 31);
  EXPECT_EQ(box.bottom, 41);
  // A closed three-point figure is not a rectangle, so no box is reported.
  CQX_PathPoints triangle;
  triangle.SetPointCount(3);
  triangle.SetPoint(0, 0, 0, QX_PT_MOVETO);
  triangle.SetPoint(1, 10, 0, QX_PT_LINETO);
  triangle.SetPoint(2, 0, 10, QX_PT_LINETO | QX_PT_CLOSEFIGURE);
  EXPECT_FALSE(QX_GetRectClip(triangle, nullptr, &box));
}

// ---- GDI+ paths ----

CQX_PathPoints MakePath(const std::vector<QX_PathPoint>& points) {
  // The point count is set first so SetPoint can fill each index in place.
  CQX_PathPoints path;
  path.SetPointCount(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    path.SetPoint(static_cast<int>(i), points[i].point_x, points[i].point_y, points[i].flag);
  return path;
}

TEST(GdiplusPath, TypesCloseMarksAndDots) {
  // Figure 1 closes twice: the mark moves to the later close point. Figure 2 is a dot.
  const CQX_PathPoints path = MakePath({{0, 0, QX_PT_MOVETO},
                                        {10, 0, QX_PT_LINETO | QX_PT_CLOSEFIGURE},
                                        {10, 10, QX_PT_LINETO},
                                        {0, 10, QX_PT_LINETO | QX_PT_CLOSEFIGURE},
                                        {5, 5, QX_PT_MOVETO},
                                        {5, 5, QX_PT_LINETO}});
  QX_GdiplusPathData data;
  ASSERT_TRUE(QX_BuildGdiplusPath(path, nullptr, &data));
  ASSERT_EQ(data.count, 6);
  // Type 0 starts a figure, 1 draws a line, and 0x80 marks the close. The close flag on point 1 is
  // dropped, and only the later close at point 3 keeps it.
  const uint8_t types[] = {0, 1, 1, 1 | 0x80, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data.types[i], types[i]) << i;
  // Index 10 is the x of the sixth point: the dot's end moves from 5 to 5.01, so the figure keeps
  // a drawable length.
  EXPECT_FLOAT_EQ(data.points[10], 5.01f);
  EXPECT_EQ(data.figure_count, 2);
  // The 0.01 nudge runs along x, so every segment, including the implicit close from (0, 10) to
  // (0, 0), stays horizontal or vertical.
  EXPECT_TRUE(data.axis_aligned);
}

TEST(GdiplusPath, AxisAlignmentAndTheCoordinateClamp) {
  struct Case {
    std::vector<QX_PathPoint> points;
    bool aligned;
  } cases[] = {
      {{{0, 0, QX_PT_MOVETO}, {10, 0, QX_PT_LINETO}, {10, 10, QX_PT_LINETO}}, true},
      {{{0, 0, QX_PT_MOVETO}, {10, 5, QX_PT_LINETO}}, false},
      {{{0, 0, QX_PT_MOVETO},
        {1, 1, QX_PT_BEZIERTO},
        {2, 1, QX_PT_BEZIERTO},
        {3, 0, QX_PT_BEZIERTO}},
       false},
      // Closing back from (10, 10) to (0, 0) draws a diagonal.
      {{{0, 0, QX_PT_MOVETO}, {10, 0, QX_PT_LINETO}, {10, 10, QX_PT_LINETO | QX_PT_CLOSEFIGURE}},
       false},
  };
  // A sloped line, any Bezier point, or a closing segment that runs diagonally clears
  // axis_aligned.
  for (const Case& c : cases) {
    QX_GdiplusPathData data;
    ASSERT_TRUE(QX_BuildGdiplusPath(MakePath(c.points), nullptr, &data));
    EXPECT_EQ(data.axis_aligned, c.aligned);
  }
  // Stored untransformed, but pulled in to the limit where the transform puts it beyond.
  const CQX_Matrix2x3 matrix(100, 0, 0, 100, 0, 0);
  QX_GdiplusPathData data;
  ASSERT_TRUE(QX_BuildGdiplusPath(MakePath({{1, 2, QX_PT_MOVETO}, {600, -700, QX_PT_LINETO}}),
                                  &matrix, &data));
  // Under the scale of 100, (1, 2) maps to (100, 200) and is stored as given. (600, -700) would
  // map to (60000, -70000), beyond the limit, so it is stored as (50000, -50000).
  EXPECT_FLOAT_EQ(data.points[0], 1);
  EXPECT_FLOAT_EQ(data.points[1], 2);
  EXPECT_FLOAT_EQ(data.points[2], 50000);
  EXPECT_FLOAT_EQ(data.points[3], -50000);
}

TEST(GdiplusPath, DashPairs) {
  struct Case {
    std::vector<float> dashes;
    float width;
    bool extending;
    float phase;
    std::vector<float> expected;
    float offset;
  } cases[] = {
      {{4, 2}, 2, false, 2, {2, 1}, 1},
      {{3}, 1, false, 0, {3, 3}, 0},                       // odd count: the last on is its off
      {{0, 0}, 1, false, 0, {0.1f, 0.1f}, 0},              // nothing at all becomes a fine pattern
      {{2, 1}, 1, true, 2, {3, 0.0f + 0}, 0},              // folded below
      {{3, 2, 0, 4, 5, 1}, 1, false, 0, {3, 6, 5, 1}, 0},  // (0, 4) folds into (3, 2)
      {{0, 4, 3, 2}, 1, false, 0, {3, 6}, 0},              // a leading zero pair folds forward
      {{2, 3}, 1, true, 3, {3, 2}, 2.5f},                  // extending caps
  };
  // Extending caps on (2, 1) give (3, 0), which has a zero member and no neighbour: kept alone.
  cases[3].expected = {3, 0};
  // Phase 2 with extending caps at width 1 becomes 1.5, half a width earlier. The last case
  // matches this, with phase 3 giving 2.5.
  cases[3].offset = 1.5f;
  // Other folding rules: an odd count repeats its last value as the off length, an all-zero
  // pattern becomes (0.1, 0.1), and a zero pair adds its off length to a neighbour. (3, 2) plus
  // (0, 4) gives (3, 6), and a leading (0, 4) before (3, 2) does the same.
  for (const Case& c : cases) {
    CQX_StrokeState stroke;
    // SetDashCount returns writable storage for the pattern, which the loop fills from the case.
    float* d = stroke.SetDashCount(static_cast<int>(c.dashes.size()));
    for (size_t i = 0; i < c.dashes.size(); ++i) d[i] = c.dashes[i];
    stroke.dash_phase = c.phase;
    QX_GdiplusDashes dashes;
    // Without extending caps, values and phase are divided by the width: (4, 2) at width 2 reads
    // (2, 1), and phase 2 becomes offset 1. Extending caps add one width to each on length and
    // take it from each off length: (2, 3) becomes (3, 2).
    ASSERT_TRUE(QX_BuildGdiplusDashes(stroke, c.width, c.extending, &dashes));
    ASSERT_EQ(dashes.count, static_cast<int>(c.expected.size())) << c.dashes.size();
    for (int i = 0; i < dashes.count; ++i) EXPECT_FLOAT_EQ(dashes.values[i], c.expected[i]) << i;
    EXPECT_FLOAT_EQ(dashes.offset, c.offset);
  }
}

TEST(GdiplusPath, SmoothingPenWidthAndSlivers) {
  CQX_StrokeState thin, thick;
  thick.line_width = 3;
  // Flag 0x200 turns smoothing off, and flag 0x4 leaves it as it is, whatever the other inputs.
  EXPECT_EQ(QX_ChooseGdiplusSmoothing(0x200 | 1, false, nullptr), QX_SMOOTHING_NONE);
  EXPECT_EQ(QX_ChooseGdiplusSmoothing(0x4 | 1, false, nullptr), QX_SMOOTHING_UNCHANGED);
  EXPECT_EQ(QX_ChooseGdiplusSmoothing(0, false, &thin), QX_SMOOTHING_ANTIALIAS);
  // With the second argument true, antialiasing depends on the stroke. It is on with no stroke and
  // flag 2, or with a 3-wide stroke, but a default stroke leaves smoothing unchanged.
  EXPECT_EQ(QX_ChooseGdiplusSmoothing(2, true, nullptr), QX_SMOOTHING_ANTIALIAS);
  EXPECT_EQ(QX_ChooseGdiplusSmoothing(0, true, &thick), QX_SMOOTHING_ANTIALIAS);
  EXPECT_EQ(QX_ChooseGdiplusSmoothing(0, true, &thin), QX_SMOOTHING_UNCHANGED);

  thin.line_width = 0.1f;
  const CQX_Matrix2x3 half(0.5f, 0, 0, 0.5f, 0, 0);
  // Under the half scale, a 0.1 width would be 0.05 device pixels. Without the last flag it is
  // raised to 2, which the matrix makes one device pixel. With the flag, the width is kept as
  // given.
  EXPECT_FLOAT_EQ(QX_GdiplusPenWidth(thin, &half, false), 2);  // one device pixel
  EXPECT_FLOAT_EQ(QX_GdiplusPenWidth(thin, &half, true), 0.1f);

  int from = -1, to = -1;
  const CQX_PathPoints sliver = MakePath(
      {{0, 0, QX_PT_MOVETO}, {10, 0, QX_PT_LINETO}, {10, 1, QX_PT_LINETO}, {0, 1, QX_PT_LINETO}});
  // The 10 by 1 quad is thin enough to be drawn as a line, and the reported indices are 0 and 1.
  ASSERT_TRUE(QX_FindThinQuadLine(sliver, nullptr, &from, &to));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 1);  // corners 1 and 2 lie one pixel apart
  const CQX_Matrix2x3 wide(1, 0, 0, 4, 0, 0);
  // Stretching y by 4 makes the quad four units tall under the matrix, so it no longer counts as
  // thin.
  EXPECT_FALSE(QX_FindThinQuadLine(sliver, &wide, &from, &to));
}

// ---- printer escapes ----

// A printer that answers the escapes of a script and records what it was sent.
class ScriptedPrinter : public IQX_PrinterEscapes {
 public:
  // A raster printer by default. The display case uses technology 1 and always expects level 0.
  int technology = QX_DT_RASPRINTER;
  std::vector<int> supported;
  // Returned as is for the identify escape, so a test can make it refuse with 0.
  int identify_result = 1;
  int feature_result = 1;
  // Written to the caller only when the PostScript-level feature is asked for with room for four
  // bytes.
  int32_t level = 3;
  std::vector<std::vector<uint8_t>> passthrough;

  int GetTechnology() override { return technology; }
  int Escape(int escape, const void* in, int in_size, void* out, int out_size) override {
    // The input holds the escape being asked about as a 4-byte integer. It counts as supported
    // only if it is listed in supported.
    if (escape == QX_ESC_QUERYESCSUPPORT) {
      int32_t asked;
      std::memcpy(&asked, in, 4);
      for (int s : supported)
        if (s == asked) return 1;
      return 0;
    }
    if (escape == QX_ESC_POSTSCRIPT_IDENTIFY) return identify_result;
    if (escape == QX_ESC_GET_PS_FEATURESETTING) {
      int32_t feature;
      std::memcpy(&feature, in, 4);
      // Any other feature, or an output buffer shorter than four bytes, is refused with -1.
      if (feature != QX_FEATURESETTING_PSLEVEL || out_size < 4) return -1;
      std::memcpy(out, &level, 4);
      return feature_result;
    }
    // Each packet is recorded whole, including its length prefix, and its full size is reported as
    // sent.
    if (escape == QX_ESC_PASSTHROUGH) {
      const uint8_t* bytes = static_cast<const uint8_t*>(in);
      passthrough.emplace_back(bytes, bytes + in_size);
      return in_size;
    }
    return 0;
  }
};

// Level 3 comes only from a supported feature-setting query that succeeds. A level of 0 there,
// data-only support, a refused identify, identify without feature setting, or a failed feature
// query all answer 2. A display, or a printer with no escapes, answers 0.
TEST(PrinterRules, PostScriptLevel) {
  struct Case {
    const char* name;
    int technology;
    std::vector<int> supported;
    int identify_result;
    int feature_result;
    int32_t level;
    int expected;
  } cases[] = {
      {"display", 1, {QX_ESC_GET_PS_FEATURESETTING}, 1, 1, 3, 0},
      {"feature setting level 3", QX_DT_RASPRINTER, {QX_ESC_GET_PS_FEATURESETTING}, 1, 1, 3, 3},
      {"feature setting level 0 answers 2",
       QX_DT_RASPRINTER,
       {QX_ESC_GET_PS_FEATURESETTING},
       1,
       1,
       0,
       2},
      {"data only", QX_DT_RASPRINTER, {QX_ESC_POSTSCRIPT_DATA}, 1, 1, 3, 2},
      {"no escape at all", QX_DT_RASPRINTER, {}, 1, 1, 3, 0},
      {"identify refused", QX_DT_RASPRINTER, {QX_ESC_POSTSCRIPT_IDENTIFY}, 0, 1, 3, 2},
      {"identify without feature setting",
       QX_DT_RASPRINTER,
       {QX_ESC_POSTSCRIPT_IDENTIFY},
       1,
       1,
       3,
       2},
      {"feature setting fails first, then answers after identify",
       QX_DT_RASPRINTER,
       {QX_ESC_POSTSCRIPT_IDENTIFY, QX_ESC_GET_PS_FEATURESETTING},
       1,
       0,
       3,
       2},
  };
  for (const Case& c : cases) {
    // A fresh printer per case keeps support lists and answers from carrying over.
    ScriptedPrinter printer;
    printer.technology = c.technology;
    printer.supported = c.supported;
    printer.identify_result = c.identify_result;
    printer.feature_result = c.feature_result;
    printer.level = c.level;
    EXPECT_EQ(QX_QueryPostScriptLevel(&printer), c.expected) << c.name;
  }
}

TEST(PrinterRules, PassthroughSendsCountedChunks) {
  // 3000 bytes go out as chunks of 1024, 1024 and 952. Each packet starts with its length as a
  // little-endian 16-bit count, followed by the bytes.
  std::vector<char> text(3000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  ScriptedPrinter printer;
  // The buffer holds one chunk plus the two length bytes.
  uint8_t buffer[QX_PASSTHROUGH_CHUNK + 2];
  QX_SendPassthrough(&printer, buffer, text.data(), static_cast<int>(text.size()));
  ASSERT_EQ(printer.passthrough.size(), 3u);
  const int sizes[] = {1024, 1024, 952};
  size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t>& packet = printer.passthrough[i];
    ASSERT_EQ(packet.size(), static_cast<size_t>(sizes[i]) + 2);
    EXPECT_EQ(packet[0] | (packet[1] << 8), sizes[i]);
    EXPECT_EQ(std::memcmp(packet.data() + 2, text.data() + offset, static_cast<size_t>(sizes[i])),
              0);
    offset += static_cast<size_t>(sizes[i]);
  }
  printer.passthrough.clear();
  // A length of -1 takes the string's own length: nine characters plus the two-byte count make 11.
  QX_SendPassthrough(&printer, buffer, "showpage\n", -1);
  ASSERT_EQ(printer.passthrough.size(), 1u);
  EXPECT_EQ(printer.passthrough[0].size(), 11u);
  printer.passthrough.clear();
  // A zero length sends no packet at all.
  QX_SendPassthrough(&printer, buffer, "", 0);
  EXPECT_TRUE(printer.passthrough.empty());
}

TEST(PrinterRules, TransformedOneBitCopyMatchesPillowsNearestNeighbour) {
  for (const auto& c : transformed_copy_expected::kCases) {
    CQX_DIBitmap source;
    // The mask flag picks the bit-mask format, otherwise 1bpp RGB. Pixels are set most significant
    // bit first within each byte.
    ASSERT_TRUE(source.Create(c.width, c.height, c.mask ? QX_DIB_BitMask : QX_DIB_1bppRgb));
    for (int y = 0; y < c.height; ++y) {
      uint8_t* row = source.GetScanline(y);
      for (int x = 0; x < c.width; ++x)
        if (c.source[y * c.width + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    const CQX_Matrix2x3 matrix(c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3], c.matrix[4],
                               c.matrix[5]);
    QX_IntRect rect;
    // Returns a new bitmap that the caller owns and deletes below, and fills rect with where it
    // lands.
    CQX_DIBitmap* out = QX_TransformedOneBitCopy(&source, matrix, &rect);
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(rect.left, c.left) << c.name;
    EXPECT_EQ(rect.top, c.top) << c.name;
    EXPECT_EQ(rect.right, c.right) << c.name;
    EXPECT_EQ(rect.bottom, c.bottom) << c.name;
    // The output's size must equal the reported rectangle.
    ASSERT_EQ(out->GetWidth(), c.right - c.left);
    ASSERT_EQ(out->GetHeight(), c.bottom - c.top);
    EXPECT_EQ(out->GetFormat(), source.GetFormat());
    int mismatches = 0;
    for (int y = 0; y < out->GetHeight(); ++y) {
      const uint8_t* row = out->GetScanline(y);
      for (int x = 0; x < out->GetWidth(); ++x) {
        // Bits are read most significant first, matching how the source rows were written.
        const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
        if (bit != c.expected[y * out->GetWidth() + x]) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name;
    delete out;
  }
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(4, 4, QX_DIB_8bppRgb));
  // An 8bpp source is refused even with an invertible matrix.
  EXPECT_EQ(QX_TransformedOneBitCopy(&gray, CQX_Matrix2x3(1, 1, 0, 1, 0, 0), nullptr), nullptr);
  CQX_DIBitmap bits;
  ASSERT_TRUE(bits.Create(4, 4, QX_DIB_1bppRgb));
  // The matrix (1, 2, 2, 4) has determinant 1x4 - 2x2 = 0, so there is no copy.
  EXPECT_EQ(QX_TransformedOneBitCopy(&bits, CQX_Matrix2x3(1, 2, 2, 4, 0, 0), nullptr), nullptr);
}

// ---- Windows face names ----

TEST(SystemFontRules, StandardFontsMapToWindowsFaces) {
  struct Case {
    const char* face;
    const char* windows;
    int bold, italic;
  } cases[] = {
      {"Helvetica-BoldOblique", "Arial", 1, 1},  {"Courier", "Courier New", 0, 0},
      {"Times-Italic", "Times New Roman", 0, 1}, {"Times-Bold", "Times New Roman", 1, 0},
      {"Courier-Oblique", "Courier New", 0, 1},
  };
  // Bold and italic come from the suffix: BoldOblique sets both, while Italic and Oblique set
  // italic only.
  for (const Case& c : cases) {
    CQX_ByteStr name;
    int bold = -1, italic = -1;
    ASSERT_TRUE(QX_MapStandardFontToWindows(c.face, &name, &bold, &italic)) << c.face;
    EXPECT_EQ(name, c.windows);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(italic, c.italic);
  }
  CQX_ByteStr name;
  int bold, italic;
  // Matching is case-sensitive, so the lowercase name is not mapped.
  EXPECT_FALSE(QX_MapStandardFontToWindows("helvetica", &name, &bold, &italic));  // exact case
  // Names outside the standard families return false.
  EXPECT_FALSE(QX_MapStandardFontToWindows("Symbol", &name, &bold, &italic));
}

TEST(SystemFontRules, JapaneseFaces) {
  struct Case {
    const char* face;
    int weight, pitch;
    const char* expected;
  } cases[] = {
      {"Foo-Mincho", 400, 0, "MS Mincho"},
      {"HeiseiPMincho", 400, 0, "MS PMincho"},
      {"\x82\x6F\x96\xBE\x92\xA9", 400, 0, "MS PMincho"},  // Ｐ明朝
      {"\x96\xBE\x92\xA9", 400, 0, "MS Mincho"},           // 明朝
      {"KozGoPro-Gothic", 400, 0, "MS Gothic"},
      {"MS UI Gothic", 400, 0, "MS UI Gothic"},
      {"FooPGothic", 400, 0, "MS PGothic"},
      {"HGSGothicM", 700, 0, "MS PGothic"},
      {"\x83\x53\x83\x56\x83\x62\x83\x4E", 400, 0, "MS Gothic"},  // ゴシック
      {"heiseimin-w3", 700, 0, "MS Mincho"},
      {"Jun101-Light", 400, 0x10, "MS Gothic"},
      {"Unknown", 400, 0, "MS PMincho"},
      {"Unknown", 700, 0x10, "MS PMincho"},
      {"Unknown", 700, 0, "MS PGothic"},
  };
  // The name picks the face where it matches: Mincho, PMincho, Gothic, PGothic and MS UI Gothic.
  // Unmatched names fall back by weight and pitch, and among these cases only weight 700 with
  // pitch 0 gives MS PGothic.
  for (const Case& c : cases)
    EXPECT_EQ(QX_ChooseJapaneseFace(c.face, c.weight, c.pitch), c.expected) << c.face;
  CQX_ByteStr chosen;
  // The default face is chosen only for names that match a rule. An unknown name returns false.
  EXPECT_TRUE(QX_ChooseJapaneseDefaultFace("RyuminPro-Mincho", &chosen));
  EXPECT_EQ(chosen, "MS Mincho");
  EXPECT_FALSE(QX_ChooseJapaneseDefaultFace("Unknown", &chosen));
}

// Counts each call through the context pointer and reports an installed face only for the prefix
// KaiTi.
CQX_ByteStr InstalledPrefix(void* context, const CQX_ByteStr& prefix) {
  ++*static_cast<int*>(context);
  return prefix == "KaiTi" ? CQX_ByteStr("KaiTi_GB2312") : CQX_ByteStr();
}

TEST(SystemFontRules, ChineseAndKoreanFaces) {
  // kaiti and fangsong outlive the loop, so a name looked up once is cached for the later cases.
  int lookups = 0;
  CQX_ByteStr kaiti, fangsong;
  struct Case {
    const char* face;
    int weight, pitch;
    const char* expected;
  } cases[] = {
      {"STKaiTi", 400, 0, "KaiTi_GB2312"},
      {"\xBF\xAC\xCC\xE5", 400, 0, "KaiTi_GB2312"},  // 楷体: from the cache this time
      {"FangSong_GB2312", 400, 0, "FangSong"},       // no installed FangSong face
      {"\xCB\xCE\xCC\xE5", 700, 0, "SimSun"},        // 宋体
      {"\xBA\xDA\xCC\xE5", 400, 0, "SimHei"},        // 黑体
      {"STSong-Light", 400, 0, "SimSun"},
      {"Unknown", 600, 0, "SimHei"},
      {"Unknown", 550, 0, "SimSun"},
      {"Unknown", 900, 0x10, "SimSun"},
  };
  // Two KaiTi names and one FangSong name make only two lookups. When FangSong has no installed
  // face, the plain name FangSong is used.
  for (const Case& c : cases) {
    EXPECT_EQ(QX_ChooseSimplifiedChineseFace(c.face, c.weight, c.pitch, &kaiti, &fangsong,
                                             InstalledPrefix, &lookups),
              c.expected)
        << c.face;
  }
  EXPECT_EQ(lookups, 2);  // once for KaiTi, once for FangSong
  // The Light weight maps to MingLiU and Medium to PMingLiU.
  EXPECT_EQ(QX_ChooseTraditionalChineseFace("MSung-Light"), "MingLiU");
  EXPECT_EQ(QX_ChooseTraditionalChineseFace("MHei-Medium"), "PMingLiU");
}

TEST(SystemFontRules, TrueTypeSignaturesAndFragmentBounds) {
  struct Case {
    const char* head;
    bool accepted;
  } cases[] = {
      {"\x00\x01\x00\x00", true},
      {"\x00\x02\x00\x00", true},
      {"OTTO", true},
      {"true", true},
      {"ttcf", true},
      {"\x80\x01xx", true},
      {"%!PS", true},
      {"wOFF", false},
      {"\x00\x01\x00\x01", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QX_IsTrueTypeSignature(reinterpret_cast<const uint8_t*>(c.head), 4), c.accepted);
  // Fewer than four bytes is rejected even when the bytes are a known tag.
  EXPECT_FALSE(QX_IsTrueTypeSignature(reinterpret_cast<const uint8_t*>("OTTO"), 3));

  // The arguments are offset, size and total. A fragment is accepted when offset plus size does
  // not exceed the total.
  EXPECT_TRUE(QX_FontFragmentInBounds(100, 0, 100));   // offset = size, nothing read
  EXPECT_FALSE(QX_FontFragmentInBounds(101, 0, 100));  // one byte beyond
  EXPECT_TRUE(QX_FontFragmentInBounds(40, 60, 100));
  EXPECT_FALSE(QX_FontFragmentInBounds(40, 61, 100));
  // Offset 1 plus UINT64_MAX would wrap to 0 and pass a naive sum check, but here it is rejected.
  EXPECT_FALSE(QX_FontFragmentInBounds(1, UINT64_MAX, 100));  // no wrap-around
}

// ---- owned objects ----

struct Counted {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  // The destructor is virtual, so deleting through a Counted pointer still runs CountedChild's
  // destructor, and each destruction bumps the counter once.
  virtual ~Counted() { ++*deaths_; }
  int* deaths_;
};
struct CountedChild : Counted {
  using Counted::Counted;
};

TEST(OwnedObject, ReleaseDeletesThroughTheVirtualDestructorOnce) {
  int deaths = 0;
  Counted* held = new CountedChild(&deaths);
  // Release deletes the object and nulls the holder. A second release of the now-empty holder
  // deletes nothing.
  QX_ReleaseOwnedObject(&held);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(held, nullptr);
  QX_ReleaseOwnedObject(&held);  // an empty holder
  EXPECT_EQ(deaths, 1);
}

}  // namespace

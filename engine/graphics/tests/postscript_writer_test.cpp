/*
 * Tests the PostScript writer by capturing everything it sends into a string sink and matching the
 * text for the procedure set, colour and line-state caching, path and clip text, image headers,
 * Type 3 glyph fonts and document structure. The fixture builds the graphics module and a codec
 * manager, then opens an output run whose procedure set it discards, so each test sees only its
 * own drawing. `Sent` clears the sink, runs a lambda and returns what the lambda made the writer
 * send. Glyph tests install a square-outline source so no real face is needed. Tests that need no
 * codecs, or need a run not yet open, build their own writer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "codec/codec_module_manager.h"
#include "graphics/dib_bitmap.h"
#include "graphics/font_manager.h"
#include "graphics/graphics_module.h"
#include "graphics/loaded_font.h"
#include "postscript_test_support.h"

namespace {

// Searching again from pos + 1 lets matches overlap, so "aa" is counted twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
  return n;
}

// The size check comes first so that size() - tail.size() can never wrap around.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A writer over a string sink, with the graphics module and its codec modules in place.
class PSWriterTest : public ::testing::Test {
 protected:
  // The codec manager is attached before Init because image tests rely on it for their compression
  // filters. If its ASSERT fails, SetUp returns before Init.
  void SetUp() override {
    CQX_GraphicsModule::Create();
    codecs_ = CCodec_ModuleManager::Create();
    ASSERT_NE(codecs_, nullptr);
    CQX_GraphicsModule::Get()->SetCodecModule(codecs_);
    Init(3);
  }
  // Detaches the codec manager before destroying it, then destroys the module last, in the reverse
  // of SetUp's order.
  void TearDown() override {
    CQX_GraphicsModule::Get()->SetCodecModule(nullptr);
    CCodec_ModuleManager::Destroy(codecs_);
    CQX_GraphicsModule::Destroy();
  }
  // A 100 by 100 page gives the initial clip box (0, 0, 100, 100). BeginOutput writes the
  // procedure set, which is cleared so that comparisons start at the test's own output.
  void Init(int level) {
    writer_.Init(&out_, level, 100, 100, false);
    writer_.BeginOutput();
    out_.Clear();
  }
  // Everything sent by `draw`.
  template <typename F>
  std::string Sent(F draw) {
    // Clearing first keeps earlier output, such as a preceding draw, out of the returned text.
    out_.Clear();
    draw();
    return out_.Text();
  }

  CCodec_ModuleManager* codecs_ = nullptr;
  StringPSOutput out_;
  CQX_PostScriptWriter writer_;
  CQX_StrokeState stroke_;
};

// AppendRect gets bottom before top, so the path starts at (l, b). Rect(1, 1, 5, 5) is written as
// "1 5 m 1 1 l ...", and the clip box it yields has top 1 and bottom 5.
CQX_PathPoints Rect(float l, float t, float r, float b) {
  CQX_PathPoints path;
  path.AppendRect(l, b, r, t);
  return path;
}

// With no run open, BeginOutput writes the procedure set and returns 1. A second BeginOutput
// during the run adds nothing, since the size stays the same. A second EndOutput adds no restore.
// A new run writes the procedure set again, which makes two copies.
TEST(PSWriterProcSet, IsWrittenOnceInsideOneSaveRestore) {
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, 2, 10, 10, false);
  EXPECT_EQ(writer.BeginOutput(), 1);
  const std::string procset = out.Text();
  EXPECT_EQ(procset.size(), 648u);
  EXPECT_EQ(procset.rfind("\nsave\n/im/initmatrix load def\n", 0), 0u);
  EXPECT_TRUE(EndsWith(procset, "/sm/setmatrix load def\n"));
  writer.BeginOutput();
  EXPECT_EQ(out.Text().size(), 648u);
  writer.EndOutput();
  EXPECT_TRUE(EndsWith(out.Text(), "\nrestore\n"));
  writer.EndOutput();
  EXPECT_EQ(Count(out.Text(), "\nrestore\n"), 1);
  writer.BeginOutput();
  EXPECT_EQ(Count(out.Text(), "/im/initmatrix"), 2);
}

// The second draw of the same red writes no rg. RestoreState(true) ends the saved state, so the
// writer no longer trusts its cached colour and writes rg again.
TEST_F(PSWriterTest, SameColourIsWrittenOnceUntilRestore) {
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  writer_.SaveState();
  std::string text = Sent([&] {
    writer_.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
    writer_.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
  });
  EXPECT_EQ(Count(text, " rg\n"), 1);
  EXPECT_NE(text.find("1 0 0 rg\n"), std::string::npos);
  writer_.RestoreState(true);
  text = Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr); });
  EXPECT_EQ(Count(text, " rg\n"), 1);
}

// The first run caches red and width 3. After EndOutput and BeginOutput both must be written again
// even though they did not change.
TEST_F(PSWriterTest, OutputRunsRestoreColourAndLineState) {
  // The end of an output run restores the interpreter's state: a red fill and a thick stroke of
  // the next run must be set again, or the interpreter draws them black and thin.
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  stroke_.line_width = 3;
  writer_.DrawPath(&path, nullptr, &stroke_, 0xFFFF0000, 0xFFFF0000, 2, 0, nullptr);
  writer_.EndOutput();
  writer_.BeginOutput();
  const std::string text = Sent(
      [&] { writer_.DrawPath(&path, nullptr, &stroke_, 0xFFFF0000, 0xFFFF0000, 2, 0, nullptr); });
  EXPECT_NE(text.find("1 0 0 rg\n"), std::string::npos);
  EXPECT_NE(text.find("3 w\n"), std::string::npos);
}

// The k line replaces the colour the interpreter holds, so the following red RGB fill cannot be
// skipped as a repeat of the earlier red.
TEST_F(PSWriterTest, ColourOfTheOtherKindMakesTheCacheStale) {
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  writer_.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
  // A CMYK fill (alpha flag's colour-type byte set, alpha 255) on an RGB writer.
  std::string text =
      Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 2, 0x1FF, nullptr); });
  EXPECT_NE(text.find("1 0 0 0 k\n"), std::string::npos);
  text = Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr); });
  EXPECT_NE(text.find("1 0 0 rg\n"), std::string::npos);
}

// Fill mode 1 ends with "F" and mode 2 with "f", the same split as W* and W in clipping. With both
// fill and stroke, the fill is wrapped in "q F Q" so the path survives for the stroke. A stroke
// under a matrix saves it with "mx", concatenates, strokes untransformed points and restores with
// "sm".
TEST_F(PSWriterTest, FillModesAndStrokeOrder) {
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  std::string text =
      Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFF0000FF, 0, 1, 0, nullptr); });
  EXPECT_TRUE(EndsWith(text, "0 0 1 rg\nF\n"));
  text = Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFF00FF00, 0, 2, 0, nullptr); });
  EXPECT_TRUE(EndsWith(text, "f\n"));
  text = Sent(
      [&] { writer_.DrawPath(&path, nullptr, &stroke_, 0xFFFF0000, 0xFF000000, 1, 0, nullptr); });
  EXPECT_TRUE(EndsWith(text, "1 0 0 rg\nq F Q 0 0 0 rg\ns\n")) << text;
  CQX_Matrix2x3 matrix(2, 0, 0, 2, 3, 4);
  text = Sent([&] { writer_.DrawPath(&path, &matrix, &stroke_, 0, 0xFF000000, 0, 0, nullptr); });
  EXPECT_NE(text.find("mx Cm [2 0 0 2 3 4]cm 1 5 m 1 1 l "), std::string::npos) << text;
  EXPECT_TRUE(EndsWith(text, "s sm\n"));
}

// Without a stroke the points are transformed before writing: (1, 5) becomes (2*1+10, 2*5+20) =
// (12, 30) and (1, 1) becomes (12, 22). No cm is written.
TEST_F(PSWriterTest, FillWithoutStrokeIsTransformedByTheMatrix) {
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  CQX_Matrix2x3 matrix(2, 0, 0, 2, 10, 20);
  std::string text =
      Sent([&] { writer_.DrawPath(&path, &matrix, nullptr, 0xFF000000, 0, 2, 0, nullptr); });
  EXPECT_EQ(text.rfind("12 30 m 12 22 l ", 0), 0u) << text;
  EXPECT_EQ(text.find("cm"), std::string::npos);
}

// Each case returns 0 before anything is written, not even a colour or line setting.
TEST_F(PSWriterTest, TranslucentOrInvisiblePathsAreRefusedWithoutOutput) {
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  struct Case {
    uint32_t fill, stroke;
    int alpha_flag;
  } cases[] = {
      {0x80FF0000, 0, 0},           // half-transparent fill
      {0xFF000000, 0x40000000, 0},  // translucent stroke
      {0, 0, 0},                    // nothing to draw
      {0xFF000000, 0, 0x17F},       // CMYK with fill alpha 0x7F
  };
  for (const Case& c : cases) {
    std::string text = Sent([&] {
      EXPECT_EQ(
          writer_.DrawPath(&path, nullptr, &stroke_, c.fill, c.stroke, 2, c.alpha_flag, nullptr),
          0);
    });
    EXPECT_EQ(text, "");
  }
}

// Point 0 is a move and points 1 to 25 are lines. Line breaks follow points 10 and 20 only, so
// exactly two " l\n" occur.
TEST_F(PSWriterTest, LongPolylineBreaksAfterEveryTenthPoint) {
  CQX_PathPoints path;
  ASSERT_TRUE(path.SetPointCount(26));
  path.SetPoint(0, 0, 0, QX_PT_MOVETO);
  for (int i = 1; i < 26; ++i) path.SetPoint(i, static_cast<float>(i), 1, QX_PT_LINETO);
  std::string text =
      Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr); });
  EXPECT_EQ(text.rfind("0 0 m 1 1 l 2 1 l ", 0), 0u) << text;
  EXPECT_NE(text.find("10 1 l\n11 1 l "), std::string::npos);
  EXPECT_NE(text.find("20 1 l\n21 1 l "), std::string::npos);
  EXPECT_EQ(Count(text, " l\n"), 2);
}

// Three Bezier points make one "c", and a close-figure flag appends "h" and a line break. The
// expected text pins the spacing and breaks around the second figure's move.
TEST_F(PSWriterTest, PathTextForCurvesClosedFiguresAndLaterMoves) {
  CQX_PathPoints path;
  ASSERT_TRUE(path.SetPointCount(9));
  path.SetPoint(0, 0, 0, QX_PT_MOVETO);
  path.SetPoint(1, 1, 2, QX_PT_BEZIERTO);
  path.SetPoint(2, 3, 4, QX_PT_BEZIERTO);
  path.SetPoint(3, 5, 6, QX_PT_BEZIERTO);
  path.SetPoint(4, 7, 8, QX_PT_LINETO | QX_PT_CLOSEFIGURE);
  path.SetPoint(5, 9, 9, QX_PT_MOVETO);
  path.SetPoint(6, 1, 1, QX_PT_BEZIERTO);
  path.SetPoint(7, 2, 2, QX_PT_BEZIERTO);
  path.SetPoint(8, 3, 3, QX_PT_BEZIERTO | QX_PT_CLOSEFIGURE);
  std::string text =
      Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr); });
  EXPECT_EQ(text.rfind("0 0 m 1 2 3 4 5 6 c\n7 8 l h\n9 9 m \n1 1 2 2 3 3 c h\n", 0), 0u) << text;
}

// The first stroke writes cap, dash, join, width and miter in that order, and an identical second
// stroke writes none. Changing the dashes and join writes only those two lines. After a save and a
// restore the writer forgets all five and writes them again with the current values, including the
// phase of 2.
TEST_F(PSWriterTest, LineStateIsWrittenChangeOnly) {
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  stroke_.line_width = 2;
  std::string text =
      Sent([&] { writer_.DrawPath(&path, nullptr, &stroke_, 0, 0xFF000000, 0, 0, nullptr); });
  EXPECT_EQ(text.rfind("0 J\n[]0 d\n0 j\n2 w\n10 M\n", 0), 0u) << text;
  text = Sent([&] { writer_.DrawPath(&path, nullptr, &stroke_, 0, 0xFF000000, 0, 0, nullptr); });
  EXPECT_EQ(text.rfind("1 5 m ", 0), 0u) << text;
  float* dashes = stroke_.SetDashCount(2);
  ASSERT_NE(dashes, nullptr);
  dashes[0] = 3;
  dashes[1] = 1;
  stroke_.line_join = 1;
  text = Sent([&] { writer_.DrawPath(&path, nullptr, &stroke_, 0, 0xFF000000, 0, 0, nullptr); });
  EXPECT_EQ(text.rfind("[3 1 ]0 d\n1 j\n1 5 m ", 0), 0u) << text;
  // A new phase alone moves the dash pattern and must reach the page.
  stroke_.dash_phase = 2;
  text = Sent([&] { writer_.DrawPath(&path, nullptr, &stroke_, 0, 0xFF000000, 0, 0, nullptr); });
  EXPECT_EQ(text.rfind("[3 1 ]2 d\n1 5 m ", 0), 0u) << text;
  writer_.SaveState();
  writer_.RestoreState(false);
  text = Sent([&] { writer_.DrawPath(&path, nullptr, &stroke_, 0, 0xFF000000, 0, 0, nullptr); });
  EXPECT_EQ(text.rfind("0 J\n[3 1 ]2 d\n1 j\n2 w\n10 M\n", 0), 0u) << text;
}

// The clip box starts as the whole page.
TEST_F(PSWriterTest, ClipsNarrowTheClipBoxAndRestoreBringsItBack) {
  EXPECT_EQ(writer_.GetClipBox(), QX_IntRect(0, 0, 100, 100));
  writer_.SaveState();
  CQX_PathPoints path = Rect(10.5f, 20.2f, 40.1f, 60.7f);
  std::string text = Sent([&] { writer_.ClipFilledPath(&path, nullptr, 2); });
  EXPECT_TRUE(EndsWith(text, "W n\n"));
  // The fractional rectangle is rounded outward: 10.5 to 10, 20.2 to 20, 40.1 to 41, 60.7 to 61.
  EXPECT_EQ(writer_.GetClipBox(), QX_IntRect(10, 20, 41, 61));
  writer_.SaveState();
  CQX_PathPoints line;
  ASSERT_TRUE(line.SetPointCount(2));
  line.SetPoint(0, 0, 30, QX_PT_MOVETO);
  line.SetPoint(1, 100, 30, QX_PT_LINETO);
  stroke_.line_width = 4;
  // The matrix moves the line from y 30 to y 35. A width of 4 covers at least 33 to 37, and the
  // stroke box may be wider, which is why only bounds are checked. Left and right stay at 10 and
  // 41 because the new clip intersects the old box.
  CQX_Matrix2x3 matrix(1, 0, 0, 1, 0, 5);
  text = Sent([&] { writer_.ClipStrokedPath(&line, &matrix, &stroke_); });
  EXPECT_NE(text.find("mx Cm [1 0 0 1 0 5]cm 0 30 m 100 30 l "), std::string::npos) << text;
  EXPECT_TRUE(EndsWith(text, "strokepath W n sm\n"));
  const QX_IntRect box = writer_.GetClipBox();
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 41);
  EXPECT_LE(box.top, 33);
  EXPECT_GE(box.bottom, 37);
  // RestoreState(true) writes a grestore followed by a new gsave, returning to the box after the
  // first clip while keeping one level saved.
  EXPECT_EQ(Sent([&] { writer_.RestoreState(true); }), "Q\nq\n");
  EXPECT_EQ(writer_.GetClipBox(), QX_IntRect(10, 20, 41, 61));
  // This pops that new gsave, and the box is still the one the first clip made.
  writer_.RestoreState(false);
  EXPECT_EQ(writer_.GetClipBox(), QX_IntRect(10, 20, 41, 61));
  // This pops the first SaveState and brings back the full page box.
  EXPECT_EQ(Sent([&] { writer_.RestoreState(false); }), "Q\n");
  EXPECT_EQ(writer_.GetClipBox(), QX_IntRect(0, 0, 100, 100));
  // Fill mode 1 clips with the even-odd form "W*".
  text = Sent([&] { writer_.ClipFilledPath(&path, nullptr, 1); });
  EXPECT_TRUE(EndsWith(text, "W* n\n"));
  // Nothing left to restore: no unmatched grestore.
  writer_.RestoreState(false);
  EXPECT_EQ(Sent([&] { writer_.RestoreState(false); }), "");
}

TEST(PSWriterDeviceClip, IsWrittenInEveryRunAndOutlivesTheRunsOwnClips) {
  // The restore that ends a run discards every clip and saved state of the run: the device clip
  // must be written again in the next run, and only it may be taken as in force there.
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, 2, 100, 100, false);
  CQX_PathPoints device = Rect(10, 10, 60, 90);
  // With no run open, SetDeviceClip returns true and writes nothing, but the clip box already
  // narrows to the device clip.
  ASSERT_TRUE(writer.SetDeviceClip(&device, 2));
  EXPECT_EQ(out.Text(), "");  // no run is open yet
  EXPECT_EQ(writer.GetClipBox(), QX_IntRect(10, 10, 60, 90));
  const std::string device_clip = "10 90 m 10 10 l 60 10 l 60 90 l 10 90 l h\nW n\n";
  // In each of the two runs, BeginOutput writes the procedure set followed by the device clip. A
  // narrower clip from inside the run stops counting once EndOutput is called.
  for (int run = 0; run < 2; ++run) {
    out.Clear();
    writer.BeginOutput();
    EXPECT_EQ(out.Text().size(), 648u + device_clip.size()) << run;
    EXPECT_TRUE(EndsWith(out.Text(), device_clip)) << run << out.Text();
    EXPECT_EQ(writer.GetClipBox(), QX_IntRect(10, 10, 60, 90)) << run;
    writer.SaveState();
    CQX_PathPoints narrow = Rect(20, 30, 40, 50);
    writer.ClipFilledPath(&narrow, nullptr, 1);
    EXPECT_EQ(writer.GetClipBox(), QX_IntRect(20, 30, 40, 50)) << run;
    writer.EndOutput();
    EXPECT_EQ(writer.GetClipBox(), QX_IntRect(10, 10, 60, 90)) << run;
    // The run's gsave went with the restore: no grestore is left to match it.
    out.Clear();
    writer.RestoreState(false);
    EXPECT_EQ(Count(out.Text(), "Q\n"), 0) << run;
    writer.EndOutput();
  }
  // Set inside an open run, the clip is written at once.
  CQX_PostScriptWriter open_writer;
  out.Clear();
  open_writer.Init(&out, 2, 100, 100, false);
  open_writer.BeginOutput();
  ASSERT_TRUE(open_writer.SetDeviceClip(&device, 2));
  EXPECT_TRUE(EndsWith(out.Text(), device_clip));
  // An empty path and a null path are both rejected with false.
  CQX_PathPoints empty;
  EXPECT_FALSE(open_writer.SetDeviceClip(&empty, 2));
  EXPECT_FALSE(open_writer.SetDeviceClip(nullptr, 2));
}

// Image headers for the pixel formats and sizes that pick the data path.
struct ImageCase {
  const char* name;
  // One of the QX_DIB_ pixel formats.
  int format;
  int width, height;
  // The language level passed to Init, which decides between the Flate and RunLength filters.
  int level;
  const char* expected;  // the text between the image size and the data
};

// Reuses the writer fixture and takes one ImageCase per instance.
class PSImageTest : public PSWriterTest, public ::testing::WithParamInterface<ImageCase> {};

// Init is called again with the case's level, which opens a fresh writer state for that level.
TEST_P(PSImageTest, HeaderNamesTheFilterAndComponents) {
  const ImageCase& c = GetParam();
  Init(c.level);
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(c.width, c.height, c.format));
  // Runs of equal bytes compress with either filter.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < bitmap.GetPitch(); ++x)
      bitmap.GetScanline(y)[x] = static_cast<uint8_t>(x / 16);
  std::string text =
      Sent([&] { EXPECT_EQ(writer_.DrawBitmap(&bitmap, 0xFF000000, 5, 6, 0, nullptr), 1); });
  // A mask sets its colour first.
  if (text.rfind("q\n0 0 0 rg\n", 0) == 0) text.erase(2, 9);
  // The cm matrix flips y so that row 0 lands at the top. For a 20 by 20 image at (5, 6) the head
  // is "q\n[20 0 0 -20 5 26]cm 20 20".
  const std::string head = std::string("q\n[") + std::to_string(c.width) + " 0 0 -" +
                           std::to_string(c.height) + " 5 " + std::to_string(6 + c.height) +
                           "]cm " + std::to_string(c.width) + " " + std::to_string(c.height);
  ASSERT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 200);
  // Compares only as many characters as the expected header has, because the encoded data follows
  // it.
  EXPECT_EQ(text.substr(head.size(), std::string(c.expected).size()), c.expected) << c.name;
  EXPECT_TRUE(EndsWith(text, "~>\nQ\n"));
}

// The rows pin the filter chosen by format, size and level: Flate at level 3 and RunLength at
// level 2 for 20 by 20 RGB, no compression for the smaller or one-row images, and CCITT group 4
// for 1-bit images and masks at level 2. Rgb32 still gives three components and an unpaletted
// 8-bit image gives one.
INSTANTIATE_TEST_SUITE_P(
    Formats, PSImageTest,
    ::testing::Values(
        ImageCase{"rgb_flate", QX_DIB_Rgb, 20, 20, 3,
                  " 8[20 0 0 -20 0 20]currentfile/ASCII85Decode filter /FlateDecode filter "
                  "false 3 colorimage\n"},
        ImageCase{"rgb_runlength", QX_DIB_Rgb, 20, 20, 2,
                  " 8[20 0 0 -20 0 20]currentfile/ASCII85Decode filter /RunLengthDecode "
                  "filter false 3 colorimage\n"},
        ImageCase{"rgb_small_raw", QX_DIB_Rgb, 10, 10, 3,
                  " 8[10 0 0 -10 0 10]currentfile/ASCII85Decode filter false 3 colorimage\n"},
        ImageCase{"rgb32_three_components", QX_DIB_Rgb32, 4, 4, 3,
                  " 8[4 0 0 -4 0 4]currentfile/ASCII85Decode filter false 3 colorimage\n"},
        ImageCase{"gray_one_component", QX_DIB_8bppRgb, 4, 4, 3,
                  " 8[4 0 0 -4 0 4]currentfile/ASCII85Decode filter false 1 colorimage\n"},
        ImageCase{"cmyk_four_components", QX_DIB_Cmyk, 4, 4, 2,
                  " 8[4 0 0 -4 0 4]currentfile/ASCII85Decode filter false 4 colorimage\n"},
        ImageCase{"one_bit_wide_row", QX_DIB_1bppRgb, 100, 1, 3,
                  " 1[100 0 0 -1 0 1]currentfile/ASCII85Decode filter false 1 colorimage\n"},
        ImageCase{"one_bit_group4", QX_DIB_1bppRgb, 12, 12, 2,
                  " 1[12 0 0 -12 0 12]currentfile/ASCII85Decode filter <</K -1/EndOfBlock "
                  "false/Columns 12/Rows 12>>/CCITTFaxDecode filter false 1 colorimage\n"},
        ImageCase{"mask_group4", QX_DIB_BitMask, 12, 12, 2,
                  " true[12 0 0 -12 0 12]currentfile/ASCII85Decode filter <</K -1/EndOfBlock "
                  "false/Columns 12/Rows 12>>/CCITTFaxDecode filter iM\n"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// DrawStretchedBitmap takes left, top, width and height after the colour. DCTDecode appears only
// when QX_PS_FLAG_JPEG is passed.
TEST_F(PSWriterTest, JpegIsUsedOnlyWhenAsked) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(16, 16, QX_DIB_Rgb));
  std::memset(bitmap.GetBuffer(), 0x80, static_cast<size_t>(bitmap.GetPitch()) * 16);
  std::string text = Sent([&] {
    EXPECT_EQ(writer_.DrawStretchedBitmap(&bitmap, 0, 0, 0, 16, 16, QX_PS_FLAG_JPEG, 0, nullptr),
              1);
  });
  EXPECT_NE(text.find("]currentfile/ASCII85Decode filter /DCTDecode filter false 3 colorimage\n"),
            std::string::npos)
      << text.substr(0, 200);
  text = Sent([&] { writer_.DrawStretchedBitmap(&bitmap, 0, 0, 0, 16, 16, 0, 0, nullptr); });
  EXPECT_EQ(text.find("DCTDecode"), std::string::npos);
}

// The same format gives one component without a palette (see gray_one_component). Setting a
// palette entry makes the image be written as three-component RGB.
TEST_F(PSWriterTest, PalettedImagesBecomeRgb) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 4, QX_DIB_8bppRgb));
  bitmap.SetPaletteEntry(0, 0xFF102030);
  std::string text = Sent([&] { writer_.DrawBitmap(&bitmap, 0xFF000000, 0, 0, 0, nullptr); });
  EXPECT_NE(text.find("false 3 colorimage\n"), std::string::npos) << text;
}

// The red fill before the mask leaves red in the colour cache, so the mask's blue has to be
// written inside its own q and Q.
TEST_F(PSWriterTest, MaskSetsTheColourAndForgetsIt) {
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(8, 8, QX_DIB_BitMask));
  CQX_PathPoints path = Rect(1, 1, 5, 5);
  writer_.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
  std::string text =
      Sent([&] { EXPECT_EQ(writer_.DrawBitmap(&mask, 0xFF0000FF, 0, 0, 0, nullptr), 1); });
  // The 8 by 8 bit mask holds 8 zero bytes, which ASCII85 writes as two "z" groups.
  EXPECT_EQ(text,
            "q\n0 0 1 rg\n[8 0 0 -8 0 8]cm 8 8 true[8 0 0 -8 0 8]currentfile/"
            "ASCII85Decode filter iM\nzz~>\nQ\n");
  // The mask's colour ended with its grestore.
  text = Sent([&] { writer_.DrawPath(&path, nullptr, nullptr, 0xFF0000FF, 0, 2, 0, nullptr); });
  EXPECT_NE(text.find("0 0 1 rg\n"), std::string::npos);
}

// ARGB, byte masks and a translucent mask colour are refused with 0 before any output.
TEST_F(PSWriterTest, ImagesThatCannotBeExpressedAreRefused) {
  CQX_DIBitmap argb, byte_mask, mask;
  ASSERT_TRUE(argb.Create(4, 4, QX_DIB_Argb));
  ASSERT_TRUE(byte_mask.Create(4, 4, QX_DIB_ByteMask));
  ASSERT_TRUE(mask.Create(4, 4, QX_DIB_BitMask));
  std::string text = Sent([&] {
    EXPECT_EQ(writer_.DrawBitmap(&argb, 0xFF000000, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(writer_.DrawBitmap(&byte_mask, 0xFF000000, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(writer_.DrawBitmap(&mask, 0x80000000, 0, 0, 0, nullptr), 0);
  });
  EXPECT_EQ(text, "");
  // The determinant is 0*5 - 0*0 = 0, so the image has no area. The call still reports success but
  // writes nothing.
  CQX_Matrix2x3 flat(0, 0, 0, 5, 0, 0);
  text = Sent([&] {
    EXPECT_EQ(writer_.DrawTransformedBitmap(&mask, 0xFF000000, &flat, 0, 0, nullptr), 1);
  });
  EXPECT_EQ(text, "");
}

TEST_F(PSWriterTest, StretchedBitmapPlacesTheUnitSquare) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2, QX_DIB_Rgb));
  std::string text =
      Sent([&] { writer_.DrawStretchedBitmap(&bitmap, 0, 10, 20, 30, 40, 0, 0, nullptr); });
  EXPECT_EQ(text.rfind("q\n[30 0 0 -40 10 60]cm 2 2 8[", 0), 0u) << text;
}

// Glyph runs over square outlines.
class PSGlyphTest : public PSWriterTest {
 protected:
  // The base SetUp must run first so that the writer exists in its initialised state when the
  // source is attached.
  void SetUp() override {
    PSWriterTest::SetUp();
    writer_.SetGlyphOutlineSource(&source_);
  }
  // Builds a position from the index and origin and leaves the other fields, such as the adjust
  // matrix, at their defaults.
  QX_GlyphPosition Glyph(uint32_t index, float x, float y) {
    QX_GlyphPosition g;
    g.glyph_index = index;
    g.origin_x = x;
    g.origin_y = y;
    return g;
  }
  CQX_LoadedFont font_object_;  // no face: the square source gives the outlines
  CQX_LoadedFont* font_ = &font_object_;
  SquareGlyphSource source_;
  // Identity matrix, so the "cm" in the show text is [1 0 0 1 0 0].
  CQX_Matrix2x3 matrix_{1, 0, 0, 1, 0, 0};
};

// The first glyph defines font /X0, then adds a CharProc named /0 from the square outline, maps
// code 0 to it in the Encoding, and only then shows it as <00> at (3, 4) and size 12. The glyph
// cache is acquired and released once for the run.
TEST_F(PSGlyphTest, FirstGlyphDefinesTheFontThenItsProcedureThenShows) {
  QX_GlyphPosition g = Glyph(5, 3, 4);
  std::string text = Sent([&] {
    EXPECT_EQ(writer_.DrawGlyphRun(1, &g, font_, nullptr, &matrix_, 12, 0xFF000000, 0, nullptr), 1);
  });
  const size_t font_def = text.find("/X0 exch definefont pop\n");
  const size_t proc = text.find("/X0 Ff/CharProcs get begin/0{n 0 0 m\n0 0.5 l\n");
  const size_t encoding = text.find("f}bind def end\n/X0 Ff/Encoding get 0/0 put\n");
  const size_t show = text.find("q[1 0 0 1 0 0]cm\n/X0 12 Sf 3 4 m<00>Tj\nQ\n");
  ASSERT_NE(font_def, std::string::npos) << text;
  ASSERT_NE(proc, std::string::npos) << text;
  ASSERT_NE(encoding, std::string::npos) << text;
  ASSERT_NE(show, std::string::npos) << text;
  EXPECT_LT(font_def, proc);
  EXPECT_LT(encoding, show);
  EXPECT_EQ(text.find("8 dict begin/FontType 3 def"), 9u);  // after the colour "0 0 0 rg\n"
  EXPECT_EQ(source_.acquired_, 1);
  EXPECT_EQ(source_.released_, 1);
  // Shown again: no second definition.
  text = Sent(
      [&] { writer_.DrawGlyphRun(1, &g, font_, nullptr, &matrix_, 12, 0xFF000000, 0, nullptr); });
  // Shown again, only the show text is written. The lookup count staying at 1 shows the outline is
  // not fetched a second time.
  EXPECT_EQ(text, "q[1 0 0 1 0 0]cm\n/X0 12 Sf 3 4 m<00>Tj\nQ\n");
  EXPECT_EQ(source_.lookups_, 1);
}

// Glyphs 1 to 11 take codes 0 to 10, so glyph 11 is shown with code 10 as hex "0A".
TEST_F(PSGlyphTest, CodeTenIsShownAsHex0A) {
  std::string text;
  for (uint32_t i = 1; i <= 11; ++i) {
    QX_GlyphPosition g = Glyph(i, 0, 0);
    text = Sent(
        [&] { writer_.DrawGlyphRun(1, &g, font_, nullptr, &matrix_, 1, 0xFF000000, 0, nullptr); });
  }
  EXPECT_NE(text.find("m<0A>Tj\n"), std::string::npos) << text;
}

// Each case uses a fresh writer, so codes start at 0. Adding 0.005 to all four coefficients still
// matches a's entry, while adding 0.02 to a single coefficient makes a new code. FindGlyph works
// without an open run.
TEST_F(PSGlyphTest, AdjustMatricesWithinTolerancesShareAnEntry) {
  struct Case {
    float delta;
    int coefficient;
    bool shared;
  } cases[] = {{0.005f, -1, true}, {0.02f, 2, false}, {0.02f, 0, false}};
  for (const Case& c : cases) {
    CQX_PostScriptWriter writer;
    StringPSOutput out;
    writer.Init(&out, 2, 100, 100, false);
    writer.SetGlyphOutlineSource(&source_);
    QX_GlyphPosition a = Glyph(7, 0, 0);
    a.glyph_adjust = true;
    a.adjust_matrix[0] = 1;
    a.adjust_matrix[1] = 0.2f;
    a.adjust_matrix[2] = 0;
    a.adjust_matrix[3] = 1;
    QX_GlyphPosition b = a;
    for (int i = 0; i < 4; ++i)
      if (c.coefficient < 0 || c.coefficient == i) b.adjust_matrix[i] += c.delta;
    // FindGlyph returns the font number and the code within it through the reference arguments.
    int font_a, code_a, font_b, code_b;
    writer.FindGlyph(nullptr, font_, a, font_a, code_a);
    writer.FindGlyph(nullptr, font_, b, font_b, code_b);
    EXPECT_EQ(font_a, 0);
    EXPECT_EQ(font_b, 0);
    EXPECT_EQ(code_b, c.shared ? 0 : 1);
    // An adjusted and an unadjusted glyph never share.
    QX_GlyphPosition plain = Glyph(7, 0, 0);
    writer.FindGlyph(nullptr, font_, plain, font_b, code_b);
    // The plain glyph takes the next free code, 1 after a shared entry and 2 otherwise.
    EXPECT_EQ(code_b, c.shared ? 1 : 2);
  }
}

// Glyphs 1 to 256 fill codes 0 to 255 of font 0. The next new glyph starts font 1 at code 0 and
// writes a new Type 3 prologue first.
TEST_F(PSGlyphTest, The257thGlyphStartsASecondFont) {
  int font_number = -1, code = -1;
  for (uint32_t i = 1; i <= 256; ++i)
    writer_.FindGlyph(nullptr, font_, Glyph(i, 0, 0), font_number, code);
  EXPECT_EQ(font_number, 0);
  EXPECT_EQ(code, 255);
  std::string text =
      Sent([&] { writer_.FindGlyph(nullptr, font_, Glyph(257, 0, 0), font_number, code); });
  EXPECT_EQ(font_number, 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text.rfind("8 dict begin/FontType 3 def", 0), 0u);
  // The Type 3 prologue is 408 bytes.
  EXPECT_EQ(text.find("/X1 exch definefont pop\n"), 408u);
  // Another loaded font's glyph 1 is a glyph of its own.
  CQX_LoadedFont other_font;
  // Same glyph index as an earlier glyph, but from a different loaded font, so it takes the next
  // code in font 1 instead of reusing an old one.
  writer_.FindGlyph(nullptr, &other_font, Glyph(1, 0, 0), font_number, code);
  EXPECT_EQ(font_number, 1);
  EXPECT_EQ(code, 1);
}

TEST_F(PSGlyphTest, AFontMadeWhereAnotherWasFreedHasGlyphsOfItsOwn) {
  // The glyph fonts outlive the loaded fonts; a new font at a freed one's address must not take
  // over its glyphs.
  alignas(CQX_LoadedFont) unsigned char storage[sizeof(CQX_LoadedFont)];
  int font_number = -1, code = -1;
  // Placement new in the same storage gives the second font the first one's address.
  auto* first = new (storage) CQX_LoadedFont;
  writer_.FindGlyph(nullptr, first, Glyph(7, 0, 0), font_number, code);
  EXPECT_EQ(code, 0);
  writer_.FindGlyph(nullptr, first, Glyph(7, 0, 0), font_number, code);
  EXPECT_EQ(code, 0);
  first->~CQX_LoadedFont();
  auto* second = new (storage) CQX_LoadedFont;
  // Glyph 7 of the second font gets code 1 instead of reusing code 0.
  writer_.FindGlyph(nullptr, second, Glyph(7, 0, 0), font_number, code);
  EXPECT_EQ(code, 1);
  second->~CQX_LoadedFont();
}

TEST_F(PSWriterTest, DefaultGlyphSourceSendsTheFontsOutlines) {
  // Without a source of the caller's the writer takes the outlines from the graphics module's
  // glyph-cache registry, so a real face's glyph gets a procedure rather than .notdef.
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  CQX_FontManager* manager = CQX_GraphicsModule::Get()->GetFontManager();
  ASSERT_NE(manager, nullptr);
  // Loads built-in face data so that the writer's default outline source has a real face to read.
  ASSERT_EQ(manager->GetBuiltinFaceData(&data, &size, 8), 1);
  CQX_LoadedFont font;
  ASSERT_EQ(font.LoadEmbedded(data, size), 1);
  QX_GlyphPosition g;
  // The glyph index for 'B' comes from FreeType, through the face the font loaded.
  g.glyph_index = FT_Get_Char_Index(font.face, 'B');
  const CQX_Matrix2x3 matrix(1, 0, 0, 1, 0, 0);
  const std::string text = Sent([&] {
    EXPECT_EQ(writer_.DrawGlyphRun(1, &g, &font, nullptr, &matrix, 12, 0xFF000000, 0, nullptr), 1);
  });
  EXPECT_NE(text.find("/X0 Ff/CharProcs get begin/0{n "), std::string::npos) << text;
  // A curve in the emitted procedure shows a real outline was sent and not an empty one.
  EXPECT_NE(text.find(" c\n"), std::string::npos) << "the outline's curves";
  // The run's cache use is given back.
  EXPECT_EQ(QX_GetGlyphCacheRegistry()->GetUseCount(&font), 1);
}

TEST_F(PSGlyphTest, GlyphFontsEndWithTheOutputRun) {
  // The restore that ends a run undefines the glyph fonts: a glyph shown in the next run is
  // defined again, in a font that starts again at /X0.
  QX_GlyphPosition g = Glyph(5, 3, 4);
  for (int run = 0; run < 2; ++run) {
    const std::string text = Sent([&] {
      EXPECT_EQ(writer_.DrawGlyphRun(1, &g, font_, nullptr, &matrix_, 12, 0xFF000000, 0, nullptr),
                1);
    });
    const size_t font_def = text.find("/X0 exch definefont pop\n");
    const size_t proc = text.find("/X0 Ff/CharProcs get begin/0{n ");
    const size_t show = text.find("/X0 12 Sf 3 4 m<00>Tj\n");
    ASSERT_NE(font_def, std::string::npos) << run << text;
    ASSERT_NE(proc, std::string::npos) << run << text;
    ASSERT_NE(show, std::string::npos) << run << text;
    EXPECT_LT(font_def, proc);
    EXPECT_LT(proc, show);
    writer_.EndOutput();
  }
  // One outline lookup per run, because the run's restore discards the procedure defined before.
  EXPECT_EQ(source_.lookups_, 2);
}

// Glyph 0 has no outline in the square source. The code is still assigned and shown, but no
// CharProcs entry is written.
TEST_F(PSGlyphTest, MissingOutlineLeavesTheCodeWithoutProcedure) {
  QX_GlyphPosition g = Glyph(0, 1, 1);
  std::string text = Sent(
      [&] { writer_.DrawGlyphRun(1, &g, font_, nullptr, &matrix_, 10, 0xFF000000, 0, nullptr); });
  EXPECT_EQ(text.find("CharProcs get begin"), std::string::npos);
  EXPECT_NE(text.find("<00>Tj\n"), std::string::npos);
}

// On one baseline the advances are the x gaps, 20-10 = 10 and 35-20 = 15, with 0 after the last
// glyph. Glyph 1 reuses code 00 at its second use.
TEST_F(PSGlyphTest, RunsUseXshowOnABaselineAndXyshowWithAVerticalStep) {
  QX_GlyphPosition line[3] = {Glyph(1, 10, 50), Glyph(2, 20, 50), Glyph(1, 35, 50)};
  std::string text = Sent(
      [&] { writer_.DrawGlyphRun(3, line, font_, nullptr, &matrix_, 20, 0xFF000000, 0, nullptr); });
  EXPECT_NE(text.find("q[1 0 0 1 0 0]cm\n/X0 20 Sf 10 50 m <000100>\n[10 15 0] TjX\nQ\n"),
            std::string::npos)
      << text;
  // A change in y switches to x,y pairs: (10, 10) to the second glyph, then (0, 0).
  QX_GlyphPosition steps[2] = {Glyph(1, 10, 50), Glyph(2, 20, 60)};
  text = Sent([&] {
    writer_.DrawGlyphRun(2, steps, font_, nullptr, &matrix_, 20, 0xFF000000, 0, nullptr);
  });
  EXPECT_EQ(text, "q[1 0 0 1 0 0]cm\n/X0 20 Sf 10 50 m <0001>\n[10 10 0 0] TjXY\nQ\n");
}

// Prefilling makes /X0 full, so glyph 256 has code FF, glyph 1 has code 00, and the new glyph 300
// goes to /X1. The last advance before the font change is 0, not 9-5 = 4, because the /X1 part
// begins with its own moveto at 9 0.
TEST_F(PSGlyphTest, RunsSplitAtAFontChange) {
  int font_number, code;
  for (uint32_t i = 1; i <= 256; ++i)
    writer_.FindGlyph(nullptr, font_, Glyph(i, 0, 0), font_number, code);
  // Glyph 256 has the last code of /X0, glyph 300 the first of /X1.
  QX_GlyphPosition run[3] = {Glyph(256, 0, 0), Glyph(1, 5, 0), Glyph(300, 9, 0)};
  std::string text = Sent(
      [&] { writer_.DrawGlyphRun(3, run, font_, nullptr, &matrix_, 10, 0xFF000000, 0, nullptr); });
  EXPECT_NE(text.find("/X0 10 Sf 0 0 m <FF00>\n[5 0] TjX\n/X1 10 Sf 9 0 m <00>\n[0] TjX\nQ\n"),
            std::string::npos)
      << text;
}

// The 25 codes 00 to 18 break their hex text after every 10 codes. The advance list breaks after
// 20 values and ends with 0 at the font change to the new glyph 999.
TEST_F(PSGlyphTest, LongRunsBreakTheirHexTextAndFontChangeAdvances) {
  // 25 glyphs of /X0, then one of /X1: the /X0 run ends at the font change.
  QX_GlyphPosition run[26];
  for (int i = 0; i < 25; ++i)
    run[i] = Glyph(static_cast<uint32_t>(i + 1), static_cast<float>(i), 0);
  int font_number, code;
  for (uint32_t i = 1; i <= 256; ++i)
    writer_.FindGlyph(nullptr, font_, Glyph(i, 0, 0), font_number, code);
  run[25] = Glyph(999, 30, 0);
  std::string text = Sent(
      [&] { writer_.DrawGlyphRun(26, run, font_, nullptr, &matrix_, 10, 0xFF000000, 0, nullptr); });
  EXPECT_NE(text.find("<00010203040506070809\n0A0B0C0D0E0F10111213\n1415161718>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n1 1 1 1 0] TjX\n"),
            std::string::npos)
      << text;
}

TEST_F(PSGlyphTest, TranslucentTextIsRefusedAndFlatMatricesDrawNothing) {
  QX_GlyphPosition g = Glyph(1, 0, 0);
  // Its determinant is 0*1 - 0*1 = 0. The run returns 1 without writing anything, not even the
  // colour.
  CQX_Matrix2x3 flat(0, 0, 1, 1, 0, 0);
  std::string text = Sent([&] {
    EXPECT_EQ(writer_.DrawGlyphRun(1, &g, font_, nullptr, &matrix_, 10, 0x80000000, 0, nullptr), 0);
    EXPECT_EQ(writer_.DrawGlyphRun(1, &g, font_, nullptr, &flat, 10, 0xFF000000, 0, nullptr), 1);
  });
  EXPECT_EQ(text, "");
}

// The box is left 10, bottom 10, right 595-10 = 585 and top 842-10 = 832. mysetup scales by
// 72/300, flips y and translates to (10, 832), which is the left margin and the height minus the
// top margin.
TEST(PSDocument, PortraitA4Header) {
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, 3, 100, 100, false);
  writer.WriteDocumentHeader(595, 842, 10, 10, 10, 10, false, 300);
  EXPECT_EQ(out.Text(),
            "%!PS-Adobe-3.0\n%%Creator: Quvex 2-D Graphic Engine.\n%%LanguageLevel: 2\n"
            "%%Pages: (atend)\n%%Orientation: Portrait\n%%BoundingBox: 10 10 585 832\n"
            "%%PageOrder: Ascend\n%%DocumentData: Clean7Bit\n%%EndComments\n\n"
            "%%BeginDefaults\n%%PageBoundingBox: 10 10 585 832\n"
            "%%ViewingOrientation: 1 0 0 1\n%%EndDefaults\n\n"
            "%%BeginSetup\nsave\n1 setlinecap 1 setlinejoin\n"
            "<< /PageSize [595 842] /Orientation 0 >> setpagedevice\n"
            "/mysetup [ 72 300 div 0 0 -72 300 div 10 832 ] def\n%%EndSetup\n");
}

// Fractions are dropped: 842.4-0 gives 842 and 595.2-20 gives 575 for the box, and the page size
// is [842 595]. In landscape mysetup swaps the axes and the translation is (20, 12).
TEST(PSDocument, LandscapeHeaderPagesAndTrailer) {
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, 2, 100, 100, false);
  writer.WriteDocumentHeader(842.4f, 595.2f, 12, 20, 0, 0, true, 600);
  EXPECT_NE(out.Text().find("%%Orientation: Landscape\n%%BoundingBox: 12 0 842 575\n"),
            std::string::npos)
      << out.Text();
  EXPECT_NE(out.Text().find("%%ViewingOrientation: 0 1 -1 0\n"), std::string::npos);
  EXPECT_NE(out.Text().find("<< /PageSize [842 595] /Orientation 3 >> setpagedevice\n"
                            "/mysetup [ 0 72 600 div 72 600 div 0 20 12 ] def\n"),
            std::string::npos)
      << out.Text();
  out.Clear();
  // A page index of 1 is written as "%%Page: 2 2".
  writer.WritePageHeader(1);
  writer.WritePageTrailer();
  writer.WriteDocumentTrailer(2);
  EXPECT_EQ(out.Text(),
            "%%Page: 2 2\ngsave\n%%BeginPageSetup\nmysetup concat\n%%EndPageSetup\n"
            "showpage\ngrestore\n%%PageTrailer\n\n%%Trailer\n%%Pages: 2\n%%EOF\n");
}

// No codec module is set, so even a 20 by 20 image at level 3 gets no Flate filter. The single
// 0xFF byte keeps the data from being all zero groups.
TEST(PSWriterWithoutCodecs, ImagesStayValidAscii85) {
  CQX_GraphicsModule::Create();
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, 3, 100, 100, false);
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(20, 20, QX_DIB_Rgb));
  std::memset(bitmap.GetBuffer(), 0, static_cast<size_t>(bitmap.GetPitch()) * 20);
  bitmap.GetScanline(0)[0] = 0xFF;
  EXPECT_EQ(writer.DrawBitmap(&bitmap, 0, 0, 0, 0, nullptr), 1);
  const std::string& text = out.Text();
  EXPECT_NE(text.find("filter false 3 colorimage\n"), std::string::npos);
  EXPECT_EQ(text.find("FlateDecode"), std::string::npos);
  // Zero groups collapse to "z"; the data end with the end-of-data mark.
  const size_t data = text.find("colorimage\n") + 11;
  const size_t end = text.rfind("~>\nQ\n");
  // 5 is the length of "~>\nQ\n", so the end-of-data mark and the grestore are the last bytes
  // sent.
  ASSERT_EQ(end + 5, text.size());
  EXPECT_NE(text.find('z', data), std::string::npos);
  for (size_t i = data; i < end; ++i)
    EXPECT_TRUE((text[i] >= '!' && text[i] <= 'u') || text[i] == 'z' || text[i] == '\n');
  // Without a fixture, the module created at the start must be destroyed here.
  CQX_GraphicsModule::Destroy();
}

}  // namespace

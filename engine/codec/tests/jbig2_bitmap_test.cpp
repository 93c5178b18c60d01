/*
 * Tests the bitmap type behind the JBIG2 decoder: row stride and storage limits, composing one
 * bitmap onto another with the five operators, clipping, growth, line copies and sub-images. Every
 * bitmap allocates through a CountingModule, and some tests finish by checking its live count.
 */
#include <gtest/gtest.h>

#include "codec/jbig2/jbig2_bitmap.h"
#include "jbig2_test_support.h"

namespace {

using jbig2_test::CountingModule;

TEST(Jbig2Bitmap, StrideAndStorageLimits) {
  CountingModule module;
  struct Case {
    int32_t width, height, stride;
    bool rows;
  } cases[] = {
      {1, 1, 4, true},          {32, 1, 4, true},        {33, 1, 8, true},
      {0, 5, 0, false},         {5, 0, 0, false},        {0x7FFFFFE1, 1, 0, false},
      {32, 26214400, 4, false}, {32, 26214399, 4, true},
  };
  for (const Case& c : cases) {
    CJBig2_Bitmap bitmap(&module, c.width, c.height);
    // The stride is the width rounded up to whole 32-bit words, in bytes: width 33 needs two
    // words, so 8. A zero width or a width that overflows the rounding gives stride 0.
    EXPECT_EQ(bitmap.stride(), c.stride) << c.width << "x" << c.height;
    // 32 wide gives stride 4, and 26,214,400 rows of 4 bytes are 104,857,600 bytes; that height is
    // refused, while one row fewer is allowed.
    EXPECT_EQ(bitmap.HasRows(), c.rows) << c.width << "x" << c.height;
  }
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Bitmap, ComposeOperatorsPerPixel) {
  CountingModule module;
  // (source, destination) -> result for OR, AND, XOR, XNOR, REPLACE.
  const int expected[5][2][2] = {
      {{0, 1}, {1, 1}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 0}, {1, 1}}};
  for (int op = 0; op < 5; ++op) {
    for (int s = 0; s < 2; ++s) {
      for (int d = 0; d < 2; ++d) {
        CJBig2_Bitmap source(&module, 40, 3);
        CJBig2_Bitmap page(&module, 70, 5);
        source.Fill(s != 0);
        page.Fill(d != 0);
        ASSERT_EQ(source.ComposeTo(&page, 13, 1, static_cast<JBig2ComposeOp>(op)), 1);
        // The table is indexed [op][source][destination]: for XNOR, a clear source over a clear
        // page gives 1. The 40 by 3 source placed at (13, 1) covers columns 13 to 52 and rows 1 to
        // 3.
        EXPECT_EQ(page.GetPixel(13, 1), expected[op][s][d]) << op << s << d;
        EXPECT_EQ(page.GetPixel(52, 3), expected[op][s][d]) << op << s << d;
        // Pixels outside the placed rectangle keep their value.
        EXPECT_EQ(page.GetPixel(12, 1), d);
        EXPECT_EQ(page.GetPixel(53, 1), d);
        EXPECT_EQ(page.GetPixel(20, 4), d);
      }
    }
  }
}

// Composition at every bit offset against the per-pixel rule.
TEST(Jbig2Bitmap, ComposeMatchesPixelRuleAtAllOffsets) {
  CountingModule module;
  CJBig2_Bitmap source(&module, 45, 7);
  source.Fill(false);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 45; ++x) source.SetPixel(x, y, ((x * 7 + y * 3) % 5) < 2);
  }
  for (int op = 0; op < 5; ++op) {
    // The step of 3 is coprime with 32, and the range gives 37 offsets, so every bit phase within
    // a 32-bit word is hit, including negative ones.
    for (int x = -40; x <= 70; x += 3) {
      CJBig2_Bitmap page(&module, 100, 9);
      for (int y = 0; y < 9; ++y) {
        for (int px = 0; px < 100; ++px) page.SetPixel(px, y, (px + y) % 3 == 0);
      }
      // Snapshot of the page before composing, used as the destination value in the per-pixel
      // rule.
      CJBig2_Bitmap before(&module, page);
      // The y offset of -2 clips the source's top two rows, which is why source row sy is page row
      // y plus 2.
      source.ComposeTo(&page, x, -2, static_cast<JBig2ComposeOp>(op));
      for (int y = 0; y < 9; ++y) {
        for (int px = 0; px < 100; ++px) {
          int d = before.GetPixel(px, y);
          int sx = px - x, sy = y + 2;
          int want = d;
          if (sx >= 0 && sx < 45 && sy >= 0 && sy < 7) {
            int s = source.GetPixel(sx, sy);
            const int results[5] = {d | s, d & s, d ^ s, !(d ^ s), s};
            want = results[op];
          }
          ASSERT_EQ(page.GetPixel(px, y), want)
              << "op " << op << " x " << x << " at " << px << "," << y;
        }
      }
    }
  }
}

TEST(Jbig2Bitmap, ComposeClipsAndRejectsFarOffsets) {
  CountingModule module;
  CJBig2_Bitmap source(&module, 10, 10);
  source.Fill(true);
  CJBig2_Bitmap page(&module, 10, 10);
  page.Fill(false);
  // At (-5, -5) only the source's lower-right quarter lands, covering the page's top-left 5 by 5
  // pixels.
  EXPECT_EQ(source.ComposeTo(&page, -5, -5, JBIG2_COMPOSE_OR), 1);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(page.GetPixel(x, y), x < 5 && y < 5);
  }
  CJBig2_Bitmap big(&module, 64, 64);
  big.Fill(false);
  EXPECT_EQ(source.ComposeTo(&big, 0x100001, 0, JBIG2_COMPOSE_OR), 0);
  EXPECT_EQ(source.ComposeTo(&big, 0, -0x100001, JBIG2_COMPOSE_OR), 0);
  // Accepted but wholly outside: nothing overlaps.
  EXPECT_EQ(source.ComposeTo(&big, 0x100000, 0, JBIG2_COMPOSE_OR), 0);
  // At (60, 60) only a 4 by 4 corner overlaps, and that is enough for 1.
  EXPECT_EQ(source.ComposeTo(&big, 60, 60, JBIG2_COMPOSE_OR), 1);
}

TEST(Jbig2Bitmap, PartialComposePlacesTheRectangleCorner) {
  CountingModule module;
  CJBig2_Bitmap source(&module, 8, 8);
  source.Fill(true);
  CJBig2_Bitmap page(&module, 20, 20);
  page.Fill(false);
  JBig2Rect rows = {0, 3, 8, 5};
  EXPECT_EQ(source.ComposeTo(&page, 2, 10, JBIG2_COMPOSE_OR, rows), 1);
  // The rectangle covers two source rows, and they land at rows 10 and 11: the rectangle's
  // top-left corner, not the source's origin, goes to (2, 10).
  for (int y = 0; y < 20; ++y) EXPECT_EQ(page.GetPixel(2, y), y == 10 || y == 11) << y;
}

TEST(Jbig2Bitmap, GrowCutAndCopyLine) {
  CountingModule module;
  {
    CJBig2_Bitmap page(&module, 40, 64);
    page.Fill(false);
    page.SetPixel(39, 63, 1);
    // The grown rows 64 to 99 are filled with 1, while the old rows keep their pixels.
    page.Expand(100, true);
    EXPECT_EQ(page.height(), 100);
    EXPECT_EQ(page.GetPixel(39, 63), 1);
    EXPECT_EQ(page.GetPixel(0, 63), 0);
    EXPECT_EQ(page.GetPixel(0, 64), 1);
    EXPECT_EQ(page.GetPixel(17, 99), 1);

    // Source row -1 lies outside the bitmap, and row 70 comes out cleared.
    page.CopyLine(70, -1);
    EXPECT_EQ(page.GetPixel(5, 70), 0);
    page.CopyLine(0, 80);
    EXPECT_EQ(page.GetPixel(5, 0), 1);

    // The cut starts at (35, 62), so cut (4, 1) is page (39, 63) and cut (5, 1) falls on column
    // 40, beyond the page's width, which reads as 0.
    CJBig2_Bitmap* cut = page.SubImage(35, 62, 10, 3);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetPixel(4, 1), 1);  // (39, 63)
    EXPECT_EQ(cut->GetPixel(0, 1), 0);  // (35, 63)
    EXPECT_EQ(cut->GetPixel(5, 1), 0);  // past the source's width
    EXPECT_EQ(cut->GetPixel(0, 2), 1);  // (35, 64)
    // SubImage hands back a new bitmap, which the caller frees with JBig2_Delete.
    JBig2_Delete(cut);
    EXPECT_EQ(page.SubImage(0, 0, 0, 3), nullptr);
  }
  EXPECT_EQ(module.live, 0);
}

}  // namespace

/*
 * Checks jk_ycc_to_rgb against expected arrays in each sample form: reversible 32-bit integers,
 * irreversible floats and irreversible 16-bit fixed point. Hand-worked samples and the cases of
 * zero width, an uncreated line and lines of different widths follow. Every conversion is in
 * place: Y, Cb and Cr go in and R, G and B come out of the same three buffers.
 */
#include <gtest/gtest.h>

#include "jpx/jk_line_buffer.h"
#include "jpx/jk_ycc_to_rgb.h"
#include "jpx_expected.h"

namespace {

// Every expected array is taken to have the length of rct_in_y.
constexpr int kCount = static_cast<int>(sizeof(rct_in_y) / sizeof(rct_in_y[0]));

// Three created lines of one form in their own store.
struct Lines {
  Lines(int width, bool reversible, bool use_16bit) {
    // Lines are declared to the store before it allocates and created after; the two flags pick
    // integer, float or 16-bit storage.
    for (auto& line : lines) line.pre_create(&store, width, reversible, use_16bit);
    EXPECT_TRUE(store.allocate());
    for (auto& line : lines) line.create();
  }
  jk_sample_store store;
  jk_line_buffer lines[3];
};

TEST(YccToRgbTest, ReversibleMatchesNumpy) {
  Lines l(kCount, true, false);
  for (int i = 0; i < kCount; ++i) {
    l.lines[0].get_buf32()[i] = rct_in_y[i];
    l.lines[1].get_buf32()[i] = rct_in_cb[i];
    l.lines[2].get_buf32()[i] = rct_in_cr[i];
  }
  // A width of -1 converts the whole line, as the checks on every index show.
  jk_ycc_to_rgb(l.lines[0], l.lines[1], l.lines[2], -1);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(l.lines[0].get_buf32()[i], rct_out_r[i]) << i;
    EXPECT_EQ(l.lines[1].get_buf32()[i], rct_out_g[i]) << i;
    EXPECT_EQ(l.lines[2].get_buf32()[i], rct_out_b[i]) << i;
  }
}

TEST(YccToRgbTest, IrreversibleFloatMatchesNumpy) {
  Lines l(kCount, false, false);
  for (int i = 0; i < kCount; ++i) {
    l.lines[0].get_floats()[i] = ict_in_y[i];
    l.lines[1].get_floats()[i] = ict_in_cb[i];
    l.lines[2].get_floats()[i] = ict_in_cr[i];
  }
  // An explicit width of kCount covers every sample too.
  jk_ycc_to_rgb(l.lines[0], l.lines[1], l.lines[2], kCount);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_FLOAT_EQ(l.lines[0].get_floats()[i], ict_out_r[i]) << i;
    EXPECT_FLOAT_EQ(l.lines[1].get_floats()[i], ict_out_g[i]) << i;
    EXPECT_FLOAT_EQ(l.lines[2].get_floats()[i], ict_out_b[i]) << i;
  }
}

TEST(YccToRgbTest, FixedPointMatchesNumpy) {
  Lines l(kCount, false, true);
  for (int i = 0; i < kCount; ++i) {
    l.lines[0].get_buf16()[i] = fix_in_y[i];
    l.lines[1].get_buf16()[i] = fix_in_cb[i];
    l.lines[2].get_buf16()[i] = fix_in_cr[i];
  }
  jk_ycc_to_rgb(l.lines[0], l.lines[1], l.lines[2], -1);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(l.lines[0].get_buf16()[i], fix_out_r[i]) << i;
    EXPECT_EQ(l.lines[1].get_buf16()[i], fix_out_g[i]) << i;
    EXPECT_EQ(l.lines[2].get_buf16()[i], fix_out_b[i]) << i;
  }
}

struct SampleCase {
  bool use_16bit;
  int y, cb, cr, r, g, b;
};

TEST(YccToRgbTest, KnownSamples) {
  // Reversible transform traced: G = 100 - floor((-20 + 30) / 4) = 98, R = 30 + 98 = 128, B = -20
  // + 98 = 78, the same in 32-bit and 16-bit storage.
  const SampleCase cases[] = {
      {false, 100, -20, 30, 128, 98, 78},  // reversible, 32-bit
      {true, 100, -20, 30, 128, 98, 78},   // reversible, 16-bit
  };
  for (const auto& c : cases) {
    Lines l(1, true, c.use_16bit);
    if (c.use_16bit) {
      l.lines[0].get_buf16()[0] = static_cast<QX_INT16>(c.y);
      l.lines[1].get_buf16()[0] = static_cast<QX_INT16>(c.cb);
      l.lines[2].get_buf16()[0] = static_cast<QX_INT16>(c.cr);
    } else {
      l.lines[0].get_buf32()[0] = c.y;
      l.lines[1].get_buf32()[0] = c.cb;
      l.lines[2].get_buf32()[0] = c.cr;
    }
    // With no width argument the call converts the single sample.
    jk_ycc_to_rgb(l.lines[0], l.lines[1], l.lines[2]);
    int r = c.use_16bit ? l.lines[0].get_buf16()[0] : l.lines[0].get_buf32()[0];
    int g = c.use_16bit ? l.lines[1].get_buf16()[0] : l.lines[1].get_buf32()[0];
    int b = c.use_16bit ? l.lines[2].get_buf16()[0] : l.lines[2].get_buf32()[0];
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  Lines fixed(1, false, true);
  fixed.lines[0].get_buf16()[0] = 0;
  fixed.lines[1].get_buf16()[0] = 0;
  fixed.lines[2].get_buf16()[0] = 100;
  jk_ycc_to_rgb(fixed.lines[0], fixed.lines[1], fixed.lines[2]);
  // Irreversible fixed point with only Cr = 100: R is about 1.402 × 100 = 140, G about -0.714 ×
  // 100 = -71, and B stays 0 because Cb is 0.
  EXPECT_EQ(fixed.lines[0].get_buf16()[0], 140);
  EXPECT_EQ(fixed.lines[1].get_buf16()[0], -71);
  EXPECT_EQ(fixed.lines[2].get_buf16()[0], 0);
}

TEST(YccToRgbTest, WidthZeroAndUncreatedLinesChangeNothing) {
  Lines l(4, true, false);
  for (int i = 0; i < 4; ++i)
    for (auto& line : l.lines) line.get_buf32()[i] = 40 + i;
  // Width 0 leaves every sample as it was, here 43 at index 3.
  jk_ycc_to_rgb(l.lines[0], l.lines[1], l.lines[2], 0);
  EXPECT_EQ(l.lines[0].get_buf32()[3], 43);
  jk_line_buffer empty;
  // An uncreated first line makes the call leave the other lines untouched.
  jk_ycc_to_rgb(empty, l.lines[1], l.lines[2], -1);
  EXPECT_EQ(l.lines[1].get_buf32()[0], 40);
  // A width beyond a line is limited to the narrowest line.
  Lines narrow(2, true, false);
  jk_line_buffer& wide = l.lines[0];
  wide.get_buf32()[2] = 7;
  // The width of 4 is cut to the 2 samples of the narrow lines, so index 2 of the wide line keeps
  // its 7.
  jk_ycc_to_rgb(wide, narrow.lines[1], narrow.lines[2], 4);
  EXPECT_EQ(wide.get_buf32()[2], 7);
}

}  // namespace

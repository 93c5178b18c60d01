/*
 * Checks the engine's blend functions against precomputed reference tables. Separable modes 1 to
 * 11 are run over every backdrop/source pair of kBlendGrid and compared with exact integer
 * results, with real-valued results within a per-mode tolerance, and with Pillow's channel
 * operations. Non-separable modes 21 to 24 are checked pixel by pixel after the channels are
 * reordered. Smaller tests fix the edge values, SetSat's handling of ties and greys, ClipColor and
 * Lum, and the CMYK variant, which keeps the black channel apart.
 */
#include "graphics/blend_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "blend_expected.h"

namespace {

// Slot 0 is null so both arrays can be indexed by mode number 1..11 directly; mode 0 is never
// read.
const int16_t* const kSeparableInt[12] = {nullptr,        kSeparableInt1,  kSeparableInt2,
                                          kSeparableInt3, kSeparableInt4,  kSeparableInt5,
                                          kSeparableInt6, kSeparableInt7,  kSeparableInt8,
                                          kSeparableInt9, kSeparableInt10, kSeparableInt11};
const int16_t* const kSeparableFloat[12] = {nullptr,          kSeparableFloat1,  kSeparableFloat2,
                                            kSeparableFloat3, kSeparableFloat4,  kSeparableFloat5,
                                            kSeparableFloat6, kSeparableFloat7,  kSeparableFloat8,
                                            kSeparableFloat9, kSeparableFloat10, kSeparableFloat11};

// Each entry must equal the stored copy exactly, and must be either the floor or the nearest
// rounding of the function, so the table may mix both roundings entry by entry.
TEST(BlendModeTest, SoftLightTableMatchesTheFunctionRoundedDownOrToNearest) {
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(QX_SoftLightTable[i], kSoftLightStored[i]) << i;
    EXPECT_TRUE(QX_SoftLightTable[i] == kSoftLightFloor[i] ||
                QX_SoftLightTable[i] == kSoftLightNearest[i])
        << i;
  }
}

// Exact integer arithmetic against numpy, and the textbook real-valued formulas within the error
// that truncating divisions may add (the soft-light table and the two-division forms add one more).
TEST(BlendModeTest, SeparableModesMatchNumpy) {
  // Indexed by mode like the tables, with entry 0 unused; mode 9 gets the widest allowance, 3
  // steps.
  const int tolerance[12] = {0, 1, 1, 2, 0, 0, 2, 2, 2, 3, 0, 2};
  for (int mode = 1; mode <= 11; ++mode) {
    for (int i = 0; i < kBlendGridSize; ++i) {
      for (int j = 0; j < kBlendGridSize; ++j) {
        const int b = kBlendGrid[i], s = kBlendGrid[j];
        // Tables are row-major: the backdrop index picks the row and the source index the column.
        const int k = i * kBlendGridSize + j;
        const int got = QX_BlendChannel(mode, b, s);
        // ASSERT stops at the first mismatch, so a broken mode reports one pixel instead of the
        // whole grid.
        ASSERT_EQ(got, kSeparableInt[mode][k]) << "mode " << mode << " b " << b << " s " << s;
        ASSERT_LE(std::abs(got - kSeparableFloat[mode][k]), tolerance[mode])
            << "mode " << mode << " b " << b << " s " << s;
      }
    }
  }
}

TEST(BlendModeTest, SeparableModesAgreeWithPillowChops) {
  struct Case {
    int mode;
    const int16_t* expected;
    int tolerance;  // Pillow rounds its products where the engine truncates
  } cases[] = {{QX_BLEND_MULTIPLY, kPillow_multiply, 1},
               {QX_BLEND_SCREEN, kPillow_screen, 1},
               {QX_BLEND_DARKEN, kPillow_darker, 0},
               {QX_BLEND_LIGHTEN, kPillow_lighter, 0},
               {QX_BLEND_DIFFERENCE, kPillow_difference, 0}};
  for (const Case& c : cases) {
    for (int i = 0; i < kBlendGridSize * kBlendGridSize; ++i) {
      // Same row-major layout as the numpy tables: i / size is the backdrop index and i % size the
      // source index.
      const int b = kBlendGrid[i / kBlendGridSize], s = kBlendGrid[i % kBlendGridSize];
      ASSERT_LE(std::abs(QX_BlendChannel(c.mode, b, s) - c.expected[i]), c.tolerance)
          << "mode " << c.mode << " b " << b << " s " << s;
    }
  }
}

TEST(BlendModeTest, SeparableEdgeCases) {
  EXPECT_EQ(QX_BlendChannel(QX_BLEND_MULTIPLY, 255, 255), 255);
  // 128 * 128 / 255 = 64.25, which truncates to 64.
  EXPECT_EQ(QX_BlendChannel(QX_BLEND_MULTIPLY, 128, 128), 64);
  EXPECT_EQ(QX_BlendChannel(QX_BLEND_COLORDODGE, 0, 255), 255);
  EXPECT_EQ(QX_BlendChannel(QX_BLEND_COLORBURN, 255, 0), 0);
  for (int b : {0, 100, 254, 255})
    EXPECT_EQ(QX_BlendChannel(QX_BLEND_HARDLIGHT, b, 128), b + 1 - b / 255) << b;
  EXPECT_EQ(QX_BlendChannel(QX_BLEND_OVERLAY, 100, 200),
            QX_BlendChannel(QX_BLEND_HARDLIGHT, 200, 100));
  // Mode numbers outside 1..11, including the non-separable 21 and 24 and negative values, return
  // the source value 77 unchanged.
  for (int mode : {12, 20, 99, -1, 21, 24}) EXPECT_EQ(QX_BlendChannel(mode, 10, 77), 77) << mode;
}

TEST(BlendModeTest, NonSeparableModesMatchNumpy) {
  const int16_t* const ints[4] = {kNonSepInt21, kNonSepInt22, kNonSepInt23, kNonSepInt24};
  const int16_t* const floats[4] = {kNonSepFloat21, kNonSepFloat22, kNonSepFloat23, kNonSepFloat24};
  // Truncation inside SetSat and SetLum can stray a few steps from the real-valued result.
  for (int m = 0; m < 4; ++m) {
    for (int i = 0; i < kNonSepCount; ++i) {
      // Pixels in memory are blue, green, red; the tables list red, green, blue.
      const uint8_t* s = kNonSepSource + 3 * i;
      const uint8_t* b = kNonSepBackdrop + 3 * i;
      // The tables list red, green, blue, so each pixel is reversed into memory order before the
      // call.
      const uint8_t src[3] = {s[2], s[1], s[0]};
      const uint8_t back[3] = {b[2], b[1], b[0]};
      int out[3];
      QX_BlendNonSeparable(21 + m, src, back, out);
      for (int c = 0; c < 3; ++c) {
        // out is in memory order, so channel c corresponds to position 2 - c of the table's
        // triple.
        const int want = ints[m][3 * i + 2 - c];
        ASSERT_EQ(out[c], want) << "mode " << 21 + m << " pixel " << i << " channel " << c;
        ASSERT_LE(std::abs(out[c] - floats[m][3 * i + 2 - c]), 8)
            << "mode " << 21 + m << " pixel " << i << " channel " << c;
      }
    }
  }
}

TEST(BlendModeTest, SetSatTiesAndGreys) {
  // A grey input has equal maximum and minimum, so no saturation can be spread and every component
  // becomes 0 whatever saturation is asked for.
  const QX_RgbTriple grey = QX_SetSat({90, 90, 90}, 200);
  EXPECT_EQ(grey.red, 0);
  EXPECT_EQ(grey.green, 0);
  EXPECT_EQ(grey.blue, 0);
  // r = g both largest: red is the maximum, green the middle value.
  const QX_RgbTriple tie_high = QX_SetSat({200, 200, 100}, 50);
  // Red counts as the maximum and green as the middle, so green = (200 - 100) * 50 / (200 - 100) =
  // 50.
  EXPECT_EQ(tie_high.red, 50);
  EXPECT_EQ(tie_high.green, 50);
  EXPECT_EQ(tie_high.blue, 0);
  // g = b both smallest: green is the minimum, blue the middle value.
  const QX_RgbTriple tie_low = QX_SetSat({200, 100, 100}, 50);
  // Green counts as the minimum and blue as the middle, so blue = (100 - 100) * 50 / (200 - 100) =
  // 0.
  EXPECT_EQ(tie_low.red, 50);
  EXPECT_EQ(tie_low.green, 0);
  EXPECT_EQ(tie_low.blue, 0);
  // Hue over a grey backdrop keeps only the backdrop's luminance.
  const uint8_t src[3] = {10, 200, 30}, back[3] = {120, 120, 120};
  int out[3];
  // Hue takes the backdrop's saturation, which is 0 for grey, so the result is grey at the
  // backdrop's luminance, 120.
  QX_BlendNonSeparable(QX_BLEND_HUE, src, back, out);
  EXPECT_EQ(out[0], 120);
  EXPECT_EQ(out[1], 120);
  EXPECT_EQ(out[2], 120);
}

TEST(BlendModeTest, ClipColorBringsComponentsIntoRange) {
  const QX_RgbTriple low = QX_ClipColor({-20, 100, 50});
  // Only the range is asserted here; the exact clipped values are not pinned.
  EXPECT_GE(low.red, 0);
  // Lum is (30r + 59g + 11b) / 100 truncated: (-600 + 5900 + 550) / 100 = 58.5, which becomes 58.
  EXPECT_EQ(QX_Lum({-20, 100, 50}), 58);
  const QX_RgbTriple high = QX_ClipColor({300, 100, 50});
  EXPECT_LE(high.red, 255);
  EXPECT_EQ(QX_Lum({100, 200, 50}), (3000 + 11800 + 550) / 100);
}

TEST(BlendModeTest, CmykNonSeparableBlackChannel) {
  // Complementing gives source RGB 245, 235, 225 and backdrop RGB 55, 155, 205; s_rgb and b_rgb
  // below hold these in blue, green, red memory order.
  const uint8_t src[4] = {10, 20, 30, 40}, back[4] = {200, 100, 50, 90};
  struct Case {
    int mode;
    int black;
  } cases[] = {{QX_BLEND_HUE, 90},
               {QX_BLEND_SATURATION, 90},
               {QX_BLEND_COLOR, 90},
               {QX_BLEND_LUMINOSITY, 40}};
  for (const Case& c : cases) {
    int out[4];
    QX_BlendNonSeparableCmyk(c.mode, src, back, out);
    // Black comes from the backdrop (90) for hue, saturation and color, and from the source (40)
    // for luminosity.
    EXPECT_EQ(out[3], c.black) << c.mode;
    // C, M, Y are the complements of the RGB blend of the complemented pixels.
    const uint8_t s_rgb[3] = {225, 235, 245}, b_rgb[3] = {205, 155, 55};
    int rgb[3];
    QX_BlendNonSeparable(c.mode, s_rgb, b_rgb, rgb);
    // C is the complement of the red component, which sits at index 2 of the memory-order result.
    EXPECT_EQ(out[0], 255 - rgb[2]);
    EXPECT_EQ(out[1], 255 - rgb[1]);
    EXPECT_EQ(out[2], 255 - rgb[0]);
  }
}

}  // namespace

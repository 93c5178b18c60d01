/*
 * Checks the gray-destination compositors (classes 27 to 32) against the graphics engine's scalar
 * gray members at every runnable level. Each class is driven through the QXHAL_CompositeRow entry
 * point that matches the alpha rows it takes. The fixture installs a CMYK-to-RGB converter before
 * each test and restores the previous one afterwards, because the CMYK classes cannot be created
 * without one. Two fixed tests check the luminance of pure primaries over a transparent backdrop
 * and the refusal of CMYK classes when no converter is set.
 */
#include "simd/gray_compositors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/dib_convert.h"
#include "graphics/row_compositors.h"
#include "simd/compositor_factory.h"
#include "simd/icc_translate.h"
#include "simd/tests/compositor_test_rows.h"

namespace {

using namespace qxhal_test;

// The blend codes the gray tests run: 0 to 24, and codes above Luminosity.
std::vector<int> GrayModes() {
  std::vector<int> modes;
  for (int mode = 0; mode <= 24; ++mode) modes.push_back(mode);
  for (int mode : {25, 26, 100, 255}) modes.push_back(mode);
  return modes;
}
// Built once at static initialisation and shared by every instance of the test.
const std::vector<int> kGrayModes = GrayModes();

// Which entry point drives a class, named by the alpha rows it passes: both, source only,
// destination only, neither, or a CMYK source alpha row.
enum Driver { kAlphas, kSrcAlphaOnly, kDestAlphaOnly, kRow, kSrcAlpha };

struct Family {
  const char* name;
  int index;
  bool source_alpha;  // alpha row with 3-byte pixels, else byte 3 (CMYK: alpha row or none)
  bool dest_alpha;
  bool cmyk;
  Driver driver;
  QX_RowCompositeFunc reference;
};

const Family kFamilies[] = {
    {"Argb2Graya", 27, true, true, false, kAlphas, QX_CompositeRow_Argb2Graya},
    {"Argb2Gray", 28, true, false, false, kSrcAlphaOnly, QX_CompositeRow_Argb2Gray},
    {"Rgb2Graya", 29, false, true, false, kDestAlphaOnly, QX_CompositeRow_Rgb2Graya},
    {"Rgb2Gray", 30, false, false, false, kRow, QX_CompositeRow_Rgb2Gray},
    {"Cmyka2Graya", 31, true, true, true, kAlphas, QX_CompositeRow_Cmyka2Graya},
    {"Cmyka2Gray", 32, true, false, true, kSrcAlpha, QX_CompositeRow_Cmyka2Gray},
};

// The converter is process-wide state, so it is saved in SetUp and put back in TearDown. Base
// SetUp runs first so the level is forced; base TearDown runs last.
class GrayCompositorTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    previous_ = QXHAL_SetCmykConverter(QX_CmykToRgbBytes);
  }
  void TearDown() override {
    QXHAL_SetCmykConverter(previous_);
    LevelTest::TearDown();
  }
  QXHAL_CmykConverter previous_ = nullptr;
};

// Every mode from 0 to 24 (the unassigned codes composite as Normal in the members) and codes
// above Luminosity (which keep the backdrop gray), both source layouts, with and without clip,
// against the graphics engine's gray members.
TEST_P(GrayCompositorTest, MatchesScalarMembers) {
  std::mt19937 rng(777 + GetParam());
  for (const Family& f : kFamilies)
    for (int mode : kGrayModes)
      for (int src_Bpp : {3, 4})
        for (bool with_alpha_row : {false, true})
          for (bool with_clip : {false, true}) {
            // CMYK sources exist only with 4-byte pixels.
            if (f.cmyk && src_Bpp == 3) continue;
            // Colour sources with alpha take an alpha row exactly with 3-byte pixels.
            if (!f.cmyk && with_alpha_row != (f.source_alpha && src_Bpp == 3)) continue;
            for (int width : kWidths) {
              const size_t w = static_cast<size_t>(width);
              const std::vector<uint8_t> src = RandomRow(rng, w * src_Bpp);
              const std::vector<uint8_t> src_alpha = RandomRow(rng, w);
              const std::vector<uint8_t> clip = RandomRow(rng, w);
              std::vector<uint8_t> dest = RandomRow(rng, w), dest_alpha = RandomRow(rng, w);
              // One width over an opaque destination, where the alpha rule takes a shortcut.
              if (width == 640) std::fill(dest_alpha.begin(), dest_alpha.begin() + width, 255);
              std::vector<uint8_t> want = dest, want_alpha = dest_alpha;
              const uint8_t* sa = with_alpha_row ? src_alpha.data() : nullptr;
              const uint8_t* k = with_clip ? clip.data() : nullptr;

              // The member runs on the copies first, with a 1-byte gray destination and the same
              // null rows as the compositor.
              f.reference(qxhal_test::MemberArgs(want.data(), src.data(), width, mode, src_Bpp, 1,
                                                 k, sa,
                                                 f.dest_alpha ? want_alpha.data() : nullptr));

              // Unlike the fill tests, a fresh compositor is made for every width and combination,
              // and it composites a single row.
              CompositorHolder h(QXHAL_CreateCompositor(f.index, mode, width, src_Bpp, 1, nullptr));
              ASSERT_NE(h.c, nullptr) << f.name;
              uint8_t* da = f.dest_alpha ? dest_alpha.data() : nullptr;
              int ok = 0;
              switch (f.driver) {
                case kAlphas:
                  ok = QXHAL_CompositeRowAlphas(h.c, src.data(), dest.data(), k, da, sa);
                  break;
                case kSrcAlphaOnly:
                  ok = QXHAL_CompositeRowSrcAlphaOnly(h.c, src.data(), dest.data(), k, sa);
                  break;
                case kDestAlphaOnly:
                  ok = QXHAL_CompositeRowDestAlphaOnly(h.c, src.data(), dest.data(), k, da);
                  break;
                case kRow: ok = QXHAL_CompositeRow(h.c, src.data(), dest.data(), k); break;
                case kSrcAlpha:
                  ok = QXHAL_CompositeRowSrcAlpha(h.c, src.data(), dest.data(), k, sa);
                  break;
              }
              const std::string where =
                  std::string(f.name) + " mode " + std::to_string(mode) + " src " +
                  std::to_string(src_Bpp) + " alpha row " + std::to_string(with_alpha_row) +
                  " clip " + std::to_string(with_clip) + " width " + std::to_string(width);
              // A failed return is reported, but the comparisons still run, so their output shows
              // what was written.
              EXPECT_EQ(ok, 1) << where;
              ASSERT_EQ(dest, want) << where;
              ASSERT_EQ(dest_alpha, want_alpha) << where;
            }
          }
}

INSTANTIATE_TEST_SUITE_P(Isa, GrayCompositorTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

TEST(GrayCompositors, LuminanceAndTransparentPixels) {
  // Blue, green and red alone give 28, 150 and 76; onto a transparent pixel the gray and the
  // source alpha land in every mode.
  const uint8_t pixels[3][4] = {{255, 0, 0, 200}, {0, 255, 0, 200}, {0, 0, 255, 200}};
  const uint8_t grays[3] = {28, 150, 76};
  for (int mode : {0, 1, 21, 24})
    for (int p = 0; p < 3; ++p) {
      const int width = 17;
      // The destination alpha is 0, so the backdrop gray of 9 must not affect the result in any of
      // the modes.
      std::vector<uint8_t> src, dest(width, 9), alpha(width, 0);
      for (int i = 0; i < width; ++i) src.insert(src.end(), pixels[p], pixels[p] + 4);
      // Class 27 with 4-byte pixels and no alpha row reads the source alpha of 200 from byte 3.
      CompositorHolder h(QXHAL_CreateCompositor(27, mode, width, 4, 1, nullptr));
      ASSERT_NE(h.c, nullptr);
      ASSERT_EQ(
          QXHAL_CompositeRowAlphas(h.c, src.data(), dest.data(), nullptr, alpha.data(), nullptr),
          1);
      EXPECT_EQ(dest, std::vector<uint8_t>(width, grays[p])) << mode;
      EXPECT_EQ(alpha, std::vector<uint8_t>(width, 200)) << mode;
    }
}

// This test is not in the fixture, so no level is forced. It clears the converter itself and
// restores the previous one before it ends.
TEST(GrayCompositors, CmykNeedsAConversion) {
  const QXHAL_CmykConverter previous = QXHAL_SetCmykConverter(nullptr);
  EXPECT_EQ(QXHAL_CreateCompositor(31, 0, 64, 4, 1, nullptr), nullptr);
  EXPECT_EQ(QXHAL_CreateCompositor(32, 0, 64, 4, 1, nullptr), nullptr);
  QXHAL_SetCmykConverter(previous);
}

}  // namespace

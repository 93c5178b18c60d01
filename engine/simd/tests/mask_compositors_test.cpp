/*
 * Checks the colour-to-mask compositors, indices 2 to 5, against the graphics engine's scalar mask
 * members on random rows for each runnable ISA, with and without clip and source coverage. The
 * reference member fills `want` and the compositor fills `dest` from identical bytes through the
 * clip-only or source-last entry, and the results must match. A second test checks a few union
 * values by hand.
 */
#include "simd/mask_compositors.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/row_compositors.h"
#include "simd/compositor_factory.h"
#include "simd/tests/compositor_test_rows.h"

namespace {

using namespace qxhal_test;

class MaskCompositorTest : public LevelTest {};

// The four colour-to-mask classes against the graphics engine's mask members.
TEST_P(MaskCompositorTest, MatchesScalarMembers) {
  std::mt19937 rng(55 + GetParam());
  for (int index = 2; index <= 5; ++index)
    for (bool with_source : {false, true})
      for (bool with_clip : {false, true}) {
        // Only the CMYK class takes a row without source coverage; the RGB class never has one.
        if (!with_source && (index == 3 || index == 4)) continue;
        // After both skips, index 2 runs with and without a source row, 3 and 4 only with one, and
        // 5 only without.
        if (with_source && index == 5) continue;
        for (int width : kWidths) {
          const size_t w = static_cast<size_t>(width);
          const std::vector<uint8_t> src = RandomRow(rng, w * 4), clip = RandomRow(rng, w);
          std::vector<uint8_t> dest = RandomRow(rng, w);
          std::vector<uint8_t> want = dest;
          const uint8_t* k = with_clip ? clip.data() : nullptr;
          QX_RowArgs args;
          args.dest = want.data();
          args.width = width;
          args.clip = k;
          args.src = src.data();
          switch (index) {
            case 2:
              // For the CMYK member the source row itself becomes src_alpha when coverage is on;
              // null means no source coverage.
              args.src_alpha = with_source ? src.data() : nullptr;
              QX_CompositeRow_Cmyka2Mask(args);
              break;
            case 3: QX_CompositeRow_Argb2Mask(args); break;
            case 4: QX_CompositeRow_Rgba2Mask(args); break;
            default: QX_CompositeRow_Rgb2Mask(args); break;
          }
          CompositorHolder h(QXHAL_CreateCompositor(index, 0, width, 4, 1, nullptr));
          ASSERT_NE(h.c, nullptr);
          // Index 5 gets no source at all; the others get the source last, or null when
          // with_source is false, which only index 2 reaches.
          const int ok = index == 5 ? QXHAL_CompositeClipOnlyRow(h.c, dest.data(), k)
                                    : QXHAL_CompositeRowSourceLast(
                                          h.c, dest.data(), k, with_source ? src.data() : nullptr);
          const std::string where = "index " + std::to_string(index) + " source " +
                                    std::to_string(with_source) + " clip " +
                                    std::to_string(with_clip) + " width " + std::to_string(width);
          EXPECT_EQ(ok, 1) << where;
          ASSERT_EQ(dest, want) << where;
        }
      }
}

INSTANTIATE_TEST_SUITE_P(Isa, MaskCompositorTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

TEST(MaskCompositors, UnionOfCoverages) {
  // Alpha 255 under clip 128: 128 on an empty mask, 192 on 128.
  for (int width : {640, 641}) {
    std::vector<uint8_t> src(static_cast<size_t>(width) * 4, 255),
        clip(static_cast<size_t>(width), 128);
    std::vector<uint8_t> dest(static_cast<size_t>(width), 0);
    // Only pixel 1 starts with coverage, so pixels 0 and the last check the empty-mask case.
    dest[1] = 128;
    CompositorHolder h(QXHAL_CreateCompositor(3, 0, width, 4, 1, nullptr));
    ASSERT_NE(h.c, nullptr);
    ASSERT_EQ(QXHAL_CompositeRow(h.c, src.data(), dest.data(), clip.data()), 1);
    EXPECT_EQ(dest[0], 128);
    EXPECT_EQ(dest[1], 192);
    // At width 641 the last pixel is a lone one after 640, beyond the multiples of 8, 16, 32 and
    // 64.
    EXPECT_EQ(dest[static_cast<size_t>(width) - 1], 128);
  }
}

}  // namespace

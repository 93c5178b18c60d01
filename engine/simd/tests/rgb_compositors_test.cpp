/*
 * Checks the SIMD RGB compositors from QXHAL_CreateCompositor against the scalar row functions of
 * the graphics engine, byte for byte. Each row of kFamilies gives a factory index, its scalar
 * reference and flags that decide which modes, byte layouts and clip settings that class takes.
 * The parameterised test runs once per runnable instruction set. For every combination a family
 * accepts it builds random rows, runs the reference on a copy of the destination, then runs the
 * compositor through the entry wrapper the family names, and compares the two. Hand-made edge
 * cases and the refusal of the translating classes without a transform follow.
 */
#include "simd/rgb_compositors.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/row_compositors.h"
#include "simd/compositor_factory.h"
#include "simd/tests/compositor_test_rows.h"

namespace {

using namespace qxhal_test;

// Entry wrapper that feeds a family: kSrcAlpha passes clip and a separate source alpha, kRow
// passes the source after the clip, and kNoClip passes no clip at all.
enum Driver { kSrcAlpha, kRow, kNoClip };

// One compositor class under test, with the flags that prune the loops of the parameterised test.
struct Family {
  const char* name;
  int index;
  bool blends;        // wrappers take every mode; the no-blend classes ignore it
  bool source_alpha;  // Argb2Rgb
  int clip;           // 0 optional, 1 required, 2 never
  bool rgb_order;     // red-first destination; Argb2Rgb sources then 4-byte only
  Driver driver;
  QX_RowCompositeFunc reference;
};

// Indices not listed here are not RGB destination classes and are not tested in this file.
const Family kFamilies[] = {
    {"Argb2Rgb_NoBlend", 9, false, true, 0, false, kSrcAlpha, QX_CompositeRow_Argb2Rgb_NoBlend},
    {"Argb2Rgb_Blend", 11, true, true, 0, false, kSrcAlpha, QX_CompositeRow_Argb2Rgb_Blend},
    {"Rgb2Rgb_Blend_NoClip", 12, true, false, 2, false, kNoClip,
     QX_CompositeRow_Rgb2Rgb_Blend_NoClip},
    {"Rgb2Rgb_Blend_Clip", 13, true, false, 1, false, kRow, QX_CompositeRow_Rgb2Rgb_Blend_Clip},
    {"Rgb2Rgb_NoBlend_Clip", 14, false, false, 1, false, kRow,
     QX_CompositeRow_Rgb2Rgb_NoBlend_Clip},
    {"Argb2Rgb_Blend_RgbByteOrder", 20, true, true, 0, true, kRow,
     QX_CompositeRow_Argb2Rgb_Blend_RgbByteOrder},
    {"Rgb2Rgb_Blend_NoClip_RgbByteOrder", 21, true, false, 2, true, kNoClip,
     QX_CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder},
    {"Argb2Rgb_NoBlend_RgbByteOrder", 22, false, true, 0, true, kRow,
     QX_CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder},
    {"Rgb2Rgb_Blend_Clip_RgbByteOrder", 24, true, false, 1, true, kRow,
     QX_CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder},
    {"Rgb2Rgb_NoBlend_Clip_RgbByteOrder", 26, false, false, 1, true, kRow,
     QX_CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder},
};

// The parameter is one runnable instruction set. It is also added to the random seed.
class RgbCompositorTest : public LevelTest {};

// Every family, mode, layout, clip and width against the graphics engine's member, byte for byte,
// guard bytes included.
TEST_P(RgbCompositorTest, MatchesScalarMembers) {
  // A fixed seed per level keeps failures reproducible while giving each level different rows.
  std::mt19937 rng(4321 + GetParam());
  for (const Family& f : kFamilies) {
    std::vector<int> modes(std::begin(kModes), std::end(kModes));
    // Classes that ignore the mode still get two distinct modes, and both must match the
    // reference.
    if (!f.blends) modes = {0, 5};
    for (int mode : modes)
      for (int src_Bpp : {3, 4})
        for (int dest_Bpp : {3, 4})
          for (bool with_clip : {false, true}) {
            // Classes that require a clip skip the unclipped pass, and classes that never take one
            // skip the clipped pass.
            if ((f.clip == 1 && !with_clip) || (f.clip == 2 && with_clip)) continue;
            // Red-first classes with source alpha are only built for 4-byte sources, so 3-byte
            // sources are skipped.
            if (f.rgb_order && f.source_alpha && src_Bpp != 4) continue;
            for (int width : kWidths) {
              const size_t w = static_cast<size_t>(width);
              const std::vector<uint8_t> src = RandomRow(rng, w * src_Bpp);
              const std::vector<uint8_t> src_alpha = RandomRow(rng, w);
              const std::vector<uint8_t> clip = RandomRow(rng, w);
              std::vector<uint8_t> dest = RandomRow(rng, w * dest_Bpp);
              // Both implementations start from identical destination bytes, so any byte either
              // one leaves alone must also agree.
              std::vector<uint8_t> want = dest;
              // A separate alpha plane goes only to source-alpha classes with a 3-byte source. A
              // 4-byte source passes null.
              const uint8_t* sa = f.source_alpha && src_Bpp == 3 ? src_alpha.data() : nullptr;
              const uint8_t* k = with_clip ? clip.data() : nullptr;

              f.reference(qxhal_test::MemberArgs(want.data(), src.data(), width, mode, src_Bpp,
                                                 dest_Bpp, k, sa));

              // The null last argument is the transform handle, which none of these classes needs.
              CompositorHolder h(
                  QXHAL_CreateCompositor(f.index, mode, width, src_Bpp, dest_Bpp, nullptr));
              // A null compositor ends the test, because the family claims it handles this
              // combination.
              ASSERT_NE(h.c, nullptr) << f.name;
              int ok = 0;
              switch (f.driver) {
                case kSrcAlpha:
                  ok = QXHAL_CompositeRowSrcAlpha(h.c, src.data(), dest.data(), k, sa);
                  break;
                case kRow:
                  // Here the source comes last, after the clip pointer.
                  ok = QXHAL_CompositeRowSourceLast(h.c, dest.data(), k, src.data());
                  break;
                case kNoClip: ok = QXHAL_CompositeRowNoClip(h.c, src.data(), dest.data()); break;
              }
              const std::string where =
                  std::string(f.name) + " mode " + std::to_string(mode) + " src " +
                  std::to_string(src_Bpp) + " dest " + std::to_string(dest_Bpp) + " clip " +
                  std::to_string(with_clip) + " width " + std::to_string(width);
              EXPECT_EQ(ok, 1) << where;
              // The whole destination row is compared, and the first mismatching combination stops
              // the test.
              ASSERT_EQ(dest, want) << where;
            }
          }
  }
}

INSTANTIATE_TEST_SUITE_P(Isa, RgbCompositorTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

// One repeated pixel across widths 16 and 17: one exact multiple of sixteen and one with a pixel
// left over, so both the block path and the tail are checked.
TEST(RgbCompositors, EdgeCases) {
  struct Case {
    int index, mode;
    // s and d are single 4-byte pixels repeated across the row, and clip is the one coverage value
    // given to every pixel.
    uint8_t s[4], d[4], clip, want[4];
  };
  const Case cases[] = {
      // Half alpha of white over black: 128; the fourth byte stays.
      {9, 0, {255, 255, 255, 128}, {0, 0, 0, 77}, 255, {128, 128, 128, 77}},
      // Clip 128 with an opaque source: coverage 128.
      {9, 0, {255, 255, 255, 255}, {0, 0, 0, 7}, 128, {128, 128, 128, 7}},
      // Red-first destination: blue 10, green 20, red 30 lands as 30, 20, 10.
      {22, 0, {10, 20, 30, 255}, {0, 0, 0, 9}, 255, {30, 20, 10, 9}},
      // Multiply over white gives the source.
      {12, 1, {10, 20, 30, 0}, {255, 255, 255, 5}, 0, {10, 20, 30, 5}},
      // No blend with clip 0 keeps the destination.
      {14, -1, {10, 20, 30, 0}, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    for (int width : {16, 17}) {
      std::vector<uint8_t> src, dest, clip(static_cast<size_t>(width), c.clip);
      for (int i = 0; i < width; ++i) {
        src.insert(src.end(), c.s, c.s + 4);
        dest.insert(dest.end(), c.d, c.d + 4);
      }
      CompositorHolder h(QXHAL_CreateCompositor(c.index, c.mode, width, 4, 4, nullptr));
      ASSERT_NE(h.c, nullptr);
      // The entry matches the class: 12 takes no clip, 9 takes clip plus a null source alpha, and
      // the others take source, destination and clip.
      if (c.index == 12) QXHAL_CompositeRowNoClip(h.c, src.data(), dest.data());
      else if (c.index == 9)
        QXHAL_CompositeRowSrcAlpha(h.c, src.data(), dest.data(), clip.data(), nullptr);
      else QXHAL_CompositeRow(h.c, src.data(), dest.data(), clip.data());
      // Every pixel must equal want, so the last pixel of width 17 checks the tail path as well.
      for (int i = 0; i < width; ++i)
        for (int b = 0; b < 4; ++b)
          EXPECT_EQ(dest[i * 4 + b], c.want[b]) << "index " << c.index << " byte " << b;
    }
  }
}

// Indices 16 and 17 give null when the last argument is null.
TEST(RgbCompositors, TransformClassesNeedATransform) {
  // Without a transform handle the translating classes are not made; the members draw instead.
  EXPECT_EQ(QXHAL_CreateCompositor(16, 0, 64, 4, 3, nullptr), nullptr);
  EXPECT_EQ(QXHAL_CreateCompositor(17, 0, 64, 4, 3, nullptr), nullptr);
}

}  // namespace

#include "simd/argb_compositors.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compositor_test_rows.h"
#include "graphics/row_compositors.h"
#include "simd/blend_kernels.h"
#include "simd/compositor_factory.h"

namespace {

using qxhal_test::kModes;
using qxhal_test::RandomRow;

// The shared widths and one beyond the engine's 640 that is not a multiple of 16 either.
const int kWidths[] = {1, 7, 15, 16, 17, 31, 32, 100, 640, 641, 1000};

struct Family {
  const char* name;
  int index;
  bool blends;        // wrappers take every mode; the no-blend class only -1
  bool source_alpha;  // Argb2Argb
  bool clip_required;
  QX_RowCompositeFunc reference;
  // Red-first destinations: 4-byte only, driven by QXHAL_CompositeRow (NoClip when no clip).
  bool rgb_order = false;
};

const Family kFamilies[] = {
    {"Argb2Argb", 1, true, true, false, QX_CompositeRow_Argb2Argb},
    {"Rgb2Argb_Blend_NoClip", 6, true, false, false, QX_CompositeRow_Rgb2Argb_Blend_NoClip},
    {"Rgb2Argb_Blend_Clip", 7, true, false, true, QX_CompositeRow_Rgb2Argb_Blend_Clip},
    {"Rgb2Argb_NoBlend_Clip", 10, false, false, true, QX_CompositeRow_Rgb2Argb_NoBlend_Clip},
    {"Argb2Argb_RgbByteOrder", 18, true, true, false, QX_CompositeRow_Argb2Argb_RgbByteOrder, true},
    {"Rgb2Argb_Blend_NoClip_RgbByteOrder", 19, true, false, false,
     QX_CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder, true},
    {"Rgb2Argb_Blend_Clip_RgbByteOrder", 23, true, false, true,
     QX_CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder, true},
    {"Rgb2Argb_NoBlend_Clip_RgbByteOrder", 25, false, false, true,
     QX_CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder, true},
};

// One family on one level: every mode, both source and destination layouts, with and without
// clip, many widths; the result must equal the graphics engine's row member byte for byte.
class ArgbCompositorTest : public qxhal_test::LevelTest {};

TEST_P(ArgbCompositorTest, MatchesScalarMembers) {
  std::mt19937 rng(1234 + GetParam());
  for (const Family& f : kFamilies) {
    std::vector<int> modes(std::begin(kModes), std::end(kModes));
    if (!f.blends) modes = {0};
    for (int mode : modes)
      for (int src_Bpp : {3, 4})
        for (int dest_Bpp : {3, 4})
          for (bool with_clip : {false, true}) {
            if (f.clip_required && !with_clip) continue;
            if (f.rgb_order && (dest_Bpp != 4 || (f.source_alpha && src_Bpp != 4))) continue;
            if (f.index == 19 && with_clip) continue;  // loaded without clip only
            for (int width : kWidths) {
              const size_t w = static_cast<size_t>(width);
              const std::vector<uint8_t> src = RandomRow(rng, w * src_Bpp);
              const std::vector<uint8_t> src_alpha = RandomRow(rng, w);
              const std::vector<uint8_t> clip = RandomRow(rng, w);
              std::vector<uint8_t> dest = RandomRow(rng, w * dest_Bpp);
              std::vector<uint8_t> dest_alpha = RandomRow(rng, w);
              std::vector<uint8_t> want = dest, want_alpha = dest_alpha;

              f.reference(qxhal_test::MemberArgs(
                  want.data(), src.data(), width, mode, src_Bpp, dest_Bpp,
                  with_clip ? clip.data() : nullptr,
                  f.source_alpha && src_Bpp == 3 ? src_alpha.data() : nullptr,
                  dest_Bpp == 3 ? want_alpha.data() : nullptr));

              CQXHAL_SIMDContext* c = QXHAL_CreateCompositor(f.index, f.blends ? mode : 5, width,
                                                             src_Bpp, dest_Bpp, nullptr);
              ASSERT_NE(c, nullptr) << f.name;
              uint8_t* da = dest_Bpp == 3 ? dest_alpha.data() : nullptr;
              const uint8_t* k = with_clip ? clip.data() : nullptr;
              int ok;
              if (f.rgb_order)
                ok = f.index == 19 ? QXHAL_CompositeRowNoClip(c, src.data(), dest.data())
                                   : QXHAL_CompositeRow(c, src.data(), dest.data(), k);
              else if (f.source_alpha)
                ok = QXHAL_CompositeRowAlphas(c, src.data(), dest.data(), k, da,
                                              src_Bpp == 3 ? src_alpha.data() : nullptr);
              else ok = QXHAL_CompositeRowDestAlpha(c, src.data(), dest.data(), k, da);
              c->Release();
              delete c;
              EXPECT_EQ(ok, 1);
              const std::string where =
                  std::string(f.name) + " mode " + std::to_string(mode) + " src " +
                  std::to_string(src_Bpp) + " dest " + std::to_string(dest_Bpp) + " clip " +
                  std::to_string(with_clip) + " width " + std::to_string(width);
              ASSERT_EQ(dest, want) << where;
              ASSERT_EQ(dest_alpha, want_alpha) << where;
            }
          }
  }
}

TEST_P(ArgbCompositorTest, RowsStayIndependent) {
  // One compositor over many rows, with and without clip in turn: each row as if alone.
  std::mt19937 rng(99);
  const int width = 641;
  CQXHAL_SIMDContext* c = QXHAL_CreateCompositor(1, 3, width, 4, 4, nullptr);
  ASSERT_NE(c, nullptr);
  for (int row = 0; row < 6; ++row) {
    const std::vector<uint8_t> src = RandomRow(rng, width * 4), clip = RandomRow(rng, width);
    std::vector<uint8_t> dest = RandomRow(rng, width * 4), want = dest;
    const QX_RowArgs args = qxhal_test::MemberArgs(want.data(), src.data(), width, 3, 4, 4,
                                                   row % 2 ? clip.data() : nullptr);
    QX_CompositeRow_Argb2Argb(args);
    ASSERT_EQ(QXHAL_CompositeRowAlphas(c, src.data(), dest.data(), args.clip, nullptr, nullptr), 1);
    ASSERT_EQ(dest, want) << row;
  }
  c->Release();
  delete c;
}

INSTANTIATE_TEST_SUITE_P(Isa, ArgbCompositorTest, ::testing::ValuesIn(qxhal_test::RunnableIsas()),
                         qxhal_test::IsaName);

TEST(ArgbCompositors, EdgeCasesOfTheAlphaRules) {
  struct Case {
    int index;
    uint8_t s[4], d[4], clip, want[4];
  };
  const Case cases[] = {
      // Transparent destination takes the source and its alpha, even alpha 0.
      {1, {10, 20, 30, 0}, {200, 200, 200, 0}, 255, {10, 20, 30, 0}},
      // Source alpha 0 over an opaque destination leaves it alone.
      {1, {10, 20, 30, 0}, {200, 100, 50, 255}, 255, {200, 100, 50, 255}},
      // Clip 128 with an opaque source on an opaque destination: ratio 128.
      {1, {0, 0, 0, 255}, {255, 255, 255, 255}, 128, {127, 127, 127, 255}},
      // Blend with clip on a transparent destination: source colour, alpha stays 0.
      {7, {10, 20, 30, 99}, {1, 2, 3, 0}, 200, {10, 20, 30, 0}},
      // No blend with clip on a transparent destination: alpha becomes the coverage.
      {10, {10, 20, 30, 99}, {1, 2, 3, 0}, 200, {10, 20, 30, 200}},
      // Blend without clip: every alpha becomes 255.
      {6, {10, 20, 30, 0}, {1, 2, 3, 9}, 0, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    const int width = 17;
    std::vector<uint8_t> src, dest, clip(width, c.clip);
    for (int i = 0; i < width; ++i) {
      src.insert(src.end(), c.s, c.s + 4);
      dest.insert(dest.end(), c.d, c.d + 4);
    }
    CQXHAL_SIMDContext* comp = QXHAL_CreateCompositor(c.index, 0, width, 4, 4, nullptr);
    ASSERT_NE(comp, nullptr);
    if (c.index == 1)
      QXHAL_CompositeRowAlphas(comp, src.data(), dest.data(), clip.data(), nullptr, nullptr);
    else QXHAL_CompositeRowDestAlpha(comp, src.data(), dest.data(), clip.data(), nullptr);
    comp->Release();
    delete comp;
    for (int i = 0; i < width; ++i)
      for (int b = 0; b < 4; ++b) {
        // Blend without clip merges with the source by the old alpha 9: only alpha is exact here.
        if (c.index == 6 && b < 3) continue;
        EXPECT_EQ(dest[i * 4 + b], c.want[b]) << "index " << c.index << " byte " << b;
      }
  }
}

TEST(ArgbCompositors, ModeOutsideTheInnerRangeWritesNothing) {
  const int width = 32;
  std::vector<uint8_t> src(width * 4, 77), dest(width * 4, 11);
  // Mode 15 goes to the non-separable inner compositor, which has no kernel for it.
  CQXHAL_SIMDContext* c = QXHAL_CreateCompositor(1, 15, width, 4, 4, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(QXHAL_CompositeRowAlphas(c, src.data(), dest.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dest, std::vector<uint8_t>(width * 4, 11));
  c->Release();
  delete c;
}

TEST(ArgbCompositors, InitRefusesImpossibleGeometry) {
  for (int width : {0, -1})
    EXPECT_EQ(QXHAL_CreateCompositor(1, 0, width, 4, 4, nullptr), nullptr) << width;
  EXPECT_EQ(QXHAL_CreateCompositor(7, 0, 64, 2, 4, nullptr), nullptr);
  EXPECT_EQ(QXHAL_CreateCompositor(6, 0, 64, 4, 1, nullptr), nullptr);
}

TEST(ArgbCompositors, WrongDriverLeavesRowsAlone) {
  const int width = 16;
  std::vector<uint8_t> src(width * 4, 5), dest(width * 4, 6);
  CQXHAL_SIMDContext* c = QXHAL_CreateCompositor(1, 0, width, 4, 4, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(QXHAL_CompositeRow(c, src.data(), dest.data(), nullptr), 0);
  EXPECT_EQ(QXHAL_CompositeRowDestAlpha(c, src.data(), dest.data(), nullptr, nullptr), 0);
  EXPECT_EQ(dest, std::vector<uint8_t>(width * 4, 6));
  c->Release();
  delete c;
}

}  // namespace

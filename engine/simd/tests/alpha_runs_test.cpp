// The opaque and transparent run paths of the ARGB compositors: rows made of spans (source
// alpha 0 or 255, or mixed), crossing the sixteen-pixel steps at odd places, must still equal
// the graphics engine's members byte for byte at every level.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compositor_test_rows.h"
#include "graphics/row_compositors.h"
#include "simd/compositor_factory.h"

namespace {

using qxhal_test::CompositorHolder;
using qxhal_test::EdgyByte;
using qxhal_test::kGuard;

// One byte per pixel in spans of 1 to 40 pixels, each span all 0, all 255 or edgy bytes.
std::vector<uint8_t> SpanPlane(std::mt19937& rng, int width) {
  std::vector<uint8_t> plane(static_cast<size_t>(width) + kGuard);
  for (size_t i = 0; i < plane.size();) {
    const size_t length = 1 + rng() % 40;
    const int kind = static_cast<int>(rng() % 3);
    for (size_t k = 0; k < length && i < plane.size(); ++k, ++i)
      plane[i] = kind == 0 ? 0 : kind == 1 ? 255 : EdgyByte(rng);
  }
  return plane;
}

// Pixels of `bpp` bytes with edgy colour and the fourth byte (when there is one) from `alpha`.
std::vector<uint8_t> SpanPixels(std::mt19937& rng, int width, int bpp) {
  const std::vector<uint8_t> alpha = SpanPlane(rng, width);
  std::vector<uint8_t> row = qxhal_test::RandomRow(rng, static_cast<size_t>(width) * bpp);
  if (bpp == 4)
    for (int i = 0; i < width; ++i)
      row[static_cast<size_t>(i) * 4 + 3] = alpha[static_cast<size_t>(i)];
  return row;
}

// A Normal-mode row of 4-byte source pixels for the members.
QX_RowArgs NormalArgs(std::vector<uint8_t>& dest, const std::vector<uint8_t>& src, int width,
                      int dest_Bpp, const uint8_t* clip) {
  return qxhal_test::MemberArgs(dest.data(), src.data(), width, 0, 4, dest_Bpp, clip);
}

class AlphaRunsTest : public qxhal_test::LevelTest {};

const int kRunWidths[] = {1, 15, 16, 33, 100, 641, 1920};

TEST_P(AlphaRunsTest, ArgbOverArgbMatchesMember) {
  std::mt19937 rng(4321 + GetParam());
  for (int width : kRunWidths)
    for (bool with_clip : {false, true})
      for (int round = 0; round < 4; ++round) {
        const std::vector<uint8_t> src = SpanPixels(rng, width, 4);
        const std::vector<uint8_t> clip = SpanPlane(rng, width);
        std::vector<uint8_t> dest = SpanPixels(rng, width, 4), want = dest;
        const QX_RowArgs args = NormalArgs(want, src, width, 4, with_clip ? clip.data() : nullptr);
        QX_CompositeRow_Argb2Argb(args);
        CompositorHolder h(QXHAL_CreateCompositor(1, 0, width, 4, 4, nullptr));
        ASSERT_NE(h.c, nullptr);
        ASSERT_EQ(
            QXHAL_CompositeRowAlphas(h.c, src.data(), dest.data(), args.clip, nullptr, nullptr), 1);
        ASSERT_EQ(dest, want) << "width " << width << " clip " << with_clip;
      }
}

// The vector paths divide cover * 255 by the new alpha for every pixel that is neither fully
// covered nor uncovered. One row holds all 65536 pairs of source and backdrop alpha (the source
// alpha running fastest, so that every step mixes several, the transparent backdrop under no
// cover included), with and without a clip row of full coverage.
TEST_P(AlphaRunsTest, ArgbOverArgbEveryAlphaPair) {
  constexpr int kPairs = 256 * 256;
  std::mt19937 rng(2468 + GetParam());
  const std::vector<uint8_t> clip(kPairs + kGuard, 255);
  std::vector<uint8_t> src = qxhal_test::RandomRow(rng, kPairs * 4);
  std::vector<uint8_t> start = qxhal_test::RandomRow(rng, kPairs * 4);
  for (int i = 0; i < kPairs; ++i) {
    src[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(i & 255);
    start[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(i >> 8);
  }
  for (bool with_clip : {false, true}) {
    std::vector<uint8_t> dest = start, want = start;
    QX_CompositeRow_Argb2Argb(NormalArgs(want, src, kPairs, 4, with_clip ? clip.data() : nullptr));
    CompositorHolder h(QXHAL_CreateCompositor(1, 0, kPairs, 4, 4, nullptr));
    ASSERT_NE(h.c, nullptr);
    ASSERT_EQ(QXHAL_CompositeRowAlphas(h.c, src.data(), dest.data(),
                                       with_clip ? clip.data() : nullptr, nullptr, nullptr),
              1);
    for (int i = 0; i < kPairs; ++i)
      ASSERT_EQ(0, memcmp(&dest[static_cast<size_t>(i) * 4], &want[static_cast<size_t>(i) * 4], 4))
          << "source alpha " << (i & 255) << " backdrop alpha " << (i >> 8) << " clip "
          << with_clip;
    ASSERT_EQ(dest, want);
  }
}

TEST_P(AlphaRunsTest, ArgbOverRgbMatchesMember) {
  std::mt19937 rng(8765 + GetParam());
  for (int width : kRunWidths)
    for (int dest_Bpp : {3, 4})
      for (int round = 0; round < 4; ++round) {
        const std::vector<uint8_t> src = SpanPixels(rng, width, 4);
        std::vector<uint8_t> dest = SpanPixels(rng, width, dest_Bpp), want = dest;
        QX_CompositeRow_Argb2Rgb_NoBlend(NormalArgs(want, src, width, dest_Bpp, nullptr));
        CompositorHolder h(QXHAL_CreateCompositor(9, 0, width, 4, dest_Bpp, nullptr));
        ASSERT_NE(h.c, nullptr);
        ASSERT_EQ(QXHAL_CompositeRowSrcAlpha(h.c, src.data(), dest.data(), nullptr, nullptr), 1);
        ASSERT_EQ(dest, want) << "width " << width << " dest " << dest_Bpp;
      }
}

INSTANTIATE_TEST_SUITE_P(Isa, AlphaRunsTest, ::testing::ValuesIn(qxhal_test::RunnableIsas()),
                         qxhal_test::IsaName);

}  // namespace

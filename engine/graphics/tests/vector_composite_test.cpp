/*
 * Checks that compositing with a vectorised compositor gives exactly the same bytes as the member
 * code drawing alone. LoggingMaker wraps the maker that QX_SetVectorCompositorMaker returns. It
 * counts each request and, when `refuse` is set, returns null so the bitmap must draw the row
 * itself. Each fixture SetUp resets the log and installs the wrapper before any composite runs.
 * Bitmaps and masks come from a seeded generator, so both runs of a case start from identical
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/blend_mode.h"
#include "graphics/dib_bitmap.h"
#include "graphics/scanline_compositor.h"
#include "simd/cpu_level.h"

namespace {

// Counts the compositors asked for and made; `refuse` forces every call onto the members.
struct MakerLog {
  int asked = 0;
  int made = 0;
  // Starts far above any real width, so the first request always lowers it.
  int narrowest = 1 << 30;
  bool refuse = false;
  QX_VectorCompositorMaker real = nullptr;
};
MakerLog g_log;

CQXHAL_SIMDContext* LoggingMaker(int index, int blend, int width, int src_Bpp, int dest_Bpp,
                                 void* icc) {
  ++g_log.asked;
  if (width < g_log.narrowest) g_log.narrowest = width;
  // Refusing returns before the real maker is called, so `made` stays unchanged for refused runs.
  if (g_log.refuse) return nullptr;
  CQXHAL_SIMDContext* c = g_log.real(index, blend, width, src_Bpp, dest_Bpp, icc);
  if (c) ++g_log.made;
  return c;
}

class VectorCompositeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = MakerLog();
    // The maker returned here is kept in `real`, so the wrapper can forward to it.
    g_log.real = QX_SetVectorCompositorMaker(LoggingMaker);
  }
  void TearDown() override { QX_SetVectorCompositorMaker(nullptr); }
};

uint32_t g_seed = 12345;
uint8_t NextByte() {
  // Linear congruential step; the byte returned is bits 16 to 23 of the new state.
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<uint8_t>(g_seed >> 16);
}

// Pixels and alphas of every kind, with runs of fully transparent and fully opaque ones.
uint8_t AlphaByte(int x) {
  // Columns fall in runs of 37: for example x = 40 gives 40 / 37 = 1, so alpha 255; x = 80 gives
  // 2, so a random byte.
  switch ((x / 37) % 4) {
    case 0: return 0;
    case 1: return 255;
    default: return NextByte();
  }
}

std::unique_ptr<CQX_DIBitmap> MakeBitmap(int width, int height, int format, uint32_t seed) {
  // Reseeding here makes the same seed rebuild byte-identical pixels and alpha for the fast and
  // refused runs.
  g_seed = seed;
  auto b = std::make_unique<CQX_DIBitmap>();
  if (!b->Create(width, height, format)) return nullptr;
  // Rgba keeps its alpha in a separate mask, which is created if the bitmap lacks one; failure
  // yields null.
  if (format == QX_DIB_Rgba && !b->GetAlphaMask() && !b->CreateAlphaMask()) return nullptr;
  const int Bpp = b->GetBPP() / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < Bpp; ++c)
        row[x * Bpp + c] = (format == QX_DIB_Argb && c == 3) ? AlphaByte(x + y) : NextByte();
  }
  // Any separate alpha mask gets its own x + 2y pattern, so it differs from the inline pattern.
  if (CQX_DIBitmap* alpha = b->GetAlphaMask())
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) alpha->GetScanline(y)[x] = AlphaByte(x + 2 * y);
  return b;
}

std::vector<uint8_t> Bytes(const CQX_DIBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    // Only width × bytes-per-pixel bytes are taken from each row, so any bytes past the last pixel
    // do not enter the comparison.
    out.insert(out.end(), row, row + static_cast<size_t>(b.GetWidth()) * (b.GetBPP() / 8));
  }
  // Alpha mask rows are appended after all image rows, so mask differences also fail the
  // comparison.
  if (const CQX_DIBitmap* alpha = b.GetAlphaMask()) {
    for (int y = 0; y < b.GetHeight(); ++y) {
      const uint8_t* row = alpha->GetScanline(y);
      out.insert(out.end(), row, row + b.GetWidth());
    }
  }
  return out;
}

CQX_ClipRegion MaskClip(int width, int height) {
  CQX_ClipRegion clip;
  clip.kind = CQX_ClipRegion::kMask;
  clip.box = {0, 0, width, height};
  CQX_CountedBitmap* mask = new CQX_CountedBitmap;
  if (mask->Create(width, height, QX_DIB_ByteMask)) {
    // A fixed seed gives both runs the same mask. Composite calls this after both bitmaps are
    // built, so the reseed does not change their pixels.
    g_seed = 777;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) mask->GetScanline(y)[x] = AlphaByte(x + 3 * y);
  }
  clip.mask = CQX_CountedBitmapRef(mask);
  return clip;
}

const int kBlends[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 23, 24};

struct Pair {
  int src;
  int dest;
};

// Composites one source onto a fresh destination with the vectorised path on or refused.
std::vector<uint8_t> Composite(const Pair& p, int blend, bool clipped, int left, int width,
                               bool refuse) {
  const int kWidth = 700, kHeight = 3;
  auto dest = MakeBitmap(kWidth, kHeight, p.dest, 99);
  auto src = MakeBitmap(kWidth, kHeight, p.src, 42);
  if (!dest || !src) return {};
  CQX_ClipRegion clip = MaskClip(kWidth, kHeight);
  // Set only after the bitmaps are built, so it affects just the compositing call.
  g_log.refuse = refuse;
  EXPECT_TRUE(dest->CompositeBitmap(left, 0, width, kHeight, src.get(), 3, 0, blend,
                                    clipped ? &clip : nullptr, false, nullptr));
  return Bytes(*dest);
}

// Every source of 3 or 4 bytes onto the destinations whose operations have vectorised
// compositors: all blend modes, with and without a clip mask, aligned and not.
TEST_F(VectorCompositeTest, WideRowsMatchTheMembersByteForByte) {
  const Pair pairs[] = {
      {QX_DIB_Argb, QX_DIB_Argb},
      {QX_DIB_Rgba, QX_DIB_Argb},
      {QX_DIB_Rgb, QX_DIB_Argb},
      {QX_DIB_Rgb32, QX_DIB_Argb},
      {QX_DIB_Argb, QX_DIB_Rgba},
      {QX_DIB_Rgba, QX_DIB_Rgba},
      {QX_DIB_Rgb, QX_DIB_Rgba},
      {QX_DIB_Rgb32, QX_DIB_Rgba},
      // Operations without a vectorised compositor yet must still be drawn by the members.
      {QX_DIB_Argb, QX_DIB_Rgb},
      {QX_DIB_Rgb, QX_DIB_Rgb32},
      {QX_DIB_Argb, QX_DIB_ByteMask},
      {QX_DIB_Rgb, QX_DIB_8bppRgba}};
  // Without this CPU level, no compositor is expected to be made, so the count check below is
  // skipped.
  const bool vector_cpu = QXHAL_CpuLevelAtLeast(64) != 0;
  for (const Pair& p : pairs) {
    for (int blend : kBlends) {
      for (bool clipped : {false, true}) {
        for (int left : {0, 5}) {
          SCOPED_TRACE(testing::Message()
                       << std::hex << "src 0x" << p.src << " dest 0x" << p.dest << std::dec
                       << " blend " << blend << " clip " << clipped << " left " << left);
          // Both offsets end the drawn span at column 690, leaving part of the 700-wide row
          // untouched.
          const int width = 690 - left;
          // `made` is read right after the fast run; the refused run cannot raise it.
          g_log.made = 0;
          const std::vector<uint8_t> fast = Composite(p, blend, clipped, left, width, false);
          const int made = g_log.made;
          const std::vector<uint8_t> plain = Composite(p, blend, clipped, left, width, true);
          // An empty result means a bitmap or mask could not be created.
          ASSERT_FALSE(plain.empty());
          ASSERT_EQ(fast.size(), plain.size());
          EXPECT_TRUE(fast == plain);
          // The destinations with alpha are what the library serves today; check that the
          // comparison really ran through it (Rgb onto Argb without blend or clip has none).
          const bool dest_alpha = p.dest == QX_DIB_Argb || p.dest == QX_DIB_Rgba;
          const bool no_vector_case =
              p.src != QX_DIB_Argb && p.src != QX_DIB_Rgba && blend == 0 && !clipped;
          if (vector_cpu && dest_alpha && !no_vector_case) {
            EXPECT_EQ(made, 1);
          }
        }
      }
    }
  }
}

TEST_F(VectorCompositeTest, NarrowRowsAndByteOrderNeverReachTheLibrary) {
  auto dest = MakeBitmap(700, 2, QX_DIB_Argb, 1);
  auto src = MakeBitmap(700, 2, QX_DIB_Argb, 2);
  ASSERT_TRUE(dest && src);
  // 639 pixels wide, so the maker must not be asked.
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 639, 2, src.get(), 0, 0, 0, nullptr, false, nullptr));
  // Clipped to 639 by the destination's edge.
  ASSERT_TRUE(dest->CompositeBitmap(61, 0, 660, 2, src.get(), 0, 0, 0, nullptr, false, nullptr));
  // Full width, but with the boolean argument set; the expectation below requires that it still
  // asks nothing.
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 700, 2, src.get(), 0, 0, 0, nullptr, true, nullptr));
  // None of the three calls above may have reached the maker.
  EXPECT_EQ(g_log.asked, 0);
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 640, 2, src.get(), 0, 0, 0, nullptr, false, nullptr));
  if (QXHAL_CpuLevelAtLeast(64)) {
    EXPECT_EQ(g_log.asked, 1);
    // 640 is the narrowest width requested, so a row of 640 reaches the maker while 639 does not.
    EXPECT_EQ(g_log.narrowest, 640);
    EXPECT_EQ(g_log.made, 1);
  } else {
    EXPECT_EQ(g_log.asked, 0);
  }
}

}  // namespace

/*
 * Tests CQX_BitmapStretcher, the resampler's weight tables and flag rules, and StretchedCopy
 * against rows computed ahead of time in stretch_expected. RecordingComposer stands in for the
 * destination: Start announces the bitmap through BeginBitmap, then Start or the Continue calls
 * after it hand over each row through ComposeScanline. The tests compare those rows byte by byte.
 * The progressive tests drive Continue with pause checks and require a paused run to deliver the
 * same rows as an unpaused one.
 */
#include "graphics/bitmap_stretcher.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "stretch_expected.h"

namespace stretch_expected {
// Lets the parameterised tests print a case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace stretch_expected

namespace {

using stretch_expected::Case;

// Records what a stretcher hands over: the announced bitmap and every delivered row.
class RecordingComposer : public IQX_ScanlineComposer {
 public:
  // A row_bytes of 0 makes each row's length width times the bytes per pixel of the announced
  // format. Setting accept to false makes BeginBitmap refuse, after which no row may follow.
  explicit RecordingComposer(int row_bytes = 0, bool accept = true)
      : row_bytes_(row_bytes), accept_(accept) {}

  bool BeginBitmap(int width, int height, int format, const uint32_t* palette) override {
    ++begin_calls;
    this->width = width;
    this->height = height;
    this->format = format;
    // The palette is always read as 256 entries; the gray ramp test relies on that length.
    if (palette) this->palette.assign(palette, palette + 256);
    if (!accept_) return false;
    // One empty slot per destination row. A slot that is already filled when a row arrives fails
    // the check in ComposeScanline.
    rows.assign(static_cast<size_t>(height), std::vector<uint8_t>());
    alpha_rows.assign(static_cast<size_t>(height), std::vector<uint8_t>());
    return true;
  }

  void ComposeScanline(int row, const uint8_t* pixels, const uint8_t* alpha) override {
    ASSERT_GE(row, 0);
    ASSERT_LT(row, height);
    EXPECT_TRUE(rows[(size_t)row].empty()) << "row " << row << " delivered twice";
    // The low byte of format is the bits per pixel. For example, 0x220 gives 32 bits, so a width
    // of 5 copies 20 bytes.
    const int bytes = row_bytes_ ? row_bytes_ : width * ((format & 0xFF) / 8);
    rows[static_cast<size_t>(row)].assign(pixels, pixels + bytes);
    // Alpha arrives as one byte per pixel, whatever the pixel format.
    if (alpha) alpha_rows[static_cast<size_t>(row)].assign(alpha, alpha + width);
    ++rows_delivered;
  }

  int begin_calls = 0;
  int width = 0, height = 0, format = 0;
  int rows_delivered = 0;
  std::vector<uint32_t> palette;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<std::vector<uint8_t>> alpha_rows;

 private:
  int row_bytes_;
  bool accept_;
};

// Builds a case's source bitmap. The case's pixels are packed row after row at row_bytes and are
// copied into rows of the bitmap's own pitch. Alpha, when given, is one byte per pixel. Returns
// null when Create fails.
std::unique_ptr<CQX_DIBitmap> MakeSource(const Case& c) {
  std::unique_ptr<CQX_DIBitmap> bitmap(new CQX_DIBitmap);
  if (!bitmap->Create(c.width, c.height, c.format)) return nullptr;
  // Rounded up to whole bytes, so a 5-pixel 1-bit row takes (5 + 7) / 8 = 1 byte.
  const size_t row_bytes = (static_cast<size_t>(c.width) * (c.format & 0xFF) + 7) / 8;
  for (int y = 0; y < c.height; ++y)
    std::memcpy(bitmap->GetScanline(y), c.pixels + row_bytes * static_cast<size_t>(y), row_bytes);
  if (c.palette) bitmap->CopyPalette(c.palette, c.palette_size);
  if (c.alpha) {
    for (int y = 0; y < c.height; ++y)
      std::memcpy(bitmap->GetAlphaMask()->GetScanline(y),
                  c.alpha + static_cast<size_t>(c.width) * y, static_cast<size_t>(c.width));
  }
  return bitmap;
}

// The case's clip is stored as left, top, right, bottom.
QX_IntRect ClipOf(const Case& c) { return QX_IntRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]); }

// Runs a stretch to completion; Start's answer is returned for the callers that check it.
bool RunToEnd(CQX_BitmapStretcher& stretcher, IQX_ScanlineComposer* composer,
              const CQX_DIBSource* source, int dw, int dh, const QX_IntRect& clip, uint32_t flags,
              IQX_PauseCheck* pause = nullptr, int* pauses = nullptr) {
  // Start returns true when work remains for Continue. The loop then calls Continue until it
  // reports no more work, counting each true answer as a pause.
  const bool continues = stretcher.Start(composer, source, dw, dh, clip, flags);
  if (continues) {
    while (stretcher.Continue(pause)) {
      if (pauses) ++*pauses;
    }
  }
  return continues;
}

// Printing the bytes as hex makes a mismatch show which bytes differ, rather than a bare
// inequality.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", b);
    text += buf;
  }
  return text;
}

// Every source format, shrinking and enlarging with each filter, mirrored and clipped, against
// the independent computation.
class StretchOracleTest : public testing::TestWithParam<Case> {};

TEST_P(StretchOracleTest, StretcherMatchesIndependentResampling) {
  const Case& c = GetParam();
  std::unique_ptr<CQX_DIBitmap> source = MakeSource(c);
  ASSERT_TRUE(source);
  RecordingComposer composer(c.row_bytes);
  CQX_BitmapStretcher stretcher;
  // These cases are small enough to finish inside Start, so it must return false with every row
  // already delivered.
  EXPECT_FALSE(RunToEnd(stretcher, &composer, source.get(), c.dest_width, c.dest_height, ClipOf(c),
                        c.flags));
  EXPECT_EQ(composer.format, c.out_format);
  // Only the clipped rows are delivered, so the expected count is the clip's bottom minus its top,
  // not dest_height.
  const int height = c.clip[3] - c.clip[1];
  ASSERT_EQ(composer.height, height);
  ASSERT_EQ(composer.rows_delivered, height);
  for (int y = 0; y < height; ++y) {
    const std::vector<uint8_t> want(c.expected + static_cast<size_t>(c.row_bytes) * y,
                                    c.expected + static_cast<size_t>(c.row_bytes) * (y + 1));
    EXPECT_EQ(Hex(composer.rows[(size_t)y]), Hex(want)) << "row " << y;
    if (c.expected_alpha) {
      const int width = c.clip[2] - c.clip[0];
      const std::vector<uint8_t> want_alpha(
          c.expected_alpha + static_cast<size_t>(width) * y,
          c.expected_alpha + static_cast<size_t>(width) * (y + 1));
      EXPECT_EQ(Hex(composer.alpha_rows[(size_t)y]), Hex(want_alpha)) << "alpha row " << y;
    }
  }
}

// StretchedCopy must build a bitmap the size of the clip, holding the same rows the stretcher
// delivers.
TEST_P(StretchOracleTest, StretchedCopyHoldsTheSameRows) {
  const Case& c = GetParam();
  std::unique_ptr<CQX_DIBitmap> source = MakeSource(c);
  ASSERT_TRUE(source);
  const QX_IntRect clip = ClipOf(c);
  std::unique_ptr<CQX_DIBitmap> copy(
      source->StretchedCopy(c.dest_width, c.dest_height, c.flags, &clip));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetFormat(), c.out_format);
  ASSERT_EQ(copy->GetWidth(), c.clip[2] - c.clip[0]);
  ASSERT_EQ(copy->GetHeight(), c.clip[3] - c.clip[1]);
  for (int y = 0; y < copy->GetHeight(); ++y) {
    // Only row_bytes are compared per scanline, because the copy's pitch may be wider than the
    // expected rows.
    ASSERT_EQ(std::memcmp(copy->GetScanline(y), c.expected + (size_t)c.row_bytes * y,
                          (size_t)c.row_bytes),
              0)
        << "row " << y;
    if (c.expected_alpha) {
      ASSERT_NE(copy->GetAlphaMask(), nullptr);
      ASSERT_EQ(
          std::memcmp(copy->GetAlphaMask()->GetScanline(y),
                      c.expected_alpha + (size_t)copy->GetWidth() * y, (size_t)copy->GetWidth()),
          0)
          << "alpha row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StretchOracleTest, testing::ValuesIn(stretch_expected::kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Pillow models the same box, bilinear and nearest filters; its rounding differs slightly.
class StretchPillowTest : public testing::TestWithParam<Case> {};

// Nearest-pixel cases must match exactly. Smoothed cases may differ by up to 2 per byte, to allow
// for rounding.
TEST_P(StretchPillowTest, CloseToPillowResize) {
  const Case& c = GetParam();
  std::unique_ptr<CQX_DIBitmap> source = MakeSource(c);
  ASSERT_TRUE(source);
  RecordingComposer composer(c.row_bytes);
  CQX_BitmapStretcher stretcher;
  RunToEnd(stretcher, &composer, source.get(), c.dest_width, c.dest_height, ClipOf(c), c.flags);
  // These cases clip to the whole destination, so dest_height rows must arrive.
  ASSERT_EQ(composer.rows_delivered, c.dest_height);
  const int tolerance = (c.flags & QX_STRETCH_NO_SMOOTH) ? 0 : 2;
  for (int y = 0; y < c.dest_height; ++y)
    for (int i = 0; i < c.row_bytes; ++i)
      ASSERT_LE(std::abs(composer.rows[(size_t)y][(size_t)i] - c.expected[c.row_bytes * y + i]),
                tolerance)
          << "row " << y << " byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, StretchPillowTest,
                         testing::ValuesIn(stretch_expected::kPillowCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(ResampleWeightsTest, ShrinkByTwoSplitsEachPixelEvenly) {
  CQX_ResampleWeights weights;
  // Shrinking 4 source pixels to 2: each destination pixel takes two neighbours at 32768 each,
  // half of the 65536 total weight.
  weights.Calc(2, 0, 2, 4, 0, 4, 0);
  ASSERT_TRUE(weights.IsValid());
  for (int d = 0; d < 2; ++d) {
    const QX_ResampleEntry* e = weights.GetEntry(d);
    EXPECT_EQ(e->start, 2 * d);
    EXPECT_EQ(e->end, 2 * d + 1);
    EXPECT_EQ(e->weights[0], 32768);
    EXPECT_EQ(e->weights[1], 32768);
  }
}

TEST(ResampleWeightsTest, MirroredDestinationReadsTheSourceBackwards) {
  CQX_ResampleWeights weights;
  // A negative destination length mirrors the row. With no smoothing, destination d reads source
  // pixel 3 - d alone.
  weights.Calc(-4, 0, 4, 4, 0, 4, QX_STRETCH_NO_SMOOTH);
  ASSERT_TRUE(weights.IsValid());
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(weights.GetEntry(d)->start, 3 - d);
    EXPECT_EQ(weights.GetEntry(d)->end, 3 - d);
  }
}

TEST(ResampleWeightsTest, BicubicFoldsTheMissingLeftTap) {
  CQX_ResampleWeights weights;
  weights.Calc(8, 0, 8, 4, 0, 4, QX_STRETCH_BICUBIC);
  ASSERT_TRUE(weights.IsValid());
  // Destination 1 sits at source 0.75: no pixel left of 0, so taps 0 and 1 share pixel 0.
  const QX_ResampleEntry* e = weights.GetEntry(1);
  EXPECT_EQ(e->start, 0);
  EXPECT_EQ(e->end, 2);
  // The centre lands 0.25 past pixel 0, which is 64 in 256ths. The taps at -1, 0, 1 and 2 lie
  // 1.25, 0.25, 0.75 and 1.75 pixels away, which is why the table is indexed at 256 + k, k, 256 -
  // k and 512 - k. The tap at -1 is folded into weight 0.
  const int k = 64;
  EXPECT_EQ(e->weights[0], (QX_BicubicTable[256 + k] + QX_BicubicTable[k]) * 256);
  EXPECT_EQ(e->weights[1], QX_BicubicTable[256 - k] * 256);
  EXPECT_EQ(e->weights[2], QX_BicubicTable[512 - k] * 256);
}

TEST(ResampleWeightsTest, OversizedTableIsRefused) {
  CQX_ResampleWeights weights;
  // A length near INT_MAX on either side must leave the table invalid rather than built.
  weights.Calc(1, 0, 1, 0x7FFFFFF0, 0, 0x7FFFFFF0, 0);
  EXPECT_FALSE(weights.IsValid());
  weights.Calc(0x7FFFFFF0, 0, 0x7FFFFFF0, 1, 0, 1, 0);
  EXPECT_FALSE(weights.IsValid());
}

struct FlagCase {
  int src_w, src_h, dest_w, dest_h;
  uint32_t flags, expected;
};

class ResampleFlagsTest : public testing::TestWithParam<FlagCase> {};

TEST_P(ResampleFlagsTest, CreationAdjustsTheFlags) {
  const FlagCase& c = GetParam();
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(c.src_w, c.src_h, QX_DIB_8bppRgb));
  RecordingComposer composer;
  CQX_ResampleEngine engine(&composer, QX_DIB_8bppRgb, c.dest_w, c.dest_h,
                            QX_IntRect(0, 0, std::abs(c.dest_w), std::abs(c.dest_h)), &source,
                            c.flags);
  // The flags are read after the engine's constructor has adjusted them from the sizes.
  EXPECT_EQ(engine.GetFlags(), c.expected);
}

// A mirrored width counts by its magnitude, so -8 by 8 from 4 by 4 becomes linear just like 8 by
// 8.
INSTANTIATE_TEST_SUITE_P(
    Table, ResampleFlagsTest,
    testing::Values(FlagCase{4, 4, 8, 8, 0, QX_STRETCH_LINEAR},     // area 4x: linear
                    FlagCase{4, 4, 16, 8, 0, 0},                    // area 8x: stays nearest
                    FlagCase{4, 4, 2, 2, 0x10, QX_STRETCH_LINEAR},  // other bits dropped
                    FlagCase{4, 4, 8, 8, 0x104, 0x104},             // no smoothing + quick
                    FlagCase{4, 4, 8, 8, 0x1A0, 0x100},             // no smoothing wins
                    FlagCase{4, 4, 8, 8, QX_STRETCH_BICUBIC, QX_STRETCH_BICUBIC},
                    FlagCase{4, 4, -8, 8, 0, QX_STRETCH_LINEAR}));

TEST(BitmapStretcherTest, OutputFormats) {
  // Each row is a source format, the boolean passed with it, and the format the stretcher outputs.
  // For example, a 1-bit source (0x001) comes out as 8 bits (0x008).
  const int table[][3] = {
      {0x001, 0, 0x008}, {0x008, 1, 0x018}, {0x008, 0, 0x008}, {0x101, 0, 0x108}, {0x208, 1, 0x218},
      {0x208, 0, 0x208}, {0x401, 0, 0x408}, {0x408, 1, 0x420}, {0x408, 0, 0x408}, {0x608, 1, 0x620},
      {0x608, 0, 0x608}, {0x018, 0, 0x018}, {0x220, 0, 0x220}, {0x620, 0, 0x620}};
  for (const auto& row : table)
    EXPECT_EQ(QX_GetStretchedFormat(row[0], row[1] != 0), row[2]) << std::hex << row[0];
}

// A two-colour 1-bit source comes out as 8 bits with a full ramp as its palette. Entry i is
// 0xFF000000 + i * 0x010101, so entry 128 is 0xFF808080.
TEST(BitmapStretcherTest, BlackAndWhiteSourceGetsAGrayRamp) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(8, 2, QX_DIB_1bppRgb));
  const uint32_t bw[2] = {0xFF000000, 0xFFFFFFFF};
  source.CopyPalette(bw, 2);
  RecordingComposer composer;
  CQX_BitmapStretcher stretcher;
  RunToEnd(stretcher, &composer, &source, 16, 4, QX_IntRect(0, 0, 16, 4), 0);
  ASSERT_EQ(composer.palette.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(composer.palette[i], 0xFF000000 + i * 0x010101);
}

TEST(BitmapStretcherTest, RefusedBitmapDeliversNothing) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(4, 4, QX_DIB_Rgb));
  // Both the smoothed and the quick path must stop once BeginBitmap refuses: Start and Continue
  // return false and no row arrives.
  for (uint32_t flags : {0u, static_cast<uint32_t>(QX_STRETCH_QUICK)}) {
    RecordingComposer composer(0, false);
    CQX_BitmapStretcher stretcher;
    EXPECT_FALSE(stretcher.Start(&composer, &source, 8, 8, QX_IntRect(0, 0, 8, 8), flags));
    EXPECT_FALSE(stretcher.Continue(nullptr));
    EXPECT_EQ(composer.rows_delivered, 0);
  }
}

// A job whose start fails after its bitmap was announced gives no copy rather than a blank one:
// the resampler's intermediate rows (the tall source's height by the destination's width) cannot
// be had, and a destination width the quick stretch cannot mirror.
QX_SystemAllocator* g_plain_system = nullptr;

TEST(BitmapStretcherTest, CopyWhoseStartFailsIsNull) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(2, 3000, QX_DIB_Rgb));
  const QX_IntRect clip(0, 0, 1000, 2);
  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  // Kept in a global because the replacement lambda cannot capture.
  g_plain_system = manager->system;
  QX_SystemAllocator refusing = *g_plain_system;
  refusing.Allocate = [](QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags) -> void* {
    // Refuses from 1,000,000 bytes up, which covers the 3000 by 1000 RGB intermediate (9,000,000
    // bytes).
    return size >= 1000000 ? nullptr : g_plain_system->Allocate(g_plain_system, size, flags);
  };
  manager->system = &refusing;
  CQX_DIBitmap* refused = source.StretchedCopy(1000, 2, 0, &clip);
  // The real allocator is put back right after the call, so the rest of the test allocates
  // normally.
  manager->system = g_plain_system;
  EXPECT_EQ(refused, nullptr);
  delete refused;
  const QX_IntRect small(0, 0, 8, 4);
  // INT_MIN cannot be negated, so the quick stretch cannot mirror this width and the copy must be
  // null.
  EXPECT_EQ(source.StretchedCopy(INT_MIN, 4, QX_STRETCH_QUICK, &small), nullptr);
  // With memory to be had the same stretch gives its copy.
  CQX_DIBitmap* copy = source.StretchedCopy(1000, 2, 0, &clip);
  EXPECT_NE(copy, nullptr);
  delete copy;
}

TEST(BitmapStretcherTest, ZeroWidthDestinationDeliversNothing) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(4, 4, QX_DIB_Rgb));
  RecordingComposer composer(3);
  CQX_BitmapStretcher stretcher;
  // A zero-width destination ends in Start with nothing delivered, even though the clip is one
  // pixel wide.
  EXPECT_FALSE(RunToEnd(stretcher, &composer, &source, 0, 4, QX_IntRect(0, 0, 1, 4), 0));
  EXPECT_EQ(composer.rows_delivered, 0);
}

// A clip reaching past the destination reads nothing outside the source (checked under ASan).
TEST(BitmapStretcherTest, ClipBeyondTheDestinationStaysInsideTheSource) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(5, 4, QX_DIB_Rgba));
  source.Clear(0xFF336699);
  for (uint32_t flags :
       {0u, static_cast<uint32_t>(QX_STRETCH_LINEAR), static_cast<uint32_t>(QX_STRETCH_BICUBIC),
        static_cast<uint32_t>(QX_STRETCH_NO_SMOOTH), static_cast<uint32_t>(QX_STRETCH_QUICK)}) {
    for (int dw : {9, -9, 3}) {
      RecordingComposer composer;
      CQX_BitmapStretcher stretcher;
      // The destination is 9 by -7, flipped vertically, but the clip spans 16 by 12. All 12 clip
      // rows must still be delivered, while pixel reads stay inside the source.
      RunToEnd(stretcher, &composer, &source, dw, -7, QX_IntRect(-3, -2, 13, 10), flags);
      EXPECT_EQ(composer.rows_delivered, 12) << flags << " " << dw;
    }
  }
}

TEST(BitmapStretcherTest, StretchedCopyOfTheSameSizeIsAClone) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(5, 3, QX_DIB_Rgb));
  source.Clear(0xFF102030);
  const QX_IntRect clip(1, 1, 4, 3);
  std::unique_ptr<CQX_DIBitmap> copy(source.StretchedCopy(5, 3, 0, &clip));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetWidth(), 3);
  EXPECT_EQ(copy->GetHeight(), 2);
  // The clip makes a 3 by 2 clone. The first byte is the blue of 0xFF102030, which is 0x30.
  EXPECT_EQ(copy->GetScanline(0)[0], 0x30);
  const QX_IntRect outside(10, 10, 20, 20);
  // A clip lying wholly outside the destination gives no copy.
  EXPECT_EQ(source.StretchedCopy(8, 8, 0, &outside), nullptr);
}

// Large shrink factors round many small weights up; the bytes must saturate, not wrap.
TEST(BitmapStretcherTest, LargeShrinkOfWhiteStaysWhite) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(1000, 2, QX_DIB_8bppRgb));
  source.Clear(0xFFFFFFFF);
  std::unique_ptr<CQX_DIBitmap> copy(source.StretchedCopy(1, 1, 0));
  ASSERT_TRUE(copy);
  // A wrapped sum would show as a small value instead of 255.
  EXPECT_EQ(copy->GetScanline(0)[0], 255);
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 1000, QX_DIB_Argb));
  rgb.Clear(0xFFFFFFFF);
  copy.reset(rgb.StretchedCopy(1, 1, 0));
  ASSERT_TRUE(copy);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(copy->GetScanline(0)[i], 255) << i;
}

// Gray with a separate alpha keeps its level like colour does: alpha weights it, then leaves.
TEST(BitmapStretcherTest, TranslucentGrayKeepsItsLevel) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(6, 6, QX_DIB_8bppRgba));
  // 0xC8 is gray 200, and every alpha byte is 128.
  source.Clear(0xFFC8C8C8);
  std::memset(source.GetAlphaMask()->GetBuffer(), 128,
              static_cast<size_t>(source.GetAlphaMask()->GetPitch()) * 6);
  // One shrink (6 to 3) and one enlargement (6 to 13).
  for (int size : {3, 13}) {
    std::unique_ptr<CQX_DIBitmap> copy(source.StretchedCopy(size, size, 0));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->GetFormat(), QX_DIB_8bppRgba);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        EXPECT_NEAR(copy->GetScanline(y)[x], 200, 2) << size << ": " << x << "," << y;
        EXPECT_NEAR(copy->GetAlphaMask()->GetScanline(y)[x], 128, 2);
      }
    }
  }
}

// Fully transparent pixels carry no colour: the row keeps what it held (zero) and alpha is 0.
TEST(BitmapStretcherTest, TransparentSourceKeepsPreviousBytesAndAlphaZero) {
  const struct {
    int format;
    bool palette;
  } cases[] = {{QX_DIB_Argb, false},     {QX_DIB_Rgba, false},  {QX_DIB_8bppRgba, true},
               {QX_DIB_8bppRgba, false}, {QX_DIB_Cmyka, false}, {QX_DIB_8bppCmyka, true}};
  for (const auto& c : cases) {
    CQX_DIBitmap source;
    ASSERT_TRUE(source.Create(4, 4, c.format));
    if (c.palette) {
      std::vector<uint32_t> palette(256, 0xFF8040C0);
      source.CopyPalette(palette.data(), 256);
    }
    source.Clear(0x00FF8040);
    // Formats with a separate alpha mask are cleared to 0 as well, so every source is fully
    // transparent.
    if (source.GetAlphaMask()) source.GetAlphaMask()->Clear(0);
    for (uint32_t flags : {0u, static_cast<uint32_t>(QX_STRETCH_BICUBIC)}) {
      RecordingComposer composer;
      CQX_BitmapStretcher stretcher;
      RunToEnd(stretcher, &composer, &source, 2, 7, QX_IntRect(0, 0, 2, 7), flags);
      ASSERT_EQ(composer.rows_delivered, 7);
      for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(Hex(composer.rows[(size_t)y]),
                  Hex(std::vector<uint8_t>(composer.rows[(size_t)y].size(), 0)))
            << std::hex << c.format << " row " << y;
        if (source.GetAlphaMask()) {
          EXPECT_EQ(Hex(composer.alpha_rows[(size_t)y]), Hex({0, 0})) << std::hex << c.format;
        }
      }
    }
  }
}

TEST(BitmapStretcherTest, Rgb32OutputHasOpaqueFourthBytes) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(3, 3, QX_DIB_Rgb32));
  source.Clear(0xFF123456);
  // An enlargement with bicubic filtering; every fourth byte must still be 255.
  std::unique_ptr<CQX_DIBitmap> copy(source.StretchedCopy(7, 5, QX_STRETCH_BICUBIC));
  ASSERT_TRUE(copy);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(copy->GetScanline(y)[x * 4 + 3], 255);
}

TEST(BitmapStretcherTest, CopyChannelFromStretchesASourceOfAnotherSize) {
  CQX_DIBitmap dest;
  ASSERT_TRUE(dest.Create(6, 4, QX_DIB_Rgb));
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(3, 2, QX_DIB_Rgb));
  source.Clear(0xFF00A000);
  // The 3 by 2 source is stretched to the 6 by 4 destination. Its green 0xA0 lands in red, byte 2
  // of each blue, green, red pixel, and the destination's green stays 0.
  ASSERT_TRUE(dest.CopyChannelFrom(QX_DIBChannel_Red, &source, QX_DIBChannel_Green));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(dest.GetScanline(y)[x * 3 + 2], 0xA0);
      EXPECT_EQ(dest.GetScanline(y)[x * 3 + 1], 0);
    }
}

// Answers stop on every other question, so every step of a progressive job pauses once.
class AlternatingPause : public IQX_PauseCheck {
 public:
  bool ShouldPause() override {
    ++questions;
    stop_ = !stop_;
    return stop_;
  }
  int questions = 0;

 private:
  bool stop_ = false;
};

class AlwaysPause : public IQX_PauseCheck {
 public:
  bool ShouldPause() override { return true; }
};

// A source whose rows arrive progressively: it asks the pause check before each row.
class ProgressiveSource : public CQX_DIBitmap {
 public:
  int AdvanceToScanline(int /*row*/, IQX_PauseCheck* pause) const override {
    // 1 means the source paused before the row and 0 means go on. Without a pause check, or once
    // progressive is false, it never pauses.
    return progressive && pause && pause->ShouldPause() ? 1 : 0;
  }
  bool progressive = true;
};

std::unique_ptr<ProgressiveSource> MakeLargeSource(int width, int height, int format) {
  std::unique_ptr<ProgressiveSource> source(new ProgressiveSource);
  if (!source->Create(width, height, format)) return nullptr;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = source->GetScanline(y);
    // A pattern that varies by byte and by row, so that a resampled row from the wrong source row
    // would differ.
    for (int i = 0; i < source->GetPitch(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13);
  }
  return source;
}

TEST(ProgressiveStretchTest, OneMillionPixelsRunProgressively) {
  std::unique_ptr<ProgressiveSource> large = MakeLargeSource(1000, 1000, QX_DIB_8bppRgb);
  ASSERT_TRUE(large);
  RecordingComposer composer;
  CQX_BitmapStretcher stretcher;
  // One million source pixels make Start hand the work to Continue, with no rows yet.
  EXPECT_TRUE(stretcher.Start(&composer, large.get(), 50, 40, QX_IntRect(0, 0, 50, 40), 0));
  EXPECT_EQ(composer.rows_delivered, 0);

  std::unique_ptr<ProgressiveSource> small = MakeLargeSource(999, 1001, QX_DIB_8bppRgb);
  ASSERT_TRUE(small);
  RecordingComposer done;
  CQX_BitmapStretcher finished;
  // 999 by 1001 is just under a million pixels, so the job finishes inside Start with all 40 rows.
  EXPECT_FALSE(finished.Start(&done, small.get(), 50, 40, QX_IntRect(0, 0, 50, 40), 0));
  EXPECT_EQ(done.rows_delivered, 40);
}

TEST(ProgressiveStretchTest, PausedResamplingGivesTheSameRows) {
  std::unique_ptr<ProgressiveSource> source = MakeLargeSource(1000, 1000, QX_DIB_Rgb);
  ASSERT_TRUE(source);
  // With the source's own pauses off, only the stretcher's pause checks count.
  source->progressive = false;
  const QX_IntRect clip(3, 0, 60, 48);
  RecordingComposer plain;
  CQX_BitmapStretcher plain_stretcher;
  RunToEnd(plain_stretcher, &plain, source.get(), -64, 48, clip, 0);
  ASSERT_EQ(plain.rows_delivered, 48);

  // Always stop: each call resamples ten of the 1000 source rows, then asks and pauses.
  AlwaysPause always;
  RecordingComposer paused;
  CQX_BitmapStretcher paused_stretcher;
  ASSERT_TRUE(paused_stretcher.Start(&paused, source.get(), -64, 48, clip, 0));
  int pauses = 0;
  while (paused_stretcher.Continue(&always)) {
    ++pauses;
    EXPECT_EQ(paused.rows_delivered, 0) << "rows delivered before the horizontal pass ended";
    ASSERT_LT(pauses, 10000);
  }
  // 1000 rows at ten per call make 100 calls; the last one ends the pass instead of pausing, which
  // leaves 99.
  EXPECT_EQ(pauses, 99);
  EXPECT_EQ(paused.rows, plain.rows);
}

TEST(ProgressiveStretchTest, SourceThatPausesEveryRow) {
  std::unique_ptr<ProgressiveSource> source = MakeLargeSource(1200, 900, QX_DIB_8bppRgb);
  ASSERT_TRUE(source);
  for (uint32_t flags :
       {0u, static_cast<uint32_t>(QX_STRETCH_QUICK), static_cast<uint32_t>(QX_STRETCH_BICUBIC)}) {
    const QX_IntRect clip(0, 0, 90, 70);
    RecordingComposer plain;
    CQX_BitmapStretcher plain_stretcher;
    // The destination height of -70 flips the rows vertically.
    RunToEnd(plain_stretcher, &plain, source.get(), 90, -70, clip, flags);
    ASSERT_EQ(plain.rows_delivered, 70);

    AlternatingPause pause;
    RecordingComposer paused;
    CQX_BitmapStretcher paused_stretcher;
    int pauses = 0;
    ASSERT_TRUE(
        RunToEnd(paused_stretcher, &paused, source.get(), 90, -70, clip, flags, &pause, &pauses));
    EXPECT_GT(pauses, 0) << flags;
    if (flags & QX_STRETCH_QUICK) {
      EXPECT_EQ(pauses, 70);  // the source pauses once per row
    }
    // However often it paused, each filter must give the same rows as the unpaused run.
    EXPECT_EQ(paused.rows, plain.rows) << flags;
  }
}

}  // namespace

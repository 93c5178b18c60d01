/*
 * Tests the bitmap class CQX_DIBitmap and its helpers: Create's size and pitch checks, buffer
 * ownership, Clear for each format, implicit and explicit palettes, and the separate alpha_mask
 * bitmap that some formats carry. They also cover cloning, mirroring and transposing (compared
 * with Pillow-generated images), clipped transfers with format conversion, channel fills and
 * copies, the row-by-row storer, reference holders and scanline sampling. Many assertions rely on
 * the layout they pin down: rows run top-down at GetScanline(y), multi-byte pixels are stored
 * blue, green, red, then alpha, and 1 bpp rows are packed most significant bit first.
 */
#include "graphics/dib_bitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics_expected.h"

namespace {

// Inputs of one Create call and its expected outcome; a pitch of 0 lets Create compute the pitch,
// and expected_pitch is only checked when ok is true.
struct CreateCase {
  int width, height, format, pitch;
  bool ok;
  int expected_pitch;
};

class CreateTest : public testing::TestWithParam<CreateCase> {};

TEST_P(CreateTest, ChecksSizesAndPitch) {
  const CreateCase& c = GetParam();
  CQX_DIBitmap bitmap;
  // A null buffer makes the bitmap allocate its own memory.
  EXPECT_EQ(bitmap.Create(c.width, c.height, c.format, nullptr, c.pitch), c.ok);
  if (c.ok) {
    EXPECT_EQ(bitmap.pitch, c.expected_pitch);
    EXPECT_EQ(bitmap.GetFormat(), c.format);
    EXPECT_NE(bitmap.GetBuffer(), nullptr);
  } else {
    EXPECT_EQ(bitmap.GetBuffer(), nullptr);
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_EQ(bitmap.pitch, 0);
  }
}

// Computed pitches are rounded up to a multiple of 4: 10 pixels of 24 bits is 30 bytes, giving 32,
// and 9 one-bit pixels need 2 bytes, giving 4. An explicit pitch such as 8 is kept as given. A
// 0x4000000-pixel Argb row is 2^31 bits. 0x10000 rows of 0x40000 bytes, 0x7FFFFFFF rows of 4 bytes
// and 9 rows of 0x7FFFFFF bytes all exceed 1 GiB.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CreateTest,
    testing::Values(
        CreateCase{10, 10, QX_DIB_Rgb, 0, true, 32}, CreateCase{1, 1, QX_DIB_1bppRgb, 0, true, 4},
        CreateCase{9, 2, QX_DIB_BitMask, 0, true, 4}, CreateCase{3, 3, QX_DIB_Argb, 0, true, 12},
        CreateCase{5, 2, QX_DIB_8bppRgb, 8, true, 8}, CreateCase{0, 10, QX_DIB_Rgb, 0, false, 0},
        CreateCase{10, 0, QX_DIB_Rgb, 0, false, 0}, CreateCase{10, 10, QX_DIB_Rgb, -1, false, 0},
        CreateCase{0x4000000, 1, QX_DIB_Argb, 0, false, 0},
        // A pitch shorter than one row would let rows overrun the buffer.
        CreateCase{100, 10, QX_DIB_Rgb, 4, false, 0},
        CreateCase{100, 10, QX_DIB_Rgb, 299, false, 0},
        CreateCase{100, 10, QX_DIB_Rgb, 300, true, 300},
        // height * pitch beyond 1 GiB is refused before anything is allocated.
        CreateCase{0x10000, 0x10000, QX_DIB_Argb, 0, false, 0},
        CreateCase{1, 0x7FFFFFFF, QX_DIB_8bppRgb, 0, false, 0},
        CreateCase{0x7FFFFFF, 9, QX_DIB_8bppRgb, 0x7FFFFFF, false, 0}),
    [](const testing::TestParamInfo<CreateCase>& info) {
      // Builds a distinct test name from the parameters; gtest names accept only letters, digits
      // and underscores, so a negative pitch's '-' becomes 'm' (P-1 becomes Pm1).
      const CreateCase& c = info.param;
      std::string name = "W" + std::to_string(c.width) + "_H" + std::to_string(c.height) + "_F" +
                         std::to_string(c.format) + "_P" + std::to_string(c.pitch);
      for (char& ch : name)
        if (ch == '-') ch = 'm';
      return name;
    });

TEST(DIBitmap, CreateZeroFillsBufferAndRowsAddressTopDown) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(10, 10, QX_DIB_Rgb));
  const uint8_t* buffer = bitmap.GetBuffer();
  for (int i = 0; i < 324; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // Rows are laid out top-down at the computed pitch, so row 3 starts 3 * 32 bytes in.
  EXPECT_EQ(bitmap.GetScanline(3), buffer + 3 * 32);
  CQX_DIBitmap empty;
  // A bitmap that was never created answers null for both rows and buffer.
  EXPECT_EQ(empty.GetScanline(0), nullptr);
  EXPECT_EQ(empty.GetBuffer(), nullptr);
}

// Rgba keeps its alpha in a separate ByteMask bitmap of the same size, created fully opaque, while
// Argb stores alpha inside each pixel and gets no mask.
TEST(DIBitmap, AlphaFormatsGetAnOpaqueAlphaBitmapExceptArgb) {
  CQX_DIBitmap rgba;
  ASSERT_TRUE(rgba.Create(4, 4, QX_DIB_Rgba));
  ASSERT_NE(rgba.alpha_mask, nullptr);
  EXPECT_EQ(rgba.alpha_mask->GetFormat(), QX_DIB_ByteMask);
  EXPECT_EQ(rgba.alpha_mask->width, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgba.alpha_mask->GetScanline(y)[x], 255);
  CQX_DIBitmap argb;
  ASSERT_TRUE(argb.Create(4, 4, QX_DIB_Argb));
  EXPECT_EQ(argb.alpha_mask, nullptr);
}

TEST(DIBitmap, RecreatingDropsThePaletteAndAlphaOfTheOldFormat) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2, QX_DIB_1bppRgb));
  bitmap.SetPaletteEntry(1, 0xFF00FF00);
  ASSERT_TRUE(bitmap.Create(8, 8, QX_DIB_8bppRgba));
  EXPECT_EQ(bitmap.palette, nullptr);
  // With the palette gone, lookups fall back to the implicit grey ramp: index 200 = 0xC8 gives
  // 0xFFC8C8C8.
  EXPECT_EQ(bitmap.GetPaletteArgb(200), 0xFFC8C8C8u);
  ASSERT_NE(bitmap.alpha_mask, nullptr);
  ASSERT_TRUE(bitmap.Create(16, 16, QX_DIB_Rgba));
  ASSERT_NE(bitmap.alpha_mask, nullptr);
  EXPECT_EQ(bitmap.alpha_mask->width, 16);  // not the 8x8 alpha of the earlier Create
  EXPECT_EQ(bitmap.alpha_mask->GetScanline(15)[15], 255);
}

// The bitmap writes into the caller's vector through pitch 8 (two Argb pixels per row). The bytes
// are checked after the bitmap is destroyed, so they must still hold Clear's values: 0xFF112233 is
// stored as 33 22 11 FF.
TEST(DIBitmap, ExternalBufferIsUsedAndNotFreed) {
  std::vector<uint8_t> pixels(8 * 3, 0x5A);
  {
    CQX_DIBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(2, 3, QX_DIB_Argb, pixels.data(), 8));
    EXPECT_EQ(bitmap.GetBuffer(), pixels.data());
    bitmap.Clear(0xFF112233);
  }
  EXPECT_EQ(pixels[0], 0x33);
  EXPECT_EQ(pixels[3], 0xFF);
}

struct ClearCase {
  int format;
  uint32_t color;
  std::vector<uint8_t> first_pixel_bytes;  // of the first row; every row must equal the first
};

class ClearTest : public testing::TestWithParam<ClearCase> {};

TEST_P(ClearTest, FillsEveryRowAlike) {
  const ClearCase& c = GetParam();
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(5, 3, c.format));
  bitmap.Clear(c.color);
  // Bytes of pixel data per row, excluding pitch padding: 5 pixels at 24 bpp give 15, and at 1 bpp
  // give (5 + 7) / 8 = 1.
  const int row_bytes = (5 * bitmap.bpp + 7) / 8;
  const size_t n = c.first_pixel_bytes.size();
  // Steps through the row one pixel pattern at a time; a trailing piece shorter than the pattern
  // is not compared.
  for (int x = 0; x + static_cast<int>(n) <= row_bytes; x += static_cast<int>(n))
    EXPECT_EQ(std::memcmp(bitmap.GetScanline(0) + x, c.first_pixel_bytes.data(), n), 0) << x;
  for (int y = 1; y < 3; ++y)
    EXPECT_EQ(
        std::memcmp(bitmap.GetScanline(y), bitmap.GetScanline(0), static_cast<size_t>(row_bytes)),
        0);
}

// The cases pin each format's mapping of a 32-bit colour. Argb stores the low byte first, while
// Cmyk stores it in written order. 8bppRgb keeps the low byte, and Rgba writes only three bytes
// because its alpha lives in the mask. CMYK grey formats store the complement (0x40 gives 0xBF).
// BitMask is all set or all clear according to the top byte, and ByteMask stores the top byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, ClearTest,
    testing::Values(ClearCase{QX_DIB_8bppRgb, 0xFFFFFFFF, {0xFF}},
                    ClearCase{QX_DIB_8bppRgb, 0xFF102030, {0x30}},
                    ClearCase{QX_DIB_Argb, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
                    ClearCase{QX_DIB_Argb, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
                    ClearCase{QX_DIB_Rgb32, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
                    ClearCase{QX_DIB_Rgb, 0xFF102030, {0x30, 0x20, 0x10}},
                    ClearCase{QX_DIB_Rgba, 0xFF404040, {0x40, 0x40, 0x40}},
                    ClearCase{QX_DIB_Cmyk, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
                    ClearCase{QX_DIB_Cmyka, 0x11223344, {0x11, 0x22, 0x33, 0x44}},
                    ClearCase{QX_DIB_1bppRgb, 0xFFFFFFFF, {0xFF}},
                    ClearCase{QX_DIB_1bppRgb, 0xFF000000, {0x00}},
                    ClearCase{QX_DIB_1bppCmyk, 0x000000FF, {0x00}},
                    ClearCase{QX_DIB_1bppCmyk, 0, {0xFF}},
                    ClearCase{QX_DIB_8bppCmyk, 0x00000040, {0xBF}},
                    ClearCase{QX_DIB_BitMask, 0x01000000, {0xFF}},
                    ClearCase{QX_DIB_BitMask, 0x00FFFFFF, {0x00}},
                    ClearCase{QX_DIB_ByteMask, 0x7F000000, {0x7F}}),
    [](const testing::TestParamInfo<ClearCase>& info) {
      char name[32];
      // Format in three hex digits and colour in eight, for example C80102030, keep every name
      // distinct.
      std::snprintf(name, sizeof(name), "F%03X_C%08X", info.param.format, info.param.color);
      return std::string(name);
    });

TEST(DIBitmap, ClearLeavesTheAlphaBitmapAlone) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2, QX_DIB_Rgba));
  bitmap.alpha_mask->GetScanline(1)[1] = 7;
  bitmap.Clear(0x00000000);
  // Clear touches only the main buffer, so a value written into the mask survives it.
  EXPECT_EQ(bitmap.alpha_mask->GetScanline(1)[1], 7);
}

// Without an explicit palette, 8bppRgb entry i is grey i (5 gives 0xFF050505), and 8bppCmyk entry
// i is 255 - i (10 gives 245). Lookups invert these mappings: 0xF0 lands on 255 - 240 = 15 for
// CMYK, and 0xFF0000C8 lands on its low byte 0xC8 for RGB.
TEST(DIBPalette, ImplicitPalettesAndLookups) {
  // Each row: the default entry at `index`, and where the lookup of `color` lands.
  const struct {
    int format;
    int index;
    uint32_t argb;
    uint32_t color;
    int found;
  } cases[] = {
      {QX_DIB_8bppRgb, 5, 0xFF050505u, 0xFF0000C8, 0xC8},
      {QX_DIB_1bppRgb, 0, 0xFF000000u, 0xFFFFFFFF, 1},
      {QX_DIB_1bppRgb, 1, 0xFFFFFFFFu, 0xFF000000, 0},
      {QX_DIB_8bppCmyk, 10, 245u, 0x000000F0, 15},
      {QX_DIB_1bppCmyk, 0, 0xFFu, 0xFF, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "format 0x" << std::hex << c.format << " index " << std::dec << c.index);
    CQX_DIBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(2, 2, c.format));
    EXPECT_EQ(bitmap.GetPaletteArgb(c.index), c.argb);
    EXPECT_EQ(bitmap.FindPaletteIndex(c.color), c.found);
  }
}

TEST(DIBPalette, SetEntryCreatesDefaultPaletteFirst) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2, QX_DIB_8bppRgb));
  // Setting one entry first creates the full default palette, so entry 4 keeps its grey value.
  // Entry 3 is replaced, so lookups of its old grey value now return -1. Indexes outside 0..255
  // leave the palette unchanged.
  bitmap.SetPaletteEntry(3, 0xFF123456);
  ASSERT_NE(bitmap.palette, nullptr);
  EXPECT_EQ(bitmap.GetPaletteArgb(3), 0xFF123456u);
  EXPECT_EQ(bitmap.GetPaletteArgb(4), 0xFF040404u);
  EXPECT_EQ(bitmap.FindPaletteIndex(0xFF123456), 3);
  EXPECT_EQ(bitmap.FindPaletteIndex(0xFF030303), -1);
  bitmap.SetPaletteEntry(256, 1);  // out of range: ignored
  bitmap.SetPaletteEntry(-1, 1);
  EXPECT_EQ(bitmap.GetPaletteArgb(255), 0xFFFFFFFFu);
}

TEST(DIBPalette, CopyPaletteLimitsAndFrees) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2, QX_DIB_1bppRgb));
  const uint32_t colors[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  // Entries 0 and 1 are copied from the three colours given; null with count 0 frees the palette,
  // and a format without palette entries, such as Rgb, gets none.
  bitmap.CopyPalette(colors, 3);
  EXPECT_EQ(bitmap.GetPaletteArgb(0), 0xFF0000FFu);
  EXPECT_EQ(bitmap.GetPaletteArgb(1), 0xFF00FF00u);
  bitmap.CopyPalette(nullptr, 0);
  EXPECT_EQ(bitmap.palette, nullptr);
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 2, QX_DIB_Rgb));
  rgb.CopyPalette(colors, 3);
  EXPECT_EQ(rgb.palette, nullptr);
}

TEST(DIBAlpha, CopyAlphaMaskFromChecksSizeAndFormat) {
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(6, 5, QX_DIB_ByteMask));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) mask.GetScanline(y)[x] = static_cast<uint8_t>(y * 10 + x);
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(3, 2, QX_DIB_Rgba));
  // Rectangles are left, top, right, bottom with exclusive right and bottom. This 3x2 window
  // starts at mask (2,1), so alpha (0,0) reads 1 * 10 + 2 = 12 and alpha (2,1) reads mask (4,2) =
  // 24.
  QX_IntRect clip = {2, 1, 5, 3};
  ASSERT_TRUE(bitmap.CopyAlphaMaskFrom(&mask, &clip));
  EXPECT_EQ(bitmap.alpha_mask->GetScanline(0)[0], 12);
  EXPECT_EQ(bitmap.alpha_mask->GetScanline(1)[2], 24);
  QX_IntRect wrong = {0, 0, 4, 2};
  // A 4x2 rectangle does not match the 3x2 bitmap and is refused.
  EXPECT_FALSE(bitmap.CopyAlphaMaskFrom(&mask, &wrong));
  // A rectangle of the right size but partly outside the mask is refused, not read past.
  QX_IntRect outside = {4, 4, 7, 6};
  EXPECT_FALSE(bitmap.CopyAlphaMaskFrom(&mask, &outside));
  // A null mask resets the alpha to fully opaque; Argb has no separate mask, so it reports failure
  // instead.
  ASSERT_TRUE(bitmap.CopyAlphaMaskFrom(nullptr));
  EXPECT_EQ(bitmap.alpha_mask->GetScanline(1)[2], 255);
  CQX_DIBitmap argb;
  ASSERT_TRUE(argb.Create(3, 2, QX_DIB_Argb));
  EXPECT_FALSE(argb.CopyAlphaMaskFrom(nullptr));
}

TEST(DIBClone, OneBitCloneShiftsTheLeftEdge) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(20, 2, QX_DIB_1bppRgb));
  // Row 0: bits 0b0001'0110 1100'1010 1111'0000
  const uint8_t row[3] = {0x16, 0xCA, 0xF0};
  std::memcpy(bitmap.GetScanline(0), row, 3);
  // Columns 3..16 give width 14, so the copy's first bit is source bit 3 and every byte of the row
  // must be rebuilt across byte boundaries.
  QX_IntRect clip = {3, 0, 17, 1};
  std::unique_ptr<CQX_DIBitmap> copy(bitmap.Clone(&clip));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->width, 14);
  EXPECT_EQ(copy->height, 1);
  for (int x = 0; x < 14; ++x) {
    const int sx = x + 3;
    // Pixel x is the bit 0x80 >> (x % 8) of byte x / 8.
    const bool expected = row[sx / 8] & (0x80 >> (sx % 8));
    const bool actual = copy->GetScanline(0)[x / 8] & (0x80 >> (x % 8));
    EXPECT_EQ(actual, expected) << x;
  }
}

TEST(DIBClone, ClipsPaletteAndAlphaAlong) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 4, QX_DIB_8bppRgba));
  bitmap.SetPaletteEntry(9, 0xFFABCDEF);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bitmap.GetScanline(y)[x] = static_cast<uint8_t>(y * 4 + x);
      bitmap.alpha_mask->GetScanline(y)[x] = static_cast<uint8_t>(100 + y * 4 + x);
    }
  // The clip is cut down to the 4x4 bitmap, leaving 3x2 from (1,2). The copy's first pixel is 2 *
  // 4 + 1 = 9, its palette comes along, and alpha (2,1) comes from source (3,3), which is 100 +
  // 15.
  QX_IntRect clip = {1, 2, 10, 10};
  std::unique_ptr<CQX_DIBitmap> copy(bitmap.Clone(&clip));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->width, 3);
  EXPECT_EQ(copy->height, 2);
  EXPECT_EQ(copy->GetScanline(0)[0], 9);
  EXPECT_EQ(copy->GetPaletteArgb(9), 0xFFABCDEFu);
  EXPECT_EQ(copy->alpha_mask->GetScanline(1)[2], 100 + 15);
  QX_IntRect empty = {5, 5, 8, 8};
  // A clip entirely outside the bitmap yields null.
  EXPECT_EQ(bitmap.Clone(&empty), nullptr);
}

// Returns a heap bitmap the caller owns, filled from the Pillow reference image.
CQX_DIBitmap* MakeGeomBitmap() {
  CQX_DIBitmap* bitmap = new CQX_DIBitmap;
  bitmap->Create(expected::kGeomWidth, expected::kGeomHeight, QX_DIB_Rgb);
  for (int y = 0; y < expected::kGeomHeight; ++y) {
    // Pillow keeps R, G, B; the engine's rows hold B, G, R.
    for (int x = 0; x < expected::kGeomWidth; ++x) {
      const uint8_t* p = expected::kGeomRgb + (y * expected::kGeomWidth + x) * 3;
      uint8_t* d = bitmap->GetScanline(y) + x * 3;
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
    }
  }
  return bitmap;
}

// The ASSERTs return only from this helper on failure, not from the calling test.
void ExpectRgbImage(const CQX_DIBitmap* bitmap, const uint8_t* rgb, int width, int height) {
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->width, width);
  ASSERT_EQ(bitmap->height, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgb + (y * width + x) * 3;
      const uint8_t* d = bitmap->GetScanline(y) + x * 3;
      ASSERT_TRUE(d[0] == p[2] && d[1] == p[1] && d[2] == p[0]) << x << "," << y;
    }
}

TEST(DIBGeometry, MirrorsAndTransposesMatchPillow) {
  std::unique_ptr<CQX_DIBitmap> bitmap(MakeGeomBitmap());
  const int w = expected::kGeomWidth, h = expected::kGeomHeight;
  // MirroredCopy(true, false) flips left-right and (false, true) flips top-bottom. SwapXY(false,
  // false) transposes and (true, true) gives the transverse, so the last two results are h wide
  // and w high.
  std::unique_ptr<CQX_DIBitmap> mx(bitmap->MirroredCopy(true, false));
  ExpectRgbImage(mx.get(), expected::kGeomMirrorX, w, h);
  std::unique_ptr<CQX_DIBitmap> my(bitmap->MirroredCopy(false, true));
  ExpectRgbImage(my.get(), expected::kGeomMirrorY, w, h);
  std::unique_ptr<CQX_DIBitmap> t(bitmap->SwapXY(false, false));
  ExpectRgbImage(t.get(), expected::kGeomTranspose, h, w);
  std::unique_ptr<CQX_DIBitmap> tv(bitmap->SwapXY(true, true));
  ExpectRgbImage(tv.get(), expected::kGeomTransverse, h, w);
}

TEST(DIBGeometry, OneBitMirrorAndTransposeWithAlphaBitmaps) {
  CQX_DIBitmap bits;
  ASSERT_TRUE(bits.Create(11, 3, QX_DIB_1bppRgb));
  auto bit = [](const CQX_DIBitmap& b, int x, int y) {
    return (b.GetScanline(y)[x / 8] & (0x80 >> (x % 8))) != 0;
  };
  // An irregular pattern sets about two bits in five, so misplaced bits across byte boundaries
  // show up.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x)
      if ((x * 7 + y * 3) % 5 < 2)
        bits.GetScanline(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  std::unique_ptr<CQX_DIBitmap> mirrored(bits.MirroredCopy(true, true));
  ASSERT_TRUE(mirrored);
  std::unique_ptr<CQX_DIBitmap> swapped(bits.SwapXY(false, false));
  ASSERT_TRUE(swapped);
  ASSERT_EQ(swapped->width, 3);
  ASSERT_EQ(swapped->height, 11);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x) {
      // Mirroring both ways maps (x,y) to (10 - x, 2 - y), and the transpose maps it to (y,x).
      EXPECT_EQ(bit(*mirrored, 10 - x, 2 - y), bit(bits, x, y));
      EXPECT_EQ(bit(*swapped, y, x), bit(bits, x, y));
    }

  CQX_DIBitmap rgba;
  ASSERT_TRUE(rgba.Create(2, 3, QX_DIB_Rgba));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      rgba.alpha_mask->GetScanline(y)[x] = static_cast<uint8_t>(y * 2 + x);
  std::unique_ptr<CQX_DIBitmap> t(rgba.SwapXY(false, false));
  ASSERT_TRUE(t);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(t->alpha_mask->GetScanline(x)[y], y * 2 + x);
  std::unique_ptr<CQX_DIBitmap> m(rgba.MirroredCopy(true, false));
  ASSERT_TRUE(m);
  // A left-right mirror of width 2 puts source (1,2), whose alpha is 2 * 2 + 1 = 5, at (0,2).
  EXPECT_EQ(m->alpha_mask->GetScanline(2)[0], 5);
}

TEST(DIBGeometry, SwapXYOfTwoByThree) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 3, QX_DIB_8bppRgb));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) bitmap.GetScanline(y)[x] = static_cast<uint8_t>(y * 2 + x);
  std::unique_ptr<CQX_DIBitmap> swapped(bitmap.SwapXY(false, false));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->width, 3);
  EXPECT_EQ(swapped->height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(swapped->GetScanline(y)[x], bitmap.GetScanline(x)[y]);
  // The clip is applied in the transposed 3x2 result's coordinates: x 1..2 and y 1 give width 2,
  // and its first pixel is result (1,1), which is source (1,1).
  QX_IntRect clip = {1, 1, 3, 2};
  std::unique_ptr<CQX_DIBitmap> part(bitmap.SwapXY(false, false, &clip));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 2);
  EXPECT_EQ(part->GetScanline(0)[0], bitmap.GetScanline(1)[1]);
  QX_IntRect outside = {5, 5, 6, 6};
  // A clip outside the result yields null.
  EXPECT_EQ(bitmap.SwapXY(false, false, &outside), nullptr);
}

TEST(DIBAlpha, ExtractAlphaReadsByteThree) {
  CQX_DIBitmap argb;
  ASSERT_TRUE(argb.Create(3, 2, QX_DIB_Argb));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      argb.GetScanline(y)[x * 4 + 3] = static_cast<uint8_t>(y * 3 + x + 1);
  QX_IntRect clip = {1, 0, 3, 2};
  // Byte 3 of each Argb pixel is the alpha; columns 1..2 give width 2, and (1,1) reads source
  // (2,1), which is 1 * 3 + 2 + 1 = 6.
  std::unique_ptr<CQX_DIBitmap> alpha(argb.ExtractAlpha(&clip));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->GetFormat(), QX_DIB_ByteMask);
  EXPECT_EQ(alpha->width, 2);
  EXPECT_EQ(alpha->GetScanline(1)[1], 6);
}

TEST(DIBTransfer, ClipsToBothBitmaps) {
  CQX_DIBitmap dest;
  ASSERT_TRUE(dest.Create(4, 4, QX_DIB_8bppRgb));
  CQX_DIBitmap src;
  ASSERT_TRUE(src.Create(3, 3, QX_DIB_8bppRgb));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.GetScanline(y)[x] = static_cast<uint8_t>(10 * y + x + 1);
  // Arguments are destination x, y, width, height, source and source x, y. Destination row -1 and
  // columns past 3 are clipped away, so source row 0 is skipped and only a 2x2 block is copied.
  ASSERT_TRUE(dest.TransferFrom(2, -1, 5, 5, &src, 0, 0));
  // Source rows 1..2 and columns 0..1 land at destination rows 0..1, columns 2..3.
  EXPECT_EQ(dest.GetScanline(0)[2], 11);
  EXPECT_EQ(dest.GetScanline(1)[3], 22);
  EXPECT_EQ(dest.GetScanline(2)[2], 0);
  EXPECT_EQ(dest.GetScanline(0)[1], 0);
  // A transfer entirely outside the destination copies nothing and still succeeds.
  EXPECT_TRUE(dest.TransferFrom(10, 0, 3, 3, &src, 0, 0));  // nothing visible
  // Coordinates near the int range clip without wrapping.
  EXPECT_TRUE(dest.TransferFrom(0, 0, 0x7FFFFFFF, 0x7FFFFFFF, &src, 0x7FFFFFF0, 0));
}

TEST(DIBTransfer, ConvertsAndRefusesPaletteDestinations) {
  CQX_DIBitmap dest;
  ASSERT_TRUE(dest.Create(2, 1, QX_DIB_Rgb));
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(2, 1, QX_DIB_8bppRgb));
  gray.GetScanline(0)[1] = 0x40;
  // Grey 0x40 is expanded into all three bytes of pixel 1 (bytes 3..5).
  ASSERT_TRUE(dest.TransferFrom(0, 0, 2, 1, &gray, 0, 0));
  EXPECT_EQ(dest.GetScanline(0)[3], 0x40);
  EXPECT_EQ(dest.GetScanline(0)[5], 0x40);
  // An 8 bpp destination without a palette receives gray bytes.
  CQX_DIBitmap gray_dest;
  ASSERT_TRUE(gray_dest.Create(3, 1, QX_DIB_8bppRgb));
  CQX_DIBitmap colour;
  ASSERT_TRUE(colour.Create(2, 1, QX_DIB_Rgb));
  colour.Clear(0xFFFF0000);
  ASSERT_TRUE(gray_dest.TransferFrom(1, 0, 2, 1, &colour, 0, 0));
  EXPECT_EQ(gray_dest.GetScanline(0)[0], 0);
  // Pure red becomes grey 76, roughly 255 * 0.3; pixel 0, outside the transfer, stays 0.
  EXPECT_EQ(gray_dest.GetScanline(0)[1], 76);
  EXPECT_EQ(gray_dest.GetScanline(0)[2], 76);
  CQX_DIBitmap paletted;
  ASSERT_TRUE(paletted.Create(2, 1, QX_DIB_8bppRgb));
  paletted.SetPaletteEntry(0, 0xFF000000);
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 1, QX_DIB_Rgb));
  // A destination with an explicit palette refuses a source it would have to map colours into.
  EXPECT_FALSE(paletted.TransferFrom(0, 0, 2, 1, &rgb, 0, 0));
  CQX_DIBitmap one;
  ASSERT_TRUE(one.Create(9, 1, QX_DIB_1bppRgb));
  CQX_DIBitmap other;
  ASSERT_TRUE(other.Create(9, 1, QX_DIB_1bppRgb));
  other.GetScanline(0)[0] = 0x81;
  other.GetScanline(0)[1] = 0x80;
  one.GetScanline(0)[0] = 0x7E;
  // Destination bits 1..8 receive source bits 0..7 (1,0,0,0,0,0,0,1), while bit 0, outside the
  // range, keeps its 0 and the old bits 1..6 of 0x7E are overwritten.
  ASSERT_TRUE(one.TransferFrom(1, 0, 8, 1, &other, 0, 0));
  EXPECT_EQ(one.GetScanline(0)[0], 0x40);  // bit 0 kept clear, then source bits 1000000 1...
  EXPECT_EQ(one.GetScanline(0)[1], 0x80);
}

TEST(DIBChannels, FillChannelConvertsFirstWhenNeeded) {
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(2, 2, QX_DIB_8bppRgb));
  gray.GetScanline(0)[0] = 0x33;
  // Filling red on 8bppRgb converts to Rgb32 first, keeping the grey value in the blue byte.
  ASSERT_TRUE(gray.FillChannel(QX_DIBChannel_Red, 0xEE));
  EXPECT_EQ(gray.GetFormat(), QX_DIB_Rgb32);
  EXPECT_EQ(gray.GetScanline(0)[0], 0x33);
  EXPECT_EQ(gray.GetScanline(0)[2], 0xEE);
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 2, QX_DIB_Rgb));
  // Filling alpha converts Rgb to Argb; byte 7 of row 1 is pixel 1's alpha.
  ASSERT_TRUE(rgb.FillChannel(QX_DIBChannel_Alpha, 0x80));
  EXPECT_EQ(rgb.GetFormat(), QX_DIB_Argb);
  EXPECT_EQ(rgb.GetScanline(1)[7], 0x80);
  CQX_DIBitmap rgba;
  ASSERT_TRUE(rgba.Create(2, 2, QX_DIB_Rgba));
  ASSERT_TRUE(rgba.FillChannel(QX_DIBChannel_Alpha, 0x10));
  // For Rgba the alpha fill goes to the separate mask, and a 1-bit mask is widened to ByteMask so
  // it can hold 0x22.
  EXPECT_EQ(rgba.alpha_mask->GetScanline(1)[1], 0x10);
  CQX_DIBitmap bits;
  ASSERT_TRUE(bits.Create(2, 2, QX_DIB_BitMask));
  ASSERT_TRUE(bits.FillChannel(QX_DIBChannel_Alpha, 0x22));
  EXPECT_EQ(bits.GetFormat(), QX_DIB_ByteMask);
  EXPECT_EQ(bits.GetScanline(1)[1], 0x22);
}

TEST(DIBChannels, CopyChannelFromMovesOneChannel) {
  CQX_DIBitmap dest;
  ASSERT_TRUE(dest.Create(3, 2, QX_DIB_Rgb));
  CQX_DIBitmap src;
  ASSERT_TRUE(src.Create(3, 2, QX_DIB_Argb));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      src.GetScanline(y)[x * 4 + 2] = static_cast<uint8_t>(x + 10 * y);        // red
      src.GetScanline(y)[x * 4 + 3] = static_cast<uint8_t>(100 + x + 10 * y);  // alpha
    }
  // Arguments are destination channel, source and source channel. Pixel (2,1)'s blue byte in the
  // 3-byte Rgb row gets source red 2 + 10 = 12.
  ASSERT_TRUE(dest.CopyChannelFrom(QX_DIBChannel_Blue, &src, QX_DIBChannel_Red));
  EXPECT_EQ(dest.GetScanline(1)[2 * 3], 12);
  // Copying alpha converts the destination to Argb with the earlier blue preserved, now at the
  // 4-byte offset 8.
  ASSERT_TRUE(dest.CopyChannelFrom(QX_DIBChannel_Alpha, &src, QX_DIBChannel_Alpha));
  EXPECT_EQ(dest.GetFormat(), QX_DIB_Argb);
  EXPECT_EQ(dest.GetScanline(1)[2 * 4 + 3], 112);
  EXPECT_EQ(dest.GetScanline(1)[2 * 4], 12);
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(3, 2, QX_DIB_ByteMask));
  // A ByteMask source has no red channel, and an Rgb source has no alpha, so both copies fail.
  EXPECT_FALSE(dest.CopyChannelFrom(QX_DIBChannel_Red, &mask, QX_DIBChannel_Red));
  CQX_DIBitmap plain;
  ASSERT_TRUE(plain.Create(3, 2, QX_DIB_Rgb));
  EXPECT_FALSE(dest.CopyChannelFrom(QX_DIBChannel_Alpha, &plain, QX_DIBChannel_Alpha));
}

TEST(DIBStorer, CollectsRowsAndHandsOverTheBitmap) {
  CQX_BitmapStorer storer;
  uint32_t palette[256] = {0xFF111111, 0xFF222222};
  // BeginBitmap creates the bitmap and copies the palette; only the first two of its 256 entries
  // are nonzero.
  ASSERT_TRUE(storer.BeginBitmap(3, 2, QX_DIB_8bppRgba, palette));
  const uint8_t row[4] = {1, 0, 1, 0};
  const uint8_t alpha[4] = {9, 8, 7, 0};
  // Writes row 1 and its alpha; the row must end up with pixel 2 = 1 and alpha 8 at pixel 1.
  storer.ComposeScanline(1, row, alpha);
  // Detach hands ownership to the caller and leaves the storer without a bitmap.
  std::unique_ptr<CQX_DIBitmap> bitmap(storer.Detach());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(storer.GetBitmap(), nullptr);
  EXPECT_EQ(bitmap->GetScanline(1)[2], 1);
  EXPECT_EQ(bitmap->alpha_mask->GetScanline(1)[1], 8);
  EXPECT_EQ(bitmap->GetPaletteArgb(1), 0xFF222222u);
  // Zero width is refused here as it is by Create.
  EXPECT_FALSE(storer.BeginBitmap(0, 2, QX_DIB_Rgb, nullptr));
}

TEST(DIBRefs, BitmapRefSharesBufferAndCountedRefDeletesLast) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2, QX_DIB_Rgba));
  bitmap.alpha_mask->GetScanline(0)[1] = 3;
  {
    // The ref sees the same buffer and mask as the bitmap it wraps, and destroying it leaves the
    // bitmap's buffer in place.
    CQX_DIBitmapRef ref(&bitmap);
    ASSERT_NE(ref.Get(), nullptr);
    EXPECT_EQ(ref.Get()->GetBuffer(), bitmap.GetBuffer());
    EXPECT_EQ(ref.Get()->alpha_mask->GetScanline(0)[1], 3);
  }
  EXPECT_NE(bitmap.GetBuffer(), nullptr);

  CQX_CountedBitmap* shared = new CQX_CountedBitmap;
  // Each ref adds one to ref_count: copying makes it 2, and leaving the scope brings it back to 1.
  CQX_CountedBitmapRef first(shared);
  {
    CQX_CountedBitmapRef second(first);
    EXPECT_EQ(shared->ref_count, 2);
  }
  EXPECT_EQ(shared->ref_count, 1);
  // Releasing the last reference deletes the object and clears the ref.
  first.Release();  // deletes; ASan reports a leak or double free otherwise
  EXPECT_EQ(first.Get(), nullptr);
}

TEST(DIBSample, SampleScanlineScalesAndExpandsPalettes) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 1, QX_DIB_8bppRgb));
  for (int x = 0; x < 4; ++x) bitmap.GetScanline(0)[x] = static_cast<uint8_t>(x + 1);
  uint8_t out[8] = {};
  // Arguments as used here: row, output, output bits per pixel, output width, flip, start and
  // count. Stretching 4 pixels to 8 repeats each one twice.
  bitmap.SampleScanline(0, out, 8, 8, false, 0, 8);
  const uint8_t doubled[8] = {1, 1, 2, 2, 3, 3, 4, 4};
  EXPECT_EQ(std::memcmp(out, doubled, 8), 0);
  // Flipped at width 4, the row reads 4, 3, 2, 1, so positions 1 and 2 give 3 and 2.
  bitmap.SampleScanline(0, out, 8, 4, true, 1, 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 2);
  bitmap.SetPaletteEntry(2, 0xFF102030);
  uint8_t rgb[3] = {};
  // At 24 bits per output pixel, position 1 holds index 2, which is expanded through the palette
  // to blue 0x30, green 0x20, red 0x10.
  bitmap.SampleScanline(0, rgb, 24, 4, false, 1, 1);
  EXPECT_EQ(rgb[0], 0x30);
  EXPECT_EQ(rgb[2], 0x10);
}

}  // namespace

/*
 * Tests bitmap format conversion. A parameterised suite takes every case in
 * expected::kConversionCases, builds its source with MakeSource, converts it once with
 * ConvertedCopy and once in place with ConvertFormat, and checks both results with
 * ExpectConverted. An in-place conversion that fails must leave the buffer and the format as they
 * were. The remaining tests each pin one behaviour: clipped copies, in-place shortcuts that keep
 * the buffer, gray weights, the installable CMYK converter, QX_ConvertBuffer bounds, palette
 * quantisation, the bitmap-info header and fixed-point matrices.
 */
#include "graphics/dib_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "graphics/palette_builder.h"
#include "graphics_expected.h"

namespace {

using expected::ConversionCase;
using expected::kHeight;
using expected::kWidth;

std::unique_ptr<CQX_DIBitmap> MakeSource(const ConversionCase& c) {
  std::unique_ptr<CQX_DIBitmap> bitmap(new CQX_DIBitmap);
  if (!bitmap->Create(kWidth, kHeight, c.source_format)) return nullptr;
  // Copies only the packed bytes of each row, rounded up to whole bytes. A 1-bit row of 5 pixels
  // is (5 + 7) / 8 = 1 byte. Any padding up to the pitch stays as Create left it.
  const int row_bytes = (kWidth * bitmap->bpp + 7) / 8;
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(bitmap->GetScanline(y), c.source_rows + y * row_bytes,
                static_cast<size_t>(row_bytes));
  if (c.source_palette) bitmap->CopyPalette(c.source_palette, bitmap->GetPaletteSize());
  // Alpha rows are one byte per pixel and go into alpha_mask, which must exist for any format
  // whose case carries source alpha.
  if (c.source_alpha) {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(bitmap->alpha_mask->GetScanline(y), c.source_alpha + y * kWidth, kWidth);
  }
  return bitmap;
}

std::string Describe(const ConversionCase& c) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s -> 0x%03X", c.source_name, c.dest_format);
  return text;
}

void ExpectConverted(const ConversionCase& c, const CQX_DIBitmap* result) {
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->GetFormat(), c.dest_format);
  ASSERT_EQ(result->width, kWidth);
  ASSERT_EQ(result->height, kHeight);
  const int bpp = result->bpp;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = result->GetScanline(y);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t* want = c.pixels + (y * kWidth + x) * c.values_per_pixel;
      // Quantised cases compare the palette colour that each index resolves to, and use only the
      // first expected value per pixel.
      if (c.quantised) {
        ASSERT_EQ(result->GetPaletteArgb(row[x]), want[0]) << x << "," << y;
        continue;
      }
      for (int i = 0; i < c.values_per_pixel; ++i) {
        // 1-bit results are read most significant bit first, so x = 10 gives byte 1 and shift 7 -
        // 2 = 5. Other formats read byte i of the pixel.
        const uint32_t got = bpp == 1 ? ((row[x / 8] >> (7 - x % 8)) & 1) : row[x * (bpp / 8) + i];
        ASSERT_EQ(got, want[i]) << x << "," << y << " byte " << i;
      }
    }
  }
  // When a case supplies a palette, every entry must match. A non-quantised case without one must
  // produce no palette at all.
  if (c.palette) {
    for (int i = 0; i < result->GetPaletteSize(); ++i)
      ASSERT_EQ(result->GetPaletteArgb(i), c.palette[i]) << "palette " << i;
  } else if (!c.quantised) {
    EXPECT_EQ(result->palette, nullptr);
  }
  // A separate alpha mask must exist exactly when the case lists alpha values.
  if (c.alpha) {
    ASSERT_NE(result->alpha_mask, nullptr);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(result->alpha_mask->GetScanline(y)[x], c.alpha[y * kWidth + x]) << x << "," << y;
  } else {
    EXPECT_EQ(result->alpha_mask, nullptr);
  }
}

class ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, ConvertedCopyMatchesIndependentModel) {
  const ConversionCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  std::unique_ptr<CQX_DIBitmap> source = MakeSource(c);
  ASSERT_TRUE(source);
  std::unique_ptr<CQX_DIBitmap> result(source->ConvertedCopy(c.dest_format));
  if (!c.ok) {
    EXPECT_EQ(result, nullptr);
    return;
  }
  ExpectConverted(c, result.get());
}

TEST_P(ConversionTest, InPlaceConversionMatchesOrLeavesBitmapUnchanged) {
  const ConversionCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  std::unique_ptr<CQX_DIBitmap> bitmap = MakeSource(c);
  ASSERT_TRUE(bitmap);
  // Keeps the old buffer pointer to show that a refused conversion neither reallocated the buffer
  // nor changed the format.
  const uint8_t* old_buffer = bitmap->GetBuffer();
  const bool ok = bitmap->ConvertFormat(c.dest_format);
  ASSERT_EQ(ok, c.ok);
  if (ok) {
    ExpectConverted(c, bitmap.get());
    return;
  }
  EXPECT_EQ(bitmap->GetBuffer(), old_buffer);
  EXPECT_EQ(bitmap->GetFormat(), c.source_format);
}

std::string CaseName(const testing::TestParamInfo<ConversionCase>& info) {
  // gtest names allow only letters, digits and underscores, so '+' becomes '_'. The destination
  // format is appended as _to_ followed by three hex digits.
  std::string name = info.param.source_name;
  for (char& ch : name)
    if (ch == '+') ch = '_';
  char dest[16];
  std::snprintf(dest, sizeof(dest), "_to_%03X", info.param.dest_format);
  return name + dest;
}

INSTANTIATE_TEST_SUITE_P(EveryFormatPair, ConversionTest,
                         testing::ValuesIn(expected::kConversionCases), CaseName);

TEST(Conversion, ClippedCopyConvertsTheClipOnly) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 3, QX_DIB_Rgb));
  bitmap.Clear(0xFF808080);
  // Scanline bytes are blue first, so byte 2 of pixel (2, 1) is its red.
  bitmap.GetScanline(1)[2 * 3 + 2] = 0xFF;  // pixel (2, 1) red 255
  QX_IntRect clip = {2, 1, 4, 3};
  // The clip {2, 1, 4, 3} keeps columns 2 to 3 and rows 1 to 2. So gray pixel (0, 0) comes from
  // (2, 1), and (1, 1) comes from (3, 2), which is still gray 128.
  std::unique_ptr<CQX_DIBitmap> gray(bitmap.ConvertedCopy(QX_DIB_ByteMask, &clip));
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->width, 2);
  EXPECT_EQ(gray->GetScanline(0)[0], QX_GrayOfRgb(255, 128, 128));
  EXPECT_EQ(gray->GetScanline(1)[1], 128);
}

TEST(Conversion, InPlaceShortcutsKeepTheBuffer) {
  CQX_DIBitmap rgb32;
  ASSERT_TRUE(rgb32.Create(3, 2, QX_DIB_Rgb32));
  rgb32.Clear(0x00123456);
  const uint8_t* buffer = rgb32.GetBuffer();
  // Converting Rgb32 to Argb keeps the buffer and sets each alpha byte to 0xFF, while the colour
  // bytes stay, blue 0x56 first.
  ASSERT_TRUE(rgb32.ConvertFormat(QX_DIB_Argb));
  EXPECT_EQ(rgb32.GetBuffer(), buffer);
  EXPECT_EQ(rgb32.GetScanline(1)[2 * 4 + 3], 0xFF);
  EXPECT_EQ(rgb32.GetScanline(1)[2 * 4], 0x56);
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(3, 2, QX_DIB_8bppRgb));
  buffer = gray.GetBuffer();
  // 8bppRgb to ByteMask likewise reuses the buffer and only changes the format.
  ASSERT_TRUE(gray.ConvertFormat(QX_DIB_ByteMask));
  EXPECT_EQ(gray.GetBuffer(), buffer);
  EXPECT_EQ(gray.GetFormat(), QX_DIB_ByteMask);
}

TEST(Conversion, GrayOfPrimaries) {
  EXPECT_EQ(QX_GrayOfRgb(255, 0, 0), 76);
  EXPECT_EQ(QX_GrayOfRgb(0, 255, 0), 150);
  EXPECT_EQ(QX_GrayOfRgb(0, 0, 255), 28);
}

TEST(Conversion, RgbToCmykNeedsAProfile) {
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 2, QX_DIB_Rgb));
  EXPECT_EQ(rgb.ConvertedCopy(QX_DIB_Cmyk), nullptr);
  // Both the copy and the in-place conversion refuse, and the format stays Rgb.
  EXPECT_FALSE(rgb.ConvertFormat(QX_DIB_Cmyk));
  EXPECT_EQ(rgb.GetFormat(), QX_DIB_Rgb);
}

TEST(Conversion, InstalledCmykConverterIsUsed) {
  // The installed converter maps cyan to red, black to green and blue to a constant 7, so the
  // output shows which input byte went where.
  QX_SetCmykToRgbConverter(
      [](uint8_t c, uint8_t, uint8_t, uint8_t k, uint8_t* r, uint8_t* g, uint8_t* b) {
        *r = c;
        *g = k;
        *b = 7;
      });
  CQX_DIBitmap cmyk;
  ASSERT_TRUE(cmyk.Create(1, 1, QX_DIB_Cmyk));
  // The expected bytes show Clear giving cyan 0x11 and black 0x44, so the blue-first output reads
  // 7, 0x44, 0x11.
  cmyk.Clear(0x11223344);
  std::unique_ptr<CQX_DIBitmap> rgb(cmyk.ConvertedCopy(QX_DIB_Rgb));
  // The hook is cleared before the assertions, so a failure does not leave it installed for later
  // tests.
  QX_SetCmykToRgbConverter(nullptr);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->GetScanline(0)[0], 7);
  EXPECT_EQ(rgb->GetScanline(0)[1], 0x44);
  EXPECT_EQ(rgb->GetScanline(0)[2], 0x11);
}

TEST(Conversion, ConvertBufferRejectsRegionsOutsideTheSource) {
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(4, 4, QX_DIB_Rgb));
  uint8_t dest[64] = {};
  // The region is 4x4 inside a 4x4 source. Origin (1, 0) runs past the right edge and (0, -1)
  // starts above the top. A pitch of 8 is too small for 4 Rgb pixels, while 12 = 4 x 3 fits.
  EXPECT_FALSE(QX_ConvertBuffer(QX_DIB_ByteMask, dest, 4, 4, 4, &source, 1, 0, nullptr, nullptr));
  EXPECT_FALSE(QX_ConvertBuffer(QX_DIB_ByteMask, dest, 4, 4, 4, &source, 0, -1, nullptr, nullptr));
  EXPECT_FALSE(QX_ConvertBuffer(QX_DIB_Rgb, dest, 8, 4, 4, &source, 0, 0, nullptr, nullptr));
  EXPECT_TRUE(QX_ConvertBuffer(QX_DIB_Rgb, dest, 12, 4, 4, &source, 0, 0, nullptr, nullptr));
}

TEST(Quantiser, ThreeColoursComeFirstMostFrequentFirst) {
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(6, 1, QX_DIB_Rgb));
  // 0xFF1A2B3C appears three times, 0xFF00FF00 twice and 0xFFF0F0F0 once.
  const uint32_t colors[6] = {0xFF1A2B3C, 0xFFF0F0F0, 0xFF1A2B3C,
                              0xFF00FF00, 0xFF1A2B3C, 0xFF00FF00};
  for (int x = 0; x < 6; ++x) {
    uint8_t* p = rgb.GetScanline(0) + x * 3;
    p[0] = static_cast<uint8_t>(colors[x]);
    p[1] = static_cast<uint8_t>(colors[x] >> 8);
    p[2] = static_cast<uint8_t>(colors[x] >> 16);
  }
  std::unique_ptr<CQX_DIBitmap> paletted(rgb.ConvertedCopy(QX_DIB_8bppRgb));
  ASSERT_TRUE(paletted);
  // Entries keep the upper four bits of each channel, so 0x1A2B3C becomes 0x102030 and 0xFF
  // becomes 0xF0. They are ordered by count, and unused entries are opaque black.
  EXPECT_EQ(paletted->GetPaletteArgb(0), 0xFF102030u);
  EXPECT_EQ(paletted->GetPaletteArgb(1), 0xFF00F000u);
  EXPECT_EQ(paletted->GetPaletteArgb(2), 0xFFF0F0F0u);
  for (int i = 3; i < 256; ++i) ASSERT_EQ(paletted->GetPaletteArgb(i), 0xFF000000u) << i;
  // Pixel 1 (0xF0F0F0) maps to entry 2, and pixel 3 (green) maps to entry 1.
  EXPECT_EQ(paletted->GetScanline(0)[0], 0);
  EXPECT_EQ(paletted->GetScanline(0)[1], 2);
  EXPECT_EQ(paletted->GetScanline(0)[3], 1);
}

TEST(Quantiser, ManyColoursKeepTheMostFrequentAndMapTheRestToTheNearest) {
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(expected::kQuantWidth, expected::kQuantHeight, QX_DIB_Rgb));
  for (int y = 0; y < expected::kQuantHeight; ++y)
    std::memcpy(rgb.GetScanline(y), expected::kQuantBgr + y * expected::kQuantWidth * 3,
                static_cast<size_t>(expected::kQuantWidth) * 3);
  std::unique_ptr<CQX_DIBitmap> paletted(rgb.ConvertedCopy(QX_DIB_8bppRgb));
  ASSERT_TRUE(paletted);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(paletted->GetPaletteArgb(i), expected::kQuantPalette[i]) << i;
  for (int y = 0; y < expected::kQuantHeight; ++y)
    for (int x = 0; x < expected::kQuantWidth; ++x)
      ASSERT_EQ(paletted->GetScanline(y)[x], expected::kQuantIndices[y * expected::kQuantWidth + x])
          << x << "," << y;
}

TEST(BitmapInfo, HeaderAndGrayPalette) {
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(2, 3, QX_DIB_8bppRgb));
  CQX_ByteStr info = QX_BuildBitmapInfo(&gray);
  // 40 header bytes plus 256 four-byte palette entries make 1064. The 1-bit case has 2 entries,
  // giving 48 bytes, and 24-bit RGB has no palette, giving 40.
  ASSERT_EQ(info.GetLength(), 1064);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(info.c_str());
  auto read32 = [p](int offset) {
    return static_cast<uint32_t>(p[offset]) | static_cast<uint32_t>(p[offset + 1]) << 8 |
           static_cast<uint32_t>(p[offset + 2]) << 16 | static_cast<uint32_t>(p[offset + 3]) << 24;
  };
  EXPECT_EQ(read32(0), 40u);
  EXPECT_EQ(read32(4), 2u);
  // A height of -3 marks top-down rows. Offsets 12, 14 and 16 hold the plane count, the bit count
  // and the compression.
  EXPECT_EQ(static_cast<int32_t>(read32(8)), -3);
  EXPECT_EQ(p[12], 1);
  EXPECT_EQ(p[14], 8);
  EXPECT_EQ(read32(16), 0u);
  // Entry 200 sits at offset 40 + 4 x 200 and holds gray 200 in each of its three colour bytes.
  EXPECT_EQ(read32(40 + 4 * 200), 200u * 0x010101u);
  CQX_DIBitmap mono;
  ASSERT_TRUE(mono.Create(2, 3, QX_DIB_1bppRgb));
  CQX_ByteStr mono_info = QX_BuildBitmapInfo(&mono);
  ASSERT_EQ(mono_info.GetLength(), 48);
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 3, QX_DIB_Rgb));
  EXPECT_EQ(QX_BuildBitmapInfo(&rgb).GetLength(), 40);
}

TEST(FixedMatrix, RoundsEachValue) {
  CQX_Matrix2x3 m(1.5f, -0.25f, 0, 2, 10.5f, -3.75f);
  // With 4 fraction bits the scale is 16, so 1.5 becomes 24, -0.25 becomes -4, 10.5 becomes 168
  // and -3.75 becomes -60.
  QX_FixedMatrix fixed(m, 4);
  EXPECT_EQ(fixed.base, 16);
  EXPECT_EQ(fixed.a, 24);
  EXPECT_EQ(fixed.b, -4);
  EXPECT_EQ(fixed.d, 32);
  EXPECT_EQ(fixed.e, 168);
  EXPECT_EQ(fixed.f, -60);
}

}  // namespace

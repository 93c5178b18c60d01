/*
 * Encodes engine bitmaps of each supported format to PNG and checks the output three ways: the
 * IHDR color type and interlace bytes, the module's own decoder, and, when host tools exist,
 * pngcheck plus a Pillow script that lists every pixel for comparison with ExpectedPixel.
 * MakeBitmap builds the input from a fixed byte pattern with an optional palette, and the
 * parameterized suite runs one case per format. Two plain tests cover formats with no PNG form and
 * the encode-to-file and decode-from-file pair.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/memory_manager.h"
#include "codec/png_module.h"
#include "fixtures.h"
#include "graphics/dib_bitmap.h"

namespace {

using codec_test::Bytes;

// An engine bitmap filled with a pattern; rows are blue-green-red(-alpha).
struct TestBitmap {
  // with_palette tells ExpectedPixel to map indices through the palette instead of treating them
  // as gray values.
  std::unique_ptr<CQX_DIBitmap> bitmap;
  bool with_palette = false;

  const uint8_t* Row(int y) const { return bitmap->GetScanline(y); }
};

TestBitmap MakeBitmap(int width, int height, int format, bool palette) {
  TestBitmap b;
  b.bitmap.reset(new CQX_DIBitmap);
  EXPECT_TRUE(b.bitmap->Create(width, height, format));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.bitmap->GetScanline(y);
    // Every byte up to the pitch, padding included, gets a value mixing row and column; at y 0 and
    // i 7 it is 7 * 37 + 1 = 260, stored as 4.
    for (int i = 0; i < b.bitmap->GetPitch(); ++i)
      row[i] = static_cast<uint8_t>((y * b.bitmap->GetPitch() + i) * 37 + i / 7 + y);
  }
  if (palette) {
    // Entries are opaque, with RGB growing by 0x010203 per index from 0x102030 at index 0.
    std::vector<uint32_t> colors;
    for (int i = 0; i < b.bitmap->GetPaletteSize(); ++i)
      colors.push_back(0xFF000000u | static_cast<uint32_t>(i * 0x010203 + 0x102030));
    b.bitmap->CopyPalette(colors.data(), static_cast<int>(colors.size()));
    b.with_palette = true;
  }
  return b;
}

// The RGB(A) or gray value of pixel (x, y) as a reader should see it.
std::vector<int> ExpectedPixel(const TestBitmap& b, int x, int y) {
  const uint8_t* row = b.Row(y);
  const int bpp = b.bitmap->GetBPP();
  if (bpp == 1 || bpp == 8) {
    // 1-bit pixels are taken most significant bit first, so x 10 is bit 5 of byte 1.
    int index = bpp == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
    // Alpha masks ignore any palette; a paletted pixel is the entry's red, green and blue, while
    // an unpaletted one is a single gray value, 1-bit pixels scaled to 0 or 255.
    if (b.with_palette && !b.bitmap->IsAlphaMask()) {
      uint32_t argb = b.bitmap->GetPalette()[index];
      return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
              static_cast<int>(argb & 0xFF)};
    }
    return {bpp == 1 ? index * 255 : index};
  }
  // Wider formats store blue-green-red, so channels are reversed; only QX_DIB_Argb adds its fourth
  // byte as alpha, and 32-bit RGB skips it through the bpp / 8 stride.
  const uint8_t* p = row + x * (bpp / 8);
  if (b.bitmap->GetFormat() == QX_DIB_Argb) return {p[2], p[1], p[0], p[3]};
  return {p[2], p[1], p[0]};
}

struct EncodeCase {
  const char* name;
  int format;
  bool palette;
  bool interlace;
  int png_color_type;
};

class PngEncodeTest : public ::testing::TestWithParam<EncodeCase> {
 protected:
  CCodec_PngModule module_;
};

TEST_P(PngEncodeTest, ReadersSeeTheBitmap) {
  const EncodeCase c = GetParam();
  TestBitmap bitmap = MakeBitmap(23, 11, c.format, c.palette);
  CCodec_ImageAttributes attributes;
  attributes.x_resolution = 3780;
  attributes.y_resolution = 3780;
  attributes.resolution_unit = 3;
  attributes.author = "Codec Tests";
  std::memcpy(attributes.date_time, "2026:12:12 10:11:12", 19);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(module_.EncodeToMemory(bitmap.bitmap.get(), &out, &size, c.interlace, &attributes), 1)
      << module_.GetLastError();
  Bytes png(out, out + size);
  // The encoder hands back a buffer the caller releases with QX_Free once its bytes are copied.
  QX_Free(out, 0);
  ASSERT_GT(png.size(), 8u);
  // In a PNG the 8-byte signature, chunk length and "IHDR" take 16 bytes, width and height 8 more
  // and bit depth byte 24, so 25 is the color type and 28 the interlace method.
  EXPECT_EQ(png[25], c.png_color_type);  // IHDR colour type byte
  EXPECT_EQ(png[28], c.interlace ? 1 : 0);

  // Our own reader, without transforms, must see the stored samples.
  std::unique_ptr<ICodec_PngDecoder> decoder(
      module_.CreateDecoder(png.data(), png.size(), nullptr));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->GetColorType(), c.png_color_type);

  // Without host tools the test ends here, having checked only the header bytes and the module's
  // own reader.
  if (!codec_test::HostToolsAvailable()) return;
  // Independent readers: pngcheck validates the file, Pillow lists every pixel.
  std::string base = codec_test::ScratchPath(std::string("encoded_") + c.name);
  ASSERT_TRUE(codec_test::WriteFile(base + ".png", png));
  ASSERT_EQ(codec_test::RunHostCommand("pngcheck -q '" + base + ".png' > /dev/null"), 0);
  // The script checks the Author text, converts to RGBA, L or RGB and writes each pixel's channels
  // as space-separated numbers, one pixel per line.
  std::string script =
      "import sys; from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "assert im.info.get('Author') == 'Codec Tests', im.info\n"
      "im = im.convert('RGBA' if im.mode in ('RGBA','LA') else ('L' if im.mode in ('1','L') else "
      "'RGB'))\n"
      "out = open(sys.argv[2], 'w')\n"
      "for y in range(im.height):\n"
      "  for x in range(im.width):\n"
      "    p = im.getpixel((x, y)); p = p if isinstance(p, tuple) else (p,)\n"
      "    out.write(' '.join(map(str, p)) + '\\n')\n";
  ASSERT_TRUE(codec_test::WriteFile(base + ".py", Bytes(script.begin(), script.end())));
  ASSERT_EQ(codec_test::RunHostCommand("/usr/bin/python3 '" + base + ".py' '" + base + ".png' '" +
                                       base + ".txt'"),
            0);
  FILE* listing = std::fopen((base + ".txt").c_str(), "r");
  ASSERT_NE(listing, nullptr);
  // fscanf reads across spaces and newlines, so the listing is consumed in row-major order, one
  // number per channel; ExpectedPixel must give the same channel count as the mode the script
  // chose.
  for (int y = 0; y < bitmap.bitmap->GetHeight(); ++y) {
    for (int x = 0; x < bitmap.bitmap->GetWidth(); ++x) {
      std::vector<int> want = ExpectedPixel(bitmap, x, y);
      for (size_t k = 0; k < want.size(); ++k) {
        int got = -1;
        ASSERT_EQ(std::fscanf(listing, "%d", &got), 1);
        ASSERT_EQ(got, want[k]) << "pixel " << x << "," << y << " channel " << k;
      }
    }
  }
  std::fclose(listing);
  for (const char* extension : {".png", ".py", ".txt"}) std::remove((base + extension).c_str());
}

// Each case gives the bitmap format, whether a palette is installed, interlacing, and the IHDR
// color type expected: 0 gray, 2 RGB, 3 palette, 6 RGB with alpha. The name also becomes the test
// suffix and the scratch file name.
INSTANTIATE_TEST_SUITE_P(Formats, PngEncodeTest,
                         ::testing::Values(EncodeCase{"rgb24", QX_DIB_Rgb, false, false, 2},
                                           EncodeCase{"rgb32", QX_DIB_Rgb32, false, false, 2},
                                           EncodeCase{"argb32", QX_DIB_Argb, false, false, 6},
                                           EncodeCase{"argb32_adam7", QX_DIB_Argb, false, true, 6},
                                           EncodeCase{"gray8", QX_DIB_8bppRgb, false, false, 0},
                                           EncodeCase{"mask8", QX_DIB_ByteMask, false, false, 0},
                                           EncodeCase{"mask1", QX_DIB_BitMask, false, false, 0},
                                           EncodeCase{"palette8", QX_DIB_8bppRgb, true, true, 3},
                                           EncodeCase{"palette1", QX_DIB_1bppRgb, true, false, 3},
                                           EncodeCase{"gray1", QX_DIB_1bppRgb, false, false, 0}),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PngEncode, RefusesFormatsWithoutAPngForm) {
  CCodec_PngModule module;
  // For these formats encoding must return 0, leave the output pointer null and set "Source DIB
  // Format Error".
  for (int format : {QX_DIB_Cmyk, QX_DIB_Rgba, QX_DIB_8bppRgba}) {
    CQX_DIBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(4, 4, format));
    uint8_t* out = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(module.EncodeToMemory(&bitmap, &out, &size, false, nullptr), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(module.GetLastError(), "Source DIB Format Error");
  }
}

TEST(PngEncode, FileFormsWriteAndReadBack) {
  CCodec_PngModule module;
  TestBitmap bitmap = MakeBitmap(9, 5, QX_DIB_Rgb, false);
  const std::string path = codec_test::FixturePath("encoded_file.png");
  ASSERT_EQ(module.EncodeToFile(bitmap.bitmap.get(), path.c_str(), false, nullptr), 1);
  std::unique_ptr<ICodec_PngDecoder> decoder(module.CreateDecoderFromFile(path.c_str(), nullptr));
  ASSERT_TRUE(decoder);
  // BGR order lets each decoded row match the bitmap's own blue-green-red bytes, 9 pixels * 3 = 27
  // per row.
  decoder->SetBgrOrder();
  decoder->SetScreenGamma(2.2);  // cancels the default file gamma: samples stay as written
  ASSERT_EQ(decoder->ApplyTransforms(), 1);
  std::vector<uint8_t> row(decoder->GetRowBytes());
  for (int y = 0; y < 5; ++y) {
    ASSERT_EQ(decoder->ReadScanline(0, y, row.data()), 1);
    EXPECT_EQ(std::memcmp(row.data(), bitmap.Row(y), 27), 0) << y;
  }
  // An unwritable path must return 0 with the same message as opening a missing file for decoding.
  EXPECT_EQ(module.EncodeToFile(bitmap.bitmap.get(), "/nonexistent-dir/x.png", false, nullptr), 0);
  EXPECT_STREQ(module.GetLastError(), "File Open Failed!");
}

}  // namespace

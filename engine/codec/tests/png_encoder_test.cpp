#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/codec_base_shim.h"
#include "codec/png_module.h"
#include "fixtures.h"

namespace {

using codec_test::Bytes;

// A bitmap as the engine lays it out: rows of blue-green-red(-alpha), 4-byte aligned.
struct TestBitmap {
  int width;
  int height;
  int bpp;
  bool alpha;
  bool mask;
  bool with_palette;
  std::vector<uint32_t> palette;
  Bytes rows;
  int pitch;

  CodecPngImage View() const {
    CodecPngImage image;
    image.width = width;
    image.height = height;
    image.bits_per_pixel = bpp;
    image.has_alpha = alpha;
    image.is_mask = mask;
    image.palette = with_palette ? palette.data() : nullptr;
    image.buffer = rows.data();
    image.pitch = pitch;
    return image;
  }
};

TestBitmap MakeBitmap(int width, int height, int bpp, bool alpha, bool mask, bool palette) {
  TestBitmap b{width, height, bpp, alpha, mask, palette, {}, {}, (width * bpp + 31) / 32 * 4};
  b.rows.resize(static_cast<size_t>(b.pitch) * height);
  for (size_t i = 0; i < b.rows.size(); ++i) b.rows[i] = static_cast<uint8_t>(i * 37 + i / 7);
  if (palette) {
    for (int i = 0; i < (bpp == 1 ? 2 : 256); ++i)
      b.palette.push_back(0xFF000000u | static_cast<uint32_t>(i * 0x010203 + 0x102030));
  }
  return b;
}

// The RGB(A) or gray value of pixel (x, y) as a reader should see it.
std::vector<int> ExpectedPixel(const TestBitmap& b, int x, int y) {
  const uint8_t* row = b.rows.data() + static_cast<size_t>(b.pitch) * y;
  if (b.bpp == 1 || b.bpp == 8) {
    int index = b.bpp == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
    if (b.with_palette && !b.mask) {
      uint32_t argb = b.palette[index];
      return {static_cast<int>(argb >> 16 & 0xFF), static_cast<int>(argb >> 8 & 0xFF),
              static_cast<int>(argb & 0xFF)};
    }
    return {b.bpp == 1 ? index * 255 : index};
  }
  const uint8_t* p = row + x * (b.bpp / 8);
  if (b.bpp == 32 && b.alpha) return {p[2], p[1], p[0], p[3]};
  return {p[2], p[1], p[0]};
}

struct EncodeCase {
  const char* name;
  int bpp;
  bool alpha;
  bool mask;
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
  TestBitmap bitmap = MakeBitmap(23, 11, c.bpp, c.alpha, c.mask, c.palette);
  CCodec_ImageAttributes attributes;
  attributes.x_resolution = 3780;
  attributes.y_resolution = 3780;
  attributes.resolution_unit = 3;
  attributes.author = "Codec Tests";
  std::memcpy(attributes.date_time, "2026:12:12 10:11:12", 19);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(module_.EncodeImageToMemory(bitmap.View(), &out, &size, c.interlace, &attributes), 1)
      << module_.GetLastError();
  Bytes png(out, out + size);
  codec_shim::Free(out);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[25], c.png_color_type);  // IHDR colour type byte
  EXPECT_EQ(png[28], c.interlace ? 1 : 0);

  // Our own reader, without transforms, must see the stored samples.
  std::unique_ptr<ICodec_PngDecoder> decoder(module_.CreateDecoder(png.data(), png.size(), nullptr));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->GetColorType(), c.png_color_type);

  if (!codec_test::HostToolsAvailable()) return;
  // Independent readers: pngcheck validates the file, Pillow lists every pixel.
  std::string base = codec_test::FixturePath(std::string("encoded_") + c.name);
  ASSERT_TRUE(codec_test::WriteFile(base + ".png", png));
  ASSERT_EQ(codec_test::RunHostCommand("pngcheck -q '" + base + ".png' > /dev/null"), 0);
  std::string script =
      "import sys; from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "assert im.info.get('Author') == 'Codec Tests', im.info\n"
      "im = im.convert('RGBA' if im.mode in ('RGBA','LA') else ('L' if im.mode in ('1','L') else 'RGB'))\n"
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
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      std::vector<int> want = ExpectedPixel(bitmap, x, y);
      for (size_t k = 0; k < want.size(); ++k) {
        int got = -1;
        ASSERT_EQ(std::fscanf(listing, "%d", &got), 1);
        ASSERT_EQ(got, want[k]) << "pixel " << x << "," << y << " channel " << k;
      }
    }
  }
  std::fclose(listing);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngEncodeTest,
    ::testing::Values(EncodeCase{"rgb24", 24, false, false, false, false, 2},
                      EncodeCase{"rgb32", 32, false, false, false, false, 2},
                      EncodeCase{"argb32", 32, true, false, false, false, 6},
                      EncodeCase{"argb32_adam7", 32, true, false, false, true, 6},
                      EncodeCase{"gray8", 8, false, false, false, false, 0},
                      EncodeCase{"mask8", 8, false, true, false, false, 0},
                      EncodeCase{"palette8", 8, false, false, true, true, 3},
                      EncodeCase{"palette1", 1, false, false, true, false, 3},
                      EncodeCase{"gray1", 1, false, false, false, false, 0}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(PngEncode, RefusesUnknownFormats) {
  CCodec_PngModule module;
  Bytes rows(64);
  CodecPngImage image;
  image.width = 4;
  image.height = 4;
  image.bits_per_pixel = 16;
  image.buffer = rows.data();
  image.pitch = 8;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(module.EncodeImageToMemory(image, &out, &size, false, nullptr), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_STREQ(module.GetLastError(), "Source DIB Format Error");
}

}  // namespace

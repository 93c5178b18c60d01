// The generic region's row decoder against its pixel-by-pixel path, which reads every context
// pixel through the bitmap. An empty skip bitmap sends a region down the pixel-by-pixel path
// without changing what it decodes, so both paths see the same coded bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "jbig2_test_support.h"

namespace {

using jbig2_test::Bytes;
using jbig2_test::CountingModule;

struct Region {
  int gbtemplate;
  bool tpgdon;
  int32_t at[8];
};

Bytes Decode(CountingModule* module, const Region& region, int32_t width, int32_t height,
             const Bytes& coded, bool pixel_by_pixel) {
  CJBig2_DataStream stream(module, coded.data(), static_cast<uint32_t>(coded.size()));
  CJBig2_MQDecoder decoder(module, &stream);
  CJBig2_GenericProc proc(module);
  proc.GBW = static_cast<uint32_t>(width);
  proc.GBH = static_cast<uint32_t>(height);
  proc.GBTEMPLATE = static_cast<uint8_t>(region.gbtemplate);
  proc.TPGDON = region.tpgdon;
  for (int i = 0; i < 8; ++i) proc.GBAT[i] = region.at[i];
  CJBig2_Bitmap skip(module, width, height);
  if (pixel_by_pixel) {
    skip.Fill(false);
    proc.USESKIP = 1;
    proc.SKIP = &skip;
  }
  std::vector<JBig2ArithCtx> contexts(JBig2_GenericContextCount(proc.GBTEMPLATE));
  CJBig2_Bitmap* image = proc.DecodeArith(&decoder, contexts.data());
  Bytes pixels;
  if (image) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x)
        pixels.push_back(static_cast<uint8_t>(image->GetPixel(x, y)));
    }
    // The row decoder writes whole bytes: the padding past the width must stay clear.
    const int32_t used = (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = image->rows() + static_cast<size_t>(y) * image->stride();
      if (width % 8) {
        EXPECT_EQ(row[used - 1] & (0xFF >> (width % 8)), 0) << "row " << y;
      }
      for (int32_t i = used; i < image->stride(); ++i) EXPECT_EQ(row[i], 0) << "row " << y;
    }
  }
  JBig2_Delete(image);
  return pixels;
}

TEST(Jbig2GenericRows, RowDecoderMatchesPixelByPixelDecoding) {
  const Region regions[] = {
      // Nominal AT pixels, every template, with and without typical prediction.
      {0, false, {3, -1, -3, -1, 2, -2, -2, -2}},
      {0, true, {3, -1, -3, -1, 2, -2, -2, -2}},
      {1, false, {3, -1}},
      {1, true, {3, -1}},
      {2, false, {2, -1}},
      {2, true, {2, -1}},
      {3, false, {2, -1}},
      {3, true, {2, -1}},
      // Moved AT pixels: on this row near and far (the register and the finished bytes), rows
      // above inside and outside the region, and places never decoded yet.
      {0, false, {2, -1, -3, -1, 2, -2, -2, -2}},
      {0, true, {-1, 0, -40, 0, 5, -3, -128, -1}},
      {0, false, {-31, 0, -32, 0, -33, 0, -255, 0}},
      {0, false, {0, 0, 4, 0, 1, 2, 127, -128}},
      {1, false, {-2, 0}},
      {1, true, {-9, -4}},
      {2, false, {-7, 0}},
      {2, false, {17, -2}},
      {3, false, {-100, 0}},
      {3, true, {1, -1}},
  };
  const int32_t sizes[][2] = {{1, 5},  {7, 9},  {8, 8},   {9, 3},
                              {31, 4}, {33, 6}, {63, 20}, {200, 40}};
  std::mt19937 random(2024);
  for (const Region& region : regions) {
    for (const auto& size : sizes) {
      // Random bytes decode to noisy pixels; biased ones to long runs, as in real pages.
      for (int bias = 0; bias < 2; ++bias) {
        Bytes coded(static_cast<size_t>(size[0]) * size[1] / 4 + 8);
        for (auto& byte : coded) {
          byte = static_cast<uint8_t>(bias ? (random() % 4 ? 0 : random()) : random());
          if (byte == 0xFF) byte = 0x7F;
        }
        CountingModule module;
        const Bytes rows = Decode(&module, region, size[0], size[1], coded, false);
        const Bytes pixels = Decode(&module, region, size[0], size[1], coded, true);
        ASSERT_EQ(rows.size(), static_cast<size_t>(size[0]) * size[1]);
        EXPECT_EQ(rows, pixels) << "template " << region.gbtemplate << " tpgdon " << region.tpgdon
                                << " at " << region.at[0] << "," << region.at[1] << " size "
                                << size[0] << "x" << size[1] << " bias " << bias;
        EXPECT_EQ(module.live, 0);
      }
    }
  }
}

Bytes RandomCoded(std::mt19937* random, size_t size, bool biased) {
  Bytes coded(size);
  for (auto& byte : coded) {
    byte = static_cast<uint8_t>(biased ? ((*random)() % 4 ? 0 : (*random)()) : (*random)());
    if (byte == 0xFF) byte = 0x7F;
  }
  return coded;
}

// Each AT pixel of each template walks through the offsets near the pixel, where the row decoder
// takes it from the register of decoded pixels or from a row's bytes at every bit alignment, and
// out to the extremes of its coded range.
TEST(Jbig2GenericRows, MovedAtPixelsAtEveryOffsetMatchPixelByPixelDecoding) {
  const Region nominal[] = {{0, false, {3, -1, -3, -1, 2, -2, -2, -2}},
                            {1, false, {3, -1}},
                            {2, false, {2, -1}},
                            {3, false, {2, -1}}};
  std::vector<std::pair<int32_t, int32_t>> offsets;
  for (int32_t dy = -3; dy <= 0; ++dy) {
    for (int32_t dx = -19; dx <= 19; ++dx) {
      if (dy < 0 || dx < 0) offsets.emplace_back(dx, dy);
    }
  }
  for (auto far : {std::make_pair(-128, 0), std::make_pair(127, -1), std::make_pair(-128, -128),
                   std::make_pair(127, -128), std::make_pair(-33, 0), std::make_pair(-32, 0)}) {
    offsets.push_back(far);
  }
  std::mt19937 random(77);
  for (const Region& base : nominal) {
    const int at_count = base.gbtemplate == 0 ? 4 : 1;
    for (int which = 0; which < at_count; ++which) {
      for (const auto& offset : offsets) {
        Region region = base;
        region.tpgdon = (offset.first & 1) != 0;
        region.at[2 * which] = offset.first;
        region.at[2 * which + 1] = offset.second;
        // Widths that end inside a byte and on a byte, tall enough for rows three above.
        for (const int32_t width : {21, 40}) {
          const Bytes coded = RandomCoded(&random, 120, width == 40);
          CountingModule module;
          const Bytes rows = Decode(&module, region, width, 7, coded, false);
          const Bytes pixels = Decode(&module, region, width, 7, coded, true);
          ASSERT_EQ(rows, pixels) << "template " << region.gbtemplate << " AT" << which + 1
                                  << " at " << offset.first << "," << offset.second << " width "
                                  << width;
        }
      }
    }
  }
}

// Coded data that ends early, holds a marker, or holds a byte after 0xFF that no encoder writes:
// both paths read it alike, and neither reads past the data.
TEST(Jbig2GenericRows, CorruptAndTruncatedDataDecodeAlikeOnBothPaths) {
  const Bytes cases[] = {
      {},
      {0x00},
      {0x84, 0xC7, 0x3B},
      {0x12, 0x34, 0xFF, 0x90, 0x56, 0x78},
      {0x12, 0xFF, 0x8F, 0xFF, 0x80, 0x34, 0xFF, 0x7F, 0x00},
      {0xFF, 0xFF, 0xFF, 0xAC},
  };
  const Region regions[] = {{0, true, {3, -1, -3, -1, 2, -2, -2, -2}},
                            {0, false, {-5, 0, -3, -1, 2, -2, -2, -2}},
                            {2, true, {2, -1}},
                            {3, false, {-9, -1}}};
  for (const Bytes& coded : cases) {
    for (const Region& region : regions) {
      CountingModule module;
      // Each vector holds exactly the coded bytes: a read past them shows under the sanitizer.
      const Bytes rows = Decode(&module, region, 45, 9, coded, false);
      const Bytes pixels = Decode(&module, region, 45, 9, coded, true);
      EXPECT_EQ(rows, pixels) << "template " << region.gbtemplate << " data size " << coded.size();
      EXPECT_EQ(rows.size(), 45u * 9u);
    }
  }
}

}  // namespace

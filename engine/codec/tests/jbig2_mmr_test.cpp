// MMR-coded generic regions: Group 4 data from the fax module's encoder, wrapped in JBIG2
// segments and decoded through the module, with the fax decoder that the manager installs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "codec/codec_module_manager.h"
#include "codec/fax_module.h"
#include "jbig2_test_support.h"

namespace {

using jbig2_test::Bytes;
using jbig2_test::CountingModule;
using jbig2_test::Image;

// Rows with 1 = white, as the fax encoder takes them, and the same image with 1 = black.
struct Source {
  // Each row takes pitch bytes, the width rounded up to whole bytes, so width 203 gives 26 bytes
  // per row; rows holds pitch × height bytes, while image holds one byte per pixel.
  int width, height, pitch;
  Bytes rows;
  Image image;
};

// Draws a deterministic test image. A pixel is black where the quadratic term (x² + 3y² + xy) /
// 17, taken mod 5, is below 2, giving curved bands, or where six bits of a linear congruential
// generator are all zero, adding about one speck per 64 pixels.
Source Drawing(int width, int height) {
  Source s{width, height, (width + 7) / 8, {}, {}};
  // Everything starts white (0xFF) in rows and 0 in image, so only black pixels need writing; the
  // padding bits past the width in each row's last byte stay white.
  s.rows.assign(static_cast<size_t>(s.pitch) * height, 0xFF);
  s.image.width = width;
  s.image.height = height;
  s.image.pixels.assign(static_cast<size_t>(width) * height, 0);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The fixed seed of 7 makes every call with the same size draw the same image, so a failure
      // can be reproduced.
      seed = seed * 1103515245u + 12345u;
      bool black = ((x * x + 3 * y * y + x * y) / 17) % 5 < 2 || ((seed >> 16) & 63) == 0;
      if (!black) continue;
      s.image.pixels[static_cast<size_t>(y) * width + x] = 1;
      // Bits run most significant first: x = 9 clears mask 0x80 >> 1 = 0x40 in byte 1 of its row.
      s.rows[static_cast<size_t>(y) * s.pitch + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  }
  return s;
}

// Page information, then one immediate generic region with MMR set and the given data.
Bytes PageWithMmrRegion(int width, int height, const uint8_t* data, uint32_t size) {
  // Region segment data: four 32-bit fields, namely width, height and a position of 0, 0, then the
  // two flag bytes and the raw Group 4 data.
  Bytes region;
  jbig2_test::Put32(&region, static_cast<uint32_t>(width));
  jbig2_test::Put32(&region, static_cast<uint32_t>(height));
  jbig2_test::Put32(&region, 0);
  jbig2_test::Put32(&region, 0);
  region.push_back(0);  // combination operator OR
  region.push_back(1);  // MMR
  region.insert(region.end(), data, data + size);
  // Segment 0 of type 48 sets up the page; segment 1 of type 38 carries the region.
  Bytes stream = jbig2_test::Segment(0, 48, jbig2_test::PageInfo(width, height));
  jbig2_test::Append(&stream, jbig2_test::Segment(1, 38, region));
  return stream;
}

class Jbig2MmrTest : public ::testing::Test {
 protected:
  // Each test gets a fresh manager, destroyed in TearDown, so the fax decoder it installs is
  // present for the module's MMR decode.
  void SetUp() override { manager_ = CCodec_ModuleManager::Create(); }
  void TearDown() override { CCodec_ModuleManager::Destroy(manager_); }
  CCodec_ModuleManager* manager_ = nullptr;
  // The fax module is used here only to produce Group 4 data from source.rows.
  CCodec_FaxModule fax_;
};

TEST_F(Jbig2MmrTest, RegionsFromTheGroup4EncoderDecodeToTheSource) {
  // The sizes include a single pixel, widths that end inside a byte (7, 203) and a wide, short
  // strip.
  const struct { int width, height; } sizes[] = {{1, 1}, {7, 3}, {64, 20}, {203, 37}, {1000, 9}};
  CountingModule module;
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    Source source = Drawing(size.width, size.height);
    uint8_t* coded = nullptr;
    uint32_t coded_size = 0;
    // On success Encode returns 1 and hands back a buffer that is released with QX_Free once it
    // has been copied into the stream.
    ASSERT_EQ(fax_.Encode(source.rows.data(), source.width, source.height, source.pitch, &coded,
                          &coded_size),
              1);
    Bytes stream = PageWithMmrRegion(source.width, source.height, coded, coded_size);
    QX_Free(coded, 0);
    // The destination pitch rounds the width up to 32-bit words: width 203 gives (203 + 31) / 32 =
    // 7 words, which is 28 bytes.
    const uint32_t pitch = static_cast<uint32_t>((source.width + 31) / 32 * 4);
    // Filling with 0xCD makes any byte the decoder failed to write show up as a pixel mismatch.
    Bytes destination(pitch * source.height, 0xCD);
    ASSERT_EQ(module.Decode(source.width, source.height, stream.data(),
                            static_cast<uint32_t>(stream.size()), nullptr, 0, destination.data(),
                            pitch, 0),
              1)
        << module.last_error;
    Image got = jbig2_test::FromRows(destination.data(), source.width, source.height,
                                     static_cast<int>(pitch), true);
    EXPECT_TRUE(got.pixels == source.image.pixels);
  }
  // After all sizes, module.live must be back at zero, so nothing allocated through the module is
  // left over.
  EXPECT_EQ(module.live, 0);
}

// Generic regions, and a pattern dictionary with a halftone region, whose Group 4 data
// ghostscript wrote; each is checked against the drawn image and against jbig2dec.
TEST_F(Jbig2MmrTest, RegionsFromAnIndependentEncoderMatchSourceAndJbig2dec) {
  // Each manifest entry is a fixture name followed by its width and height; with no manifest the
  // test is skipped rather than failed.
  std::ifstream manifest(jbig2_test::FixturePath("mmr_manifest.txt"));
  if (!manifest) GTEST_SKIP() << "no MMR fixtures";
  CountingModule module;
  std::string name;
  int width = 0, height = 0, cases = 0;
  // Reading stops at the first entry whose name, width and height cannot all be extracted.
  while (manifest >> name >> width >> height) {
    SCOPED_TRACE(name);
    ++cases;
    Bytes stream;
    Image source, other;
    ASSERT_TRUE(jbig2_test::ReadFile(jbig2_test::FixturePath(name + ".emb"), &stream));
    ASSERT_TRUE(jbig2_test::ReadPbm(jbig2_test::FixturePath(name + ".pbm"), &source));
    const uint32_t pitch = static_cast<uint32_t>((width + 31) / 32 * 4);
    Bytes destination(pitch * height, 0xCD);
    ASSERT_EQ(module.Decode(width, height, stream.data(), static_cast<uint32_t>(stream.size()),
                            nullptr, 0, destination.data(), pitch, 0),
              1)
        << module.last_error;
    Image got =
        jbig2_test::FromRows(destination.data(), width, height, static_cast<int>(pitch), true);
    EXPECT_TRUE(got.pixels == source.pixels) << "against the source";
    // The jbig2dec image is an optional second reference, compared only when its file exists.
    if (jbig2_test::ReadPbm(jbig2_test::FixturePath(name + ".jbig2dec.pbm"), &other)) {
      EXPECT_TRUE(got.pixels == other.pixels) << "against jbig2dec";
    }
  }
  // An empty or unreadable manifest would otherwise pass without checking anything.
  EXPECT_GT(cases, 0);
  EXPECT_EQ(module.live, 0);
}

// Data cut short or damaged still yields a page of the right size and nothing leaks.
TEST_F(Jbig2MmrTest, TruncatedAndDamagedDataStayInBounds) {
  CountingModule module;
  Source source = Drawing(300, 40);
  uint8_t* coded = nullptr;
  uint32_t coded_size = 0;
  ASSERT_EQ(fax_.Encode(source.rows.data(), 300, 40, source.pitch, &coded, &coded_size), 1);
  Bytes data(coded, coded + coded_size);
  QX_Free(coded, 0);
  // A pitch of 40 bytes covers the 38 bytes that 300 pixels need.
  const uint32_t pitch = 40;
  Bytes destination(pitch * 40);
  // Cut 0 gives a region with no coded data at all. Return values are ignored here; only staying
  // inside the buffers and leaving nothing allocated are checked.
  for (uint32_t cut : {0u, 1u, coded_size / 2}) {
    Bytes stream = PageWithMmrRegion(300, 40, data.data(), cut);
    module.Decode(300, 40, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0,
                  destination.data(), pitch, 0);
  }
  // XORs every third byte (indices 0, 3, 6, …) with 0x5A, damaging the whole length of the data.
  for (size_t i = 0; i < data.size(); i += 3) data[i] ^= 0x5A;
  Bytes stream = PageWithMmrRegion(300, 40, data.data(), static_cast<uint32_t>(data.size()));
  module.Decode(300, 40, stream.data(), static_cast<uint32_t>(stream.size()), nullptr, 0,
                destination.data(), pitch, 0);
  EXPECT_EQ(module.live, 0);
}

}  // namespace

/*
 * Tests the push BMP decoder through BmpClient, which is given a file and a block size and reports
 * header and image results along with rows, row order and palette. MakeBmp builds files from a
 * BmpSpec, filling palette size and data offset from the other fields when they are left unset, so
 * each test changes only what it is about. Results are 1 for success, 0 for an error whose text
 * the module's GetLastError returns, and 2 when more input is needed. Many cases run with several
 * block sizes so that decoding stopped and resumed inside a structure must give the same result;
 * fixture tests skip when their files are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "codec/codec_module_manager.h"
#include "codec/tests/engine_memory_watch.h"
#include "gif_bmp_clients.h"

namespace {

using codec_test::BmpClient;
using codec_test::Bytes;

// Little-endian, as the BMP format stores numbers.
void Put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A file with a 40-byte (or other) info header, the palette or masks, then the pixel data.
struct BmpSpec {
  int width = 4;
  int height = 2;
  int bits = 8;
  uint32_t compression = 0;
  // 0 leaves the colour count unset, and MakeBmp then writes 2^bits palette entries below 16 bits.
  uint32_t colours_used = 0;
  // 12 selects the core header with 16-bit fields; other sizes use the 40-byte layout cut to the
  // given size.
  uint32_t info_size = 40;
  uint16_t planes = 1;
  int palette_entries = -1;  // -1: as the header implies
  Bytes masks;               // 12 bytes for bit fields
  Bytes pixels;
  uint32_t data_offset = 0;  // 0: right after the palette
};

Bytes MakeBmp(const BmpSpec& spec) {
  int entries = spec.palette_entries;
  // With 8 bits, colours_used 0 gives 256 entries and colours_used 2 gives 2; 16 bits and more
  // give none.
  if (entries < 0)
    entries = spec.bits < 16
                  ? (spec.colours_used ? static_cast<int>(spec.colours_used) : 1 << spec.bits)
                  : 0;
  const size_t header_end = 14 + spec.info_size;
  // At least 54 bytes, so the 40-byte fields can be written before the resize trims to header_end,
  // for example 30 bytes for a 16-byte header.
  Bytes file(std::max<size_t>(header_end, 54));
  file[0] = 'B';
  file[1] = 'M';
  Put32(&file, 14, spec.info_size);
  // The core header holds 16-bit width, height, planes and bit count.
  if (spec.info_size == 12) {
    Put16(&file, 18, static_cast<uint32_t>(spec.width));
    Put16(&file, 20, static_cast<uint32_t>(spec.height));
    Put16(&file, 22, 1);
    Put16(&file, 24, static_cast<uint32_t>(spec.bits));
  } else {
    Put32(&file, 18, static_cast<uint32_t>(spec.width));
    Put32(&file, 22, static_cast<uint32_t>(spec.height));
    Put16(&file, 26, spec.planes);
    Put16(&file, 28, static_cast<uint32_t>(spec.bits));
    Put32(&file, 30, spec.compression);
    // Resolutions that CoreHeaderAttributes expects back.
    Put32(&file, 38, 3780);
    Put32(&file, 42, 2835);
    Put32(&file, 46, spec.colours_used);
  }
  file.resize(header_end);  // a short info header keeps only its first fields
  file.insert(file.end(), spec.masks.begin(), spec.masks.end());
  // Core headers use 3-byte palette entries, the others 4.
  const int entry_size = spec.info_size == 12 ? 3 : 4;
  for (int i = 0; i < entries; ++i)
    for (int c = 0; c < entry_size; ++c) file.push_back(static_cast<uint8_t>(i * (c + 1)));
  // The data offset at byte 10 defaults to the current size, the start of the pixels.
  Put32(&file, 10, spec.data_offset ? spec.data_offset : static_cast<uint32_t>(file.size()));
  file.insert(file.end(), spec.pixels.begin(), spec.pixels.end());
  return file;
}

class BmpDecoderTest : public ::testing::Test {
 protected:
  std::unique_ptr<BmpClient> Decode(const Bytes& file, int* header, int* image,
                                    size_t block = 1 << 20,
                                    CCodec_ImageAttributes* attributes = nullptr) {
    // The image is loaded only after a header result of 1, otherwise image is set to -1; block
    // goes to BmpClient unchanged.
    auto client = std::make_unique<BmpClient>(&module_, file, block);
    *header = client->ReadHeader(attributes);
    *image = *header == 1 ? client->LoadImage() : -1;
    return client;
  }

  CCodec_BmpModule module_;
};

TEST_F(BmpDecoderTest, FilesDecodeAsPillowDecodesThemInAnyBlockSize) {
  int files = 0;
  // Each manifest line gives a kind, a file name and, for bmperr, the expected error text as words
  // that are joined here by single spaces.
  for (const auto& line : codec_test::GifBmpManifest()) {
    if (line[0] != "bmp" && line[0] != "bmperr") continue;
    Bytes file;
    ASSERT_TRUE(codec_test::ReadGifBmpFixture(line[1], &file)) << line[1];
    ++files;
    // The same file in blocks of 1 MiB, 1, 5 and 64 bytes must give the same result.
    for (size_t block : {size_t{1} << 20, size_t{1}, size_t{5}, size_t{64}}) {
      SCOPED_TRACE(line[1] + " in blocks of " + std::to_string(block));
      int header = 0, image = 0;
      auto client = Decode(file, &header, &image, block);
      if (line[0] == "bmperr") {
        std::string text;
        for (size_t i = 2; i < line.size(); ++i) text += (i > 2 ? " " : "") + line[i];
        EXPECT_EQ(header, 0);
        EXPECT_EQ(module_.GetLastError(), text);
        continue;
      }
      ASSERT_EQ(header, 1) << module_.GetLastError();
      ASSERT_EQ(image, 1) << module_.GetLastError();
      Bytes expected;
      ASSERT_TRUE(codec_test::ReadGifBmpFixture(line[1] + ".rgb", &expected));
      // A successful decode must match the RGB fixture stored next to the file.
      EXPECT_TRUE(client->Rgb() == expected);
    }
  }
  if (files == 0) GTEST_SKIP() << "no fixtures";
}

// ----------------------------------------------------------------------------------- header

TEST_F(BmpDecoderTest, ShortOrForeignStart) {
  Bytes file = MakeBmp(BmpSpec());
  // The 14-byte file header plus 3 bytes of the info header is too little to judge, so the result
  // is 2.
  Bytes head(file.begin(), file.begin() + 17);
  int header = 0, image = 0;
  Decode(head, &header, &image);
  EXPECT_EQ(header, 2);
  // With a wrong first byte, 14 bytes are enough for the refusal.
  file[0] = 'P';
  Decode(Bytes(file.begin(), file.begin() + 14), &header, &image);
  EXPECT_EQ(header, 0);
  EXPECT_STREQ(module_.GetLastError(), "Not A Bmp Image");
}

TEST_F(BmpDecoderTest, InfoHeaderSizes) {
  // Only sizes 12, 40, 108 and 124 pass here; a 108-byte header with 256 colours used or two
  // planes, and a 64-byte header with compression 1, are also refused as unsupported.
  const struct {
    uint32_t size;
    uint32_t compression;
    uint32_t colours_used;
    uint16_t planes;
    bool accepted;
  } cases[] = {{12, 0, 0, 1, true},     {40, 0, 0, 1, true},   {108, 0, 0, 1, true},
               {124, 0, 0, 1, true},    {16, 0, 0, 1, false},  {64, 1, 0, 1, false},
               {108, 0, 256, 1, false}, {108, 0, 0, 2, false}, {39, 0, 0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size));
    BmpSpec spec;
    spec.info_size = c.size;
    spec.compression = c.compression;
    spec.colours_used = c.colours_used;
    spec.planes = c.planes;
    // 256 entries are written whatever the header size, so every file has a full palette before
    // its pixels.
    spec.palette_entries = 256;
    spec.pixels = Bytes(8, 1);
    int header = 0, image = 0;
    Decode(MakeBmp(spec), &header, &image);
    EXPECT_EQ(header, c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_STREQ(module_.GetLastError(), "Unsupported Bmp File");
    }
  }
}

TEST_F(BmpDecoderTest, BadPixelFormats) {
  const struct {
    const char* what;
    int bits;
    uint32_t compression;
    uint32_t colours_used;
    int width;
    const char* error;
  } cases[] = {
      {"257 colours", 8, 0, 257, 4, "The Bmp File Is Corrupt"},
      {"2 bits", 2, 0, 0, 4, "The Bmp File Is Corrupt"},
      {"width 0", 24, 0, 0, 0, "The Bmp File Is Corrupt"},
      {"compression 4", 24, 4, 0, 4, "The Bmp File Is Corrupt"},
      {"bit fields at 24", 24, 3, 0, 4, "The Bmp File Is Corrupt"},
      {"width whose row size overflows", 32, 0, 0, 0x4000000, "The Bmp File Is Corrupt"},
      {"1-bit width whose byte row overflows", 1, 0, 0, 0x10000000, "The Bmp File Is Corrupt"},
  };
  // For example, 32 bits times a width of 0x4000000 is 2^31 bits per row, past a 32-bit signed
  // count; such widths must be refused while the header is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BmpSpec spec;
    spec.bits = c.bits;
    spec.compression = c.compression;
    spec.colours_used = c.colours_used;
    spec.width = c.width;
    spec.palette_entries = 0;
    // Compression 3 needs the 12 mask bytes; they are all zero here, and the file is refused at 24
    // bits.
    spec.masks = c.compression == 3 ? Bytes(12, 0) : Bytes();
    int header = 0, image = 0;
    Decode(MakeBmp(spec), &header, &image);
    EXPECT_EQ(header, 0);
    EXPECT_STREQ(module_.GetLastError(), c.error);
  }
}

TEST_F(BmpDecoderTest, PaletteAndDataOffset) {
  BmpSpec spec;
  spec.pixels = {0, 1, 2, 255, 3, 4, 5, 6};
  spec.data_offset = 20;  // inside the headers: raised to the end of the palette
  int header = 0, image = 0;
  auto client = Decode(MakeBmp(spec), &header, &image);
  ASSERT_EQ(image, 1);
  ASSERT_EQ(client->palette.size(), 256u);
  EXPECT_EQ(client->palette[255], 0xFCFDFEFFu);  // bytes 255, 254, 253, 252, the fourth kept
  // A positive height stores the bottom row first, which is row 1.
  EXPECT_EQ(client->rows[1], (Bytes{0, 1, 2, 255}));
  EXPECT_EQ(client->rows[0], (Bytes{3, 4, 5, 6}));
}

TEST_F(BmpDecoderTest, IndicesBeyondThePaletteArePassedOn) {
  BmpSpec spec;
  spec.colours_used = 2;
  // Only two palette entries are read, yet indices 200 and 255 reach the rows unchanged.
  spec.pixels = {0, 1, 200, 255, 0, 0, 0, 0};
  int header = 0, image = 0;
  auto client = Decode(MakeBmp(spec), &header, &image);
  ASSERT_EQ(image, 1);
  EXPECT_EQ(client->palette.size(), 2u);
  EXPECT_EQ(client->rows[1], (Bytes{0, 1, 200, 255}));
}

TEST_F(BmpDecoderTest, CoreHeaderAttributes) {
  BmpSpec spec;
  spec.info_size = 12;
  spec.bits = 24;
  spec.pixels = Bytes(24, 9);
  CCodec_ImageAttributes attributes;
  int header = 0, image = 0;
  Decode(MakeBmp(spec), &header, &image, 1 << 20, &attributes);
  ASSERT_EQ(header, 1);
  // A core header yields resolution unit 3 and zero resolutions; the 40-byte header below yields
  // the values MakeBmp wrote.
  EXPECT_EQ(attributes.resolution_unit, 3);
  EXPECT_EQ(attributes.x_resolution, 0);
  EXPECT_EQ(attributes.y_resolution, 0);
  spec.info_size = 40;
  spec.compression = 0;
  Decode(MakeBmp(spec), &header, &image, 1 << 20, &attributes);
  EXPECT_EQ(attributes.x_resolution, 3780);
  EXPECT_EQ(attributes.y_resolution, 2835);
  EXPECT_EQ(attributes.bmp_compression, 0);
}

TEST_F(BmpDecoderTest, RowOrderFollowsTheSignOfTheHeight) {
  // A positive height is stored bottom row first, so rows arrive from 9 down to 0; a negative
  // height gives 0 to 9.
  for (int height : {10, -10}) {
    BmpSpec spec;
    spec.height = height;
    spec.pixels = Bytes(40, 1);
    int header = 0, image = 0;
    auto client = Decode(MakeBmp(spec), &header, &image);
    ASSERT_EQ(image, 1);
    EXPECT_EQ(client->top_down, height < 0);
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) order.push_back(height < 0 ? i : 9 - i);
    EXPECT_EQ(client->row_order, order);
  }
}

TEST_F(BmpDecoderTest, SixteenBitPixels) {
  const struct {
    const char* what;
    uint32_t compression;
    Bytes masks;
    uint16_t pixel;
    Bytes bgr;
  } cases[] = {
      {"5-5-5", 0, {}, 0x7FFF, {0xF8, 0xF8, 0xF8}},
      {"5-6-5 fields",
       3,
       {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
       0xFFFF,
       {0xF8, 0xFC, 0xF8}},
      {"5-6-5 fields, one channel each",
       3,
       {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
       0x0821,
       {0x08, 0x04, 0x08}},
      // Narrow masks give negative shifts, which move the bits the other way; a wide blue mask
      // is shifted down.
      {"1-bit green and red",
       3,
       {0x40, 0, 0, 0, 0x20, 0, 0, 0, 0x1F, 0, 0, 0},
       0x007F,
       {0xF8, 0x80, 0x80}},
      {"10-bit blue",
       3,
       {0, 0x80, 0, 0, 0, 0x40, 0, 0, 0xFF, 0x03, 0, 0},
       0xFFFF,
       {0x3F, 0x00, 0x00}},
  };
  // Each row is two pixels in 4 bytes, the first little-endian and the second zero; only the first
  // pixel's three output bytes, blue first, are checked. For example, 5-5-5 0x7FFF sets all five
  // bits of each channel and gives 0xF8 each, and a six-bit green gives 0xFC.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BmpSpec spec;
    spec.bits = 16;
    spec.width = 2;
    spec.height = 1;
    spec.compression = c.compression;
    spec.masks = c.masks;
    spec.pixels = {static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8), 0, 0};
    int header = 0, image = 0;
    auto client = Decode(MakeBmp(spec), &header, &image);
    ASSERT_EQ(image, 1) << module_.GetLastError();
    EXPECT_EQ(Bytes(client->rows[0].begin(), client->rows[0].begin() + 3), c.bgr);
  }
}

TEST_F(BmpDecoderTest, OverlappingBitFields) {
  BmpSpec spec;
  spec.bits = 16;
  spec.compression = 3;
  // The red mask 0xFC00 and the green mask 0x07E0 share bit 10, so the file is refused.
  spec.masks = {0x00, 0xFC, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  int header = 0, image = 0;
  Decode(MakeBmp(spec), &header, &image);
  EXPECT_EQ(header, 0);
  EXPECT_STREQ(module_.GetLastError(), "The Bitfield Bmp File Is Corrupt");
}

// ------------------------------------------------------------------------------------ runs

struct RunCase {
  const char* what;
  int bits;
  int width;
  int height;
  Bytes data;
  int result;
  const char* error;
  std::vector<int> order;
  std::vector<Bytes> rows;  // by row index, width bytes; empty = not checked
};

TEST_F(BmpDecoderTest, RunLengthCodes) {
  // Codes are count-value pairs; a zero count starts an escape, where 0 ends the line, 1 the
  // bitmap, 2 a move by dx, dy, and 3 or more an absolute run padded to an even byte count. For
  // example, 0, 3, 1, 2, 3, 0, 1, 9 is three literal pixels, a pad byte, then one 9. In the delta
  // case, two 5s on row 2 are followed by a move 1 right and 1 up to row 1 at x 3, where the 6
  // lands. At 4 bits a run alternates the two nibbles: 5, 0x12 gives 1, 2, 1, 2, 1.
  const RunCase cases[] = {
      {"8-bit run to the row's end",
       8,
       5,
       1,
       {8, 7, 0, 0, 0, 1},
       1,
       nullptr,
       {0},
       {{7, 7, 7, 7, 7}}},
      {"8-bit run one past", 8, 5, 1, {9, 7, 0, 1}, 0, "The Bmp File Is Corrupt", {}, {}},
      {"absolute run with padding",
       8,
       4,
       1,
       {0, 3, 1, 2, 3, 0, 1, 9, 0, 1},
       1,
       nullptr,
       {0},
       {{1, 2, 3, 9}}},
      {"end of bitmap after three rows of ten",
       8,
       2,
       10,
       {2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 0, 1, 4, 0, 1},
       1,
       nullptr,
       {9, 8, 7, 6},
       {}},
      {"end of line after the last row",
       8,
       2,
       1,
       {2, 1, 0, 0, 0, 0},
       0,
       "The Bmp File Is Corrupt",
       {0},
       {}},
      {"delta keeps the pixels before it",
       8,
       4,
       3,
       {2, 5, 0, 2, 1, 1, 1, 6, 0, 1},
       1,
       nullptr,
       {2, 1},
       {{}, {0, 0, 0, 6}, {5, 5, 0, 0}}},
      {"delta onto the height",
       8,
       4,
       3,
       {0, 2, 0, 3},
       0,
       "The Bmp File Is Corrupt Or Not Supported",
       {},
       {}},
      {"delta past the row",
       8,
       4,
       3,
       {0, 2, 4, 0},
       0,
       "The Bmp File Is Corrupt Or Not Supported",
       {},
       {}},
      {"4-bit runs", 4, 5, 1, {5, 0x12, 0, 1}, 1, nullptr, {0}, {{1, 2, 1, 2, 1}}},
      {"4-bit absolute run",
       4,
       5,
       1,
       {0, 3, 0x34, 0x50, 2, 0x77, 0, 1},
       1,
       nullptr,
       {0},
       {{3, 4, 5, 7, 7}}},
      // A run longer than the row is cut one short of the row's end.
      {"4-bit run cut", 4, 9, 1, {13, 0x12, 0, 1}, 1, nullptr, {0}, {{1, 2, 1, 2, 1, 2, 1, 2, 1}}},
      {"4-bit run beyond the source row",
       4,
       5,
       1,
       {20, 0x12, 0, 1},
       0,
       "The Bmp File Is Corrupt",
       {},
       {}},
      // With no room left the cut count is below one: nothing is written.
      {"4-bit run with no room",
       4,
       9,
       1,
       {12, 0x12, 3, 0x45, 0, 1},
       1,
       nullptr,
       {0},
       {{1, 2, 1, 2, 1, 2, 1, 2, 1}}},
  };
  for (const RunCase& c : cases) {
    // Blocks of 1 and 3 bytes split the codes across calls.
    for (size_t block : {size_t{1} << 20, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + " in blocks of " + std::to_string(block));
      BmpSpec spec;
      spec.bits = c.bits;
      spec.width = c.width;
      spec.height = c.height;
      // Compression 1 for 8-bit codes, 2 for 4-bit codes.
      spec.compression = c.bits == 8 ? 1 : 2;
      spec.pixels = c.data;
      int header = 0, image = 0;
      auto client = Decode(MakeBmp(spec), &header, &image, block);
      // The header is always accepted; the cases differ only in the image step.
      ASSERT_EQ(header, 1);
      EXPECT_EQ(image, c.result);
      if (c.error) {
        EXPECT_STREQ(module_.GetLastError(), c.error);
      }
      if (!c.order.empty()) {
        EXPECT_EQ(client->row_order, c.order);
      }
      for (size_t i = 0; i < c.rows.size(); ++i) {
        if (c.rows[i].empty()) continue;
        EXPECT_EQ(client->rows[i], c.rows[i]) << "row " << i;
      }
    }
  }
}

// --------------------------------------------------------------------------- image lifecycle

TEST_F(BmpDecoderTest, ImageSteps) {
  BmpSpec spec;
  spec.pixels = Bytes(8, 2);
  Bytes file = MakeBmp(spec);
  {
    BmpClient client(&module_, file, 1 << 20);
    ASSERT_EQ(client.ReadHeader(), 1);
    ASSERT_EQ(client.LoadImage(), 1);
    // Once the image is complete, a second LoadImage returns 0 with the general error.
    EXPECT_EQ(client.LoadImage(), 0);
    EXPECT_STREQ(module_.GetLastError(), "Any Uncontrol Error");
  }
  {
    BmpClient client(&module_, file, 1 << 20);
    // LoadImage before ReadHeader fails the same way.
    EXPECT_EQ(client.LoadImage(), 0);
    EXPECT_STREQ(module_.GetLastError(), "Any Uncontrol Error");
  }
  {
    BmpClient client(&module_, file, 1 << 20);
    // With refuse_seek set on the client, loading ends with the stream offset error.
    client.refuse_seek = true;
    ASSERT_EQ(client.ReadHeader(), 1);
    EXPECT_EQ(client.LoadImage(), 0);
    EXPECT_STREQ(module_.GetLastError(), "The Bmp File Is Corrupt, Unexpected Stream Offset");
  }
}

TEST_F(BmpDecoderTest, HugeHeightWithLittleDataAsksForMore) {
  BmpSpec spec;
  spec.bits = 24;
  // Width 3 at 24 bits is 9 bytes padded to 12 per row, so 48 bytes are four rows; the height is
  // far larger, so the image step returns 2 for more input.
  spec.width = 3;
  spec.height = 0x7FFFFFFF;
  spec.pixels = Bytes(48, 1);
  int header = 0, image = 0;
  auto client = Decode(MakeBmp(spec), &header, &image, 7);
  EXPECT_EQ(header, 1);
  EXPECT_EQ(image, 2);
  EXPECT_EQ(client->row_order.size(), 4u);
}

TEST_F(BmpDecoderTest, AWideHeaderCostsNothingUntilItsPixels) {
  // Rows of 200 MB claimed by a file of a few dozen bytes.
  BmpSpec spec;
  // 200000000 pixels of 8 bits in a single row.
  spec.width = 200000000;
  spec.height = 1;
  spec.bits = 8;
  spec.colours_used = 2;
  const Bytes file = MakeBmp(spec);
  codec_test::EngineMemoryWatch watch;
  BmpClient client(&module_, file, 1 << 20);
  ASSERT_EQ(client.ReadHeader(), 1);
  // Only the header has been read, and the memory watch must stay under 1 MiB, so nothing sized by
  // the row may be allocated yet.
  EXPECT_LT(watch.peak(), size_t{1} << 20);
}

TEST_F(BmpDecoderTest, DamagedFilesNeverCrash) {
  // A fixed seed gives the same damage on every run.
  std::mt19937 random(7);
  for (const char* name : {"rle8_runs.bmp", "rle4_runs.bmp", "bitfields565.bmp", "magick_os2_4.bmp",
                           "pillow_rgba32.bmp"}) {
    Bytes original;
    if (!codec_test::ReadGifBmpFixture(name, &original)) GTEST_SKIP() << "no fixtures";
    for (int round = 0; round < 200; ++round) {
      Bytes file = original;
      // One to five bytes change per round, and odd rounds change only the first 70 bytes.
      for (int k = 0; k < 1 + round % 5; ++k) {
        // Mostly the headers, where sizes live.
        size_t at =
            round % 2 ? random() % std::min<size_t>(file.size(), 70) : random() % file.size();
        file[at] = static_cast<uint8_t>(random());
      }
      // Block sizes run from 1 to 40; the test passes whatever the results, as long as decoding
      // ends.
      BmpClient client(&module_, file, 1 + round % 40);
      if (client.ReadHeader() == 1) client.LoadImage();
    }
  }
}

TEST(BmpModule, StartNeedsBothCallbacks) {
  CCodec_BmpModule module;
  int client = 0;
  // No callbacks were set on this module, so Start returns null, and the calls with null contexts
  // return 0.
  EXPECT_EQ(module.Start(&client), nullptr);
  EXPECT_EQ(module.GetAvailInput(nullptr, nullptr), 0u);
  EXPECT_EQ(module.LoadImage(nullptr), 0);
}

}  // namespace

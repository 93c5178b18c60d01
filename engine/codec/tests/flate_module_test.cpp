/*
 * Tests the flate and LZW module against zlib: one-shot decoding in its buffer modes, encoding
 * that zlib reads back, predictor round trips through both the one-shot and the scanline decoder,
 * PNG filter fixtures and a streaming deflate. Test data comes from NoisyImage, whose slowly
 * rising bytes compress well and suit predictors, and most one-shot decodes go through
 * DecodeOneShot from the shared fixtures. Buffers the module returns are released with QX_Free.
 */
#include "codec/flate_module.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/memory_manager.h"
#include "fixtures.h"

namespace {

using codec_test::Bytes;
using codec_test::Decoded;
using codec_test::DecodeOneShot;

Bytes ZlibCompress(const Bytes& input, int level = Z_DEFAULT_COMPRESSION) {
  // compressBound gives the worst-case size, so compress2 cannot run out of room; the vector is
  // then cut to the size it reports.
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), level),
            Z_OK);
  out.resize(size);
  return out;
}

Bytes ZlibUncompress(const Bytes& input, size_t expected) {
  uLongf size = static_cast<uLongf>(expected);
  // At least one byte, so data() points at storage even when nothing is expected; uncompress then
  // sets size to what it wrote.
  Bytes out(expected ? expected : 1);
  EXPECT_EQ(uncompress(out.data(), &size, input.data(), static_cast<uLong>(input.size())), Z_OK);
  out.resize(size);
  return out;
}

Bytes NoisyImage(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  uint8_t value = 0;
  for (auto& b : data) {
    // Each byte is the previous one plus 0 to 4, wrapping at 256: draws of 3 then 1 give 3, 4.
    value = static_cast<uint8_t>(value + rng() % 5);
    b = value;
  }
  return data;
}

TEST(FlateDecode, MatchesZlibAcrossBufferModes) {
  struct Case {
    size_t plain_size;
    uint32_t estimate;
    int level;
  };
  // Small sources use the growing buffer, large ones the chunks; estimates change the first size.
  const Case cases[] = {{0, 0, 6},      {10, 0, 6},        {5000, 0, 6},   {1 << 20, 0, 9},
                        {100000, 0, 0}, {100000, 1000, 1}, {300000, 0, 1}, {50000, 50000000, 6}};
  for (const Case& c : cases) {
    Bytes plain = NoisyImage(c.plain_size, static_cast<unsigned>(c.plain_size));
    // A megabyte of one letter compresses far more than the noise, for a very high ratio.
    if (c.plain_size == 1 << 20) std::fill(plain.begin(), plain.end(), 'x');  // high ratio
    Bytes packed = ZlibCompress(plain, c.level);
    Decoded decoded = DecodeOneShot(false, packed, 0, 1, 8, 1, c.estimate);
    ASSERT_FALSE(decoded.null_buffer) << c.plain_size;
    EXPECT_EQ(decoded.data, plain) << c.plain_size;
    // The decoder must report the whole compressed stream as consumed.
    EXPECT_EQ(decoded.consumed, packed.size()) << c.plain_size;
  }
}

// One module decodes many large streams: chunks kept between calls must never be handed out
// while a caller still owns them, whatever the order of chunk sizes and result shapes.
TEST(FlateDecode, ReusedChunksNeverAliasEarlierResults) {
  // A single module serves every decode, so whatever it keeps from one call is in play for the
  // next.
  CCodec_FlateModule module;
  struct Output {
    uint8_t* data;
    uint32_t size;
    Bytes expected;
  };
  std::vector<Output> outputs;
  // Plain sizes: one chunk (incompressible data), several chunks (high ratio), mixed sizes.
  const size_t sizes[] = {60000, 400000, 400000, 60000, 2000000, 400000, 25000};
  unsigned seed = 1;
  for (size_t size : sizes) {
    Bytes plain = NoisyImage(size, seed++);
    // From 400000 bytes up, the second half is one letter, mixing noise with high-ratio data.
    if (size >= 400000) std::fill(plain.begin() + size / 2, plain.end(), 'z');
    Bytes packed = ZlibCompress(plain, 6);
    ASSERT_GE(packed.size(), 10240u);  // chunk mode
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    module.DecodeFlateOrLzw(false, packed.data(), static_cast<uint32_t>(packed.size()), false, 0, 0,
                            0, 0, 0, &out, &out_size);
    ASSERT_NE(out, nullptr);
    outputs.push_back({out, out_size, plain});
  }
  // Results are checked only after all decodes, so a later decode writing into an earlier result's
  // memory shows up here.
  for (const Output& output : outputs) {
    EXPECT_EQ(Bytes(output.data, output.data + output.size), output.expected);
    QX_Free(output.data, 0);
  }
}

TEST(FlateDecode, CorruptStreamKeepsOutputSoFar) {
  Bytes plain = NoisyImage(4000, 3);
  Bytes packed = ZlibCompress(plain, 0);  // stored blocks: damage shows after the good part
  // Cutting the stream in half leaves it without its end.
  packed.resize(packed.size() / 2);
  Decoded decoded = DecodeOneShot(false, packed);
  ASSERT_FALSE(decoded.null_buffer);
  ASSERT_GT(decoded.data.size(), 0u);
  // The output must be a prefix of the original.
  EXPECT_TRUE(std::equal(decoded.data.begin(), decoded.data.end(), plain.begin()));
}

TEST(FlateEncode, ZlibReadsWhatWeWrite) {
  CCodec_FlateModule module;
  // Sizes include 0, so an empty input must still produce a stream zlib accepts.
  for (size_t size : {size_t{0}, size_t{1}, size_t{999}, size_t{200000}}) {
    Bytes plain = NoisyImage(size, 7);
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    ASSERT_EQ(module.Encode(plain.data(), static_cast<uint32_t>(plain.size()), &out, &out_size), 1);
    Bytes packed(out, out + out_size);
    QX_Free(out, 0);
    EXPECT_EQ(ZlibUncompress(packed, size), plain);
  }
}

TEST(FlateEncode, IncompressibleInputStillSucceeds) {
  // Random bytes grow under deflate; the result must be complete, never a truncated buffer.
  std::mt19937 rng(11);
  Bytes plain(70000);
  for (auto& b : plain) b = static_cast<uint8_t>(rng());
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  ASSERT_EQ(module.Encode(plain.data(), static_cast<uint32_t>(plain.size()), &out, &out_size), 1);
  Bytes packed(out, out + out_size);
  QX_Free(out, 0);
  EXPECT_EQ(ZlibUncompress(packed, plain.size()), plain);
}

struct PredictorCase {
  int predictor;
  int colors;
  int bits;
  int columns;
};

class PredictorRoundTrip : public ::testing::TestWithParam<PredictorCase> {};

TEST_P(PredictorRoundTrip, EncodeThenDecodeRestoresRows) {
  const PredictorCase c = GetParam();
  // Bytes per row, rounded up: {2, 3, 8, 17} gives 3 × 8 × 17 = 408 bits, 51 bytes, and {2, 1, 1,
  // 45} gives 45 bits, 6 bytes.
  const uint32_t row = static_cast<uint32_t>((c.colors * c.bits * c.columns + 7) / 8);
  // Thirteen rows and half of another, so the one-shot path also meets a partial last row.
  Bytes plain = NoisyImage(row * 13 + row / 2, static_cast<unsigned>(c.predictor * 100 + c.bits));
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  ASSERT_EQ(module.EncodeWithPredictor(plain.data(), static_cast<uint32_t>(plain.size()),
                                       c.predictor, c.colors, c.bits, c.columns, &out, &out_size),
            1);
  Bytes packed(out, out + out_size);
  QX_Free(out, 0);
  Decoded decoded = DecodeOneShot(false, packed, c.predictor, c.colors, c.bits, c.columns);
  EXPECT_EQ(decoded.data, plain);

  // The line decoder undoes the same predictor row by row (full rows only).
  Bytes whole(plain.begin(), plain.begin() + row * 13);
  // The scanline decoder is fed only whole rows, so the data is encoded again without the half
  // row.
  ASSERT_EQ(module.EncodeWithPredictor(whole.data(), static_cast<uint32_t>(whole.size()),
                                       c.predictor, c.colors, c.bits, c.columns, &out, &out_size),
            1);
  packed.assign(out, out + out_size);
  QX_Free(out, 0);
  ICodec_ScanlineDecoder* decoder =
      module.CreateDecoder(packed.data(), static_cast<uint32_t>(packed.size()), c.columns, 13,
                           c.colors, c.bits, c.predictor, c.colors, c.bits, c.columns);
  ASSERT_NE(decoder, nullptr);
  for (int y : {0, 1, 5, 12, 2, 0}) {  // includes reads backwards
    const uint8_t* line = decoder->GetScanline(y);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::memcmp(line, whole.data() + row * y, row), 0) << "line " << y;
  }
  delete decoder;
}

// Predictor 2 is the TIFF predictor and 10 to 14 the PNG filters, over 1, 2, 4, 8 and 16 bits per
// component.
INSTANTIATE_TEST_SUITE_P(Predictors, PredictorRoundTrip,
                         ::testing::Values(PredictorCase{2, 3, 8, 17}, PredictorCase{2, 1, 16, 9},
                                           PredictorCase{2, 1, 1, 45}, PredictorCase{2, 2, 4, 7},
                                           PredictorCase{2, 1, 2, 21}, PredictorCase{10, 3, 8, 11},
                                           PredictorCase{11, 4, 8, 9}, PredictorCase{12, 1, 8, 30},
                                           PredictorCase{13, 3, 16, 5}, PredictorCase{14, 3, 8, 23},
                                           PredictorCase{14, 1, 1, 19}));

TEST(PngPredictor, UndoesEveryFilterImageMagickForces) {
  // IDAT data of 64 x 48 RGB files written with one filter forced on every row; the last is
  // Paeth over few levels, where the predictor's distances tie.
  const std::string names[] = {"filter0", "filter1", "filter2", "filter3", "filter4", "paeth_ties"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string base = codec_test::FixturePath(name + ".png");
    Bytes idat;
    Bytes expected;
    if (!codec_test::ReadFile(base + ".idat", &idat) ||
        !codec_test::ReadFile(base + ".rgb", &expected)) {
      GTEST_SKIP() << "no fixtures";
    }
    // Predictor 15 lets each row carry its own PNG filter tag; rows are 64 × 3 = 192 bytes.
    Decoded decoded = DecodeOneShot(false, idat, 15, 3, 8, 64);
    EXPECT_TRUE(decoded.data == expected);

    CCodec_FlateModule module;
    ICodec_ScanlineDecoder* decoder = module.CreateDecoder(
        idat.data(), static_cast<uint32_t>(idat.size()), 64, 48, 3, 8, 15, 3, 8, 64);
    ASSERT_NE(decoder, nullptr);
    for (int y : {0, 1, 47, 3, 30}) {
      const uint8_t* line = decoder->GetScanline(y);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::memcmp(line, expected.data() + 64 * 3 * y, 64 * 3), 0) << "line " << y;
    }
    delete decoder;
  }
}

TEST(PngPredictor, UnknownTagPassesRowThrough) {
  // Two rows of a tag byte and three samples: tag 7 is not a PNG filter and its row passes through
  // unchanged, and tag 0 is no filter.
  Bytes filtered = {7, 10, 20, 30, 0, 1, 2, 3};
  Decoded decoded = DecodeOneShot(false, ZlibCompress(filtered), 10, 1, 8, 3);
  EXPECT_EQ(decoded.data, (Bytes{10, 20, 30, 1, 2, 3}));
}

TEST(FlateDecoder, RowsWiderThanPredictorRowsAreJoined) {
  // Predictor rows of 4 bytes feeding image lines of 6 bytes.
  Bytes plain = NoisyImage(24, 5);
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  // Predictor 12 is the PNG Up filter over 4-byte rows, so the 24 bytes form six predictor rows.
  ASSERT_EQ(module.EncodeWithPredictor(plain.data(), 24, 12, 1, 8, 4, &out, &out_size), 1);
  Bytes packed(out, out + out_size);
  QX_Free(out, 0);
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(
      packed.data(), static_cast<uint32_t>(packed.size()), 6, 4, 1, 8, 12, 1, 8, 4);
  ASSERT_NE(decoder, nullptr);
  // Each 6-byte line spans one and a half predictor rows.
  for (int y = 0; y < 4; ++y) {
    const uint8_t* line = decoder->GetScanline(y);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::memcmp(line, plain.data() + 6 * y, 6), 0) << y;
  }
  delete decoder;
}

TEST(FlateDecoder, HugeGeometryDoesNotWrapTheLineCache) {
  Bytes packed = ZlibCompress(Bytes(16, 1));
  CCodec_FlateModule module;
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(
      packed.data(), static_cast<uint32_t>(packed.size()), 0x10000, 0x10001, 4, 8, 0, 0, 0, 0);
  ASSERT_NE(decoder, nullptr);
  decoder->DownScale(0x10000, 0x10001);  // pitch * height is far beyond 32 bits: no cache
  const uint8_t* line = decoder->GetScanline(0);
  ASSERT_NE(line, nullptr);
  // The 16 decoded bytes fill the start of the line, and byte 16, past them, is zero.
  EXPECT_EQ(line[15], 1);
  EXPECT_EQ(line[16], 0);
  delete decoder;
}

TEST(DeflateStream, StreamsIntoBlocks) {
  CCodec_FlateModule module;
  void* stream = module.CreateDeflateStream();
  ASSERT_NE(stream, nullptr);
  Bytes plain = NoisyImage(50000, 9);
  module.SetDeflateInput(stream, plain.data(), static_cast<uint32_t>(plain.size()));
  Bytes packed;
  int result;
  do {
    uint8_t block[1000];
    uint32_t size = sizeof(block);
    // Each call fills at most the 1000-byte block and sets size to what it wrote; the loop stops
    // on the first result other than Z_OK.
    result = module.DeflateOutput(stream, block, &size, true);
    packed.insert(packed.end(), block, block + size);
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END);
  module.DestroyDeflateStream(stream);
  EXPECT_EQ(ZlibUncompress(packed, plain.size()), plain);
}

}  // namespace

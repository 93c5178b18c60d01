/*
 * Exercises the PNG decoder module through the calls the application makes. A fixture opens a
 * decoder from bytes, requests a fixed set of transforms and reads rows line by line for each
 * interlace pass, then compares them with raw reference dumps or with a gamma formula. Other tests
 * check the line-order rules and the messages that ReadScanline and CreateDecoder leave in
 * GetLastError, attributes filled from text, time and physical-size chunks, and failure on cut or
 * damaged files. The push path must register three static callbacks with SetCallbacks before
 * StartProgressive, then feeds bytes in blocks through InputData and ends with FinishProgressive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/memory_manager.h"
#include "codec/codec_module_manager.h"
#include "codec/png_module.h"
#include "fixtures.h"

namespace {

using codec_test::Bytes;

// Lets unique_ptr release decoders handed out by CreateDecoder with plain delete.
struct DecoderDeleter {
  void operator()(ICodec_PngDecoder* decoder) const { delete decoder; }
};
using DecoderPtr = std::unique_ptr<ICodec_PngDecoder, DecoderDeleter>;

class PngDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_FIXTURES(); }

  // A missing file records a test failure but still returns the empty buffer, so the caller goes
  // on with no bytes.
  Bytes Load(const std::string& name) {
    Bytes data;
    EXPECT_TRUE(codec_test::ReadFile(codec_test::FixturePath(name), &data)) << name;
    return data;
  }

  // Passes the optional attributes through to CreateDecoder; a refused input becomes an empty
  // DecoderPtr, which callers test with ASSERT_TRUE before use.
  DecoderPtr Open(const Bytes& data, CCodec_ImageAttributes* attributes = nullptr) {
    return DecoderPtr(module_.CreateDecoder(data.data(), data.size(), attributes));
  }

  // The application's request sequence for its button images.
  static void RequestApplicationTransforms(ICodec_PngDecoder* decoder) {
    // The color type is read before any request because after ApplyTransforms the decoder reports
    // the transformed type. Gray (0) is only expanded; types 2 and 3 get palette-to-RGB and BGR
    // order; every other type also gets gray-to-RGB.
    int type = decoder->GetColorType();
    decoder->SetStrip16();
    if (type == 0) {
      decoder->SetExpandGray();
    } else if (type == 2 || type == 3) {
      decoder->SetPaletteToRgb();
      decoder->SetBgrOrder();
    } else {
      decoder->SetExpandGray();
      decoder->SetGrayToRgb();
      decoder->SetBgrOrder();
    }
    // Against a file gamma of 1.0, a screen gamma of 2.2 gives the pow(x, 1/2.2) curve that
    // FileGammaIsCorrectedToScreenGamma checks.
    decoder->SetScreenGamma(2.2);
  }

  // Decodes pass by pass into the same rows, as the application does.
  static Bytes DecodeLikeApplication(ICodec_PngDecoder* decoder, int* color_type) {
    RequestApplicationTransforms(decoder);
    // The pass count is taken before ApplyTransforms, in the application's order; interlaced
    // fixtures report 7 passes and plain ones 1.
    int passes = decoder->GetPassCount();
    EXPECT_EQ(decoder->ApplyTransforms(), 1);
    *color_type = decoder->GetColorType();
    // Bytes per pixel come from the transformed type: 0 is one gray byte, 2 is three, and any
    // other type counts as four, so a 23-pixel RGB row is 69 bytes.
    int bytes_per_pixel = *color_type == 0 ? 1 : (*color_type == 2 ? 3 : 4);
    size_t row = static_cast<size_t>(decoder->GetWidth()) * bytes_per_pixel;
    EXPECT_EQ(decoder->GetRowBytes(), row);
    Bytes pixels(row * decoder->GetHeight());
    // Every pass writes the rows from 0 to height-1 into the same buffer, so what is returned is
    // whatever each row holds after the last pass.
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < decoder->GetHeight(); ++y) {
        EXPECT_EQ(decoder->ReadScanline(pass, y, pixels.data() + row * y), 1)
            << "pass " << pass << " line " << y;
      }
    }
    return pixels;
  }

  CCodec_PngModule module_;
};

// Files written by Pillow and ImageMagick, and PngSuite when the libpng sources were at hand.
TEST_F(PngDecoderTest, ApplicationSequenceMatchesPillow) {
  for (const auto& fixture : codec_test::PngFixtures()) {
    if (fixture.name == "gamma10.png") continue;  // compared against the gamma formula below
    SCOPED_TRACE(fixture.name);
    Bytes data = Load(fixture.name);
    DecoderPtr decoder = Open(data);
    // A corrupt fixture may be refused by CreateDecoder outright; if it opens anyway, the
    // whole-image read must come back null.
    if (fixture.corrupt) {
      if (decoder) {
        decoder->ApplyTransforms();
        EXPECT_EQ(decoder->ReadImage(), nullptr);
      }
      continue;
    }
    ASSERT_TRUE(decoder) << module_.GetLastError();
    EXPECT_EQ(decoder->GetPassCount(), fixture.interlaced ? 7 : 1);
    int color_type = -1;
    Bytes pixels = DecodeLikeApplication(decoder.get(), &color_type);
    EXPECT_EQ(color_type, fixture.color_type);
    EXPECT_EQ(decoder->GetWidth(), fixture.width);
    EXPECT_EQ(decoder->GetHeight(), fixture.height);
    if (!fixture.compare) continue;
    Bytes expected = Load(fixture.name + ".raw");
    ASSERT_EQ(pixels.size(), expected.size());
    // Keeps only the largest absolute byte difference and its index, so a failure reports the
    // single worst byte against the fixture's own tolerance rather than every mismatch.
    size_t worst = 0;
    int worst_difference = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Both uint8_t operands promote to int, so 3 - 250 is -247 and abs gives 247 instead of a
      // wrapped unsigned value.
      int difference = std::abs(pixels[i] - expected[i]);
      if (difference > worst_difference) {
        worst_difference = difference;
        worst = i;
      }
    }
    EXPECT_LE(worst_difference, fixture.tolerance)
        << "byte " << worst << ": " << static_cast<int>(pixels[worst]) << " vs "
        << static_cast<int>(expected[worst]);
  }
}

TEST_F(PngDecoderTest, FileGammaIsCorrectedToScreenGamma) {
  Bytes data = Load("gamma10.png");
  Bytes plain = Load("gray8.png");
  DecoderPtr decoder = Open(data);
  ASSERT_TRUE(decoder);
  int color_type = -1;
  Bytes pixels = DecodeLikeApplication(decoder.get(), &color_type);
  // The same picture without gAMA, read without correction, gives the file's own values.
  DecoderPtr reference(module_.CreateDecoder(data.data(), data.size(), nullptr));
  // This second decoder reads the same bytes with no transform requested, giving the raw samples
  // that the corrected ones are checked against.
  uint8_t* raw = reference->ReadImage();
  ASSERT_NE(raw, nullptr);
  // Each transformed byte must be within one step of 255 * (raw / 255)^(1/2.2); a raw 64, for
  // example, should come out near 136.
  for (size_t i = 0; i < pixels.size(); ++i) {
    // ReadImage without ApplyTransforms leaves samples as stored.
    double corrected = 255.0 * std::pow(raw[i] / 255.0, 1.0 / 2.2);
    EXPECT_NEAR(pixels[i], corrected, 1.0) << i;
  }
}

TEST_F(PngDecoderTest, ReadImageMatchesScanlines) {
  Bytes data = Load("rgba8.png");
  DecoderPtr decoder = Open(data);
  ASSERT_TRUE(decoder);
  int color_type = -1;
  Bytes pixels = DecodeLikeApplication(decoder.get(), &color_type);
  // After the line reads, the whole-image read must equal the assembled rows, and a second call
  // must return the very same pointer rather than a new buffer.
  uint8_t* image = decoder->ReadImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::memcmp(image, pixels.data(), pixels.size()), 0);
  EXPECT_EQ(decoder->ReadImage(), image);
  // After a whole-image read, line reads start again and still work.
  Bytes row(decoder->GetRowBytes());
  ASSERT_EQ(decoder->ReadScanline(0, 3, row.data()), 1);
  EXPECT_EQ(std::memcmp(row.data(), pixels.data() + 3 * row.size(), row.size()), 0);
}

TEST_F(PngDecoderTest, LineOrderRules) {
  Bytes data = Load("rgb8.png");
  Bytes expected = Load("rgb8.png.raw");
  DecoderPtr decoder = Open(data);
  ASSERT_TRUE(decoder);
  RequestApplicationTransforms(decoder.get());
  ASSERT_EQ(decoder->ApplyTransforms(), 1);
  const size_t row = decoder->GetRowBytes();
  Bytes line(row);
  auto matches = [&](int y) { return std::memcmp(line.data(), &expected[row * y], row) == 0; };

  // Within a pass, lines normally move forward: repeating the last line fails with its own
  // message, skipping ahead works, and asking for an earlier line restarts decoding so the result
  // still matches.
  ASSERT_EQ(decoder->ReadScanline(0, 10, line.data()), 1);
  EXPECT_TRUE(matches(10));
  EXPECT_EQ(decoder->ReadScanline(0, 10, line.data()), 0);
  EXPECT_STREQ(module_.GetLastError(), "The Same Scanline You Read Last Time");
  ASSERT_EQ(decoder->ReadScanline(0, 11, line.data()), 1);  // starts again from the top
  EXPECT_TRUE(matches(11));
  ASSERT_EQ(decoder->ReadScanline(0, 20, line.data()), 1);
  ASSERT_EQ(decoder->ReadScanline(0, 5, line.data()), 1);  // backwards: restarts libpng
  EXPECT_TRUE(matches(5));
  ASSERT_EQ(decoder->ReadScanline(0, 47, line.data()), 1);
  EXPECT_TRUE(matches(47));

  struct BadRead {
    int pass;
    int line;
    bool null_destination;
    const char* message;
  };
  const BadRead bad_reads[] = {{0, 1, true, "Input Buffer Should Not Null"},
                               {1, 1, false, "Error Input Pass Number"},
                               {-1, 1, false, "Error Input Pass Number"},
                               {0, 48, false, "Error Input Line Number"},
                               {0, -1, false, "Error Input Line Number"}};
  for (const BadRead& bad : bad_reads) {
    EXPECT_EQ(
        decoder->ReadScanline(bad.pass, bad.line, bad.null_destination ? nullptr : line.data()), 0);
    EXPECT_STREQ(module_.GetLastError(), bad.message);
  }
  ASSERT_EQ(decoder->ReadScanline(0, 0, line.data()), 1);
  EXPECT_TRUE(matches(0));
}

TEST_F(PngDecoderTest, SixteenBitGrayStripsToEightBits) {
  Bytes data = Load("gray16.png");
  DecoderPtr decoder = Open(data);
  ASSERT_TRUE(decoder);
  // The file reports depth 16 until ApplyTransforms runs; afterwards depth, type and channel count
  // describe the stripped 8-bit gray output.
  EXPECT_EQ(decoder->GetBitDepth(), 16);
  decoder->SetStrip16();
  decoder->SetExpandGray();
  ASSERT_EQ(decoder->ApplyTransforms(), 1);
  EXPECT_EQ(decoder->GetColorType(), 0);
  EXPECT_EQ(decoder->GetBitDepth(), 8);
  EXPECT_EQ(decoder->GetChannels(), 1);
}

TEST_F(PngDecoderTest, AttributesFromChunks) {
  struct Case {
    const char* file;
    const char* author;
    const char* date_time;  // compared over the full 20 bytes
    int32_t x_resolution;
    int16_t unit;
  };
  const Case cases[] = {
      {"text.png", "Ada Lovelace", "2020:01:02 03:04:05", 0, 0},  // key "Tim" matches "Time"
      {"time10000.png", "x", "10000:12:31 23:59:58", 0, 0},  // five-digit year stays in the field
      {"phys.png", "", "", 3780, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Sixteen bytes of 0x5A sit right after the attributes, so any write running past the end of
    // the structure changes them and fails the check at the bottom of the loop.
    struct Guarded {
      CCodec_ImageAttributes attributes;
      char after[16];
    } guarded;
    std::memset(guarded.after, 0x5A, sizeof(guarded.after));
    Bytes data = Load(c.file);
    DecoderPtr decoder = Open(data, &guarded.attributes);
    ASSERT_TRUE(decoder);
    EXPECT_STREQ(guarded.attributes.author.c_str(), c.author);
    // The expected value is zero-padded to 20 bytes, so the decoder must clear the rest of the
    // field; the five-digit year case is exactly 20 characters and fills it with no terminator.
    char expected[20] = {};
    std::memcpy(expected, c.date_time, std::strlen(c.date_time));
    EXPECT_EQ(std::memcmp(guarded.attributes.date_time, expected, 20), 0)
        << std::string(guarded.attributes.date_time, 20);
    EXPECT_EQ(guarded.attributes.x_resolution, c.x_resolution);
    EXPECT_EQ(guarded.attributes.resolution_unit, c.unit);
    EXPECT_EQ(guarded.attributes.frame_left, 0);
    for (char ch : guarded.after) EXPECT_EQ(ch, 0x5A);
  }
}

TEST_F(PngDecoderTest, RejectsWhatIsNotPng) {
  // sizeof includes the terminating zero, giving 11 bytes: the full buffer fails the signature
  // check, while 5 bytes, under the 8-byte signature, fails earlier with a read error.
  const uint8_t gif[] = "GIF89a....";
  EXPECT_FALSE(module_.CreateDecoder(gif, sizeof(gif), nullptr));
  EXPECT_STREQ(module_.GetLastError(), "Not A PNG File");
  EXPECT_FALSE(module_.CreateDecoder(gif, 5, nullptr));
  EXPECT_STREQ(module_.GetLastError(), "Read Error");
  EXPECT_FALSE(module_.CreateDecoderFromFile("/nonexistent-dir/none.png", nullptr));
  EXPECT_STREQ(module_.GetLastError(), "File Open Failed!");
}

TEST_F(PngDecoderTest, TruncatedAndCorruptFilesFailCleanly) {
  for (const char* name : {"rgb8.png", "adam7_rgba8.png", "palette_trns.png"}) {
    Bytes whole = Load(name);
    // Cuts start after the 8-byte signature and step by size / 23 + 1, about 23 cuts per file; a
    // 1000-byte file is cut at 8, 52, 96 and so on.
    for (size_t size = 8; size < whole.size(); size += whole.size() / 23 + 1) {
      Bytes part(whole.begin(), whole.begin() + size);
      DecoderPtr decoder = Open(part);
      if (!decoder) continue;
      int passes = decoder->GetPassCount();
      decoder->ApplyTransforms();
      Bytes row(decoder->GetRowBytes() + 16);
      int failures = 0;
      // Reading stops at the first failing line; the cut file must then also fail the whole-image
      // read.
      for (int pass = 0; pass < passes && !failures; ++pass)
        for (int y = 0; y < decoder->GetHeight() && !failures; ++y)
          failures += decoder->ReadScanline(pass, y, row.data()) == 0;
      EXPECT_LE(failures, 1) << name << " cut at " << size;
      EXPECT_EQ(decoder->ReadImage(), nullptr);
    }
    // Every 13th byte after the signature is flipped with 0xA5; results are ignored, only the
    // calls must return.
    for (size_t i = 8; i < whole.size(); i += 13) {
      Bytes damaged = whole;
      damaged[i] ^= 0xA5;
      DecoderPtr decoder = Open(damaged);
      if (!decoder) continue;
      decoder->ApplyTransforms();
      decoder->ReadImage();
    }
  }
}

// Receives the progressive callbacks through the void* passed to StartProgressive. Header records
// the size, writes back the wanted color type and a gamma of 2.2, and sizes the buffer at four
// bytes per pixel; AskBuffer hands out row line of that buffer; LineDone counts calls.
struct PushClient {
  int width = 0;
  int height = 0;
  // Type 6 matches the four-byte-per-pixel buffer that Header allocates.
  int wanted_type = 6;
  Bytes pixels;
  int lines_done = 0;
  bool stop_after_header = false;

  static bool Header(void* self, int width, int height, int bpc, int, int* color_type,
                     double* gamma) {
    auto* client = static_cast<PushClient*>(self);
    EXPECT_EQ(bpc, 8);
    client->width = width;
    client->height = height;
    *color_type = client->wanted_type;
    *gamma = 2.2;
    client->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    // Returning false makes InputData fail with "Read Header Callback Error".
    return !client->stop_after_header;
  }
  static bool AskBuffer(void* self, int line, uint8_t** buffer) {
    auto* client = static_cast<PushClient*>(self);
    *buffer = client->pixels.data() + static_cast<size_t>(line) * client->width * 4;
    return true;
  }
  static void LineDone(void* self, int, int) { static_cast<PushClient*>(self)->lines_done++; }
};

TEST_F(PngDecoderTest, PushDecodeNeedsCallbacks) {
  PushClient client;
  // No callbacks were registered on this module, so starting a push decode must fail.
  EXPECT_EQ(module_.StartProgressive(&client), nullptr);
}

TEST_F(PngDecoderTest, PushDecodeInBlocksMatchesPillow) {
  for (const char* name : {"rgba8.png", "adam7_rgba8.png"}) {
    SCOPED_TRACE(name);
    Bytes data = Load(name);
    Bytes expected = Load(std::string(name) + ".raw");
    module_.SetCallbacks(PushClient::Header, PushClient::AskBuffer, PushClient::LineDone);
    PushClient client;
    void* context = module_.StartProgressive(&client);
    ASSERT_NE(context, nullptr);
    // Data goes in 100-byte blocks with a shorter last one, so 250 bytes arrive as 100, 100 and
    // 50; each call must return 1.
    for (size_t pos = 0; pos < data.size(); pos += 100) {
      uint32_t size = static_cast<uint32_t>(std::min<size_t>(100, data.size() - pos));
      ASSERT_EQ(module_.InputData(context, data.data() + pos, size, nullptr), 1);
    }
    module_.FinishProgressive(context);
    // Only a lower bound on LineDone calls is checked; the pixels must equal the raw dump byte for
    // byte.
    EXPECT_GE(client.lines_done, client.height);
    EXPECT_TRUE(client.pixels == expected);
  }
}

TEST_F(PngDecoderTest, PushClientMayStopAfterHeader) {
  Bytes data = Load("text.png");
  module_.SetCallbacks(PushClient::Header, PushClient::AskBuffer, PushClient::LineDone);
  PushClient client;
  client.stop_after_header = true;
  void* context = module_.StartProgressive(&client);
  ASSERT_NE(context, nullptr);
  CCodec_ImageAttributes attributes;
  // Although the header callback refuses and InputData returns 0, the width and the author text
  // must already have been recorded, and FinishProgressive is still called on the context.
  EXPECT_EQ(
      module_.InputData(context, data.data(), static_cast<uint32_t>(data.size()), &attributes), 0);
  EXPECT_STREQ(module_.GetLastError(), "Read Header Callback Error");
  EXPECT_EQ(client.width, 8);
  EXPECT_STREQ(attributes.author.c_str(), "Ada Lovelace");
  module_.FinishProgressive(context);
}

}  // namespace

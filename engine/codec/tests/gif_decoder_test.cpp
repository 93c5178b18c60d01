/*
 * Tests the GIF decoder through GifClient, feeding files in blocks of several sizes and checking
 * header fields, frame records, row order, pixel indices, attributes and error strings. GifBuilder
 * writes small files directly: screen descriptor, palette, extensions and image blocks. Fixture
 * files are checked against expectation text files and per-frame index dumps named in the
 * manifest. Two tests drive CCodec_GifLzwDecoder alone, with bit streams built inline. Others
 * check that damaged or truncated input gives 0 or 2 rather than a crash, and fixture tests skip
 * when no fixtures are present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "codec/codec_module_manager.h"
#include "codec/gif_lzw_decoder.h"
#include "gif_bmp_clients.h"

namespace {

using codec_test::Bytes;
using codec_test::GifClient;
using codec_test::GifFrameSeen;

// Builds small GIFs. The LZW data sends a clear code before every pixel, which any decoder reads
// and which keeps the code width fixed.
class GifBuilder {
 public:
  explicit GifBuilder(int width, int height, int global_bits = 2,
                      const char* signature = "GIF89a") {
    // Exactly 6 bytes are copied, so the signature string needs at least 6 characters.
    bytes_.assign(signature, signature + 6);
    Add16(width);
    Add16(height);
    // Bit 7 marks a global palette and the low bits hold its size as bits minus one, so
    // global_bits 2 writes 0x81 and 4 entries; 0 writes no palette.
    bytes_.push_back(global_bits ? static_cast<uint8_t>(0x80 | (global_bits - 1)) : 0);
    // The background index and the aspect byte, both zero.
    bytes_.push_back(0);
    bytes_.push_back(0);
    for (int i = 0; global_bits && i < (1 << global_bits); ++i) {
      // Entries are derived from i, so each entry differs from the others.
      bytes_.push_back(static_cast<uint8_t>(i * 40));
      bytes_.push_back(static_cast<uint8_t>(i * 20));
      bytes_.push_back(static_cast<uint8_t>(255 - i));
    }
  }
  GifBuilder& GraphicControl(uint8_t packed, uint16_t delay, uint8_t transparent) {
    // Graphic control extension: label 0xF9, block size 4, packed flags, little-endian delay,
    // transparent index, then the terminator.
    Append({0x21, 0xF9, 4, packed, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
            transparent, 0});
    return *this;
  }
  GifBuilder& Comment(const Bytes& text) {
    Append({0x21, 0xFE});
    // Comment text is split into sub-blocks of at most 255 bytes.
    SubBlocks(text, 255);
    return *this;
  }
  GifBuilder& Image(int left, int top, int width, int height, const Bytes& pixels,
                    uint8_t packed = 0, int code_size = 2, size_t block = 255) {
    bytes_.push_back(0x2C);
    Add16(left);
    Add16(top);
    Add16(width);
    Add16(height);
    bytes_.push_back(packed);
    bytes_.push_back(static_cast<uint8_t>(code_size));
    SubBlocks(Literal(pixels, code_size), block);
    return *this;
  }
  // The image data without the codes' packing: raw sub-blocks after a code size byte.
  GifBuilder& RawImage(int width, int height, uint8_t code_size, const Bytes& data) {
    bytes_.push_back(0x2C);
    Add16(0);
    Add16(0);
    Add16(width);
    Add16(height);
    bytes_.push_back(0);
    bytes_.push_back(code_size);
    Append(data);
    return *this;
  }
  GifBuilder& Trailer() {
    bytes_.push_back(0x3B);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

  // Encodes each pixel as a clear code followed by the pixel as a literal, then the end code,
  // packed low bit first in code_size + 1 bits. Each clear resets the table before it can grow, so
  // the width never changes. Example: code size 2 gives 3-bit codes, clear 4 and end 5, and pixel
  // 1 emits 4 then 1. Pixels must stay below 1 << code_size.
  static Bytes Literal(const Bytes& pixels, int code_size) {
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    const int width = code_size + 1;
    auto emit = [&](uint32_t code) {
      // Bits accumulate from the low end, and whole bytes are flushed as soon as eight are ready.
      bits |= code << count;
      count += width;
      while (count >= 8) {
        out.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    };
    for (uint8_t pixel : pixels) {
      emit(1u << code_size);
      emit(pixel);
    }
    emit((1u << code_size) + 1);
    // The last partial byte is padded with zero high bits.
    if (count) out.push_back(static_cast<uint8_t>(bits));
    return out;
  }

 private:
  void Add16(int value) {
    // Little-endian: low byte first.
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
  }
  void Append(const Bytes& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  // Each sub-block is a length byte followed by up to block bytes. A zero byte ends the sequence,
  // so empty data writes only the terminator.
  void SubBlocks(const Bytes& data, size_t block) {
    for (size_t i = 0; i < data.size(); i += block) {
      size_t n = std::min(block, data.size() - i);
      bytes_.push_back(static_cast<uint8_t>(n));
      bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                    data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    bytes_.push_back(0);
  }

  Bytes bytes_;
};

Bytes Pixels(int count, int modulo) {
  Bytes pixels(static_cast<size_t>(count));
  // Pixel i is i % modulo; Pixels(6, 4) gives 0 1 2 3 0 1.
  for (int i = 0; i < count; ++i) pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i % modulo);
  return pixels;
}

class GifDecoderTest : public ::testing::Test {
 protected:
  // Header and records of a file; the client stays for the frames.
  std::unique_ptr<GifClient> Open(const Bytes& file, size_t block = 1 << 20,
                                  int* frames = nullptr) {
    // The default block of 1 << 20 hands small test files over in a single feed.
    auto client = std::make_unique<GifClient>(&module_, file, block);
    int count = -1;
    // Header and records are expected to succeed, with the module's last error as the message.
    // frames receives -1 if LoadFrameInfo never sets the count.
    EXPECT_EQ(client->ReadHeader(), 1) << module_.GetLastError();
    EXPECT_EQ(client->LoadFrameInfo(&count), 1) << module_.GetLastError();
    if (frames) *frames = count;
    return client;
  }

  // One module serves every client in a test, so GetLastError reflects the most recent failure.
  CCodec_GifModule module_;
};

// ------------------------------------------------------------------ files by Pillow and
// ImageMagick

struct GifExpectation {
  int width = 0, height = 0, global_count = 0, background = 0, aspect = 0, frame_count = 0;
  struct Frame {
    int left, top, width, height, local_count, transparent, disposal, delay, interlace;
  };
  std::vector<Frame> frames;
};

// The first line is a word and six numbers; each frame line is a word and nine numbers. Leading
// words are ignored, and reading stops at the first line that does not parse.
bool LoadExpectation(const std::string& name, GifExpectation* e) {
  std::ifstream in(codec_test::GifBmpFixturePath(name + ".txt"));
  std::string word;
  if (!(in >> word >> e->width >> e->height >> e->global_count >> e->background >> e->aspect >>
        e->frame_count))
    return false;
  GifExpectation::Frame f;
  while (in >> word >> f.left >> f.top >> f.width >> f.height >> f.local_count >> f.transparent >>
         f.disposal >> f.delay >> f.interlace)
    e->frames.push_back(f);
  return true;
}

TEST_F(GifDecoderTest, FilesDecodeAsPillowDecodesThemInAnyBlockSize) {
  int files = 0;
  for (const auto& line : codec_test::GifBmpManifest()) {
    if (line[0] != "gif") continue;
    const std::string& name = line[1];
    Bytes file;
    GifExpectation expect;
    ASSERT_TRUE(codec_test::ReadGifBmpFixture(name, &file)) << name;
    ASSERT_TRUE(LoadExpectation(name, &expect)) << name;
    ++files;
    // Whole and in 1-, 7- and 300-byte blocks, so header fields and codes are split across feeds
    // in many places.
    for (size_t block : {size_t{1} << 20, size_t{1}, size_t{7}, size_t{300}}) {
      SCOPED_TRACE(name + " in blocks of " + std::to_string(block));
      int frame_count = -1;
      auto client = Open(file, block, &frame_count);
      EXPECT_EQ(client->width, expect.width);
      EXPECT_EQ(client->height, expect.height);
      EXPECT_EQ(client->global_palette_count, expect.global_count);
      EXPECT_EQ(client->background_index, expect.background);
      ASSERT_EQ(frame_count, expect.frame_count);
      for (int i = 0; i < frame_count; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        CCodec_ImageAttributes attributes;
        ASSERT_EQ(client->LoadFrame(i, &attributes), 1) << module_.GetLastError();
        // back() is the record FrameStart added for frame i.
        const GifFrameSeen& seen = client->frames.back();
        const GifExpectation::Frame& f = expect.frames[static_cast<size_t>(i)];
        EXPECT_EQ(seen.rect, QX_IntRect(f.left, f.top, f.left + f.width, f.top + f.height));
        EXPECT_EQ(attributes.frame_left, f.left);
        EXPECT_EQ(attributes.frame_top, f.top);
        EXPECT_EQ(attributes.aspect_ratio, static_cast<float>(expect.aspect));
        EXPECT_EQ(seen.local_palette_count, f.local_count);
        EXPECT_EQ(seen.transparent_index, f.transparent);
        EXPECT_EQ(seen.disposal, f.disposal);
        EXPECT_EQ(seen.delay, f.delay);
        EXPECT_EQ(seen.interlaced, f.interlace != 0);
        Bytes indices;
        ASSERT_TRUE(
            codec_test::ReadGifBmpFixture(name + "." + std::to_string(i) + ".idx", &indices));
        EXPECT_TRUE(seen.indices == indices);
        // One delivery per frame row, interlaced or not.
        EXPECT_EQ(seen.row_order.size(), static_cast<size_t>(f.height));
      }
      // Frame 0 in colours, through the palette the frame uses.
      Bytes rgb;
      if (codec_test::ReadGifBmpFixture(name + ".rgb0", &rgb)) {
        const GifFrameSeen& first = client->frames.front();
        // The frame's local palette when it has one, otherwise the global one; an index without a
        // full 3-byte entry gives 0xEE in each channel.
        const Bytes& palette =
            first.local_palette_count ? first.local_palette : client->global_palette;
        Bytes mine;
        for (uint8_t index : first.indices)
          for (int c = 0; c < 3; ++c)
            mine.push_back(static_cast<size_t>(index) * 3 + 2 < palette.size()
                               ? palette[static_cast<size_t>(index) * 3 + c]
                               : 0xEE);
        EXPECT_TRUE(mine == rgb);
      }
    }
  }
  // The skip comes after the loop, so a missing or empty manifest reports a skip instead of a
  // pass.
  if (files == 0) GTEST_SKIP() << "no fixtures";
}

TEST_F(GifDecoderTest, FramesLoadInAnyOrderAndAgain) {
  Bytes file;
  if (!codec_test::ReadGifBmpFixture("pillow_frames.gif", &file)) GTEST_SKIP() << "no fixtures";
  int frames = 0;
  auto client = Open(file, 64, &frames);
  ASSERT_EQ(frames, 4);
  // Each load appends a record, so frames[0] and frames[2] both hold frame 3's pixels.
  for (int index : {3, 1, 3, 0}) ASSERT_EQ(client->LoadFrame(index), 1);
  Bytes expected;
  ASSERT_TRUE(codec_test::ReadGifBmpFixture("pillow_frames.gif.3.idx", &expected));
  EXPECT_TRUE(client->frames[0].indices == expected);
  EXPECT_TRUE(client->frames[2].indices == expected);
  // Each local palette was asked for once, while the records were read, with its frame index.
  EXPECT_EQ(client->palette_buffer_frames, (std::vector<int>{1, 2, 3}));
}

// --------------------------------------------------------------------------- header and records

TEST_F(GifDecoderTest, SignaturesDifferingOnlyInTheFifthByteAreAccepted) {
  // GIF8xa shows the fifth byte is not checked; changing the fourth or sixth byte, or writing gif
  // in lower case, is rejected.
  const struct {
    const char* signature;
    bool accepted;
  } cases[] = {{"GIF87a", true},  {"GIF89a", true},  {"GIF8xa", true},
               {"GIF90a", false}, {"GIF89b", false}, {"gif89a", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    GifBuilder gif(4, 4, 2, c.signature);
    gif.Trailer();
    GifClient client(&module_, gif.bytes(), 1 << 20);
    EXPECT_EQ(client.ReadHeader(), c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_STREQ(module_.GetLastError(), "Not A Gif Image");
    }
  }
}

TEST_F(GifDecoderTest, HeaderWithoutGlobalPaletteAndTrailerOnly) {
  GifBuilder gif(7, 5, 0);
  gif.Trailer();
  int frames = -1;
  auto client = Open(gif.bytes(), 1, &frames);
  EXPECT_EQ(client->global_palette_count, 0);
  EXPECT_TRUE(client->global_palette.empty());
  EXPECT_EQ(frames, 0);
  // With no images, loading frame 0 fails and leaves the error string empty, unlike a decode
  // failure.
  EXPECT_EQ(module_.LoadFrame(client->context(), 0, nullptr), 0);
  EXPECT_STREQ(module_.GetLastError(), "");
}

TEST_F(GifDecoderTest, ImageDescriptorChecksAgainstTheScreen) {
  // A zero-width screen fails before the bounds check. Left 3 plus width 6 overruns the 8-wide
  // screen, while 3 plus 5 fits exactly.
  const struct {
    int screen_width, left, width;
    const char* error;
  } cases[] = {{0, 0, 1, "No Image Header Info"},
               {8, 3, 6, "Image Data Out Of LSD, The File May Be Corrupt"},
               {8, 3, 5, nullptr}};
  for (const auto& c : cases) {
    GifBuilder gif(c.screen_width, 4);
    gif.Image(c.left, 0, c.width, 1, Pixels(c.width, 4)).Trailer();
    GifClient client(&module_, gif.bytes(), 1 << 20);
    ASSERT_EQ(client.ReadHeader(), 1);
    int frames = -1;
    EXPECT_EQ(client.LoadFrameInfo(&frames), c.error ? 0 : 1);
    if (c.error) {
      EXPECT_STREQ(module_.GetLastError(), c.error);
    }
  }
}

TEST_F(GifDecoderTest, FrameTakesTheLastGraphicControlBeforeIt) {
  GifBuilder gif(4, 2);
  // 0x05 alone would give disposal 1 with transparency. The second control, 0x0B, replaces it:
  // disposal 2 from bits 2 to 4, user input from bit 1 and transparency from bit 0.
  gif.GraphicControl(0x05, 10, 1)
      .GraphicControl(0x0B, 77, 3)
      .Image(0, 0, 4, 2, Pixels(8, 4))
      .Image(0, 0, 4, 2, Pixels(8, 4))
      .Trailer();
  int frames = 0;
  auto client = Open(gif.bytes(), 1 << 20, &frames);
  ASSERT_EQ(frames, 2);
  ASSERT_EQ(client->LoadFrame(0), 1);
  ASSERT_EQ(client->LoadFrame(1), 1);
  EXPECT_EQ(client->frames[0].delay, 77);
  EXPECT_EQ(client->frames[0].transparent_index, 3);
  EXPECT_EQ(client->frames[0].disposal, 2);
  EXPECT_TRUE(client->frames[0].user_input);
  // The next image has no control of its own.
  EXPECT_EQ(client->frames[1].delay, 0);
  // With no control, the frame reports transparent index -1.
  EXPECT_EQ(client->frames[1].transparent_index, -1);
  EXPECT_EQ(client->frames[1].disposal, 0);
}

// ------------------------------------------------------------------------------------ frame data

TEST_F(GifDecoderTest, InterlacedRowsComeInPassOrder) {
  GifBuilder gif(2, 10);
  // 0x40 sets interlace. Ten rows come in four passes: every 8th row from 0, every 8th from 4,
  // every 4th from 2, then every 2nd from 1.
  gif.Image(0, 0, 2, 10, Pixels(20, 4), 0x40).Trailer();
  auto client = Open(gif.bytes());
  ASSERT_EQ(client->LoadFrame(0), 1);
  EXPECT_EQ(client->frames[0].row_order, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

TEST_F(GifDecoderTest, ShortInterlacedFramesSkipTheirEmptyPasses) {
  // Passes that begin past the last row are skipped; height 3 gives row 0, then row 2 from the
  // third pass, then row 1.
  const std::vector<std::vector<int>> orders = {
      {0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3}};
  for (size_t height = 1; height <= orders.size(); ++height) {
    GifBuilder gif(3, static_cast<int>(height));
    gif.Image(0, 0, 3, static_cast<int>(height), Pixels(static_cast<int>(3 * height), 4), 0x40)
        .Trailer();
    auto client = Open(gif.bytes());
    ASSERT_EQ(client->LoadFrame(0), 1);
    EXPECT_EQ(client->frames[0].row_order, orders[height - 1]) << "height " << height;
  }
}

TEST_F(GifDecoderTest, DataBeyondTheLastRowIsNotDelivered) {
  // Sequential and interlaced alike, the 8 extra pixels must not produce a row 3 or beyond.
  for (uint8_t packed : {0x00, 0x40}) {
    GifBuilder gif(2, 3);
    gif.Image(0, 0, 2, 3, Pixels(14, 4), packed).Trailer();  // 14 pixels for 6
    auto client = Open(gif.bytes());
    ASSERT_EQ(client->LoadFrame(0), 1);
    EXPECT_EQ(client->frames[0].row_order.size(), 3u);
    for (int row : client->frames[0].row_order) EXPECT_LT(row, 3);
  }
}

TEST_F(GifDecoderTest, EmptySubBlocksInsideFrameDataAreSkipped) {
  Bytes data = GifBuilder::Literal(Pixels(12, 4), 2);
  Bytes blocks;
  // 3-byte sub-blocks with a zero-length block between each pair. The decoder must read past
  // these, in whole, 1-byte and 4-byte feeds, instead of ending the frame there.
  for (size_t i = 0; i < data.size(); i += 3) {
    size_t n = std::min<size_t>(3, data.size() - i);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                  data.begin() + static_cast<std::ptrdiff_t>(i + n));
    if (i + n < data.size()) blocks.push_back(0);  // an empty block between every two
  }
  // The final terminator after the last data block.
  blocks.push_back(0);
  GifBuilder gif(4, 3);
  gif.RawImage(4, 3, 2, blocks).Trailer();
  for (size_t block : {size_t{1} << 20, size_t{1}, size_t{4}}) {
    auto client = Open(gif.bytes(), block);
    ASSERT_EQ(client->LoadFrame(0), 1) << "blocks of " << block;
    EXPECT_TRUE(client->frames[0].indices == Pixels(12, 4));
  }
}

// Each case must fail with the same message, and a second load must also fail cleanly.
TEST_F(GifDecoderTest, BadFrameDataEndsWithDecodeImageDataError) {
  const struct {
    const char* what;
    uint8_t code_size;
    Bytes blocks;
  } cases[] = {
      // Code size 12 gives 13-bit codes.
      {"code size 12", 12, {2, 0x00, 0x10, 0}},
      // After the clear code (4) the first code is 0 and the next is 7, beyond the next code 6.
      {"code past the table", 2, {2, 0xC4, 0x01, 0}},
      {"no data block", 2, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GifBuilder gif(4, 2);
    gif.RawImage(4, 2, c.code_size, c.blocks).Trailer();
    auto client = Open(gif.bytes());
    EXPECT_EQ(client->LoadFrame(0), 0);
    EXPECT_STREQ(module_.GetLastError(), "Decode Image Data Error");
    // The reader is ready for another frame.
    EXPECT_EQ(client->LoadFrame(0), 0);
  }
}

TEST_F(GifDecoderTest, IndicesBeyondThePaletteArePassedOn) {
  // A two-entry palette, and codes that name entries 2 and 3: the rows carry them unchanged.
  GifBuilder gif(4, 1, 1);
  gif.Image(0, 0, 4, 1, Bytes{0, 1, 2, 3}).Trailer();
  auto client = Open(gif.bytes());
  EXPECT_EQ(client->global_palette_count, 2);
  ASSERT_EQ(client->LoadFrame(0), 1);
  EXPECT_EQ(client->frames[0].indices, (Bytes{0, 1, 2, 3}));
}

// The frame exceeds the client's 1 << 24 limit, so only row numbers are recorded; it is fed in
// 16-byte blocks.
TEST_F(GifDecoderTest, HugeFrameWithLittleData) {
  GifBuilder gif(65535, 65535);
  gif.Image(0, 0, 65535, 65535, Bytes{1, 2, 3}).Trailer();
  auto client = Open(gif.bytes(), 16);
  EXPECT_EQ(client->width, 65535);
  // The end code comes after three pixels: the partial first row is the only one delivered.
  ASSERT_EQ(client->LoadFrame(0), 1);
  EXPECT_EQ(client->frames[0].row_order, (std::vector<int>{0}));
}

TEST_F(GifDecoderTest, FrameOfWidthZeroCannotStart) {
  GifBuilder gif(4, 2);
  gif.Image(0, 0, 0, 2, Bytes()).Trailer();
  auto client = Open(gif.bytes());
  // A zero-width frame fails with the out-of-memory message instead of decoding zero rows.
  EXPECT_EQ(client->LoadFrame(0), 0);
  EXPECT_STREQ(module_.GetLastError(), "Out Of Memory");
}

TEST_F(GifDecoderTest, ClientThatCannotRepositionStopsTheFrame) {
  GifBuilder gif(4, 2);
  gif.Image(0, 0, 4, 2, Pixels(8, 4)).Trailer();
  auto client = Open(gif.bytes());
  client->refuse_frame_start = true;
  EXPECT_EQ(client->LoadFrame(0), 0);
  EXPECT_STREQ(module_.GetLastError(), "Error Read Record Position Data");
  client->refuse_frame_start = false;
  // Once the client accepts again, the same frame loads, so a refused start leaves the reader
  // usable.
  EXPECT_EQ(client->LoadFrame(0), 1);
}

TEST_F(GifDecoderTest, TruncatedFilesAskForMoreAndNeverCrash) {
  Bytes file;
  if (!codec_test::ReadGifBmpFixture("pillow_frames.gif", &file)) GTEST_SKIP() << "no fixtures";
  // Every 97th prefix, from empty upward, fed in 50-byte blocks, must end in 2 at the header or
  // the records, never 0 or 1.
  for (size_t cut = 0; cut < file.size(); cut += 97) {
    Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    GifClient client(&module_, part, 50);
    int result = client.ReadHeader();
    int frames = 0;
    if (result == 1) result = client.LoadFrameInfo(&frames);
    EXPECT_EQ(result, 2) << "cut at " << cut;
  }
}

TEST_F(GifDecoderTest, DamagedFilesNeverCrash) {
  // A fixed seed makes the damage repeatable. Each round changes 1 to 6 random bytes and uses
  // blocks of 1 to 90. Results are ignored, because only a crash fails.
  std::mt19937 random(99);
  for (const char* name : {"pillow_frames.gif", "lzw_deferred_clear.gif", "local_palette.gif",
                           "magick_interlaced_h17.gif"}) {
    Bytes original;
    if (!codec_test::ReadGifBmpFixture(name, &original)) GTEST_SKIP() << "no fixtures";
    for (int round = 0; round < 150; ++round) {
      Bytes file = original;
      for (int k = 0; k < 1 + round % 6; ++k)
        file[random() % file.size()] = static_cast<uint8_t>(random());
      GifClient client(&module_, file, 1 + round % 90);
      int frames = 0;
      if (client.ReadHeader() != 1 || client.LoadFrameInfo(&frames) != 1) continue;
      // At most four frames per file, to bound the time per round.
      for (int i = 0; i < frames && i < 4; ++i) client.LoadFrame(i);
    }
  }
}

// --------------------------------------------------------------------------------- the LZW table

TEST(GifLzwDecoder, CodesGoOnAfterTheTableIsFull) {
  // Code size 2: a clear, then pairs that fill the table up to 4096 entries and beyond.
  std::mt19937 random(5);
  Bytes pixels;
  for (int i = 0; i < 60000; ++i) pixels.push_back(static_cast<uint8_t>(random() % 4));
  // Encoded by a plain LZW encoder that never clears.
  Bytes out;
  {
    // Strings map to codes, starting with the four single pixels. 4 and 5 are clear and end, so
    // new codes start at 6.
    std::map<Bytes, int> table;
    for (int i = 0; i < 4; ++i) table[Bytes{static_cast<uint8_t>(i)}] = i;
    // enc_next counts the encoder's entries. dec_next follows the decoder, which adds its entry
    // one code later, and width follows dec_next because that decides when the decoder widens.
    int enc_next = 6, dec_next = 6, width = 3;
    bool first = true;
    uint32_t bits = 0;
    int count = 0;
    auto emit = [&](int code) {
      bits |= static_cast<uint32_t>(code) << count;
      count += width;
      while (count >= 8) {
        out.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
    };
    auto advance = [&] {
      // No entry after the first code following the clear, then one per code up to 4096. The width
      // grows when the next code needs another bit and stays at 12 once the table is full.
      if (!first && dec_next < 4096) {
        ++dec_next;
        if (dec_next < 4096 && (dec_next >> width)) ++width;
      }
      first = false;
    };
    emit(4);
    Bytes w;
    for (uint8_t c : pixels) {
      Bytes wc = w;
      wc.push_back(c);
      if (table.count(wc)) {
        w = wc;
        continue;
      }
      emit(table[w]);
      advance();
      // Once 4096 entries exist, the encoder keeps using its table without clearing, so later
      // codes exercise a full table.
      if (enc_next < 4096) table[wc] = enc_next++;
      w = Bytes{c};
    }
    emit(table[w]);
    advance();
    emit(5);
    if (count) out.push_back(static_cast<uint8_t>(bits));
    // The 60000 random pixels must have filled the table.
    ASSERT_EQ(enc_next, 4096);
  }
  char error[256] = {};
  auto* decoder = new CCodec_GifLzwDecoder(error);
  decoder->Init(2);
  decoder->SetInput(out.data(), static_cast<uint32_t>(out.size()));
  // Ten spare bytes, so decoding past the real length would show as a larger size.
  Bytes decoded(pixels.size() + 10);
  uint32_t size = static_cast<uint32_t>(decoded.size());
  // With enough room, one Decode call runs to the end code.
  EXPECT_EQ(decoder->Decode(decoded.data(), &size), CCodec_GifLzwDecoder::kEndCode) << error;
  ASSERT_EQ(size, pixels.size());
  decoded.resize(size);
  EXPECT_TRUE(decoded == pixels);
  delete decoder;
}

TEST(GifLzwDecoder, OutputFullKeepsTheRestOfAString) {
  // "AAAA…" grows long strings: decode into one byte at a time.
  Bytes pixels(200, 1);
  char error[256] = {};
  auto* decoder = new CCodec_GifLzwDecoder(error);
  // Clear, 1, 6, 7, 8 ... the usual encoding of a run.
  uint32_t bits = 0;
  int count = 0, width = 3, next = 6;
  Bytes out;
  auto emit = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  emit(4);
  emit(1);
  // After the literal 1, code 6 stands for two pixels, code 7 for three, and so on, each one pixel
  // longer; runs are sent while 1 + 2 + 3 + ... still fits in 200.
  int produced = 1, length = 2, code = 6;
  while (produced + length <= 200) {
    emit(code);
    produced += length;
    ++length;
    ++next;
    // The decoder's next code grows by one per code, and the width widens once that needs another
    // bit.
    if (next >> width) ++width;
    ++code;
  }
  // The remaining pixels, fewer than the next run, go out as literal 1 codes.
  while (produced < 200) {
    emit(1);
    ++produced;
    ++next;
    if (next >> width) ++width;
  }
  emit(5);
  if (count) out.push_back(static_cast<uint8_t>(bits));
  decoder->Init(2);
  decoder->SetInput(out.data(), static_cast<uint32_t>(out.size()));
  Bytes decoded;
  for (;;) {
    uint8_t byte = 0;
    uint32_t size = 1;
    int result = decoder->Decode(&byte, &size);
    // With room for one byte per call, kOutputFull returns one byte, and the rest of the current
    // string must carry over to the next call.
    if (result == CCodec_GifLzwDecoder::kOutputFull) {
      decoded.push_back(byte);
      continue;
    }
    ASSERT_EQ(result, CCodec_GifLzwDecoder::kEndCode) << error;
    // The call that meets the end code may still return a final byte.
    if (size) decoded.push_back(byte);
    break;
  }
  EXPECT_TRUE(decoded == pixels);
  delete decoder;
}

// ---------------------------------------------------------------------------------- attributes

TEST_F(GifDecoderTest, CommentInTheAuthorLayoutFillsTheAttributes) {
  // First byte is the author length, then the author, a marker byte and a 20-byte field with its
  // terminator, padded with 'x' up to pad_to.
  auto layout = [](const std::string& author, int marker, size_t pad_to) {
    Bytes comment = {static_cast<uint8_t>(author.size())};
    for (char ch : author) comment.push_back(static_cast<uint8_t>(ch));
    comment.push_back(static_cast<uint8_t>(marker));
    const char* date = "2021:02:03 04:05:06";
    comment.insert(comment.end(), date, date + 20);
    comment.resize(std::max(comment.size(), pad_to), 'x');
    return comment;
  };
  // The attributes start at fixed values so each case shows what the comment replaced. Under 22
  // bytes nothing changes, a marker other than 20 sets only the author, and a length past the end
  // sets nothing.
  const struct {
    const char* what;
    Bytes comment;
    const char* author;
    const char* date;
  } cases[] = {
      {"21 bytes: too short", Bytes(21, 0), "before", "1999:01:01 00:00:00"},
      {"22 bytes, empty author", layout("", 20, 0), "", "2021:02:03 04:05:06"},
      {"author and date", layout("Ada", 20, 0), "Ada", "2021:02:03 04:05:06"},
      {"author without the marker", layout("Ada", 21, 0), "Ada", "1999:01:01 00:00:00"},
      {"length past the end", Bytes{200, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v'},
       "before", "1999:01:01 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GifBuilder gif(2, 1);
    gif.Comment(c.comment).Image(0, 0, 2, 1, Pixels(2, 4)).Trailer();
    auto client = Open(gif.bytes());
    CCodec_ImageAttributes attributes;
    attributes.author = "before";
    // 20 bytes, terminator included.
    std::memcpy(attributes.date_time, "1999:01:01 00:00:00", 20);
    ASSERT_EQ(client->LoadFrame(0, &attributes), 1);
    EXPECT_STREQ(attributes.author.c_str(), c.author);
    // Only the 19 visible characters are compared.
    EXPECT_EQ(std::string(attributes.date_time, 19), std::string(c.date, 19));
  }
}

// ------------------------------------------------------------------------------------- module

TEST(GifModule, StartNeedsAllFourCallbacks) {
  CCodec_GifModule module;
  int client = 0;
  // With no callbacks set, Start refuses and returns null, and Finish on null must be harmless.
  EXPECT_EQ(module.Start(&client), nullptr);
  module.Finish(nullptr);
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  // A manager's GIF module starts with an empty error string.
  EXPECT_STREQ(manager->GetGifModule()->GetLastError(), "");
  CCodec_ModuleManager::Destroy(manager);
}

}  // namespace

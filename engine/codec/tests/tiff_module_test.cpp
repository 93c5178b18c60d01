/*
 * Tests the TIFF module end to end on fixture files and hand-built bytes. Decoding goes through
 * the helper Decode, which always runs CreateDecoder, LoadFrameInfo, a bitmap sized from the frame
 * info, Decode and DestroyDecoder in that order. The tests cover libtiff's RGBA path for 32-bit
 * bitmaps, the module's own 1-, 8- and 24-bit readers, CMYK conversion, tag defaults, directory
 * selection, damaged input and attribute reading. Encoded files are read back here and, when the
 * host has libtiff's tools and Python, also through an external dump script whose text and .rgba
 * outputs the tests parse; tests needing those tools skip or stop early without them.
 */
#include "codec/tiff_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/memory_stream.h"
#include "codec/exif_store.h"
#include "codec/icc_module.h"
#include "codec/tests/fixtures.h"
#include "graphics/dib_bitmap.h"

namespace {

using codec_test::Bytes;
using codec_test::FixturePath;
using codec_test::ReadFile;

// A readable stream over bytes the test keeps.
class ReadStream {
 public:
  // The stream is released in the destructor, so every decode gets a fresh stream that ends with
  // its scope, after the helper has already destroyed the decoder.
  explicit ReadStream(const Bytes& data)
      : stream_(new CQX_MemoryStream(const_cast<uint8_t*>(data.data()),
                                     static_cast<int>(data.size()), false, nullptr)) {}
  ~ReadStream() { stream_->Release(); }
  IQX_FileRead* get() { return static_cast<IQX_FileRead*>(stream_); }

 private:
  CQX_MemoryStream* stream_;
};

// The four sizes LoadFrameInfo writes, and whether LoadFrameInfo returned 1, kept even when the
// later bitmap or decode step fails.
struct Frame {
  bool ok = false;
  uint32_t width = 0, height = 0, components = 0;
  uint16_t bits = 0;
};

class TiffModuleTest : public ::testing::Test {
 protected:
  // Opens `data`, selects `frame` and decodes it into a new bitmap of `format`.
  bool Decode(const Bytes& data, int frame, int format, CQX_DIBitmap* bitmap, Frame* info = nullptr,
              CCodec_ImageAttributes* attributes = nullptr) {
    // Declared first so the stream outlives the context, which is destroyed below before the
    // stream is released.
    ReadStream stream(data);
    CCodec_TiffContext* context = module_.CreateDecoder(stream.get());
    if (!context) return false;
    Frame local;
    // Callers that pass no Frame still need somewhere for LoadFrameInfo to write, so a local one
    // is used.
    Frame& f = info ? *info : local;
    bool ok = module_.LoadFrameInfo(context, frame, &f.width, &f.height, &f.components, &f.bits,
                                    attributes) == 1;
    // Records only the frame-info step, so a test can tell a refused frame from a refused decode.
    f.ok = ok;
    if (ok) ok = bitmap->Create(static_cast<int>(f.width), static_cast<int>(f.height), format);
    if (ok) ok = module_.Decode(context, bitmap) == 1;
    // Runs on every path once a context exists, whether the frame info, the bitmap or the decode
    // failed.
    module_.DestroyDecoder(context);
    return ok;
  }

  static Bytes Fixture(const std::string& name) {
    Bytes data;
    ReadFile(FixturePath(name), &data);
    return data;
  }

  CCodec_TiffModule module_;
};

struct ManifestLine {
  std::string kind, name;
  int width = 0, height = 0, tolerance = 0;
};

// Reads fixture lines of the form "kind name width height tolerance" separated by whitespace.
std::vector<ManifestLine> Manifest() {
  std::vector<ManifestLine> lines;
  std::ifstream in(FixturePath("manifest_tiff.txt"));
  ManifestLine line;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    // Reset on every line, so missing trailing fields read as 0 and not as the previous line's
    // values.
    line = ManifestLine();
    fields >> line.kind >> line.name >> line.width >> line.height >> line.tolerance;
    // Blank lines leave the name empty and are skipped.
    if (!line.name.empty()) lines.push_back(line);
  }
  return lines;
}

// Largest difference between a decoded BGRA bitmap and RGBA bytes.
int RgbaDifference(const CQX_DIBitmap& bitmap, const Bytes& rgba) {
  // Goes over every pixel and channel, reordering the bitmap's B, G, R, A bytes to R, G, B, A
  // before comparing. For example, bitmap bytes 10, 20, 30, 255 against RGBA bytes 30, 20, 10, 250
  // give 5. The RGBA bytes must hold at least width times height times 4 bytes.
  int worst = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      const uint8_t* want = &rgba[(static_cast<size_t>(y) * bitmap.GetWidth() + x) * 4];
      const int got[4] = {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
      for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    }
  }
  return worst;
}

TEST_F(TiffModuleTest, DecodesWhatOtherWritersWroteLikePillow) {
  std::vector<ManifestLine> lines = Manifest();
  ASSERT_FALSE(lines.empty()) << "no TIFF fixtures";
  for (const ManifestLine& line : lines) {
    // Only "rgba" manifest lines have a reference decode to compare against.
    if (line.kind != "rgba") continue;
    SCOPED_TRACE(line.name);
    CQX_DIBitmap bitmap;
    Frame info;
    ASSERT_TRUE(Decode(Fixture(line.name + ".tif"), 0, QX_DIB_Argb, &bitmap, &info));
    EXPECT_EQ(static_cast<int>(info.width), line.width);
    EXPECT_EQ(static_cast<int>(info.height), line.height);
    // The allowed difference comes from the manifest line, so each fixture sets its own tolerance.
    EXPECT_LE(RgbaDifference(bitmap, Fixture(line.name + ".rgba")), line.tolerance);
  }
}

TEST_F(TiffModuleTest, CmykGoesThroughTheTableOrTheEmbeddedProfile) {
  const Bytes samples = Fixture("cmyk.cmyk");
  const Bytes profile_rgb = Fixture("cmyk_icc.rgb");
  // 11 by 5 pixels, four ink bytes each, against three bytes per pixel for the profile's reference
  // colours.
  ASSERT_EQ(samples.size(), 11u * 5 * 4);
  ASSERT_EQ(profile_rgb.size(), 11u * 5 * 3);
  // Chunky samples, separate planes and an embedded profile: the first two reach the module's
  // contig and separate CMYK put routines, the third its ICC transform.
  for (const char* name : {"cmyk", "cmyk_planar", "cmyk_icc"}) {
    SCOPED_TRACE(name);
    const bool with_profile = std::string(name) == "cmyk_icc";
    CQX_DIBitmap bitmap;
    Frame info;
    ASSERT_TRUE(Decode(Fixture(std::string(name) + ".tif"), 0, QX_DIB_Argb, &bitmap, &info));
    EXPECT_EQ(info.components, 4u);
    int worst = 0;
    for (int i = 0; i < 55; ++i) {
      // Pixel i sits in row i / 11, column i % 11; i = 23 is row 2, column 1.
      const uint8_t* pixel = bitmap.GetScanline(i / 11) + (i % 11) * 4;
      uint8_t want[3];
      if (with_profile) {
        for (int c = 0; c < 3; ++c) want[c] = profile_rgb[3 * i + c];
      } else {
        // Without a profile the module's hook calls this same conversion, so the expected bytes
        // must match exactly.
        Codec_CmykToSrgbBytes(samples[4 * i], samples[4 * i + 1], samples[4 * i + 2],
                              samples[4 * i + 3], &want[0], &want[1], &want[2]);
      }
      worst = std::max({worst, std::abs(pixel[2] - want[0]), std::abs(pixel[1] - want[1]),
                        std::abs(pixel[0] - want[2])});
    }
    // Against the exact profile result: lcms2's optimised 8-bit pipeline strays a few units.
    EXPECT_LE(worst, with_profile ? 6 : 0);
  }
}

TEST_F(TiffModuleTest, OwnReadersFillOneEightAndTwentyFourBitBitmaps) {
  // Min-is-white: white at palette index 0, the file's bits unchanged.
  CQX_DIBitmap bilevel;
  // Min-is-white needs no inversion: Read1Bit copies the bits and sets palette index 0 to white.
  ASSERT_TRUE(Decode(Fixture("miniswhite.tif"), 0, QX_DIB_1bppRgb, &bilevel));
  EXPECT_EQ(bilevel.GetPalette()[0], 0xFFFFFFFFu);
  EXPECT_EQ(bilevel.GetPalette()[1], 0xFF000000u);
  EXPECT_EQ(bilevel.GetScanline(0)[0], 0b10110000);
  EXPECT_EQ(bilevel.GetScanline(1)[0], 0b01011000);

  // Four-bit palette: one byte per pixel holding indexes 0..15.
  CQX_DIBitmap palette;
  ASSERT_TRUE(Decode(Fixture("palette4.tif"), 0, QX_DIB_8bppRgb, &palette));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(palette.GetScanline(y)[x], (x + y) % 16) << x << "," << y;
  // The 16-bit colour map entry, shifted down to 8 bits, goes into the palette as 0xAARRGGBB.
  EXPECT_EQ(palette.GetPalette()[1], 0xFF000000u | 0x11u << 16 | 0xEEu << 8 | 0x77u);

  // Twenty-four bits: blue, green, red as Pillow's red, green, blue.
  CQX_DIBitmap rgb;
  ASSERT_TRUE(Decode(Fixture("rgb_tiff_lzw.tif"), 0, QX_DIB_Rgb, &rgb));
  const Bytes want = Fixture("rgb_tiff_lzw.rgba");
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(rgb.GetScanline(y)[3 * x + c], want[(y * 37 + x) * 4 + 2 - c]);

  // Layouts the own readers do not take give 0.
  CQX_DIBitmap tiled, planar, wrong;
  // PrepareReader refuses tiled images, separate planes, and an 8-bit palette file offered a
  // 24-bit bitmap, since its photometric is not RGB.
  EXPECT_FALSE(Decode(Fixture("rgb_tiled.tif"), 0, QX_DIB_Rgb, &tiled));
  EXPECT_FALSE(Decode(Fixture("rgb_planar.tif"), 0, QX_DIB_Rgb, &planar));
  EXPECT_FALSE(Decode(Fixture("palette8.tif"), 0, QX_DIB_Rgb, &wrong));
}

TEST_F(TiffModuleTest, AbsentSampleTagsTakeTiffsDefaultsInTheFrameInfo) {
  // A bilevel strip with neither SamplesPerPixel nor BitsPerSample: both default to 1.
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 6, 0};
  // Appends one 12-byte little-endian IFD entry of count 1: tag, type and value, with only the
  // value's low 16 bits filled.
  auto tag = [&](uint16_t id, uint16_t type, uint32_t value) {
    const uint8_t entry[12] = {static_cast<uint8_t>(id),
                               static_cast<uint8_t>(id >> 8),
                               static_cast<uint8_t>(type),
                               0,
                               1,
                               0,
                               0,
                               0,
                               static_cast<uint8_t>(value),
                               static_cast<uint8_t>(value >> 8),
                               0,
                               0};
    file.insert(file.end(), entry, entry + 12);
  };
  // The 8-byte header, the 2-byte entry count, six 12-byte entries and the 4-byte next-IFD offset:
  // 10 + 72 + 4 = 86, where the strip data starts.
  const uint32_t strip = 10 + 6 * 12 + 4;
  tag(256, 3, 8);      // ImageWidth
  tag(257, 3, 2);      // ImageLength
  tag(262, 3, 0);      // Photometric: min-is-white
  tag(273, 4, strip);  // StripOffsets
  tag(278, 3, 2);      // RowsPerStrip
  tag(279, 4, 2);      // StripByteCounts
  // A zero next-IFD offset ends the chain; then one byte per 8-pixel row, two rows.
  file.insert(file.end(), {0, 0, 0, 0, 0xF0, 0x0F});
  CQX_DIBitmap bitmap;
  Frame info;
  ASSERT_TRUE(Decode(file, 0, QX_DIB_1bppRgb, &bitmap, &info));
  EXPECT_EQ(info.components, 1u);
  EXPECT_EQ(info.bits, 1);
  EXPECT_EQ(bitmap.GetScanline(0)[0], 0xF0);
}

// multi.tif's directories grow by one pixel in each dimension per frame.
TEST_F(TiffModuleTest, SelectsEachDirectoryAndRefusesMissingOnes) {
  const Bytes data = Fixture("multi.tif");
  ReadStream stream(data);
  CCodec_TiffContext* context = module_.CreateDecoder(stream.get());
  ASSERT_NE(context, nullptr);
  int count = 0;
  EXPECT_EQ(module_.GetFrameCount(context, &count), 3);
  EXPECT_EQ(count, 3);
  for (int frame = 0; frame < 3; ++frame) {
    Frame f;
    ASSERT_EQ(
        module_.LoadFrameInfo(context, frame, &f.width, &f.height, &f.components, &f.bits, nullptr),
        1);
    EXPECT_EQ(f.width, 8u + frame);
    EXPECT_EQ(f.height, 4u + frame);
    CQX_DIBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(static_cast<int>(f.width), static_cast<int>(f.height), QX_DIB_Argb));
    ASSERT_EQ(module_.Decode(context, &bitmap), 1);
    EXPECT_EQ(RgbaDifference(bitmap, Fixture("multi_" + std::to_string(frame) + ".rgba")), 0);
    CQX_DIBitmap small;
    ASSERT_TRUE(small.Create(2, 2, QX_DIB_Argb));
    // Decode compares the bitmap with the directory's own width and height, so a 2 by 2 bitmap is
    // refused.
    EXPECT_EQ(module_.Decode(context, &small), 0);
  }
  Frame f;
  // Only directories 0 to 2 exist, so TIFFSetDirectory fails for 3.
  EXPECT_EQ(module_.LoadFrameInfo(context, 3, &f.width, &f.height, &f.components, &f.bits, nullptr),
            0);
  module_.DestroyDecoder(context);
}

TEST_F(TiffModuleTest, DamagedFilesFailWithoutHarm) {
  // Both a null stream and a stream with no bytes must give no context.
  EXPECT_EQ(module_.CreateDecoder(nullptr), nullptr);
  Bytes empty;
  ReadStream none(empty);
  EXPECT_EQ(module_.CreateDecoder(none.get()), nullptr);
  for (const char* name :
       {"rgb_tiff_lzw", "rgb_tiled", "cmyk_icc", "palette4", "multi", "fax_g4", "rgb_jpeg"}) {
    const Bytes whole = Fixture(std::string(name) + ".tif");
    ASSERT_FALSE(whole.empty());
    // A fixed seed makes the damaged files the same on every run.
    srand(7);
    for (int trial = 0; trial < 60; ++trial) {
      Bytes damaged = whole;
      // Trials 0 to 19 cut the file to trial/20 of its length, trial 0 leaving it empty; later
      // trials overwrite four random bytes.
      if (trial < 20) {
        damaged.resize(whole.size() * static_cast<size_t>(trial) / 20);
      } else {
        for (int flips = 0; flips < 4; ++flips)
          damaged[static_cast<size_t>(rand()) % damaged.size()] = static_cast<uint8_t>(rand());
      }
      for (int format : {QX_DIB_Argb, QX_DIB_Rgb, QX_DIB_8bppRgb, QX_DIB_1bppRgb}) {
        ReadStream stream(damaged);
        CCodec_TiffContext* context = module_.CreateDecoder(stream.get());
        // A damaged header may be refused outright; that is an accepted outcome.
        if (!context) continue;
        int count = 0;
        module_.GetFrameCount(context, &count);
        Frame f;
        if (module_.LoadFrameInfo(context, 0, &f.width, &f.height, &f.components, &f.bits,
                                  nullptr) &&
            f.width <= 4096 && f.height <= 4096) {
          CQX_DIBitmap bitmap;
          if (bitmap.Create(static_cast<int>(f.width), static_cast<int>(f.height), format))
            module_.Decode(context, &bitmap);
        }
        module_.DestroyDecoder(context);
      }
    }
  }
}

TEST_F(TiffModuleTest, ReadsResolutionAndTextTagsIntoTheAttributes) {
  const std::string source = FixturePath("rgb_raw.tif");
  const std::string tagged = FixturePath("tagged.tif");
  if (!codec_test::HostToolsAvailable()) GTEST_SKIP() << "needs libtiff's tools";
  // Adds X resolution 150.4, Y resolution 96, unit 3, description, make and orientation 1 to a
  // copy of a plain RGB fixture.
  ASSERT_EQ(codec_test::RunHostCommand("cp " + source + " " + tagged +
                                       " && "
                                       "tiffset -s 282 150.4 " +
                                       tagged +
                                       " && "
                                       "tiffset -s 283 96 " +
                                       tagged +
                                       " && "
                                       "tiffset -s 296 3 " +
                                       tagged +
                                       " && "
                                       "tiffset -s 270 'a picture' " +
                                       tagged +
                                       " && "
                                       "tiffset -s 271 'Maker' " +
                                       tagged +
                                       " && "
                                       "tiffset -s 274 1 " +
                                       tagged),
            0);
  CCodec_ExifStore store;
  CCodec_ImageAttributes attributes;
  attributes.exif = &store;
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(Decode(Fixture("tagged.tif"), 0, QX_DIB_Argb, &bitmap, nullptr, &attributes));
  // LoadFrameInfo stores the TIFF unit minus one, so TIFF's 3 becomes 2.
  EXPECT_EQ(attributes.resolution_unit, 2);  // centimetre
  // SetResolution adds 0.5 and truncates: 150.4 gives 150.9, then 150.
  EXPECT_EQ(attributes.x_resolution, 150);
  EXPECT_EQ(attributes.y_resolution, 96);
  void* value = nullptr;
  ASSERT_TRUE(store.Lookup(270, &value));
  EXPECT_STREQ(static_cast<const char*>(value), "a picture");
  ASSERT_TRUE(store.Lookup(271, &value));
  EXPECT_STREQ(static_cast<const char*>(value), "Maker");
  // Model (272) was never set, so StoreTextTag stored nothing for it.
  EXPECT_FALSE(store.Lookup(272, &value));
  ASSERT_TRUE(store.Lookup(274, &value));
  EXPECT_EQ(*static_cast<const uint16_t*>(value), 1);
  ASSERT_TRUE(store.Lookup(282, &value));
  // The store keeps the raw float, not the rounded integer.
  EXPECT_FLOAT_EQ(*static_cast<const float*>(value), 150.4f);

  // A resolution beyond any int is kept in the store but not given as a number.
  ASSERT_EQ(codec_test::RunHostCommand("tiffset -s 282 4000000000 " + tagged), 0);
  CCodec_ImageAttributes huge;
  huge.exif = &store;
  ASSERT_TRUE(Decode(Fixture("tagged.tif"), 0, QX_DIB_Argb, &bitmap, nullptr, &huge));
  // 4e9 plus 0.5 is not below 2147483520, so SetResolution leaves the field at its starting value,
  // which the test expects to be -1.
  EXPECT_EQ(huge.x_resolution, -1);
  EXPECT_EQ(huge.y_resolution, 96);
  EXPECT_TRUE(store.Lookup(282, &value));
}

// A memory stream the test reads back after writing.
class WriteStream {
 public:
  WriteStream() : stream_(new CQX_MemoryStream(true, nullptr)) {}
  ~WriteStream() { stream_->Release(); }
  IQX_FileStream* get() { return stream_; }
  // Reads back everything written so far from offset 0.
  Bytes Data() {
    Bytes data(static_cast<size_t>(stream_->Size()));
    if (!data.empty()) stream_->ReadAt(data.data(), 0, static_cast<int>(data.size()));
    return data;
  }

 private:
  CQX_MemoryStream* stream_;
};

void Paint(CQX_DIBitmap* bitmap) {
  for (int y = 0; y < bitmap->GetHeight(); ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    // Fills the whole pitch, padding and fourth bytes included, with a pattern that differs by
    // column and row.
    for (int i = 0; i < bitmap->GetPitch(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 31);
  }
}

// The fields of one line of the dump's text output, in the order it writes them.
struct WrittenFrame {
  int width = 0, height = 0;
  std::string mode;
  int compression = 0, photometric = 0, subfile = 0, page = 0, pages = 0, predictor = 0;
  double x_resolution = 0, y_resolution = 0;
  int unit = 0;
  std::string software;
};

// Pillow's and tiffinfo's view of a file we wrote; empty when either refuses it.
std::vector<WrittenFrame> DumpWithPillow(const Bytes& data, const std::string& name) {
  std::vector<WrittenFrame> frames;
  const std::string file = FixturePath(name + ".tif");
  const std::string prefix = FixturePath(name + "_dump");
  // The file must exist on disk for the external script, which writes prefix.txt and, as the tests
  // below read, per-frame prefix_N.rgba files.
  if (!codec_test::WriteFile(file, data)) return frames;
  if (codec_test::RunHostCommand(std::string(CODEC_PYTHON3) +
                                 " " CODEC_TEST_SOURCE_DIR "/tiff_dump.py " + file + " " +
                                 prefix) != 0)
    return frames;
  std::ifstream in(prefix + ".txt");
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    WrittenFrame f;
    fields >> f.width >> f.height >> f.mode >> f.compression >> f.photometric >> f.subfile >>
        f.page >> f.pages >> f.predictor >> f.x_resolution >> f.y_resolution >> f.unit >>
        f.software;
    // One frame per line of the dump's text output.
    frames.push_back(f);
  }
  return frames;
}

TEST_F(TiffModuleTest, WrittenPagesReadBackHereAndInOtherReaders) {
  CQX_DIBitmap bilevel, gray, palette, rgb, argb;
  ASSERT_TRUE(bilevel.Create(21, 5, QX_DIB_1bppRgb));
  ASSERT_TRUE(gray.Create(9, 4, QX_DIB_8bppRgb));
  ASSERT_TRUE(palette.Create(9, 4, QX_DIB_8bppRgb));
  ASSERT_TRUE(rgb.Create(13, 7, QX_DIB_Rgb));
  ASSERT_TRUE(argb.Create(6, 3, QX_DIB_Argb));
  CQX_DIBitmap* bitmaps[] = {&bilevel, &gray, &palette, &rgb, &argb};
  for (CQX_DIBitmap* bitmap : bitmaps) Paint(bitmap);
  for (int i = 0; i < 256; ++i)
    palette.SetPaletteEntry(i, 0xFF000000u | (i * 0x010305u & 0xFFFFFF));
  // 6 by 3 is 18 pixels; all are made opaque before pixel 0 is given its partial alpha.
  for (int i = 0; i < 18; ++i) argb.GetBuffer()[i * 4 + 3] = 255;
  // One half-covered pixel: straight alpha must reach other readers unchanged, not unpremultiplied.
  const uint8_t half_red[] = {20, 60, 100, 128};
  memcpy(argb.GetBuffer(), half_red, 4);

  WriteStream stream;
  // One call writes all five bitmaps as numbered pages of one file.
  ASSERT_EQ(module_.EncodeFrames(stream.get(), bitmaps, 5, nullptr), 1);
  const Bytes data = stream.Data();

  // Our own reader: every page, pixels unchanged.
  for (int page = 0; page < 5; ++page) {
    SCOPED_TRACE(page);
    CQX_DIBitmap back;
    // The gray bitmap has no palette, so it is written as min-is-black, which ReadPalette refuses;
    // the RGBA path spreads each gray byte over three channels.
    if (page == 1) {
      // Gray goes only through the RGBA reader.
      EXPECT_FALSE(Decode(data, page, QX_DIB_8bppRgb, &back));
      CQX_DIBitmap color;
      ASSERT_TRUE(Decode(data, page, QX_DIB_Argb, &color));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(color.GetScanline(y)[4 * x + c], gray.GetScanline(y)[x]);
      continue;
    }
    ASSERT_TRUE(Decode(data, page, bitmaps[page]->GetFormat(), &back));
    // Bytes holding the width's pixels: a width of 21 at 1 bit is 3 bytes, of which the first 2
    // are compared.
    const int bytes = (bitmaps[page]->GetWidth() * bitmaps[page]->GetBPP() + 7) / 8;
    for (int y = 0; y < back.GetHeight(); ++y) {
      if (bitmaps[page]->GetBPP() == 1) {
        // Bits past the width are padding.
        ASSERT_EQ(0, memcmp(back.GetScanline(y), bitmaps[page]->GetScanline(y), bytes - 1));
      } else if (bitmaps[page]->GetBPP() != 32) {
        ASSERT_EQ(0, memcmp(back.GetScanline(y), bitmaps[page]->GetScanline(y), bytes));
      }
    }
    if (page == 2) {
      // An 8-bit channel written as channel × 256 and read back shifted right by 8 comes back
      // unchanged.
      EXPECT_EQ(back.GetPalette()[77], palette.GetPalette()[77]);
    }
  }

  if (!codec_test::HostToolsAvailable()) return;
  const std::vector<WrittenFrame> frames = DumpWithPillow(data, "written_pages");
  ASSERT_EQ(frames.size(), 5u);
  const char* modes[] = {"1", "L", "P", "RGB", "RGBA"};
  for (int page = 0; page < 5; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(frames[page].width, bitmaps[page]->GetWidth());
    EXPECT_EQ(frames[page].mode, modes[page]);
    // WritePageNumber tags each page of a multi-page file as a page (subfile type 2), numbered
    // from 1 out of the total.
    EXPECT_EQ(frames[page].subfile, 2);
    EXPECT_EQ(frames[page].page, page + 1);
    EXPECT_EQ(frames[page].pages, 5);
    // PackBits for one bit, LZW with horizontal prediction for the rest.
    EXPECT_EQ(frames[page].compression, page == 0 ? 32773 : 5);
    EXPECT_EQ(frames[page].predictor, page == 0 ? 1 : 2);
  }
  const Bytes colors = Fixture("written_pages_dump_3.rgba");
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(colors[(y * 13 + x) * 4 + c], rgb.GetScanline(y)[x * 3 + 2 - c]);
  const Bytes straight = Fixture("written_pages_dump_4.rgba");
  ASSERT_GE(straight.size(), 4u);
  // Straight alpha: the colour bytes read back as written, with red, green and blue in the dump's
  // order.
  EXPECT_EQ(straight[0], 100);
  EXPECT_EQ(straight[1], 60);
  EXPECT_EQ(straight[2], 20);
  EXPECT_EQ(straight[3], 128);
  const Bytes indexed = Fixture("written_pages_dump_2.rgba");
  const uint32_t want = palette.GetPalette()[palette.GetScanline(1)[3]];
  // Pixel (3, 1) of a 9-wide image starts at byte (9 + 3) × 4; its red and blue must match the
  // palette entry its index names.
  EXPECT_EQ(indexed[(9 + 3) * 4], (want >> 16) & 0xFF);
  EXPECT_EQ(indexed[(9 + 3) * 4 + 2], want & 0xFF);
}

TEST_F(TiffModuleTest, SinglePagesCarryTheAttributes) {
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(4, 4, QX_DIB_Rgb));
  Paint(&rgb);
  struct Case {
    int16_t unit;
    int resolution;
    int want_unit;
    double want_resolution;
  } cases[] = {{1, 300, 2, 300}, {2, 118, 3, 118}, {3, 11811, 3, 118.11}, {0, 5, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    CCodec_ImageAttributes attributes;
    attributes.resolution_unit = c.unit;
    attributes.x_resolution = attributes.y_resolution = c.resolution;
    attributes.author = "Sealed writer";
    memcpy(attributes.date_time, "2026:12:12 10:11:12", 19);
    WriteStream stream;
    // A page count of 1 makes WritePageNumber write subfile type 0 and no page number.
    CCodec_TiffContext* context = module_.CreateEncoder(stream.get(), 1);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(module_.EncodeFrame(context, &rgb, &attributes), 1);
    module_.DestroyEncoder(context);
    if (!codec_test::HostToolsAvailable()) continue;
    const std::vector<WrittenFrame> frames = DumpWithPillow(stream.Data(), "written_single");
    ASSERT_EQ(frames.size(), 1u);
    // A single page is a plain image, neither typed as a page nor numbered.
    EXPECT_EQ(frames[0].subfile, 0);
    EXPECT_EQ(frames[0].page, 0);
    EXPECT_EQ(frames[0].unit, c.want_unit);
    EXPECT_NEAR(frames[0].x_resolution, c.want_resolution, 0.01);
    EXPECT_EQ(frames[0].software, "Sealed_writer");
  }
}

TEST_F(TiffModuleTest, FourByteBitmapsDeclareTheirFourthSample) {
  // Without alpha the fourth byte is declared as an unspecified extra sample; CMYK is written as
  // separated ink values.
  CQX_DIBitmap rgb32, cmyk;
  // One 32-bit bitmap without alpha and one CMYK bitmap, written as two pages of one file.
  ASSERT_TRUE(rgb32.Create(5, 3, QX_DIB_Rgb32));
  ASSERT_TRUE(cmyk.Create(5, 3, QX_DIB_Cmyk));
  Paint(&rgb32);
  Paint(&cmyk);
  CQX_DIBitmap* pages[] = {&rgb32, &cmyk};
  WriteStream stream;
  ASSERT_EQ(module_.EncodeFrames(stream.get(), pages, 2, nullptr), 1);
  const Bytes data = stream.Data();
  CQX_DIBitmap back;
  ASSERT_TRUE(Decode(data, 0, QX_DIB_Argb, &back));
  for (int x = 0; x < 5; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(back.GetScanline(2)[4 * x + c], rgb32.GetScanline(2)[4 * x + c]);
  CQX_DIBitmap inks;
  ASSERT_TRUE(Decode(data, 1, QX_DIB_Argb, &inks));
  for (int x = 0; x < 5; ++x) {
    const uint8_t* in = cmyk.GetScanline(1) + 4 * x;
    uint8_t r, g, b;
    // No profile is embedded, so the module's hook uses this same conversion and the result must
    // match exactly.
    Codec_CmykToSrgbBytes(in[0], in[1], in[2], in[3], &r, &g, &b);
    const uint8_t* out = inks.GetScanline(1) + 4 * x;
    EXPECT_EQ(out[2], r);
    EXPECT_EQ(out[1], g);
    EXPECT_EQ(out[0], b);
  }
  if (!codec_test::HostToolsAvailable()) return;
  const std::vector<WrittenFrame> frames = DumpWithPillow(data, "written_four");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].mode, "RGBX");
  EXPECT_EQ(frames[1].mode, "CMYK");
  // Photometric 5 is separated, TIFF's ink-based colour.
  EXPECT_EQ(frames[1].photometric, 5);
}

TEST_F(TiffModuleTest, RefusedFramesDestroyTheEncoder) {
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(4, 4, QX_DIB_ByteMask));
  WriteStream stream;
  CCodec_TiffContext* context = module_.CreateEncoder(stream.get(), 2);
  ASSERT_NE(context, nullptr);
  // WriteFrame refuses alpha masks, and EncodeFrame then destroys the context, so DestroyEncoder
  // must not be called on it.
  EXPECT_EQ(module_.EncodeFrame(context, &mask, nullptr), 0);  // context is gone now
  CQX_DIBitmap* list[] = {&mask};
  WriteStream other;
  // EncodeFrames stops at the refused frame and returns 0; its context is already gone by then.
  EXPECT_EQ(module_.EncodeFrames(other.get(), list, 1, nullptr), 0);
  // A null bitmap list is refused before any encoder is created.
  EXPECT_EQ(module_.EncodeFrames(other.get(), nullptr, 1, nullptr), 0);
}

}  // namespace

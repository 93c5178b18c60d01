/*
 * Tests the JPEG module against fixtures listed in a manifest, each paired with raw expected rows.
 * The tests cover whole-buffer decoding, down-scaling, geometry and metadata loading, and
 * rejection of bad input. They also cover encoding with profile, EXIF and author markers, the
 * block-fed progressive reader, and delegation to an installed provider. Helpers read fixtures,
 * walk the marker segments that precede the first scan, and fill bitmaps with a fixed pattern.
 * Each bitmap comes with a packed copy in the channel order other readers return. When host tools
 * are available, the encoded output is also checked by an external Python script.
 */
#include "codec/jpeg_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/exif_store.h"
#include "fixtures.h"
#include "graphics/dib_bitmap.h"

namespace {

using codec_test::Bytes;
using codec_test::FixturePath;
using codec_test::ReadFile;

// One manifest line holds the JPEG file, its expected raw rows, the output width, height and
// component count, and a tag. The tag is "raw" for no transform or "scaleN" for a down-scale
// factor.
struct JpegCase {
  std::string file, raw;
  int width, height, components;
  std::string tags;
};

// Lines that do not yield all six fields are skipped without ending the list.
std::vector<JpegCase> JpegCases() {
  std::vector<JpegCase> cases;
  std::ifstream in(FixturePath("jpeg_manifest.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    JpegCase c;
    if (fields >> c.file >> c.raw >> c.width >> c.height >> c.components >> c.tags) {
      cases.push_back(c);
    }
  }
  return cases;
}

// The result of ReadFile is ignored, so a missing fixture gives an empty buffer.
Bytes Fixture(const std::string& name) {
  Bytes data;
  ReadFile(FixturePath(name), &data);
  return data;
}

// Offsets of the markers (FF xx with a length) before the first scan.
std::vector<std::pair<uint8_t, Bytes>> Markers(const Bytes& jpeg) {
  // Starts after the 2-byte start marker and walks the length-prefixed segments. The length counts
  // its own two bytes, so the payload runs from i + 4 for length - 2 bytes. Example: length 16 at
  // i = 2 gives payload bytes 6..17, and the next marker is at 20. The walk stops at the
  // start-of-scan marker, at a non-FF byte, or at a length that runs past the end.
  std::vector<std::pair<uint8_t, Bytes>> markers;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    size_t length = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (i + 2 + length > jpeg.size()) break;
    markers.emplace_back(jpeg[i + 1], Bytes(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length));
    i += 2 + length;
  }
  return markers;
}

class JpegModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (JpegCases().empty()) GTEST_SKIP() << "no JPEG fixtures";
  }

  // Decodes every row, comparing with the expected bytes.
  void ExpectRows(ICodec_ScanlineDecoder* decoder, const Bytes& expected, int width, int height,
                  int components) {
    // Rows are read in ascending order. The size assertion keeps memcmp from reading past a short
    // expected buffer.
    ASSERT_EQ(decoder->GetWidth(), width);
    ASSERT_EQ(decoder->GetHeight(), height);
    size_t row_bytes = static_cast<size_t>(width) * components;
    ASSERT_EQ(expected.size(), row_bytes * height);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = decoder->GetScanline(y);
      ASSERT_NE(row, nullptr) << "row " << y;
      ASSERT_EQ(0, std::memcmp(row, expected.data() + row_bytes * y, row_bytes)) << "row " << y;
    }
  }

  CCodec_JpegModule module_;
};

TEST_F(JpegModuleTest, DecodesLikeDjpegAndPillow) {
  for (const JpegCase& c : JpegCases()) {
    SCOPED_TRACE(c.file + " " + c.tags);
    Bytes data = Fixture(c.file);
    Bytes expected = Fixture(c.raw);
    // A tag "scale4" gives 4. Any tag not starting with "scale" gives 1.
    int scale = c.tags.rfind("scale", 0) == 0 ? std::stoi(c.tags.substr(5)) : 1;
    int encoded_width = 0, encoded_height = 0;
    ASSERT_EQ(
        module_.LoadInfo(data.data(), static_cast<uint32_t>(data.size()), &encoded_width,
                         &encoded_height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    // Only the "raw" tag passes 0 as the last CreateDecoder argument; every other tag passes 1.
    int transform = c.tags == "raw" ? 0 : 1;
    ICodec_ScanlineDecoder* decoder =
        module_.CreateDecoder(data.data(), static_cast<uint32_t>(data.size()), encoded_width,
                              encoded_height, 0, transform);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetComponentCount(), c.components);
    // Requests the encoded size divided by the factor. The manifest width and height are the sizes
    // the scaled output must have.
    if (scale > 1) decoder->DownScale(encoded_width / scale, encoded_height / scale);
    ExpectRows(decoder, expected, c.width, c.height, c.components);
    // A row asked for again after later rows is decoded again from the start.
    if (c.height > 5) {
      size_t row_bytes = static_cast<size_t>(c.width) * c.components;
      const uint8_t* row = decoder->GetScanline(2);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(0, std::memcmp(row, expected.data() + row_bytes * 2, row_bytes));
    }
    // After all rows are decoded, the source offset must lie inside the input.
    EXPECT_GT(decoder->GetSourceOffset(), 0);
    EXPECT_LE(decoder->GetSourceOffset(), static_cast<int>(data.size()));
    delete decoder;
  }
}

TEST_F(JpegModuleTest, DownScaleFactorFollowsTheSmallerRatio) {
  Bytes data = Fixture("large.jpg");  // 203 x 131
  Bytes half = Fixture("large.jpg.scale2.raw");
  ICodec_ScanlineDecoder* decoder =
      module_.CreateDecoder(data.data(), static_cast<uint32_t>(data.size()), 203, 131, 0, 1);
  ASSERT_NE(decoder, nullptr);
  // 203 / 60 = 3 and 131 / 60 = 2: factor 2.
  decoder->DownScale(60, 60);
  // Halving 203 x 131 rounds up to 102 x 66.
  ExpectRows(decoder, half, 102, 66, 3);
  // Back to full size after rows were read at half size.
  decoder->DownScale(203, 131);
  ExpectRows(decoder, Fixture("large.jpg.scale1.raw"), 203, 131, 3);
  delete decoder;
}

TEST_F(JpegModuleTest, FindsTheStartAndReadsAnEndMarkerInPlaceOfTheLastBytes) {
  Bytes data = Fixture("baseline.jpg");
  Bytes expected = Fixture("baseline.jpg.-.raw");
  // The image is preceded by 100 filler bytes, and its last two bytes are zeroed. The decoder must
  // therefore locate the start marker and do without a real end marker.
  Bytes padded(100, 0x5A);
  padded.insert(padded.end(), data.begin(), data.end());
  padded[padded.size() - 2] = 0;
  padded[padded.size() - 1] = 0;
  ICodec_ScanlineDecoder* decoder =
      module_.CreateDecoder(padded.data(), static_cast<uint32_t>(padded.size()), 67, 45, 0, 1);
  ASSERT_NE(decoder, nullptr);
  ExpectRows(decoder, expected, 67, 45, 3);
  // The caller's data are read, never written.
  EXPECT_EQ(padded[padded.size() - 2], 0);
  EXPECT_EQ(padded[padded.size() - 1], 0);
  delete decoder;
}

TEST_F(JpegModuleTest, RefusesWhatTheImageCannotGive) {
  Bytes data = Fixture("gray.jpg");  // 50 x 33, one component
  // Three components are asked of a one-component image.
  EXPECT_EQ(module_.CreateDecoder(data.data(), static_cast<uint32_t>(data.size()), 50, 33, 3, 1),
            nullptr);
  // Width 51 does not match the encoded 50.
  EXPECT_EQ(module_.CreateDecoder(data.data(), static_cast<uint32_t>(data.size()), 51, 33, 1, 1),
            nullptr);
  // Null data and, on the next line, zero size must both be refused.
  EXPECT_EQ(module_.CreateDecoder(nullptr, 10, 50, 33, 1, 1), nullptr);
  EXPECT_EQ(module_.CreateDecoder(data.data(), 0, 50, 33, 1, 1), nullptr);
  Bytes text(400, 'x');
  // Text that is not a JPEG gives no decoder, and LoadInfo returns 0 for it.
  EXPECT_EQ(module_.CreateDecoder(text.data(), static_cast<uint32_t>(text.size()), 5, 5, 0, 1),
            nullptr);
  int width = 0;
  EXPECT_EQ(module_.LoadInfo(text.data(), static_cast<uint32_t>(text.size()), &width, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
}

TEST_F(JpegModuleTest, TruncatedAndCorruptDataNeverCrash) {
  for (const char* name : {"baseline.jpg", "progressive.jpg", "restart.jpg"}) {
    Bytes original = Fixture(name);
    for (int variant = 0; variant < 24; ++variant) {
      SCOPED_TRACE(std::string(name) + " variant " + std::to_string(variant));
      Bytes data = original;
      if (variant < 8) {
        // Variants 0 to 7 keep 1/9 through 8/9 of the file.
        data.resize(data.size() * (variant + 1) / 9);  // truncated
      } else {
        // Variants 8 to 23 change six bytes past the first 20, picked by a pseudo-random sequence
        // seeded from the variant number. OR-ing with 1 makes every XOR mask nonzero, so each
        // picked byte really changes.
        uint32_t seed = static_cast<uint32_t>(variant) * 2654435761u;
        for (int flips = 0; flips < 6; ++flips) {  // bytes changed after the first 20
          seed = seed * 1103515245u + 12345u;
          data[20 + (seed >> 8) % (data.size() - 20)] ^= static_cast<uint8_t>(seed >> 3 | 1);
        }
      }
      // LoadInfo works on its own copy, so the decoder below reads a buffer LoadInfo never
      // touched.
      Bytes info_copy = data;
      int w = 0, h = 0, comps = 0, bpc = 0, transform = 0;
      uint8_t* icc = nullptr;
      uint32_t icc_size = 0;
      module_.LoadInfo(info_copy.data(), static_cast<uint32_t>(info_copy.size()), &w, &h, &comps,
                       &bpc, &transform, &icc, &icc_size, nullptr);
      // Frees any profile LoadInfo returned. icc stays null when no profile was found.
      QX_Free(icc, 0);
      ICodec_ScanlineDecoder* decoder =
          module_.CreateDecoder(data.data(), static_cast<uint32_t>(data.size()), 0, 0, 0, 1);
      if (!decoder) continue;
      for (int y = 0; y < 80; ++y) decoder->GetScanline(y);
      decoder->DownScale(10, 10);
      for (int y = 0; y < 10; ++y) decoder->GetScanline(y);
      EXPECT_LE(decoder->GetSourceOffset(), static_cast<int>(data.size()));
      delete decoder;
    }
  }
}

TEST_F(JpegModuleTest, LoadInfoReadsGeometryAndMetadata) {
  struct Case {
    const char* file;
    int width, height, components, transform;
  } cases[] = {{"baseline.jpg", 67, 45, 3, 1},
               {"gray.jpg", 50, 33, 1, 0},
               {"cmyk.jpg", 40, 30, 4, 0},
               {"progressive.jpg", 67, 45, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes data = Fixture(c.file);
    int w = 0, h = 0, comps = 0, bpc = 0, transform = -1;
    // icc and icc_size start as non-null, nonzero values, so the test proves LoadInfo resets them
    // when the file has no profile.
    uint8_t* icc = reinterpret_cast<uint8_t*>(1);
    uint32_t icc_size = 7;
    ASSERT_EQ(module_.LoadInfo(data.data(), static_cast<uint32_t>(data.size()), &w, &h, &comps,
                               &bpc, &transform, &icc, &icc_size, nullptr),
              1);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(comps, c.components);
    EXPECT_EQ(bpc, 8);
    EXPECT_EQ(transform, c.transform);
    EXPECT_EQ(icc, nullptr);
    EXPECT_EQ(icc_size, 0u);
  }

  Bytes meta = Fixture("meta.jpg");
  Bytes profile = Fixture("profile.icc");
  Bytes exif = Fixture("exif.bin");
  // LoadInfo fills the EXIF store attached to the attributes with the raw EXIF payload.
  CCodec_ExifStore store;
  CCodec_ImageAttributes attributes;
  attributes.exif = &store;
  uint8_t* icc = nullptr;
  uint32_t icc_size = 0;
  ASSERT_EQ(module_.LoadInfo(meta.data(), static_cast<uint32_t>(meta.size()), nullptr, nullptr,
                             nullptr, nullptr, nullptr, &icc, &icc_size, &attributes),
            1);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(Bytes(icc, icc + icc_size), profile);
  QX_Free(icc, 0);
  EXPECT_EQ(Bytes(store.GetRawBytes(), store.GetRawBytes() + store.GetRawSize()), exif);
  EXPECT_EQ(attributes.x_resolution, 300);
  EXPECT_EQ(attributes.y_resolution, 150);
  EXPECT_EQ(attributes.resolution_unit, 1);
}

TEST_F(JpegModuleTest, BrokenProfileChunksGiveNoProfile) {
  Bytes meta = Fixture("meta.jpg");
  // Offsets of the APP2 chunks' sequence bytes.
  std::vector<size_t> sequence_offsets;
  // Finds APP2 markers whose payload begins with the 12-byte "ICC_PROFILE" identifier, including
  // its terminating zero. The sequence byte is at marker start + 16 (2 marker, 2 length and 12
  // identifier bytes), and the chunk count is at + 17.
  for (size_t i = 0; i + 18 < meta.size(); ++i) {
    if (meta[i] == 0xFF && meta[i + 1] == 0xE2 && std::memcmp(&meta[i + 4], "ICC_PROFILE", 12) == 0)
      sequence_offsets.push_back(i + 16);
  }
  ASSERT_EQ(sequence_offsets.size(), 3u);
  // Each case damages the second of three chunks: it repeats sequence 1, sets a sequence above the
  // count of 3, changes the count to 4, or sets sequence 0.
  struct Case {
    const char* what;
    size_t offset;  // byte changed, relative to the second chunk's sequence byte
    uint8_t value;
  } cases[] = {{"repeated sequence", 0, 1},
               {"sequence beyond count", 0, 4},
               {"other count", 1, 4},
               {"zero sequence", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = meta;
    data[sequence_offsets[1] + c.offset] = c.value;
    uint8_t* icc = nullptr;
    // icc_size starts nonzero, so the test shows it is reset to 0.
    uint32_t icc_size = 5;
    ASSERT_EQ(module_.LoadInfo(data.data(), static_cast<uint32_t>(data.size()), nullptr, nullptr,
                               nullptr, nullptr, nullptr, &icc, &icc_size, nullptr),
              1);
    EXPECT_EQ(icc, nullptr);
    EXPECT_EQ(icc_size, 0u);
  }
}

TEST_F(JpegModuleTest, AuthorMarkerIsReadWithinItsLength) {
  Bytes data = Fixture("baseline.jpg");
  // An APP3 marker whose length byte claims 200 author bytes in a 22-byte marker.
  Bytes app3 = {0xFF, 0xE3, 0x00, 24, 200};
  // A marker length of 24 covers the two length bytes, the claimed-length byte 200 and 21 filler
  // bytes. Reading must stop at the end of the marker, leaving the author empty and date_time
  // unset.
  app3.resize(app3.size() + 21, 'a');
  // The marker is inserted right after the 2-byte start marker, ahead of all original segments.
  Bytes file(data.begin(), data.begin() + 2);
  file.insert(file.end(), app3.begin(), app3.end());
  file.insert(file.end(), data.begin() + 2, data.end());
  CCodec_ExifStore store;
  CCodec_ImageAttributes attributes;
  attributes.exif = &store;
  ASSERT_EQ(module_.LoadInfo(file.data(), static_cast<uint32_t>(file.size()), nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, &attributes),
            1);
  EXPECT_EQ(attributes.author.GetLength(), 0);
  EXPECT_EQ(attributes.date_time[0], 0);
}

// Fills each byte with a diagonal gradient that shifts by 60 per channel, plus a flat block in the
// lower-left third. This gives the encoder both sharp stripes and flat areas. packed receives the
// same pixels in reader order. Returns null if Create fails.
CQX_DIBitmap* TestBitmap(int width, int height, int format, Bytes* packed, int channels) {
  CQX_DIBitmap* bitmap = new CQX_DIBitmap;
  if (!bitmap->Create(width, height, format)) return nullptr;
  int bytes_per_pixel = bitmap->GetBPP() / 8;
  packed->clear();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < bytes_per_pixel; ++b) {
        // Example: x 10, y 3, channel 1 gives (40 + 6 + 60) % 256 = 106.
        int value = (x * 4 + y * 2 + b * 60) % 256;
        // The flat block uses 30, 100, 170 and 240 for channels 0 to 3.
        if (y > height / 2 && x < width / 3) value = 30 + b * 70;
        row[x * bytes_per_pixel + b] = static_cast<uint8_t>(value);
      }
      // Packed in the order independent readers give: gray, RGB or CMYK.
      if (channels == 1) packed->push_back(row[x]);
      if (channels == 3) {
        // The first three bytes of each pixel are taken in reverse, 2, 1, 0. In 4-byte formats the
        // fourth byte is left out.
        for (int b : {2, 1, 0}) packed->push_back(row[x * bytes_per_pixel + b]);
      }
      if (channels == 4) {
        // Four-channel pixels are copied as stored, at 4 bytes per pixel.
        for (int b = 0; b < 4; ++b) packed->push_back(row[x * 4 + b]);
      }
    }
  }
  return bitmap;
}

TEST_F(JpegModuleTest, EncodedImagesDecodeCloseToTheSource) {
  // The pattern has sharp stripes, which chroma subsampling blurs in colour images.
  struct Case {
    int format;
    int channels;
    const char* pillow_mode;
    double tolerance;
  } cases[] = {
      {0x018, 3, "RGB", 8}, {0x020, 3, "RGB", 8}, {0x008, 1, "L", 4}, {0x420, 4, "CMYK", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Bytes packed;
    CQX_DIBitmap* bitmap = TestBitmap(61, 37, c.format, &packed, c.channels);
    ASSERT_NE(bitmap, nullptr);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    // Encodes at quality 92 with no profile or attributes. The output is copied, then released
    // with QX_Free.
    ASSERT_EQ(module_.Encode(bitmap, &out, &size, 92, nullptr, 0, nullptr), 1);
    Bytes jpeg(out, out + size);
    QX_Free(out, 0);
    // Our own reader: raw stored components, CMYK inverted as Adobe files keep it.
    ICodec_ScanlineDecoder* decoder =
        module_.CreateDecoder(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 61, 37, 0, 1);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->GetComponentCount(), c.channels);
    double error = 0;
    for (int y = 0; y < 37; ++y) {
      const uint8_t* row = decoder->GetScanline(y);
      ASSERT_NE(row, nullptr);
      for (int i = 0; i < 61 * c.channels; ++i) {
        int want = packed[static_cast<size_t>(y) * 61 * c.channels + i];
        if (c.channels == 4) want = 255 - want;
        error += std::abs(row[i] - want);
      }
    }
    // The mean absolute error per sample must stay under the tolerance for the case.
    EXPECT_LT(error / (61 * 37 * c.channels), c.tolerance);
    delete decoder;
    // The external check gets the JPEG, the packed source, the size, the mode name and the same
    // tolerance.
    if (codec_test::HostToolsAvailable()) {
      std::string base = ::testing::TempDir() + "jpeg_enc_" + std::to_string(c.format);
      ASSERT_TRUE(codec_test::WriteFile(base + ".jpg", jpeg));
      ASSERT_TRUE(codec_test::WriteFile(base + ".raw", packed));
      std::string command = std::string("/usr/bin/python3 ") + CODEC_TEST_SOURCE_DIR +
                            "/check_encoded_jpeg.py " + base + ".jpg " + base + ".raw 61 37 " +
                            c.pillow_mode + " " + std::to_string(c.tolerance);
      EXPECT_EQ(codec_test::RunHostCommand(command), 0) << command;
    }
    delete bitmap;
  }
}

TEST_F(JpegModuleTest, EncodeRefusesPalettesAndOneBitImages) {
  CQX_DIBitmap one_bit;
  ASSERT_TRUE(one_bit.Create(8, 8, 0x001));
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(module_.Encode(&one_bit, &out, &size, 75, nullptr, 0, nullptr), 0);
  CQX_DIBitmap palette;
  ASSERT_TRUE(palette.Create(8, 8, 0x008));
  uint32_t colors[256] = {};
  // Once a palette is attached, the 8-bit bitmap must be refused as well, and out stays null.
  palette.CopyPalette(colors, 256);
  EXPECT_EQ(module_.Encode(&palette, &out, &size, 75, nullptr, 0, nullptr), 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(JpegModuleTest, EncodeWritesProfileExifAndAuthorMarkers) {
  Bytes packed;
  CQX_DIBitmap* bitmap = TestBitmap(16, 16, 0x018, &packed, 3);
  ASSERT_NE(bitmap, nullptr);
  // A profile of exactly one chunk's size becomes two chunks, the second empty.
  Bytes profile(65519);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7);
  // At 70000 bytes, the EXIF data is more than one marker can hold, so it is expected to span two
  // APP1 markers.
  Bytes exif(70000);
  for (size_t i = 0; i < exif.size(); ++i) exif[i] = static_cast<uint8_t>(i % 251);
  CCodec_ExifStore store;
  ASSERT_TRUE(store.SetRawBytes(exif.data(), static_cast<uint32_t>(exif.size())));
  CCodec_ImageAttributes attributes;
  attributes.exif = &store;
  // A 300-character author is expected to be read back cut to 255 characters.
  attributes.author = CQX_ByteStr(std::string(300, 'w').c_str());
  std::memcpy(attributes.date_time, "2026:12:12 14:45:00", 19);
  attributes.x_resolution = 200;
  attributes.y_resolution = 100;
  attributes.resolution_unit = 2;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(module_.Encode(bitmap, &out, &size, 75, profile.data(),
                           static_cast<uint32_t>(profile.size()), &attributes),
            1);
  Bytes jpeg(out, out + size);
  QX_Free(out, 0);
  delete bitmap;

  int app1 = 0, app2 = 0, app3 = 0;
  for (const auto& marker : Markers(jpeg)) {
    if (marker.first == 0xE1) app1++;
    if (marker.first == 0xE2) {
      app2++;
      // Payload byte 13 is the chunk count; it follows the 12-byte identifier and sequence byte
      // 12. The first chunk holds 14 header bytes plus all 65519 profile bytes, and the second
      // holds only the header.
      EXPECT_EQ(marker.second[13], 2);
      EXPECT_EQ(marker.second.size(), app2 == 1 ? 14u + 65519u : 14u);
    }
    if (marker.first == 0xE3) app3++;
    // Quality 75 keeps the default tables: first entries 8 (luminance) and 9 (chrominance).
    if (marker.first == 0xDB) {
      EXPECT_EQ(marker.second[1], marker.second[0] == 0 ? 8 : 9);
    }
  }
  EXPECT_EQ(app1, 2);
  EXPECT_EQ(app2, 2);
  EXPECT_EQ(app3, 1);

  CCodec_ExifStore read_store;
  CCodec_ImageAttributes read;
  read.exif = &read_store;
  uint8_t* icc = nullptr;
  uint32_t icc_size = 0;
  ASSERT_EQ(module_.LoadInfo(jpeg.data(), static_cast<uint32_t>(jpeg.size()), nullptr, nullptr,
                             nullptr, nullptr, nullptr, &icc, &icc_size, &read),
            1);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(Bytes(icc, icc + icc_size), profile);
  QX_Free(icc, 0);
  EXPECT_EQ(Bytes(read_store.GetRawBytes(), read_store.GetRawBytes() + read_store.GetRawSize()),
            exif);
  EXPECT_EQ(std::string(read.author.c_str()), std::string(255, 'w'));
  EXPECT_EQ(std::string(read.date_time, 19), "2026:12:12 14:45:00");
  EXPECT_EQ(read.x_resolution, 200);
  EXPECT_EQ(read.y_resolution, 100);
  EXPECT_EQ(read.resolution_unit, 2);

  if (codec_test::HostToolsAvailable()) {
    std::string base = ::testing::TempDir() + "jpeg_enc_meta";
    ASSERT_TRUE(codec_test::WriteFile(base + ".jpg", jpeg));
    ASSERT_TRUE(codec_test::WriteFile(base + ".raw", packed));
    ASSERT_TRUE(codec_test::WriteFile(base + ".icc", profile));
    std::string command = std::string("/usr/bin/python3 ") + CODEC_TEST_SOURCE_DIR +
                          "/check_encoded_jpeg.py " + base + ".jpg " + base + ".raw 16 16 RGB 6 " +
                          base + ".icc";
    EXPECT_EQ(codec_test::RunHostCommand(command), 0) << command;
  }
}

TEST_F(JpegModuleTest, PushReaderDecodesFedBlocks) {
  Bytes data = Fixture("progressive.jpg");
  Bytes expected = Fixture("progressive.jpg.-.raw");
  void* context = module_.StartProgressive();
  ASSERT_NE(context, nullptr);
  // The caller keeps what was not consumed and adds the next block of 100 bytes.
  Bytes pending;
  size_t fed = 0;
  // Rebuilds pending from the unconsumed tail plus up to 100 new bytes. The tail is copied before
  // the swap because avail points into the old buffer. Returns false once the file is used up,
  // which fails the waiting loops.
  auto feed = [&]() {
    const uint8_t* avail = nullptr;
    uint32_t left = module_.GetAvailInput(context, &avail);
    Bytes next = left ? Bytes(avail, avail + left) : Bytes();
    size_t take = std::min<size_t>(100, data.size() - fed);
    next.insert(next.end(), data.begin() + fed, data.begin() + fed + take);
    fed += take;
    pending.swap(next);
    module_.InputData(context, pending.data(), static_cast<uint32_t>(pending.size()));
    return take > 0;
  };
  int width = 0, height = 0, components = 0;
  int header;
  feed();
  // ReadHeader returns 2 while it needs more input and 0 once the header is read.
  while ((header = module_.ReadHeader(context, &width, &height, &components, nullptr)) == 2) {
    ASSERT_TRUE(feed());
  }
  ASSERT_EQ(header, 0);
  EXPECT_EQ(width, 67);
  EXPECT_EQ(height, 45);
  EXPECT_EQ(components, 3);
  while (!module_.StartScanline(context, 1)) ASSERT_TRUE(feed());
  Bytes row(67 * 3);
  for (int y = 0; y < 45; ++y) {
    while (!module_.ReadScanline(context, row.data())) ASSERT_TRUE(feed());
    ASSERT_EQ(0, std::memcmp(row.data(), expected.data() + y * row.size(), row.size())) << y;
  }
  module_.FinishProgressive(context);

  // Garbage is an error, and later calls keep failing without touching freed state.
  context = module_.StartProgressive();
  ASSERT_NE(context, nullptr);
  Bytes text(300, 'x');
  module_.InputData(context, text.data(), static_cast<uint32_t>(text.size()));
  // After the error, ReadHeader keeps returning 1 and StartScanline returns 0.
  EXPECT_EQ(module_.ReadHeader(context, &width, &height, &components, nullptr), 1);
  EXPECT_EQ(module_.ReadHeader(context, &width, &height, &components, nullptr), 1);
  EXPECT_EQ(module_.StartScanline(context, 1), 0);
  module_.FinishProgressive(context);
}

// Counts the calls that reach it and answers with recognisable values.
class FakeProvider : public ICodec_JpegProvider {
 public:
  // Returns itself as the handle, so DestroyDecoder can check that the same object comes back.
  void* CreateDecoder(uint8_t*, uint32_t, int, int, int, int) override {
    calls++;
    return this;
  }
  void DestroyDecoder(void* handle) override {
    calls++;
    EXPECT_EQ(handle, this);
  }
  void DownScale(void*, int, int) override { calls++; }
  int Rewind(void*) override {
    calls++;
    return 1;
  }
  const uint8_t* DecodeNextLine(void*) override {
    calls++;
    return line;
  }
  int GetSourceOffset(void*) override {
    calls++;
    return 77;
  }
  int LoadInfo(const uint8_t*, uint32_t, int* width, int*, int*, int*, int*, uint8_t**, uint32_t*,
               CCodec_ImageAttributes*) override {
    calls++;
    *width = 1234;
    return 1;
  }
  int Encode(const CQX_DIBSource*, uint8_t**, uint32_t* size, int, const uint8_t*, uint32_t,
             const CCodec_ImageAttributes*) override {
    calls++;
    *size = 99;
    return 1;
  }
  void* StartProgressive() override {
    calls++;
    return this;
  }
  void FinishProgressive(void*) override { calls++; }
  void InputData(void*, const uint8_t*, uint32_t) override { calls++; }
  int ReadHeader(void*, int*, int*, int*, CCodec_ImageAttributes*) override {
    calls++;
    return 2;
  }
  int StartScanline(void*, int) override {
    calls++;
    return 1;
  }
  int ReadScanline(void*, uint8_t*) override {
    calls++;
    return 1;
  }
  uint32_t GetAvailInput(void*, const uint8_t**) override {
    calls++;
    return 5;
  }

  int calls = 0;
  // DecodeNextLine returns this array, so the test can compare pointers.
  uint8_t line[8] = {1, 2, 3};
};

TEST_F(JpegModuleTest, InstalledProviderTakesEveryOperation) {
  FakeProvider provider;
  module_.SetProvider(&provider);
  uint8_t data[4] = {0, 0, 0, 0};
  // With a provider installed, CreateDecoder goes to the provider even for these 4 zero bytes.
  ICodec_ScanlineDecoder* decoder = module_.CreateDecoder(data, 4, 2, 2, 3, 1);
  ASSERT_NE(decoder, nullptr);
  decoder->DownScale(1, 1);
  // GetScanline(0) costs two provider calls, Rewind and DecodeNextLine, as the count below shows.
  EXPECT_EQ(decoder->GetScanline(0), provider.line);
  EXPECT_EQ(decoder->GetSourceOffset(), 77);
  delete decoder;
  EXPECT_EQ(provider.calls, 6);  // create, down-scale, rewind, decode, offset, destroy

  int width = 0;
  EXPECT_EQ(module_.LoadInfo(data, 4, &width, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            1);
  EXPECT_EQ(width, 1234);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // Encode reaches the provider even with a null bitmap.
  EXPECT_EQ(module_.Encode(nullptr, &out, &size, 75, nullptr, 0, nullptr), 1);
  EXPECT_EQ(size, 99u);
  void* context = module_.StartProgressive();
  EXPECT_EQ(context, &provider);
  module_.InputData(context, data, 4);
  int w, h, c;
  EXPECT_EQ(module_.ReadHeader(context, &w, &h, &c, nullptr), 2);
  EXPECT_EQ(module_.StartScanline(context, 1), 1);
  EXPECT_EQ(module_.ReadScanline(context, data), 1);
  EXPECT_EQ(module_.GetAvailInput(context, nullptr), 5u);
  module_.FinishProgressive(context);
  // The nine further calls are LoadInfo, Encode and the seven progressive operations.
  EXPECT_EQ(provider.calls, 6 + 9);
}

}  // namespace

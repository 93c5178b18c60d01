/*
 * Tests the CCITT fax module against fixtures written by Ghostscript, against hand-built bit
 * streams and against random bytes. The fixture cases come from a manifest whose lines each name a
 * coded file, a file of expected packed rows and the decoder parameters. The other tests build
 * inputs with FromBits and check output with ToBits or RowMatches, which all address bits most
 * significant first. Decoding goes through both the scanline decoder from CreateDecoder and the
 * whole-image Codec_FaxG4Decode, and encoded buffers come from the engine's allocator and are
 * released with QX_Free.
 */
#include "codec/fax_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using codec_test::Bytes;
using codec_test::FixturePath;
using codec_test::ReadFile;

// One manifest line: the coded file's name without its .fax suffix, the expected-rows file, then
// the seven integers in this order.
struct FaxCase {
  std::string name;
  std::string bits;
  int width, height, k, eol, align, black1, eob;
};

std::vector<FaxCase> FaxCases() {
  std::vector<FaxCase> cases;
  std::ifstream in(FixturePath("fax_manifest.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    FaxCase c;
    // A line that fails to yield all nine fields is dropped; a missing manifest gives no cases,
    // and the test then skips.
    if (fields >> c.name >> c.bits >> c.width >> c.height >> c.k >> c.eol >> c.align >> c.black1 >>
        c.eob) {
      cases.push_back(c);
    }
  }
  return cases;
}

// Bytes from a text of '0' and '1', padded with zero bits.
Bytes FromBits(const std::string& text) {
  // For example "10011" makes one byte: bits 0, 3 and 4 set 0x80, 0x10 and 0x08, giving 0x98.
  Bytes out((text.size() + 7) / 8, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return out;
}

std::string ToBits(const uint8_t* data, size_t size) {
  std::string text;
  // Bit i is bit 7 − i % 8 of byte i / 8, so a byte of 0x80 reads "10000000".
  for (size_t i = 0; i < size * 8; ++i) text += ((data[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return text;
}

// Compares a decoded row with the expected packed row, ignoring padding bits.
::testing::AssertionResult RowMatches(const uint8_t* row, const uint8_t* expected, int width) {
  for (int x = 0; x < width; ++x) {
    // Pixel x is bit 7 − x % 8 of byte x / 8; bits past width in the last byte are never read.
    int got = (row[x / 8] >> (7 - x % 8)) & 1;
    int want = (expected[x / 8] >> (7 - x % 8)) & 1;
    if (got != want) return ::testing::AssertionFailure() << "pixel " << x << " differs";
  }
  return ::testing::AssertionSuccess();
}

class FaxModuleTest : public ::testing::Test {
 protected:
  CCodec_FaxModule module_;
};

TEST_F(FaxModuleTest, DecodesWhatAnIndependentEncoderWrote) {
  std::vector<FaxCase> cases = FaxCases();
  if (cases.empty()) GTEST_SKIP() << "no fax fixtures (ghostscript missing)";
  for (const FaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data, bits;
    ASSERT_TRUE(ReadFile(FixturePath(c.name + ".fax"), &data));
    ASSERT_TRUE(ReadFile(FixturePath(c.bits), &bits));
    // Columns and Rows of 0 fall back to the image size.
    bool use_image_size = c.k == 0;
    ICodec_ScanlineDecoder* decoder = module_.CreateDecoder(
        data.data(), static_cast<uint32_t>(data.size()), c.width, c.height, c.k, c.eol != 0,
        c.align != 0, c.black1 != 0, use_image_size ? 0 : c.width, use_image_size ? 0 : c.height);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetWidth(), c.width);
    EXPECT_EQ(decoder->GetHeight(), c.height);
    EXPECT_EQ(decoder->GetComponentCount(), 1);
    EXPECT_EQ(decoder->GetBitsPerComponent(), 1);
    // Expected rows are stored back to back at this stride, for example 38 bytes for 300 pixels.
    int row_bytes = (c.width + 7) / 8;
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* row = decoder->GetScanline(y);
      ASSERT_NE(row, nullptr) << "row " << y;
      ASSERT_TRUE(RowMatches(row, bits.data() + y * row_bytes, c.width)) << "row " << y;
    }
    EXPECT_GT(decoder->GetSourceOffset(), 0);
    // After all rows the decoder has consumed some input and reports no offset past the end.
    EXPECT_LE(decoder->GetSourceOffset(), static_cast<int>(data.size()));
    // Going back rewinds and decodes the same rows again.
    const uint8_t* again = decoder->GetScanline(3);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(RowMatches(again, bits.data() + 3 * row_bytes, c.width));
    delete decoder;
  }
}

TEST_F(FaxModuleTest, WholeImageGroup4DecodeAdvancesTheBitPosition) {
  Bytes data, bits;
  if (!ReadFile(FixturePath("g4.fax"), &data)) GTEST_SKIP() << "no fax fixtures";
  ASSERT_TRUE(ReadFile(FixturePath("fax_page.bits"), &bits));
  const int width = 300, height = 40, row_bytes = (width + 7) / 8;
  Bytes out(static_cast<size_t>(row_bytes) * height, 0);
  int bit_position = 0;
  Codec_FaxG4Decode(data.data(), static_cast<uint32_t>(data.size()), &bit_position, out.data(),
                    width, height, 0);
  for (int y = 0; y < height; ++y) {
    ASSERT_TRUE(RowMatches(out.data() + y * row_bytes, bits.data() + y * row_bytes, width))
        << "row " << y;
  }
  // The whole image should use the data up to its last byte: the final bit position falls inside
  // that byte or at its end.
  EXPECT_GT(bit_position, (static_cast<int>(data.size()) - 1) * 8);
  EXPECT_LE(bit_position, static_cast<int>(data.size()) * 8);
}

TEST_F(FaxModuleTest, Group4EncodingMatchesAnIndependentEncoder) {
  Bytes reference, bits;
  if (!ReadFile(FixturePath("g4.fax"), &reference)) GTEST_SKIP() << "no fax fixtures";
  ASSERT_TRUE(ReadFile(FixturePath("fax_page.bits"), &bits));
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // 38 is the pitch of a 300-pixel row; a result of 1 reports success, and out is then released
  // here with QX_Free.
  ASSERT_EQ(module_.Encode(bits.data(), 300, 40, 38, &out, &size), 1);
  ASSERT_NE(out, nullptr);
  // The mode choice of T.6 is fixed, so both encoders write the same bits.
  EXPECT_EQ(Bytes(out, out + size), reference);
  // And the decoder reads them back.
  ICodec_ScanlineDecoder* decoder =
      module_.CreateDecoder(out, size, 300, 40, -1, false, false, false, 300, 40);
  ASSERT_NE(decoder, nullptr);
  for (int y = 0; y < 40; ++y) {
    const uint8_t* row = decoder->GetScanline(y);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(RowMatches(row, bits.data() + y * 38, 300)) << "row " << y;
  }
  delete decoder;
  QX_Free(out, 0);
}

TEST_F(FaxModuleTest, EncodedGroup4IsReadBackByGhostscript) {
  Bytes bits;
  if (!codec_test::HostToolsAvailable()) GTEST_SKIP() << "host tools not available";
  if (!ReadFile(FixturePath("fax_wide.bits"), &bits)) GTEST_SKIP() << "no fax fixtures";
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // 375 bytes hold one 3000-pixel row, wide enough that its white runs need the extended make-up
  // codes.
  ASSERT_EQ(module_.Encode(bits.data(), 3000, 6, 375, &out, &size), 1);
  std::string encoded = ::testing::TempDir() + "fax_wide_ours.fax";
  std::string decoded = ::testing::TempDir() + "fax_wide_ours.bits";
  ASSERT_TRUE(codec_test::WriteFile(encoded, Bytes(out, out + size)));
  QX_Free(out, 0);
  // The PostScript program reads the coded file through CCITTFaxDecode with the same K, Columns
  // and Rows and copies the result in 4096-byte reads to the output file, which is then compared
  // with the original rows.
  std::string program = "/inf (" + encoded + ") (r) file def /outf (" + decoded +
                        ") (w) file def /f inf << /K -1 /Columns 3000 /Rows 6 >> "
                        "/CCITTFaxDecode filter def /buf 4096 string def "
                        "{ f buf readstring exch outf exch writestring not { exit } if } loop "
                        "f closefile outf closefile";
  // Ghostscript refuses file access in its SAFER mode, so -dNOSAFER is needed for the program to
  // open both files.
  ASSERT_EQ(codec_test::RunHostCommand("gs -q -dNOSAFER -dNODISPLAY -dBATCH -c '" + program + "'"),
            0);
  Bytes back;
  ASSERT_TRUE(ReadFile(decoded, &back));
  EXPECT_EQ(back, bits);
}

TEST_F(FaxModuleTest, EncodesSingleRowsWithTheExpectedCodes) {
  // An all-white row against the all-white reference line is one vertical-0 code.
  Bytes white(13, 0xFF);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(module_.Encode(white.data(), 100, 1, 13, &out, &size), 1);
  ASSERT_EQ(size, 1u);
  // The single 1 bit of vertical-0 sits in the top bit, and the rest of the byte is zero padding.
  EXPECT_EQ(out[0], 0x80);
  QX_Free(out, 0);

  // 3000 white pixels then 10 black: horizontal, 2560 + 384 + 56 white, 10 black.
  Bytes row(377, 0xFF);
  // Clearing a bit makes that pixel black, since set bits are white in these rows.
  for (int x = 3000; x < 3010; ++x) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  ASSERT_EQ(module_.Encode(row.data(), 3010, 1, 377, &out, &size), 1);
  std::string expected =
      "001"
      "000000011111"
      "00110111"
      "01011001"
      "0000100";
  // Only the first 38 bits are compared: 3 for the mode, 12, 8 and 8 for the white run and 7 for
  // the black run.
  EXPECT_EQ(ToBits(out, size).substr(0, expected.size()), expected);
  QX_Free(out, 0);
}

TEST_F(FaxModuleTest, RejectsUnusableGeometry) {
  uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Zero width, zero height and a negative column count each make CreateDecoder return null.
  EXPECT_EQ(module_.CreateDecoder(data, 4, 0, 10, -1, false, false, false, 0, 0), nullptr);
  EXPECT_EQ(module_.CreateDecoder(data, 4, 10, 0, -1, false, false, false, 0, 0), nullptr);
  EXPECT_EQ(module_.CreateDecoder(data, 4, 10, 10, -1, false, false, false, -5, 0), nullptr);
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // Encode returns 0 for a zero width, as it does below where 64 pixels need 8 bytes a row but the
  // pitch is 4.
  EXPECT_EQ(module_.Encode(data, 0, 1, 4, &out, &size), 0);
  EXPECT_EQ(module_.Encode(data, 64, 1, 4, &out, &size), 0);  // pitch shorter than a row
}

TEST_F(FaxModuleTest, Group4DataEndingOnTheLastLineGivesNoFurtherLine) {
  // Eight white rows are eight vertical-0 codes: exactly one byte.
  uint8_t data[1] = {0xFF};
  ICodec_ScanlineDecoder* decoder =
      module_.CreateDecoder(data, 1, 100, 8, -1, false, false, false, 100, 8);
  ASSERT_NE(decoder, nullptr);
  for (int y = 0; y < 8; ++y) {
    const uint8_t* row = decoder->GetScanline(y);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 0xFF);
  }
  // Row 8 is past the height of 8, so no line comes back.
  EXPECT_EQ(decoder->GetScanline(8), nullptr);
  // The eight one-bit codes fill the single byte exactly, so the offset stops at 1.
  EXPECT_EQ(decoder->GetSourceOffset(), 1);
  delete decoder;
}

TEST_F(FaxModuleTest, ExtensionCodeIsSkipped) {
  // Extension with its three bits, then horizontal white 4 / black 4, then vertical 0.
  Bytes data = FromBits(
      "0000001"
      "000"
      "001"
      "1011"
      "011"
      "1");
  ICodec_ScanlineDecoder* decoder = module_.CreateDecoder(
      data.data(), static_cast<uint32_t>(data.size()), 16, 1, -1, false, false, false, 16, 1);
  ASSERT_NE(decoder, nullptr);
  const uint8_t* row = decoder->GetScanline(0);
  ASSERT_NE(row, nullptr);
  // White 4 then black 4 is 11110000 in the first byte; the final vertical-0 on the all-white
  // reference line keeps the rest white.
  EXPECT_EQ(row[0], 0xF0);
  EXPECT_EQ(row[1], 0xFF);
  delete decoder;
}

TEST_F(FaxModuleTest, ByteAlignmentNeedsZeroFillBits) {
  // Two one-dimensional rows of 8: white 8, then white 2 / black 2 / white 4.
  const std::string first = "10011";
  const std::string second =
      "0111"
      "11"
      "1011";
  struct Case {
    const char* fill;
    bool second_row_intact;
  } cases[] = {{"000", true}, {"100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    Bytes data = FromBits(first + c.fill + second);
    ICodec_ScanlineDecoder* decoder = module_.CreateDecoder(
        data.data(), static_cast<uint32_t>(data.size()), 8, 2, 0, false, true, false, 8, 2);
    ASSERT_NE(decoder, nullptr);
    const uint8_t* row = decoder->GetScanline(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 0xFF);
    row = decoder->GetScanline(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0] == 0xCF, c.second_row_intact);
    delete decoder;
  }
}

// A 2-D line whose a0 steps left (vertical left 3 onto a change just right of a0) draws a black
// run over one already drawn. The next line copies it with vertical-0 codes, so it is right only
// if the reference line's changing elements were taken from the line as drawn.
TEST_F(FaxModuleTest, OverlappingBlackRunsLeaveATrueReferenceLine) {
  const Bytes data = FromBits(
      // H white 11 black 1, V0: black [11, 12).
      "001010000101"
      // H white 5 black 5: black [5, 10); VL3 takes a0 back to 8; V0 draws black [8, 12); V0.
      "00111000011000001011"
      // V0 three times: a copy of the line above.
      "111");
  const uint8_t expected[4] = {0xF8, 0x0F, 0xFF, 0xFF};  // bit 1 white: black [5, 12)
  ICodec_ScanlineDecoder* decoder = module_.CreateDecoder(
      data.data(), static_cast<uint32_t>(data.size()), 32, 3, -1, false, false, false, 0, 0);
  ASSERT_NE(decoder, nullptr);
  for (int y = 1; y < 3; ++y) {
    const uint8_t* line = decoder->GetScanline(y);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(RowMatches(line, expected, 32)) << "line " << y;
  }
  delete decoder;
  Bytes image(4 * 3);
  int bit_position = 0;
  // The whole-image decoder, read back at a 4-byte stride, must build the same lines as the
  // scanline decoder.
  Codec_FaxG4Decode(data.data(), static_cast<uint32_t>(data.size()), &bit_position, image.data(),
                    32, 3, 4);
  EXPECT_TRUE(RowMatches(image.data() + 4, expected, 32));
  EXPECT_TRUE(RowMatches(image.data() + 8, expected, 32));
}

TEST_F(FaxModuleTest, GarbageNeverReadsOutsideTheData) {
  Bytes data(257);
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    for (uint8_t& b : data) {
      // A fixed linear congruential sequence makes the garbage the same on every run.
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    // K cycles through −1, 0 and 1, odd rounds offer all 257 bytes and even rounds only 3, and
    // bits 2, 3 and 4 of the round toggle the three flags.
    int k = round % 3 - 1;
    ICodec_ScanlineDecoder* decoder =
        module_.CreateDecoder(data.data(), static_cast<uint32_t>(round % 2 ? data.size() : 3), 77,
                              30, k, round & 4, round & 8, round & 16, 0, 0);
    ASSERT_NE(decoder, nullptr);
    // Rows are fetched only to drive the decoder; their contents are not checked.
    for (int y = 0; y < 30; ++y) decoder->GetScanline(y);
    EXPECT_LE(decoder->GetSourceOffset(), static_cast<int>(data.size()));
    delete decoder;
    // Starting the whole-image decode at bit position round moves the start across byte
    // boundaries.
    int bit_position = round;
    Bytes out(10 * 30);
    Codec_FaxG4Decode(data.data(), static_cast<uint32_t>(data.size()), &bit_position, out.data(),
                      77, 30, 10);
    EXPECT_LE(bit_position, static_cast<int>(data.size()) * 8);
  }
}

}  // namespace

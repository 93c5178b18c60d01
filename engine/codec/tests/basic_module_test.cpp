/*
 * Tests for the run-length and ASCII85 encoders and the run-length scanline decoder of
 * CCodec_BasicModule. Encoder output is checked byte for byte on short inputs and round-tripped
 * through a reference decoder kept in the test. Decoder tests build PackBits streams by hand and
 * trace seeking, rewinding, caching and pausing through GetScanline and SkipToScanline. The last
 * two tests compare against fixture files and host decoders and skip when these are absent.
 */
#include "codec/basic_module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one encoder, expects 1, copies its output and frees the encoder's buffer with QX_Free.
Bytes Encode(bool a85, const Bytes& input) {
  CCodec_BasicModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  int ok =
      a85 ? module.A85Encode(input.data(), static_cast<uint32_t>(input.size()), &out, &size)
          : module.RunLengthEncode(input.data(), static_cast<uint32_t>(input.size()), &out, &size);
  EXPECT_EQ(ok, 1);
  Bytes result(out, out + size);
  QX_Free(out, 0);
  return result;
}

// Reference PackBits decoder, written from the format's definition.
Bytes RunLengthDecode(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size();) {
    // Codes below 128 copy the next op + 1 bytes, codes above 128 repeat the next byte 257 - op
    // times, and 128 ends the data; for example, 254 gives three copies.
    uint8_t op = data[i++];
    if (op == 128) break;
    if (op < 128) {
      out.insert(out.end(), data.begin() + i, data.begin() + i + op + 1);
      i += op + 1;
    } else {
      out.insert(out.end(), 257 - op, data[i++]);
    }
  }
  return out;
}

TEST(RunLengthEncode, KnownSequences) {
  // Three A's become 254 'A', the lone B a one-byte literal 0 'B', then the end code; X and Y form
  // a two-byte literal (1), the two Z's a two-copy repeat (255).
  EXPECT_EQ(Encode(false, {'A', 'A', 'A', 'B'}), (Bytes{254, 'A', 0, 'B', 128}));
  EXPECT_EQ(Encode(false, {'X', 'Y', 'Z', 'Z'}), (Bytes{1, 'X', 'Y', 255, 'Z', 128}));
  // Empty input still gets the end code.
  EXPECT_EQ(Encode(false, {}), (Bytes{128}));
}

TEST(RunLengthEncode, RoundTripsLongRunsAndLiterals) {
  Bytes input;
  // One code covers at most 128 bytes, so each 300-byte stretch must be split into several codes.
  for (int i = 0; i < 300; ++i) input.push_back(7);             // repeat longer than a segment
  for (int i = 0; i < 300; ++i) input.push_back(i * 31 % 251);  // literal longer than a segment
  input.push_back(9);
  input.push_back(9);
  Bytes encoded = Encode(false, input);
  EXPECT_EQ(encoded.back(), 128);
  EXPECT_EQ(RunLengthDecode(encoded), input);
}

TEST(A85Encode, KnownSequences) {
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // Four zero bytes become the single z, a final group of n bytes gives n + 1 characters (one byte
  // gives two, three bytes give four), and every output ends in ~>.
  EXPECT_EQ(text(Encode(true, {0, 0, 0, 0})), "z~>");
  EXPECT_EQ(text(Encode(true, {0})), "!!~>");
  EXPECT_EQ(text(Encode(true, {'M', 'a', 'n', ' '})), "9jqo^~>");
  EXPECT_EQ(text(Encode(true, {'M', 'a', 'n'})), "9jqo~>");
}

TEST(A85Encode, BreaksLinesAfterSeventyFiveCharacters) {
  // 0xAB bytes avoid the z shortcut: 16 groups give 80 characters, a line break after the 75th,
  // and 2 more for ~>.
  Bytes input(64, 0xAB);  // 16 groups of 5 characters
  std::string text;
  for (uint8_t c : Encode(true, input)) text.push_back(static_cast<char>(c));
  EXPECT_EQ(text.find("\r\n"), 75u);
  EXPECT_EQ(text.size(), 80u + 2 + 2);
}

class RunLengthDecoderTest : public ::testing::Test {
 protected:
  ICodec_ScanlineDecoder* Make(const Bytes& data, int width, int height) {
    // source_ keeps the bytes for the fixture's lifetime, since the decoder is given only their
    // address.
    source_ = data;
    return module_.CreateRunLengthDecoder(source_.data(), static_cast<uint32_t>(source_.size()),
                                          width, height, 1, 8);
  }
  // Eight lines of four bytes, line n filled with n + 1.
  static Bytes EightLinesOfFour() {
    Bytes data;
    for (int line = 0; line < 8; ++line) {
      // Code 253 repeats the next byte four times, one full line.
      data.push_back(static_cast<uint8_t>(257 - 4));
      data.push_back(static_cast<uint8_t>(line + 1));
    }
    data.push_back(128);
    return data;
  }
  CCodec_BasicModule module_;
  Bytes source_;
};

TEST_F(RunLengthDecoderTest, RepeatContinuesAcrossLines) {
  // 200 repeated bytes over lines of 150: 150 on the first line, 50 on the next.
  Bytes data = {static_cast<uint8_t>(257 - 128),
                5,
                static_cast<uint8_t>(257 - 72),
                5,
                0,
                6,
                static_cast<uint8_t>(257 - 99),
                0,
                128};
  ICodec_ScanlineDecoder* decoder = Make(data, 150, 2);
  ASSERT_NE(decoder, nullptr);
  const uint8_t* line0 = decoder->GetScanline(0);
  ASSERT_NE(line0, nullptr);
  for (int i = 0; i < 150; ++i) ASSERT_EQ(line0[i], 5) << i;
  const uint8_t* line1 = decoder->GetScanline(1);
  ASSERT_NE(line1, nullptr);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(line1[i], 5) << i;
  EXPECT_EQ(line1[50], 6);
  delete decoder;
}

TEST_F(RunLengthDecoderTest, ShortStreamGivesNoDecoder) {
  // Operations summing to one byte less than the image.
  EXPECT_EQ(Make({static_cast<uint8_t>(257 - 9), 1, 128}, 10, 1), nullptr);
  ICodec_ScanlineDecoder* decoder = Make({static_cast<uint8_t>(257 - 10), 1, 128}, 10, 1);
  EXPECT_NE(decoder, nullptr);
  delete decoder;
}

TEST_F(RunLengthDecoderTest, LastLineRuleAndRewind) {
  ICodec_ScanlineDecoder* decoder = Make(EightLinesOfFour(), 4, 8);
  ASSERT_NE(decoder, nullptr);
  const uint8_t* five = decoder->GetScanline(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five[0], 6);
  // next_line_ is 6, so the last decoded line comes back as the same pointer.
  EXPECT_EQ(decoder->GetScanline(5), five);
  EXPECT_EQ(decoder->GetScanline(7)[3], 8);
  EXPECT_EQ(decoder->GetScanline(3)[0], 4);  // backwards: rewinds and decodes again
  decoder->DownScale(4, 8);
  EXPECT_EQ(decoder->GetScanline(6)[0], 7);
  const uint8_t* cached2 = decoder->GetScanline(2);
  EXPECT_EQ(cached2[0], 3);
  EXPECT_EQ(decoder->GetScanline(-1), nullptr);
  delete decoder;
}

// The pause object is asked after each skipped line; a stop leaves the rest to the next call.
TEST_F(RunLengthDecoderTest, SkipToScanlineStopsWhenThePauseObjectAsks) {
  struct StopOnce : IQX_PauseCheck {
    int asked = 0;
    // Asks for a pause only on the second question.
    bool ShouldPause() override { return ++asked == 2; }
  };
  ICodec_ScanlineDecoder* decoder = Make(EightLinesOfFour(), 4, 8);
  ASSERT_NE(decoder, nullptr);
  StopOnce pause;
  EXPECT_EQ(decoder->SkipToScanline(6, &pause), 1);
  EXPECT_EQ(pause.asked, 2);
  EXPECT_EQ(decoder->SkipToScanline(6, &pause), 0);
  EXPECT_EQ(pause.asked, 6);
  EXPECT_EQ(decoder->GetScanline(6)[0], 7);
  EXPECT_EQ(decoder->SkipToScanline(3, nullptr), 0);
  EXPECT_EQ(decoder->GetScanline(3)[0], 4);
  delete decoder;
}

}  // namespace

namespace {

TEST(RunLengthDecoder, ReadsGhostscriptOutput) {
  codec_test::Bytes plain;
  codec_test::Bytes packed;
  if (!codec_test::ReadFile(codec_test::FixturePath("rle_plain.bin"), &plain) ||
      !codec_test::ReadFile(codec_test::FixturePath("rle_gs.rle"), &packed)) {
    GTEST_SKIP() << "no fixtures";
  }
  CCodec_BasicModule module;
  ICodec_ScanlineDecoder* decoder = module.CreateRunLengthDecoder(
      packed.data(), static_cast<uint32_t>(packed.size()), 150, 40, 1, 8);
  ASSERT_NE(decoder, nullptr);
  for (int y : {0, 1, 2, 17, 5, 39}) {
    const uint8_t* line = decoder->GetScanline(y);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::memcmp(line, plain.data() + 150 * y, 150), 0) << "line " << y;
  }
  // The packed data must have been read up to at least its last byte.
  EXPECT_GE(decoder->GetSourceOffset(), static_cast<int>(packed.size()) - 1);
  delete decoder;
}

// Our encoders' output, read back by ghostscript's RunLengthDecode and Python's a85decode.
TEST(BasicEncoders, IndependentDecodersReadOurOutput) {
  if (!codec_test::HostToolsAvailable()) GTEST_SKIP() << "needs the host's tools";
  codec_test::Bytes plain;
  // Runs of three zeros between varying bytes, then 300 repeats and two more bytes: 5302 in all,
  // two past a multiple of four.
  for (int i = 0; i < 5000; ++i) plain.push_back(static_cast<uint8_t>(i % 7 < 3 ? 0 : i * 13 / 5));
  plain.insert(plain.end(), 300, 0x42);
  plain.push_back(1);
  plain.push_back(2);  // leaves a final partial ASCII85 group
  CCodec_BasicModule module;
  const std::string base = codec_test::FixturePath("basic_encoders");
  uint8_t* out = nullptr;
  uint32_t size = 0;

  ASSERT_EQ(module.RunLengthEncode(plain.data(), static_cast<uint32_t>(plain.size()), &out, &size),
            1);
  ASSERT_TRUE(codec_test::WriteFile(base + ".rle", codec_test::Bytes(out, out + size)));
  QX_Free(out, 0);
  // The PostScript reads through the RunLengthDecode filter in 4096-byte pieces and writes each to
  // the .out file, leaving the loop on the first short read.
  std::string program = "/inf (" + base + ".rle) (r) file /RunLengthDecode filter def /outf (" +
                        base +
                        ".rle.out) (w) file def /buf 4096 string def "
                        "{ inf buf readstring exch outf exch writestring not { exit } if } loop "
                        "outf closefile";
  // -dNOSAFER lets the PostScript program open files.
  ASSERT_EQ(codec_test::RunHostCommand("gs -q -dNOPAUSE -dBATCH -dNOSAFER -sDEVICE=nullpage -c '" +
                                       program + "'"),
            0);
  codec_test::Bytes back;
  ASSERT_TRUE(codec_test::ReadFile(base + ".rle.out", &back));
  EXPECT_TRUE(back == plain);

  ASSERT_EQ(module.A85Encode(plain.data(), static_cast<uint32_t>(plain.size()), &out, &size), 1);
  ASSERT_TRUE(codec_test::WriteFile(base + ".a85", codec_test::Bytes(out, out + size)));
  QX_Free(out, 0);
  // adobe=True makes a85decode expect the ~> ending the encoder writes.
  ASSERT_EQ(codec_test::RunHostCommand(
                "/usr/bin/python3 -c \"import base64,sys; open(sys.argv[2],'wb').write("
                "base64.a85decode(open(sys.argv[1],'rb').read(), adobe=True))\" '" +
                base + ".a85' '" + base + ".a85.out'"),
            0);
  ASSERT_TRUE(codec_test::ReadFile(base + ".a85.out", &back));
  EXPECT_TRUE(back == plain);
}

}  // namespace

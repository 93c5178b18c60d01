#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "jpx/jk_block_decoder.h"
#include "jpx/jk_mq_decoder.h"
#include "jpx_blocks.h"
#include "jpx_opj_blocks.h"

// Failures name the fixture rather than dumping its bytes.
void PrintTo(const block_fixture& fixture, std::ostream* os) { *os << fixture.name; }

namespace {

// The published MQ-coder test sequence: 256 decisions in one context starting at state 0.
const QX_BYTE kMqTestCode[] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                               0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                               0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};
const QX_BYTE kMqTestDecisions[] = {
    0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA,
    0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7, 0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};

TEST(MqDecoderTest, DecodesThePublishedTestSequence) {
  std::vector<QX_BYTE> buffer(kMqTestCode, kMqTestCode + sizeof(kMqTestCode));
  buffer.push_back(0x5A);  // the two bytes behind the segment must come back unchanged
  buffer.push_back(0xA5);
  jk_mq_decoder coder;
  coder.start(buffer.data(), static_cast<QX_INT32>(sizeof(kMqTestCode)), true);
  jk_mq_state context;
  context.init(0, 0);
  for (size_t i = 0; i < sizeof(kMqTestDecisions); ++i) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte = (byte << 1) | coder.decode(context);
    EXPECT_EQ(byte, kMqTestDecisions[i]) << "byte " << i;
  }
  EXPECT_EQ(memcmp(mq_test_in, kMqTestDecisions, sizeof(kMqTestDecisions)), 0);
  coder.finish();
  EXPECT_FALSE(coder.is_active());
  EXPECT_EQ(buffer[sizeof(kMqTestCode)], 0x5A);
  EXPECT_EQ(buffer[sizeof(kMqTestCode) + 1], 0xA5);
}

TEST(MqDecoderTest, RunningPastAnEmptySegmentFeedsOnes) {
  QX_BYTE buffer[2] = {0x12, 0x34};
  jk_mq_decoder coder;
  coder.start(buffer, 0, true);
  jk_mq_state context;
  context.init(46, 0);
  for (int i = 0; i < 64; ++i) coder.decode(context);  // nothing to read: no crash, markers met
  EXPECT_GT(coder.markers_met(), 0);
  coder.finish();
  EXPECT_EQ(buffer[0], 0x12);
  EXPECT_EQ(buffer[1], 0x34);
}

TEST(MqDecoderTest, RawBitsSkipTheStuffedBitAndStopAtMarkers) {
  // 0xFF, then 0x7F carries 7 bits; then 0xFF 0x90 is a marker: ones from there on.
  QX_BYTE buffer[] = {0xA5, 0xFF, 0x55, 0xFF, 0x90, 0, 0};
  jk_mq_decoder coder;
  coder.start(buffer, 5, false);
  std::vector<int> bits;
  for (int i = 0; i < 40; ++i) bits.push_back(coder.raw_decode());
  const int expected[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                          1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
    EXPECT_EQ(bits[i], expected[i]) << i;
  for (size_t i = sizeof(expected) / sizeof(expected[0]); i < bits.size(); ++i)
    EXPECT_EQ(bits[i], 1) << i;
  coder.finish();
}

TEST(MqDecoderTest, TransitionsFollowTheProbabilityTable) {
  // State 0 goes to state 1 either way and switches the MPS on an LPS; state 46 stays put.
  const jk_mq_transition& first = jk_mq_transition_table[0];
  EXPECT_EQ(first.lps.p_bar_mps, (0x3401 << 8) | 1);
  EXPECT_EQ(first.mps.p_bar_mps, 0x3401 << 8);
  const jk_mq_transition& uniform = jk_mq_transition_table[2 * 46 + 1];
  EXPECT_EQ(uniform.lps.p_bar_mps, (0x5601 << 8) | 1);
  EXPECT_EQ(uniform.mps.transition, &uniform);
}

TEST(ContextTablesTest, SignificanceAndSignTablesFollowTheStandard) {
  // Two horizontal neighbours: 8 in LL/LH, while HL counts them as vertical (4).
  const int horizontal = (1 << 3) | (1 << 5);
  EXPECT_EQ(jk_sig_lut[0][horizontal], 8);
  EXPECT_EQ(jk_sig_lut[1][horizontal], 4);
  EXPECT_EQ(jk_sig_lut[2][horizontal], 2);
  EXPECT_EQ(jk_sig_lut[2][1 | 4 | 64], 8);  // three diagonals in HH
  EXPECT_EQ(jk_sig_lut[0][0], 0);
  // Sign: a positive left neighbour gives context 12 (offset 3), a negative one the same with XOR.
  EXPECT_EQ(jk_sign_lut[1 << 2], 2 * 3);
  EXPECT_EQ(jk_sign_lut[(1 << 2) | (1 << 3)], 2 * 3 + 1);
  EXPECT_EQ(jk_sign_lut[(1 << 6) | (1 << 7)], 2 * 1 + 1);  // negative below only
  EXPECT_EQ(jk_sign_lut[1 << 3], 0);  // a sign without significance counts for nothing
}

// A code-block laid out the way the code-stream lends it: data followed by two spare bytes.
struct BlockBuffers {
  explicit BlockBuffers(const block_fixture& f)
      : bytes(f.data, f.data + f.num_bytes), lengths(f.lengths, f.lengths + f.num_lengths) {
    bytes.push_back(0x5A);
    bytes.push_back(0xA5);
    data.size.y = f.rows;
    data.size.x = f.cols;
    data.orientation = f.orientation;
    data.modes = f.modes;
    data.missing_msbs = f.missing_msbs;
    data.K_max_prime = 30;
    data.num_passes = f.decode_passes;
    data.pass_lengths = lengths.data();
    data.pass_capacity = static_cast<int>(lengths.size());
    data.byte_buffer = bytes.data();
    data.byte_capacity = static_cast<QX_INT32>(bytes.size());
  }
  std::vector<QX_BYTE> bytes;
  std::vector<QX_INT32> lengths;
  jk_block_data data;
};

class BlockDecoderTest : public ::testing::TestWithParam<block_fixture> {};

TEST_P(BlockDecoderTest, MatchesTheIndependentEncoder) {
  const block_fixture& f = GetParam();
  BlockBuffers block(f);
  jk_block_decoder decoder;
  ASSERT_NO_THROW(decoder.decode(block.data));
  const int words = ((f.rows + 3) & ~3) * f.cols;
  int wrong = 0;
  for (int i = 0; i < words; ++i) {
    auto got = static_cast<uint32_t>(block.data.sample_buffer[i]);
    if (got != f.words[i] && ++wrong <= 5)
      ADD_FAILURE() << "sample " << i / f.cols << "," << i % f.cols << ": " << std::hex << got
                    << " expected " << f.words[i];
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(block.bytes[f.num_bytes], 0x5A);
  EXPECT_EQ(block.bytes[f.num_bytes + 1], 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockDecoderTest, ::testing::ValuesIn(block_fixtures),
                         [](const ::testing::TestParamInfo<block_fixture>& info) {
                           return std::string(info.param.name);
                         });

// The same check on code-blocks of an independent encoder, one per set of mode switches.
INSTANTIATE_TEST_SUITE_P(OpjBlocks, BlockDecoderTest, ::testing::ValuesIn(opj_block_fixtures),
                         [](const ::testing::TestParamInfo<block_fixture>& info) {
                           return std::string(info.param.name);
                         });

TEST(BlockDecoderEdgeTest, NothingDecodedLeavesZeros) {
  const block_fixture& f = block_fixtures[0];
  for (int variant = 0; variant < 3; ++variant) {
    BlockBuffers block(f);
    if (variant == 0) block.data.num_passes = 0;
    if (variant == 1) block.data.K_max_prime = f.missing_msbs;  // no plane left to decode
    if (variant == 2) block.data.missing_msbs = 40;
    jk_block_decoder decoder;
    ASSERT_NO_THROW(decoder.decode(block.data)) << variant;
    for (int i = 0; i < f.rows * f.cols; ++i) ASSERT_EQ(block.data.sample_buffer[i], 0) << variant;
  }
}

TEST(BlockDecoderEdgeTest, PassCountIsLimitedByMissingMsbs) {
  // 28 missing MSBs leave room for 4 passes, down to bit-plane 1.
  BlockBuffers block(block_fixtures[0]);
  block.data.missing_msbs = 28;
  block.data.num_passes = 16;
  jk_block_decoder decoder;
  ASSERT_NO_THROW(decoder.decode(block.data));
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(static_cast<uint32_t>(block.data.sample_buffer[i]) & 0x7FFFFFF8u, 0u) << i;
}

TEST(BlockDecoderEdgeTest, BadLengthsAndSizesRaiseErrorsCleanly) {
  const block_fixture& f = block_fixtures[0];
  jk_block_decoder decoder;
  {
    BlockBuffers block(f);
    block.lengths[0] = f.num_bytes + 1;  // runs past the data into the spare bytes
    EXPECT_THROW(decoder.decode(block.data), int);
    EXPECT_EQ(block.bytes[f.num_bytes], 0x5A);
  }
  {
    BlockBuffers block(f);
    block.lengths[0] = -5;
    EXPECT_THROW(decoder.decode(block.data), int);
  }
  {
    BlockBuffers block(f);
    block.data.pass_capacity = 3;  // more passes than the table holds
    EXPECT_THROW(decoder.decode(block.data), int);
  }
  {
    BlockBuffers block(f);
    block.data.size.y = -1;
    EXPECT_THROW(decoder.decode(block.data), int);
    block.data.size.y = 0x10000;
    EXPECT_THROW(decoder.decode(block.data), int);
  }
  // The decoder is usable again after an error.
  BlockBuffers block(f);
  ASSERT_NO_THROW(decoder.decode(block.data));
  EXPECT_EQ(static_cast<uint32_t>(block.data.sample_buffer[0]), f.words[0]);
}

TEST(BlockDecoderEdgeTest, TruncatedDataDecodesWithoutReadingPastIt) {
  const block_fixture& f = block_fixtures[8];  // the 64 x 64 block
  BlockBuffers block(f);
  block.lengths[0] = f.num_bytes / 3;
  block.bytes[f.num_bytes / 3] = 0x11;
  block.bytes[f.num_bytes / 3 + 1] = 0x22;
  jk_block_decoder decoder;
  ASSERT_NO_THROW(decoder.decode(block.data));
  EXPECT_EQ(block.bytes[f.num_bytes / 3], 0x11);
  EXPECT_EQ(block.bytes[f.num_bytes / 3 + 1], 0x22);
}

}  // namespace

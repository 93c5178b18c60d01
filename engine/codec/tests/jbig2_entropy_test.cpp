// The arithmetic decoder against the coder's published test sequence, and the Huffman tables.
#include <gtest/gtest.h>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_huffman.h"
#include "jbig2_test_support.h"

namespace {

using jbig2_test::Bytes;
using jbig2_test::CountingModule;

// The test sequence of the MQ coder: 256 bits coded with one context, and the coded bytes.
const uint8_t kPlain[32] = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                            0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                            0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
const uint8_t kCoded[30] = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                            0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                            0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

Bytes DecodeSequence(const uint8_t* coded, uint32_t size, uint32_t* end_position) {
  CountingModule module;
  CJBig2_DataStream stream(&module, coded, size);
  CJBig2_MQDecoder decoder(&module, &stream);
  JBig2ArithCtx context;
  Bytes out;
  for (int i = 0; i < 32; ++i) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit)
      byte = static_cast<uint8_t>((byte << 1) | decoder.Decode(&context));
    out.push_back(byte);
  }
  *end_position = stream.byte_position();
  return out;
}

TEST(Jbig2MQDecoder, DecodesTheTestSequence) {
  uint32_t end = 0;
  EXPECT_EQ(DecodeSequence(kCoded, sizeof(kCoded), &end), Bytes(kPlain, kPlain + 32));
  // The final marker stops consumption: the position rests on its 0xFF.
  EXPECT_EQ(end, 28u);
}

TEST(Jbig2MQDecoder, TruncatedDataReadsAsIfFollowedBy0xFF) {
  // Without the closing marker the decoder supplies 0xFF bytes itself.
  uint32_t end = 0;
  EXPECT_EQ(DecodeSequence(kCoded, 28, &end), Bytes(kPlain, kPlain + 32));
  EXPECT_LE(end, 28u);
  // With nothing at all the decoder still answers every request without reading outside.
  DecodeSequence(kCoded, 0, &end);
  EXPECT_EQ(end, 0u);
}

TEST(Jbig2MQDecoder, MarkerStopsByteConsumption) {
  const uint8_t data[] = {0x00, 0xFF, 0x90, 0x12, 0x34};
  CountingModule module;
  CJBig2_DataStream stream(&module, data, sizeof(data));
  CJBig2_MQDecoder decoder(&module, &stream);
  JBig2ArithCtx context;
  for (int i = 0; i < 200; ++i) decoder.Decode(&context);
  EXPECT_EQ(stream.byte_position(), 1u);
}

// Integers and symbol IDs coded by the fixture script's encoder (whose output jbig2dec reads):
// 5, -3, 0, 4443, out-of-band, -340, 2000000000, then IDs 5, 0, 7 of 3 bits.
TEST(Jbig2IntegerDecoder, DecodesEveryPrefixClass) {
  const uint8_t coded[] = {0x51, 0x03, 0xB7, 0xD5, 0xD0, 0x36, 0xF9, 0x27,
                           0x98, 0x75, 0xCB, 0x92, 0x3B, 0x6F, 0xFF, 0xAC};
  CountingModule module;
  CJBig2_DataStream stream(&module, coded, sizeof(coded));
  CJBig2_MQDecoder decoder(&module, &stream);
  CJBig2_IntegerDecoder integers(&module);
  struct Expected {
    int result;
    int32_t value;
  } expected[] = {{0, 5}, {0, -3}, {0, 0}, {0, 4443}, {1, 0}, {0, -340}, {0, 2000000000}};
  for (const Expected& e : expected) {
    int32_t value = -1;
    EXPECT_EQ(integers.Decode(&decoder, &value), e.result) << e.value;
    EXPECT_EQ(value, e.value);
  }
  CJBig2_SymbolIdDecoder ids(&module, 3);
  for (uint32_t want : {5u, 0u, 7u}) {
    uint32_t id = 99;
    EXPECT_EQ(ids.Decode(&decoder, &id), 0);
    EXPECT_EQ(id, want);
  }
}

TEST(Jbig2Huffman, StandardTableB1) {
  CountingModule module;
  CJBig2_HuffmanCodeTable* table = JBig2_CreateStandardTable(&module, 1);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->IsOK());
  EXPECT_EQ(table->line_count(), 5);
  struct Case {
    Bytes bits;
    int result;
    int32_t value;
  } cases[] = {
      {{0x05 << 3}, 0, 5},                         // 0 0101
      {{0x80, 0x00}, 0, 16},                       // 10 00000000
      {{0xC0, 0x00, 0x00}, 0, 272},                // 110 + 16 bits
      {{0xE0, 0x00, 0x00, 0x00, 0x00}, 0, 65808},  // 111 + 32 bits, upper range
      {{0x80}, -1, 0},                             // runs out inside the range bits
  };
  for (const Case& c : cases) {
    CJBig2_DataStream stream(&module, c.bits.data(), static_cast<uint32_t>(c.bits.size()));
    CJBig2_HuffmanReader reader(&module, &stream);
    int32_t value = 0;
    EXPECT_EQ(reader.Decode(table, &value), c.result);
    if (c.result == 0) {
      EXPECT_EQ(value, c.value);
    }
  }
  JBig2_Delete(table);
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Huffman, StandardTablesBuildWithTheirLineCounts) {
  const int counts[15] = {5, 8, 9, 7, 8, 14, 15, 21, 22, 21, 14, 14, 14, 7, 13};
  const int oob[15] = {0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
  CountingModule module;
  for (int n = 1; n <= 15; ++n) {
    CJBig2_HuffmanCodeTable* table = JBig2_CreateStandardTable(&module, n);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsOK()) << n;
    EXPECT_EQ(table->line_count(), counts[n - 1]) << n;
    EXPECT_EQ(table->HTOOB(), oob[n - 1]) << n;
    // A complete prefix code: Kraft sum of the lines with a code is exactly 1.
    double kraft = 0;
    for (int i = 0; i < table->line_count(); ++i) {
      if (table->PREFLEN()[i]) kraft += 1.0 / (1u << table->PREFLEN()[i]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << n;
    JBig2_Delete(table);
  }
  EXPECT_EQ(JBig2_CreateStandardTable(&module, 16), nullptr);
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Huffman, OutOfBandAndLowerRange) {
  CountingModule module;
  CJBig2_HuffmanCodeTable* b2 = JBig2_CreateStandardTable(&module, 2);
  CJBig2_HuffmanCodeTable* b3 = JBig2_CreateStandardTable(&module, 3);
  int32_t value = 0;
  {
    const uint8_t oob[] = {0xFC};  // 111111: out-of-band of B.2
    CJBig2_DataStream stream(&module, oob, 1);
    CJBig2_HuffmanReader reader(&module, &stream);
    EXPECT_EQ(reader.Decode(b2, &value), 1);
  }
  {
    // B.3 lower range line 11111111 + 32 bits of 3: -257 - 3.
    const uint8_t lower[] = {0xFF, 0x00, 0x00, 0x00, 0x03};
    CJBig2_DataStream stream(&module, lower, sizeof(lower));
    CJBig2_HuffmanReader reader(&module, &stream);
    EXPECT_EQ(reader.Decode(b3, &value), 0);
    EXPECT_EQ(value, -260);
  }
  JBig2_Delete(b2);
  JBig2_Delete(b3);
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Huffman, UserTables) {
  CountingModule module;
  // HTPS 2, HTRS 1, HTLOW = HTHIGH = 10: no ordinary lines, only the two range lines.
  const uint8_t empty_range[] = {0x02, 0, 0, 0, 10, 0, 0, 0, 10, 0x60};
  CJBig2_DataStream stream(&module, empty_range, sizeof(empty_range));
  CJBig2_HuffmanCodeTable* table = JBig2_New<CJBig2_HuffmanCodeTable>(&module, &stream);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsOK());
  EXPECT_EQ(table->line_count(), 2);
  JBig2_Delete(table);
  // Cut short inside the lines: invalid.
  CJBig2_DataStream short_stream(&module, empty_range, 9);
  table = JBig2_New<CJBig2_HuffmanCodeTable>(&module, &short_stream);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->IsOK());
  JBig2_Delete(table);
  // HTPS 1, HTRS 8: a line of range length 200 cannot hold 32-bit values and is refused.
  const uint8_t long_range[] = {0x70, 0, 0, 0, 0, 0, 0, 0, 10, 0xE4, 0x00, 0x00};
  CJBig2_DataStream long_stream(&module, long_range, sizeof(long_range));
  table = JBig2_New<CJBig2_HuffmanCodeTable>(&module, &long_stream);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(table->IsOK());
  JBig2_Delete(table);
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Huffman, SymbolIdTableRunCodes) {
  CountingModule module;
  // 35 run-code lengths of 4 bits: codes 1 and 32 get length 1 (codes 0 and 1), others 0.
  Bytes bits(18, 0);
  auto set_nibble = [&](int index, int value) {
    bits[index / 2] |= static_cast<uint8_t>(index % 2 ? value : value << 4);
  };
  set_nibble(1, 1);
  set_nibble(32, 1);
  // Then: run code 32 first (repeat previous = 0) with 2 extra bits 00 -> 3 zero lengths,
  // then run code 1 for the fourth symbol. Bits 1 00 0 after the 140 length bits.
  bits[17] = 0x08;  // bit 140 = 1 (code 32), 141-142 = 00, 143 = 0 (code 1)
  JBig2HuffmanCode* codes = nullptr;
  {
    CJBig2_DataStream stream(&module, bits.data(), static_cast<uint32_t>(bits.size()));
    codes = JBig2_DecodeSymbolIdTable(&module, &stream, 4);
  }
  ASSERT_NE(codes, nullptr);
  EXPECT_EQ(codes[0].codelen, 0);
  EXPECT_EQ(codes[2].codelen, 0);
  EXPECT_EQ(codes[3].codelen, 1);
  module.JBig2_Free(codes);
  // A run passing the symbol count fails.
  CJBig2_DataStream stream(&module, bits.data(), static_cast<uint32_t>(bits.size()));
  EXPECT_EQ(JBig2_DecodeSymbolIdTable(&module, &stream, 2), nullptr);
  EXPECT_EQ(module.live, 0);
}

}  // namespace

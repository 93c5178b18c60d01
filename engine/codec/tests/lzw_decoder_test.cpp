#include <gtest/gtest.h>

#include "base/memory_manager.h"
#include "codec/flate_module.h"
#include "fixtures.h"

namespace {

using codec_test::Bytes;

using codec_test::Decoded;

Decoded DecodeLzw(const Bytes& source, bool early_change) {
  return codec_test::DecodeOneShot(true, source, 0, 1, 8, 1, 0, early_change);
}

// Codes packed most significant bit first at the given widths.
Bytes PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
  Bytes out;
  uint64_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    bits = (bits << width) | code;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
      count -= 8;
    }
  }
  if (count > 0) out.push_back(static_cast<uint8_t>(bits << (8 - count)));
  return out;
}

TEST(LzwDecode, ReadsGhostscriptOutputWithBothEarlyChanges) {
  Bytes plain;
  if (!codec_test::ReadFile(codec_test::FixturePath("lzw_plain.bin"), &plain))
    GTEST_SKIP() << "no fixtures";
  for (int early : {0, 1}) {
    Bytes packed;
    if (!codec_test::ReadFile(codec_test::FixturePath("lzw_early" + std::to_string(early) + ".lzw"),
                              &packed)) {
      GTEST_SKIP() << "ghostscript fixtures missing";
    }
    Decoded result = DecodeLzw(packed, early == 1);
    ASSERT_FALSE(result.null_buffer) << early;
    EXPECT_EQ(result.data, plain) << "early change " << early;
    EXPECT_LE(result.consumed, packed.size());
    EXPECT_GE(result.consumed + 2, packed.size());
  }
}

TEST(LzwDecode, KwKwKCodeRepeatsThePreviousString) {
  // A, then code 258 before it exists: "A" + "A"; then 259 = "AA" + "A".
  Bytes packed = PackCodes({{256, 9}, {'A', 9}, {258, 9}, {259, 9}, {257, 9}});
  Decoded result = DecodeLzw(packed, true);
  EXPECT_EQ(result.data, (Bytes{'A', 'A', 'A', 'A', 'A', 'A'}));
}

TEST(LzwDecode, CodeWidthGrowsOneCodeEarlierWithEarlyChange) {
  // 253 literal codes after the first add 253 entries: with early change the next code is
  // 10 bits wide, without it still 9.
  for (int early : {0, 1}) {
    std::vector<std::pair<uint32_t, int>> codes = {{256, 9}};
    Bytes expected;
    for (int i = 0; i < 254; ++i) {
      codes.push_back({static_cast<uint32_t>(i % 200), 9});
      expected.push_back(static_cast<uint8_t>(i % 200));
    }
    // Entries now 253: early change reads 10 bits from here; without it, one more 9-bit code.
    if (early == 0) {
      codes.push_back({7, 9});
      expected.push_back(7);
    }
    codes.push_back({'Z', 10});
    expected.push_back('Z');
    codes.push_back({257, 10});
    Decoded result = DecodeLzw(PackCodes(codes), early == 1);
    EXPECT_EQ(result.data, expected) << "early change " << early;
  }
}

TEST(LzwDecode, TableFillsWithoutClearCodes) {
  // Literal codes only, never a clear: the table fills to its last entry and then stops growing,
  // while codes stay 12 bits wide.
  for (int early : {0, 1}) {
    std::vector<std::pair<uint32_t, int>> codes = {{256, 9}};
    Bytes expected;
    int entries = 0;
    for (int i = 0; i < 5000; ++i) {
      int level = entries + early;
      int width = level >= 1790 ? 12 : level >= 766 ? 11 : level >= 254 ? 10 : 9;
      codes.push_back({static_cast<uint32_t>(i % 251), width});
      expected.push_back(static_cast<uint8_t>(i % 251));
      if (i > 0 && entries + early < 4094) entries++;
    }
    codes.push_back({257, 12});
    Decoded result = DecodeLzw(PackCodes(codes), early == 1);
    EXPECT_EQ(result.data, expected) << "early change " << early;
  }
}

TEST(LzwDecode, BadStreamsFail) {
  const Bytes starts_with_table_code = PackCodes({{300, 9}, {'A', 9}, {257, 9}});
  EXPECT_EQ(DecodeLzw(starts_with_table_code, true).consumed, kCodecLzwFailed);
  EXPECT_TRUE(DecodeLzw(starts_with_table_code, true).null_buffer);
  EXPECT_EQ(DecodeLzw(Bytes{0x80}, true).consumed, kCodecLzwFailed);  // under two bytes
  EXPECT_EQ(DecodeLzw(PackCodes({{256, 9}, {257, 9}}), true).consumed, kCodecLzwFailed);
}

TEST(LzwDecode, TruncatedAndCorruptInputNeverCrashes) {
  Bytes packed;
  if (!codec_test::ReadFile(codec_test::FixturePath("lzw_early1.lzw"), &packed))
    GTEST_SKIP() << "no fixtures";
  for (size_t size = 0; size < packed.size(); size += 97) {
    Bytes part(packed.begin(), packed.begin() + size);
    DecodeLzw(part, true);
  }
  for (size_t i = 0; i < packed.size(); i += 31) {
    Bytes damaged = packed;
    damaged[i] ^= 0x5A;
    DecodeLzw(damaged, true);
  }
}

}  // namespace

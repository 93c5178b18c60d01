/*
 * Tests CQX_BitReader. Fields are read most significant bit first and may cross byte boundaries. A
 * read wider than 32 bits, or one past the end, returns 0 and leaves the position where it was.
 * ByteAlign rounds the position up to a whole byte. A seeded random run checks widths 1 to 32
 * against a bit-by-bit reference.
 */
#include "base/bit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(BitReader, ReadsMostSignificantBitFirst) {
  const QX_BYTE a5[] = {0xA5};
  CQX_BitReader reader;
  reader.Init(a5, 1);
  EXPECT_EQ(reader.ReadBits(4), 0xAu);
  EXPECT_EQ(reader.ReadBits(4), 0x5u);

  reader.Init(a5, 1);
  reader.ReadBits(6);
  EXPECT_EQ(reader.ReadBits(3), 0u);  // only 2 bits left
  EXPECT_EQ(reader.GetPosition(), 6u);
  EXPECT_EQ(reader.ReadBits(2), 0x1u);

  const QX_BYTE abcd[] = {0xAB, 0xCD};
  reader.Init(abcd, 2);
  reader.ReadBits(4);
  EXPECT_EQ(reader.ReadBits(12), 0xBCDu);

  const QX_BYTE words[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  reader.Init(words, 5);
  reader.ReadBits(4);
  // After skipping 4 bits, the 32-bit field runs through all five bytes, taking the low nibble of
  // 0x12 and the high nibble of 0x9A.
  EXPECT_EQ(reader.ReadBits(32), 0x23456789u);
  EXPECT_EQ(reader.ReadBits(0), 0u);
  EXPECT_EQ(reader.ReadBits(33), 0u);
  EXPECT_EQ(reader.GetPosition(), 36u);
}

TEST(BitReader, ByteAlign) {
  const QX_BYTE data[] = {0xFF, 0x0F};
  CQX_BitReader reader;
  reader.Init(data, 2);
  reader.ByteAlign();
  EXPECT_EQ(reader.GetPosition(), 0u);
  reader.ReadBits(1);
  reader.ByteAlign();
  EXPECT_EQ(reader.GetPosition(), 8u);
  EXPECT_EQ(reader.ReadBits(8), 0x0Fu);
  EXPECT_EQ(reader.ReadBits(1), 0u);
}

// Random field widths against a bit-by-bit reference.
TEST(BitReader, MatchesABitByBitReference) {
  std::mt19937 random(4242);
  std::vector<QX_BYTE> data(257);
  for (auto& b : data) b = static_cast<QX_BYTE>(random());
  CQX_BitReader reader;
  reader.Init(data.data(), data.size());
  size_t position = 0;
  while (true) {
    const int n = 1 + static_cast<int>(random() % 32);
    const QX_DWORD got = reader.ReadBits(n);
    // The first width that overruns ends the loop; the reader must return 0 without moving, so its
    // position still equals the reference's.
    if (position + n > data.size() * 8) {
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(reader.GetPosition(), position);
      break;
    }
    QX_DWORD expected = 0;
    for (int i = 0; i < n; ++i, ++position) {
      // position / 8 picks the byte and 7 - position % 8 the shift, since each byte's top bit
      // comes first in the stream.
      expected = (expected << 1) | ((data[position / 8] >> (7 - position % 8)) & 1);
    }
    ASSERT_EQ(got, expected) << "at bit " << position - n << " width " << n;
  }
}

}  // namespace

/*
 * Compares the byte primitives with reference results computed byte by byte: overlapping moves for
 * every source and target pair, copies where source and target have different alignments, signed
 * byte comparison, 32-bit and byte fills, and the text hash.
 */
#include "base/memory_primitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Reference results computed byte by byte, to compare the primitives at every alignment.
std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> v(n);
  // Because 7 is odd, i * 7 + 3 is distinct for any 256 consecutive indices, so in a 64-byte
  // buffer a misplaced byte always shows up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
  return v;
}

TEST(MemMove, EveryOverlapMatchesASafeCopy) {
  const size_t size = 64;
  // Every length up to 24 at every source and destination in 64 bytes covers both overlap
  // directions as well as disjoint copies.
  for (size_t n = 0; n <= 24; ++n) {
    for (size_t from = 0; from + n <= size; from += 1) {
      for (size_t to = 0; to + n <= size; to += 1) {
        auto buffer = Pattern(size);
        auto expected = buffer;
        // The reference goes through a temporary copy, so overlap cannot corrupt the expected
        // bytes.
        std::vector<unsigned char> temp(expected.begin() + from, expected.begin() + from + n);
        std::copy(temp.begin(), temp.end(), expected.begin() + to);
        EXPECT_EQ(QX_MemMove(buffer.data() + to, buffer.data() + from, n), buffer.data() + to);
        ASSERT_EQ(buffer, expected) << "n=" << n << " from=" << from << " to=" << to;
      }
    }
  }
}

TEST(MemCopy, CopiesAtAnyAlignmentAndZeroIsNothing) {
  auto source = Pattern(100);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 17u, 64u}) {
      std::vector<unsigned char> target(100, 0xEE);
      // Reading from 7 - offset keeps source and target differently aligned; for example, offset 2
      // copies from source[5] into target[2].
      QX_MemCopy(target.data() + offset, source.data() + (7 - offset), n);
      for (size_t i = 0; i < 100; ++i) {
        unsigned char want =
            (i >= offset && i < offset + n) ? source[i - offset + 7 - offset] : 0xEE;
        ASSERT_EQ(target[i], want);
      }
    }
  }
}

TEST(MemCompare, SignedBytesDecide) {
  const unsigned char a[] = {0x80}, b[] = {0x7F};
  EXPECT_LT(QX_MemCompare(a, b, 1), 0);
  // Bytes compare as signed values: 0x80 is -128 and 0x7F is 127, and the result is their
  // difference, -255, not just its sign.
  EXPECT_EQ(QX_MemCompare(a, b, 1), -128 - 127);
  EXPECT_EQ(QX_MemCompare(a, b, 0), 0);
  // The first difference decides even when a later word differs the other way.
  for (size_t offset = 0; offset < 4; ++offset) {
    std::vector<unsigned char> x(40, 5), y(40, 5);
    // x dips below 5 at position 13 while y dips at 30, so the result is 1 - 5 = -4 even though y
    // is lower later on.
    x[offset + 13] = 1;
    y[offset + 30] = 0;
    EXPECT_EQ(QX_MemCompare(x.data() + offset, y.data() + offset, 36), 1 - 5);
    EXPECT_EQ(QX_MemCompare(x.data() + offset, x.data() + offset, 36), 0);
  }
}

TEST(MemFill32, HeadAndTailTakeTheLowByte) {
  alignas(8) unsigned char block[16];
  memset(block, 0, sizeof block);
  // The expected bytes put the value's low byte first in each word.
  QX_MemFill32(block, 0x11223344, 8);
  const unsigned char expected[] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(memcmp(block, expected, 8), 0);

  memset(block, 0, sizeof block);
  // From block + 1, head bytes 1..3 reach a 4-byte boundary, the word fills 4..7, and the tail
  // fills 8..10, each of those single bytes with 0x44.
  QX_MemFill32(block + 1, 0x11223344, 10);  // 3 head bytes, one word, 3 tail bytes
  const unsigned char unaligned[] = {0,    0x44, 0x44, 0x44, 0x44, 0x33,
                                     0x22, 0x11, 0x44, 0x44, 0x44, 0};
  EXPECT_EQ(memcmp(block, unaligned, 12), 0);

  memset(block, 0, sizeof block);
  QX_MemFill32(block + 1, 0x11223344, 2);  // shorter than the head
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0x44);
  EXPECT_EQ(block[2], 0x44);
  EXPECT_EQ(block[3], 0);
}

TEST(MemFill, FillsEveryByte) {
  std::vector<unsigned char> v(37, 0);
  // Thirty bytes starting at index 3 cover indices 3 through 32.
  QX_MemFill(v.data() + 3, 0xFF, 30);
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], (i >= 3 && i < 33) ? 0xFF : 0) << i;
}

TEST(HashText, FoldsUpperCaseAndUsesSignedBytes) {
  // A length of -1 reads up to the terminator, and with folding on "Ab" hashes like "ab".
  EXPECT_EQ(QX_HashText("Ab", -1, true), 3105u);
  EXPECT_EQ(QX_HashText("ab", 2, false), 3105u);
  EXPECT_NE(QX_HashText("Ab", -1, false), 3105u);
  // A length of 1 hashes only the first character.
  EXPECT_EQ(QX_HashText("abc", 1, false), 97u);
  EXPECT_EQ(QX_HashText("\xFF", -1, false), 0xFFFFFFFFu);  // -1 as a signed char
  // An empty string hashes to 0.
  EXPECT_EQ(QX_HashText("", -1, false), 0u);
}

}  // namespace

/*
 * Checks j2k_simple_mem_source over a five-byte buffer: reads stop at the end, seeks past the end
 * or below zero succeed but then deliver nothing, tile-header and precinct selection are refused,
 * and closing sets the position to -1.
 */
#include <gtest/gtest.h>

#include "jpx/j2k_compressed_source.h"

namespace {

const QX_BYTE kBytes[5] = {1, 2, 3, 4, 5};

TEST(MemSourceTest, ReadsSeeksAndCloses) {
  j2k_simple_mem_source source(kBytes, 5);
  EXPECT_EQ(source.capabilities(), 3);
  QX_BYTE out[8] = {};
  EXPECT_EQ(source.read(out, 3), 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(source.position(), 3);
  EXPECT_EQ(source.read(out, 8), 2);  // only what is left
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(source.read(out, 8), 0);
  ASSERT_TRUE(source.seek(4));
  EXPECT_EQ(source.read(out, 1), 1);  // the last byte
  EXPECT_EQ(out[0], 5);
  // Seeking past the end succeeds, and the position keeps the requested offset even though no byte
  // is read.
  ASSERT_TRUE(source.seek(100));
  EXPECT_EQ(source.read(out, 1), 0);
  EXPECT_EQ(source.position(), 100);
  EXPECT_FALSE(source.select_tile_header(0, 1));
  EXPECT_FALSE(source.select_precinct(0));
  EXPECT_TRUE(source.close());
  EXPECT_EQ(source.position(), -1);
  EXPECT_EQ(source.read(out, 1), 0);
}

TEST(MemSourceTest, NegativePositionOrCountDeliversNothing) {
  j2k_simple_mem_source source(kBytes, 5);
  QX_BYTE out[4] = {};
  ASSERT_TRUE(source.seek(-3));
  EXPECT_EQ(source.read(out, 2), 0);
  ASSERT_TRUE(source.seek(0));
  // A negative count reads nothing and leaves the position where it was.
  EXPECT_EQ(source.read(out, -2), 0);
  EXPECT_EQ(source.position(), 0);
}

}  // namespace

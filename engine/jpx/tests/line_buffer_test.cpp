#include <gtest/gtest.h>

#include <cstdint>

#include "jpx/jk_line_buffer.h"

namespace {

TEST(LineBufferTest, LinesAreCarvedWithRoomAroundThem) {
  jk_sample_store store;
  jk_line_buffer a, b;
  a.pre_create(&store, 5, true, true);    // (5 + 8) * 2 = 26 -> 32, + 8
  b.pre_create(&store, 3, false, false);  // (3 + 8) * 4 = 44 -> 48, + 8
  EXPECT_EQ(store.reserved_bytes(), 40 + 56);
  EXPECT_EQ(a.get_buf16(), nullptr);  // not created yet
  ASSERT_TRUE(store.allocate());
  a.create();
  b.create();
  EXPECT_EQ(store.offset_bytes(), 96);
  ASSERT_NE(a.get_buf16(), nullptr);
  EXPECT_EQ(a.get_buf32(), nullptr);
  ASSERT_NE(b.get_floats(), nullptr);
  EXPECT_EQ(b.get_buf32(), nullptr);
  // Sample 0 of b lies 8 bytes past the end of a's space.
  EXPECT_EQ(
      reinterpret_cast<uintptr_t>(b.get_floats()) - reinterpret_cast<uintptr_t>(a.get_buf16()),
      40u);
  // The room after each line may be written.
  a.get_buf16()[5 + 7] = 1;
  b.get_floats()[3 + 7] = 1.0f;
  EXPECT_EQ(a.get_width(), 5);
  EXPECT_TRUE(a.reversible());
  EXPECT_TRUE(a.uses_16bit());
}

TEST(LineBufferTest, MisuseAndHugeWidthsRaiseErrors) {
  jk_sample_store store;
  jk_line_buffer line;
  EXPECT_THROW(line.create(), int);  // never reserved
  EXPECT_THROW(line.pre_create(&store, -1, true, false), int);
  EXPECT_THROW(line.pre_create(&store, 0x7FFFFFF0, true, false), int);
  line.pre_create(&store, 0x10000000, true, false);  // 1 GiB: reservable
  jk_line_buffer other;
  EXPECT_THROW(other.pre_create(&store, 0x10000000, true, false), int);  // the total passes 31 bits
  EXPECT_THROW(line.pre_create(&store, 4, true, false), int);            // reserved twice
  EXPECT_THROW(line.create(), int);                                      // store not allocated
  store.reset();
  jk_line_buffer small;
  small.pre_create(&store, 4, true, false);
  ASSERT_TRUE(store.allocate());
  small.create();
  jk_line_buffer extra;
  extra.pre_create(&store, 4, true, false);  // reserved after the store was allocated
  EXPECT_THROW(extra.create(), int);
}

}  // namespace

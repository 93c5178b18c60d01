/*
 * Tests that CQX_ByteStrArray stores its own copies of added spans, empty ones included, and
 * returns null past the end. RemoveAll drops only the array's references, so a string copied out
 * keeps its text, and the counting allocator ends with nothing outstanding.
 */
#include "base/byte_str_array.h"

#include <gtest/gtest.h>

#include <string>

#include "counting_allocator.h"

namespace {

TEST(ByteStrArray, HoldsCopiesAndReleasesThem) {
  CountingAllocator allocator;
  {
    CQX_ByteStrArray names(&allocator);
    std::string name = "Arial";
    ASSERT_TRUE(names.Add(CQX_ByteSpan(name.data(), static_cast<int>(name.size()))));
    // Changing the source after Add must not reach the stored "Arial".
    name[0] = 'X';
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(names.Add(CQX_ByteSpan(("Face " + std::to_string(i)).c_str())));
    ASSERT_TRUE(names.Add(CQX_ByteSpan()));
    ASSERT_EQ(names.GetSize(), 102);
    EXPECT_EQ(*names.GetAt(0), "Arial");
    EXPECT_EQ(*names.GetAt(100), "Face 99");
    EXPECT_TRUE(names.GetAt(101)->IsEmpty());
    EXPECT_EQ(names.GetAt(102), nullptr);
    // A copy shares the block; the array's release must leave the copy intact.
    CQX_ByteStr kept = *names.GetAt(1);
    names.RemoveAll();
    EXPECT_EQ(names.GetSize(), 0);
    EXPECT_EQ(kept, "Face 0");
    ASSERT_TRUE(names.Add(CQX_ByteSpan("again")));
  }
  EXPECT_EQ(allocator.outstanding, 0) << "the array's own storage went back to its allocator";
}

}  // namespace

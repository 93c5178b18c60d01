/*
 * Tests CQX_ChunkedArray, which hands out fixed-size units from segments found through an index
 * tree with the given fan-out. Depth rises by one each time the count passes the segment size
 * times a power of the fan-out. Units keep their addresses as the tree grows, and GetAt returns
 * null outside the range. Iterate stops at the first unit its callback answers with 0. A failed
 * Add leaves the content and allocator balance unchanged. Shapes with unit size 0, segment size 0,
 * fan-out 1 or 0x10000 units per segment add nothing.
 */
#include "base/chunked_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "counting_allocator.h"

namespace {

TEST(ChunkedArray, DepthGrowsWithTheTree) {
  CQX_ChunkedArray array(4, 16, 4);
  // With 16 units per segment and fan-out 4, depth 0 holds 16, depth 1 holds 64 and depth 2 holds
  // 256, so the first unit past each limit adds a level.
  const struct {
    int count;
    int depth;
  } steps[] = {{1, 0}, {16, 0}, {17, 1}, {64, 1}, {65, 2}, {256, 2}, {257, 3}};
  for (const auto& step : steps) {
    while (array.GetCount() < step.count) ASSERT_NE(array.Add(), nullptr);
    EXPECT_EQ(array.GetDepth(), step.depth) << step.count << " units";
  }
}

// Units never move, and GetAt finds each one through the index tree, for several tree shapes.
TEST(ChunkedArray, UnitsKeepTheirAddresses) {
  // The shapes include one-unit segments, odd unit sizes and a wide fan-out, so trees of very
  // different depths are walked.
  const struct {
    int unit_size, per_segment, fan_out;
  } shapes[] = {{4, 16, 4}, {12, 1, 2}, {1, 3, 3}, {8, 7, 255}};
  for (const auto& shape : shapes) {
    CQX_ChunkedArray array(shape.unit_size, shape.per_segment, shape.fan_out);
    std::vector<unsigned char*> addresses;
    for (int i = 0; i < 3000; ++i) {
      auto* unit = static_cast<unsigned char*>(array.Add());
      ASSERT_NE(unit, nullptr);
      // Each unit is filled whole with the index's low byte, so an overlap between units would
      // show up in the check below.
      std::memset(unit, i & 0xFF, shape.unit_size);
      addresses.push_back(unit);
    }
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(array.GetAt(i), addresses[i]) << "unit " << i;
      ASSERT_EQ(addresses[i][shape.unit_size - 1], i & 0xFF) << "unit " << i;
    }
    EXPECT_EQ(array.GetAt(3000), nullptr);
    EXPECT_EQ(array.GetAt(-1), nullptr);
  }
}

TEST(ChunkedArray, MatchesVectorWithRandomRewrites) {
  std::mt19937 random(7);
  CQX_ChunkedArray array(sizeof(uint32_t), 16, 4);
  std::vector<uint32_t> model;
  for (int step = 0; step < 20000; ++step) {
    if (random() % 3 != 0 || model.empty()) {
      auto* unit = static_cast<uint32_t*>(array.Add());
      ASSERT_NE(unit, nullptr);
      *unit = static_cast<uint32_t>(random());
      model.push_back(*unit);
    } else {
      const int index = static_cast<int>(random() % model.size());
      *static_cast<uint32_t*>(array.GetAt(index)) = model[index] = static_cast<uint32_t>(random());
    }
    // RemoveAll comes rarely, about four times in a run, and must bring the tree back to depth 0.
    if (random() % 5000 == 0) {
      array.RemoveAll();
      model.clear();
      EXPECT_EQ(array.GetDepth(), 0);
    }
  }
  ASSERT_EQ(array.GetCount(), static_cast<int>(model.size()));
  for (size_t i = 0; i < model.size(); ++i)
    ASSERT_EQ(*static_cast<uint32_t*>(array.GetAt(static_cast<int>(i))), model[i]);
}

TEST(ChunkedArray, IterateStopsAtTheFirstMatch) {
  CQX_ChunkedArray array(sizeof(int), 5, 2);
  for (int i = 0; i < 100; ++i) *static_cast<int*>(array.Add()) = i % 40;
  struct Search {
    int wanted;
    int visited;
  } search = {37, 0};
  // Returning 0 means found; visited counts the calls, so 38 shows that units 0 to 37 were each
  // seen once before stopping at value 37.
  auto predicate = [](void* user, void* unit) -> int {
    auto* s = static_cast<Search*>(user);
    ++s->visited;
    return *static_cast<int*>(unit) == s->wanted ? 0 : 1;
  };
  EXPECT_EQ(array.Iterate(predicate, &search), array.GetAt(37));
  EXPECT_EQ(search.visited, 38);
  search = {99, 0};
  EXPECT_EQ(array.Iterate(predicate, &search), nullptr);
  EXPECT_EQ(search.visited, 100) << "only units in use are visited";
}

// Adding the fifth one-unit segment to a full binary tree of depth 2 needs a new top node, two path
// nodes and the segment: whichever allocation fails, the array keeps its content and leaks nothing.
TEST(ChunkedArray, FailedAddKeepsContent) {
  for (int budget = 0; budget < 4; ++budget) {
    CountingAllocator allocator;
    {
      CQX_ChunkedArray array(sizeof(int), 1, 2, &allocator);
      for (int i = 0; i < 4; ++i) *static_cast<int*>(array.Add()) = i;
      ASSERT_EQ(array.GetDepth(), 2);
      // The balance taken before the failed Add must be the same after it, so every partial
      // allocation was given back.
      const int outstanding = allocator.outstanding;
      allocator.fail_after = budget;
      EXPECT_EQ(array.Add(), nullptr) << "budget " << budget;
      EXPECT_EQ(allocator.outstanding, outstanding);
      EXPECT_EQ(array.GetCount(), 4);
      EXPECT_EQ(array.GetDepth(), 2);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(*static_cast<int*>(array.GetAt(i)), i);
      allocator.fail_after = -1;
      *static_cast<int*>(array.Add()) = 4;
      EXPECT_EQ(array.GetDepth(), 3);
      EXPECT_EQ(*static_cast<int*>(array.GetAt(4)), 4);
    }
    EXPECT_EQ(allocator.outstanding, 0);
  }
}

TEST(ChunkedArray, UnusableShapeAddsNothing) {
  EXPECT_EQ(CQX_ChunkedArray(0, 16, 4).Add(), nullptr);
  EXPECT_EQ(CQX_ChunkedArray(4, 0, 4).Add(), nullptr);
  EXPECT_EQ(CQX_ChunkedArray(4, 16, 1).Add(), nullptr);
  EXPECT_EQ(CQX_ChunkedArray(4, 0x10000, 4).Add(), nullptr);
}

}  // namespace

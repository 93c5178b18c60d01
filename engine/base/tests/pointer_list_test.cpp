/*
 * Checks the pooled doubly linked list of pointers against std::list and a counting allocator. The
 * random test appends and clears, then compares forward walks, backward walks and the count with
 * the model. The other tests pin down three things: nodes are handed out from blocks, NewNode only
 * counts a node and sets its links, and a failed append leaves the list as it was.
 */
#include "base/pointer_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "counting_allocator.h"

namespace {

// Walks from head to tail through the next links, collecting each node's data in list order.
std::vector<void*> Forward(const CQX_PointerList& list) {
  std::vector<void*> out;
  for (auto* node = list.GetHead(); node; node = node->next) out.push_back(node->data);
  return out;
}

// Walks from tail to head through the previous links and inserts each value at the front, so the
// result is also in head-to-tail order. That lets it be compared directly with Forward, and a
// broken previous link shows up as a mismatch.
std::vector<void*> Backward(const CQX_PointerList& list) {
  std::vector<void*> out;
  for (auto* node = list.GetTail(); node; node = node->previous)
    out.insert(out.begin(), node->data);
  return out;
}

TEST(PointerList, MatchesStdListOnRandomOperations) {
  std::mt19937 random(99);
  CQX_PointerList list(7);
  std::list<void*> model;
  for (int step = 0; step < 5000; ++step) {
    // About one step in 200 clears both, so the list is rebuilt from an emptied state many times
    // during the run.
    if (random() % 200 == 0) {
      list.RemoveAll();
      model.clear();
    } else {
      void* value = reinterpret_cast<void*>(static_cast<uintptr_t>(random()));
      ASSERT_NE(list.AddTail(value), nullptr);
      model.push_back(value);
    }
    // Only every 97th step and the last step compare full contents, which keeps the 5000-step run
    // quick.
    if (step % 97 == 0 || step == 4999) {
      const std::vector<void*> expected(model.begin(), model.end());
      ASSERT_EQ(Forward(list), expected) << "step " << step;
      ASSERT_EQ(Backward(list), expected) << "step " << step;
      ASSERT_EQ(list.GetCount(), static_cast<int>(model.size()));
    }
  }
}

// Nodes come from blocks of block-size nodes, the first node of a block first.
TEST(PointerList, NodesArePooledInBlocks) {
  CountingAllocator allocator;
  {
    CQX_PointerList list(4, &allocator);
    std::vector<CQX_PointerList::Node*> nodes;
    for (int i = 0; i < 4; ++i) nodes.push_back(list.AddTail(nullptr));
    EXPECT_EQ(allocator.allocations, 1);
    // The four nodes of the first block are adjacent and handed out in address order.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(nodes[i], nodes[0] + i);
    list.AddTail(nullptr);
    EXPECT_EQ(allocator.allocations, 2);
    list.RemoveAll();
    // RemoveAll gives back both blocks, so nothing stays allocated even though the list is reused
    // afterwards.
    EXPECT_EQ(allocator.outstanding, 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    ASSERT_NE(list.AddTail(&allocator), nullptr);
    EXPECT_EQ(list.GetCount(), 1);
  }
  EXPECT_EQ(allocator.outstanding, 0);
}

TEST(PointerList, NewNodeKeepsItsLinksOnly) {
  CQX_PointerList list;
  auto* a = list.AddTail(nullptr);
  auto* b = list.AddTail(nullptr);
  auto* node = list.NewNode(a, b);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->previous, a);
  EXPECT_EQ(node->next, b);
  EXPECT_EQ(node->data, nullptr);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(a->next, b) << "NewNode links nothing in";
}

TEST(PointerList, FailedAddTailKeepsTheList) {
  CountingAllocator allocator;
  CQX_PointerList list(2, &allocator);
  int values[2];
  list.AddTail(&values[0]);
  list.AddTail(&values[1]);
  // With both nodes of the first block in use, the third append needs a new block, and the
  // allocator is set to refuse it.
  allocator.fail_after = 0;
  EXPECT_EQ(list.AddTail(nullptr), nullptr);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Forward(list), (std::vector<void*>{&values[0], &values[1]}));
  EXPECT_EQ(list.GetTail()->next, nullptr);
}

}  // namespace

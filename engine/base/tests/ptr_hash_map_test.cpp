/*
 * Tests the pointer-keyed hash map. The table is allocated on first insertion and freed when the
 * map empties, and nodes come from pooled blocks. Iteration runs bucket by bucket with the newest
 * node of each chain first, and failed or oversized allocations add nothing. A random run checks
 * RemoveKey, Lookup, GetValueAt and the count against std::unordered_map, then checks that
 * iteration yields each entry exactly once.
 */
#include "base/ptr_hash_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "counting_allocator.h"

namespace {

void* Key(uintptr_t k) { return reinterpret_cast<void*>(k); }
void* Value(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Follows GetStartPosition and GetNextAssoc until the position comes back null, so keys arrive in
// the map's own bucket order.
std::vector<uintptr_t> KeysInIterationOrder(const CQX_PtrHashMap& map) {
  std::vector<uintptr_t> keys;
  QX_Position position = map.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map.GetNextAssoc(position, key, value);
    keys.push_back(reinterpret_cast<uintptr_t>(key));
  }
  return keys;
}

TEST(PtrHashMap, FirstInsertionAllocatesTheTable) {
  CountingAllocator allocator;
  CQX_PtrHashMap map(10, &allocator);
  EXPECT_FALSE(map.HasHashTable());
  map[Key(0x00010001)] = Value(5);
  EXPECT_TRUE(map.HasHashTable());
  // The table gets 16 buckets here; the 10 is the node block size, as NodesComeInBlocks shows with
  // ten keys fitting one block.
  EXPECT_EQ(map.GetHashTableSize(), 16u);
  EXPECT_EQ(allocator.allocations, 2) << "the table and one node block";
  // 0x00010001 hashes to (1*1313 + 1) % 16 = 2, so it comes before the bucket-3 key 3.
  map[Key(3)] = Value(6);
  EXPECT_EQ(KeysInIterationOrder(map), (std::vector<uintptr_t>{0x00010001, 3}));
}

TEST(PtrHashMap, IterationVisitsBucketsInOrderChainHeadFirst) {
  CQX_PtrHashMap map;
  // 1313 is 1 modulo 16: keys 9, 3, 19 and 35 land in buckets 9, 3, 3 and 3.
  for (uintptr_t k : {9, 3, 19, 35}) map[Key(k)] = Value(k * 10);
  QX_Position position = map.GetStartPosition();
  // When the map holds entries, the start position is the fixed start mark rather than a null
  // position.
  EXPECT_EQ(position, QX_StartPositionMark());
  std::vector<uintptr_t> keys;
  while (position) {
    void* key;
    void* value;
    map.GetNextAssoc(position, key, value);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value), reinterpret_cast<uintptr_t>(key) * 10);
    keys.push_back(reinterpret_cast<uintptr_t>(key));
  }
  // Bucket 3 comes before bucket 9. Within bucket 3 the last key inserted, 35, is the chain head,
  // so that bucket's keys come out in reverse insertion order.
  EXPECT_EQ(keys, (std::vector<uintptr_t>{35, 19, 3, 9}));
}

TEST(PtrHashMap, EmptiedMapReturnsToItsInitialState) {
  CountingAllocator allocator;
  CQX_PtrHashMap map(10, &allocator);
  map[Key(1)] = Value(1);
  EXPECT_TRUE(map.RemoveKey(Key(1)));
  // Removing the last entry frees both the table and the node block, so iteration starts at null
  // again.
  EXPECT_FALSE(map.HasHashTable());
  EXPECT_EQ(allocator.outstanding, 0);
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  map[Key(2)] = Value(2);
  // Reinserting allocates a fresh table and block: two allocations before and two now.
  EXPECT_EQ(allocator.allocations, 4);
  EXPECT_EQ(map.GetValueAt(Key(2)), Value(2));
}

TEST(PtrHashMap, NodesComeInBlocks) {
  CountingAllocator allocator;
  CQX_PtrHashMap map(10, &allocator);
  for (uintptr_t k = 0; k < 10; ++k) map[Key(k)] = Value(k);
  EXPECT_EQ(allocator.allocations, 2);
  map[Key(10)] = Value(10);
  // Ten nodes fill the first block of ten, so key 10 needs another.
  EXPECT_EQ(allocator.allocations, 3) << "the 11th insertion takes a second block";
  // A removed node goes back to the pool and is taken again without allocating.
  EXPECT_TRUE(map.RemoveKey(Key(4)));
  map[Key(11)] = Value(11);
  EXPECT_EQ(allocator.allocations, 3);
}

TEST(PtrHashMap, InitHashTableOnlyOnAnEmptyMap) {
  CQX_PtrHashMap map;
  // Zero buckets are refused as well as oversized counts.
  EXPECT_FALSE(map.InitHashTable(0, true));
  // A bucket count whose table size would wrap around is refused, not allocated small.
  EXPECT_FALSE(map.InitHashTable(0xFFFFFFFFu, true));
  EXPECT_FALSE(map.InitHashTable(0x40000001u, true));
  EXPECT_TRUE(map.InitHashTable(7, true));
  EXPECT_EQ(map.GetHashTableSize(), 7u);
  for (uintptr_t k = 0; k < 7; ++k) map[Key(6 - k)] = Value(k);
  // 1313 is 4 modulo 7: key k lands in bucket 4k % 7.
  EXPECT_EQ(KeysInIterationOrder(map), (std::vector<uintptr_t>{0, 2, 4, 6, 1, 3, 5}));
  // Once the map holds nodes, a new table is refused and the existing nodes stay reachable through
  // the old one.
  EXPECT_FALSE(map.InitHashTable(16, true)) << "would lose the nodes";
  EXPECT_EQ(map.GetCount(), 7);
  // Key 3 was inserted at k = 3 (6 - 3 = 3), so its value is 3.
  EXPECT_EQ(map.GetValueAt(Key(3)), Value(3));
}

TEST(PtrHashMap, FailedInsertionAddsNothing) {
  // An insertion makes two allocations, the table and a node block. Budget 0 refuses the first of
  // them and budget 1 the second, and either way no entry may appear.
  for (int budget = 0; budget < 2; ++budget) {
    CountingAllocator allocator;
    CQX_PtrHashMap map(4, &allocator);
    allocator.fail_after = budget;
    // operator[] still hands back a writable slot when allocation fails, so the caller's write
    // goes somewhere harmless.
    void*& slot = map[Key(42)];
    slot = Value(1);  // callers write at once; the write must not land anywhere that matters
    EXPECT_EQ(map.GetCount(), 0);
    void* value = nullptr;
    EXPECT_FALSE(map.Lookup(Key(42), value));
    // Failure is turned off again before cleanup; an outstanding count of zero shows nothing from
    // the failed insertion is kept.
    allocator.fail_after = -1;
    map.RemoveAll();
    EXPECT_EQ(allocator.outstanding, 0);
  }
}

TEST(PtrHashMap, HugeNodeBlocksAreRefused) {
  // A block of INT_MAX nodes cannot be sized in bytes, so the first insertion fails and the map
  // stays empty.
  CQX_PtrHashMap map(INT_MAX);
  map[Key(1)] = Value(1);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetValueAt(Key(1)), nullptr);
}

TEST(PtrHashMap, MatchesUnorderedMapOnRandomOperations) {
  std::mt19937 random(1234);
  CQX_PtrHashMap map(5);
  std::unordered_map<uintptr_t, uintptr_t> model;
  for (int step = 0; step < 50000; ++step) {
    // A narrow key range, with high bits set on 64-bit, makes long chains and many hits.
    uintptr_t key = random() % 300;
    if (sizeof(uintptr_t) == 8 && (key & 1))
      key |= static_cast<uintptr_t>(0xABCD) << (sizeof(uintptr_t) * 8 - 16);
    switch (random() % 5) {
      case 0:
      case 1: {
        const uintptr_t value = random();
        map[Key(key)] = Value(value);
        model[key] = value;
        break;
      }
      // RemoveKey must report true exactly when the model held the key.
      case 2: ASSERT_EQ(map.RemoveKey(Key(key)), model.erase(key) == 1); break;
      case 3: {
        void* value = nullptr;
        auto it = model.find(key);
        ASSERT_EQ(map.Lookup(Key(key), value), it != model.end());
        if (it != model.end()) {
          ASSERT_EQ(value, Value(it->second));
          ASSERT_EQ(map.GetValueAt(Key(key)), Value(it->second));
        } else {
          ASSERT_EQ(map.GetValueAt(Key(key)), nullptr);
        }
        break;
      }
      default:
        // Clearing happens on about one in a thousand of the default-case steps, so the map
        // usually runs long.
        if (random() % 1000 == 0) {
          map.RemoveAll();
          model.clear();
        }
        break;
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
  }
  // A std::map makes order irrelevant, and a key visited twice makes emplace fail.
  std::map<uintptr_t, uintptr_t> seen;
  QX_Position position = map.GetStartPosition();
  while (position) {
    void* key;
    void* value;
    map.GetNextAssoc(position, key, value);
    ASSERT_TRUE(
        seen.emplace(reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(value)).second);
  }
  const std::map<uintptr_t, uintptr_t> expected(model.begin(), model.end());
  EXPECT_EQ(seen, expected);
}

}  // namespace

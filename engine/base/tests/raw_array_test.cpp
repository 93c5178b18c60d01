/*
 * Tests the raw array of fixed-size elements and its typed and attached-data wrappers. SetSize
 * grows capacity by a step rule and zero-fills new space. It refuses sizes past kMaxBytes, and on
 * a failed allocation it keeps content and storage. InsertSpaceAt and RemoveAt check their ranges
 * without int overflow. A random run compares the array byte for byte with a std::vector of 32-bit
 * values. CQX_TypedArray is checked with full-width pointers and out-of-range indexes, and
 * CQX_AttachedDataList is checked for how it releases each kind of entry.
 */
#include "base/raw_array.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/attached_data.h"
#include "counting_allocator.h"

namespace {

// Views the buffer as 32-bit values; meaningful only for arrays built with element size 4.
uint32_t* Elements(const CQX_RawArray& array) { return static_cast<uint32_t*>(array.GetData()); }

// Checks the spare bytes between size and capacity, which must also be zero.
bool TailIsZero(const CQX_RawArray& array) {
  auto* bytes = static_cast<const unsigned char*>(array.GetData());
  const size_t from = static_cast<size_t>(array.GetSize()) * array.GetElementSize();
  const size_t to = static_cast<size_t>(array.GetCapacity()) * array.GetElementSize();
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(RawArray, GrowthFollowsTheStepRule) {
  struct Case {
    int start_size;
    int grow_to;
    int capacity;
  };
  // Growth is an eighth of the size, clamped to 4..1024, or exactly the request when larger.
  const Case cases[] = {{10, 11, 14}, {100, 101, 112}, {20000, 20001, 21024}, {10, 200, 200}};
  for (const Case& c : cases) {
    CQX_RawArray array(4);
    ASSERT_TRUE(array.SetSize(c.start_size));
    EXPECT_EQ(array.GetCapacity(), c.start_size) << "first allocation is exact";
    ASSERT_TRUE(array.SetSize(c.grow_to));
    EXPECT_EQ(array.GetCapacity(), c.capacity) << c.start_size << " -> " << c.grow_to;
    EXPECT_EQ(array.GetSize(), c.grow_to);
    // Old and new elements alike read zero, since the array's storage is zero-filled as it grows.
    for (int i = 0; i < c.grow_to; ++i) ASSERT_EQ(Elements(array)[i], 0u);
    EXPECT_TRUE(TailIsZero(array));
  }
}

TEST(RawArray, FixedStepAndShrink) {
  CQX_RawArray array(2);
  // The second argument fixes the growth step: growing from 3 to 4 with step 10 gives capacity 3 +
  // 10 = 13.
  ASSERT_TRUE(array.SetSize(3, 10));
  ASSERT_TRUE(array.SetSize(4));
  EXPECT_EQ(array.GetCapacity(), 13);
  ASSERT_TRUE(array.SetSize(1));
  EXPECT_EQ(array.GetCapacity(), 13) << "shrinking only lowers the size";
  // Size zero frees the storage, so both data and capacity reset.
  ASSERT_TRUE(array.SetSize(0));
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_EQ(array.GetCapacity(), 0);
}

TEST(RawArray, BadElementSizeIsTakenAsFour) {
  // Sizes of zero or below and sizes above 0x10000000 fall back to 4, while 0x10000000 itself is
  // kept.
  for (int size : {0, -1, 0x10000001, INT_MIN})
    EXPECT_EQ(CQX_RawArray(size).GetElementSize(), 4) << size;
  EXPECT_EQ(CQX_RawArray(0x10000000).GetElementSize(), 0x10000000);
}

// A size the array cannot hold is refused and the array keeps its content and storage.
TEST(RawArray, RefusedSizeLeavesArrayAsItWas) {
  const int element_sizes[] = {1, 4, 12, 4096};
  for (int element_size : element_sizes) {
    CQX_RawArray array(element_size);
    ASSERT_TRUE(array.SetSize(5));
    std::memset(array.GetData(), 0x5A, 5 * static_cast<size_t>(element_size));
    void* data = array.GetData();
    // The limit is the largest element count whose bytes fit in kMaxBytes, so limit + 1 is the
    // first refused size.
    const int limit = CQX_RawArray::kMaxBytes / element_size;
    for (int n : {-1, INT_MIN, limit + 1, INT_MAX}) {
      EXPECT_FALSE(array.SetSize(n)) << n;
      EXPECT_EQ(array.GetSize(), 5);
      EXPECT_EQ(array.GetData(), data);
      EXPECT_EQ(static_cast<unsigned char*>(array.GetData())[5 * element_size - 1], 0x5A);
    }
    // Reaching SetSize through the insertion path is refused the same way.
    EXPECT_EQ(array.InsertSpaceAt(limit, 1), nullptr);
    EXPECT_EQ(array.InsertSpaceAt(2, limit), nullptr);
    EXPECT_EQ(array.GetSize(), 5);
  }
}

TEST(RawArray, CallerArithmeticCannotOverflow) {
  CQX_RawArray array(1);
  ASSERT_TRUE(array.SetSize(3));
  // INT_MAX - 1 + 5 and 1 + INT_MAX would overflow int, a negative index is refused, and a count
  // of zero opens nothing and returns null.
  EXPECT_EQ(array.InsertSpaceAt(INT_MAX - 1, 5), nullptr);
  EXPECT_EQ(array.InsertSpaceAt(1, INT_MAX), nullptr);
  EXPECT_EQ(array.InsertSpaceAt(-1, 1), nullptr);
  EXPECT_EQ(array.InsertSpaceAt(0, 0), nullptr);
  EXPECT_FALSE(array.RemoveAt(1, INT_MAX));
  EXPECT_FALSE(array.RemoveAt(INT_MAX, 1));
  // A range from 2 of length 2 ends at 4, past the size of 3.
  EXPECT_FALSE(array.RemoveAt(2, 2));
  EXPECT_FALSE(array.RemoveAt(-1, 1));
  EXPECT_EQ(array.GetSize(), 3);
}

TEST(RawArray, InsertSpaceBeyondTheEndExtends) {
  CQX_RawArray array(4);
  ASSERT_TRUE(array.SetSize(3));
  for (int i = 0; i < 3; ++i) Elements(array)[i] = 7;
  // Index 5 is past the size of 3, so the array extends to 5 + 2 = 7 and zero-fills the gap at
  // elements 3 and 4.
  void* slot = array.InsertSpaceAt(5, 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(array.GetSize(), 7);
  EXPECT_EQ(slot, array.GetAt(5));
  for (int i = 3; i < 7; ++i) EXPECT_EQ(Elements(array)[i], 0u) << i;
  // GetAt gives null for any index outside 0 to size - 1.
  EXPECT_EQ(array.GetAt(7), nullptr);
  EXPECT_EQ(array.GetAt(-1), nullptr);
}

TEST(RawArray, FailedGrowthLeavesArrayUnchanged) {
  CountingAllocator allocator;
  CQX_RawArray array(4, &allocator);
  ASSERT_TRUE(array.SetSize(4));
  for (int i = 0; i < 4; ++i) Elements(array)[i] = i + 1;
  allocator.fail_after = 0;
  // Growing 4 elements needs new storage. The refusal reaches SetSize and InsertSpaceAt alike, and
  // both leave content and capacity as they were.
  EXPECT_FALSE(array.SetSize(100));
  EXPECT_EQ(array.InsertSpaceAt(1, 1), nullptr);
  EXPECT_EQ(array.GetSize(), 4);
  EXPECT_EQ(array.GetCapacity(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Elements(array)[i], static_cast<uint32_t>(i + 1));
  allocator.fail_after = -1;
  array.RemoveAll();
  EXPECT_EQ(allocator.outstanding, 0);

  // A first allocation that fails leaves a fresh array at size and capacity zero.
  CQX_RawArray fresh(4, &allocator);
  allocator.fail_after = 0;
  EXPECT_FALSE(fresh.SetSize(10));
  EXPECT_EQ(fresh.GetSize(), 0);
  EXPECT_EQ(fresh.GetCapacity(), 0);
}

// Random operation sequences against std::vector: same seed every run.
TEST(RawArray, MatchesVectorOnRandomOperations) {
  std::mt19937 random(20261212);
  CQX_RawArray array(4);
  std::vector<uint32_t> model;
  uint32_t next_value = 1;
  for (int step = 0; step < 20000; ++step) {
    const int size = static_cast<int>(model.size());
    switch (random() % 4) {
      case 0: {  // resize
        const int n = static_cast<int>(random() % 300);
        // One call in three passes a fixed step from 0 to 7; the others pass -1.
        ASSERT_TRUE(array.SetSize(n, random() % 3 == 0 ? static_cast<int>(random() % 8) : -1));
        model.resize(n, 0);
        break;
      }
      case 1: {  // open a gap, sometimes beyond the end
        const int index = static_cast<int>(random() % (size + 5));
        const int count = 1 + static_cast<int>(random() % 6);
        auto* slot = static_cast<uint32_t*>(array.InsertSpaceAt(index, count));
        ASSERT_NE(slot, nullptr);
        // Past the end, the model is resized so the gap between the old end and the index is
        // zeros, as InsertSpaceAt's extension leaves it.
        if (index <= size) model.insert(model.begin() + index, count, 0);
        else model.resize(index + count, 0);
        for (int i = 0; i < count; ++i) slot[i] = model[index + i] = next_value++;
        break;
      }
      case 2: {  // remove a range, sometimes an invalid one
        const int index = static_cast<int>(random() % (size + 2));
        const int count = 1 + static_cast<int>(random() % 5);
        // Index can reach size + 1 and count 5, so some ranges run past the end and must be
        // refused without any change.
        const bool valid = index + count <= size;
        ASSERT_EQ(array.RemoveAt(index, count), valid);
        if (valid) model.erase(model.begin() + index, model.begin() + index + count);
        break;
      }
      default: {  // overwrite through GetAt
        if (size == 0) break;
        const int index = static_cast<int>(random() % size);
        *static_cast<uint32_t*>(array.GetAt(index)) = model[index] = next_value++;
        break;
      }
    }
    ASSERT_EQ(array.GetSize(), static_cast<int>(model.size())) << "step " << step;
    // The comparison covers 4 bytes per element and skips the empty case, where the data pointer
    // is null after shrinking to zero.
    ASSERT_TRUE(model.empty() || std::memcmp(array.GetData(), model.data(), model.size() * 4) == 0)
        << "step " << step;
  }
}

TEST(TypedArray, HoldsFullPointers) {
  CQX_TypedArray<void*> array;
  std::vector<void*> model;
  for (uintptr_t i = 0; i < 100; ++i) {
    // ~i sets the high bits, so elements narrower than a pointer would lose them and fail the
    // comparison.
    void* value = reinterpret_cast<void*>(~i);
    ASSERT_TRUE(array.Add(value));
    model.push_back(value);
  }
  ASSERT_TRUE(array.InsertAt(3, nullptr));
  model.insert(model.begin() + 3, nullptr);
  ASSERT_EQ(array.GetSize(), 101);
  for (int i = 0; i < array.GetSize(); ++i) EXPECT_EQ(array[i], model[i]);
  EXPECT_EQ(array.GetElementSize(), static_cast<int>(sizeof(void*)));
}

TEST(TypedArrayDeathTest, IndexOutsideTheArrayStops) {
  CQX_TypedArray<int> array;
  ASSERT_TRUE(array.Add(1));
  // Index 1 equals the size, so it and -1 must both stop the process.
  EXPECT_DEATH(array[1] = 5, "");
  EXPECT_DEATH(array[-1] = 5, "");
}

// Counts destructions through a shared counter so the test sees when the list deletes an owned
// object.
struct CountedObject : CQX_AttachedObject {
  explicit CountedObject(int* destroyed) : destroyed_(destroyed) {}
  ~CountedObject() override { ++*destroyed_; }
  int* destroyed_;
};

int g_freed_callbacks = 0;

TEST(AttachedDataList, ReleasesEachKindOfEntry) {
  int destroyed = 0;
  g_freed_callbacks = 0;
  {
    CQX_AttachedDataList list;
    // The first entry is deleted as an attached object, marked by its last field. The second
    // entry's callback runs on its data, the third has null data so its callback must not run, and
    // the fourth has neither a callback nor that mark.
    const QX_AttachedData entries[] = {
        {1, new CountedObject(&destroyed), nullptr, 1},
        {2, &g_freed_callbacks, [](void* data) { ++*static_cast<int*>(data); }, 0},
        {3, nullptr, [](void*) { FAIL() << "null data is not released"; }, 0},
        {4, &destroyed, nullptr, 0},  // no callback: left alone
    };
    for (const QX_AttachedData& entry : entries) {
      void* slot = list.InsertSpaceAt(list.GetSize(), 1);
      ASSERT_NE(slot, nullptr);
      // InsertSpaceAt returns untyped space, so entries are copied in as raw bytes.
      std::memcpy(slot, &entry, sizeof entry);
    }
    EXPECT_EQ(list.GetEntry(1)->owner_key, 2u);
    list.ReleaseAll();
    EXPECT_EQ(list.GetSize(), 0);
    // Only the first entry's object is destroyed; the fourth points at the same counter but is
    // left alone.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(g_freed_callbacks, 1);
    // This entry is added after ReleaseAll and is left for the list's destructor to release.
    void* slot = list.InsertSpaceAt(0, 1);
    const QX_AttachedData late = {9, new CountedObject(&destroyed), nullptr, 1};
    std::memcpy(slot, &late, sizeof late);
  }
  EXPECT_EQ(destroyed, 2) << "the destructor releases what is left";
}

}  // namespace

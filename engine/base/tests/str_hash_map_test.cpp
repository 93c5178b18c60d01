/*
 * Tests the map from byte strings to pointers. Keys are hashed from their bytes, copied in, and
 * compared by length and content, so zero bytes and the empty string are ordinary keys. Storage is
 * the table plus node blocks, all given back once the last key is removed, and failed allocations
 * add nothing. A random run over short keys checks RemoveKey, Lookup and the count against
 * std::unordered_map, then checks that iteration holds every entry exactly once.
 */
#include "base/str_hash_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>

#include "counting_allocator.h"

namespace {

// The span carries an explicit length, so embedded zero bytes stay part of the key.
CQX_ByteSpan Span(const std::string& text) {
  return CQX_ByteSpan(text.data(), static_cast<int>(text.size()));
}
void* Value(uintptr_t v) { return reinterpret_cast<void*>(v); }

std::map<std::string, uintptr_t> Contents(const CQX_StrHashMap& map) {
  std::map<std::string, uintptr_t> seen;
  QX_Position position = map.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    map.GetNextAssoc(position, key, value);
    EXPECT_TRUE(
        seen.emplace(std::string(key.c_str(), key.GetLength()), reinterpret_cast<uintptr_t>(value))
            .second);
  }
  return seen;
}

TEST(StrHashMap, BucketsFollowTheTextHash) {
  CQX_StrHashMap map;
  // "b" hashes to 98 (bucket 2), "a" to 97 (bucket 1), "ab" to 97*31+98 = 3105 (bucket 1).
  map[Span("b")] = Value(1);
  map[Span("a")] = Value(2);
  map[Span("ab")] = Value(3);
  std::vector<std::string> order;
  QX_Position position = map.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value;
    map.GetNextAssoc(position, key, value);
    order.push_back(key.c_str());
  }
  // "ab" and "a" share bucket 1, with "ab" inserted last and so at the chain head; bucket 2 holds
  // only "b".
  EXPECT_EQ(order, (std::vector<std::string>{"ab", "a", "b"}));
  position = map.GetStartPosition();
  // From the start position GetNextValue yields the first entry in iteration order, that of "ab".
  EXPECT_EQ(map.GetNextValue(position), Value(3));
}

TEST(StrHashMap, KeysAreCopiedAndComparedByBytes) {
  CQX_StrHashMap map;
  std::string key("a\0b", 3);
  map[Span(key)] = Value(1);
  // "a\0c" differs from "a\0b" only after the zero byte and "a" is a prefix of both, yet all three
  // stay separate keys.
  map[Span(std::string("a\0c", 3))] = Value(2);
  map[Span("a")] = Value(3);
  map[Span("")] = Value(4);
  key[2] = 'z';  // the map holds its own copy
  void* value = nullptr;
  ASSERT_TRUE(map.Lookup(Span(std::string("a\0b", 3)), value));
  EXPECT_EQ(value, Value(1));
  EXPECT_EQ(map.GetValueAt(Span("a")), Value(3));
  EXPECT_EQ(map.GetValueAt(Span("")), Value(4));
  // The changed text "a\0z" was never inserted, so the lookup fails even though the caller's
  // buffer once held a key.
  EXPECT_FALSE(map.Lookup(Span(key), value));
  EXPECT_EQ(map.GetCount(), 4);
}

TEST(StrHashMap, EmptiedMapGivesBackAllStorage) {
  CountingAllocator allocator;
  CQX_StrHashMap map(3, &allocator);
  for (int i = 0; i < 7; ++i) map[Span("key number " + std::to_string(i))] = Value(i);
  // Seven keys in blocks of three need three blocks, since 7 / 3 rounds up to 3.
  EXPECT_EQ(allocator.allocations, 1 + 3) << "a table and three blocks of three";
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(map.RemoveKey(Span("key number " + std::to_string(i))));
  EXPECT_FALSE(map.HasHashTable());
  EXPECT_EQ(allocator.outstanding, 0);
}

TEST(StrHashMap, FailedInsertionAddsNothing) {
  for (int budget = 0; budget < 2; ++budget) {
    CountingAllocator allocator;
    CQX_StrHashMap map(4, &allocator);
    // Budget 0 refuses the table allocation and budget 1 the node block; either way the key must
    // not appear.
    allocator.fail_after = budget;
    map[Span("lost")] = Value(1);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetValueAt(Span("lost")), nullptr);
  }
}

TEST(StrHashMap, MatchesUnorderedMapOnRandomOperations) {
  std::mt19937 random(555);
  CQX_StrHashMap map(6);
  std::unordered_map<std::string, uintptr_t> model;
  for (int step = 0; step < 30000; ++step) {
    // Short keys over a small alphabet, some with zero bytes, collide often.
    std::string key(random() % 4, '\0');
    // Index 2 gives a zero byte and index 3 a byte above 0x7F.
    for (char& c : key) c = "ab\0\xff"[random() % 4];
    switch (random() % 4) {
      case 0:
      case 1: {
        const uintptr_t value = random();
        map[Span(key)] = Value(value);
        model[key] = value;
        break;
      }
      case 2: ASSERT_EQ(map.RemoveKey(Span(key)), model.erase(key) == 1); break;
      default: {
        void* value = nullptr;
        const auto it = model.find(key);
        ASSERT_EQ(map.Lookup(Span(key), value), it != model.end());
        if (it != model.end()) {
          ASSERT_EQ(value, Value(it->second));
        }
        // About one lookup in 500 also clears both, so the map is refilled from empty.
        if (random() % 500 == 0) {
          map.RemoveAll();
          model.clear();
        }
        break;
      }
    }
    ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
  }
  const std::map<std::string, uintptr_t> expected(model.begin(), model.end());
  // Contents fails on any key seen twice, and the whole content is then compared regardless of
  // order.
  EXPECT_EQ(Contents(map), expected);
}

}  // namespace

/*
 * Exercises CQX_CompactStrMap, a map from byte-string keys to void* values, and its key hash
 * QX_CompactKeyHash. The map is checked against fixed hashes, against std::unordered_map over
 * random operations, and through an allocator that counts requests and can refuse them. Small
 * helpers turn std::string into byte spans and integers into pointer values. Entries walks the map
 * by position so that a test can compare both its full contents and their order. The tests rely on
 * three things: entries keep insertion order, removed entries stay in place as marked slots, and
 * positions are index plus one.
 */
#include "base/compact_str_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "counting_allocator.h"

namespace {

// The length comes from size() rather than a terminator, so embedded zero bytes are part of the
// key.
CQX_ByteSpan Span(const std::string& text) {
  return CQX_ByteSpan(text.data(), static_cast<int>(text.size()));
}
// Small integers stand in as void* values, so a test can compare what the map returns without
// allocating anything.
void* Value(uintptr_t v) { return reinterpret_cast<void*>(v); }
// Hashes exactly the string's bytes, so zero bytes and bytes above 0x7F count too.
uint32_t Hash(const std::string& text) {
  return QX_CompactKeyHash(static_cast<int>(text.size()), text.data());
}

// Starts at GetStartPosition and lets GetNextAssoc advance the position until it becomes null,
// recording each key and value in visiting order. Comparing the result with an expected vector
// therefore checks order as well as content.
std::vector<std::pair<std::string, uintptr_t>> Entries(const CQX_CompactStrMap& map) {
  std::vector<std::pair<std::string, uintptr_t>> out;
  QX_Position position = map.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    map.GetNextAssoc(position, key, value);
    out.emplace_back(std::string(key.c_str(), key.GetLength()), reinterpret_cast<uintptr_t>(value));
  }
  return out;
}

// Two distinct keys of the given shape that share a compact hash, found by a birthday search.
std::pair<std::string, std::string> CollidingKeys(const char* pattern) {
  // seen maps each hash to the first key that produced it. When emplace fails on a repeated hash,
  // that earlier key and the current text are the colliding pair.
  std::unordered_map<uint32_t, std::string> seen;
  char text[64];
  // The loop has no bound and ends only when a collision turns up.
  for (int i = 0;; ++i) {
    std::snprintf(text, sizeof text, pattern, i);
    const auto found = seen.emplace(Hash(text), text);
    if (!found.second) return {found.first->second, text};
  }
}

TEST(CompactKeyHash, KnownValues) {
  // Values worked out independently of this code, from the two-pass definition.
  const std::pair<std::string, uint32_t> cases[] = {{"", 0},
                                                    {"a", 0x61},
                                                    {"ab", 0xE70C21},
                                                    {"Type", 0x1D21035A},
                                                    {"\xff\x80", 0x62F5FF61},
                                                    {"abcdefgh", 0x5BEB1884}};
  for (const auto& c : cases) EXPECT_EQ(Hash(c.first), c.second) << c.first;
  // A null text pointer hashes to 0 whatever length is passed, the same as the empty key.
  EXPECT_EQ(QX_CompactKeyHash(3, nullptr), 0u);
  std::mt19937 random(3);
  for (int i = 0; i < 10000; ++i) {
    // random() % 20 gives 0 to 19, so lengths run from 1 to 20, and each byte takes any of 256
    // values.
    std::string key(1 + random() % 20, '\0');
    for (char& c : key) c = static_cast<char>(random());
    // A hash with the top bit clear can never equal 0xFFFFFFFF, the hash a removed entry carries.
    // A live key is therefore never taken for a removed slot.
    ASSERT_EQ(Hash(key) & 0x80000000u, 0u) << "never negative, so never the removed mark";
  }
}

// Keys that share a hash are told apart by their bytes: neither overwrites the other.
TEST(CompactStrMap, KeysSharingAHashStayApart) {
  // The k pattern yields keys of at most seven bytes, which fit inside the entry. The long pattern
  // yields keys that are copied out. This checks the byte comparison for both storage forms.
  for (const char* pattern : {"k%d", "a-long-key-%d"}) {
    const auto keys = CollidingKeys(pattern);
    ASSERT_NE(keys.first, keys.second);
    ASSERT_EQ(Hash(keys.first), Hash(keys.second));
    CQX_CompactStrMap map;
    ASSERT_TRUE(map.SetAt(Span(keys.first), Value(1)));
    ASSERT_TRUE(map.SetAt(Span(keys.second), Value(2)));
    void* value = nullptr;
    ASSERT_TRUE(map.Lookup(Span(keys.first), value));
    EXPECT_EQ(value, Value(1)) << keys.first << " / " << keys.second;
    ASSERT_TRUE(map.Lookup(Span(keys.second), value));
    EXPECT_EQ(value, Value(2));
    // Removal must also match by bytes rather than by hash, or it could drop the first key
    // instead.
    EXPECT_TRUE(map.RemoveKey(Span(keys.second)));
    ASSERT_TRUE(map.Lookup(Span(keys.first), value)) << "removing one leaves the other";
    EXPECT_FALSE(map.Lookup(Span(keys.second), value));
  }
}

TEST(CompactStrMap, ShortKeysInlineLongKeysCopied) {
  CountingAllocator allocator;
  {
    CQX_CompactStrMap map(&allocator);
    ASSERT_TRUE(map.SetAt(Span("1234567"), Value(7)));
    // This count already includes whatever the map set up for its first entry, so the next check
    // measures only what the eight-byte key adds.
    const int inline_allocations = allocator.allocations;
    EXPECT_EQ(map.GetEntry(0)->key_length, 7);
    ASSERT_TRUE(map.SetAt(Span("12345678"), Value(8)));
    // Eight bytes is one more than fits inline, so the length field holds the kLongKey mark
    // instead of a length.
    EXPECT_EQ(map.GetEntry(1)->key_length, CQX_CompactStrMap::kLongKey);
    EXPECT_EQ(allocator.allocations, inline_allocations + 1) << "one copy of the long key";
    std::string longest(CQX_CompactStrMap::kMaxKeyLength, 'x');
    ASSERT_TRUE(map.SetAt(Span(longest), Value(9)));
    EXPECT_EQ(map.GetEntry(2)->key_area[0], 0xFF);
    EXPECT_EQ(map.GetEntry(2)->key_area[1], 0xFF);
    // One byte past kMaxKeyLength is refused, and the map keeps its three entries.
    EXPECT_FALSE(map.SetAt(Span(longest + "x"), Value(10))) << "a length the entry cannot hold";
    EXPECT_EQ(map.GetEntryCount(), 3);
    EXPECT_EQ(Entries(map), (std::vector<std::pair<std::string, uintptr_t>>{
                                {"1234567", 7}, {"12345678", 8}, {longest, 9}}));
  }
  // The inner scope ends the map's life, so every long-key copy must have gone back to the
  // allocator by here.
  EXPECT_EQ(allocator.outstanding, 0) << "long keys are freed with the map";
  // Pins the entry size: 24 bytes with 8-byte pointers, 16 with 4-byte ones.
  EXPECT_EQ(sizeof(CQX_CompactStrMap::Entry), sizeof(void*) == 8 ? 24u : 16u);
}

TEST(CompactStrMap, RemovedEntriesAreSkippedAndNeverReused) {
  CQX_CompactStrMap map;
  // Each value is the key's first character, so the values read back show which entries were
  // visited.
  for (const char* key : {"a", "long key b", "c"}) ASSERT_TRUE(map.SetAt(Span(key), Value(key[0])));
  EXPECT_TRUE(map.RemoveKey(Span("long key b")));
  EXPECT_FALSE(map.RemoveKey(Span("long key b")));
  EXPECT_EQ(map.GetEntry(1)->key_length, CQX_CompactStrMap::kRemoved);
  EXPECT_EQ(map.GetEntry(1)->hash, 0xFFFFFFFFu);
  // The new key takes a fresh entry at index 3 rather than the removed slot at 1. The entry count,
  // removed slots included, becomes 4.
  ASSERT_TRUE(map.SetAt(Span("d"), Value('d')));
  EXPECT_EQ(map.GetEntryCount(), 4);
  QX_Position position = map.GetStartPosition();
  std::vector<uintptr_t> values;
  while (position) values.push_back(reinterpret_cast<uintptr_t>(map.GetNextValue(position)));
  EXPECT_EQ(values, (std::vector<uintptr_t>{'a', 'c', 'd'}));
  EXPECT_TRUE(map.RemoveKey(Span("a")));
  // With entry 0 removed as well, the first live entry is c at index 2, so the start position is
  // 3.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(map.GetStartPosition()), 3u) << "positions are index + 1";
}

// An empty key is a key like any other: a later new key does not take over its entry.
TEST(CompactStrMap, EmptyKeyIsKept) {
  CQX_CompactStrMap map;
  // After x is added, the empty key must still look up as 1 and must still appear first in
  // iteration.
  ASSERT_TRUE(map.SetAt(Span(""), Value(1)));
  ASSERT_TRUE(map.SetAt(Span("x"), Value(2)));
  void* value = nullptr;
  ASSERT_TRUE(map.Lookup(Span(""), value));
  EXPECT_EQ(value, Value(1));
  EXPECT_EQ(Entries(map), (std::vector<std::pair<std::string, uintptr_t>>{{"", 1}, {"x", 2}}));
}

TEST(CompactStrMap, FailedSetAtChangesNothing) {
  // With budget 0 the first request is refused. With budget 1 the key copy is granted and the next
  // request is refused. In that second round, outstanding at zero shows the copy was handed back.
  for (int budget = 0; budget < 2; ++budget) {
    CountingAllocator allocator;
    {
      CQX_CompactStrMap map(&allocator);
      allocator.fail_after = budget;  // the long key's copy, then the entry segment
      EXPECT_FALSE(map.SetAt(Span("a key longer than seven"), Value(1)));
      EXPECT_EQ(map.GetEntryCount(), 0);
      EXPECT_EQ(allocator.outstanding, 0);
    }
  }
}

TEST(CompactStrMap, MatchesUnorderedMapOnRandomOperations) {
  std::mt19937 random(8080);
  CQX_CompactStrMap map;
  std::unordered_map<std::string, uintptr_t> model;
  std::vector<std::string> order;  // live keys in the order their entries were made
  for (int step = 0; step < 20000; ++step) {
    // Keys are 0 to 11 bytes long, drawn from x, y, zero and 0x80. The small alphabet makes
    // repeats frequent, and the lengths cross the seven-byte inline limit.
    std::string key(random() % 12, '\0');
    for (char& c : key) c = "xy\0\x80"[random() % 4];
    switch (random() % 3) {
      case 0: {
        const uintptr_t value = random();
        ASSERT_TRUE(map.SetAt(Span(key), Value(value)));
        // Only a new key joins order. Overwriting an existing key keeps its place in iteration
        // where its entry was first made.
        if (model.emplace(key, value).second) order.push_back(key);
        else model[key] = value;
        break;
      }
      case 1:
        ASSERT_EQ(map.RemoveKey(Span(key)), model.erase(key) == 1);
        // A removed key leaves order, and if it comes back later it goes to the end, matching the
        // map's practice of never reusing removed entries.
        order.erase(std::remove(order.begin(), order.end(), key), order.end());
        break;
      default: {
        void* value = nullptr;
        const auto it = model.find(key);
        ASSERT_EQ(map.Lookup(Span(key), value), it != model.end());
        if (it != model.end()) {
          ASSERT_EQ(value, Value(it->second));
        }
        break;
      }
    }
    // Every thousand steps the whole iteration is compared, so order drift is caught as well as
    // wrong lookups.
    if (step % 1000 == 999) {
      std::vector<std::pair<std::string, uintptr_t>> expected;
      for (const std::string& k : order) expected.emplace_back(k, model[k]);
      ASSERT_EQ(Entries(map), expected) << "step " << step;
    }
  }
}

}  // namespace

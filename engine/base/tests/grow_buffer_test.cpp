/*
 * Tests growable byte buffers and what is built on them: CQX_GrowBuffer's growth steps, appends
 * and inserts, allocator use and failure handling, the streaming CQX_ByteWriter and
 * CQX_WideWriter, and CQX_SortedDWordMap's ordered keys. Two local allocators drive the edge
 * cases. One counts calls and can refuse every request. The other moves each grown block and
 * overwrites the old one with '#', so any read through a stale pointer shows in the result.
 */
#include "base/grow_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "base/sorted_dword_map.h"
#include "base/wide_string.h"

namespace {

// A caller's allocator that counts its calls and can be told to refuse.
struct CountingAllocator : QX_Allocator {
  int allocations = 0, reallocations = 0, frees = 0;
  bool refuse = false;

  CountingAllocator() {
    AllocateTagged = nullptr;
    ReallocateTagged = nullptr;
    owner = nullptr;
    Allocate = [](QX_Allocator* self, QX_SIZE size) -> void* {
      auto* me = static_cast<CountingAllocator*>(self);
      // Each call is counted, even a refused one.
      ++me->allocations;
      return me->refuse ? nullptr : malloc(size);
    };
    Reallocate = [](QX_Allocator* self, void* p, QX_SIZE size) -> void* {
      auto* me = static_cast<CountingAllocator*>(self);
      ++me->reallocations;
      return me->refuse ? nullptr : realloc(p, size);
    };
    Free = [](QX_Allocator* self, void* p) {
      ++static_cast<CountingAllocator*>(self)->frees;
      free(p);
    };
  }
};

// Wraps the buffer's bytes in a std::string so contents compare directly, zero bytes included.
std::string Content(const CQX_GrowBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

TEST(GrowBuffer, AutomaticAndFixedSteps) {
  CQX_GrowBuffer a;
  a.AppendByte('x');
  // The first byte in a buffer with no reservation allocates 128 bytes.
  EXPECT_EQ(a.GetCapacity(), 128);
  CQX_GrowBuffer b;
  b.Reserve(1000, 0);
  // A null source only advances the length and leaves the bytes unwritten.
  b.Append(nullptr, 1000);
  EXPECT_EQ(b.GetCapacity(), 1000);
  b.AppendByte(1);
  // With step 0, growth is automatic: from 1000, one more byte takes the capacity to 1250, a
  // quarter more.
  EXPECT_EQ(b.GetCapacity(), 1250);
  CQX_GrowBuffer c;
  c.Reserve(0, 100);
  char bytes[250] = {};
  c.Append(bytes, 250);
  // A fixed step of 100 rounds the 250 bytes needed up to whole steps, giving 300.
  EXPECT_EQ(c.GetCapacity(), 300);
  CQX_GrowBuffer d;
  d.Append(nullptr, 4);
  EXPECT_EQ(d.GetLength(), 4);
  EXPECT_EQ(d.GetCapacity(), 128);
}

TEST(GrowBuffer, AppendingManyBytesKeepsEverything) {
  CQX_GrowBuffer buffer;
  std::string model;
  for (int i = 0; i < 5000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    if (i % 3) {
      buffer.AppendByte(static_cast<QX_BYTE>(c));
    } else {
      buffer.Append(&c, 1);
    }
    model += c;
    // Length must never exceed capacity at any point during growth.
    ASSERT_LE(buffer.GetLength(), buffer.GetCapacity());
  }
  EXPECT_EQ(Content(buffer), model);
  buffer.Clear();
  EXPECT_EQ(buffer.GetLength(), 0);
  // Clear empties the content but keeps the allocation.
  EXPECT_GE(buffer.GetCapacity(), 5000);
}

TEST(GrowBuffer, InsertAtRefusesPositionsOutsideTheContent) {
  CQX_GrowBuffer buffer;
  buffer.Append("abef", 4);
  EXPECT_TRUE(buffer.InsertAt(2, "cd", 2));
  EXPECT_EQ(Content(buffer), "abcdef");
  EXPECT_TRUE(buffer.InsertAt(0, ">", 1));
  // Position 7 equals the length, so this insert appends.
  EXPECT_TRUE(buffer.InsertAt(7, "<", 1));
  EXPECT_EQ(Content(buffer), ">abcdef<");
  // Position 9 is past the end and -1 is before the start. Both are refused and leave the content
  // unchanged.
  EXPECT_FALSE(buffer.InsertAt(9, "!", 1));
  EXPECT_FALSE(buffer.InsertAt(-1, "!", 1));
  EXPECT_EQ(Content(buffer), ">abcdef<");
  EXPECT_TRUE(buffer.InsertAt(1, nullptr, 2));  // a gap, content unwritten
  EXPECT_EQ(buffer.GetLength(), 10);
  EXPECT_EQ(Content(buffer).substr(3), "abcdef<");
}

// An allocator whose growth always moves the bytes and spoils the old block, as a heap may.
struct MovingAllocator : QX_Allocator {
  // Block sizes are remembered so Reallocate knows how many old bytes to copy and spoil.
  std::map<void*, QX_SIZE> sizes;

  MovingAllocator() {
    AllocateTagged = nullptr;
    ReallocateTagged = nullptr;
    owner = nullptr;
    Allocate = [](QX_Allocator* self, QX_SIZE size) -> void* {
      void* p = malloc(size);
      static_cast<MovingAllocator*>(self)->sizes[p] = size;
      return p;
    };
    // Reallocate always returns a new block. It copies the smaller of the old and new sizes, fills
    // the old block with '#', and then frees it.
    Reallocate = [](QX_Allocator* self, void* old, QX_SIZE size) -> void* {
      auto* me = static_cast<MovingAllocator*>(self);
      void* p = malloc(size);
      const QX_SIZE before = me->sizes[old];
      memcpy(p, old, before < size ? before : size);
      memset(old, '#', before);
      me->sizes.erase(old);
      free(old);
      me->sizes[p] = size;
      return p;
    };
    Free = [](QX_Allocator* self, void* p) {
      static_cast<MovingAllocator*>(self)->sizes.erase(p);
      free(p);
    };
  }
};

TEST(GrowBuffer, OwnBytesAppendAndInsertAcrossAMove) {
  struct Case {
    const char* what;
    int position;  // -1 appends
    int offset, count;
    const char* expected;
  } cases[] = {
      {"append all", -1, 0, 8, "abcdefghabcdefgh"},
      {"append a middle", -1, 2, 3, "abcdefghcde"},
      {"insert bytes that lie after the position", 0, 4, 4, "efghabcdefgh"},
      {"insert bytes that lie before the position", 6, 1, 3, "abcdefbcdgh"},
      {"insert bytes that straddle the position", 3, 1, 4, "abcbcdedefgh"},
  };
  for (const Case& c : cases) {
    MovingAllocator allocator;
    CQX_GrowBuffer buffer(&allocator);
    // Capacity is exactly 8 and full after the append. Each case must therefore grow and move the
    // block while its source still points into the old one.
    ASSERT_TRUE(buffer.Reserve(8, 8));
    ASSERT_TRUE(buffer.Append("abcdefgh", 8));
    // In the straddling case the source bcde spans position 3. The result abc, bcde, defgh shows
    // the bytes were taken as they stood before anything moved.
    const QX_BYTE* source = buffer.GetData() + c.offset;
    ASSERT_TRUE(c.position < 0 ? buffer.Append(source, c.count)
                               : buffer.InsertAt(c.position, source, c.count))
        << c.what;
    EXPECT_EQ(Content(buffer), c.expected) << c.what;
  }
  MovingAllocator allocator;
  CQX_ByteWriter writer(&allocator);
  ASSERT_TRUE(writer.Reserve(4, 4));
  writer << "abcd";
  // Appending the writer's own view grows it from 4 to 8 bytes while reading from the block being
  // replaced.
  writer << writer.View();
  EXPECT_EQ(Content(writer), "abcdabcd");
  // A range that starts inside and runs past the content is refused.
  EXPECT_FALSE(writer.Append(writer.GetData() + 6, 4));
  EXPECT_EQ(Content(writer), "abcdabcd");
}

TEST(GrowBuffer, CallersAllocatorIsUsedAndFailureChangesNothing) {
  CountingAllocator allocator;
  {
    CQX_GrowBuffer buffer(&allocator);
    buffer.Append("hello", 5);
    // Five bytes fit in the first allocation, and growing by 200 more takes one reallocation.
    EXPECT_EQ(allocator.allocations, 1);
    buffer.Append(nullptr, 200);
    EXPECT_EQ(allocator.reallocations, 1);
    const QX_BYTE* data = buffer.GetData();
    const int length = buffer.GetLength(), capacity = buffer.GetCapacity();
    allocator.refuse = true;
    // While requests are refused, both a grown append and a grown insert fail. The data pointer,
    // length, capacity and bytes all stay as they were.
    EXPECT_FALSE(buffer.Append(nullptr, 1000));
    EXPECT_FALSE(buffer.InsertAt(0, "x", 1000));
    EXPECT_EQ(buffer.GetData(), data);
    EXPECT_EQ(buffer.GetLength(), length);
    EXPECT_EQ(buffer.GetCapacity(), capacity);
    EXPECT_EQ(memcmp(buffer.GetData(), "hello", 5), 0);
    allocator.refuse = false;
  }
  // The buffer's destructor frees its one block through the caller's allocator.
  EXPECT_EQ(allocator.frees, 1);
}

TEST(GrowBuffer, DetachHandsTheDataOver) {
  CountingAllocator allocator;
  QX_BYTE* data;
  {
    CQX_GrowBuffer buffer(&allocator);
    buffer.Append("data", 4);
    data = buffer.GetData();
    // DetachData gives up the block without freeing it. The destructor frees nothing, and the
    // caller frees the block with the same allocator below.
    buffer.DetachData();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0);
  }
  EXPECT_EQ(allocator.frees, 0);
  allocator.Free(&allocator, data);
}

TEST(ByteWriter, StreamsTextNumbersAndWriters) {
  CQX_ByteWriter writer;
  // The span over ab has length 1, so only a is written.
  writer << "x=" << -42 << " y=" << 1.05f << " z=" << 0.5 << " " << CQX_ByteSpan("ab", 1);
  EXPECT_EQ(Content(writer), "x=-42 y=1.05 z=0.5 a");
  CQX_ByteWriter other;
  other << "[" << writer << "]";
  EXPECT_EQ(Content(other), "[x=-42 y=1.05 z=0.5 a]");
  // Streaming a writer into itself appends a copy of its current content, doubling it.
  other << other;
  EXPECT_EQ(Content(other), "[x=-42 y=1.05 z=0.5 a][x=-42 y=1.05 z=0.5 a]");
}

TEST(WideWriter, CountsBytes) {
  CQX_WideWriter writer;
  writer.AppendChar(0x3042);
  const QX_WCHAR text[] = {'a', 'b', 0};
  writer << CQX_WideStr(text) << CQX_WideStr();
  // Lengths are in bytes: three 16-bit units give 6, and the empty string adds nothing.
  EXPECT_EQ(writer.GetLength(), 6);
  QX_WCHAR units[3];
  memcpy(units, writer.GetData(), 6);
  EXPECT_EQ(units[0], 0x3042);
  EXPECT_EQ(units[2], 'b');
}

TEST(SortedDWordMap, KeepsKeysOrderedAndUnique) {
  CQX_SortedDWordMap map;
  map.SetAt(5, 50);
  map.SetAt(1, 10);
  map.SetAt(9, 90);
  // Setting key 5 again replaces its value, so the count stays 3.
  map.SetAt(5, 55);
  EXPECT_EQ(map.GetCount(), 3);
  QX_DWORD keys[3], values[3];
  int position = map.GetStartPosition();
  int visited = 0;
  while (position) {
    const int before = position;
    map.GetNextAssoc(position, keys[visited], values[visited]);
    // Positions are 1-based indexes into the sorted entries, and 0 ends the walk.
    EXPECT_EQ(before, visited + 1);
    ++visited;
  }
  ASSERT_EQ(visited, 3);
  EXPECT_EQ(keys[0], 1u);
  EXPECT_EQ(keys[1], 5u);
  EXPECT_EQ(values[1], 55u);
  EXPECT_EQ(keys[2], 9u);

  CQX_SortedDWordMap unsigned_keys;
  // 0x90000000 has its top bit set, yet it sorts after 0x10, so keys are compared unsigned.
  unsigned_keys.SetAt(0x90000000u, 2);
  unsigned_keys.SetAt(0x10, 1);
  QX_DWORD value = 0;
  EXPECT_TRUE(unsigned_keys.Lookup(0x10, value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(unsigned_keys.Lookup(0x90000000u, value));
  EXPECT_EQ(value, 2u);
  EXPECT_FALSE(unsigned_keys.Lookup(0x11, value));
  int start = unsigned_keys.GetStartPosition();
  QX_DWORD key;
  unsigned_keys.GetNextAssoc(start, key, value);
  EXPECT_EQ(key, 0x10u);

  CQX_SortedDWordMap empty;
  EXPECT_EQ(empty.GetStartPosition(), 0);
  int none = 0;
  // GetNextAssoc on position 0 leaves it at 0.
  empty.GetNextAssoc(none, key, value);
  EXPECT_EQ(none, 0);
}

TEST(SortedDWordMap, MatchesAnOrderedModel) {
  CQX_SortedDWordMap map;
  map.Reserve(16, 16);
  std::map<QX_DWORD, QX_DWORD> model;
  QX_DWORD seed = 1;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Odd steps draw keys below 500, which repeat often and overwrite. Even steps draw full-range
    // keys, which are mostly new.
    const QX_DWORD key = (i % 2) ? seed % 500 : seed;
    map.SetAt(key, i);
    model[key] = i;
  }
  ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
  int position = map.GetStartPosition();
  // std::map iterates in ascending key order, so the walk must yield the same keys and values in
  // the same sequence and then reach 0.
  for (const auto& [key, value] : model) {
    QX_DWORD k, v;
    ASSERT_NE(position, 0);
    map.GetNextAssoc(position, k, v);
    ASSERT_EQ(k, key);
    ASSERT_EQ(v, value);
  }
  EXPECT_EQ(position, 0);
}

}  // namespace

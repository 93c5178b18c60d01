/*
 * Tests the memory stream in its two growth modes, one contiguous buffer reallocated in steps or a
 * list of fixed-size blocks that never move, and over a buffer the caller supplies. The tests
 * cover how reads must fit inside the data, how writes past the end extend it with zero-filled
 * gaps, and how range windows limit reads. They also cover attach and detach, reference counting
 * through both base interfaces, rollback when growth fails, a randomized comparison with a byte
 * vector, and concurrent appends. Concrete exposes capacity, block count, grow size and flags for
 * the checks.
 */
#include "base/memory_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "counting_allocator.h"

namespace {

// The tests pass only streams made by the QX_NewMemoryStream functions, which they treat as
// CQX_MemoryStream to reach the inspection methods that the interface lacks.
CQX_MemoryStream* Concrete(IQX_MemoryStream* stream) {
  return static_cast<CQX_MemoryStream*>(stream);
}

std::vector<unsigned char> ReadAll(IQX_MemoryStream* stream) {
  std::vector<unsigned char> bytes(static_cast<size_t>(stream->Size()));
  // A zero-length ReadAt returns false (see the {0, 0} case below), so an empty stream skips the
  // call.
  if (!bytes.empty()) {
    EXPECT_TRUE(stream->ReadAt(bytes.data(), 0, stream->Size()));
  }
  return bytes;
}

TEST(MemoryStream, SingleBufferGrowsByWholeSteps) {
  IQX_MemoryStream* stream = QX_NewMemoryStream(true);
  const unsigned char one = 0x7A;
  // One byte at 0x10000 needs 0x10001 bytes, but the capacity lands on 0x20000, a whole number of
  // steps rather than the exact size.
  ASSERT_TRUE(stream->WriteAt(&one, 0x10000, 1));
  EXPECT_EQ(Concrete(stream)->GetCapacity(), 0x20000);
  EXPECT_EQ(stream->Size(), 0x10001);
  // The position ends just past the written byte.
  EXPECT_EQ(stream->Position(), 0x10001);
  const std::vector<unsigned char> bytes = ReadAll(stream);
  EXPECT_EQ(bytes.back(), 0x7A);
  for (int i = 0; i < 0x10000; ++i)
    ASSERT_EQ(bytes[i], 0) << "skipped bytes read as zero, at " << i;
  stream->Release();
}

TEST(MemoryStream, BlockListAddsWholeBlocks) {
  IQX_MemoryStream* stream = QX_NewMemoryStream(false);
  // Blocks are 4096 bytes; writing 5000 bytes at 4000 needs 9000 bytes, which is three blocks or
  // 12288.
  stream->SetGrowSize(0, 4096);
  std::vector<unsigned char> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  void* first = nullptr;
  ASSERT_TRUE(stream->WriteAt(data.data(), 4000, 5000));
  EXPECT_EQ(Concrete(stream)->GetBlockCount(), 3);
  EXPECT_EQ(Concrete(stream)->GetCapacity(), 3 * 4096);
  first = stream->BufferPointer();
  // Once a block exists, the block size stays fixed, because changing it would break the offset
  // arithmetic over blocks that are already allocated.
  stream->SetGrowSize(0, 8192);
  EXPECT_EQ(Concrete(stream)->GetGrowSize(), 4096) << "fixed once a block exists";
  // A write at 20000 adds blocks, yet the first block's address stays the same.
  ASSERT_TRUE(stream->WriteAt(data.data(), 20000, 100));
  EXPECT_EQ(stream->BufferPointer(), first) << "blocks never move";
  std::vector<unsigned char> back(5000);
  // The read spans the block boundaries at 4096 and 8192 and still returns the bytes intact.
  ASSERT_TRUE(stream->ReadAt(back.data(), 4000, 5000));
  EXPECT_EQ(back, data);
  EXPECT_FALSE(stream->IsSingleBuffer());
  stream->Release();
}

TEST(MemoryStream, GrowSizeHasAFloor) {
  IQX_MemoryStream* single = QX_NewMemoryStream(true);
  // A step below 4096 is raised to 4096; a buffer pointer exists at once, although the capacity is
  // still 0 until the first write.
  single->SetGrowSize(100, 10);
  EXPECT_EQ(Concrete(single)->GetGrowSize(), 4096);
  EXPECT_NE(single->BufferPointer(), nullptr) << "a first buffer is made at once";
  EXPECT_EQ(Concrete(single)->GetCapacity(), 0);
  ASSERT_TRUE(single->WriteAt("abc", 0, 3));
  EXPECT_EQ(Concrete(single)->GetCapacity(), 4096);
  single->SetGrowSize(0, 10000);
  EXPECT_EQ(Concrete(single)->GetGrowSize(), 10000) << "a single buffer always takes the new step";
  single->Release();
}

TEST(MemoryStream, RangeIsAWindow) {
  IQX_MemoryStream* stream = QX_NewMemoryStream(false);
  unsigned char data[16];
  for (int i = 0; i < 16; ++i) data[i] = static_cast<unsigned char>(i);
  ASSERT_TRUE(stream->WriteAt(data, 0, 16));
  // 10 + 7 = 17 exceeds the 16 bytes of data, and INT_MAX + 1 would overflow, so both ranges are
  // refused.
  EXPECT_FALSE(stream->SetRange(10, 7));
  EXPECT_FALSE(stream->SetRange(INT_MAX, 1));
  // The window covers absolute bytes 4 through 11; size and position are measured from its start.
  ASSERT_TRUE(stream->SetRange(4, 8));
  EXPECT_EQ(stream->Size(), 8);
  EXPECT_EQ(stream->Position(), 0);
  unsigned char out[16] = {};
  // ReadNext returns what remains in the window, here 8 bytes, rather than failing as ReadAt does.
  EXPECT_EQ(stream->ReadNext(out, 16), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 4 + i);
  EXPECT_TRUE(stream->AtEnd());
  EXPECT_EQ(stream->ReadNext(out, 16), 0);
  EXPECT_TRUE(stream->ReadAt(out, 6, 2));
  EXPECT_EQ(out[0], 10);
  // ReadAt counts from the window's start but is bounded by the data only.
  EXPECT_TRUE(stream->ReadAt(out, 6, 3)) << "inside the data, past the window";
  EXPECT_EQ(out[2], 12);
  // Absolute 10 + 7 = 17 exceeds the 16 bytes of data.
  EXPECT_FALSE(stream->ReadAt(out, 6, 7)) << "past the data";
  // Append writes right after the window.
  ASSERT_TRUE(stream->Append("\xAA", 1));
  stream->ClearRange();
  ASSERT_TRUE(stream->ReadAt(out, 12, 1));
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(stream->Size(), 16);
  stream->Release();
}

TEST(MemoryStream, ReadsNeedTheWholeRequest) {
  IQX_MemoryStream* stream = QX_NewMemoryStream(true);
  ASSERT_TRUE(stream->WriteAt("0123456789", 0, 10));
  char out[16];
  const struct {
    int offset, n;
    bool ok;
  } cases[] = {{0, 10, true},  {5, 6, false},       {9, 1, true},
               {10, 1, false}, {-1, 1, false},      {0, 0, false},
               {0, -1, false}, {INT_MAX, 1, false}, {1, INT_MAX, false}};
  for (const auto& c : cases)
    EXPECT_EQ(stream->ReadAt(out, c.offset, c.n), c.ok) << c.offset << "+" << c.n;
  EXPECT_FALSE(stream->ReadAt(nullptr, 0, 1));
  EXPECT_FALSE(stream->WriteAt("x", INT_MAX, 1));
  EXPECT_FALSE(stream->WriteAt("x", -1, 1));
  EXPECT_FALSE(stream->WriteAt(nullptr, 0, 1));
  // None of the refused writes changed the size.
  EXPECT_EQ(stream->Size(), 10);
  stream->Release();
}

// A stream over a caller's buffer writes into it in place, but growing never reallocates or frees
// it: the data moves into a buffer the stream owns and the caller's bytes stay as they were.
TEST(MemoryStream, CallersBufferIsNeverReallocatedOrFreed) {
  for (bool single_step : {false, true}) {
    unsigned char caller[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The stream writes into the caller's 8 bytes until a write needs more room.
    IQX_MemoryStream* stream = QX_NewMemoryStreamOver(caller, 8, false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Concrete(stream)->GetFlags(), 1u);
    ASSERT_TRUE(stream->WriteAt("X", 1, 1));
    EXPECT_EQ(caller[1], 'X') << "writes inside the buffer land in it";
    if (single_step) stream->SetGrowSize(0, 4096);
    // 4 + 10 = 14 exceeds the 8 bytes, so the data moves to a new buffer owned by the stream,
    // carrying the first 4 bytes over before the write lands.
    ASSERT_TRUE(stream->WriteAt("0123456789", 4, 10));
    EXPECT_NE(stream->BufferPointer(), static_cast<void*>(caller));
    EXPECT_EQ(std::memcmp(caller, "aXcdefgh", 8), 0);
    EXPECT_EQ(Concrete(stream)->GetFlags(), 3u) << "the new buffer belongs to the stream";
    const std::vector<unsigned char> bytes = ReadAll(stream);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aXcd0123456789");
    stream->Release();  // must not free the caller's stack buffer
    EXPECT_EQ(std::memcmp(caller, "aXcdefgh", 8), 0);
  }
}

TEST(MemoryStream, TakenOverBufferIsFreedWithTheStream) {
  CountingAllocator allocator;
  void* buffer = allocator.Allocate(&allocator, 32);
  // Passing true hands the buffer to the stream, which frees it through this allocator.
  IQX_MemoryStream* stream = QX_NewMemoryStreamOver(buffer, 32, true, &allocator);
  ASSERT_NE(stream, nullptr);
  // Writing to 44 forces growth past 32 bytes, and the append then extends to 48.
  ASSERT_TRUE(stream->WriteAt("grow", 40, 4));
  ASSERT_TRUE(stream->Append("more", 4));
  EXPECT_EQ(stream->Size(), 48);
  stream->Release();
  // Zero outstanding means both the original buffer and the grown one were freed.
  EXPECT_EQ(allocator.outstanding, 0);
  // A null buffer or a negative size yields no stream.
  EXPECT_EQ(QX_NewMemoryStreamOver(nullptr, 4, false), nullptr);
  EXPECT_EQ(QX_NewMemoryStreamOver(buffer, -1, false), nullptr);
}

// When memory runs out the stream keeps its buffer, capacity and size, in both growth modes.
TEST(MemoryStream, FailedGrowthKeepsTheData) {
  for (bool single : {true, false}) {
    CountingAllocator allocator;
    IQX_MemoryStream* stream = QX_NewMemoryStream(single, &allocator);
    stream->SetGrowSize(0, 4096);
    ASSERT_TRUE(stream->WriteAt("keep", 0, 4));
    const int capacity = Concrete(stream)->GetCapacity();
    const int outstanding = allocator.outstanding;
    std::vector<unsigned char> big(3 * 4096);
    allocator.fail_after = single ? 0 : 1;  // a block list gets one more block before the failure
    // The 3 × 4096 bytes at 100 need more than the current capacity, so this growth hits the
    // allocator failure.
    EXPECT_FALSE(stream->WriteAt(big.data(), 100, static_cast<int>(big.size()))) << single;
    allocator.fail_after = -1;
    EXPECT_EQ(Concrete(stream)->GetCapacity(), capacity);
    EXPECT_EQ(allocator.outstanding, outstanding)
        << "blocks added before the failure are given back";
    EXPECT_EQ(stream->Size(), 4);
    char back[4];
    ASSERT_TRUE(stream->ReadAt(back, 0, 4));
    EXPECT_EQ(std::memcmp(back, "keep", 4), 0);
    stream->Release();
    EXPECT_EQ(allocator.outstanding, 0);
  }
}

TEST(MemoryStream, AttachAndDetach) {
  IQX_MemoryStream* stream = QX_NewMemoryStream(true);
  ASSERT_TRUE(stream->WriteAt("old", 0, 3));
  // The owned pointer is kept so the test can free it itself at the end.
  void* owned = stream->BufferPointer();
  char mine[5] = {'1', '2', '3', '4', '5'};
  // Attaching resets the size to the buffer length and the position to 0.
  ASSERT_TRUE(stream->AttachBuffer(mine, 5, false));
  EXPECT_EQ(stream->Size(), 5);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->BufferPointer(), static_cast<void*>(mine));
  stream->DetachBuffer();
  EXPECT_EQ(stream->BufferPointer(), nullptr);
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_FALSE(stream->IsSingleBuffer()) << "a detached stream continues as an owning block list";
  // After a detach, attaching is refused, yet writes still work below.
  EXPECT_FALSE(stream->AttachBuffer(mine, 5, false));
  ASSERT_TRUE(stream->WriteAt("new", 0, 3));
  stream->Release();
  QX_Free(owned, 0);  // dropped by AttachBuffer without being freed
}

TEST(MemoryStream, ReferenceCounting) {
  CountingAllocator allocator;
  IQX_MemoryStream* stream = QX_NewMemoryStream(false, &allocator);
  // Writing at 70000 spreads across several blocks, so any leak would show in outstanding.
  ASSERT_TRUE(stream->WriteAt("x", 70000, 1));
  // AddRef returns the same stream, and the count is now two.
  EXPECT_EQ(stream->AddRef(), stream);
  IQX_FileWrite* writer = stream;
  // Releasing through IQX_FileWrite drops one reference and keeps the memory.
  writer->Release();
  EXPECT_GT(allocator.outstanding, 0);
  EXPECT_EQ(stream->Size(), 70001);
  IQX_FileRead* reader = stream;
  // The last release, through IQX_FileRead, frees everything, since both base interfaces share one
  // count.
  reader->Release();
  EXPECT_EQ(allocator.outstanding, 0);
}

// Random writes and reads against a byte vector, for each kind of stream.
TEST(MemoryStream, MatchesVectorOnRandomOperations) {
  enum Kind { kSingle, kBlocks, kOverCaller };
  for (Kind kind : {kSingle, kBlocks, kOverCaller}) {
    // A fixed seed for each kind makes failures reproducible.
    std::mt19937 random(4242 + kind);
    std::vector<unsigned char> caller(300, 0x11);
    IQX_MemoryStream* stream = kind == kOverCaller
                                   ? QX_NewMemoryStreamOver(caller.data(), 300, false)
                                   : QX_NewMemoryStream(kind == kSingle);
    stream->SetGrowSize(0, 4096);
    // Over the caller's buffer the model starts as those 300 bytes of 0x11.
    std::vector<unsigned char> model(kind == kOverCaller ? 300 : 0, 0x11);
    for (int step = 0; step < 3000; ++step) {
      // Offsets up to 19999 plus lengths up to 3000 reach about 23000 bytes, many 4096-byte steps.
      const int offset = static_cast<int>(random() % 20000);
      const int n = 1 + static_cast<int>(random() % 3000);
      std::vector<unsigned char> bytes(n);
      for (auto& b : bytes) b = static_cast<unsigned char>(random());
      switch (random() % 3) {
        case 0:
          ASSERT_TRUE(stream->WriteAt(bytes.data(), offset, n));
          // The model extends with zeros, matching the zero-filled gap a write past the end
          // leaves.
          if (model.size() < static_cast<size_t>(offset + n)) model.resize(offset + n, 0);
          std::memcpy(&model[offset], bytes.data(), n);
          break;
        case 1: {
          // ReadAt succeeds exactly when the whole range lies inside the data.
          const bool fits = static_cast<size_t>(offset) + n <= model.size();
          ASSERT_EQ(stream->ReadAt(bytes.data(), offset, n), fits);
          if (fits) {
            ASSERT_EQ(std::memcmp(bytes.data(), &model[offset], n), 0) << "step " << step;
          }
          break;
        }
        default: {
          const int got = stream->ReadNext(bytes.data(), n);
          // ReadNext advanced the position by got, so subtracting it recovers where the read
          // started.
          const int position = stream->Position() - got;
          // The expected count is what remains from that position, capped at n and never below 0.
          ASSERT_EQ(got, std::max(0, std::min<int>(n, static_cast<int>(model.size()) - position)));
          if (got) {
            ASSERT_EQ(std::memcmp(bytes.data(), &model[position], got), 0) << "step " << step;
          }
          break;
        }
      }
      // Checked after every operation, the size must track the model exactly.
      ASSERT_EQ(stream->Size(), static_cast<int>(model.size()));
    }
    stream->Release();
  }
}

// Every operation takes the stream's lock: appends from several threads all land whole.
TEST(MemoryStream, ConcurrentAppendsAllLand) {
  IQX_MemoryStream* stream = QX_NewMemoryStream(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([stream, t] {
      unsigned char record[10];
      std::memset(record, 'a' + t, sizeof record);
      for (int i = 0; i < 500; ++i) stream->Append(record, sizeof record);
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads each append 500 records of 10 bytes, 20000 bytes in all.
  ASSERT_EQ(stream->Size(), 4 * 500 * 10);
  const std::vector<unsigned char> bytes = ReadAll(stream);
  // Each record is filled with one thread's letter, so any interleaving inside a record leaves
  // mixed bytes.
  for (size_t record = 0; record < bytes.size(); record += 10) {
    for (size_t i = 1; i < 10; ++i)
      ASSERT_EQ(bytes[record + i], bytes[record]) << "torn record at " << record;
  }
  stream->Release();
}

}  // namespace

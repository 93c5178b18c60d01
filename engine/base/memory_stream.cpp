/*
 * An in-memory stream that keeps its bytes either in one contiguous buffer or in a list of blocks,
 * each grow_size_ bytes long, where offset / grow_size_ selects the block. Each public method
 * locks mutex_. Writes first grow the capacity, then zero any gap, then copy through EachPiece;
 * reads copy out through the same walk. A range window moves the origin of offsets. kOwnsBuffers
 * decides whether the stored buffers are freed on destruction.
 */
#include "base/memory_stream.h"

#include <climits>
#include <cstring>

#include "base/allocator_calls.h"

namespace {

// With value 100 and step 64 this gives 163 / 64 * 64 = 128.
int64_t RoundUp(int64_t value, int step) { return (value + step - 1) / step * step; }

}  // namespace

CQX_MemoryStream::CQX_MemoryStream(bool single_buffer, QX_Allocator* allocator)
    : CQX_SharedStream(allocator),
      blocks_(allocator),
      flags_((single_buffer ? kSingleBuffer : 0u) | kOwnsBuffers) {}

CQX_MemoryStream::CQX_MemoryStream(void* buffer, int size, bool take_over, QX_Allocator* allocator)
    : CQX_SharedStream(allocator),
      blocks_(allocator),
      flags_(kSingleBuffer | (take_over ? kOwnsBuffers : 0u)) {
  // Size and capacity are set only when the list accepts the buffer. Otherwise the stream stays
  // empty, and QX_NewMemoryStreamOver detects this through BufferPointer.
  if (buffer && blocks_.Add(static_cast<unsigned char*>(buffer))) capacity_ = size_ = size;
}

CQX_MemoryStream::~CQX_MemoryStream() { FreeOwnedBuffers(); }

// Buffers are freed only when owned, but the list is cleared either way.
void CQX_MemoryStream::FreeOwnedBuffers() {
  if (flags_ & kOwnsBuffers) {
    for (int i = 0; i < blocks_.GetSize(); ++i) QX_AllocatorFree(allocator_, Block(i));
  }
  blocks_.RemoveAll();
}

int CQX_MemoryStream::Size() {
  CQX_ScopedLock lock(&mutex_);
  return has_range_ ? range_size_ : size_;
}

int CQX_MemoryStream::Position() {
  CQX_ScopedLock lock(&mutex_);
  // With a range set, the position is reported relative to the window's start.
  return has_range_ ? position_ - range_offset_ : position_;
}

bool CQX_MemoryStream::AtEnd() {
  CQX_ScopedLock lock(&mutex_);
  return Position() >= Size();
}

bool CQX_MemoryStream::SetRange(int offset, int size) {
  CQX_ScopedLock lock(&mutex_);
  if (!StartRange(offset, size, size_)) return false;
  // The position moves to the window's first byte.
  position_ = offset;
  return true;
}

template <typename Visit>
void CQX_MemoryStream::EachPiece(int64_t offset, int n, Visit visit) const {
  if (flags_ & kSingleBuffer) {
    visit(Block(0) + offset, 0, n);
    return;
  }
  // With grow_size_ 4096, offset 4000 and n 200, the walk takes 96 bytes from block 0 at offset
  // 4000, then 104 bytes from block 1 at offset 0.
  for (int done = 0; done < n;) {
    const int index = static_cast<int>(offset / grow_size_);
    const int within = static_cast<int>(offset % grow_size_);
    const int piece = n - done < grow_size_ - within ? n - done : grow_size_ - within;
    visit(Block(index) + within, done, piece);
    offset += piece;
    done += piece;
  }
}

void CQX_MemoryStream::CopyOut(int64_t offset, unsigned char* buffer, int n) const {
  EachPiece(offset, n, [buffer](unsigned char* at, int done, int piece) {
    std::memcpy(buffer + done, at, piece);
  });
}

void CQX_MemoryStream::CopyIn(int64_t offset, const unsigned char* data, int n) {
  EachPiece(offset, n, [data](unsigned char* at, int done, int piece) {
    std::memcpy(at, data + done, piece);
  });
}

void CQX_MemoryStream::Fill(int64_t offset, int n) {
  EachPiece(offset, n, [](unsigned char* at, int, int piece) { std::memset(at, 0, piece); });
}

bool CQX_MemoryStream::ReadAt(void* buffer, int offset, int n) {
  CQX_ScopedLock lock(&mutex_);
  if (!buffer || n <= 0 || offset < 0) return false;
  int64_t start = offset;
  // A range moves the origin of ReadAt; only the data themselves bound it (ReadNext, Size and
  // AtEnd keep to the window).
  if (has_range_) start += range_offset_;
  // The whole request must lie inside the data: a read that would run short fails, unlike
  // ReadNext.
  if (start + n > size_) return false;
  CopyOut(start, static_cast<unsigned char*>(buffer), n);
  position_ = static_cast<int>(start + n);
  return true;
}

int CQX_MemoryStream::ReadNext(void* buffer, int n) {
  CQX_ScopedLock lock(&mutex_);
  if (!buffer || n <= 0 || position_ >= size_) return 0;
  if (has_range_) {
    // These are the bytes left in the window from the absolute position.
    const int64_t left = static_cast<int64_t>(range_offset_) + range_size_ - position_;
    if (left <= 0) return 0;
    if (n > left) n = static_cast<int>(left);
  }
  // The count is also clipped to the data: with size 10, position 7 and n 5, only 3 bytes are
  // read.
  if (n > size_ - position_) n = size_ - position_;
  CopyOut(position_, static_cast<unsigned char*>(buffer), n);
  position_ += n;
  return n;
}

bool CQX_MemoryStream::GrowSingleBuffer(int64_t end) {
  // The new capacity is the end rounded up to the grow step, capped at INT_MAX.
  int64_t wanted = RoundUp(end, grow_size_);
  if (wanted > INT_MAX) wanted = INT_MAX;
  const size_t bytes = static_cast<size_t>(wanted);
  unsigned char* old = blocks_.GetSize() ? Block(0) : nullptr;
  unsigned char* grown;
  // Reallocating in place is used only for an owned buffer with the default allocator.
  if (old && (flags_ & kOwnsBuffers) && !allocator_) {
    grown = static_cast<unsigned char*>(QX_AllocatorReallocate(nullptr, old, bytes));
    if (!grown) return false;
  } else {
    // Streams allocate through their allocator's allocate entry only; a caller's buffer is copied,
    // never reallocated or freed.
    grown = static_cast<unsigned char*>(QX_AllocatorAllocate(allocator_, bytes));
    if (!grown) return false;
    // Only the bytes in use move, bounded by the old capacity, which stays 0 for a buffer made by
    // SetGrowSize.
    if (old) std::memcpy(grown, old, size_ < capacity_ ? size_ : capacity_);
    // A brand-new first buffer must go into the list; if it cannot, it is freed and the stream is
    // left unchanged.
    if (!old && !blocks_.Add(grown)) {
      QX_AllocatorFree(allocator_, grown);
      return false;
    }
    if (old && (flags_ & kOwnsBuffers)) QX_AllocatorFree(allocator_, old);
  }
  blocks_[0] = grown;
  // After any growth, the stream owns its buffer.
  flags_ |= kOwnsBuffers;
  capacity_ = static_cast<int>(wanted);
  return true;
}

bool CQX_MemoryStream::GrowBlockList(int64_t end) {
  const int had = blocks_.GetSize();
  // The number of blocks that cover the end: an end of 5000 with blocks of 4096 needs 2.
  const int64_t needed = RoundUp(end, grow_size_) / grow_size_;
  if (needed > CQX_RawArray::kMaxBytes / static_cast<int>(sizeof(unsigned char*))) return false;
  while (blocks_.GetSize() < needed) {
    auto* block = static_cast<unsigned char*>(QX_AllocatorAllocate(allocator_, grow_size_));
    // On failure, every block added in this call is freed and the list is cut back, so capacity
    // and data stay as they were.
    if (!block || !blocks_.Add(block)) {
      QX_AllocatorFree(allocator_, block);
      for (int i = had; i < blocks_.GetSize(); ++i) QX_AllocatorFree(allocator_, Block(i));
      blocks_.SetSize(had);
      return false;
    }
  }
  const int64_t capacity = static_cast<int64_t>(blocks_.GetSize()) * grow_size_;
  capacity_ = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  return true;
}

bool CQX_MemoryStream::WriteAt(const void* data, int offset, int n) {
  CQX_ScopedLock lock(&mutex_);
  if (!data || n <= 0 || offset < 0) return false;
  int64_t start = offset;
  if (has_range_) start += range_offset_;
  const int64_t end = start + n;
  // The end must fit in an int.
  if (end > INT_MAX) return false;
  if (end > capacity_) {
    const bool grown = (flags_ & kSingleBuffer) ? GrowSingleBuffer(end) : GrowBlockList(end);
    if (!grown) return false;
  }
  // Bytes skipped over by a write past the end read back as zero, never as stale memory.
  if (start > size_) Fill(size_, static_cast<int>(start - size_));
  CopyIn(start, static_cast<const unsigned char*>(data), n);
  position_ = static_cast<int>(end);
  // The size only grows: overwriting inside the data keeps it.
  if (end > size_) size_ = static_cast<int>(end);
  return true;
}

bool CQX_MemoryStream::Append(const void* data, int n) {
  CQX_ScopedLock lock(&mutex_);
  // Size gives the window's size when a range is set, and WriteAt adds the window's offset, so the
  // write lands at the window's end.
  return WriteAt(data, Size(), n);
}

bool CQX_MemoryStream::Flush() { return true; }

bool CQX_MemoryStream::IsSingleBuffer() {
  CQX_ScopedLock lock(&mutex_);
  return (flags_ & kSingleBuffer) != 0;
}

void CQX_MemoryStream::SetGrowSize(int initial_size, int grow_size) {
  CQX_ScopedLock lock(&mutex_);
  // Smaller grow sizes are raised to kMinGrowSize.
  if (grow_size < kMinGrowSize) grow_size = kMinGrowSize;
  if (flags_ & kSingleBuffer) {
    grow_size_ = grow_size;
    if (blocks_.GetSize() == 0) {
      // The first buffer is only storage: the capacity stays 0, so the first write sizes it.
      const int bytes = initial_size > kMinGrowSize ? initial_size : kMinGrowSize;
      auto* buffer = static_cast<unsigned char*>(QX_AllocatorAllocate(allocator_, bytes));
      if (buffer && blocks_.Add(buffer)) flags_ |= kOwnsBuffers;
      else QX_AllocatorFree(allocator_, buffer);
    }
  } else if (blocks_.GetSize() == 0) {
    grow_size_ = grow_size;
  }
}

void* CQX_MemoryStream::BufferPointer() {
  CQX_ScopedLock lock(&mutex_);
  return blocks_.GetSize() ? Block(0) : nullptr;
}

bool CQX_MemoryStream::AttachBuffer(void* buffer, int size, bool take_over) {
  CQX_ScopedLock lock(&mutex_);
  // Block-mode streams, negative sizes and a null buffer with a non-zero size are refused.
  if (!(flags_ & kSingleBuffer) || size < 0 || (!buffer && size > 0)) return false;
  if (buffer) {
    // Slot 0 is reused when it exists; otherwise an empty slot is added first.
    if (blocks_.GetSize() == 0 && !blocks_.Add(nullptr)) return false;
    blocks_[0] = static_cast<unsigned char*>(buffer);
  } else {
    // A null buffer with size 0 leaves the stream empty.
    blocks_.RemoveAll();
  }
  size_ = capacity_ = size;
  flags_ = kSingleBuffer | (take_over ? kOwnsBuffers : 0u);
  position_ = 0;
  has_range_ = false;
  return true;
}

void CQX_MemoryStream::DetachBuffer() {
  CQX_ScopedLock lock(&mutex_);
  if (!(flags_ & kSingleBuffer)) return;
  // The buffer is dropped from the list without being freed.
  blocks_.RemoveAll();
  position_ = size_ = capacity_ = 0;
  // The single-buffer flag is cleared, so later writes go through the block list.
  flags_ = kOwnsBuffers;
  has_range_ = false;
}

int CQX_MemoryStream::GetCapacity() {
  CQX_ScopedLock lock(&mutex_);
  return capacity_;
}

int CQX_MemoryStream::GetGrowSize() {
  CQX_ScopedLock lock(&mutex_);
  return grow_size_;
}

uint32_t CQX_MemoryStream::GetFlags() {
  CQX_ScopedLock lock(&mutex_);
  return flags_;
}

int CQX_MemoryStream::GetBlockCount() {
  CQX_ScopedLock lock(&mutex_);
  return blocks_.GetSize();
}

IQX_MemoryStream* QX_NewMemoryStream(bool single_buffer, QX_Allocator* allocator) {
  return QX_NewObject<CQX_MemoryStream>(allocator, single_buffer, allocator);
}

IQX_MemoryStream* QX_NewMemoryStreamOver(void* buffer, int size, bool take_over,
                                         QX_Allocator* allocator) {
  // These are the same checks as AttachBuffer's, made before any object is created.
  if (size < 0 || (!buffer && size > 0)) return nullptr;
  CQX_MemoryStream* stream =
      QX_NewObject<CQX_MemoryStream>(allocator, buffer, size, take_over, allocator);
  if (stream && buffer && !stream->BufferPointer()) {
    // The block list could not hold the buffer: the caller keeps it.
    stream->DetachBuffer();
    // The buffer was detached before the release, so it is not freed and stays with the caller.
    stream->Release();
    return nullptr;
  }
  return stream;
}

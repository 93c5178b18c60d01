/*
 * Implements a growable byte buffer and the byte and wide text writers built on it. All growth
 * goes through GrowBy, which rounds the needed size up to a step, and SetCapacity, which
 * reallocates through the buffer's allocator. Any growth may move data_, so appends and inserts
 * first record where a source inside the buffer lies and find it again afterwards.
 */
#include "base/grow_buffer.h"

#include <cstring>

#include "base/allocator_calls.h"
#include "base/memory_primitives.h"
#include "base/number_text.h"
#include "base/wide_string.h"

CQX_GrowBuffer::~CQX_GrowBuffer() { QX_AllocatorFree(allocator_, data_); }

bool CQX_GrowBuffer::SetCapacity(QX_INT64 capacity) {
  // Zero, negative or oversized capacities fail and leave the buffer as it was.
  if (capacity <= 0 || capacity > static_cast<QX_INT64>(QX_MAX_ARRAY_BYTES)) {
    if (capacity > 0) QX_CheckArraySize(static_cast<QX_SIZE>(capacity), 1, 0);  // reports it
    return false;
  }
  const QX_SIZE size = static_cast<QX_SIZE>(capacity);
  void* fresh = data_ ? QX_AllocatorReallocate(allocator_, data_, size)
                      : QX_AllocatorAllocate(allocator_, size);
  // A failed reallocation keeps the old bytes and capacity.
  if (!fresh) return false;
  data_ = static_cast<QX_BYTE*>(fresh);
  capacity_ = static_cast<int>(capacity);
  return true;
}

bool CQX_GrowBuffer::GrowBy(int n) {
  if (n <= 0) return true;
  const QX_INT64 needed = static_cast<QX_INT64>(length_) + n;
  if (capacity_ >= needed) return true;
  QX_INT64 step = grow_step_;
  // The default step is a quarter of the capacity, at least 128. Example: capacity 1000 and length
  // 990, GrowBy(20) needs 1010, step 250, and rounds up to 1250.
  if (step <= 0) step = capacity_ / 4 > 128 ? capacity_ / 4 : 128;
  const QX_INT64 capacity = (needed + step - 1) / step * step;
  // A step that would pass the size limit gives way to the exact size.
  if (capacity > static_cast<QX_INT64>(QX_MAX_ARRAY_BYTES)) return SetCapacity(needed);
  return SetCapacity(capacity);
}

bool CQX_GrowBuffer::Reserve(int size, int step) {
  grow_step_ = step;
  // The step is recorded even when no growth is needed; the capacity never shrinks here.
  if (capacity_ >= size) return true;
  return SetCapacity(size);
}

namespace {

// Offset of `data` inside the buffer's bytes, or -1 when it points elsewhere. Growing may move
// the bytes, so a source inside them is found again by its offset.
QX_INT64 OffsetInside(const QX_BYTE* bytes, int length, const void* data) {
  const QX_UINTPTR start = reinterpret_cast<QX_UINTPTR>(bytes);
  const QX_UINTPTR at = reinterpret_cast<QX_UINTPTR>(data);
  if (!bytes || !data || at < start || at >= start + static_cast<QX_UINTPTR>(length)) return -1;
  return static_cast<QX_INT64>(at - start);
}

}  // namespace

bool CQX_GrowBuffer::Append(const void* data, int n) {
  if (n <= 0) return true;
  const QX_INT64 own = OffsetInside(data_, length_, data);
  if (own >= 0 && own + n > length_) return false;  // runs past the content
  if (!GrowBy(n)) return false;
  if (own >= 0) data = data_ + own;
  // A null data with n > 0 still extends the length, leaving n bytes unset.
  if (data) QX_MemMove(data_ + length_, data, static_cast<QX_SIZE>(n));
  length_ += n;
  return true;
}

bool CQX_GrowBuffer::AppendByte(QX_BYTE byte) {
  // Fast path: growth only when the buffer is full.
  if (length_ >= capacity_ && !GrowBy(1)) return false;
  data_[length_++] = byte;
  return true;
}

bool CQX_GrowBuffer::InsertAt(int position, const void* data, int n) {
  if (position < 0 || position > length_) return false;
  if (n <= 0) return true;
  const QX_INT64 own = OffsetInside(data_, length_, data);
  if (own >= 0 && own + n > length_) return false;  // runs past the content
  if (!GrowBy(n)) return false;
  // Opens the gap first, so the source may now be split around it.
  QX_MemMove(data_ + position + n, data_ + position, static_cast<QX_SIZE>(length_ - position));
  if (own >= 0) {
    // The buffer's own bytes: those from `position` on have just moved up by n.
    const int before =
        own < position ? static_cast<int>(position - own < n ? position - own : n) : 0;
    if (before) QX_MemMove(data_ + position, data_ + own, static_cast<QX_SIZE>(before));
    const QX_INT64 rest_at = (own + before) + n;
    if (n > before)
      QX_MemMove(data_ + position + before, data_ + rest_at, static_cast<QX_SIZE>(n - before));
  } else if (data) {
    QX_MemCopy(data_ + position, data, static_cast<QX_SIZE>(n));
  }
  length_ += n;
  return true;
}

void CQX_GrowBuffer::DetachData() {
  // The buffer stops owning the bytes and will not free them; whoever took data_ is left with
  // them.
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

CQX_ByteWriter& CQX_ByteWriter::operator<<(const CQX_ByteSpan& text) {
  Append(text.GetPtr(), text.GetLength());
  return *this;
}

CQX_ByteWriter& CQX_ByteWriter::operator<<(int value) {
  char digits[32];
  Append(digits, QX_FormatInteger(QX_INTEGER_SIGNED, value, digits));
  return *this;
}

CQX_ByteWriter& CQX_ByteWriter::operator<<(float value) {
  char text[32];
  Append(text, QX_FloatToText(value, text));
  return *this;
}

CQX_ByteWriter& CQX_ByteWriter::operator<<(const CQX_ByteWriter& other) {
  if (&other == this) {
    // Appending to itself: the source moves when the buffer grows.
    const int n = length_;
    if (GrowBy(n)) {
      // Source [0, n) and destination [n, 2n) never overlap, so memcpy suffices; if growth fails
      // nothing changes.
      memcpy(data_ + length_, data_, static_cast<QX_SIZE>(n));
      length_ += n;
    }
    return *this;
  }
  Append(other.GetData(), other.GetLength());
  return *this;
}

bool CQX_WideWriter::AppendChar(QX_WCHAR c) {
  if (capacity_ - length_ < 2 && !GrowBy(2)) return false;
  // memcpy rather than a QX_WCHAR store, since data_ + length_ need not be aligned for it.
  memcpy(data_ + length_, &c, 2);
  length_ += 2;
  return true;
}

CQX_WideWriter& CQX_WideWriter::operator<<(const CQX_WideStr& text) {
  const QX_INT64 bytes = static_cast<QX_INT64>(text.GetLength()) * 2;
  // A string whose byte count passes 0x7FFFFFFF is not appended at all.
  if (bytes <= 0x7FFFFFFF) Append(text.c_str(), static_cast<int>(bytes));
  return *this;
}

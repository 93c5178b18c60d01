/*
 * Implements the raw array as one allocator block of capacity_ elements, the first size_ in use.
 * SetSize does all growth and zero-filling; InsertSpaceAt builds on it, and RemoveAt only shifts
 * bytes down, never shrinking the block.
 */
#include "base/raw_array.h"

#include <cstdint>
#include <cstring>

#include "base/allocator_calls.h"

CQX_RawArray::CQX_RawArray(int element_size, QX_Allocator* allocator)
    : allocator_(allocator),
      element_size_(element_size > 0 && element_size <= kMaxBytes ? element_size : 4) {}

CQX_RawArray::~CQX_RawArray() { QX_AllocatorFree(allocator_, data_); }

void CQX_RawArray::RemoveAll() {
  QX_AllocatorFree(allocator_, data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool CQX_RawArray::SetSize(int n, int step) {
  // Holding n to MaxElements keeps n * element within kMaxBytes, so the byte counts below cannot
  // overflow.
  if (n < 0 || n > MaxElements()) return false;
  if (step >= 0) grow_step_ = step;
  const size_t element = static_cast<size_t>(element_size_);
  if (n == 0) {
    RemoveAll();
    return true;
  }
  if (!data_) {
    auto* fresh = static_cast<unsigned char*>(QX_AllocatorAllocate(allocator_, n * element));
    if (!fresh) return false;
    std::memset(fresh, 0, n * element);
    data_ = fresh;
    size_ = capacity_ = n;
    return true;
  }
  if (n <= capacity_) {
    // Shrinking keeps the capacity; regrowing inside it re-zeroes the elements between the old and
    // new size.
    if (n > size_) std::memset(data_ + size_ * element, 0, (n - size_) * element);
    size_ = n;
    return true;
  }
  int growth = grow_step_;
  if (growth == 0) {
    // Grow step 0 picks one eighth of the size, held to 4..1024: SetSize(101) at size and capacity
    // 100 grows the capacity to 112.
    growth = size_ / 8;
    if (growth < 4) growth = 4;
    if (growth > 1024) growth = 1024;
  }
  int64_t wanted = static_cast<int64_t>(capacity_) + growth;
  if (wanted < n) wanted = n;
  // The limit caps growth; n was checked against it already, so new_capacity stays at least n.
  if (wanted > MaxElements()) wanted = MaxElements();
  const int new_capacity = static_cast<int>(wanted);
  auto* grown = static_cast<unsigned char*>(
      QX_AllocatorReallocate(allocator_, data_, new_capacity * element));
  if (!grown) return false;
  data_ = grown;
  // Zeroes up to the new capacity, so spare slots also read as zero when later used.
  std::memset(data_ + size_ * element, 0, (new_capacity - size_) * element);
  capacity_ = new_capacity;
  size_ = n;
  return true;
}

void* CQX_RawArray::InsertSpaceAt(int index, int count) {
  if (index < 0 || count <= 0) return nullptr;
  const size_t element = static_cast<size_t>(element_size_);
  if (index < size_) {
    const int old_size = size_;
    if (static_cast<int64_t>(old_size) + count > MaxElements()) return nullptr;
    if (!SetSize(old_size + count)) return nullptr;
    // SetSize zeroed only the new end; the tail then moves up and the opened gap is zeroed.
    std::memmove(data_ + (index + count) * element, data_ + index * element,
                 (old_size - index) * element);
    std::memset(data_ + index * element, 0, count * element);
  } else {
    if (static_cast<int64_t>(index) + count > MaxElements()) return nullptr;
    if (!SetSize(index + count)) return nullptr;
  }
  return data_ + index * element;
}

bool CQX_RawArray::RemoveAt(int index, int count) {
  // The range must lie within the size; the capacity is kept.
  if (index < 0 || count <= 0 || static_cast<int64_t>(index) + count > size_) return false;
  const size_t element = static_cast<size_t>(element_size_);
  std::memmove(data_ + index * element, data_ + (index + count) * element,
               (size_ - index - count) * element);
  size_ -= count;
  return true;
}

void* CQX_RawArray::GetAt(int index) const {
  if (!data_ || index < 0 || index >= size_) return nullptr;
  return data_ + static_cast<size_t>(index) * element_size_;
}

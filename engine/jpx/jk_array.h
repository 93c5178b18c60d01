/*
 * Growth goes through reserve, which at least doubles the capacity from a floor of 16 and raises
 * the core error, rather than returning, when a request passes 0x3FFFFFFF bytes. Items are moved
 * by reallocation and filled by raw copies and fills, so T must be plain data.
 */
#ifndef JPX_JK_ARRAY_H_
#define JPX_JK_ARRAY_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"

// A growable array of plain records through the engine allocator; an allocation failure raises
// the decoder's out-of-memory error.
template <typename T>
class jk_array {
 public:
  jk_array() = default;
  jk_array(const jk_array&) = delete;
  jk_array& operator=(const jk_array&) = delete;
  ~jk_array() { reset(); }

  void reset() {
    if (items_) QX_Free(items_, 0);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Keeps the buffer and capacity, so later pushes reuse the memory.
  void clear() { count_ = 0; }
  // Room for `wanted` items; contents kept.
  void reserve(QX_INT64 wanted) {
    if (wanted <= capacity_) return;
    if (wanted > 0x3FFFFFFF / static_cast<QX_INT64>(sizeof(T)))
      j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
    // For example, capacity 16 and wanted 17 give 32; capacity 16 and wanted 40 give 40.
    QX_INT64 grown = capacity_ < 16 ? 16 : 2 * static_cast<QX_INT64>(capacity_);
    if (grown < wanted) grown = wanted;
    // Doubling past the limit falls back to exactly wanted, which the check above already kept
    // within it.
    if (grown > 0x3FFFFFFF / static_cast<QX_INT64>(sizeof(T))) grown = wanted;
    void* moved = QX_ReallocateArray(items_, static_cast<QX_SIZE>(grown), sizeof(T), 0);
    if (!moved)
      j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
    items_ = static_cast<T*>(moved);
    capacity_ = static_cast<QX_INT32>(grown);
  }
  // Exactly `n` zeroed items.
  void assign_zero(QX_INT64 n) {
    count_ = 0;
    reserve(n);
    if (n > 0) QX_MemFill32(items_, 0, static_cast<QX_SIZE>(n) * sizeof(T));
    count_ = static_cast<QX_INT32>(n);
  }
  T& push(const T& item) {
    if (count_ == capacity_) reserve(static_cast<QX_INT64>(count_) + 1);
    items_[count_] = item;
    return items_[count_++];
  }
  void append(const T* source, QX_INT32 n) {
    if (n <= 0) return;
    reserve(static_cast<QX_INT64>(count_) + n);
    QX_MemCopy(items_ + count_, source, static_cast<QX_SIZE>(n) * sizeof(T));
    count_ += n;
  }

  // Not bounds-checked; i must lie below size().
  T& operator[](QX_INT32 i) { return items_[i]; }
  const T& operator[](QX_INT32 i) const { return items_[i]; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  QX_INT32 size() const { return count_; }

 private:
  T* items_ = nullptr;
  QX_INT32 count_ = 0;
  QX_INT32 capacity_ = 0;
};

#endif  // JPX_JK_ARRAY_H_

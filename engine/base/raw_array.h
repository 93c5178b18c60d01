#ifndef BASE_RAW_ARRAY_H_
#define BASE_RAW_ARRAY_H_

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/memory_manager.h"

// A growable array of fixed-size elements. Every element that growth adds reads as zero.
// size * element size never exceeds kMaxBytes.
class CQX_RawArray {
 public:
  static constexpr int kMaxBytes = 0x10000000;

  // An element size outside 1..kMaxBytes is taken as 4.
  explicit CQX_RawArray(int element_size, QX_Allocator* allocator = nullptr);
  ~CQX_RawArray();
  CQX_RawArray(const CQX_RawArray&) = delete;
  CQX_RawArray& operator=(const CQX_RawArray&) = delete;

  // step >= 0 replaces the grow step, -1 keeps it. A negative or over-limit n, or a failed
  // allocation, returns false and leaves the array as it was.
  bool SetSize(int n, int step = -1);
  // Opens count zeroed elements at index (moving later ones up, or extending the array when index
  // is at or beyond the size); the address of element index, or null when nothing changed.
  void* InsertSpaceAt(int index, int count);
  bool RemoveAt(int index, int count = 1);
  void* GetAt(int index) const;
  // Frees the storage; size and capacity become 0.
  void RemoveAll();

  int GetSize() const { return size_; }
  int GetCapacity() const { return capacity_; }
  int GetElementSize() const { return element_size_; }
  int GetGrowStep() const { return grow_step_; }
  void* GetData() const { return data_; }
  QX_Allocator* GetAllocator() const { return allocator_; }

 private:
  int MaxElements() const { return kMaxBytes / element_size_; }

  QX_Allocator* allocator_;
  unsigned char* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
  int grow_step_ = 0;
  int element_size_;
};

// A raw array of one plain element type whose element access checks the index.
template <typename T>
class CQX_TypedArray : public CQX_RawArray {
  static_assert(std::is_trivially_copyable<T>::value, "elements are moved as bytes");

 public:
  explicit CQX_TypedArray(QX_Allocator* allocator = nullptr) : CQX_RawArray(sizeof(T), allocator) {}

  // An index outside 0..size-1 is a caller's fault that would corrupt memory: stop at once instead.
  T& operator[](int index) const {
    if (index < 0 || index >= GetSize()) std::abort();
    return static_cast<T*>(GetData())[index];
  }
  bool Add(const T& value) { return InsertAt(GetSize(), value); }
  bool InsertAt(int index, const T& value) {
    void* slot = InsertSpaceAt(index, 1);
    if (!slot) return false;
    std::memcpy(slot, &value, sizeof(T));
    return true;
  }
};

#endif  // BASE_RAW_ARRAY_H_

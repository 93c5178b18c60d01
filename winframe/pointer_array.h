// CTypedPtrArray: an ordered array of pointers it does not own, with the index operations the
// editor's record lists use.
#ifndef SEALSUITE_WINFRAME_POINTER_ARRAY_H
#define SEALSUITE_WINFRAME_POINTER_ARRAY_H

#include <cstddef>
#include <vector>

class CPtrArray;  // names the storage kind in CTypedPtrArray<CPtrArray, T*>

template <typename Base, typename Pointer>
class CTypedPtrArray {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  int GetCount() const { return GetSize(); }
  // Null for an index outside the array.
  Pointer GetAt(int index) const {
    return index >= 0 && index < GetSize() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  Pointer operator[](int index) const { return GetAt(index); }
  int Add(Pointer item) {
    items_.push_back(item);
    return GetSize() - 1;
  }
  void SetAt(int index, Pointer item) {
    if (index >= 0 && index < GetSize()) items_[static_cast<size_t>(index)] = item;
  }
  void RemoveAt(int index, int count = 1) {
    if (index < 0 || count <= 0 || index >= GetSize()) return;
    const int last = index + count > GetSize() ? GetSize() : index + count;
    items_.erase(items_.begin() + index, items_.begin() + last);
  }
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<Pointer> items_;
};

#endif

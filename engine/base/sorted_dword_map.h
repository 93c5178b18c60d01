#ifndef BASE_SORTED_DWORD_MAP_H_
#define BASE_SORTED_DWORD_MAP_H_

#include "base/grow_buffer.h"

// 32-bit key/value pairs kept in ascending unsigned key order, without duplicates, in a grow
// buffer. Appending keys in ascending order costs constant time.
class CQX_SortedDWordMap {
 public:
  explicit CQX_SortedDWordMap(QX_Allocator* allocator = nullptr) : buffer_(allocator) {}

  void SetAt(QX_DWORD key, QX_DWORD value);
  bool Lookup(QX_DWORD key, QX_DWORD& value) const;
  // Positions are 1-based; 0 means none (or past the last pair).
  int GetStartPosition() const { return GetCount() > 0 ? 1 : 0; }
  void GetNextAssoc(int& position, QX_DWORD& key, QX_DWORD& value) const;
  // Capacity for n pairs, growing by m pairs.
  void Reserve(int n, int m);
  int GetCount() const { return buffer_.GetLength() / kPairSize; }

 private:
  static constexpr int kPairSize = 8;
  QX_DWORD KeyAt(int index) const;
  // Index of the first pair whose key is greater than key.
  int UpperBound(QX_DWORD key) const;

  CQX_GrowBuffer buffer_;
};

#endif  // BASE_SORTED_DWORD_MAP_H_

/*
 * Stores pairs as 8-byte records, key then value, in the grow buffer and finds keys by binary
 * search. SetAt appends a key above the last one, otherwise overwrites or inserts at the upper
 * bound.
 */
#include "base/sorted_dword_map.h"

#include <cstring>

QX_DWORD CQX_SortedDWordMap::KeyAt(int index) const {
  QX_DWORD key;
  memcpy(&key, buffer_.GetData() + static_cast<QX_SIZE>(index) * kPairSize, 4);
  return key;
}

int CQX_SortedDWordMap::UpperBound(QX_DWORD key) const {
  int low = 0, high = GetCount();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (KeyAt(middle) <= key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void CQX_SortedDWordMap::SetAt(QX_DWORD key, QX_DWORD value) {
  const QX_DWORD pair[2] = {key, value};
  const int count = GetCount();
  if (count == 0 || key > KeyAt(count - 1)) {
    buffer_.Append(pair, kPairSize);
    return;
  }
  const int position = UpperBound(key);
  // The pair just below the upper bound holds the greatest key not above key; when equal only its
  // value is overwritten. With keys 3, 5, 9 and key 5 the upper bound is 2 and pair 1 holds 5.
  if (position > 0 && KeyAt(position - 1) == key) {
    memcpy(buffer_.GetData() + static_cast<QX_SIZE>(position - 1) * kPairSize + 4, &value, 4);
    return;
  }
  buffer_.InsertAt(position * kPairSize, pair, kPairSize);
}

bool CQX_SortedDWordMap::Lookup(QX_DWORD key, QX_DWORD& value) const {
  const int position = UpperBound(key);
  if (position == 0 || KeyAt(position - 1) != key) return false;
  memcpy(&value, buffer_.GetData() + static_cast<QX_SIZE>(position - 1) * kPairSize + 4, 4);
  return true;
}

void CQX_SortedDWordMap::GetNextAssoc(int& position, QX_DWORD& key, QX_DWORD& value) const {
  const int count = GetCount();
  if (position <= 0 || position > count) {
    position = 0;
    return;
  }
  const QX_BYTE* pair = buffer_.GetData() + static_cast<QX_SIZE>(position - 1) * kPairSize;
  memcpy(&key, pair, 4);
  memcpy(&value, pair + 4, 4);
  // Position p reads pair p-1 and moves to p+1; after the last pair it becomes 0.
  position = position < count ? position + 1 : 0;
}

void CQX_SortedDWordMap::Reserve(int n, int m) {
  const QX_INT64 size = static_cast<QX_INT64>(n) * kPairSize;
  const QX_INT64 step = static_cast<QX_INT64>(m) * kPairSize;
  // Pair counts are scaled to bytes in 64 bits; a negative or over-31-bit size or step leaves the
  // reservation untouched.
  if (size < 0 || size > 0x7FFFFFFF || step < 0 || step > 0x7FFFFFFF) return;
  buffer_.Reserve(static_cast<int>(size), static_cast<int>(step));
}

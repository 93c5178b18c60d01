#include "base/byte_str_array.h"

#include <new>

// The array moves its elements as bytes: a string must be nothing but its block pointer.
static_assert(sizeof(CQX_ByteStr) == sizeof(void*), "a byte string is one pointer");

bool CQX_ByteStrArray::Add(const CQX_ByteSpan& text) {
  void* slot = strings_.InsertSpaceAt(strings_.GetSize(), 1);
  if (!slot) return false;
  auto* added = new (slot) CQX_ByteStr(text);
  if (added->GetLength() != text.GetLength()) {
    added->~CQX_ByteStr();
    strings_.SetSize(strings_.GetSize() - 1);
    return false;
  }
  return true;
}

void CQX_ByteStrArray::RemoveAll() {
  for (int i = 0; i < strings_.GetSize(); ++i) GetAt(i)->~CQX_ByteStr();
  strings_.RemoveAll();
}

#ifndef BASE_BYTE_STR_ARRAY_H_
#define BASE_BYTE_STR_ARRAY_H_

#include "base/byte_string.h"
#include "base/raw_array.h"
#include "base/string_span.h"

// An array of byte strings that releases its strings when emptied or destroyed.
class CQX_ByteStrArray {
 public:
  explicit CQX_ByteStrArray(QX_Allocator* allocator = nullptr)
      : strings_(sizeof(CQX_ByteStr), allocator) {}
  ~CQX_ByteStrArray() { RemoveAll(); }
  CQX_ByteStrArray(const CQX_ByteStrArray&) = delete;
  CQX_ByteStrArray& operator=(const CQX_ByteStrArray&) = delete;

  // False, adding nothing, when the array cannot grow or the text cannot be copied.
  bool Add(const CQX_ByteSpan& text);
  // Null when the index is outside the array.
  CQX_ByteStr* GetAt(int index) const { return static_cast<CQX_ByteStr*>(strings_.GetAt(index)); }
  int GetSize() const { return strings_.GetSize(); }
  void RemoveAll();

 private:
  CQX_RawArray strings_;
};

#endif  // BASE_BYTE_STR_ARRAY_H_

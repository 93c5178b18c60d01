#ifndef BASE_STRING_DATA_H_
#define BASE_STRING_DATA_H_

#include "base/base_types.h"

// The shared block behind CQX_ByteStr and CQX_WideStr: three 32-bit fields followed by capacity+1
// characters, the one after the last in use always 0. A negative reference count marks a block
// that is never shared: copies of its string take their own block.
struct QX_StringData {
  QX_INT32 refs;
  QX_INT32 length;
  QX_INT32 capacity;

  template <typename CharT>
  CharT* Chars() {
    return reinterpret_cast<CharT*>(reinterpret_cast<unsigned char*>(this) + sizeof(QX_StringData));
  }
  template <typename CharT>
  const CharT* Chars() const {
    return reinterpret_cast<const CharT*>(reinterpret_cast<const unsigned char*>(this) +
                                          sizeof(QX_StringData));
  }
};
static_assert(sizeof(QX_StringData) == 12, "string block header is three 32-bit fields");

#endif  // BASE_STRING_DATA_H_

#ifndef BASE_STRING_SPAN_H_
#define BASE_STRING_SPAN_H_

#include "base/base_types.h"

// Non-owning views of text: a pointer and a length in characters. A view of a zero-terminated text
// measures it; a view of null is empty.
class CQX_ByteSpan {
 public:
  CQX_ByteSpan() = default;
  CQX_ByteSpan(const char* text);  // NOLINT: texts convert implicitly, as everywhere in the engine
  CQX_ByteSpan(const char* text, int length)
      : ptr_(text), length_(text && length > 0 ? length : 0) {}
  CQX_ByteSpan(const QX_BYTE* data, int length)
      : CQX_ByteSpan(reinterpret_cast<const char*>(data), length) {}

  const char* GetPtr() const { return ptr_; }
  const QX_BYTE* GetBytes() const { return reinterpret_cast<const QX_BYTE*>(ptr_); }
  int GetLength() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  char operator[](int index) const { return ptr_[index]; }

  // The 4 bytes at offset as a big-endian value; a short rest is left-aligned with zero fill.
  QX_DWORD TagAt(int offset) const;

  bool operator==(const CQX_ByteSpan& other) const;
  bool operator!=(const CQX_ByteSpan& other) const { return !(*this == other); }

 private:
  const char* ptr_ = nullptr;
  int length_ = 0;
};

class CQX_WideSpan {
 public:
  CQX_WideSpan() = default;
  CQX_WideSpan(const QX_WCHAR* text);  // NOLINT: texts convert implicitly
  CQX_WideSpan(const QX_WCHAR* text, int length)
      : ptr_(text), length_(text && length > 0 ? length : 0) {}

  const QX_WCHAR* GetPtr() const { return ptr_; }
  int GetLength() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  QX_WCHAR operator[](int index) const { return ptr_[index]; }

  bool operator==(const CQX_WideSpan& other) const;
  bool operator!=(const CQX_WideSpan& other) const { return !(*this == other); }

 private:
  const QX_WCHAR* ptr_ = nullptr;
  int length_ = 0;
};

// First occurrence of needle in haystack; null when the needle is empty or longer.
const char* QX_FindBytes(const char* haystack, int length, const char* needle, int needle_length);

#endif  // BASE_STRING_SPAN_H_

#ifndef BASE_BYTE_STRING_H_
#define BASE_BYTE_STRING_H_

#include <cstdarg>

#include "base/base_types.h"
#include "base/string_data.h"
#include "base/string_span.h"

class CQX_WideStr;
struct QX_CodePageMapper;

// Reference-counted, copy-on-write byte string; an empty string holds no block. Reference counts
// are not atomic: a string and its copies belong to one thread at a time.
class CQX_ByteStr {
 public:
  CQX_ByteStr() = default;
  CQX_ByteStr(const char* text, int length = -1);  // NOLINT: texts convert implicitly
  CQX_ByteStr(const QX_BYTE* data, int length);
  CQX_ByteStr(const CQX_ByteSpan& view);  // NOLINT
  CQX_ByteStr(const CQX_ByteSpan& first, const CQX_ByteSpan& second);
  CQX_ByteStr(const CQX_ByteStr& other);
  CQX_ByteStr(CQX_ByteStr&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  ~CQX_ByteStr();

  CQX_ByteStr& operator=(const char* text);
  CQX_ByteStr& operator=(const CQX_ByteSpan& view);
  CQX_ByteStr& operator=(const CQX_ByteStr& other);
  CQX_ByteStr& operator=(CQX_ByteStr&& other) noexcept;

  void Load(const QX_BYTE* buffer, int length);
  void Empty();

  int GetLength() const { return data_ ? data_->length : 0; }
  bool IsEmpty() const { return !data_ || data_->length == 0; }
  // Zero-terminated text; "" for an empty string.
  const char* c_str() const { return data_ ? data_->Chars<char>() : ""; }
  const QX_BYTE* GetBytes() const { return reinterpret_cast<const QX_BYTE*>(c_str()); }
  char operator[](int index) const { return c_str()[index]; }
  // Points at the characters, null for an empty string.
  CQX_ByteSpan AsSpan() const {
    return data_ ? CQX_ByteSpan(data_->Chars<char>(), data_->length) : CQX_ByteSpan();
  }
  operator CQX_ByteSpan() const { return AsSpan(); }  // NOLINT
  // The shared block, for callers that look at its reference count.
  const QX_StringData* GetStringData() const { return data_; }

  bool operator==(const CQX_ByteSpan& view) const { return AsSpan() == view; }
  bool operator==(const CQX_ByteStr& other) const { return AsSpan() == other.AsSpan(); }
  bool operator==(const char* text) const { return AsSpan() == CQX_ByteSpan(text); }
  bool operator!=(const CQX_ByteSpan& view) const { return !(*this == view); }
  bool operator!=(const CQX_ByteStr& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }

  bool EqualsNoCase(const CQX_ByteSpan& view) const;
  // -1, 0 or 1: bytes compared unsigned, then the shorter string is smaller.
  int Compare(const CQX_ByteSpan& view) const;
  int Find(char c, int start = 0) const;
  int Find(const CQX_ByteSpan& view, int start = 0) const;
  int ReverseFind(char c) const;
  CQX_ByteStr Mid(int start, int count) const;
  CQX_ByteStr Mid(int start) const;
  CQX_ByteStr Left(int count) const;
  CQX_ByteStr Right(int count) const;
  QX_DWORD Tag(int offset) const { return AsSpan().TagAt(offset); }

  // A buffer of at least n characters holding the current text; null when none could be had.
  char* WritableBuffer(int n);
  // After writing into the buffer: n = -1 takes the length up to the first zero, 0 empties.
  void CommitLength(int n);
  void Reserve(int n);
  void AppendChars(const char* text, int count);
  CQX_ByteStr& operator+=(char c);
  CQX_ByteStr& operator+=(const char* text);
  CQX_ByteStr& operator+=(const CQX_ByteSpan& view);
  CQX_ByteStr& operator+=(const CQX_ByteStr& other);
  // Returns the new length, 0 when the string could not grow.
  int Insert(int index, char c);
  void MakeLower();
  int Remove(char c);
  // Marks the block as never shared: copies take their own block.
  void MakeUnshareable();

  // Formatting, number text and code pages.
  void Format(const char* format, ...);
  void FormatV(const char* format, va_list arguments);
  static CQX_ByteStr FormatInteger(int value, QX_DWORD flags);
  static CQX_ByteStr FromFloat(float value);
  static CQX_ByteStr Encode(const CQX_WideStr& text, const QX_CodePageMapper* mapper);
  static CQX_ByteStr FromWideChars(const QX_WCHAR* text, int length);
  static CQX_ByteStr FromWide(const CQX_WideStr& text);

 private:
  friend class CQX_ByteStrAccess;
  QX_StringData* data_ = nullptr;
};

CQX_ByteStr operator+(const CQX_ByteStr& a, const char* b);
CQX_ByteStr operator+(const char* a, const CQX_ByteStr& b);
CQX_ByteStr operator+(const CQX_ByteSpan& a, const char* b);
CQX_ByteStr operator+(const CQX_ByteStr& a, const CQX_ByteStr& b);

#endif  // BASE_BYTE_STRING_H_

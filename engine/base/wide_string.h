#ifndef BASE_WIDE_STRING_H_
#define BASE_WIDE_STRING_H_

#include <cstdarg>

#include "base/base_types.h"
#include "base/string_data.h"
#include "base/string_span.h"

class CQX_ByteStr;
struct QX_CodePageMapper;

// Reference-counted, copy-on-write UTF-16 string; an empty string holds no block. Reference
// counts are not atomic: a string and its copies belong to one thread at a time.
class CQX_WideStr {
 public:
  CQX_WideStr() = default;
  CQX_WideStr(const QX_WCHAR* text, int length = -1);  // NOLINT: texts convert implicitly
  explicit CQX_WideStr(QX_WCHAR c);
  CQX_WideStr(const CQX_WideSpan& view);  // NOLINT
  CQX_WideStr(const CQX_WideSpan& first, const CQX_WideSpan& second);
  CQX_WideStr(const CQX_WideStr& other);
  CQX_WideStr(CQX_WideStr&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  ~CQX_WideStr();

  CQX_WideStr& operator=(const QX_WCHAR* text);
  CQX_WideStr& operator=(const CQX_WideSpan& view);
  CQX_WideStr& operator=(const CQX_WideStr& other);
  CQX_WideStr& operator=(CQX_WideStr&& other) noexcept;

  // Releases the block, then copies length characters (0 = empty).
  void Load(const QX_WCHAR* buffer, int length);
  void Empty();

  int GetLength() const { return data_ ? data_->length : 0; }
  bool IsEmpty() const { return !data_ || data_->length == 0; }
  // Zero-terminated text; an empty text for an empty string.
  const QX_WCHAR* c_str() const;
  QX_WCHAR operator[](int index) const { return c_str()[index]; }
  CQX_WideSpan AsSpan() const {
    return data_ ? CQX_WideSpan(data_->Chars<QX_WCHAR>(), data_->length) : CQX_WideSpan();
  }
  operator CQX_WideSpan() const { return AsSpan(); }  // NOLINT
  const QX_StringData* GetStringData() const { return data_; }

  bool operator==(const CQX_WideSpan& view) const { return AsSpan() == view; }
  bool operator==(const CQX_WideStr& other) const { return AsSpan() == other.AsSpan(); }
  bool operator==(const QX_WCHAR* text) const { return AsSpan() == CQX_WideSpan(text); }
  bool operator!=(const CQX_WideSpan& view) const { return !(*this == view); }
  bool operator!=(const CQX_WideStr& other) const { return !(*this == other); }
  bool operator!=(const QX_WCHAR* text) const { return !(*this == text); }

  // Only 'A' to 'Z' fold.
  bool EqualsNoCase(const CQX_WideSpan& view) const;
  // -1, 0 or 1: units compared unsigned, then the shorter string is smaller.
  int Compare(const CQX_WideSpan& view) const;
  int Find(QX_WCHAR c, int start = 0) const;
  // -1 also for an empty view or one longer than the rest.
  int Find(const CQX_WideSpan& view, int start = 0) const;
  int ReverseFind(QX_WCHAR c) const;
  CQX_WideStr Mid(int start, int count) const;
  CQX_WideStr Mid(int start) const;
  CQX_WideStr Left(int count) const;
  CQX_WideStr Right(int count) const;

  // A buffer of at least n characters holding the current text; null for an empty string and
  // n = 0, or when no block could be had.
  QX_WCHAR* WritableBuffer(int n);
  // After writing into the buffer: n = -1 takes the length up to the first zero, 0 empties.
  void CommitLength(int n);
  void Reserve(int n);
  void AppendChars(const QX_WCHAR* text, int count);
  CQX_WideStr& operator+=(QX_WCHAR c);
  CQX_WideStr& operator+=(const QX_WCHAR* text);
  CQX_WideStr& operator+=(const CQX_WideSpan& view);
  CQX_WideStr& operator+=(const CQX_WideStr& other);
  // Returns the new length, 0 when the string could not grow.
  int Insert(int index, QX_WCHAR c);
  // The runtime library's lower-casing, unit by unit.
  void MakeLower();
  // Returns how many were removed.
  int Remove(QX_WCHAR c);
  void MakeUnshareable();

  // Formatting and code pages.
  void Format(const QX_WCHAR* format, ...);
  void FormatV(const QX_WCHAR* format, va_list arguments);
  static CQX_WideStr Decode(const CQX_ByteStr& bytes, const QX_CodePageMapper* mapper);
  static CQX_WideStr FromSystemCodePage(const char* text, int length);

 private:
  QX_StringData* data_ = nullptr;
};

CQX_WideStr operator+(const CQX_WideStr& a, const QX_WCHAR* b);
CQX_WideStr operator+(const QX_WCHAR* a, const CQX_WideStr& b);
CQX_WideStr operator+(const CQX_WideSpan& a, const QX_WCHAR* b);
CQX_WideStr operator+(const CQX_WideStr& a, const CQX_WideStr& b);

// The string of text when present is set and text is not null; otherwise empty.
CQX_WideStr QX_WideStrFromOptional(const QX_WCHAR* text, bool present);

#endif  // BASE_WIDE_STRING_H_

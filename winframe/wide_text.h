// CString: the UTF-16 text value of the framework, a std::wstring with the operations the editor's
// pages use (search, trim, case, formatting and a writable buffer for Win32 calls).
#ifndef SEALSUITE_WINFRAME_WIDE_TEXT_H
#define SEALSUITE_WINFRAME_WIDE_TEXT_H

#include <windows.h>

#include <string>

class CString {
 public:
  CString() = default;
  CString(const wchar_t* text) : text_(text ? text : L"") {}
  CString(const wchar_t* text, int length)
      : text_(text ? std::wstring(text, static_cast<size_t>(length)) : L"") {}
  CString(wchar_t ch, int repeat = 1) : text_(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
  CString(const std::wstring& text) : text_(text) {}

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  wchar_t GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }
  void SetAt(int index, wchar_t ch) { text_.at(static_cast<size_t>(index)) = ch; }
  wchar_t operator[](int index) const { return GetAt(index); }
  operator const wchar_t*() const { return text_.c_str(); }
  const wchar_t* GetString() const { return text_.c_str(); }
  const std::wstring& str() const { return text_; }

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  // -1 when absent; a start beyond the end finds nothing.
  int Find(const wchar_t* sub, int start = 0) const;
  int Find(wchar_t ch, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  int Replace(const wchar_t* old, const wchar_t* replacement);
  int Replace(wchar_t old, wchar_t replacement);
  int Remove(wchar_t ch);
  int Insert(int index, const wchar_t* text);
  int Delete(int index, int count = 1);

  CString& TrimLeft(const wchar_t* set = L" \t\r\n");
  CString& TrimRight(const wchar_t* set = L" \t\r\n");
  CString& TrimLeft(wchar_t ch);
  CString& TrimRight(wchar_t ch);
  CString& Trim(const wchar_t* set = L" \t\r\n") { return TrimRight(set).TrimLeft(set); }
  CString& MakeLower();
  CString& MakeUpper();

  // Ordinal comparisons by code unit; CompareNoCase folds with the system's case table.
  int Compare(const wchar_t* other) const;
  int CompareNoCase(const wchar_t* other) const;

  // printf-style with the wide conventions (%s takes a wide text).
  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  void AppendFormat(const wchar_t* format, ...);
  // A string-table entry of the program's module; false (text emptied) when there is none.
  BOOL LoadString(UINT id);

  // A buffer of at least minLength characters plus the terminator; ReleaseBuffer(-1) takes the
  // length up to the first zero.
  wchar_t* GetBuffer(int minLength = 0);
  wchar_t* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  CString& operator=(const wchar_t* text);
  CString& operator=(wchar_t ch);
  CString& operator+=(const wchar_t* text);
  CString& operator+=(const CString& text);
  CString& operator+=(wchar_t ch);

  friend CString operator+(const CString& a, const CString& b) {
    return CString(a.text_ + b.text_);
  }
  friend CString operator+(const CString& a, const wchar_t* b) {
    return CString(a.text_ + (b ? b : L""));
  }
  friend CString operator+(const wchar_t* a, const CString& b) {
    return CString((a ? a : L"") + b.text_);
  }
  friend CString operator+(const CString& a, wchar_t b) { return CString(a.text_ + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }

 private:
  std::wstring text_;
};

// The module whose resources LoadString and the dialogs read; the program's own by default.
HINSTANCE ResourceInstance();
void SetResourceInstance(HINSTANCE instance);

#endif

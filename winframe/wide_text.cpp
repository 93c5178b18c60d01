/*
 * Implements CString's substring, search, edit, trim, case, formatting and buffer operations on
 * its std::wstring, plus the module handle that string resources are read from. Out-of-range
 * indexes and counts are clamped by Clamp, and null text pointers are read as empty text. FormatV
 * retries into a growing buffer, and GetBuffer and ReleaseBuffer let Win32 calls write straight
 * into the string and then set its length.
 */
#include "wide_text.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace {

// Null until SetResourceInstance is called; while null, ResourceInstance falls back to the
// executable's own module.
HINSTANCE g_resourceInstance = nullptr;

// Pins a signed value into [0, high]: Clamp(-3, 5) is 0 and Clamp(9, 5) is 5, so the substring and
// edit methods never pass std::wstring a position past the end.
size_t Clamp(int value, size_t high) {
  if (value < 0) return 0;
  return static_cast<size_t>(value) > high ? high : static_cast<size_t>(value);
}

}  // namespace

HINSTANCE ResourceInstance() {
  return g_resourceInstance ? g_resourceInstance : GetModuleHandleW(nullptr);
}
void SetResourceInstance(HINSTANCE instance) { g_resourceInstance = instance; }

CString CString::Left(int count) const {
  return CString(text_.substr(0, Clamp(count, text_.size())));
}
CString CString::Mid(int first) const { return CString(text_.substr(Clamp(first, text_.size()))); }
// The count is clamped against what is left after start: on "abcde", Mid(2, 10) takes start 2 and
// count 3, giving "cde".
CString CString::Mid(int first, int count) const {
  const size_t start = Clamp(first, text_.size());
  return CString(text_.substr(start, Clamp(count, text_.size() - start)));
}
// Right(10) on "abc" clamps n to 3 and returns the whole text.
CString CString::Right(int count) const {
  const size_t n = Clamp(count, text_.size());
  return CString(text_.substr(text_.size() - n));
}

// A start equal to the length is accepted here, so an empty sub is found at the end; the character
// overload below returns -1 for that start.
int CString::Find(const wchar_t* sub, int start) const {
  if (!sub || start < 0 || static_cast<size_t>(start) > text_.size()) return -1;
  const size_t at = text_.find(sub, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
int CString::Find(wchar_t ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) >= text_.size()) return -1;
  const size_t at = text_.find(ch, static_cast<size_t>(start));
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
int CString::ReverseFind(wchar_t ch) const {
  const size_t at = text_.rfind(ch);
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

// The search resumes after the inserted text, so a replacement that contains old is not replaced
// again: "aaa" with "a" to "aa" makes three replacements and gives "aaaaaa". A null or empty old
// changes nothing.
int CString::Replace(const wchar_t* old, const wchar_t* replacement) {
  if (!old || !*old) return 0;
  const std::wstring from(old);
  const std::wstring to(replacement ? replacement : L"");
  int count = 0;
  for (size_t at = text_.find(from); at != std::wstring::npos;
       at = text_.find(from, at + to.size())) {
    text_.replace(at, from.size(), to);
    ++count;
  }
  return count;
}
int CString::Replace(wchar_t old, wchar_t replacement) {
  int count = 0;
  for (wchar_t& ch : text_)
    if (ch == old) ch = replacement, ++count;
  return count;
}
// Rebuilds the text without ch; the return value is how many characters were removed.
int CString::Remove(wchar_t ch) {
  const size_t before = text_.size();
  std::wstring kept;
  for (wchar_t c : text_)
    if (c != ch) kept += c;
  text_.swap(kept);
  return static_cast<int>(before - text_.size());
}
// An index past the end appends; a negative one inserts at the front. Returns the new length.
int CString::Insert(int index, const wchar_t* text) {
  text_.insert(Clamp(index, text_.size()), text ? text : L"");
  return GetLength();
}
int CString::Delete(int index, int count) {
  const size_t start = Clamp(index, text_.size());
  text_.erase(start, Clamp(count, text_.size() - start));
  return GetLength();
}

// With a null set nothing is trimmable and the text stays; when every character is in the set, the
// whole text is erased.
CString& CString::TrimLeft(const wchar_t* set) {
  const size_t first = text_.find_first_not_of(set ? set : L"");
  text_.erase(0, first == std::wstring::npos ? text_.size() : first);
  return *this;
}
CString& CString::TrimRight(const wchar_t* set) {
  const size_t last = text_.find_last_not_of(set ? set : L"");
  text_.erase(last == std::wstring::npos ? 0 : last + 1);
  return *this;
}
CString& CString::TrimLeft(wchar_t ch) {
  const wchar_t set[2] = {ch, 0};
  return TrimLeft(set);
}
CString& CString::TrimRight(wchar_t ch) {
  const wchar_t set[2] = {ch, 0};
  return TrimRight(set);
}
CString& CString::MakeLower() {
  if (!text_.empty()) CharLowerBuffW(&text_[0], static_cast<DWORD>(text_.size()));
  return *this;
}
CString& CString::MakeUpper() {
  if (!text_.empty()) CharUpperBuffW(&text_[0], static_cast<DWORD>(text_.size()));
  return *this;
}

int CString::Compare(const wchar_t* other) const {
  const int c = text_.compare(other ? other : L"");
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
// Lowers copies of both sides with CharLowerBuffW and compares them ordinally, so the result is
// -1, 0 or 1 as with Compare.
int CString::CompareNoCase(const wchar_t* other) const {
  CString a(*this), b(other);
  return a.MakeLower().Compare(b.MakeLower());
}

void CString::FormatV(const wchar_t* format, va_list args) {
  // The runtime's own wide printf: %s takes a wide text, as Windows code expects.
  std::vector<wchar_t> buffer(256);
  // Each try needs its own va_copy because formatting consumes the list. The output must fit with
  // room to spare, else the buffer doubles: a 300-character result fails at 256 and fits at 512.
  // Once the buffer is past 1 << 24 characters the text is cleared instead.
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int written = _vsnwprintf(buffer.data(), buffer.size() - 1, format, copy);
    va_end(copy);
    if (written >= 0 && static_cast<size_t>(written) < buffer.size() - 1) {
      text_.assign(buffer.data(), static_cast<size_t>(written));
      return;
    }
    if (buffer.size() > (1u << 24)) {
      text_.clear();
      return;
    }
    buffer.resize(buffer.size() * 2);
  }
}
void CString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}
void CString::AppendFormat(const wchar_t* format, ...) {
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  text_ += more.text_;
}

BOOL CString::LoadString(UINT id) {
  const wchar_t* resource = nullptr;
  // With a buffer size of 0, LoadStringW stores a read-only pointer to the resource text itself
  // and returns its length; that text need not end in a zero, so it is copied by length.
  const int length =
      ::LoadStringW(ResourceInstance(), id, reinterpret_cast<wchar_t*>(&resource), 0);
  if (length <= 0 || !resource) {
    text_.clear();
    return FALSE;
  }
  text_.assign(resource, static_cast<size_t>(length));
  return TRUE;
}

// Only grows the string; the returned pointer stays valid until the text is next changed, and
// std::wstring keeps a terminator after the last character.
wchar_t* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) text_.resize(static_cast<size_t>(minLength));
  return &text_[0];
}
// Sets the length exactly, clamped to [0, INT32_MAX], so it shrinks as well as grows.
wchar_t* CString::GetBufferSetLength(int length) {
  text_.resize(Clamp(length, static_cast<size_t>(INT32_MAX)));
  return &text_[0];
}
// -1 cuts at the first zero a Win32 call wrote; a given length can only shorten the text, since it
// is clamped to the current size.
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    const size_t end = text_.find(L'\0');
    if (end != std::wstring::npos) text_.resize(end);
  } else {
    text_.resize(Clamp(newLength, text_.size()));
  }
}

CString& CString::operator=(const wchar_t* text) {
  text_ = text ? text : L"";
  return *this;
}
CString& CString::operator=(wchar_t ch) {
  text_.assign(1, ch);
  return *this;
}
CString& CString::operator+=(const wchar_t* text) {
  text_ += text ? text : L"";
  return *this;
}
CString& CString::operator+=(const CString& text) {
  text_ += text.text_;
  return *this;
}
CString& CString::operator+=(wchar_t ch) {
  text_ += ch;
  return *this;
}

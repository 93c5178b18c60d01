#include "base/byte_string.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "base/string_core.h"

namespace core = qx_string_core;

CQX_ByteStr::CQX_ByteStr(const char* text, int length) {
  if (length < 0) {
    core::AssignChars<char>(data_, text, text ? strlen(text) : 0);
  } else {
    core::AssignChars<char>(data_, text, static_cast<QX_SIZE>(length));
  }
}

CQX_ByteStr::CQX_ByteStr(const QX_BYTE* data, int length) {
  if (length > 0) {
    core::AssignChars<char>(data_, reinterpret_cast<const char*>(data),
                            static_cast<QX_SIZE>(length));
  }
}

CQX_ByteStr::CQX_ByteStr(const CQX_ByteSpan& view) {
  core::AssignChars<char>(data_, view.GetPtr(), static_cast<QX_SIZE>(view.GetLength()));
}

CQX_ByteStr::CQX_ByteStr(const CQX_ByteSpan& first, const CQX_ByteSpan& second)
    : data_(core::Concat<char>(first.GetPtr(), static_cast<QX_SIZE>(first.GetLength()),
                               second.GetPtr(), static_cast<QX_SIZE>(second.GetLength()))) {}

CQX_ByteStr::CQX_ByteStr(const CQX_ByteStr& other) : data_(core::Share<char>(other.data_)) {}

CQX_ByteStr::~CQX_ByteStr() { core::Release(data_); }

CQX_ByteStr& CQX_ByteStr::operator=(const char* text) {
  core::AssignChars<char>(data_, text, text ? strlen(text) : 0);
  return *this;
}

CQX_ByteStr& CQX_ByteStr::operator=(const CQX_ByteSpan& view) {
  core::AssignChars<char>(data_, view.GetPtr(), static_cast<QX_SIZE>(view.GetLength()));
  return *this;
}

CQX_ByteStr& CQX_ByteStr::operator=(const CQX_ByteStr& other) {
  core::AssignString<char>(data_, other.data_);
  return *this;
}

CQX_ByteStr& CQX_ByteStr::operator=(CQX_ByteStr&& other) noexcept {
  if (this != &other) {
    core::Release(data_);
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

void CQX_ByteStr::Load(const QX_BYTE* buffer, int length) {
  core::Release(data_);
  if (length > 0) {
    core::AssignChars<char>(data_, reinterpret_cast<const char*>(buffer),
                            static_cast<QX_SIZE>(length));
  }
}

void CQX_ByteStr::Empty() { core::Release(data_); }

bool CQX_ByteStr::EqualsNoCase(const CQX_ByteSpan& view) const {
  const int length = GetLength();
  if (length != view.GetLength()) return false;
  const char* a = c_str();
  for (int i = 0; i < length; ++i) {
    char x = a[i], y = view[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int CQX_ByteStr::Compare(const CQX_ByteSpan& view) const {
  if (!data_) return view.IsEmpty() ? 0 : -1;
  const int length = data_->length;
  const int other = view.GetLength();
  const int shorter = length < other ? length : other;
  const auto* a = reinterpret_cast<const QX_BYTE*>(data_->Chars<char>());
  const QX_BYTE* b = view.GetBytes();
  for (int i = 0; i < shorter; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (length == other) return 0;
  return length < other ? -1 : 1;
}

int CQX_ByteStr::Find(char c, int start) const {
  const int length = GetLength();
  if (start < 0 || start >= length) return -1;
  const char* chars = c_str();
  const void* hit = memchr(chars + start, c, static_cast<QX_SIZE>(length - start));
  return hit ? static_cast<int>(static_cast<const char*>(hit) - chars) : -1;
}

int CQX_ByteStr::Find(const CQX_ByteSpan& view, int start) const {
  const int length = GetLength();
  if (start < 0 || start >= length) return -1;
  const char* chars = c_str();
  const char* hit = QX_FindBytes(chars + start, length - start, view.GetPtr(), view.GetLength());
  return hit ? static_cast<int>(hit - chars) : -1;
}

int CQX_ByteStr::ReverseFind(char c) const {
  const char* chars = c_str();
  for (int i = GetLength() - 1; i >= 0; --i) {
    if (chars[i] == c) return i;
  }
  return -1;
}

CQX_ByteStr CQX_ByteStr::Mid(int start, int count) const {
  CQX_ByteStr result;
  result.data_ = core::Mid<char>(data_, start, count);
  return result;
}

CQX_ByteStr CQX_ByteStr::Mid(int start) const { return Mid(start, INT_MAX); }

CQX_ByteStr CQX_ByteStr::Left(int count) const { return Mid(0, count); }

CQX_ByteStr CQX_ByteStr::Right(int count) const {
  CQX_ByteStr result;
  result.data_ = core::Right<char>(data_, count);
  return result;
}

char* CQX_ByteStr::WritableBuffer(int n) { return core::WritableBuffer<char>(data_, n); }

void CQX_ByteStr::CommitLength(int n) { core::CommitLength<char>(data_, n); }

void CQX_ByteStr::Reserve(int n) { core::Reserve<char>(data_, n); }

void CQX_ByteStr::AppendChars(const char* text, int count) {
  if (count > 0) core::AppendChars<char>(data_, text, static_cast<QX_SIZE>(count));
}

CQX_ByteStr& CQX_ByteStr::operator+=(char c) {
  core::AppendChars<char>(data_, &c, 1);
  return *this;
}

CQX_ByteStr& CQX_ByteStr::operator+=(const char* text) {
  if (text) core::AppendChars<char>(data_, text, strlen(text));
  return *this;
}

CQX_ByteStr& CQX_ByteStr::operator+=(const CQX_ByteSpan& view) {
  core::AppendChars<char>(data_, view.GetPtr(), static_cast<QX_SIZE>(view.GetLength()));
  return *this;
}

CQX_ByteStr& CQX_ByteStr::operator+=(const CQX_ByteStr& other) {
  core::AppendChars<char>(data_, other.c_str(), static_cast<QX_SIZE>(other.GetLength()));
  return *this;
}

int CQX_ByteStr::Insert(int index, char c) { return core::Insert<char>(data_, index, c); }

void CQX_ByteStr::MakeLower() {
  if (!data_ || !core::Unshare<char>(data_)) return;
  char* chars = data_->Chars<char>();
  for (int i = 0; i < data_->length; ++i) {
    chars[i] = static_cast<char>(tolower(static_cast<unsigned char>(chars[i])));
  }
}

int CQX_ByteStr::Remove(char c) {
  if (!data_ || !core::Unshare<char>(data_)) return 0;
  char* chars = data_->Chars<char>();
  int kept = 0;
  for (int i = 0; i < data_->length; ++i) {
    if (chars[i] != c) chars[kept++] = chars[i];
  }
  const int removed = data_->length - kept;
  if (kept == 0) {
    core::Release(data_);
  } else {
    data_->length = kept;
    chars[kept] = 0;
  }
  return removed;
}

void CQX_ByteStr::MakeUnshareable() { core::MakeUnshareable<char>(data_); }

CQX_ByteStr operator+(const CQX_ByteStr& a, const char* b) {
  return CQX_ByteStr(a.AsSpan(), CQX_ByteSpan(b));
}

CQX_ByteStr operator+(const char* a, const CQX_ByteStr& b) {
  return CQX_ByteStr(CQX_ByteSpan(a), b.AsSpan());
}

CQX_ByteStr operator+(const CQX_ByteSpan& a, const char* b) {
  return CQX_ByteStr(a, CQX_ByteSpan(b));
}

CQX_ByteStr operator+(const CQX_ByteStr& a, const CQX_ByteStr& b) {
  return CQX_ByteStr(a.AsSpan(), b.AsSpan());
}

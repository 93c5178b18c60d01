/*
 * Implements CQX_ByteStr as thin calls into the qx_string_core templates for char, which own the
 * reference-counted block that data_ points to. Constructors and assignments settle a length
 * first: strlen for plain texts, the span length otherwise. Slices build an empty result and hand
 * it the block that core makes. The free operator+ overloads join two spans through the two-span
 * constructor.
 */
#include "base/byte_string.h"

#include <climits>
#include <cstring>

#include "base/string_core.h"

namespace core = qx_string_core;

CQX_ByteStr::CQX_ByteStr(const char* text, int length) {
  // A negative length means the text is zero-terminated; a null text then gives an empty string.
  if (length < 0) {
    core::AssignChars<char>(data_, text, text ? strlen(text) : 0);
  } else {
    core::AssignChars<char>(data_, text, static_cast<QX_SIZE>(length));
  }
}

CQX_ByteStr::CQX_ByteStr(const QX_BYTE* data, int length) {
  // A length of 0 or below leaves the string empty and never reads data.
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

// The copy shares the other string's block instead of copying its characters.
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
  // Without this check, a self-move would release the block and then take the released pointer
  // back as data_.
  if (this != &other) {
    core::Release(data_);
    // The other string is left empty, so its destructor does not release the block now held here.
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

void CQX_ByteStr::Load(const QX_BYTE* buffer, int length) {
  core::Load<char>(data_, reinterpret_cast<const char*>(buffer), length);
}

void CQX_ByteStr::Empty() { core::Release(data_); }

bool CQX_ByteStr::EqualsNoCase(const CQX_ByteSpan& view) const {
  return core::EqualsNoCase<char>(data_, view.GetPtr(), view.GetLength());
}

int CQX_ByteStr::Compare(const CQX_ByteSpan& view) const {
  return core::Compare<char>(data_, view.GetPtr(), view.GetLength());
}

int CQX_ByteStr::Find(char c, int start) const { return core::Find<char>(data_, c, start); }

int CQX_ByteStr::Find(const CQX_ByteSpan& view, int start) const {
  return core::Find<char>(data_, view.GetPtr(), view.GetLength(), start);
}

int CQX_ByteStr::ReverseFind(char c) const { return core::ReverseFind<char>(data_, c); }

CQX_ByteStr CQX_ByteStr::Mid(int start, int count) const {
  CQX_ByteStr result;
  // The result starts empty and is given the block built by core::Mid, so no second copy is made.
  result.data_ = core::Mid<char>(data_, start, count);
  return result;
}

// INT_MAX as the count asks for everything from start to the end.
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
  // A count of 0 or less appends nothing.
  if (count > 0) core::AppendChars<char>(data_, text, static_cast<QX_SIZE>(count));
}

CQX_ByteStr& CQX_ByteStr::operator+=(char c) {
  // The character is appended as a one-character text taken from its own address.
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

void CQX_ByteStr::MakeLower() { core::MakeLower<char>(data_); }

int CQX_ByteStr::Remove(char c) { return core::Remove<char>(data_, c); }

void CQX_ByteStr::MakeUnshareable() { core::MakeUnshareable<char>(data_); }

CQX_ByteStr operator+(const CQX_ByteStr& a, const char* b) {
  // Both sides are joined in one core::Concat call by the two-span constructor, rather than by
  // copying a and then appending b.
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

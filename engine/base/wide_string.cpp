/*
 * CQX_WideStr holds data_, a pointer to a reference-counted block of 16-bit units, and data_ is
 * null while the string is empty. Every method forwards to a qx_string_core template instantiated
 * for QX_WCHAR, which creates, shares, detaches and frees those blocks. Copying therefore shares
 * one block, while any change acts on the block of the string being changed. Concatenating
 * operators build their result in a single step through the two-span constructor, and c_str
 * substitutes a static empty text when there is no block.
 */
#include "base/wide_string.h"

#include <climits>

#include "base/string_core.h"

namespace core = qx_string_core;

namespace {
// Gives c_str a terminated text to return when data_ is null, so callers never get a null pointer.
const QX_WCHAR kEmptyText[1] = {0};
}  // namespace

CQX_WideStr::CQX_WideStr(const QX_WCHAR* text, int length) {
  // A negative length means the text is measured up to its terminator.
  if (length < 0) {
    core::AssignChars<QX_WCHAR>(data_, text, core::TextLength(text));
  } else {
    core::AssignChars<QX_WCHAR>(data_, text, static_cast<QX_SIZE>(length));
  }
}

CQX_WideStr::CQX_WideStr(QX_WCHAR c) { core::AssignChars<QX_WCHAR>(data_, &c, 1); }

CQX_WideStr::CQX_WideStr(const CQX_WideSpan& view) {
  core::AssignChars<QX_WCHAR>(data_, view.GetPtr(), static_cast<QX_SIZE>(view.GetLength()));
}

// Builds the concatenation straight into data_ through Concat, rather than copying one text and
// then appending the other. Every operator+ below goes through here.
CQX_WideStr::CQX_WideStr(const CQX_WideSpan& first, const CQX_WideSpan& second)
    : data_(core::Concat<QX_WCHAR>(first.GetPtr(), static_cast<QX_SIZE>(first.GetLength()),
                                   second.GetPtr(), static_cast<QX_SIZE>(second.GetLength()))) {}

// The copy takes another reference to the same block. For an unshareable string the tests show a
// separate block instead.
CQX_WideStr::CQX_WideStr(const CQX_WideStr& other) : data_(core::Share<QX_WCHAR>(other.data_)) {}

CQX_WideStr::~CQX_WideStr() { core::Release(data_); }

CQX_WideStr& CQX_WideStr::operator=(const QX_WCHAR* text) {
  core::AssignChars<QX_WCHAR>(data_, text, core::TextLength(text));
  return *this;
}

CQX_WideStr& CQX_WideStr::operator=(const CQX_WideSpan& view) {
  core::AssignChars<QX_WCHAR>(data_, view.GetPtr(), static_cast<QX_SIZE>(view.GetLength()));
  return *this;
}

CQX_WideStr& CQX_WideStr::operator=(const CQX_WideStr& other) {
  core::AssignString<QX_WCHAR>(data_, other.data_);
  return *this;
}

CQX_WideStr& CQX_WideStr::operator=(CQX_WideStr&& other) noexcept {
  // Without the self check, a self-move would release the block and then keep a pointer to it.
  if (this != &other) {
    core::Release(data_);
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

void CQX_WideStr::Load(const QX_WCHAR* buffer, int length) {
  core::Load<QX_WCHAR>(data_, buffer, length);
}

void CQX_WideStr::Empty() { core::Release(data_); }

const QX_WCHAR* CQX_WideStr::c_str() const { return data_ ? data_->Chars<QX_WCHAR>() : kEmptyText; }

bool CQX_WideStr::EqualsNoCase(const CQX_WideSpan& view) const {
  return core::EqualsNoCase<QX_WCHAR>(data_, view.GetPtr(), view.GetLength());
}

int CQX_WideStr::Compare(const CQX_WideSpan& view) const {
  return core::Compare<QX_WCHAR>(data_, view.GetPtr(), view.GetLength());
}

int CQX_WideStr::Find(QX_WCHAR c, int start) const { return core::Find<QX_WCHAR>(data_, c, start); }

int CQX_WideStr::Find(const CQX_WideSpan& view, int start) const {
  return core::Find<QX_WCHAR>(data_, view.GetPtr(), view.GetLength(), start);
}

int CQX_WideStr::ReverseFind(QX_WCHAR c) const { return core::ReverseFind<QX_WCHAR>(data_, c); }

CQX_WideStr CQX_WideStr::Mid(int start, int count) const {
  CQX_WideStr result;
  // The result starts empty and then takes the block core::Mid returns. A start at or past the end
  // gives an empty string.
  result.data_ = core::Mid<QX_WCHAR>(data_, start, count);
  return result;
}

// INT_MAX as the count means everything from start to the end.
CQX_WideStr CQX_WideStr::Mid(int start) const { return Mid(start, INT_MAX); }

CQX_WideStr CQX_WideStr::Left(int count) const { return Mid(0, count); }

CQX_WideStr CQX_WideStr::Right(int count) const {
  CQX_WideStr result;
  result.data_ = core::Right<QX_WCHAR>(data_, count);
  return result;
}

QX_WCHAR* CQX_WideStr::WritableBuffer(int n) { return core::WritableBuffer<QX_WCHAR>(data_, n); }

void CQX_WideStr::CommitLength(int n) { core::CommitLength<QX_WCHAR>(data_, n); }

void CQX_WideStr::Reserve(int n) { core::Reserve<QX_WCHAR>(data_, n); }

void CQX_WideStr::AppendChars(const QX_WCHAR* text, int count) {
  // Counts of zero or below append nothing.
  if (count > 0) core::AppendChars<QX_WCHAR>(data_, text, static_cast<QX_SIZE>(count));
}

CQX_WideStr& CQX_WideStr::operator+=(QX_WCHAR c) {
  core::AppendChars<QX_WCHAR>(data_, &c, 1);
  return *this;
}

CQX_WideStr& CQX_WideStr::operator+=(const QX_WCHAR* text) {
  core::AppendChars<QX_WCHAR>(data_, text, core::TextLength(text));
  return *this;
}

CQX_WideStr& CQX_WideStr::operator+=(const CQX_WideSpan& view) {
  core::AppendChars<QX_WCHAR>(data_, view.GetPtr(), static_cast<QX_SIZE>(view.GetLength()));
  return *this;
}

CQX_WideStr& CQX_WideStr::operator+=(const CQX_WideStr& other) {
  // The other string is passed as c_str and its length, so an empty other appends nothing.
  core::AppendChars<QX_WCHAR>(data_, other.c_str(), static_cast<QX_SIZE>(other.GetLength()));
  return *this;
}

int CQX_WideStr::Insert(int index, QX_WCHAR c) { return core::Insert<QX_WCHAR>(data_, index, c); }

void CQX_WideStr::MakeLower() { core::MakeLower<QX_WCHAR>(data_); }

int CQX_WideStr::Remove(QX_WCHAR c) { return core::Remove<QX_WCHAR>(data_, c); }

void CQX_WideStr::MakeUnshareable() { core::MakeUnshareable<QX_WCHAR>(data_); }

CQX_WideStr operator+(const CQX_WideStr& a, const QX_WCHAR* b) {
  return CQX_WideStr(a.AsSpan(), CQX_WideSpan(b));
}

CQX_WideStr operator+(const QX_WCHAR* a, const CQX_WideStr& b) {
  return CQX_WideStr(CQX_WideSpan(a), b.AsSpan());
}

CQX_WideStr operator+(const CQX_WideSpan& a, const QX_WCHAR* b) {
  return CQX_WideStr(a, CQX_WideSpan(b));
}

CQX_WideStr operator+(const CQX_WideStr& a, const CQX_WideStr& b) {
  return CQX_WideStr(a.AsSpan(), b.AsSpan());
}

CQX_WideStr QX_WideStrFromOptional(const QX_WCHAR* text, bool present) {
  // Empty unless the flag is set and the text is non-null.
  if (!present || !text) return CQX_WideStr();
  return CQX_WideStr(text);
}

/*
 * Byte and wide views measure zero-terminated texts through qx_string_core::TextLength or strlen
 * and pass the result through qx_string_core::ClampedLength. Equality checks lengths first, then
 * raw memory. TagAt packs bytes into a word, and byte search is handed to
 * qx_string_core::FindText.
 */
#include "base/string_span.h"

#include <climits>
#include <cstring>

#include "base/memory_primitives.h"
#include "base/string_core.h"

CQX_ByteSpan::CQX_ByteSpan(const char* text)
    : ptr_(text), length_(text ? qx_string_core::ClampedLength(strlen(text)) : 0) {}

QX_DWORD CQX_ByteSpan::TagAt(int offset) const {
  if (offset < 0 || offset >= length_) return 0;
  QX_DWORD tag = 0;
  const int available = length_ - offset;
  // The shift comes before each of the four steps, so missing bytes stay zero: "ab" at 0 builds
  // 0x61, 0x6162, 0x616200, 0x61620000.
  for (int i = 0; i < 4; ++i) {
    tag <<= 8;
    if (i < available) tag |= static_cast<QX_BYTE>(ptr_[offset + i]);
  }
  return tag;
}

bool CQX_ByteSpan::operator==(const CQX_ByteSpan& other) const {
  // Empty views compare equal without reading either pointer, so a null view equals an empty text.
  return length_ == other.length_ &&
         (length_ == 0 || QX_MemCompare(ptr_, other.ptr_, static_cast<QX_SIZE>(length_)) == 0);
}

CQX_WideSpan::CQX_WideSpan(const QX_WCHAR* text)
    : ptr_(text), length_(qx_string_core::ClampedLength(qx_string_core::TextLength(text))) {}

bool CQX_WideSpan::operator==(const CQX_WideSpan& other) const {
  return length_ == other.length_ &&
         (length_ == 0 ||
          QX_MemCompare(ptr_, other.ptr_, static_cast<QX_SIZE>(length_) * sizeof(QX_WCHAR)) == 0);
}

const char* QX_FindBytes(const char* haystack, int length, const char* needle, int needle_length) {
  return qx_string_core::FindText<char>(haystack, length, needle, needle_length);
}

#ifndef BASE_STRING_CORE_H_
#define BASE_STRING_CORE_H_

// Block management shared by the byte and wide strings. Internal to the base library.

#include <cctype>
#include <climits>
#include <cstring>
#include <cwctype>
#include <type_traits>

#include "base/memory_manager.h"
#include "base/string_data.h"

namespace qx_string_core {

template <typename CharT>
QX_SIZE TextLength(const CharT* text) {
  if (!text) return 0;
  QX_SIZE n = 0;
  while (text[n]) ++n;
  return n;
}

// A measured length as a character count, held to INT_MAX.
inline int ClampedLength(QX_SIZE n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// Lengths reaching the 31-bit block limit are refused before they can overflow the header.
template <typename CharT>
constexpr int MaxChars() {
  return static_cast<int>((0x7FFFFFFF - sizeof(QX_StringData)) / sizeof(CharT) - 1);
}

template <typename CharT>
QX_StringData* AllocBlock(int capacity) {
  if (capacity <= 0 || capacity > MaxChars<CharT>()) return nullptr;
  const QX_SIZE bytes =
      sizeof(QX_StringData) + (static_cast<QX_SIZE>(capacity) + 1) * sizeof(CharT);
  auto* data = static_cast<QX_StringData*>(QX_AllocateArray(bytes, 1, 0));
  if (!data) return nullptr;
  data->refs = 1;
  data->length = capacity;
  data->capacity = capacity;
  data->Chars<CharT>()[capacity] = 0;
  return data;
}

template <typename CharT>
QX_StringData* CopyBlock(const CharT* text, int length) {
  QX_StringData* data = AllocBlock<CharT>(length);
  if (data) {
    memcpy(data->Chars<CharT>(), text, static_cast<QX_SIZE>(length) * sizeof(CharT));
  }
  return data;
}

inline void Release(QX_StringData*& data) {
  if (!data) return;
  if (--data->refs <= 0) QX_Free(data, 0);
  data = nullptr;
}

// Copy construction and assignment: share unless the block must stay private.
template <typename CharT>
QX_StringData* Share(QX_StringData* source) {
  if (!source) return nullptr;
  if (source->refs < 0) return CopyBlock<CharT>(source->Chars<CharT>(), source->length);
  ++source->refs;
  return source;
}

template <typename CharT>
void AssignChars(QX_StringData*& data, const CharT* text, QX_SIZE length) {
  if (!text || length == 0) {
    Release(data);
    return;
  }
  if (length > static_cast<QX_SIZE>(MaxChars<CharT>())) {
    Release(data);
    QX_CheckArraySize(length, sizeof(CharT) * 2, 0);  // reports the impossible request
    return;
  }
  const int n = static_cast<int>(length);
  if (data && data->refs <= 1 && data->capacity >= n) {
    // The text may lie inside our own block.
    memmove(data->Chars<CharT>(), text, length * sizeof(CharT));
    data->length = n;
    data->Chars<CharT>()[n] = 0;
    return;
  }
  QX_StringData* fresh = CopyBlock<CharT>(text, n);
  Release(data);
  data = fresh;
}

template <typename CharT>
void AssignString(QX_StringData*& data, QX_StringData* other) {
  if (data == other) return;
  if (!other) {
    Release(data);
    return;
  }
  if ((data && data->refs < 0) || other->refs < 0) {
    AssignChars<CharT>(data, other->Chars<CharT>(), static_cast<QX_SIZE>(other->length));
    return;
  }
  Release(data);
  ++other->refs;
  data = other;
}

// Gives the string a block of its own before a write. False when the copy could not be made;
// the string then keeps its shared block untouched.
template <typename CharT>
bool Unshare(QX_StringData*& data) {
  if (!data || data->refs <= 1) return true;
  QX_StringData* fresh = CopyBlock<CharT>(data->Chars<CharT>(), data->length);
  if (!fresh) return false;
  --data->refs;
  data = fresh;
  return true;
}

template <typename CharT>
CharT* WritableBuffer(QX_StringData*& data, int n) {
  if (n < 0) n = 0;
  if (!data) {
    if (n == 0) return nullptr;
    data = AllocBlock<CharT>(n);
    if (!data) return nullptr;
    data->length = 0;
    data->Chars<CharT>()[0] = 0;
    return data->Chars<CharT>();
  }
  if (data->refs <= 1 && data->capacity >= n) return data->Chars<CharT>();
  const int capacity = n > data->length ? n : data->length;
  QX_StringData* fresh = AllocBlock<CharT>(capacity);
  if (!fresh) return nullptr;
  memcpy(fresh->Chars<CharT>(), data->Chars<CharT>(),
         (static_cast<QX_SIZE>(data->length) + 1) * sizeof(CharT));
  fresh->length = data->length;
  Release(data);
  data = fresh;
  return data->Chars<CharT>();
}

template <typename CharT>
void CommitLength(QX_StringData*& data, int n) {
  if (!data) return;
  if (!Unshare<CharT>(data)) return;
  CharT* chars = data->Chars<CharT>();
  if (n < 0) {
    // Up to the first zero, never past the block.
    n = 0;
    while (n < data->capacity && chars[n]) ++n;
  }
  if (n > data->capacity) n = data->capacity;
  if (n == 0) {
    Release(data);
    return;
  }
  data->length = n;
  chars[n] = 0;
}

template <typename CharT>
void AppendChars(QX_StringData*& data, const CharT* text, QX_SIZE count) {
  if (!text || count == 0) return;
  if (!data) {
    AssignChars<CharT>(data, text, count);
    return;
  }
  const QX_SIZE old_length = static_cast<QX_SIZE>(data->length);
  if (count > static_cast<QX_SIZE>(MaxChars<CharT>()) - old_length) {
    QX_CheckArraySize(old_length + count, sizeof(CharT) * 2, 0);  // reports the impossible request
    return;
  }
  const int total = static_cast<int>(old_length + count);
  if (data->refs <= 1 && data->capacity >= total) {
    memmove(data->Chars<CharT>() + old_length, text, count * sizeof(CharT));
    data->length = total;
    data->Chars<CharT>()[total] = 0;
    return;
  }
  QX_StringData* fresh = AllocBlock<CharT>(total);
  if (!fresh) return;  // the string keeps its text
  memcpy(fresh->Chars<CharT>(), data->Chars<CharT>(), old_length * sizeof(CharT));
  memcpy(fresh->Chars<CharT>() + old_length, text, count * sizeof(CharT));
  Release(data);
  data = fresh;
}

template <typename CharT>
QX_StringData* Concat(const CharT* a, QX_SIZE a_length, const CharT* b, QX_SIZE b_length) {
  if (!a) a_length = 0;
  if (!b) b_length = 0;
  if (a_length + b_length == 0) return nullptr;
  if (a_length > static_cast<QX_SIZE>(MaxChars<CharT>()) ||
      b_length > static_cast<QX_SIZE>(MaxChars<CharT>()) - a_length) {
    QX_CheckArraySize(a_length + b_length, sizeof(CharT) * 2, 0);
    return nullptr;
  }
  QX_StringData* data = AllocBlock<CharT>(static_cast<int>(a_length + b_length));
  if (!data) return nullptr;
  if (a_length) memcpy(data->Chars<CharT>(), a, a_length * sizeof(CharT));
  if (b_length) memcpy(data->Chars<CharT>() + a_length, b, b_length * sizeof(CharT));
  return data;
}

template <typename CharT>
int Insert(QX_StringData*& data, int index, CharT c) {
  if (!Unshare<CharT>(data)) return 0;
  const int length = data ? data->length : 0;
  if (length >= MaxChars<CharT>()) return 0;
  if (index < 0) index = 0;
  if (index > length) index = length;
  if (!data || data->capacity < length + 1) {
    QX_StringData* fresh = AllocBlock<CharT>(length + 1);
    if (!fresh) return 0;
    if (data) {
      memcpy(fresh->Chars<CharT>(), data->Chars<CharT>(),
             (static_cast<QX_SIZE>(length) + 1) * sizeof(CharT));
    } else {
      fresh->Chars<CharT>()[0] = 0;
    }
    fresh->length = length;
    Release(data);
    data = fresh;
  }
  CharT* chars = data->Chars<CharT>();
  memmove(chars + index + 1, chars + index,
          (static_cast<QX_SIZE>(length - index) + 1) * sizeof(CharT));
  chars[index] = c;
  data->length = length + 1;
  return data->length;
}

// Mid, Left and Right: the shared block when the result is the whole string.
template <typename CharT>
QX_StringData* Mid(QX_StringData* data, int start, int count) {
  if (!data) return nullptr;
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  if (start >= data->length) return nullptr;
  if (count > data->length - start) count = data->length - start;
  if (start == 0 && count == data->length) return Share<CharT>(data);
  if (count == 0) return nullptr;
  return CopyBlock<CharT>(data->Chars<CharT>() + start, count);
}

template <typename CharT>
QX_StringData* Right(QX_StringData* data, int count) {
  if (count < 0) count = 0;
  const int length = data ? data->length : 0;
  if (count >= length) return Share<CharT>(data);
  return Mid<CharT>(data, length - count, count);
}

// Grows the block to hold at least n characters, keeping the text.
template <typename CharT>
void Reserve(QX_StringData*& data, int n) {
  if (WritableBuffer<CharT>(data, n)) CommitLength<CharT>(data, data->length);
}

template <typename CharT>
void MakeUnshareable(QX_StringData*& data) {
  if (!data || !Unshare<CharT>(data)) return;
  data->refs = -1;
}

// Reading operations shared by both kinds. They take the string's block (null = empty) or a
// pointer and a length in characters.

// -1, 0 or 1: characters compared as unsigned over the shorter length, then the shorter is smaller.
template <typename CharT>
int Compare(const QX_StringData* data, const CharT* other, int other_length) {
  using Unit = std::make_unsigned_t<CharT>;
  const int length = data ? data->length : 0;
  const int shorter = length < other_length ? length : other_length;
  const CharT* chars = data ? data->Chars<CharT>() : nullptr;
  for (int i = 0; i < shorter; ++i) {
    const Unit a = static_cast<Unit>(chars[i]);
    const Unit b = static_cast<Unit>(other[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (length == other_length) return 0;
  return length < other_length ? -1 : 1;
}

// Only 'A' to 'Z' fold: the comparison does not depend on a locale.
template <typename CharT>
CharT FoldAsciiUpper(CharT c) {
  return c >= 'A' && c <= 'Z' ? static_cast<CharT>(c - 'A' + 'a') : c;
}

template <typename CharT>
bool EqualsNoCase(const QX_StringData* data, const CharT* other, int other_length) {
  const int length = data ? data->length : 0;
  if (length != other_length) return false;
  const CharT* chars = data ? data->Chars<CharT>() : nullptr;
  for (int i = 0; i < length; ++i) {
    if (FoldAsciiUpper(chars[i]) != FoldAsciiUpper(other[i])) return false;
  }
  return true;
}

inline const char* FindUnit(const char* text, int length, char c) {
  return static_cast<const char*>(memchr(text, c, static_cast<QX_SIZE>(length)));
}

template <typename CharT>
const CharT* FindUnit(const CharT* text, int length, CharT c) {
  for (int i = 0; i < length; ++i) {
    if (text[i] == c) return text + i;
  }
  return nullptr;
}

// First occurrence of needle in haystack; null when the needle is empty or longer.
template <typename CharT>
const CharT* FindText(const CharT* haystack, int length, const CharT* needle, int needle_length) {
  if (!haystack || !needle || needle_length <= 0 || length < needle_length) return nullptr;
  const CharT* last = haystack + (length - needle_length);
  for (const CharT* p = haystack; p <= last; ++p) {
    p = FindUnit(p, static_cast<int>(last - p) + 1, needle[0]);
    if (!p) return nullptr;
    if (memcmp(p, needle, static_cast<QX_SIZE>(needle_length) * sizeof(CharT)) == 0) return p;
  }
  return nullptr;
}

// Index of the first c at or after start; -1 when absent or start is outside the string.
template <typename CharT>
int Find(const QX_StringData* data, CharT c, int start) {
  if (!data || start < 0 || start >= data->length) return -1;
  const CharT* chars = data->Chars<CharT>();
  const CharT* hit = FindUnit(chars + start, data->length - start, c);
  return hit ? static_cast<int>(hit - chars) : -1;
}

template <typename CharT>
int Find(const QX_StringData* data, const CharT* needle, int needle_length, int start) {
  if (!data || start < 0 || start >= data->length) return -1;
  const CharT* chars = data->Chars<CharT>();
  const CharT* hit = FindText(chars + start, data->length - start, needle, needle_length);
  return hit ? static_cast<int>(hit - chars) : -1;
}

template <typename CharT>
int ReverseFind(const QX_StringData* data, CharT c) {
  if (!data) return -1;
  const CharT* chars = data->Chars<CharT>();
  for (int i = data->length - 1; i >= 0; --i) {
    if (chars[i] == c) return i;
  }
  return -1;
}

// Writing operations shared by both kinds.

// Releases the block, then copies length characters (0 or less = empty).
template <typename CharT>
void Load(QX_StringData*& data, const CharT* text, int length) {
  Release(data);
  if (length > 0) AssignChars<CharT>(data, text, static_cast<QX_SIZE>(length));
}

// The runtime library's lower-casing of one character.
inline char LowerUnit(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }

template <typename CharT>
CharT LowerUnit(CharT c) {
  // Units outside the basic plane's letters (surrogate halves among them) map to themselves.
  return static_cast<CharT>(
      towlower(static_cast<wint_t>(static_cast<std::make_unsigned_t<CharT>>(c))));
}

template <typename CharT>
void MakeLower(QX_StringData*& data) {
  if (!data || !Unshare<CharT>(data)) return;
  CharT* chars = data->Chars<CharT>();
  for (int i = 0; i < data->length; ++i) chars[i] = LowerUnit(chars[i]);
}

// Removes every c; returns how many went. A string left empty releases its block.
template <typename CharT>
int Remove(QX_StringData*& data, CharT c) {
  if (!data || !Unshare<CharT>(data)) return 0;
  CharT* chars = data->Chars<CharT>();
  int kept = 0;
  for (int i = 0; i < data->length; ++i) {
    if (chars[i] != c) chars[kept++] = chars[i];
  }
  const int removed = data->length - kept;
  if (kept == 0) {
    Release(data);
  } else {
    data->length = kept;
    chars[kept] = 0;
  }
  return removed;
}

}  // namespace qx_string_core

#endif  // BASE_STRING_CORE_H_

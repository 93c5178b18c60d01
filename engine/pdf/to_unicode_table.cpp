/*
 * Parses the bfchar and bfrange sections of a ToUnicode CMap into a sorted map from character code
 * to a 32-bit value, and answers lookups from it. A value whose low 16 bits are not 0xFFFF holds
 * one UTF-16 unit. Otherwise its high 16 bits index a length-prefixed run of units in buffer_,
 * which SetDestination appends and Lookup reads back with bounds checks. When the stream names one
 * of four collections and a cache is given, codes missing from the map fall back to that
 * collection's CID-to-Unicode table.
 */
#include "pdf/to_unicode_table.h"

#include <cstring>

#include "pdf/cmap.h"
#include "pdf/word_lexer.h"

namespace {

// A map value whose low half equals this marker points into buffer_ rather than holding the unit
// itself.
constexpr uint32_t kStringMark = 0xFFFF;
// String indices live in the high 16 bits of a map value.
constexpr uint32_t kMaxStringIndex = 0xFFFF;
// Caps the units kept for one destination string; longer hex strings are cut at this many units.
constexpr int kMaxUnits = 256;

// Gives the value of one hex digit, or -1 for any other byte; callers use -1 to stop or to skip.
int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The match is exact: the lengths must be equal, so a longer word that merely starts with the
// literal does not match.
bool IsWord(const uint8_t* start, uint32_t length, const char* text) {
  const size_t n = std::strlen(text);
  return length == n && std::memcmp(start, text, n) == 0;
}

// "<1A2B>" in hexadecimal, anything else in decimal.
uint32_t ReadCode(const uint8_t* start, uint32_t length) {
  // Hex digits are read until the first non-hex byte, so the closing '>' ends the code: "<1A2B>"
  // gives 0x1A2B, "65" gives 65, and a word with no leading digit gives 0.
  uint32_t code = 0;
  if (length > 0 && start[0] == '<') {
    for (uint32_t i = 1; i < length; ++i) {
      const int digit = HexDigit(start[i]);
      if (digit < 0) break;
      code = code * 16 + static_cast<uint32_t>(digit);
    }
    return code;
  }
  for (uint32_t i = 0; i < length && start[i] >= '0' && start[i] <= '9'; ++i)
    code = code * 10 + (start[i] - '0');
  return code;
}

// Four hex digits per unit; digits after the last full group are dropped.
int ReadUnits(const uint8_t* start, uint32_t length, QX_WCHAR* units) {
  // "<00660069>" gives the units 0x0066 and 0x0069, while "<006>" gives none because its three
  // digits never fill a group. Bytes other than hex digits and '>' (such as spaces) are skipped.
  int count = 0;
  int digits = 0;
  uint32_t value = 0;
  for (uint32_t i = (length > 0 && start[0] == '<') ? 1 : 0; i < length; ++i) {
    const int digit = HexDigit(start[i]);
    if (digit < 0) {
      if (start[i] == '>') break;
      continue;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
    if (++digits == 4) {
      if (count == kMaxUnits) break;
      units[count++] = static_cast<QX_WCHAR>(value);
      digits = 0;
      value = 0;
    }
  }
  return count;
}

// Adds one to the last unit, carrying into the units before it; a carry out of the first unit
// puts a unit 1 in front.
int IncrementUnits(QX_WCHAR* units, int count) {
  // {0x0041, 0xFFFF} becomes {0x0042, 0x0000}. {0xFFFF} wraps to {0x0000} and then gets the
  // leading 1, giving {0x0001, 0x0000}; at kMaxUnits units the wrapped units come back without the
  // extra one.
  for (int i = count - 1; i >= 0; --i) {
    units[i] = static_cast<QX_WCHAR>(units[i] + 1);
    if (units[i] != 0) return count;
  }
  if (count >= kMaxUnits) return count;
  std::memmove(units + 1, units, static_cast<size_t>(count) * sizeof(QX_WCHAR));
  units[0] = 1;
  return count + 1;
}

}  // namespace

void CPDF_ToUnicodeTable::SetDestination(uint32_t code, const QX_WCHAR* units, int count) {
  // A single unit goes straight into the map value. A longer string is stored as a length unit
  // followed by its units: the first string {0x0066, 0x0069} lands at index 0 as {2, 0x0066,
  // 0x0069} with value 0x0000FFFF, and the next string starts at index 3 with value 0x0003FFFF.
  if (count <= 0) return;
  if (count == 1) {
    map_.SetAt(code, units[0]);
    return;
  }
  const uint32_t index = static_cast<uint32_t>(buffer_.GetLength()) / 2;
  // Past this index a string could no longer be named by a map value; such a string is dropped.
  if (index > kMaxStringIndex) return;
  const uint16_t length = static_cast<uint16_t>(count);
  // If either append fails, SetAt is not reached, so this call maps nothing for the code.
  if (!buffer_.Append(&length, 2) ||
      !buffer_.Append(units, count * static_cast<int>(sizeof(QX_WCHAR))))
    return;
  map_.SetAt(code, (index << 16) | kStringMark);
}

// Reads the 16-bit unit at a unit index with memcpy, so buffer_ needs no particular alignment; the
// caller must check the index against the buffer's unit count first.
uint16_t CPDF_ToUnicodeTable::BufferUnit(uint32_t index) const {
  uint16_t unit;
  std::memcpy(&unit, buffer_.GetData() + 2 * static_cast<size_t>(index), 2);
  return unit;
}

void CPDF_ToUnicodeTable::Load(const uint8_t* data, uint32_t size, CPDF_CMapCache* cache) {
  if (!data) return;
  // Presizes the map from the stream size, at one entry per eight bytes and at most 0x100000
  // entries.
  map_.Reserve(static_cast<int>(size / 8 > 0x100000 ? 0x100000 : size / 8), 256);
  CPDF_WordLexer lexer;
  lexer.Init(data, size);
  // kMaxUnits plus one spare slot; ReadUnits fills at most kMaxUnits, and IncrementUnits does not
  // grow a string past that count.
  QX_WCHAR units[kMaxUnits + 1];
  const uint8_t* word;
  uint32_t length;
  for (;;) {
    lexer.GetNextWord(word, length);
    // An empty word means the lexer reached the end of the data; every inner loop stops on it too.
    if (length == 0) break;
    if (IsWord(word, length, "beginbfchar")) {
      for (;;) {
        lexer.GetNextWord(word, length);
        if (length == 0 || IsWord(word, length, "endbfchar")) break;
        // Each entry is a source code followed by its destination string; if the data ends before
        // the destination, the code is dropped.
        const uint32_t code = ReadCode(word, length);
        lexer.GetNextWord(word, length);
        if (length == 0) break;
        SetDestination(code, units, ReadUnits(word, length, units));
      }
    } else if (IsWord(word, length, "beginbfrange")) {
      for (;;) {
        lexer.GetNextWord(word, length);
        if (length == 0 || IsWord(word, length, "endbfrange")) break;
        const uint32_t low = ReadCode(word, length);
        lexer.GetNextWord(word, length);
        if (length == 0) break;
        // Only the low byte of the upper bound is used, on top of low's upper bytes: <0120> <01FF>
        // gives 0x01FF and 224 codes, while <0120> <0210> gives 0x0110, which is below low, so the
        // range has no codes.
        const uint32_t high = (low & ~0xFFu) | (ReadCode(word, length) & 0xFF);
        lexer.GetNextWord(word, length);
        if (length == 0) break;
        // Both codes share their upper bytes, so a range spans at most 256 codes.
        const uint32_t codes = high >= low ? high - low + 1 : 0;
        // In the array form each code takes the next destination in order; the loop reads as many
        // words as there are codes, then one more for the bracket.
        if (IsWord(word, length, "[")) {
          for (uint32_t n = 0; n < codes; ++n) {
            const uint32_t code = low + n;
            lexer.GetNextWord(word, length);
            if (length == 0) break;
            SetDestination(code, units, ReadUnits(word, length, units));
          }
          lexer.GetNextWord(word, length);  // the closing "]"
          continue;
        }
        int count = ReadUnits(word, length, units);
        // With a single unit, consecutive codes get consecutive units truncated to 16 bits: <0041>
        // over three codes gives 0x41, 0x42 and 0x43.
        if (count == 1) {
          for (uint32_t n = 0; n < codes; ++n)
            map_.SetAt(low + n, static_cast<uint16_t>(units[0] + n));
        } else if (count > 1) {
          for (uint32_t n = 0; n < codes; ++n) {
            // Multi-unit destinations advance by incrementing the last unit with carry; the first
            // code keeps the string as written.
            if (n != 0) count = IncrementUnits(units, count);
            SetDestination(low + n, units, count);
          }
        }
      }
    } else if (IsWord(word, length, "/Adobe-Korea1-UCS2")) {
      // A collection name found later in the stream replaces one found earlier.
      collection_ = kCollectionKorea1;
    } else if (IsWord(word, length, "/Adobe-Japan1-UCS2")) {
      collection_ = kCollectionJapan1;
    } else if (IsWord(word, length, "/Adobe-CNS1-UCS2")) {
      collection_ = kCollectionCNS1;
    } else if (IsWord(word, length, "/Adobe-GB1-UCS2")) {
      collection_ = kCollectionGB1;
    }
  }
  // This runs after the whole stream, so the last named collection decides the fallback; without a
  // cache the collection is recorded but Lookup has no fallback.
  if (collection_ && cache) fallback_ = cache->GetCIDUnicodeTable(collection_, false);
}

CQX_WideStr CPDF_ToUnicodeTable::Lookup(uint32_t code) const {
  QX_DWORD value;
  if (map_.Lookup(code, value)) {
    // Any low half other than the string mark is the unit itself.
    if ((value & 0xFFFF) != kStringMark) return CQX_WideStr(static_cast<QX_WCHAR>(value & 0xFFFF));
    const uint32_t index = value >> 16;
    const uint32_t units = static_cast<uint32_t>(buffer_.GetLength()) / 2;
    // These two checks keep a bad index or length from reading past buffer_: the length unit must
    // exist, and its count of units must fit after it.
    if (index >= units) return CQX_WideStr();
    const uint32_t count = BufferUnit(index);
    if (count > units - index - 1) return CQX_WideStr();
    return CQX_WideStr(reinterpret_cast<const QX_WCHAR*>(buffer_.GetData()) + index + 1,
                       static_cast<int>(count));
  }
  if (fallback_ && fallback_->IsLoaded()) {
    // The code is cut to 16 bits and used as a CID; a zero result counts as no mapping and yields
    // an empty string.
    const uint16_t unicode = fallback_->UnicodeOfCID(static_cast<uint16_t>(code));
    if (unicode) return CQX_WideStr(static_cast<QX_WCHAR>(unicode));
  }
  return CQX_WideStr();
}

uint32_t CPDF_ToUnicodeTable::ReverseLookup(QX_WCHAR unit) const {
  // Walks every entry in the map's iteration order and compares only the low 16 bits; a 0 result
  // stands both for code 0 and for no match.
  int position = map_.GetStartPosition();
  while (position) {
    QX_DWORD code;
    QX_DWORD value;
    map_.GetNextAssoc(position, code, value);
    if ((value & 0xFFFF) == unit) return code;
  }
  return 0;
}

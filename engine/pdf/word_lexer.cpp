/*
 * Splits a byte buffer into words for small PostScript-like parsers: whitespace and %-comments are
 * skipped, then a name, delimiter, number or regular word is cut out. Init sets the buffer and
 * rewinds; GetWord advances the shared position and returns a pointer into the caller's buffer,
 * not a copy; GetNextWord calls GetWord and, on a lone '<' or '(', widens the word over the whole
 * string.
 */
#include "pdf/word_lexer.h"

namespace {

// Besides the usual whitespace, 0x80 and 0xFF also count as white, so they separate words and are
// skipped like spaces.
bool IsWhite(uint8_t c) {
  return c == 0 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0x80 ||
         c == 0xFF;
}
bool IsDelimiter(uint8_t c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
         c == ']' || c == '{' || c == '}';
}
bool IsNumeric(uint8_t c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

}  // namespace

void CPDF_WordLexer::Init(const uint8_t* data, uint32_t size) {
  data_ = data;
  // A null buffer gets size 0, so every later GetWord reports the end at once.
  size_ = data ? size : 0;
  position_ = 0;
}

void CPDF_WordLexer::GetWord(const uint8_t*& start, uint32_t& length, int& kind) {
  // At the end of data the word comes back with length 0 and kind 0, start left at the buffer's
  // beginning.
  start = data_;
  length = 0;
  kind = 0;
  // Alternates skipping whitespace and a comment that runs up to the next CR or LF; the line break
  // is then skipped as whitespace on the next pass.
  for (;;) {
    while (position_ < size_ && IsWhite(data_[position_])) ++position_;
    if (position_ >= size_) return;
    if (data_[position_] != '%') break;
    while (position_ < size_ && data_[position_] != '\r' && data_[position_] != '\n') ++position_;
  }
  uint32_t begin = position_;
  uint8_t c = data_[position_++];
  start = data_ + begin;
  if (c == '/') {
    while (position_ < size_ && !IsWhite(data_[position_]) && !IsDelimiter(data_[position_]))
      ++position_;
    // A name ending the data is reported too, so that a closing "/Name" is not lost.
    length = position_ - begin;
    kind = kWordName;
    return;
  }
  if (IsDelimiter(c)) {
    // Only "<<" and ">>" pair into two-byte words; any other delimiter is one byte, so "[[" gives
    // two words.
    if ((c == '<' || c == '>') && position_ < size_ && data_[position_] == c) ++position_;
    length = position_ - begin;
    kind = kWordDelimiter;
    return;
  }
  // A word is a number when every byte is a sign, a dot or a digit, so "1.2.3" and "--" count as
  // numbers while "1e5" is regular.
  bool numeric = IsNumeric(c);
  while (position_ < size_ && !IsWhite(data_[position_]) && !IsDelimiter(data_[position_])) {
    if (!IsNumeric(data_[position_])) numeric = false;
    ++position_;
  }
  length = position_ - begin;
  kind = numeric ? kWordNumber : kWordRegular;
}

void CPDF_WordLexer::GetNextWord(const uint8_t*& start, uint32_t& length) {
  int kind = 0;
  GetWord(start, length, kind);
  // Only a one-byte word can open a string; "<<" (length 2) and the end of data (length 0) pass
  // through unchanged.
  if (length != 1) return;
  uint32_t begin = static_cast<uint32_t>(start - data_);
  if (*start == '<') {
    while (position_ < size_ && data_[position_] != '>') ++position_;
    if (position_ < size_) ++position_;
  } else if (*start == '(') {
    // Each unescaped '(' deepens and each ')' closes a level; a backslash skips the next byte, so
    // "\)" does not close. An unclosed string, like an unclosed "<", takes the rest of the data.
    int depth = 1;
    while (position_ < size_ && depth > 0) {
      uint8_t c = data_[position_++];
      if (c == '\\') {
        if (position_ < size_) ++position_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
  } else {
    return;
  }
  length = position_ - begin;
}

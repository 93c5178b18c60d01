/*
 * Splits PDF content-stream bytes into words and builds objects from them. GetNextWord and
 * ParseNextElement skip whitespace and % comments, then read one word into the fixed word_ buffer;
 * a name word keeps its leading slash there. ReadNextObject recurses through ReadObjectBody to
 * build numbers, names, strings, dictionaries and arrays, counting depth in nesting_.
 * ParseNextElement classifies each top-level word as number, name, keyword or object, and keeps
 * any object it built in last_object_ until the next call, TakeLastObject or destruction.
 */
#include "pdf/content_lexer.h"

#include <cstring>
#include <initializer_list>

#include "base/grow_buffer.h"

namespace {

// Each byte maps to one class; words end at whitespace or a delimiter, and a word is a number only
// when each of its bytes is numeric.
enum CharClass : uint8_t { kRegular = 0, kWhitespace = 1, kDelimiter = 2, kNumeric = 3 };

// Built once, on the first ClassOf call, as a function-local static; bytes not listed stay
// kRegular, so letters, '*' and most high bytes are ordinary word characters.
struct CharTable {
  uint8_t classes[256];
  CharTable() {
    std::memset(classes, kRegular, sizeof classes);
    // NUL and the bytes 0x80 and 0xFF are whitespace here as well as the usual blank, tab, line
    // feed, form feed and carriage return.
    for (uint8_t c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20, 0x80, 0xFF}) classes[c] = kWhitespace;
    for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
      classes[static_cast<uint8_t>(c)] = kDelimiter;
    // Sign and dot bytes are numeric too, so words such as -.5 or 1.2.3 count as numbers to the
    // lexer; the number object does the actual parsing.
    for (char c : {'+', '-', '.', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})
      classes[static_cast<uint8_t>(c)] = kNumeric;
  }
};

uint8_t ClassOf(uint8_t c) {
  static const CharTable table;
  return table.classes[c];
}

bool IsOctal(uint8_t c) { return c >= '0' && c <= '7'; }

// Value of one hex digit in either case, -1 for any other byte, which ReadHexString then skips.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Collects string bytes, dropping those past the length limit.
class StringCollector {
 public:
  // Once kMaxStringLength bytes are held, later bytes are read and dropped, so a longer string
  // keeps its first 32767 bytes while the lexer still moves past the rest.
  void Add(uint8_t c) {
    if (buffer_.GetLength() < CPDF_ContentLexer::kMaxStringLength) buffer_.AppendByte(c);
  }
  CQX_ByteStr Result() const { return CQX_ByteStr(buffer_.GetData(), buffer_.GetLength()); }

 private:
  CQX_GrowBuffer buffer_;
};

}  // namespace

bool CPDF_ContentLexer::IsWhitespace(uint8_t c) { return ClassOf(c) == kWhitespace; }

// Null data forces size 0, so every read loop ends at once and the first element is EndOfData.
CPDF_ContentLexer::CPDF_ContentLexer(const uint8_t* data, uint32_t size)
    : data_(data), size_(data ? size : 0) {}

// Frees the object of the last Object element unless TakeLastObject handed it away first.
CPDF_ContentLexer::~CPDF_ContentLexer() { CPDF_Object::Release(last_object_); }

// Ownership passes to the caller; the pointer is forgotten so neither the next ParseNextElement
// nor the destructor releases it.
CPDF_Object* CPDF_ContentLexer::TakeLastObject() {
  CPDF_Object* object = last_object_;
  last_object_ = nullptr;
  return object;
}

// Bytes past kMaxWordLength are dropped but the word stays NUL-terminated, which is why word_ has
// one spare byte; a 300-byte keyword keeps its first 256 bytes.
void CPDF_ContentLexer::AppendToWord(uint8_t c) {
  if (word_length_ < kMaxWordLength) word_[word_length_++] = static_cast<char>(c);
  word_[word_length_] = 0;
}

// A comment runs up to but not including its CR or LF, which the next pass skips as whitespace.
// Returns true with position_ on the first byte of a word.
bool CPDF_ContentLexer::SkipWhitespaceAndComments() {
  while (position_ < size_) {
    const uint8_t c = data_[position_];
    if (ClassOf(c) == kWhitespace) {
      ++position_;
    } else if (c == '%') {
      while (position_ < size_ && data_[position_] != '\r' && data_[position_] != '\n') ++position_;
    } else {
      return true;
    }
  }
  return false;
}

// Stops on whitespace or a delimiter, leaving position_ on that byte. is_number is only ever
// cleared here, so callers set it first; the word 12a clears it at the a.
void CPDF_ContentLexer::ReadRegularWord(bool* is_number) {
  while (position_ < size_) {
    const uint8_t c = data_[position_];
    const uint8_t kind = ClassOf(c);
    if (kind == kDelimiter || kind == kWhitespace) break;
    if (kind != kNumeric) *is_number = false;
    AppendToWord(c);
    ++position_;
  }
}

// A delimiter is a word of its own, except that << and >> are two-byte words and a slash starts a
// name of following regular and numeric bytes; after ( or [ the caller reads what follows. At the
// end of data the word is empty with is_number still true, so callers test word_length_ first.
void CPDF_ContentLexer::GetNextWord(bool* is_number) {
  word_length_ = 0;
  word_[0] = 0;
  *is_number = true;
  if (!SkipWhitespaceAndComments()) return;
  const uint8_t c = data_[position_];
  if (ClassOf(c) == kDelimiter) {
    *is_number = false;
    AppendToWord(c);
    ++position_;
    if (c == '/') {
      while (position_ < size_) {
        const uint8_t next = data_[position_];
        const uint8_t kind = ClassOf(next);
        if (kind != kRegular && kind != kNumeric) break;
        AppendToWord(next);
        ++position_;
      }
    } else if ((c == '<' || c == '>') && position_ < size_ && data_[position_] == c) {
      AppendToWord(c);
      ++position_;
    }
    return;
  }
  ReadRegularWord(is_number);
}

CQX_ByteStr CPDF_ContentLexer::ReadString() {
  // kEscape follows a backslash, kOneDigit and kTwoDigits collect up to three octal digits, and
  // kEscapeCr follows a backslash-CR so that an LF right after it is swallowed as well.
  enum { kNormal, kEscape, kOneDigit, kTwoDigits, kEscapeCr } state = kNormal;
  StringCollector out;
  int nesting = 0;
  int code = 0;
  while (position_ < size_) {
    const uint8_t c = data_[position_++];
    switch (state) {
      case kNormal: break;
      case kEscape:
        state = kNormal;
        // A backslash before a line end joins the lines: nothing is added.
        if (c == '\n') continue;
        if (c == '\r') {
          state = kEscapeCr;
          continue;
        }
        if (IsOctal(c)) {
          code = c - '0';
          state = kOneDigit;
          continue;
        }
        switch (c) {
          case 'n': out.Add(10); break;
          case 'r': out.Add(13); break;
          case 't': out.Add(9); break;
          case 'b': out.Add(8); break;
          case 'f': out.Add(12); break;
          // An unknown escape keeps its byte, so a backslash before (, ) or another backslash
          // yields that byte alone and does not change nesting.
          default: out.Add(c); break;
        }
        continue;
      case kOneDigit:
        if (IsOctal(c)) {
          code = code * 8 + (c - '0');
          state = kTwoDigits;
          continue;
        }
        // A non-octal byte ends a one-digit escape: backslash-5-x adds byte 5, then x goes through
        // the normal handling below.
        out.Add(static_cast<uint8_t>(code));
        state = kNormal;
        break;
      case kTwoDigits:
        state = kNormal;
        if (IsOctal(c)) {
          // Three digits complete the code and the cast keeps its low eight bits: octal 101 gives
          // 65, octal 400 gives 0.
          out.Add(static_cast<uint8_t>(code * 8 + (c - '0')));
          continue;
        }
        // With two digits, backslash-1-2 followed by ) adds byte 10, and the ) is then handled
        // below as a normal byte.
        out.Add(static_cast<uint8_t>(code));
        break;
      case kEscapeCr:
        state = kNormal;
        // Only an LF directly after the escaped CR is swallowed; any other byte is handled as
        // normal.
        if (c == '\n') continue;
        break;
    }
    // The normal state, also for a byte that ended an escape.
    if (c == ')') {
      // Balanced inner parentheses are data: (a(b)c) yields a(b)c, with nesting counting the open
      // ones.
      if (nesting == 0) return out.Result();
      --nesting;
      out.Add(c);
    } else if (c == '(') {
      ++nesting;
      out.Add(c);
    } else if (c == '\\') {
      state = kEscape;
    } else {
      out.Add(c);
    }
  }
  // An unterminated string returns what was collected up to the end of data.
  return out.Result();
}

CQX_ByteStr CPDF_ContentLexer::ReadHexString() {
  // At the end of data, or for <>, the string is empty; the > is consumed.
  if (position_ >= size_) return CQX_ByteStr();
  if (data_[position_] == '>') {
    ++position_;
    return CQX_ByteStr();
  }
  StringCollector out;
  int high = -1;
  while (position_ < size_) {
    const uint8_t c = data_[position_++];
    if (c == '>') break;
    const int digit = HexValue(c);
    // Whitespace and other non-hex bytes are ignored without breaking digit pairs: <4 1> gives the
    // one byte 0x41.
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      out.Add(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // An odd digit count is padded with a zero: <ABC> gives the bytes 0xAB 0xC0.
  if (high >= 0) out.Add(static_cast<uint8_t>(high << 4));
  return out.Result();
}

// Every nested dictionary value and array element enters here again, so nesting_ counts the depth
// of the whole recursion.
CPDF_Object* CPDF_ContentLexer::ReadNextObject(bool allow_nested, bool in_array) {
  if (nesting_ >= kMaxNesting) {
    // Too deep: the rest of this object is read as the caller's next words.
    word_length_ = 0;
    word_[0] = 0;
    return nullptr;
  }
  ++nesting_;
  CPDF_Object* object = ReadObjectBody(allow_nested, in_array);
  --nesting_;
  return object;
}

// Returns null with the word left in word_ for end of data, unknown keywords, stray closers and
// malformed dictionaries, and callers read that word. allow_nested false with in_array true
// refuses an inner [.
CPDF_Object* CPDF_ContentLexer::ReadObjectBody(bool allow_nested, bool in_array) {
  bool is_number = false;
  GetNextWord(&is_number);
  if (word_length_ == 0) return nullptr;
  const CQX_ByteSpan word = GetWord();
  // The word has only numeric-class bytes; the number object parses it.
  if (is_number) return CPDF_NumberObject::Create(word);
  if (word_[0] == '/') {
    // The slash is not part of the name; a bare / gives an empty name.
    return CPDF_NameObject::Create(CQX_ByteStr(word_ + 1, static_cast<int>(word_length_ - 1)));
  }
  if (word == "(") return CPDF_StringObject::Create(ReadString(), false);
  if (word == "<") return CPDF_StringObject::Create(ReadHexString(), true);
  // Each key must be a name word; any other word ends the dictionary, and only >> ends it well, so
  // a non-name key or a missing value such as << /A >> discards it all.
  if (word == "<<") {
    CPDF_DictObject* dict = CPDF_DictObject::Create();
    if (!dict) return nullptr;
    for (;;) {
      GetNextWord(&is_number);
      if (word_length_ == 0 || word_[0] != '/') {
        if (word_length_ == 2 && word_[0] == '>' && word_[1] == '>') return dict;
        CPDF_Object::Release(dict);
        return nullptr;
      }
      const CQX_ByteStr key(word_ + 1, static_cast<int>(word_length_ - 1));
      CPDF_Object* value = ReadNextObject(true, false);
      if (!value) {
        CPDF_Object::Release(dict);
        return nullptr;
      }
      // A bare / key has an empty name: its value is still read, then freed, so parsing stays in
      // step.
      if (key.IsEmpty()) CPDF_Object::Release(value);
      else dict->SetAt(key, value);
    }
  }
  if (word == "[") {
    // Returns null with [ left in word_, which the enclosing array loop counts in dropped.
    if (!allow_nested && in_array) return nullptr;
    CPDF_ArrayObject* array = CPDF_ArrayObject::Create();
    if (!array) return nullptr;
    // Brackets of inner arrays that were dropped; their closing brackets are dropped too, so
    // that the elements after them stay in the outer array.
    int dropped = 0;
    // With allow_nested false, [1 [2] 3] yields the flat array 1 2 3: the inner [ raises dropped
    // to 1, its ] lowers it to 0, and the last ] ends the loop. Keywords and other null results
    // are skipped.
    for (;;) {
      CPDF_Object* element = ReadNextObject(allow_nested, true);
      if (element) {
        // An element the array refuses is freed here.
        if (!array->Add(element)) CPDF_Object::Release(element);
        continue;
      }
      // End of data, or the nesting limit, ends the array with what it has.
      if (word_length_ == 0) break;
      if (word_[0] == ']') {
        if (dropped == 0) break;
        --dropped;
      } else if (word_length_ == 1 && word_[0] == '[') {
        ++dropped;
      }
    }
    return array;
  }
  if (word == "true" || word == "false") return CPDF_BoolObject::Create(word == "true");
  if (word == "null") return CPDF_NullObject::Create();
  // Any other word, such as an operator or a stray ] or >>, yields no object.
  return nullptr;
}

// The previous element's object is freed here, so a pointer from GetLastObject is good only until
// the next call.
CPDF_ContentElement CPDF_ContentLexer::ParseNextElement() {
  CPDF_Object::Release(last_object_);
  last_object_ = nullptr;
  word_length_ = 0;
  word_[0] = 0;
  if (!SkipWhitespaceAndComments()) return CPDF_ContentElement::EndOfData;
  const uint8_t c = data_[position_];
  // Any delimiter except / starts a whole object; a stray ) or ] gives an Object element whose
  // object is null.
  if (ClassOf(c) == kDelimiter && c != '/') {
    last_object_ = ReadNextObject(false, false);
    return CPDF_ContentElement::Object;
  }
  bool is_number = true;
  if (c == '/') {
    is_number = false;
    AppendToWord(c);
    ++position_;
  }
  // Names follow the same word rules as in GetNextWord but keep their slash in word_.
  ReadRegularWord(&is_number);
  // Number, Name and Keyword elements leave their text in word_ and build no object.
  if (is_number) return CPDF_ContentElement::Number;
  if (word_[0] == '/') return CPDF_ContentElement::Name;
  const CQX_ByteSpan word = GetWord();
  if (word == "true" || word == "false") {
    last_object_ = CPDF_BoolObject::Create(word == "true");
    return CPDF_ContentElement::Object;
  }
  if (word == "null") {
    last_object_ = CPDF_NullObject::Create();
    return CPDF_ContentElement::Object;
  }
  // Any other word, operator or not, is a keyword.
  return CPDF_ContentElement::Keyword;
}

/*
 * Checks and converts the text typed into the watermark editors' numeric fields, and builds the
 * strings the profile manager writes. FilterTypedChar predicts each field's text after a keystroke
 * and drops the key when the state machines below find that text invalid. Partial text such as "-"
 * or "1-" is let through so typing can go on. FloatValue, IntegerValue, PageListAccepted and
 * LibraryPageList turn the finished text into values. The other helpers name new profiles
 * uniquely, lay out export files as UTF-16LE with a byte-order mark, and build the $...$ macros
 * for dynamic text.
 */
#include "watermark_rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace watermark_rules {
namespace {

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Each classifier walks its states left to right; a character that the state does not list makes
// the whole text invalid.
TextState ClassifyFloat(const WatermarkText& text) {
  // A '-' is allowed only first, one '.' may follow the sign or the digits, and only digits may
  // come after it; "-" and "1." stay partial, "-.5" is complete, and empty text stays invalid.
  enum { kStart, kSign, kInteger, kFraction } state = kStart;
  TextState result = kInvalid;
  for (auto unit : text) {
    const char16_t ch = static_cast<char16_t>(unit);
    if (state == kStart && ch == u'-') {
      state = kSign, result = kPartial;
    } else if ((state == kStart || state == kSign || state == kInteger) && ch == u'.') {
      state = kFraction, result = kPartial;
    } else if (state != kFraction && IsDigit(ch)) {
      state = kInteger, result = kComplete;
    } else if (state == kFraction && IsDigit(ch)) {
      result = kComplete;
    } else {
      return kInvalid;
    }
  }
  return result;
}

// Digits with an optional leading sign (signed) and a closing mark.
TextState ClassifyMarkedInteger(const WatermarkText& text, bool allowSign, char16_t mark) {
  // A sign or digit opens the number, more digits keep it partial, and only the mark completes it:
  // "12" is partial, "12%" is complete, and any character after the mark is invalid.
  enum { kStart, kNumber, kMarked } state = kStart;
  TextState result = kInvalid;
  for (auto unit : text) {
    const char16_t ch = static_cast<char16_t>(unit);
    if (state == kStart && (IsDigit(ch) || (allowSign && ch == u'-'))) {
      state = kNumber, result = kPartial;
    } else if (state == kNumber && IsDigit(ch)) {
      result = kPartial;
    } else if (state == kNumber && ch == mark) {
      state = kMarked, result = kComplete;
    } else {
      return kInvalid;
    }
  }
  return result;
}

// Items are a page, a range "a-b" or an open range "a-*", separated by commas; a trailing comma
// counts as complete so typing can go on, while a dangling "-" stays partial.
TextState ClassifyPageList(const WatermarkText& text) {
  enum { kItemStart, kFirst, kRange, kSecond, kOpenEnd } state = kItemStart;
  TextState result = kInvalid;
  for (auto unit : text) {
    const char16_t ch = static_cast<char16_t>(unit);
    if ((state == kItemStart || state == kFirst) && IsDigit(ch)) {
      state = kFirst, result = kComplete;
    } else if ((state == kFirst || state == kSecond || state == kOpenEnd) && ch == u',') {
      state = kItemStart, result = kComplete;
    } else if (state == kFirst && ch == u'-') {
      state = kRange, result = kPartial;
    } else if ((state == kRange || state == kSecond) && IsDigit(ch)) {
      state = kSecond, result = kComplete;
    } else if (state == kRange && ch == u'*') {
      state = kOpenEnd, result = kComplete;
    } else {
      return kInvalid;
    }
  }
  return result;
}

// The characters each edit looks at; everything else beeps.
bool PassedUntested(EditKind kind, unsigned ch) { return ch == 8 && kind != EditKind::Float; }
// Float edits test backspace against the predicted text, while the other kinds pass it at once.
bool Tested(EditKind kind, unsigned ch) {
  const bool digit = ch >= '0' && ch <= '9';
  switch (kind) {
    case EditKind::Float: return ch == 8 || ch == '-' || ch == '.' || digit;
    case EditKind::Integer: return ch == '-' || digit;
    case EditKind::UInteger: return ch == '%' || digit;
    case EditKind::PageList: return ch == '*' || ch == ',' || ch == '-' || digit;
  }
  return false;
}

std::string Narrow(const WatermarkText& text) {
  std::string out;
  // Characters beyond ASCII become '?', so strtol and strtof can never read them as digits.
  for (auto unit : text) out += static_cast<unsigned>(unit) < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

// "%d": an optional sign and digits at the start; 0 when there is no number.
int LeadingInteger(const WatermarkText& text) {
  const std::string narrow = Narrow(text);
  char* end = nullptr;
  const long value = std::strtol(narrow.c_str(), &end, 10);
  // No digits read, as for "-" alone, gives 0.
  if (end == narrow.c_str()) return 0;
  // Clamps to the int range where long is wider than int, so a long run of digits gives 0x7FFFFFFF
  // instead of a wrapped value.
  if (value > 0x7FFFFFFFL) return 0x7FFFFFFF;
  if (value < -0x7FFFFFFFL - 1) return -0x7FFFFFFF - 1;
  return static_cast<int>(value);
}

}  // namespace

TextState ClassifyText(EditKind kind, const WatermarkText& text) {
  switch (kind) {
    case EditKind::Float: return ClassifyFloat(text);
    case EditKind::Integer: return ClassifyMarkedInteger(text, true, kDegreeMark);
    case EditKind::UInteger: return ClassifyMarkedInteger(text, false, u'%');
    case EditKind::PageList: return ClassifyPageList(text);
  }
  return kInvalid;
}

bool PageListAccepted(const WatermarkText& text) {
  // Only complete text reaches the numeric checks, so the loop below can rely on its shape.
  if (ClassifyPageList(text) != kComplete) return false;
  constexpr unsigned long long kLastPage = 0x7FFFFFFF;
  size_t pos = 0;
  // The classifier has checked the shape: digits, then "-" with digits or "*", then "," or the end.
  const auto number = [&] {
    unsigned long long value = 0;
    // Multiplying stops once the value is past the last page, so a long run of digits stays above
    // the limit without overflowing the 64-bit value.
    for (; pos < text.size() && IsDigit(static_cast<char16_t>(text[pos])); ++pos)
      if (value <= kLastPage) value = value * 10 + static_cast<unsigned>(text[pos] - u'0');
    return value;
  };
  while (pos < text.size()) {
    const unsigned long long first = number();
    // Pages run from 1 to 0x7FFFFFFF; "0" or any larger number fails.
    if (first < 1 || first > kLastPage) return false;
    if (pos < text.size() && text[pos] == u'-') {
      ++pos;
      if (pos < text.size() && text[pos] == u'*') {
        ++pos;
      } else {
        const unsigned long long last = number();
        // A range must not run backwards: "5-3" fails, while "3-5" and "3-3" pass.
        if (last < first || last > kLastPage) return false;
      }
    }
    // After the last item this moves pos past the end and ends the loop, so a trailing comma, as
    // in "1,3,", still passes.
    ++pos;  // the comma
  }
  return true;
}

WatermarkText LibraryPageList(const WatermarkText& text) {
  // Only one trailing comma is removed: "1,3," becomes "1,3".
  if (!text.empty() && text.back() == u',') return text.substr(0, text.size() - 1);
  return text;
}

WatermarkText PredictText(const WatermarkText& text, int selectionStart, int selectionEnd,
                          unsigned character) {
  const int length = static_cast<int>(text.size());
  // Selection ends outside the text are clamped into it, and an end before the start gives an
  // empty selection. Example: "12" with the caret at 1 and '5' typed gives "152"; with 0..2
  // selected, '7' gives "7".
  int start = selectionStart < 0 ? 0 : (selectionStart > length ? length : selectionStart);
  int end = selectionEnd < start ? start : (selectionEnd > length ? length : selectionEnd);
  WatermarkText predicted =
      text.substr(0, static_cast<size_t>(start)) + text.substr(static_cast<size_t>(end));
  // Backspace (8) only removes the selection and inserts nothing.
  if (character != 8)
    predicted.insert(predicted.begin() + start, static_cast<WatermarkText::value_type>(character));
  return predicted;
}

CharDecision FilterTypedChar(EditKind kind, const WatermarkText& text, int selectionStart,
                             int selectionEnd, unsigned character) {
  // Every character an edit accepts lies between backspace and '9', so anything outside that span
  // beeps before the kind is looked at.
  if (character < 8 || character > '9') return CharDecision::Beep;
  if (PassedUntested(kind, character)) return CharDecision::Pass;
  if (!Tested(kind, character)) return CharDecision::Beep;
  // A page number never begins with 0.
  if (kind == EditKind::PageList && character == '0') {
    // The insertion point is the lower selection end; a 0 there, at the start of the text or right
    // after a comma, is dropped.
    const int start = selectionStart < selectionEnd ? selectionStart : selectionEnd;
    if (start <= 0 ||
        (static_cast<size_t>(start) <= text.size() && text[static_cast<size_t>(start) - 1] == u','))
      return CharDecision::Drop;
  }
  // Otherwise the character is kept only while the text it would produce is complete or partial.
  const WatermarkText predicted = PredictText(text, selectionStart, selectionEnd, character);
  return ClassifyText(kind, predicted) == kInvalid ? CharDecision::Drop : CharDecision::Pass;
}

float FloatValue(const WatermarkText& text) {
  // Text that is not complete, such as "-" or "1.", reads as 0.
  if (ClassifyFloat(text) != kComplete) return 0.0f;
  float value = std::strtof(Narrow(text).c_str(), nullptr);
  // Rounds to hundredths: for 1.237 the remainder is about 0.007, so 1.23 plus 0.01 gives about
  // 1.24. A negative value has a negative remainder, so it is cut toward zero.
  const float remainder = std::fmod(value, 0.01f);
  value -= remainder;
  if (remainder >= 0.005f) value += 0.01f;
  return value;
}

int IntegerValue(EditKind kind, const WatermarkText& text) {
  const TextState state = ClassifyText(kind, text);
  if (state == kInvalid) return 0;
  // Complete text ends with the mark, which is cut off first, so "45%" gives 45. Partial text
  // reads as it stands: "12" gives 12 and "-" gives 0.
  if (state == kComplete) return LeadingInteger(text.substr(0, text.size() - 1));
  return LeadingInteger(text);
}

WatermarkText FormatDistance(float value) {
  char buffer[64];
  // Always two decimals, so 1.5 shows as "1.50".
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return FromAscii(buffer);
}

WatermarkText FromAscii(const char* text) {
  WatermarkText out;
  // A null pointer gives empty text, and each byte is widened as unsigned so high bytes do not
  // turn negative.
  for (; text && *text; ++text)
    out += static_cast<WatermarkText::value_type>(static_cast<unsigned char>(*text));
  return out;
}

WatermarkText MakeUniqueProfileName(const WatermarkText& folder, const WatermarkText& base,
                                    const std::function<bool(const WatermarkText&)>& exists,
                                    WatermarkText* path) {
  WatermarkText name = base;
  // Tries the base name, then "(1)", "(2)" and so on until exists reports no file; with "Name.xml"
  // taken, the result is "Name(1)". The folder must end with a separator, since the name is
  // appended to it directly.
  for (int n = 1; exists(folder + name + WMTEXT(".xml")); ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "(%d)", n);
    name = base + FromAscii(suffix);
  }
  if (path) *path = folder + name + WMTEXT(".xml");
  return name;
}

WatermarkText ExportText(const WatermarkText& name, const WatermarkText& value) {
  // The lines are joined by CRLF, with no line break after the value.
  return WMTEXT("Name:\r\nQXRMSDWM-") + name + WMTEXT("\r\nValue:\r\n") + value;
}

std::string ExportFileBytes(const WatermarkText& name, const WatermarkText& value) {
  // FF FE is the UTF-16LE byte-order mark. Each unit is then cut to 16 bits and written low byte
  // first, so 'A' becomes 41 00.
  std::string bytes = "\xFF\xFE";
  for (auto unit : ExportText(name, value)) {
    const unsigned code = static_cast<unsigned>(unit) & 0xFFFFu;
    bytes += static_cast<char>(code & 0xFF);
    bytes += static_cast<char>(code >> 8);
  }
  return bytes;
}

WatermarkText DynamicTextMacro(int index) {
  static const char* const kNames[] = {"Content ID",   "Document title",
                                       "Author_Email", "Current User_Email",
                                       "Date",         "Day",
                                       "Month",        "Year",
                                       "Time",         "Hour",
                                       "Minute",       "Second"};
  // Only indexes 0 to 11 pick a name; any other index gives empty text.
  if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return {};
  WatermarkText macro = WMTEXT("$");
  for (const char* p = kNames[index]; *p; ++p) {
    // Spaces are dropped and letters uppercased, while underscores stay: index 0 gives
    // "$CONTENTID$" and index 2 gives "$AUTHOR_EMAIL$".
    if (*p == ' ') continue;
    const char upper = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    macro += static_cast<WatermarkText::value_type>(upper);
  }
  return macro + WMTEXT("$");
}

const char kDefaultProfileName[] = "Watermark Template";
// base64 of a zlib stream of the profile XML in UTF-16LE, ended by a zero character.
const char kDefaultProfileValue[] =
    "eNrtlm9P2lAUxp/XJvsORM1eCkOYGlkNQZwkIgY0xleGKVYyKaQWo/"
    "v0+91zq1TAZZgtMcY0bc95zv9znzStaEf3GuhGOd2pp1i36muoSN+"
    "0rC9aU4H3jgJVdKquEvMZIMX6qQ5awtXHPyRyfo5liz7Gco9vM40da4R/"
    "hDbA4jz3iQp1TS8PWGqW4QrsEntkVbrYXLZ9NfSd54HOzLOlQ+"
    "2B7aqOdIxUxVYBG1pkjmqR5YnJ4Lr1Fd1sOev2V4qUtGlYtq8O/dza5AO0PPU/aYnsrsMb7hj/OJMvzMg/"
    "nuRJ3OMmqtZLSK0Ajwoe8yw+pk2dxPbvNxvQadliZi0+osV+u7oATeg/"
    "UDGtMY177w6I224PpJx6ZjHvdYQeord5RyblLMtoap9j5p7Fr9jSkB0+ssLFDp+"
    "0yX4OQC8yEz2vUbJId55ugkmuazsJd5J31vX4WW3Py2SObVI3P5ej06f2Mn9b1qPvt2+o4+"
    "oqrKwSXUf6bN4jbWuFXAUs2zNYFWnVONy0mNewuJhu6e2zuPCfOFx80xzeXJDD63yHSzz/xOQ1y/"
    "rv2FwDi7l6KfdO2Imr7DldQ29z+e/tCXuuo53zbHLuDeb/YO57/PoWFmRuEV5+ZaaXmev+Mba0sQB383/xJxJI+g1/"
    "212X";

}  // namespace watermark_rules

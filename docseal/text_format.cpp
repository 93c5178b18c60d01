/*
 * Message text is built in one pass over the format: plain characters are copied, and each
 * directive takes the next unused argument in order. Arguments carry their kind, so text fills
 * only %s and numbers fill only %d, %u and %x. A directive that cannot be filled is copied as it
 * stands and uses no argument. TimePrefix is built on the same formatter, and ShowableText
 * replaces characters a console cannot display.
 */
#include "text_format.h"

namespace docseal {
namespace {

// Each digit is inserted at the front, so the most significant one ends up first; the do-while
// makes 0 produce "0".
std::wstring Digits(uint64_t value, unsigned base) {
  const wchar_t* symbols = L"0123456789abcdef";
  std::wstring digits;
  do {
    digits.insert(digits.begin(), symbols[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
}

}  // namespace

std::wstring FormatText(const std::wstring& format, const std::vector<FormatArg>& args) {
  std::wstring out;
  // next counts only arguments actually used, so "%s %d" with 5 skips the %s and prints "%s 5".
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') {
      out += format[i];
      continue;
    }
    // start keeps the position of the '%' so that a directive that cannot be filled can be copied
    // from there.
    const size_t start = i++;
    if (i < format.size() && format[i] == L'%') {
      out += L'%';
      continue;
    }
    const bool zeroPad = i < format.size() && format[i] == L'0';
    if (zeroPad) ++i;
    size_t width = 0;
    // The loop stops once width reaches 1000, so a further digit is read as the conversion and the
    // directive is copied as it stands.
    while (i < format.size() && format[i] >= L'0' && format[i] <= L'9' && width < 1000)
      width = width * 10 + static_cast<size_t>(format[i++] - L'0');
    const wchar_t conversion = i < format.size() ? format[i] : L'\0';
    const bool wantsText = conversion == L's';
    const bool wantsNumber = conversion == L'd' || conversion == L'u' || conversion == L'x';
    if ((!wantsText && !wantsNumber) || next >= args.size() || args[next].isText() != wantsText) {
      out.append(format, start, i < format.size() ? i - start + 1 : i - start);
      continue;
    }
    const FormatArg& arg = args[next++];
    std::wstring piece;
    if (wantsText) {
      piece = arg.text();
    } else if (conversion == L'd') {
      const int64_t value = arg.number();
      // Negating value + 1 and then adding 1 avoids overflow on the most negative value; for -7
      // this gives 6 + 1 = 7, printed as "-7".
      piece = value < 0 ? L"-" + Digits(static_cast<uint64_t>(-(value + 1)) + 1, 10)
                        : Digits(static_cast<uint64_t>(value), 10);
    } else {
      // %u and %x read the argument as the 32-bit unsigned value that a C caller would pass.
      piece = Digits(static_cast<uint32_t>(arg.number()), conversion == L'x' ? 16 : 10);
    }
    if (piece.size() < width) {
      const size_t pad = width - piece.size();
      // Zeros go after the minus sign, so "%04d" of -5 gives "-005"; text is only ever padded with
      // spaces.
      if (zeroPad && !wantsText && !piece.empty() && piece[0] == L'-') piece.insert(1, pad, L'0');
      else piece.insert(0, pad, zeroPad && !wantsText ? L'0' : L' ');
    }
    out += piece;
  }
  return out;
}

std::wstring TimePrefix(const LocalTime& time) {
  return Format(L"[%d/%d/%d %02d:%02d:%02d]: ", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
}

std::wstring ShowableText(const std::wstring& text, bool (*shows)(wchar_t character)) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    // Both halves of a valid pair are consumed here, so the pair yields one '?'.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += L'?';  // no console code page holds characters beyond the first plane
      ++i;
    } else if (high || (c >= 0xDC00 && c <= 0xDFFF) || !shows(c)) {
      out += L'?';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace docseal

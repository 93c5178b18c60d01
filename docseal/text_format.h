// printf-style formatting of docseal's messages into wide strings: %s (wide text), %d, %u and %x,
// with a '0' flag and a width. The runtime's own wide printf is not used for formatting because its
// reading of %s differs between runtimes.
#ifndef SEALSUITE_DOCSEAL_TEXT_FORMAT_H
#define SEALSUITE_DOCSEAL_TEXT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

namespace docseal {

class FormatArg {
 public:
  FormatArg(int value) : is_text_(false), number_(value) {}
  FormatArg(unsigned value) : is_text_(false), number_(value) {}
  FormatArg(long value) : is_text_(false), number_(value) {}
  FormatArg(unsigned long value) : is_text_(false), number_(static_cast<int64_t>(value)) {}
  FormatArg(const wchar_t* text) : is_text_(true), text_(text ? text : L"(null)") {}
  FormatArg(const std::wstring& text) : is_text_(true), text_(text) {}

  bool isText() const { return is_text_; }
  int64_t number() const { return number_; }
  const std::wstring& text() const { return text_; }

 private:
  bool is_text_;
  int64_t number_ = 0;
  std::wstring text_;
};

// A directive without a fitting argument is copied as it stands.
std::wstring FormatText(const std::wstring& format, const std::vector<FormatArg>& args);

template <typename... Args>
std::wstring Format(const std::wstring& format, const Args&... args) {
  return FormatText(format, {FormatArg(args)...});
}

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "[2014/3/7 09:05:01]: "
std::wstring TimePrefix(const LocalTime& time);

// The text with every character that `shows` refuses written as '?' (a surrogate pair as one), so
// that a console whose code page lacks a character still gets the rest of the line.
std::wstring ShowableText(const std::wstring& text, bool (*shows)(wchar_t character));

}  // namespace docseal

#endif

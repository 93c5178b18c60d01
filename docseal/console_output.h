// docseal's console: wide text through the runtime's standard output (text mode, in the character
// set of the locale set at start-up), with or without the time prefix.
#ifndef SEALSUITE_DOCSEAL_CONSOLE_OUTPUT_H
#define SEALSUITE_DOCSEAL_CONSOLE_OUTPUT_H

#include "console_writer.h"
#include "text_format.h"

#include "sealcore.h"

#include <cstdint>
#include <string>

namespace docseal {

class RuntimeConsole : public ConsoleWriter {
 public:
  void Write(const std::wstring& text) override;
};

ConsoleWriter& Console();

LocalTime CurrentLocalTime();

// Sets the runtime locale from the system's default language and keeps that language.
void SetLocaleFromSystemLanguage();
uint16_t SystemLanguage();

// The time prefix and the message in one console write.
void PrintTimestampedText(const std::wstring& message);

template <typename... Args>
void PrintTimestamped(const std::wstring& format, const Args&... args) {
  PrintTimestampedText(Format(format, args...));
}

template <typename... Args>
void PrintPlain(const std::wstring& format, const Args&... args) {
  Console().Write(Format(format, args...));
}

// The library's English text of a code; false when it has none.
bool LibraryErrorText(QRMS_RESULT code, std::wstring& text);

// The library's text for a code as a time-stamped console line; nothing when it has no text.
void PrintLibraryError(QRMS_RESULT code);

}  // namespace docseal

#endif

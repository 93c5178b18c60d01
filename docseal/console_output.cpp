/*
 * Implements the console: each write goes to the runtime's wide stdout after ShowableText filters
 * it with RuntimeShows. Start-up sets the runtime locale from the system's default language and
 * keeps that language for SystemLanguage; library error codes become English text through a length
 * query followed by a fill.
 */
#include "console_output.h"

#include <windows.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace docseal {
namespace {

uint16_t gSystemLanguage = 0;

// The library's strings are short; a length beyond this is not trusted.
constexpr uint32_t kMaxLibraryText = 1u << 20;

}  // namespace

namespace {

// Whether the runtime's locale has the character: the runtime stops a write at one it has not.
bool RuntimeShows(wchar_t character) {
  char bytes[MB_LEN_MAX];
  // wctomb returns -1 when the current locale has no multibyte form of the character.
  return std::wctomb(bytes, character) != -1;
}

}  // namespace

void RuntimeConsole::Write(const std::wstring& text) {
  std::fputws(ShowableText(text, RuntimeShows).c_str(), stdout);
  std::fflush(stdout);
}

ConsoleWriter& Console() {
  static RuntimeConsole console;
  return console;
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void SetLocaleFromSystemLanguage() {
  gSystemLanguage = GetSystemDefaultLangID();
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // If the language name cannot be read, the locale is left as it was.
  if (GetLocaleInfoW(MAKELCID(gSystemLanguage, SORT_DEFAULT), LOCALE_SENGLANGUAGE, name,
                     LOCALE_NAME_MAX_LENGTH) > 0)
    _wsetlocale(LC_ALL, name);
}

uint16_t SystemLanguage() { return gSystemLanguage; }

void PrintTimestampedText(const std::wstring& message) {
  Console().Write(TimePrefix(CurrentLocalTime()) + message);
}

bool LibraryErrorText(QRMS_RESULT code, std::wstring& text) {
  uint32_t length = 0;
  // A null buffer asks only for the length; a length of 0 or more than 1 << 20 gives false.
  if (QRMS_GetErrorMessage(code, QRMS_LANGUAGE_ENGLISH_US, nullptr, &length) != QRMS_S_OK)
    return false;
  if (length == 0 || length > kMaxLibraryText) return false;
  // The extra zero keeps the text terminated if all length characters are filled.
  std::vector<wchar_t> buffer(length + 1, L'\0');
  uint32_t filled = length;
  QRMS_GetErrorMessage(code, QRMS_LANGUAGE_ENGLISH_US, buffer.data(), &filled);
  text.assign(buffer.data());
  return true;
}

void PrintLibraryError(QRMS_RESULT code) {
  std::wstring text;
  if (LibraryErrorText(code, text)) PrintTimestamped(L"%s\r\n", text);
}

}  // namespace docseal

/*
 * Reads the settings from environment variables, appends each record line to the record file or to
 * standard error, and supplies the UTF-8 and hex conversions that the exports use to write their
 * arguments. Every line is opened, written and closed on its own, so the record on disk is
 * complete after each call.
 */
#include "toolkit_record.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>

namespace tkcore {
namespace {

// The first call returns the size needed including the terminator, and the second returns the
// characters written without it. If the value grows between the two calls, written is not below
// size and the result is empty rather than cut short.
std::wstring Env(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written < size ? written : 0);
  return value;
}

// The whole text must parse, with base 0, so "-12", "7" and "0x7fffffff" are all accepted.
// Anything with trailing characters, such as "5x", gives the fallback, and so does an unset or
// empty variable.
int32_t EnvInt(const wchar_t* name, int32_t fallback) {
  const std::wstring text = Env(name);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  const long value = std::wcstol(text.c_str(), &end, 0);
  return (end && *end == L'\0') ? static_cast<int32_t>(value) : fallback;
}

}  // namespace

Settings ReadSettings() {
  Settings settings;
  settings.recordPath = Env(L"TKCORE_RECORD");
  settings.initResult = EnvInt(L"TKCORE_INIT_RESULT", 0);
  settings.runResult = EnvInt(L"TKCORE_RUN_RESULT", 0);
  const std::wstring ask = Env(L"TKCORE_ASK");
  // An unset or empty TKCORE_ASK keeps the default request list "1,2,3,4,5".
  if (!ask.empty()) settings.askedRequests = ToUtf8(ask.c_str());
  return settings;
}

void RecordLine(const Settings& settings, const std::string& line) {
  const std::string text = line + "\n";
  if (settings.recordPath.empty()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return;
  }
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // Binary append mode writes "\n" without turning it into "\r\n". Closing the file after each
  // line means a crash of the process loses at most the line being written.
  std::unique_ptr<std::FILE, FileCloser> file(_wfopen(settings.recordPath.c_str(), L"ab"));
  // A record file that cannot be opened drops the line without any report.
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file.get());
}

std::string ToUtf8(const wchar_t* text) {
  if (!text || !*text) return {};
  // The size asked for includes the terminator, so a string that converts to nothing gives 1 and
  // returns empty below.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  // This drops the terminator that WideCharToMultiByte wrote at the end of the buffer.
  result.resize(static_cast<size_t>(size) - 1);
  return result;
}

// Each byte becomes two lowercase digits with the high nibble first, so "A\n" (0x41 0x0a) gives
// "410a".
std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace tkcore

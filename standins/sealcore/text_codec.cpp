/*
 * Converts between UTF-16 wide strings and UTF-8 with the Win32 code-page calls, and reads
 * environment variables. Each function asks for the needed size with a first call and fills a
 * buffer with a second. Empty input, oversized input or a failed call gives an empty string.
 */
#include "text_codec.h"

#include <windows.h>

#include <limits>

namespace sealcore {

std::string ToUtf8(const std::wstring& text) {
  // A UTF-16 unit becomes at most three UTF-8 bytes, so the quarter-of-INT_MAX cap keeps both the
  // input length and the output size within int.
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 4))
    return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
  return result;
}

std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  // The sizing call counts the terminator and the filling call does not, so written < size trims
  // it; a value that grew between the calls gives written >= size and an empty result.
  value.resize(written < size ? written : 0);
  return value;
}

}  // namespace sealcore

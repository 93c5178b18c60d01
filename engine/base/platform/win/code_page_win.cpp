/*
 * Forwards code-page conversion to the Win32 calls. When the output is null, they are given an
 * output length of 0 so that they return the length needed; an empty or negative input length
 * returns 0 first.
 */
#include <windows.h>

#include "base/platform/platform_code_page.h"

int QX_PlatformMultiByteToWide(int code_page, const char* bytes, int length, QX_WCHAR* out,
                               int out_length) {
  if (length <= 0) return 0;
  return MultiByteToWideChar(static_cast<UINT>(code_page), 0, bytes, length, out,
                             out ? out_length : 0);
}

int QX_PlatformWideToMultiByte(int code_page, const QX_WCHAR* text, int length, char* out,
                               int out_length) {
  if (length <= 0) return 0;
  return WideCharToMultiByte(static_cast<UINT>(code_page), 0, text, length, out,
                             out ? out_length : 0, nullptr, nullptr);
}

#ifndef BASE_PLATFORM_PLATFORM_CODE_PAGE_H_
#define BASE_PLATFORM_PLATFORM_CODE_PAGE_H_

#include "base/base_types.h"

// Code-page conversion as Windows defines it (flags 0, no default character given): with a null
// output the result is the length needed; otherwise the length written, or 0 when the output is
// too small or the conversion failed. Code page 0 is the system's ANSI code page.
int QX_PlatformMultiByteToWide(int code_page, const char* bytes, int length, QX_WCHAR* out,
                               int out_length);
int QX_PlatformWideToMultiByte(int code_page, const QX_WCHAR* text, int length, char* out,
                               int out_length);

#endif  // BASE_PLATFORM_PLATFORM_CODE_PAGE_H_

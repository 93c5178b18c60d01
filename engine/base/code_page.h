#ifndef BASE_CODE_PAGE_H_
#define BASE_CODE_PAGE_H_

#include "base/base_types.h"

class CQX_ByteStr;
class CQX_WideStr;

// Converts between byte text in one code page and UTF-16. Five mappers exist: the ANSI code page
// (no getter) and code pages 932, 936, 949 and 950.
struct QX_CodePageMapper {
  void (*Decode)(const QX_CodePageMapper* mapper, const char* bytes, int length, CQX_WideStr* out);
  void (*Encode)(const QX_CodePageMapper* mapper, const QX_WCHAR* text, int length,
                 CQX_ByteStr* out);
  int (*GetCodePage)();
};

// The mapper for 0 (ANSI), 932, 936, 949 or 950; null for any other code page.
const QX_CodePageMapper* QX_GetCodePageMapper(int code_page);

#endif  // BASE_CODE_PAGE_H_

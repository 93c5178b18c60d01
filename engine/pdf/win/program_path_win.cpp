// The running program's path from the process's module file name, in the ANSI code page.
#include <windows.h>

#include "base/platform/platform_code_page.h"
#include "pdf/module_manager.h"

bool PDF_GetProgramPath(CQX_ByteStr* path) {
  wchar_t wide[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  *path = CQX_ByteStr();
  if (length == 0 || length >= MAX_PATH) return false;
  char bytes[MAX_PATH * 2];
  const int written = QX_PlatformWideToMultiByte(0, reinterpret_cast<const QX_WCHAR*>(wide),
                                                 static_cast<int>(length), bytes, sizeof(bytes));
  if (written <= 0) return false;
  *path = CQX_ByteStr(bytes, written);
  return true;
}

char PDF_PathSeparator() { return '\\'; }

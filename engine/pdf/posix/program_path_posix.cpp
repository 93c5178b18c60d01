// The running program's path on POSIX systems, where paths are already bytes.
#include <unistd.h>

#include "pdf/module_manager.h"

bool PDF_GetProgramPath(CQX_ByteStr* path) {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) {
    *path = CQX_ByteStr();
    return false;
  }
  *path = CQX_ByteStr(buffer, static_cast<int>(length));
  return true;
}

char PDF_PathSeparator() { return '/'; }

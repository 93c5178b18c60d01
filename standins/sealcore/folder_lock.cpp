#include "folder_lock.h"

#include <windows.h>

namespace sealcore {
namespace {

constexpr DWORD kWaitMilliseconds = 30000;

}  // namespace

FolderLock::FolderLock(const std::wstring& folder, const wchar_t* lockFile) {
  const std::wstring path = folder + L"\\" + lockFile;
  const DWORD start = GetTickCount();
  for (DWORD pause = 1;; pause = pause < 32 ? pause * 2 : pause) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      file_ = file;
      return;
    }
    const DWORD error = GetLastError();
    // Only another holder is worth waiting for; a folder that is gone or refuses us is not.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
        GetTickCount() - start >= kWaitMilliseconds)
      return;
    Sleep(pause);
  }
}

FolderLock::~FolderLock() {
  if (file_) CloseHandle(static_cast<HANDLE>(file_));
}

}  // namespace sealcore

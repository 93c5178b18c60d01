/*
 * Implements the platform file access object over a Win32 handle, which is null when closed.
 * Narrow paths are converted from the ANSI code page and then opened through the wide path, which
 * copies them to add a terminator. Every open lets other openers read and write the same file.
 * Sizes and positions beyond INT_MAX are clamped or rejected because the interface works in int.
 */
#include "base/platform/platform_file_access.h"

#include <windows.h>

#include <climits>
#include <cstring>

#include "base/allocator_calls.h"

namespace {

// The Win32 access, share mode and creation disposition of an open mode.
void FileModeToWin32(QX_DWORD mode, QX_DWORD* access, QX_DWORD* share, QX_DWORD* disposition) {
  *share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Read-only opens require the file to exist; writable ones create it, truncating only with
  // QX_FILEMODE_TRUNCATE.
  if (mode & QX_FILEMODE_READONLY) {
    *access = GENERIC_READ;
    *disposition = OPEN_EXISTING;
  } else {
    *access = GENERIC_READ | GENERIC_WRITE;
    *disposition = (mode & QX_FILEMODE_TRUNCATE) ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
}

}  // namespace

CQXCRT_FileAccess_Win64::~CQXCRT_FileAccess_Win64() { Close(); }

bool CQXCRT_FileAccess_Win64::OpenWide(const QX_WCHAR* path, QX_SIZE length, QX_DWORD mode) {
  // The length cap keeps the terminated copy within the array size limit; an embedded zero would
  // shorten the path CreateFileW sees, so it is refused.
  if (file_ || !path || length == 0 || length > QX_MAX_ARRAY_BYTES / 2 - 1) return false;
  for (QX_SIZE i = 0; i < length; ++i) {
    if (path[i] == 0) return false;
  }
  auto* terminated = static_cast<wchar_t*>(QX_AllocateArray(length + 1, sizeof(wchar_t), 0));
  if (!terminated) return false;
  std::memcpy(terminated, path, length * sizeof(wchar_t));
  terminated[length] = 0;
  QX_DWORD access, share, disposition;
  FileModeToWin32(mode, &access, &share, &disposition);
  HANDLE file =
      CreateFileW(terminated, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  QX_Free(terminated, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  file_ = file;
  return true;
}

bool CQXCRT_FileAccess_Win64::OpenNarrow(const char* path, QX_SIZE length, QX_DWORD mode) {
  if (file_ || !path || length == 0 || length > INT_MAX || std::memchr(path, 0, length))
    return false;
  // The first call measures the wide length and the second converts; if their counts differ, the
  // open fails.
  const int units = MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(length), nullptr, 0);
  if (units <= 0) return false;
  auto* wide =
      static_cast<wchar_t*>(QX_AllocateArray(static_cast<QX_SIZE>(units), sizeof(wchar_t), 0));
  if (!wide) return false;
  const bool opened =
      MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(length), wide, units) == units &&
      OpenWide(wide, static_cast<QX_SIZE>(units), mode);
  QX_Free(wide, 0);
  return opened;
}

void CQXCRT_FileAccess_Win64::Close() {
  if (!file_) return;
  CloseHandle(file_);
  file_ = nullptr;
}

void CQXCRT_FileAccess_Win64::Release(QX_Allocator* allocator) { QX_DeleteObject(allocator, this); }

int CQXCRT_FileAccess_Win64::Size() {
  LARGE_INTEGER size;
  if (!file_ || !GetFileSizeEx(file_, &size)) return 0;
  // Files larger than INT_MAX report INT_MAX.
  return size.QuadPart > INT_MAX ? INT_MAX : static_cast<int>(size.QuadPart);
}

int CQXCRT_FileAccess_Win64::Tell() {
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  if (!file_ || !SetFilePointerEx(file_, zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart > INT_MAX ? -1 : static_cast<int>(position.QuadPart);
}

int CQXCRT_FileAccess_Win64::Seek(int position) {
  LARGE_INTEGER target, result;
  target.QuadPart = position;
  // On success the result is the new absolute offset, equal to position.
  if (!file_ || position < 0 || !SetFilePointerEx(file_, target, &result, FILE_BEGIN)) return -1;
  return static_cast<int>(result.QuadPart);
}

int CQXCRT_FileAccess_Win64::Read(void* buffer, int n) {
  if (!file_ || !buffer || n <= 0) return 0;
  return QX_ReadInChunks(
      this, static_cast<unsigned char*>(buffer), n, [this](unsigned char* at, int count) {
        DWORD got = 0;
        // A failed ReadFile gives -1 to QX_ReadInChunks; a success returns the bytes read, which
        // is 0 at end of file.
        return ReadFile(file_, at, static_cast<DWORD>(count), &got, nullptr) ? static_cast<int>(got)
                                                                             : -1;
      });
}

int CQXCRT_FileAccess_Win64::Write(const void* buffer, int n) {
  DWORD put = 0;
  if (!file_ || !buffer || n <= 0) return 0;
  // The count WriteFile reports is returned as is, so a short write shows up as a smaller result.
  return WriteFile(file_, buffer, static_cast<DWORD>(n), &put, nullptr) ? static_cast<int>(put) : 0;
}

int CQXCRT_FileAccess_Win64::ReadAt(void* buffer, int n, int offset) {
  // Offsets at or past the current end return 0 before any seek.
  if (!file_ || offset < 0 || offset >= Size() || Seek(offset) < 0) return 0;
  return Read(buffer, n);
}

int CQXCRT_FileAccess_Win64::WriteAt(const void* buffer, int n, int offset) {
  if (Seek(offset) < 0) return 0;
  return Write(buffer, n);
}

bool CQXCRT_FileAccess_Win64::Flush() { return file_ && FlushFileBuffers(file_); }

// SetEndOfFile cuts or extends the file at the position Seek just set.
bool CQXCRT_FileAccess_Win64::Truncate(int size) { return Seek(size) >= 0 && SetEndOfFile(file_); }

IQXCRT_FileAccess* QX_NewFileAccess(QX_Allocator* allocator) {
  return QX_NewObject<CQXCRT_FileAccess_Win64>(allocator);
}

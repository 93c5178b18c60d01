#ifndef BASE_PLATFORM_WIN_FILE_ACCESS_WIN_H_
#define BASE_PLATFORM_WIN_FILE_ACCESS_WIN_H_

#include "base/file_access.h"
#include "base/memory_manager.h"

// File access over one Win32 file handle (null when closed). Narrow paths are in the ANSI code
// page.
class CQXCRT_FileAccess_Win64 final : public IQXCRT_FileAccess, public CQX_Object {
 public:
  CQXCRT_FileAccess_Win64() = default;
  ~CQXCRT_FileAccess_Win64() override;

  bool OpenWide(const QX_WCHAR* path, QX_SIZE length, QX_DWORD mode) override;
  bool OpenNarrow(const char* path, QX_SIZE length, QX_DWORD mode) override;
  void Close() override;
  void Release(QX_Allocator* allocator) override;
  int Size() override;
  int Tell() override;
  int Seek(int position) override;
  int Read(void* buffer, int n) override;
  int Write(const void* buffer, int n) override;
  int ReadAt(void* buffer, int n, int offset) override;
  int WriteAt(const void* buffer, int n, int offset) override;
  bool Flush() override;
  bool Truncate(int size) override;

 private:
  void* handle_ = nullptr;
};

// The Win32 access, share mode and creation disposition of an open mode.
void QX_FileModeToWin32(QX_DWORD mode, QX_DWORD* access, QX_DWORD* share, QX_DWORD* disposition);

#endif  // BASE_PLATFORM_WIN_FILE_ACCESS_WIN_H_

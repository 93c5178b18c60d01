#ifndef BASE_PLATFORM_PLATFORM_FILE_ACCESS_H_
#define BASE_PLATFORM_PLATFORM_FILE_ACCESS_H_

#include "base/file_access.h"
#include "base/memory_manager.h"

// The file access object of the platform the engine is built for: over one Win32 file handle
// (win/), or over one POSIX file descriptor whose wide paths are converted to UTF-8 (posix/).
#if defined(_WIN32)
#define QX_PLATFORM_FILE_ACCESS CQXCRT_FileAccess_Win64
using QX_PlatformFile = void*;
constexpr QX_PlatformFile kQX_NoFile = nullptr;
#else
#define QX_PLATFORM_FILE_ACCESS CQXCRT_FileAccess_Posix
using QX_PlatformFile = int;
constexpr QX_PlatformFile kQX_NoFile = -1;
#endif

class QX_PLATFORM_FILE_ACCESS final : public IQXCRT_FileAccess, public CQX_Object {
 public:
  QX_PLATFORM_FILE_ACCESS() = default;
  ~QX_PLATFORM_FILE_ACCESS() override;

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
  QX_PlatformFile file_ = kQX_NoFile;  // kQX_NoFile when closed
};

#endif  // BASE_PLATFORM_PLATFORM_FILE_ACCESS_H_

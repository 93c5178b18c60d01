#ifndef BASE_PLATFORM_POSIX_FILE_ACCESS_POSIX_H_
#define BASE_PLATFORM_POSIX_FILE_ACCESS_POSIX_H_

#include "base/file_access.h"
#include "base/memory_manager.h"

// File access over one POSIX file descriptor, -1 when closed. Wide paths are converted to UTF-8.
class CQXCRT_FileAccess_Posix final : public IQXCRT_FileAccess, public CQX_Object {
 public:
  CQXCRT_FileAccess_Posix() = default;
  ~CQXCRT_FileAccess_Posix() override;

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
  // Reads up to n bytes, retrying short reads until the end of the file; -1 on failure.
  int ReadPiece(unsigned char* buffer, int n);

  int fd_ = -1;
};

#endif  // BASE_PLATFORM_POSIX_FILE_ACCESS_POSIX_H_

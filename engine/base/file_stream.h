#ifndef BASE_FILE_STREAM_H_
#define BASE_FILE_STREAM_H_

#include "base/file_access.h"
#include "base/memory_manager.h"
#include "base/shared_stream.h"

// A stream over a platform file access object that it owns. Every operation holds the stream's
// lock.
class CQX_CRTFileStream final : public CQX_SharedStream<IQX_FileStream, CQX_CRTFileStream>,
                                public CQX_Object {
 public:
  CQX_CRTFileStream(IQXCRT_FileAccess* access, QX_Allocator* allocator);
  CQX_CRTFileStream(const CQX_CRTFileStream&) = delete;
  CQX_CRTFileStream& operator=(const CQX_CRTFileStream&) = delete;

  bool AtEnd() override;
  int Position() override;
  int ReadNext(void* buffer, int n) override;
  int Size() override;
  bool SetRange(int offset, int size) override;
  bool ReadAt(void* buffer, int offset, int n) override;

  bool Append(const void* data, int n) override;
  bool Flush() override;
  bool WriteAt(const void* data, int offset, int n) override;

 private:
  ~CQX_CRTFileStream();
  template <typename T>
  friend void QX_DeleteObject(QX_Allocator* allocator, T* object);

  IQXCRT_FileAccess* access_;
};

// Opens a file (mode as for IQXCRT_FileAccess) and returns a stream over it with one reference, or
// null. Narrow paths are in the system's code page, wide ones UTF-16; both must be zero-terminated.
IQX_FileStream* QX_OpenFileStream(const char* path, QX_DWORD mode, QX_Allocator* allocator);
IQX_FileStream* QX_OpenFileStream(const QX_WCHAR* path, QX_DWORD mode, QX_Allocator* allocator);
// An existing file for reading.
IQX_FileRead* QX_OpenReadableFile(const char* path, QX_Allocator* allocator = nullptr);
IQX_FileRead* QX_OpenReadableFile(const QX_WCHAR* path, QX_Allocator* allocator = nullptr);
// A file created or emptied for writing.
IQX_FileWrite* QX_OpenWritableFile(const char* path, QX_Allocator* allocator = nullptr);
IQX_FileWrite* QX_OpenWritableFile(const QX_WCHAR* path, QX_Allocator* allocator = nullptr);

#endif  // BASE_FILE_STREAM_H_

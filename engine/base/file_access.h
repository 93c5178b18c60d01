#ifndef BASE_FILE_ACCESS_H_
#define BASE_FILE_ACCESS_H_

#include "base/base_types.h"
#include "base/memory_manager.h"

// Open modes of a file access object.
enum : QX_DWORD {
  QX_FILEMODE_READONLY = 0x1,  // read only, the file must exist
  QX_FILEMODE_TRUNCATE = 0x2,  // read and write, created or emptied (without it: opened or created)
};

// Large reads go to the system in pieces of this size.
constexpr int QX_FILE_READ_CHUNK = 0x2000000;

// The platform's file calls behind one interface. Sizes and offsets are 32-bit: a file of 2 GiB or
// more reports 0x7FFFFFFF as its size. Byte counts below 0 are treated as 0.
class IQXCRT_FileAccess {
 public:
  virtual ~IQXCRT_FileAccess() = default;
  // Paths are a pointer and a length; a path holding a zero character is refused. Opening an
  // object that already holds a file fails.
  virtual bool OpenWide(const QX_WCHAR* path, QX_SIZE length, QX_DWORD mode) = 0;
  virtual bool OpenNarrow(const char* path, QX_SIZE length, QX_DWORD mode) = 0;
  virtual void Close() = 0;
  // Destroys the object; it must have been made with the same allocator (null = the default).
  virtual void Release(QX_Allocator* allocator) = 0;
  virtual int Size() = 0;                            // 0 on failure
  virtual int Tell() = 0;                            // -1 on failure
  virtual int Seek(int position) = 0;                // the new position, -1 on failure
  virtual int Read(void* buffer, int n) = 0;         // bytes read, 0 on failure
  virtual int Write(const void* buffer, int n) = 0;  // bytes written, 0 on failure
  virtual int ReadAt(void* buffer, int n, int offset) = 0;
  virtual int WriteAt(const void* buffer, int n, int offset) = 0;
  virtual bool Flush() = 0;
  virtual bool Truncate(int size) = 0;
};

// Reads n bytes through read_piece(bytes, count), which reads at most count bytes and returns how
// many or -1 on failure. Large reads go in chunks and stop at the end of the file; 0 on a failure.
template <typename ReadPiece>
int QX_ReadInChunks(IQXCRT_FileAccess* file, unsigned char* bytes, int n, ReadPiece read_piece) {
  if (n <= QX_FILE_READ_CHUNK) {
    const int got = read_piece(bytes, n);
    return got < 0 ? 0 : got;
  }
  const int size = file->Size();
  int total = 0;
  while (total < n) {
    const int position = file->Tell();
    if (position < 0 || position >= size) break;
    const int want = n - total < QX_FILE_READ_CHUNK ? n - total : QX_FILE_READ_CHUNK;
    const int got = read_piece(bytes + total, want);
    if (got < 0) return 0;
    total += got;
    if (got < want) break;
  }
  return total;
}

// The platform's file access object, made through the allocator (null = the default manager).
IQXCRT_FileAccess* QX_NewFileAccess(QX_Allocator* allocator);

#endif  // BASE_FILE_ACCESS_H_

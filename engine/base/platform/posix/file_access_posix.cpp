/*
 * Implements the platform file access object over a POSIX descriptor held in file_, which is -1
 * when closed. A wide path is converted to terminated UTF-8 and then goes through the narrow open,
 * which copies the path to add a terminator. Reads loop over short reads and writes loop over
 * partial writes, each retrying on EINTR. Sizes and positions beyond INT_MAX are clamped or
 * rejected because the interface works in int.
 */
#include "base/platform/platform_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/allocator_calls.h"

namespace {

// UTF-16 to UTF-8 into an engine block with a terminator; null for a lone surrogate or a zero unit.
char* Utf8FromUtf16(const QX_WCHAR* text, QX_SIZE length) {
  // Each UTF-16 unit needs at most three UTF-8 bytes, plus one byte for the terminator; this check
  // keeps length * 3 + 1 within the array cap.
  if (length > QX_MAX_ARRAY_BYTES / 3 - 1) return nullptr;
  auto* out = static_cast<char*>(QX_AllocateArray(length * 3 + 1, 1, 0));
  if (!out) return nullptr;
  QX_SIZE used = 0;
  for (QX_SIZE i = 0; i < length; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    // A zero unit would cut the path short at the terminator, and a low surrogate here has no high
    // one before it.
    if (c == 0 || (c >= 0xDC00 && c <= 0xDFFF)) {
      QX_Free(out, 0);
      return nullptr;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = i + 1 < length ? static_cast<uint16_t>(text[i + 1]) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        QX_Free(out, 0);
        return nullptr;
      }
      // Combines the pair into one code point; for example, D83D DE00 gives 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out[used++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[used++] = static_cast<char>(0xC0 | (c >> 6));
      out[used++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[used++] = static_cast<char>(0xE0 | (c >> 12));
      out[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[used++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes stand for a surrogate pair, so the room reserved per unit still suffices.
      out[used++] = static_cast<char>(0xF0 | (c >> 18));
      out[used++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[used++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out[used] = 0;
  return out;
}

int OpenFlags(QX_DWORD mode) {
  if (mode & QX_FILEMODE_READONLY) return O_RDONLY;
  // Writable modes create a missing file and truncate it only when asked; read-only opens never
  // create.
  return O_RDWR | O_CREAT | ((mode & QX_FILEMODE_TRUNCATE) ? O_TRUNC : 0);
}

// Reads up to n bytes, retrying short reads until the end of the file; -1 on failure.
int ReadPiece(int fd, unsigned char* buffer, int n) {
  int total = 0;
  while (total < n) {
    const ssize_t got = ::read(fd, buffer + total, static_cast<size_t>(n - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A read of zero bytes means end of file, so the count gathered so far is returned, possibly
    // short.
    if (got == 0) break;
    total += static_cast<int>(got);
  }
  return total;
}

}  // namespace

CQXCRT_FileAccess_Posix::~CQXCRT_FileAccess_Posix() { Close(); }

bool CQXCRT_FileAccess_Posix::OpenNarrow(const char* path, QX_SIZE length, QX_DWORD mode) {
  // An embedded zero byte would make the path the kernel sees shorter than length, so it is
  // refused; an open object must be closed before it can open again.
  if (file_ >= 0 || !path || length == 0 || std::memchr(path, 0, length)) return false;
  char* terminated = static_cast<char*>(QX_AllocatorAllocate(nullptr, length + 1));
  if (!terminated) return false;
  std::memcpy(terminated, path, length);
  terminated[length] = 0;
  int fd;
  // O_CLOEXEC keeps the descriptor out of child processes; for new files, 0666 is reduced by the
  // umask.
  do fd = ::open(terminated, OpenFlags(mode) | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  QX_Free(terminated, 0);
  if (fd < 0) return false;
  file_ = fd;
  return true;
}

bool CQXCRT_FileAccess_Posix::OpenWide(const QX_WCHAR* path, QX_SIZE length, QX_DWORD mode) {
  if (file_ >= 0 || !path || length == 0) return false;
  char* utf8 = Utf8FromUtf16(path, length);
  if (!utf8) return false;
  const bool opened = OpenNarrow(utf8, std::strlen(utf8), mode);
  QX_Free(utf8, 0);
  return opened;
}

void CQXCRT_FileAccess_Posix::Close() {
  if (file_ < 0) return;
  ::close(file_);
  file_ = -1;
}

void CQXCRT_FileAccess_Posix::Release(QX_Allocator* allocator) { QX_DeleteObject(allocator, this); }

int CQXCRT_FileAccess_Posix::Size() {
  struct stat info;
  if (file_ < 0 || ::fstat(file_, &info) != 0) return 0;
  // Files larger than INT_MAX report INT_MAX.
  return info.st_size > INT_MAX ? INT_MAX : static_cast<int>(info.st_size);
}

int CQXCRT_FileAccess_Posix::Tell() {
  if (file_ < 0) return -1;
  const off_t position = ::lseek(file_, 0, SEEK_CUR);
  if (position < 0 || position > INT_MAX) return -1;
  return static_cast<int>(position);
}

int CQXCRT_FileAccess_Posix::Seek(int position) {
  if (file_ < 0 || position < 0) return -1;
  const off_t result = ::lseek(file_, position, SEEK_SET);
  return result < 0 ? -1 : static_cast<int>(result);
}

int CQXCRT_FileAccess_Posix::Read(void* buffer, int n) {
  if (file_ < 0 || !buffer || n <= 0) return 0;
  // Each chunk is read with ReadPiece from the descriptor's current position.
  return QX_ReadInChunks(
      this, static_cast<unsigned char*>(buffer), n,
      [this](unsigned char* at, int count) { return ReadPiece(file_, at, count); });
}

int CQXCRT_FileAccess_Posix::Write(const void* buffer, int n) {
  if (file_ < 0 || !buffer || n <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  int total = 0;
  while (total < n) {
    const ssize_t put = ::write(file_, bytes + total, static_cast<size_t>(n - total));
    if (put < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // A partial write advances total, and the loop writes the rest.
    total += static_cast<int>(put);
  }
  return total;
}

int CQXCRT_FileAccess_Posix::ReadAt(void* buffer, int n, int offset) {
  // An offset at or past the end returns 0 without reading; otherwise the read starts from the
  // position Seek left.
  if (file_ < 0 || offset < 0 || offset >= Size() || Seek(offset) < 0) return 0;
  return Read(buffer, n);
}

int CQXCRT_FileAccess_Posix::WriteAt(const void* buffer, int n, int offset) {
  if (Seek(offset) < 0) return 0;
  return Write(buffer, n);
}

bool CQXCRT_FileAccess_Posix::Flush() { return file_ >= 0 && ::fsync(file_) == 0; }

bool CQXCRT_FileAccess_Posix::Truncate(int size) {
  // Seek fails on a closed file or a negative size, which keeps ftruncate from running; on success
  // the position is left at the new end.
  return Seek(size) >= 0 && ::ftruncate(file_, size) == 0;
}

IQXCRT_FileAccess* QX_NewFileAccess(QX_Allocator* allocator) {
  return QX_NewObject<CQXCRT_FileAccess_Posix>(allocator);
}

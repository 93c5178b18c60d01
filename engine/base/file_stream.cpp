/*
 * Implements the locked file stream over a platform file access object, and the functions that
 * open one. Each stream method passes through to the access object and translates positions when a
 * range is set: range_offset_ is added to offsets and subtracted from the reported position, while
 * range_size_ caps sizes and sequential reads. The open functions make the access object, open it
 * with the narrow or wide call, and wrap it in a stream. The stream then owns the access object
 * and releases it with the same allocator when it is destroyed.
 */
#include "base/file_stream.h"

#include <cstdint>
#include <cstring>

#include "base/allocator_calls.h"
#include "base/string_core.h"

CQX_CRTFileStream::CQX_CRTFileStream(IQXCRT_FileAccess* access, QX_Allocator* allocator)
    : CQX_SharedStream(allocator), access_(access) {}

// The allocator passed to the base is the one OpenStream made the access object with, so release
// goes back to the same allocator.
CQX_CRTFileStream::~CQX_CRTFileStream() { access_->Release(allocator_); }

int CQX_CRTFileStream::Size() {
  CQX_ScopedLock lock(&mutex_);
  return has_range_ ? range_size_ : access_->Size();
}

int CQX_CRTFileStream::Position() {
  CQX_ScopedLock lock(&mutex_);
  const int position = access_->Tell();
  // Positions are relative to the range start; a failing Tell (-1) is passed through as is, never
  // shifted into a misleading value.
  return has_range_ && position >= 0 ? position - range_offset_ : position;
}

bool CQX_CRTFileStream::AtEnd() {
  CQX_ScopedLock lock(&mutex_);
  return Position() >= Size();
}

int CQX_CRTFileStream::ReadNext(void* buffer, int n) {
  CQX_ScopedLock lock(&mutex_);
  if (!buffer || n <= 0) return 0;
  if (has_range_) {
    const int position = access_->Tell();
    if (position < 0) return 0;
    // Computed in 64 bits so offset plus size cannot overflow. Example: a range at 100 of size 50
    // with Tell at 130 leaves 20, so a request for 64 bytes reads 20.
    const int64_t left = static_cast<int64_t>(range_offset_) + range_size_ - position;
    if (left <= 0) return 0;
    if (n > left) n = static_cast<int>(left);
  }
  return access_->Read(buffer, n);
}

bool CQX_CRTFileStream::SetRange(int offset, int size) {
  CQX_ScopedLock lock(&mutex_);
  // The read position moves to the range start only once StartRange accepts the range against the
  // file's size.
  if (!StartRange(offset, size, access_->Size())) return false;
  access_->Seek(offset);
  return true;
}

bool CQX_CRTFileStream::ReadAt(void* buffer, int offset, int n) {
  CQX_ScopedLock lock(&mutex_);
  if (!buffer || n <= 0 || offset < 0) return false;
  int64_t start = offset;
  if (has_range_) {
    // With a range, the offset is relative to its start and the read must lie wholly inside it:
    // offset 40 with n 20 in a 50-byte range fails.
    if (start + n > range_size_) return false;
    start += range_offset_;
  }
  // The 64-bit sum keeps the absolute end within what the 32-bit access calls can address.
  if (start + n > INT32_MAX) return false;
  // A read that runs past the end of the file is a failure, never a partly filled success.
  return access_->ReadAt(buffer, n, static_cast<int>(start)) == n;
}

bool CQX_CRTFileStream::WriteAt(const void* data, int offset, int n) {
  CQX_ScopedLock lock(&mutex_);
  if (!data || n <= 0 || offset < 0) return false;
  int64_t start = offset;
  // Writes are shifted by the range offset but, unlike reads, are not limited to the range size.
  if (has_range_) start += range_offset_;
  if (start + n > INT32_MAX) return false;
  return access_->WriteAt(data, n, static_cast<int>(start)) == n;
}

bool CQX_CRTFileStream::Append(const void* data, int n) {
  CQX_ScopedLock lock(&mutex_);
  // Size() is range_size_ when a range is set, so the append lands at the range's end, relative to
  // its start.
  return WriteAt(data, Size(), n);
}

bool CQX_CRTFileStream::Flush() {
  CQX_ScopedLock lock(&mutex_);
  return access_->Flush();
}

namespace {

template <typename Char>
IQX_FileStream* OpenStream(const Char* path, QX_SIZE length, QX_DWORD mode, QX_Allocator* allocator,
                           bool (IQXCRT_FileAccess::*open)(const Char*, QX_SIZE, QX_DWORD)) {
  // A null path fails before anything is allocated.
  if (!path) return nullptr;
  IQXCRT_FileAccess* access = QX_NewFileAccess(allocator);
  if (!access) return nullptr;
  if (!(access->*open)(path, length, mode)) {
    // The opened access object is released on failure, so nothing is left behind.
    access->Release(allocator);
    return nullptr;
  }
  CQX_CRTFileStream* stream = QX_NewObject<CQX_CRTFileStream>(allocator, access, allocator);
  // If the stream cannot be allocated, the already opened access object is released here; on
  // success the stream owns it.
  if (!stream) access->Release(allocator);
  return stream;
}

}  // namespace

IQX_FileStream* QX_OpenFileStream(const char* path, QX_DWORD mode, QX_Allocator* allocator) {
  // A null path gets length 0 here but is refused by OpenStream anyway.
  return OpenStream(path, path ? std::strlen(path) : 0, mode, allocator,
                    &IQXCRT_FileAccess::OpenNarrow);
}

IQX_FileStream* QX_OpenFileStream(const QX_WCHAR* path, QX_DWORD mode, QX_Allocator* allocator) {
  return OpenStream(path, qx_string_core::TextLength(path), mode, allocator,
                    &IQXCRT_FileAccess::OpenWide);
}

IQX_FileRead* QX_OpenReadableFile(const char* path, QX_Allocator* allocator) {
  return QX_OpenFileStream(path, QX_FILEMODE_READONLY, allocator);
}

IQX_FileRead* QX_OpenReadableFile(const QX_WCHAR* path, QX_Allocator* allocator) {
  return QX_OpenFileStream(path, QX_FILEMODE_READONLY, allocator);
}

IQX_FileWrite* QX_OpenWritableFile(const char* path, QX_Allocator* allocator) {
  return QX_OpenFileStream(path, QX_FILEMODE_TRUNCATE, allocator);
}

IQX_FileWrite* QX_OpenWritableFile(const QX_WCHAR* path, QX_Allocator* allocator) {
  return QX_OpenFileStream(path, QX_FILEMODE_TRUNCATE, allocator);
}

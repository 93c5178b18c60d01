/*
 * Reads a document in place and writes its replacement as a separate file. DocumentFile fixes the
 * size at Open and serves positioned reads, in chunks the Windows calls can count. ReplacementFile
 * must be used in order: Create, any number of Write calls, Flush, then Commit. Commit refuses
 * while the handle is open or once it has already moved the file. The destructor deletes the
 * temporary file unless Commit succeeded.
 */
#include "document_file.h"

#include "file_io.h"

#include <windows.h>

#include <algorithm>

namespace sealcore {
namespace {

// One read or write call never takes more than a DWORD can count.
constexpr size_t kMaxCall = 1u << 30;

std::wstring TemporaryBeside(const std::wstring& target) { return target + L".sealcore-new"; }

}  // namespace

QRMS_RESULT DocumentFile::Open(const std::wstring& path) {
  Close();
  // Sharing delete lets the replacement be moved over the file while it is still open here.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Only a missing file or path is reported as QRMS_E_CANNOT_OPEN; sharing, permission and other
    // errors become QRMS_E_FILE_ACCESS.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? QRMS_E_CANNOT_OPEN
                                                                          : QRMS_E_FILE_ACCESS;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    return QRMS_E_FILE_ACCESS;
  }
  file_ = file;
  // The size is read once here. If the file shrinks later, ReadInto fails when ReadFile returns 0
  // bytes.
  size_ = static_cast<uint64_t>(size.QuadPart);
  return QRMS_S_OK;
}

void DocumentFile::Close() {
  if (file_) CloseHandle(static_cast<HANDLE>(file_));
  file_ = nullptr;
}

bool DocumentFile::ReadInto(uint64_t offset, size_t count, void* out) const {
  char* bytes = static_cast<char*>(out);
  size_t done = 0;
  while (done < count) {
    OVERLAPPED position = {};
    // Each piece carries its own offset, so reads do not depend on the handle's file pointer.
    // Three gigabytes are read as three pieces of 1 GiB.
    position.Offset = static_cast<DWORD>(offset + done);
    position.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD piece = static_cast<DWORD>(std::min(count - done, kMaxCall));
    DWORD read = 0;
    // A 0-byte read means the end of the file was reached early. Treating it as failure keeps the
    // loop from spinning.
    if (!file_ || !ReadFile(static_cast<HANDLE>(file_), bytes + done, piece, &read, &position) ||
        read == 0)
      return false;
    done += read;
  }
  return true;
}

bool DocumentFile::Read(uint64_t offset, size_t count, std::string& out) const {
  out.clear();
  // Reading at or past the end gives an empty result and success.
  if (offset >= size_) return true;
  // The count is clamped to what remains. With size 100, offset 90 and count 50, 10 bytes are
  // read.
  out.resize(static_cast<size_t>(std::min<uint64_t>(count, size_ - offset)));
  return ReadInto(offset, out.size(), &out[0]);
}

ReplacementFile::ReplacementFile(const std::wstring& target)
    : target_(target), temporary_(TemporaryBeside(target)) {}

ReplacementFile::~ReplacementFile() {
  if (file_) CloseHandle(static_cast<HANDLE>(file_));
  // Without a commit the partial file is removed, so the target keeps its old content.
  if (!committed_) DeleteFileW(temporary_.c_str());
}

void ReplacementFile::RemoveLeftover(const std::wstring& target) {
  // Create opens the temporary file unshared, so this delete fails while another run still has it
  // open.
  DeleteFileW(TemporaryBeside(target).c_str());
}

bool ReplacementFile::Create() {
  // Not shared: a second writer of the same document fails here instead of mixing its bytes in.
  HANDLE file = CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  file_ = file;
  return true;
}

bool ReplacementFile::Write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min(size - done, kMaxCall));
    DWORD written = 0;
    // A short write is treated as failure rather than retried.
    if (!file_ || !WriteFile(static_cast<HANDLE>(file_), bytes + done, piece, &written, nullptr) ||
        written != piece)
      return false;
    done += written;
  }
  return true;
}

bool ReplacementFile::Flush() {
  if (!file_) return false;
  const bool flushed = FlushFileBuffers(static_cast<HANDLE>(file_)) != FALSE;
  // The handle is closed even when the flush failed, and either failure is reported. Commit only
  // checks that the handle is gone, so callers must test this result before committing.
  const bool closed = CloseHandle(static_cast<HANDLE>(file_)) != FALSE;
  file_ = nullptr;
  return flushed && closed;
}

bool ReplacementFile::Commit() {
  if (file_ || committed_) return false;
  // committed_ records the move so the destructor stops deleting the temporary name and a second
  // Commit is refused.
  committed_ = MoveOver(temporary_, target_);
  return committed_;
}

}  // namespace sealcore

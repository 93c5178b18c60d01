/*
 * Wraps the Win32 file calls the library needs for whole-file work: reading a file into memory up
 * to a size limit, writing through a uniquely named temporary that is then moved over the target,
 * creating folder chains, listing a folder's files and recognizing reserved device names. Reads
 * and writes go in pieces of at most kChunkBytes because ReadFile and WriteFile take a DWORD
 * count. WriteWholeFile keeps the needed order: UniqueTemporaryPath, then WriteNewFile, which
 * flushes, then MoveOver.
 */
#include "file_io.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

namespace sealcore {
namespace {

// Larger reads and writes go in pieces that one call can take.
constexpr size_t kChunkBytes = 1u << 24;

}  // namespace

// At least three characters are kept, so "C:\\" stays as it is while "C:\\data\\\\" becomes
// "C:\\data".
std::wstring WithoutTrailingSeparators(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// Creates each missing folder of an absolute path.
bool CreateFolderChain(const std::wstring& folder) {
  // The search for separators starts at index 3 to pass over a drive root such as "C:\\". Each
  // prefix up to a separator is created in turn, and the final pass, where at is npos, takes the
  // whole path: for "C:\\a\\b" the parts are "C:\\a", then "C:\\a\\b".
  for (size_t at = folder.find_first_of(L"\\/", 3);; at = folder.find_first_of(L"\\/", at + 1)) {
    // Parts that exist or cannot be made (a share's root) are checked once, at the end.
    const std::wstring part = folder.substr(0, at);
    // CreateDirectoryW fails for a folder that already exists, so its result is ignored here and
    // only the attribute check below decides.
    if (!part.empty()) CreateDirectoryW(part.c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

QRMS_RESULT ReadFileBytes(const std::wstring& path, std::string& bytes, uint64_t limit) {
  // Sharing delete lets a writer replace the file while it is being read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing file or folder maps to QRMS_E_CANNOT_OPEN; any other failure to open, such as a
  // sharing violation, maps to QRMS_E_FILE_ACCESS.
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? QRMS_E_CANNOT_OPEN
                                                                          : QRMS_E_FILE_ACCESS;
  }
  LARGE_INTEGER size = {};
  QRMS_RESULT result = QRMS_S_OK;
  // A file above limit is refused before any memory is allocated for it.
  if (!GetFileSizeEx(file, &size) || static_cast<uint64_t>(size.QuadPart) > limit) {
    result = QRMS_E_FILE_ACCESS;
  } else {
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kChunkBytes));
      DWORD read = 0;
      // A read of 0 bytes means the file ended early; the loop stops, and the size check below
      // reports the shortfall.
      if (!ReadFile(file, bytes.data() + done, chunk, &read, nullptr) || read == 0) break;
      done += read;
    }
    if (done != bytes.size()) result = QRMS_E_FILE_ACCESS;
  }
  CloseHandle(file);
  return result;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes, uint64_t limit) {
  return ReadFileBytes(path, bytes, limit) == QRMS_S_OK;
}

bool WriteNewFile(const std::wstring& temporary, const std::string& bytes) {
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kChunkBytes));
    DWORD written = 0;
    // Each WriteFile must take its whole chunk; a short write ends the loop as a failure.
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  // The data reaches the disk before the handle closes, so the later move never installs a file
  // whose bytes exist only in the cache.
  ok = ok && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

bool MoveOver(const std::wstring& temporary, const std::wstring& path) {
  // REPLACE_EXISTING lets the temporary take the target's place; WRITE_THROUGH makes the call
  // return only once the move is on disk.
  if (MoveFileExW(temporary.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(temporary.c_str());
  return false;
}

std::wstring UniqueTemporaryPath(const std::wstring& path) {
  // A process-wide atomic counter together with the process id keeps names apart across threads
  // and processes; the first call in process 4242 turns "a.pdf" into "a.pdf.4242-1.new".
  static std::atomic<unsigned> counter{0};
  return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
         L".new";
}

bool IsReservedDeviceName(const std::wstring& name) {
  // Only the part before the first dot counts, and trailing blanks are dropped, so "con .txt" and
  // "Com3.log" both match once upper-cased.
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& ch : base) ch = static_cast<wchar_t>(std::towupper(ch));
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
  // Only COM and LPT followed by a single digit from 1 to 9 match; "COM0" and "COM10" do not.
  return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
         base[3] >= L'1' && base[3] <= L'9';
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = UniqueTemporaryPath(path);
  return WriteNewFile(temporary, bytes) && MoveOver(temporary, path);
}

std::vector<std::wstring> ListFolderFiles(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<std::wstring> names;
  if (folder.empty()) return names;
  std::wstring prefix = folder;
  // The separator is added only when it is missing, so "C:\\t" and "C:\\t\\" give the same prefix.
  if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((prefix + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Entries that are folders are skipped; only files are listed.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Sorting uses the bare names before the shared prefix is added, so the result does not depend
  // on the order in which the file system enumerates.
  std::sort(names.begin(), names.end());
  for (std::wstring& name : names) name = prefix + name;
  return names;
}

}  // namespace sealcore

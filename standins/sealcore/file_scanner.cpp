/*
 * Builds the list of PDF paths under a location: a file path is returned as it is, while a folder
 * is walked recursively by Collect and the result is sorted. HasPdfExtension matches ".pdf" in any
 * case through CompareOrdinalNoCase, and the same comparison orders the list.
 */
#include "file_scanner.h"

#include "ordinal_text.h"

#include <windows.h>

#include <algorithm>

namespace sealcore {
namespace {

bool HasPdfExtension(const std::wstring& name) {
  // A name shorter than four characters cannot end in ".pdf".
  if (name.size() < 4) return false;
  return CompareOrdinalNoCase(name.substr(name.size() - 4), L".pdf") == 0;
}

void Collect(const std::wstring& folder, std::vector<std::wstring>& files, int depth) {
  // Links are not followed and depth is bounded, so a looping tree cannot trap the scan.
  if (depth > 64) return;
  WIN32_FIND_DATAW found;
  // folder always ends in a separator, so appending "*" lists its entries.
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // Reparse points such as junctions and links are skipped, whether they are files or folders.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Collect(folder + name + L"\\", files, depth + 1);
    else if (HasPdfExtension(name)) files.push_back(folder + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

QRMS_RESULT FindPdfFiles(const std::wstring& location, std::vector<std::wstring>& files) {
  // The list is cleared first, so every failure leaves it empty.
  files.clear();
  if (location.empty()) return QRMS_E_INVALID_PATH;
  const DWORD attributes = GetFileAttributesW(location.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return QRMS_E_INVALID_PATH;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    files.push_back(location);
    return QRMS_S_OK;
  }
  std::wstring folder = location;
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  Collect(folder, files, 0);
  // Paths that are equal without regard to case are put in case-sensitive order, so "A.pdf" and
  // "a.pdf" keep a fixed order whatever the disk returns.
  std::sort(files.begin(), files.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = CompareOrdinalNoCase(a, b);
    return order < 0 || (order == 0 && a < b);
  });
  return QRMS_S_OK;
}

}  // namespace sealcore

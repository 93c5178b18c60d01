#include "local_store.h"

#include "text_codec.h"

#include <windows.h>
#include <shlobj.h>

namespace sealcore {
namespace {

constexpr const char kStoreMagic[] = "sealcore-store 1";
constexpr const wchar_t kStoreFile[] = L"store.txt";
constexpr DWORD kMaxStoreBytes = 16u << 20;

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (;;) {
    const size_t tab = line.find('\t', begin);
    fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
    if (tab == std::string::npos) return fields;
    begin = tab + 1;
  }
}

// Creates each missing folder of an absolute path.
bool CreateFolderChain(const std::wstring& folder) {
  for (size_t at = folder.find_first_of(L"\\/", 3); ; at = folder.find_first_of(L"\\/", at + 1)) {
    // Parts that exist or cannot be made (a share's root) are checked once, at the end.
    const std::wstring part = folder.substr(0, at);
    if (!part.empty()) CreateDirectoryW(part.c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxStoreBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                           read == bytes.size());
  }
  CloseHandle(file);
  return ok;
}

// Written beside the target and moved over it, so that a store is never half written.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = path + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

const char* EmbeddedDefaultStore() {
  return "sealcore-store 1\n"
         "issuer\trms.quvex.example\n"
         "template\trms.quvex.example\t5f0c2a61-3d8e-4b7a-9c11-2e6f40a8d301\tConfidential\t"
         "Only members of the organisation may view this content.\n"
         "template\trms.quvex.example\t8a47be02-61f3-4c5d-a0e9-77b1c3d92f14\tConfidential View Only\t"
         "Members of the organisation may view but not print or copy this content.\n"
         "template\trms.quvex.example\tc3d9e7a4-0b52-4f86-8e2d-19a6f5b07c28\tInternal Review\t"
         "Reviewers may view and comment on this content.\n";
}

std::wstring DefaultStoreFolder() {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base))) return {};
  return std::wstring(base) + L"\\Quvex Software\\RMS\\LocalStore";
}

QRMS_RESULT LocalStore::Open() {
  std::wstring folder = EnvironmentValue(L"SEALCORE_STORE");
  if (folder.empty()) folder = DefaultStoreFolder();
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty() || !CreateFolderChain(folder)) return QRMS_E_STORE_UNAVAILABLE;
  const std::wstring path = folder + L"\\" + kStoreFile;
  std::string text;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    text = EmbeddedDefaultStore();
    if (!WriteWholeFile(path, text)) return QRMS_E_STORE_UNAVAILABLE;
  } else if (!ReadWholeFile(path, text)) {
    return QRMS_E_STORE_UNAVAILABLE;
  }
  if (!Parse(text)) return QRMS_E_STORE_UNAVAILABLE;
  folder_ = folder;
  return QRMS_S_OK;
}

bool LocalStore::Parse(const std::string& text) {
  std::vector<std::wstring> issuers;
  std::vector<OfficialTemplate> templates;
  size_t begin = 0;
  bool first = true;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != kStoreMagic) return false;
      first = false;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = SplitFields(line);
    if (fields[0] == "issuer" && fields.size() == 2 && !fields[1].empty()) {
      issuers.push_back(FromUtf8(fields[1]));
    } else if (fields[0] == "template" && fields.size() == 5 && !fields[3].empty()) {
      templates.push_back({FromUtf8(fields[1]), FromUtf8(fields[2]), FromUtf8(fields[3]), FromUtf8(fields[4])});
    }
    // Records of later versions are left for those versions.
  }
  if (first) return false;
  issuers_ = std::move(issuers);
  templates_ = std::move(templates);
  return true;
}

std::vector<OfficialTemplate> LocalStore::TemplatesOf(const std::wstring& issuer) const {
  std::vector<OfficialTemplate> result;
  for (const OfficialTemplate& entry : templates_)
    if (entry.issuer == issuer) result.push_back(entry);
  return result;
}

}  // namespace sealcore

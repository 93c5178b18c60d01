/*
 * Implements LocalStore over store.txt. Open settles the folder, creates it, then reads the file
 * under the folder lock, or writes the embedded default when the file is missing, and then parses
 * it and settles the current user. Parse rebuilds every in-memory list from the text, and the
 * lookups only read those lists. AddKey and RecordSync go through Append, which rereads and
 * rewrites the whole file under the same lock, so both work only after a successful Open.
 */
#include "local_store.h"

#include "file_io.h"
#include "record_text.h"
#include "text_codec.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

namespace sealcore {
namespace {

constexpr const char kStoreMagic[] = "sealcore-store 1";
constexpr const wchar_t kStoreFile[] = L"store.txt";
constexpr const wchar_t kLockFile[] = L"store.lock";

}  // namespace

// The text written on first use. It opens with the same text as kStoreMagic, which Parse passes to
// ReadRecords.
const char* EmbeddedDefaultStore() {
  return "sealcore-store 1\n"
         "issuer\trms.quvex.example\n"
         "template\trms.quvex.example\t5f0c2a61-3d8e-4b7a-9c11-2e6f40a8d301\tConfidential\t"
         "Only members of the organisation may view this content.\n"
         "template\trms.quvex.example\t8a47be02-61f3-4c5d-a0e9-77b1c3d92f14\tConfidential View "
         "Only\t"
         "Members of the organisation may view but not print or copy this content.\n"
         "template\trms.quvex.example\tc3d9e7a4-0b52-4f86-8e2d-19a6f5b07c28\tInternal Review\t"
         "Reviewers may view and comment on this content.\n"
         "grant\t5f0c2a61-3d8e-4b7a-9c11-2e6f40a8d301\t1018\tstaff@rms.quvex.example\n"
         "grant\t8a47be02-61f3-4c5d-a0e9-77b1c3d92f14\t2\tstaff@rms.quvex.example\n"
         "grant\tc3d9e7a4-0b52-4f86-8e2d-19a6f5b07c28\t38\treviewers@rms.quvex.example\n";
}

// Tries the user principal name first. Failing that, it builds user@host with the computer name
// lower-cased, using "localhost" when the computer name fails, and returns user@localhost when
// even the user name cannot be read.
std::wstring DefaultCurrentUser() {
  wchar_t name[512] = {};
  ULONG size = 512;
  if (GetUserNameExW(NameUserPrincipal, name, &size) && name[0] != L'\0') return name;
  DWORD userSize = 256;
  wchar_t user[256] = {};
  if (!GetUserNameW(user, &userSize)) return L"user@localhost";
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computerSize = MAX_COMPUTERNAME_LENGTH + 1;
  std::wstring host = GetComputerNameW(computer, &computerSize) ? computer : L"localhost";
  for (wchar_t& ch : host) ch = static_cast<wchar_t>(towlower(ch));
  return std::wstring(user) + L"@" + host;
}

// CSIDL_FLAG_CREATE has the shell create the folder when needed; an empty result makes Open return
// QRMS_E_STORE_UNAVAILABLE.
std::wstring DefaultStoreFolder() {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base)))
    return {};
  return std::wstring(base) + L"\\Quvex Software\\RMS\\LocalStore";
}

QRMS_RESULT LocalStore::Open() {
  std::wstring folder = EnvironmentValue(L"SEALCORE_STORE");
  if (folder.empty()) folder = DefaultStoreFolder();
  folder = WithoutTrailingSeparators(std::move(folder));
  if (folder.empty() || !CreateFolderChain(folder)) return QRMS_E_STORE_UNAVAILABLE;
  const std::wstring path = folder + L"\\" + kStoreFile;
  // Read and created under the lock, as another process may be replacing or creating the file;
  // a store in a folder where nothing can be written (not even the lock) is still read.
  FolderLock lock(folder, kLockFile);
  std::string text;
  // A missing file is written only while the lock is held, so creating it never races another
  // writer; an existing file is read even without the lock.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    text = EmbeddedDefaultStore();
    if (!lock.held() || !WriteWholeFile(path, text)) return QRMS_E_STORE_UNAVAILABLE;
  } else if (!ReadWholeFile(path, text)) {
    return QRMS_E_STORE_UNAVAILABLE;
  }
  // Members are set only after a successful parse, so a failed Open leaves folder_ empty and later
  // appends fail.
  if (!Parse(text)) return QRMS_E_STORE_UNAVAILABLE;
  folder_ = folder;
  current_user_ = EnvironmentValue(L"SEALCORE_USER");
  if (current_user_.empty()) current_user_ = DefaultCurrentUser();
  return QRMS_S_OK;
}

// Each list is built in a local and assigned only after ReadRecords succeeds. Records of an
// unknown kind or with the wrong field count are skipped instead of failing the store.
bool LocalStore::Parse(const std::string& text) {
  std::vector<std::wstring> issuers;
  std::vector<OfficialTemplate> templates;
  std::vector<std::pair<std::wstring, UserRights>> grants;
  std::vector<std::pair<std::wstring, std::string>> keys;
  std::vector<std::wstring> revoked;
  std::vector<std::string> records;
  if (!ReadRecords(text, kStoreMagic, records)) return false;
  for (const std::string& line : records) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = SplitFields(line);
    if (fields[0] == "issuer" && fields.size() == 2 && !fields[1].empty()) {
      issuers.push_back(FromUtf8(fields[1]));
    } else if (fields[0] == "template" && fields.size() == 5 && !fields[3].empty()) {
      templates.push_back(
          {FromUtf8(fields[1]), FromUtf8(fields[2]), FromUtf8(fields[3]), FromUtf8(fields[4])});
    } else if (fields[0] == "grant" && fields.size() == 4 && !fields[3].empty()) {
      // Rights are read as a decimal number, and a field with no leading digits gives 0.
      const uint32_t rights = static_cast<uint32_t>(std::strtoul(fields[2].c_str(), nullptr, 10));
      grants.push_back({FromUtf8(fields[1]), UserRights{FromUtf8(fields[3]), rights}});
    } else if (fields[0] == "key" && fields.size() == 3) {
      keys.push_back({FromUtf8(fields[1]), fields[2]});
    } else if (fields[0] == "revoked" && fields.size() == 2) {
      revoked.push_back(FromUtf8(fields[1]));
    }
    // Records of later versions are left for those versions.
  }
  issuers_ = std::move(issuers);
  templates_ = std::move(templates);
  grants_ = std::move(grants);
  keys_ = std::move(keys);
  revoked_ = std::move(revoked);
  return true;
}

bool LocalStore::FindTemplate(const std::wstring& issuer, const std::wstring& name,
                              OfficialTemplate& found) const {
  for (const OfficialTemplate& entry : templates_) {
    // The first template in file order that matches wins.
    if ((issuer.empty() || EqualNoCase(entry.issuer, issuer)) && EqualNoCase(entry.name, name)) {
      found = entry;
      return true;
    }
  }
  return false;
}

bool LocalStore::HasIssuer(const std::wstring& issuer) const {
  for (const std::wstring& entry : issuers_)
    if (EqualNoCase(entry, issuer)) return true;
  return false;
}

std::vector<UserRights> LocalStore::GrantsOf(const std::wstring& templateId) const {
  std::vector<UserRights> result;
  // Template and content ids compare exactly, unlike issuer and template names, which ignore case.
  for (const auto& [id, grant] : grants_)
    if (id == templateId) result.push_back(grant);
  return result;
}

bool LocalStore::FindKey(const std::wstring& contentId, std::string& blobHex) const {
  // The first key record for an id wins, so a later record for the same id is never returned.
  for (const auto& [id, blob] : keys_) {
    if (id == contentId) {
      blobHex = blob;
      return true;
    }
  }
  return false;
}

bool LocalStore::AddKey(const std::wstring& contentId, const std::string& blobHex) {
  // The file is written first and the list changed only on success, so memory never holds a key
  // the file lacks.
  if (!Append("key\t" + ToUtf8(contentId) + "\t" + blobHex)) return false;
  keys_.push_back({contentId, blobHex});
  return true;
}

bool LocalStore::IsRevoked(const std::wstring& contentId) const {
  for (const std::wstring& id : revoked_)
    if (id == contentId) return true;
  return false;
}

// Stamps the record with the current UTC time to the second. Parse has no case for "synced", so
// these records change nothing in memory.
bool LocalStore::RecordSync(const std::wstring& issuer) {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  return Append("synced\t" + ToUtf8(issuer) + "\t" + stamp);
}

// The result is null before Open. Callers must still check held() on the returned lock.
std::unique_ptr<FolderLock> LocalStore::LockUpdates() const {
  if (folder_.empty()) return nullptr;
  return std::make_unique<FolderLock>(folder_, kLockFile);
}

// Re-reads the file under the lock so that records other processes wrote since the store was
// opened are kept, and none written meanwhile is lost.
bool LocalStore::Append(const std::string& record) {
  if (folder_.empty()) return false;
  const std::wstring path = folder_ + L"\\" + kStoreFile;
  FolderLock lock(folder_, kLockFile);
  // Without the lock the append is refused, so no update can be lost.
  if (!lock.held()) return false;
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  // Adds a newline to a file whose last line lacks one, so the new record starts its own line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return WriteWholeFile(path, text + record + "\n");
}

// Issuers compare without case, and the result keeps file order.
std::vector<OfficialTemplate> LocalStore::TemplatesOf(const std::wstring& issuer) const {
  std::vector<OfficialTemplate> result;
  for (const OfficialTemplate& entry : templates_)
    if (EqualNoCase(entry.issuer, issuer)) result.push_back(entry);
  return result;
}

}  // namespace sealcore

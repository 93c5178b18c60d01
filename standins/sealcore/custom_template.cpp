#include "custom_template.h"

#include "record_text.h"
#include "text_codec.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

namespace sealcore {
namespace {

constexpr char kTemplateMagic[] = "sealcore-template 1";

bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

}  // namespace

std::string SerializeTemplate(const CustomTemplate& custom) {
  std::string text = std::string(kTemplateMagic) + "\n";
  text += "id=" + EscapeField(custom.id) + "\n";
  for (const Identification& entry : custom.identifications)
    text += "identification=" + std::to_string(entry.lcid) + "\t" + EscapeField(entry.name) + "\t" +
            EscapeField(entry.description) + "\n";
  for (const UserRights& entry : custom.users)
    text += "user=" + std::to_string(entry.rights) + "\t" + EscapeField(entry.user) + "\n";
  text += "contentexpiration=" + std::to_string(custom.contentNeverExpires) + "\t" +
          std::to_string(custom.contentDays) + "\n";
  text += "uselicensedays=" + std::to_string(custom.useLicenseDays) + "\n";
  return text;
}

bool ParseTemplate(const std::string& text, CustomTemplate& custom) {
  std::vector<std::string> records;
  if (!ReadRecords(text, kTemplateMagic, records)) return false;
  for (const std::string& line : records) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::vector<std::string> fields = SplitFields(line.substr(equals + 1));
    long long a = 0;
    long long b = 0;
    if (key == "id") {
      custom.id = UnescapeField(fields[0]);
    } else if (key == "identification") {
      if (fields.size() != 3 || !ParseInt(fields[0], 0, 0xFFFFFFFFll, a)) return false;
      custom.identifications.push_back({static_cast<uint32_t>(a), UnescapeField(fields[1]), UnescapeField(fields[2])});
    } else if (key == "user") {
      if (fields.size() != 2 || !ParseInt(fields[0], 1, 0xFFFFFFFFll, a) || fields[1].empty()) return false;
      custom.users.push_back({UnescapeField(fields[1]), static_cast<uint32_t>(a)});
    } else if (key == "contentexpiration") {
      if (fields.size() != 2 || !ParseInt(fields[0], 0, 1, a) || !ParseInt(fields[1], 0, 0x7FFFFFFF, b)) return false;
      custom.contentNeverExpires = static_cast<int32_t>(a);
      custom.contentDays = static_cast<int32_t>(b);
    } else if (key == "uselicensedays") {
      if (!ParseInt(fields[0], -1, 0x7FFFFFFF, a)) return false;
      custom.useLicenseDays = static_cast<int32_t>(a);
    }
  }
  return !custom.id.empty();
}

std::wstring DefaultTemplateFolder() {
  wchar_t base[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base))) return {};
  return std::wstring(base) + L"\\Quvex Software\\RMS\\UnofficialTemplates";
}

std::vector<std::wstring> ListTemplateFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  if (folder.empty()) return names;
  std::wstring prefix = folder;
  if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((prefix + L"*" + kTemplateExtension).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  for (std::wstring& name : names) name = prefix + name;
  return names;
}

}  // namespace sealcore

/*
 * Custom templates are handled through the QRMS calls in four ways: a folder under the user's
 * application data, a search of stored templates by name in any language, a temporary ad-hoc
 * template for listed users and rights, and choosing a template's display name by language. A
 * handle returned from the search or from MakeAdHocTemplate is not released here, so the caller
 * owns it. Candidates that are examined without matching are released before the next one is
 * loaded.
 */
#include "unofficial_templates.h"

#include "console_output.h"
#include "library_strings.h"
#include "name_sort.h"
#include "protector_args.h"

#include <windows.h>
#include <shlobj.h>

namespace docseal {

int UnofficialTemplateFolder(std::wstring& folder) {
  wchar_t base[MAX_PATH] = {};
  folder.clear();
  // If application data cannot be found, folder stays empty and 0 is returned.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base))) return 0;
  folder = base;
  // Each level is created in turn because CreateDirectoryW makes one level at a time; a failure
  // because the folder already exists is ignored.
  for (const wchar_t* level : {L"\\Quvex Software", L"\\RMS", L"\\UnofficialTemplates"}) {
    folder += level;
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  return 1;
}

int FindUnofficialTemplate(const std::wstring& name, QRMSCusTemplateHandle& found) {
  found = nullptr;
  std::wstring folder;
  UnofficialTemplateFolder(folder);
  int32_t count = 0;
  if (QRMSCusTemplate_GetCount(folder.c_str(), &count) != QRMS_S_OK) return 0;
  for (int32_t index = 0; index < count; ++index) {
    QRMSCusTemplateHandle candidate = nullptr;
    // A stored template that does not load is skipped; no handle of it is used.
    if (QRMSCusTemplate_Load(index, &candidate, 0) != QRMS_S_OK || candidate == nullptr) continue;
    int32_t entries = 0;
    // If the count cannot be read, the template is treated as having no entries, so it is released
    // without a match.
    if (QRMSCusTemplate_GetIdentificationCount(candidate, &entries) != QRMS_S_OK) entries = 0;
    for (int32_t entry = 0; entry < entries; ++entry) {
      uint32_t lcid = 0;
      LibraryString entryName;
      LibraryString description;
      if (QRMSCusTemplate_GetIdentification(candidate, entry, &lcid, entryName.out(),
                                            description.out()) != QRMS_S_OK)
        continue;
      // An entry without a name never matches, not even an empty wanted name.
      if (!entryName.str().empty() && CompareIgnoringCase(entryName.str(), name) == 0) {
        // The matching handle is returned unreleased, and the caller must release it.
        found = candidate;
        return 1;
      }
    }
    QRMSCusTemplate_Release(candidate);
  }
  return 0;
}

QRMS_RESULT MakeAdHocTemplate(const std::wstring& users, uint32_t rights,
                              QRMSCusTemplateHandle& adHoc) {
  adHoc = nullptr;
  QRMSCusTemplateHandle created = nullptr;
  const QRMS_RESULT made = QRMSCusTemplate_Create(&created);
  // A success result with a null handle is reported as QRMS_E_UNKNOWN, so a QRMS_S_OK result
  // always comes with a handle.
  if (made != QRMS_S_OK || created == nullptr) return made != QRMS_S_OK ? made : QRMS_E_UNKNOWN;
  // Entry 0 is named in the system language.
  QRMSCusTemplate_SetIdentification(
      created, 0, SystemLanguage(), L"Restricted Access",
      L"Permission is currently restricted. Only specified users can access this content.");
  // The first user that fails stops the loop, the template is released, and that user's result is
  // returned.
  for (const std::wstring& user : SplitList(users)) {
    const QRMS_RESULT result = QRMSCusTemplate_SetUserAndRights(created, user.c_str(), rights);
    if (result != QRMS_S_OK) {
      QRMSCusTemplate_Release(created);
      return result;
    }
  }
  QRMSCusTemplate_SetContentExpirationI(created, 1, 0);
  QRMSCusTemplate_SetUseLicenseExpirationDays(created, -1);
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // The template is saved in the temporary folder given by GetTempPathW.
  const QRMS_RESULT saved = QRMSCusTemplate_Save(created, temp);
  if (saved != QRMS_S_OK) {
    // Nothing was stored, but the handle is still ours.
    QRMSCusTemplate_Release(created);
    return saved;
  }
  adHoc = created;
  return QRMS_S_OK;
}

std::wstring TemplateDisplayName(QRMSCusTemplateHandle handle, uint32_t language) {
  int32_t entries = 0;
  if (QRMSCusTemplate_GetIdentificationCount(handle, &entries) != QRMS_S_OK) return {};
  std::wstring first;
  for (int32_t entry = 0; entry < entries; ++entry) {
    uint32_t lcid = 0;
    LibraryString name;
    LibraryString description;
    if (QRMSCusTemplate_GetIdentification(handle, entry, &lcid, name.out(), description.out()) !=
        QRMS_S_OK)
      continue;
    // Entry 0's name is the fallback, but only when entry 0 itself could be read.
    if (entry == 0) first = name.str();
    // The first entry in the requested language wins immediately, and later entries are not read.
    if (lcid == language) return name.str();
  }
  return first;
}

}  // namespace docseal

// Exports of the custom-template family: building a template, storing it as a file in a template
// folder, listing and loading the stored ones, and deleting a stored file.
#include "sealcore.h"

#include "content_cipher.h"
#include "custom_template.h"
#include "export_support.h"
#include "file_io.h"
#include "text_codec.h"

#include <windows.h>

using namespace sealcore;

namespace {

// Resolves the handle only within the custom-template family. A null result is what every caller
// here turns into QRMS_E_INVALID_HANDLE.
CustomTemplate* Find(QRMSCusTemplateHandle handle) {
  return Lookup<CustomTemplate>(handle, Family::CusTemplate);
}

// A null folder falls back to DefaultTemplateFolder(). The result is passed through
// WithoutTrailingSeparators because Save joins it with "\\" and compares it case-insensitively
// against the part of filePath before its last separator, so both sides must be in the same form.
std::wstring FolderOrDefault(const wchar_t* folder) {
  return WithoutTrailingSeparators(folder ? folder : DefaultTemplateFolder());
}

}  // namespace

// The factory draws 16 random bytes and hex-encodes them as the template id, which Save later uses
// as the default file name. If RandomBytes fails, the factory returns nullptr instead of a
// template.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_Create(QRMSCusTemplateHandle* out) {
  return CreateHandleWith("QRMSCusTemplate_Create", Family::CusTemplate, out,
                          []() -> std::unique_ptr<HandleObject> {
                            std::string random;
                            if (!RandomBytes(random, 16)) return nullptr;
                            auto custom = std::make_unique<CustomTemplate>();
                            custom->id = FromUtf8(ToHex(random));
                            return custom;
                          });
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_Release(QRMSCusTemplateHandle handle) {
  return ReleaseHandle("QRMSCusTemplate_Release", Family::CusTemplate, handle);
}

// Identification entries form a dense list. With two entries, index 2 appends, index 0 or 1
// overwrites that entry, and index 3 gives QRMS_E_INDEX_OUT_OF_RANGE.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetIdentification(QRMSCusTemplateHandle handle, int32_t index,
                                                        uint32_t lcid, const wchar_t* name,
                                                        const wchar_t* description) {
  Call call("QRMSCusTemplate_SetIdentification",
            Args(handle, "index=" + std::to_string(index) + " lcid=" + std::to_string(lcid) +
                             " name=" + Quote(name) + " description=" + Quote(description)));
  // When the call is skipped, the function returns before even looking up the handle.
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  // A template's name may become a file name (the editor's, an export's): device names never can.
  if (!name || index < 0 || IsReservedDeviceName(name)) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // An index one past the end adds an entry; a lower one replaces that entry.
  if (static_cast<size_t>(index) > custom->identifications.size())
    return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  // A null description is stored as an empty string, so GetIdentification always has a string to
  // hand out.
  Identification entry{lcid, name, description ? description : L""};
  if (static_cast<size_t>(index) == custom->identifications.size())
    custom->identifications.push_back(entry);
  else custom->identifications[static_cast<size_t>(index)] = entry;
  return call.Finish(QRMS_S_OK);
}

// Acts as an insert-or-update keyed by user name. Zero rights are rejected here; taking rights
// away goes through RemoveUserAndRights or RemoveSpecifyRights.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetUserAndRights(QRMSCusTemplateHandle handle,
                                                       const wchar_t* user, uint32_t rights) {
  Call call("QRMSCusTemplate_SetUserAndRights",
            Args(handle, "user=" + Quote(user) + " rights=" + Hex(rights)));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!user || user[0] == L'\0' || rights == 0) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  rights = NormalizeRights(rights);
  // Names match case-insensitively, so "Bob" and "bob" share one entry, keeping at most one entry
  // per user. A new user is appended, so GetUserAndRights indices follow first-insertion order.
  for (UserRights& entry : custom->users) {
    if (EqualNoCase(entry.user, user)) {
      entry.rights = rights;
      return call.Finish(QRMS_S_OK);
    }
  }
  custom->users.push_back({user, rights});
  return call.Finish(QRMS_S_OK);
}

// Switches the template to mode I. The mode II moment stays stored, but GetExpirationII refuses it
// from now on. Any nonzero neverExpires is stored as 1; zero days is accepted and negative days is
// rejected.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetContentExpirationI(QRMSCusTemplateHandle handle,
                                                            int32_t neverExpires, int32_t days) {
  Call call(
      "QRMSCusTemplate_SetContentExpirationI",
      Args(handle, "never=" + std::to_string(neverExpires) + " days=" + std::to_string(days)));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (days < 0) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->functionMode = QRMS_FUNCTION_MODE_I;
  custom->contentNeverExpires = neverExpires ? 1 : 0;
  custom->contentDays = days;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetUseLicenseExpirationDays(QRMSCusTemplateHandle handle,
                                                                  int32_t days) {
  Call call("QRMSCusTemplate_SetUseLicenseExpirationDays",
            Args(handle, "days=" + std::to_string(days)));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  // -1 is the lowest value accepted: -1 is stored, while -2 gives QRMS_E_INVALID_ARGUMENT.
  if (days < -1) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->useLicenseDays = days;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_Save(QRMSCusTemplateHandle handle, const wchar_t* folder) {
  Call call("QRMSCusTemplate_Save", Args(handle, "folder=" + Quote(folder)));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  const std::wstring target = FolderOrDefault(folder);
  // An empty folder string after trimming, or a folder chain that cannot be created, fails before
  // any lock is taken.
  if (target.empty() || !CreateFolderChain(target)) return call.Finish(QRMS_E_TEMPLATE_FILE);
  // A stored template saved into its own folder overwrites its own file, whatever it is called, so
  // that editing never leaves a second copy behind.
  const auto lock = Library().store.LockUpdates();
  // A null lock lets the save go ahead unlocked; only a lock object that exists but is not held
  // aborts. The lock lives until return, so the write happens while it is held.
  if (lock && !lock->held()) return call.Finish(QRMS_E_TEMPLATE_FILE);
  // Default target is "<folder>\<id><extension>", used for a template never stored or stored in
  // another folder.
  std::wstring path = target + L"\\" + custom->id + kTemplateExtension;
  // Both slash kinds are searched. Example: filePath "C:\T\Old" with target "C:\t" matches, so Old
  // is overwritten. With target "C:\U" the id-named file is written there instead, and the file in
  // C:\T is left as it is.
  const size_t slash = custom->filePath.find_last_of(L"\\/");
  if (slash != std::wstring::npos && EqualNoCase(custom->filePath.substr(0, slash), target))
    path = custom->filePath;
  // On a failed write, filePath keeps its previous value, so a later DeleteFile still targets the
  // old file.
  if (!WriteWholeFile(path, SerializeTemplate(*custom))) return call.Finish(QRMS_E_TEMPLATE_FILE);
  // Recording the path lets a later Save into the same folder overwrite this file and lets
  // DeleteFile remove it.
  custom->filePath = path;
  call.Output("file", Quote(path.c_str()));
  return call.Finish(QRMS_S_OK);
}

// *count is zeroed before the initialization check, so a failed call still leaves a defined count.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetCount(const wchar_t* folder, int32_t* count) {
  Call call("QRMSCusTemplate_GetCount", "folder=" + Quote(folder));
  if (call.Skipped()) return call.Finish(0);
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = 0;
  LibraryState& library = Library();
  std::lock_guard<std::recursive_mutex> lock(library.mutex);
  if (!library.initialized) return call.Finish(QRMS_E_NOT_INITIALIZED);
  // The listing is replaced on every call, even for a different folder. Load indices therefore
  // always refer to the most recent GetCount, whichever folder it named.
  library.templateListing = ListTemplateFiles(FolderOrDefault(folder));
  *count = static_cast<int32_t>(library.templateListing.size());
  call.Output("count", std::to_string(*count));
  return call.Finish(QRMS_S_OK);
}

// The reserved argument is only traced. The library mutex is held for the whole call because the
// path reference points into templateListing, which GetCount replaces under the same mutex.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_Load(int32_t index, QRMSCusTemplateHandle* out,
                                           int32_t reserved) {
  Call call("QRMSCusTemplate_Load",
            "index=" + std::to_string(index) + " reserved=" + std::to_string(reserved));
  if (call.Skipped()) return call.Finish(0);
  if (!out) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = nullptr;
  LibraryState& library = Library();
  std::lock_guard<std::recursive_mutex> lock(library.mutex);
  // Indices are checked against the listing from the last GetCount, not against the folder's
  // current contents.
  if (!ValidIndex(index, library.templateListing.size()))
    return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  const std::wstring& path = library.templateListing[static_cast<size_t>(index)];
  std::string text;
  auto custom = std::make_unique<CustomTemplate>();
  // A read or parse failure lets the unique_ptr free the partly filled template, and *out stays
  // null.
  if (!ReadWholeFile(path, text) || !ParseTemplate(text, *custom))
    return call.Finish(QRMS_E_TEMPLATE_FILE);
  // Recording where the template came from lets Save overwrite it in place and DeleteFile remove
  // it.
  custom->filePath = path;
  *out = static_cast<QRMSCusTemplateHandle>(Registry().Add(std::move(custom)));
  call.Output("custemplate", Registry().Describe(*out));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetIdentificationCount(QRMSCusTemplateHandle handle,
                                                             int32_t* count) {
  Call call("QRMSCusTemplate_GetIdentificationCount", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  // The handle is checked before the output pointer, so a bad handle wins over a null count.
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = static_cast<int32_t>(custom->identifications.size());
  call.Output("count", std::to_string(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetIdentification(QRMSCusTemplateHandle handle, int32_t index,
                                                        uint32_t* lcid, wchar_t** name,
                                                        wchar_t** description) {
  Call call("QRMSCusTemplate_GetIdentification", Args(handle, "index=" + std::to_string(index)));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  // The name and description outputs are nulled before the index check, so an out-of-range index
  // never leaves stale pointers; lcid is written only on success.
  if (!lcid || !name || !description) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *name = nullptr;
  *description = nullptr;
  if (!ValidIndex(index, custom->identifications.size()))
    return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  const Identification& entry = custom->identifications[static_cast<size_t>(index)];
  *lcid = entry.lcid;
  HandOut(call, "name", entry.name, name);
  HandOut(call, "description", entry.description, description);
  return call.Finish(QRMS_S_OK);
}

// Deletes only the file on disk; the handle and its in-memory template stay valid.
QRMS_RESULT QRMS_CALL QRMSCusTemplate_DeleteFile(QRMSCusTemplateHandle handle) {
  Call call("QRMSCusTemplate_DeleteFile", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  CustomTemplate* custom = Find(handle);
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  // An empty filePath (never saved or loaded, or already deleted) fails without touching the disk.
  if (custom->filePath.empty() || !DeleteFileW(custom->filePath.c_str()))
    return call.Finish(QRMS_E_TEMPLATE_FILE);
  call.Output("file", Quote(custom->filePath.c_str()));
  // Clearing the path makes the next Save write a fresh id-named file instead of recreating the
  // deleted one.
  custom->filePath.clear();
  return call.Finish(QRMS_S_OK);
}

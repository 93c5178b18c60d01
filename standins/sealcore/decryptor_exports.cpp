// Exports of the decryptor and encryption-information families.
#include "sealcore.h"

#include "document_file.h"
#include "export_support.h"
#include "file_list_exports.h"
#include "file_protection.h"
#include "protection_objects.h"

#include <windows.h>

using namespace sealcore;

namespace {

// The policy of the information handle's file, readable only by its owner or a user holding ALL.
QRMS_RESULT ReadableInfoPolicy(EncryptInfo& info, ProtectionPolicy& policy) {
  // Getters fail with QRMS_E_NO_SOURCE after a failed SetSource, because SetSource clears
  // sourceSet first.
  if (!info.sourceSet) return QRMS_E_NO_SOURCE;
  // A policy error saved by SetSource is returned by every later getter, not by SetSource itself.
  if (info.policyResult != QRMS_S_OK) return info.policyResult;
  policy = info.policy;
  // Ownership is checked against the current user of the library store on each call, so the answer
  // follows a change of user without a new SetSource.
  if (!MayUnprotect(policy, Library().store.currentUser())) return QRMS_E_NOT_OWNER;
  return QRMS_S_OK;
}

}  // namespace

// The file-list exports share their helpers with other families. The family tag makes a handle of
// the wrong family fail the lookup.
QRMS_RESULT QRMS_CALL QRMSDecryptor_SetSource(QRMSDecryptorHandle handle, const wchar_t* location) {
  return SetSourceFiles("QRMSDecryptor_SetSource", Family::Decryptor, handle, location);
}

QRMS_RESULT QRMS_CALL QRMSDecryptor_GetFileCount(QRMSDecryptorHandle handle, int32_t* count) {
  return GetSourceFileCount("QRMSDecryptor_GetFileCount", Family::Decryptor, handle, count);
}

QRMS_RESULT QRMS_CALL QRMSDecryptor_GetFile(QRMSDecryptorHandle handle, int32_t index,
                                            wchar_t* buffer, uint32_t* length) {
  return GetSourceFile("QRMSDecryptor_GetFile", Family::Decryptor, handle, index, buffer, length);
}

QRMS_RESULT QRMS_CALL QRMSDecryptor_SetPreserveFileAttr(QRMSDecryptorHandle handle,
                                                        int32_t preserve) {
  return SetPreserveAttributes("QRMSDecryptor_SetPreserveFileAttr", Family::Decryptor, handle,
                               preserve);
}

// reserved is only logged.
QRMS_RESULT QRMS_CALL QRMSDecryptor_Decrypt(QRMSDecryptorHandle handle, int32_t index,
                                            int32_t reserved) {
  Call call("QRMSDecryptor_Decrypt", Args(handle, "index=" + std::to_string(index) +
                                                      " reserved=" + std::to_string(reserved)));
  // When the call reports Skipped, 0 is returned without touching the handle.
  if (call.Skipped()) return call.Finish(0);
  // The library mutex is held from the lookup through the whole in-place unprotect. This keeps the
  // handle and its file list from changing under the operation.
  std::lock_guard<std::recursive_mutex> lock(Library().mutex);
  Decryptor* decryptor = Lookup<Decryptor>(handle, Family::Decryptor);
  if (!decryptor) return call.Finish(QRMS_E_INVALID_HANDLE);
  // The index refers to the list built by SetSource, as counted by GetFileCount.
  if (!ValidIndex(index, decryptor->files.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  return call.Finish(UnprotectFileInPlace(decryptor->files[static_cast<size_t>(index)],
                                          decryptor->preserveAttributes, Library().store));
}

QRMS_RESULT QRMS_CALL QRMSEncryptInfo_SetSource(QRMSEncryptInfoHandle handle, const wchar_t* path) {
  Call call("QRMSEncryptInfo_SetSource", Args(handle, Quote(path)));
  if (call.Skipped()) return call.Finish(0);
  EncryptInfo* info = Lookup<EncryptInfo>(handle, Family::EncryptInfo);
  if (!info) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!path) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // Clearing first means any failure below leaves the handle without a source, not with the
  // previous file's policy.
  info->sourceSet = false;
  info->policy = ProtectionPolicy();
  // An empty path is mapped to the invalid-path result without asking the file system.
  const DWORD attributes = path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) return call.Finish(QRMS_E_INVALID_PATH);
  DocumentFile file;
  // A directory and a file that will not open both give QRMS_E_OPEN_INFO, not QRMS_E_INVALID_PATH.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || file.Open(path) != QRMS_S_OK)
    return call.Finish(QRMS_E_OPEN_INFO);
  // Only a read error fails this call. Any other policy result is kept and the source still counts
  // as set, so the getters report it later.
  info->policyResult = ReadPolicy(file, info->policy);
  if (info->policyResult == QRMS_E_FILE_ACCESS) return call.Finish(QRMS_E_OPEN_INFO);
  info->sourceSet = true;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetIdentification(QRMSEncryptInfoHandle handle,
                                                        uint32_t* lcid, wchar_t** name,
                                                        wchar_t** description) {
  Call call("QRMSEncryptInfo_GetIdentification", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  EncryptInfo* info = Lookup<EncryptInfo>(handle, Family::EncryptInfo);
  if (!info) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!lcid || !name || !description) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *name = nullptr;
  *description = nullptr;
  ProtectionPolicy policy;
  const QRMS_RESULT result = ReadableInfoPolicy(*info, policy);
  if (result != QRMS_S_OK) return call.Finish(result);
  *lcid = policy.lcid;
  HandOut(call, "name", policy.templateName, name);
  HandOut(call, "description", policy.description, description);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetUserCount(QRMSEncryptInfoHandle handle, int32_t* count) {
  Call call("QRMSEncryptInfo_GetUserCount", Args(handle));
  if (call.Skipped()) return call.Finish(0);
  EncryptInfo* info = Lookup<EncryptInfo>(handle, Family::EncryptInfo);
  if (!info) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = 0;
  ProtectionPolicy policy;
  const QRMS_RESULT result = ReadableInfoPolicy(*info, policy);
  if (result != QRMS_S_OK) return call.Finish(result);
  *count = static_cast<int32_t>(policy.users.size());
  call.Output("count", std::to_string(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetUser(QRMSEncryptInfoHandle handle, int32_t index,
                                              wchar_t** user) {
  Call call("QRMSEncryptInfo_GetUser", Args(handle, "index=" + std::to_string(index)));
  if (call.Skipped()) return call.Finish(0);
  EncryptInfo* info = Lookup<EncryptInfo>(handle, Family::EncryptInfo);
  if (!info) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!user) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *user = nullptr;
  ProtectionPolicy policy;
  const QRMS_RESULT result = ReadableInfoPolicy(*info, policy);
  if (result != QRMS_S_OK) return call.Finish(result);
  // The index is checked against the users in the stored policy, so call GetUserCount on the same
  // source first.
  if (!ValidIndex(index, policy.users.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  HandOut(call, "user", policy.users[static_cast<size_t>(index)].user, user);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSEncryptInfo_GetRight(QRMSEncryptInfoHandle handle, const wchar_t* user,
                                               uint32_t* rights) {
  Call call("QRMSEncryptInfo_GetRight", Args(handle, Quote(user)));
  if (call.Skipped()) return call.Finish(0);
  EncryptInfo* info = Lookup<EncryptInfo>(handle, Family::EncryptInfo);
  if (!info) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!user || !rights) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *rights = 0;
  ProtectionPolicy policy;
  const QRMS_RESULT result = ReadableInfoPolicy(*info, policy);
  if (result != QRMS_S_OK) return call.Finish(result);
  // Names match without regard to case, and the first matching entry wins.
  for (const UserRights& entry : policy.users) {
    if (EqualNoCase(entry.user, user)) {
      *rights = entry.rights;
      call.Output("rights", Hex(*rights));
      return call.Finish(QRMS_S_OK);
    }
  }
  // An unlisted user gives QRMS_E_INVALID_ARGUMENT with rights left at 0.
  return call.Finish(QRMS_E_INVALID_ARGUMENT);
}

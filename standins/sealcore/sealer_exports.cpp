// Exports of the protector family: source files, policy, options, protection, and the issuers and
// official templates of the local store.
#include "sealcore.h"

#include "custom_template.h"
#include "export_support.h"
#include "file_list_exports.h"
#include "file_protection.h"
#include "protection_objects.h"

using namespace sealcore;

QRMS_RESULT QRMS_CALL QRMSSealer_SetSource(QRMSSealerHandle handle, const wchar_t* location) {
  return SetSourceFiles("QRMSSealer_SetSource", Family::Sealer, handle, location);
}

QRMS_RESULT QRMS_CALL QRMSSealer_GetFileCount(QRMSSealerHandle handle, int32_t* count) {
  return GetSourceFileCount("QRMSSealer_GetFileCount", Family::Sealer, handle, count);
}

QRMS_RESULT QRMS_CALL QRMSSealer_GetFile(QRMSSealerHandle handle, int32_t index, wchar_t* buffer,
                                         uint32_t* length) {
  return GetSourceFile("QRMSSealer_GetFile", Family::Sealer, handle, index, buffer, length);
}

QRMS_RESULT QRMS_CALL QRMSSealer_SetTemplate(QRMSSealerHandle handle, const wchar_t* issuer,
                                             const wchar_t* templateName, int32_t reserved) {
  Call call("QRMSSealer_SetTemplate",
            Args(handle, "issuer=" + Quote(issuer) + " name=" + Quote(templateName) +
                             " reserved=" + std::to_string(reserved)));
  if (call.Skipped()) return call.Finish(0);
  std::lock_guard<std::recursive_mutex> lock(Library().mutex);
  Sealer* sealer = Lookup<Sealer>(handle, Family::Sealer);
  if (!sealer) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!templateName) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  const LocalStore& store = Library().store;
  const std::wstring wantedIssuer = issuer ? issuer : L"";
  OfficialTemplate found;
  if ((!wantedIssuer.empty() && !store.HasIssuer(wantedIssuer)) ||
      !store.FindTemplate(wantedIssuer, templateName, found))
    return call.Finish(QRMS_E_TEMPLATE_NOT_FOUND);
  ProtectionPolicy& policy = sealer->policy;
  policy.templateName = found.name;
  policy.templateId = found.id;
  policy.description = found.description;
  policy.lcid = QRMS_LANGUAGE_ENGLISH_US;
  policy.issuer = found.issuer;
  policy.users = store.GrantsOf(found.id);
  sealer->templateSet = true;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSSealer_SetTemplateII(QRMSSealerHandle handle, const wchar_t* issuer,
                                               QRMSCusTemplateHandle customHandle,
                                               int32_t reserved) {
  Call call("QRMSSealer_SetTemplateII", Args(handle, "issuer=" + Quote(issuer) + " template=" +
                                                         Registry().Describe(customHandle) +
                                                         " reserved=" + std::to_string(reserved)));
  if (call.Skipped()) return call.Finish(0);
  std::lock_guard<std::recursive_mutex> lock(Library().mutex);
  Sealer* sealer = Lookup<Sealer>(handle, Family::Sealer);
  CustomTemplate* custom = Lookup<CustomTemplate>(customHandle, Family::CusTemplate);
  if (!sealer || !custom) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (custom->identifications.empty() || custom->users.empty())
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  const LocalStore& store = Library().store;
  std::wstring chosenIssuer = issuer ? issuer : L"";
  if (chosenIssuer.empty() && !store.issuers().empty()) chosenIssuer = store.issuers().front();
  if (chosenIssuer.empty() || !store.HasIssuer(chosenIssuer))
    return call.Finish(QRMS_E_TEMPLATE_NOT_FOUND);
  // The policy is copied: the caller may release the template before protecting.
  ProtectionPolicy& policy = sealer->policy;
  policy.templateName = custom->identifications.front().name;
  policy.description = custom->identifications.front().description;
  policy.lcid = custom->identifications.front().lcid;
  policy.templateId = custom->id;
  policy.issuer = chosenIssuer;
  policy.users = custom->users;
  sealer->templateSet = true;
  return call.Finish(QRMS_S_OK);
}

namespace {

template <typename Apply>
QRMS_RESULT SetOption(const char* function, QRMSSealerHandle handle, int32_t value, Apply apply) {
  Call call(function, Args(handle, "value=" + std::to_string(value)));
  if (call.Skipped()) return call.Finish(0);
  Sealer* sealer = Lookup<Sealer>(handle, Family::Sealer);
  if (!sealer) return call.Finish(QRMS_E_INVALID_HANDLE);
  return call.Finish(apply(*sealer, value));
}

}  // namespace

QRMS_RESULT QRMS_CALL QRMSSealer_SetDynamicRevoked(QRMSSealerHandle handle, int32_t revocable) {
  return SetOption("QRMSSealer_SetDynamicRevoked", handle, revocable,
                   [](Sealer& sealer, int32_t value) {
                     sealer.policy.revocable = value != 0;
                     return QRMS_S_OK;
                   });
}

QRMS_RESULT QRMS_CALL QRMSSealer_SetPreserveFileAttr(QRMSSealerHandle handle, int32_t preserve) {
  return SetPreserveAttributes("QRMSSealer_SetPreserveFileAttr", Family::Sealer, handle, preserve);
}

QRMS_RESULT QRMS_CALL QRMSSealer_SetMicrosoftIRMVersion(QRMSSealerHandle handle, int32_t version) {
  return SetOption("QRMSSealer_SetMicrosoftIRMVersion", handle, version,
                   [](Sealer& sealer, int32_t value) {
                     if (value != 1 && value != 2) return QRMS_E_INVALID_ARGUMENT;
                     sealer.policy.rmVersion = value;
                     return QRMS_S_OK;
                   });
}

QRMS_RESULT QRMS_CALL QRMSSealer_SetHighStrengthAlgorithm(QRMSSealerHandle handle,
                                                          int32_t highStrength) {
  return SetOption("QRMSSealer_SetHighStrengthAlgorithm", handle, highStrength,
                   [](Sealer& sealer, int32_t value) {
                     sealer.policy.highStrength = value != 0;
                     return QRMS_S_OK;
                   });
}

QRMS_RESULT QRMS_CALL QRMSSealer_Protect(QRMSSealerHandle handle, int32_t index, int32_t reserved) {
  Call call("QRMSSealer_Protect", Args(handle, "index=" + std::to_string(index) +
                                                   " reserved=" + std::to_string(reserved)));
  if (call.Skipped()) return call.Finish(0);
  std::lock_guard<std::recursive_mutex> lock(Library().mutex);
  Sealer* sealer = Lookup<Sealer>(handle, Family::Sealer);
  if (!sealer) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!ValidIndex(index, sealer->files.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  if (!sealer->templateSet) return call.Finish(QRMS_E_TEMPLATE_NOT_FOUND);
  return call.Finish(ProtectFileInPlace(sealer->files[static_cast<size_t>(index)], sealer->policy,
                                        sealer->preserveAttributes, Library().store));
}

QRMS_RESULT QRMS_CALL QRMSSealer_GetIssuerCount(QRMSSealerHandle handle, void* ownerWindow,
                                                int32_t* count) {
  Call call("QRMSSealer_GetIssuerCount", Args(handle, "owner=" + Pointer(ownerWindow)));
  if (call.Skipped()) return call.Finish(0);
  if (!Lookup<Sealer>(handle, Family::Sealer)) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *count = static_cast<int32_t>(Library().store.issuers().size());
  call.Output("count", std::to_string(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSSealer_GetIssuer(QRMSSealerHandle handle, int32_t index, int32_t reserved,
                                           wchar_t* buffer, uint32_t* length) {
  Call call("QRMSSealer_GetIssuer", Args(handle, "index=" + std::to_string(index) +
                                                     " reserved=" + std::to_string(reserved) +
                                                     " buffer=" + Pointer(buffer)));
  if (call.Skipped()) return call.Finish(0);
  if (!Lookup<Sealer>(handle, Family::Sealer)) return call.Finish(QRMS_E_INVALID_HANDLE);
  const auto& issuers = Library().store.issuers();
  if (!ValidIndex(index, issuers.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  return call.Finish(CopyOut(call, issuers[static_cast<size_t>(index)], buffer, length));
}

QRMS_RESULT QRMS_CALL QRMSSealer_GetTemplateCount(QRMSSealerHandle handle, const wchar_t* issuer,
                                                  int32_t sync, int32_t reserved, int32_t* count) {
  Call call("QRMSSealer_GetTemplateCount",
            Args(handle, "issuer=" + Quote(issuer) + " sync=" + std::to_string(sync) +
                             " reserved=" + std::to_string(reserved)));
  if (call.Skipped()) return call.Finish(0);
  std::lock_guard<std::recursive_mutex> lock(Library().mutex);
  if (!Lookup<Sealer>(handle, Family::Sealer)) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!issuer || !count) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  LocalStore& store = Library().store;
  if (!store.HasIssuer(issuer)) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // The local store is the server here: a synchronisation only leaves its record.
  if (sync && !store.RecordSync(issuer)) return call.Finish(QRMS_E_STORE_UNAVAILABLE);
  *count = static_cast<int32_t>(store.TemplatesOf(issuer).size());
  call.Output("count", std::to_string(*count));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSSealer_GetTemplateName(QRMSSealerHandle handle, int32_t index,
                                                 const wchar_t* issuer, int32_t reserved,
                                                 wchar_t* buffer, uint32_t* length) {
  Call call(
      "QRMSSealer_GetTemplateName",
      Args(handle, "index=" + std::to_string(index) + " issuer=" + Quote(issuer) +
                       " reserved=" + std::to_string(reserved) + " buffer=" + Pointer(buffer)));
  if (call.Skipped()) return call.Finish(0);
  if (!Lookup<Sealer>(handle, Family::Sealer)) return call.Finish(QRMS_E_INVALID_HANDLE);
  if (!issuer) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  const std::vector<OfficialTemplate> templates = Library().store.TemplatesOf(issuer);
  if (!ValidIndex(index, templates.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  return call.Finish(CopyOut(call, templates[static_cast<size_t>(index)].name, buffer, length));
}

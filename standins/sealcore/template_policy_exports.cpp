// Exports of the custom-template family that the editor uses beyond docseal: reading users back,
// request address, expiration forms, watermark, access and print limits, IP range, viewable pages.
#include "sealcore.h"

#include "custom_template.h"
#include "export_support.h"
#include "watermark_codec.h"
#include "watermark_objects.h"

using namespace sealcore;

namespace {

// Resolves the handle only within the custom-template family.
CustomTemplate* Find(QRMSCusTemplateHandle handle) {
  return Lookup<CustomTemplate>(handle, Family::CusTemplate);
}

// Short decimal formatter used to build the trace arguments and outputs.
std::string Int(int32_t value) { return std::to_string(value); }

// The common opening of a call on a template: trace, fault setting, handle check.
#define TEMPLATE_CALL(name, handle, arguments) \
  Call call(name, Args(handle, arguments));    \
  if (call.Skipped()) return call.Finish(0);   \
  CustomTemplate* custom = Find(handle);       \
  if (!custom) return call.Finish(QRMS_E_INVALID_HANDLE)

// A shared tail for every getter of one integer: counts, function mode, use-license days and
// limits. A null output pointer gives QRMS_E_INVALID_ARGUMENT, and the value is traced as "value".
QRMS_RESULT GetCount(Call& call, int32_t value, int32_t* out) {
  if (!out) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *out = value;
  call.Output("value", Int(value));
  return call.Finish(QRMS_S_OK);
}

}  // namespace

QRMS_RESULT QRMS_CALL QRMSCusTemplate_RemoveAllIdentification(QRMSCusTemplateHandle handle) {
  TEMPLATE_CALL("QRMSCusTemplate_RemoveAllIdentification", handle, "");
  // After this, the next SetIdentification must use index 0, since only an index equal to the size
  // appends.
  custom->identifications.clear();
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetUserAndRightsCount(QRMSCusTemplateHandle handle,
                                                            int32_t* count) {
  TEMPLATE_CALL("QRMSCusTemplate_GetUserAndRightsCount", handle, "");
  // This count is the exclusive upper bound for GetUserAndRights indices.
  return GetCount(call, static_cast<int32_t>(custom->users.size()), count);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetUserAndRights(QRMSCusTemplateHandle handle, int32_t index,
                                                       wchar_t** user, uint32_t* rights) {
  TEMPLATE_CALL("QRMSCusTemplate_GetUserAndRights", handle, "index=" + Int(index));
  // The user output is nulled before the index check; rights is written only once the index is
  // valid.
  if (!user || !rights) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *user = nullptr;
  if (!ValidIndex(index, custom->users.size())) return call.Finish(QRMS_E_INDEX_OUT_OF_RANGE);
  const UserRights& entry = custom->users[static_cast<size_t>(index)];
  *rights = entry.rights;
  HandOut(call, "user", entry.user, user);
  call.Output("rights", Hex(entry.rights));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_RemoveUserAndRights(QRMSCusTemplateHandle handle,
                                                          const wchar_t* user) {
  TEMPLATE_CALL("QRMSCusTemplate_RemoveUserAndRights", handle, "user=" + Quote(user));
  if (!user) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // Only the first case-insensitive match is erased, which suffices because SetUserAndRights keeps
  // one entry per user. Erasing and returning at once means the invalidated iterator is never
  // advanced.
  for (auto it = custom->users.begin(); it != custom->users.end(); ++it) {
    if (EqualNoCase(it->user, user)) {
      custom->users.erase(it);
      return call.Finish(QRMS_S_OK);
    }
  }
  // An unknown user is reported as an invalid argument rather than as a no-op success.
  return call.Finish(QRMS_E_INVALID_ARGUMENT);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_RemoveSpecifyRights(QRMSCusTemplateHandle handle,
                                                          const wchar_t* user, uint32_t rights) {
  TEMPLATE_CALL("QRMSCusTemplate_RemoveSpecifyRights", handle,
                "user=" + Quote(user) + " rights=" + Hex(rights));
  if (!user) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  for (auto it = custom->users.begin(); it != custom->users.end(); ++it) {
    if (!EqualNoCase(it->user, user)) continue;
    // Taking any right away ends full control; taking VIEW away takes everything.
    uint32_t left = it->rights & ~rights;
    if (rights) left &= ~QRMS_RIGHT_ALL;
    if (rights & QRMS_RIGHT_VIEW) left = 0;
    // An entry left with no rights is removed, so no user ever remains listed with zero rights,
    // matching SetUserAndRights, which refuses zero.
    if (left == 0) custom->users.erase(it);
    else it->rights = left;
    // A traced value of 0 means the user's entry was removed.
    call.Output("rights", Hex(left));
    return call.Finish(QRMS_S_OK);
  }
  return call.Finish(QRMS_E_INVALID_ARGUMENT);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetRequestAdditionalPermission(QRMSCusTemplateHandle handle,
                                                                     wchar_t** text,
                                                                     int32_t* kind) {
  TEMPLATE_CALL("QRMSCusTemplate_GetRequestAdditionalPermission", handle, "");
  if (!text || !kind) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *text = nullptr;
  *kind = custom->requestKind;
  if (custom->requestKind != 0) HandOut(call, "text", custom->requestText, text);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetRequestAdditionalPermission(QRMSCusTemplateHandle handle,
                                                                     int32_t kind,
                                                                     const wchar_t* text) {
  TEMPLATE_CALL("QRMSCusTemplate_SetRequestAdditionalPermission", handle,
                "kind=" + Int(kind) + " text=" + Quote(text));
  // The kind is validated even when the text is empty and the request is about to be cleared.
  if (kind != QRMS_REQUEST_MAIL_ADDRESS && kind != QRMS_REQUEST_OTHER)
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  // An empty address is no address: Get then answers none, so the editor shows the box unticked.
  if (!text || !*text) {
    custom->requestKind = 0;
    custom->requestText.clear();
  } else {
    custom->requestKind = kind;
    custom->requestText = text;
  }
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetFunctionMode(QRMSCusTemplateHandle handle, int32_t* mode) {
  TEMPLATE_CALL("QRMSCusTemplate_GetFunctionMode", handle, "");
  // Reports the mode last chosen by SetContentExpirationI or SetContentExpirationII.
  return GetCount(call, custom->functionMode, mode);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetExpirationI(QRMSCusTemplateHandle handle,
                                                     int32_t* neverExpires, int32_t* days) {
  TEMPLATE_CALL("QRMSCusTemplate_GetExpirationI", handle, "");
  if (!neverExpires || !days) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *neverExpires = custom->contentNeverExpires;
  *days = custom->contentDays;
  call.Output("never", Int(*neverExpires));
  call.Output("days", Int(*days));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetExpirationII(QRMSCusTemplateHandle handle, int32_t* year,
                                                      int32_t* month, int32_t* day, int32_t* hour,
                                                      int32_t* minute, int32_t* second) {
  TEMPLATE_CALL("QRMSCusTemplate_GetExpirationII", handle, "");
  if (!year || !month || !day || !hour || !minute || !second)
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  if (custom->functionMode != QRMS_FUNCTION_MODE_II) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  const ExpirationMoment& m = custom->expiration;
  *year = m.year, *month = m.month, *day = m.day, *hour = m.hour, *minute = m.minute,
  *second = m.second;
  call.Output("moment", Int(m.year) + "-" + Int(m.month) + "-" + Int(m.day) + " " + Int(m.hour) +
                            ":" + Int(m.minute) + ":" + Int(m.second));
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetContentExpirationII(QRMSCusTemplateHandle handle,
                                                             int32_t year, int32_t month,
                                                             int32_t day, int32_t hour,
                                                             int32_t minute, int32_t second) {
  TEMPLATE_CALL("QRMSCusTemplate_SetContentExpirationII", handle,
                Int(year) + "-" + Int(month) + "-" + Int(day) + " " + Int(hour) + ":" +
                    Int(minute) + ":" + Int(second));
  const ExpirationMoment moment = {year, month, day, hour, minute, second};
  // An invalid moment is rejected before anything changes, so the mode and the previous moment
  // stay as they were.
  if (!ValidMoment(moment)) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->functionMode = QRMS_FUNCTION_MODE_II;
  custom->expiration = moment;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetUseLicenseExpirationDays(QRMSCusTemplateHandle handle,
                                                                  int32_t* days) {
  TEMPLATE_CALL("QRMSCusTemplate_GetUseLicenseExpirationDays", handle, "");
  // Returns the stored days, including -1, as SetUseLicenseExpirationDays accepted them.
  return GetCount(call, custom->useLicenseDays, days);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetWatermark(QRMSCusTemplateHandle handle, wchar_t** name,
                                                   wchar_t** value) {
  TEMPLATE_CALL("QRMSCusTemplate_GetWatermark", handle, "");
  if (!name || !value) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *name = nullptr;
  *value = nullptr;
  // No watermark counts as an invalid argument, with both outputs already nulled.
  if (!custom->hasWatermark) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  HandOut(call, "name", custom->watermarkName, name);
  HandOut(call, "value", custom->watermarkValue, value);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetWatermarkI(QRMSCusTemplateHandle handle,
                                                    const wchar_t* name, const wchar_t* value) {
  TEMPLATE_CALL("QRMSCusTemplate_SetWatermarkI", handle,
                "name=" + Quote(name) + " value=" + Pointer(value));
  // Passing null for both arguments is the way to remove the watermark.
  if (!name && !value) {
    custom->hasWatermark = false;
    custom->watermarkName.clear();
    custom->watermarkValue.clear();
    return call.Finish(QRMS_S_OK);
  }
  WatermarkProfileData decoded;
  // The value is decoded from its ASCII form only to prove it is well formed; the decoded data is
  // discarded, and the original wide string is what gets stored.
  if (!name || !*name || !value || !DecodeWatermarkValue(ToNarrowAscii(value), decoded))
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->hasWatermark = true;
  custom->watermarkName = name;
  custom->watermarkValue = value;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetWatermarkIII(QRMSCusTemplateHandle handle,
                                                      QRMSWatermarkHandle watermark) {
  TEMPLATE_CALL("QRMSCusTemplate_SetWatermarkIII", handle,
                "watermark=" + Registry().Describe(watermark));
  WatermarkProfile* profile = FindProfile(watermark);
  if (!profile) return call.Finish(QRMS_E_INVALID_HANDLE);
  std::string value;
  // An encoding failure is reported as QRMS_E_EXCEPTION, not as an argument error, and leaves the
  // template unchanged.
  if (!EncodeWatermarkValue(profile->data, value)) return call.Finish(QRMS_E_EXCEPTION);
  custom->hasWatermark = true;
  custom->watermarkName = FromText16(profile->data.name);
  // Each byte of the encoded value becomes one wchar_t, matching the form SetWatermarkI stores and
  // GetWatermark hands out.
  custom->watermarkValue = std::wstring(value.begin(), value.end());
  return call.Finish(QRMS_S_OK);
}

namespace {

// Access and print limits: a count, or -1 for none.
QRMS_RESULT SetLimit(const char* function, QRMSCusTemplateHandle handle, int32_t count,
                     int32_t CustomTemplate::*field) {
  // The pointer-to-member selects which field to write, so access and print limits share one
  // check. -1 and 0 are accepted; -2 gives QRMS_E_INVALID_ARGUMENT.
  TEMPLATE_CALL(function, handle, "count=" + Int(count));
  if (count < -1) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->*field = count;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT GetLimit(const char* function, QRMSCusTemplateHandle handle, int32_t* count,
                     int32_t CustomTemplate::*field) {
  TEMPLATE_CALL(function, handle, "");
  // Reads the field chosen by the member pointer through the common integer getter.
  return GetCount(call, custom->*field, count);
}

}  // namespace

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetAccessCount(QRMSCusTemplateHandle handle, int32_t* count) {
  // Access and print limits are kept in separate fields, routed through the shared GetLimit and
  // SetLimit helpers.
  return GetLimit("QRMSCusTemplate_GetAccessCount", handle, count, &CustomTemplate::accessCount);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetAccessCount(QRMSCusTemplateHandle handle, int32_t count) {
  return SetLimit("QRMSCusTemplate_SetAccessCount", handle, count, &CustomTemplate::accessCount);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetPrintCount(QRMSCusTemplateHandle handle, int32_t* count) {
  return GetLimit("QRMSCusTemplate_GetPrintCount", handle, count, &CustomTemplate::printCount);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetPrintCount(QRMSCusTemplateHandle handle, int32_t count) {
  return SetLimit("QRMSCusTemplate_SetPrintCount", handle, count, &CustomTemplate::printCount);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetIPRestrict(QRMSCusTemplateHandle handle, wchar_t** first,
                                                    wchar_t** last) {
  TEMPLATE_CALL("QRMSCusTemplate_GetIPRestrict", handle, "");
  if (!first || !last) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *first = nullptr;
  *last = nullptr;
  // An empty first address means no range is set: success, with both outputs null.
  if (custom->ipFirst.empty()) return call.Finish(QRMS_S_OK);
  HandOut(call, "first", custom->ipFirst, first);
  HandOut(call, "last", custom->ipLast, last);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetIPRestrict(QRMSCusTemplateHandle handle,
                                                    const wchar_t* first, const wchar_t* last) {
  TEMPLATE_CALL("QRMSCusTemplate_SetIPRestrict", handle,
                "first=" + Quote(first) + " last=" + Quote(last));
  // Null for both addresses removes the range; a single null is rejected below.
  if (!first && !last) {
    custom->ipFirst.clear();
    custom->ipLast.clear();
    return call.Finish(QRMS_S_OK);
  }
  // Each address is checked on its own, and their order is not compared, so a last address below
  // the first is stored as given.
  if (!first || !last || !ValidIPv4(first) || !ValidIPv4(last))
    return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->ipFirst = first;
  custom->ipLast = last;
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_GetViewablePages(QRMSCusTemplateHandle handle,
                                                       wchar_t** pages) {
  TEMPLATE_CALL("QRMSCusTemplate_GetViewablePages", handle, "");
  if (!pages) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  *pages = nullptr;
  // No page list leaves the output null while still succeeding.
  if (!custom->viewablePages.empty()) HandOut(call, "pages", custom->viewablePages, pages);
  return call.Finish(QRMS_S_OK);
}

QRMS_RESULT QRMS_CALL QRMSCusTemplate_SetViewablePages(QRMSCusTemplateHandle handle,
                                                       const wchar_t* pages) {
  TEMPLATE_CALL("QRMSCusTemplate_SetViewablePages", handle, "pages=" + Quote(pages));
  if (!pages || !*pages) {
    custom->viewablePages.clear();
    return call.Finish(QRMS_S_OK);
  }
  // The list is validated in its converted form, but the caller's original wide string is what
  // gets stored.
  if (!ValidPageList(ToText16(pages))) return call.Finish(QRMS_E_INVALID_ARGUMENT);
  custom->viewablePages = pages;
  return call.Finish(QRMS_S_OK);
}

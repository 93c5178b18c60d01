// /showtemplates lists the issuers with their official and custom templates; /showencryption shows
// the policy of one protected file and the rights of each of its users.
#include "protection_operations.h"

#include "library_strings.h"
#include "name_sort.h"
#include "operation_report.h"
#include "unofficial_templates.h"

#include <vector>

namespace docseal {
namespace {

// Pairs one rights bit with the text shown for it; PrintRights lists a user's rights in the order
// of kRightTexts.
struct RightText {
  uint32_t bit;
  const wchar_t* text;
};

// Entry order is output order: a mask of VIEW and ANNOTATE prints "View document" then "Comment in
// the document", which is the order the custom-template test expects.
const RightText kRightTexts[] = {
    {QRMS_RIGHT_VIEW, L"View document"},
    {QRMS_RIGHT_PRINTLOW, L"Print with low resolution"},
    {QRMS_RIGHT_PRINTHIGH, L"Print with high resolution"},
    {QRMS_RIGHT_FILLFORM, L"Fill in a form"},
    {QRMS_RIGHT_ANNOTATE, L"Comment in the document"},
    {QRMS_RIGHT_ASSEMBLE, L"Manage pages and bookmarks"},
    {QRMS_RIGHT_MODIFY, L"Modify document"},
    {QRMS_RIGHT_EXTRACTACCESS, L"Content copying for accessibility"},
    {QRMS_RIGHT_EXTRACT, L"Extract the contents of the document"},
    {QRMS_RIGHT_RUNJAVASCRIPT, L"Run Java script"},
};

// ALL stands for every right and is shown alone.
std::vector<const wchar_t*> RightTexts(uint32_t rights) {
  // ALL is tested before the table, so a mask of ALL|VIEW|PRINTLOW gives only "Full control", not
  // three lines.
  if (rights & QRMS_RIGHT_ALL) return {L"Full control"};
  std::vector<const wchar_t*> texts;
  // Bits with no table entry print nothing. A zero mask gives an empty vector, so PrintRights
  // writes only the "Rights for" header.
  for (const RightText& entry : kRightTexts)
    if (rights & entry.bit) texts.push_back(entry.text);
  return texts;
}

// A listing line: plain on the console unless /silent, time-stamped in the log.
void ListLine(const ProtectorArgs& args, const std::wstring& text) {
  // The log line is written even under /silent; only the console copy is dropped.
  if (!args.silent) Console().Write(text);
  LogLine(L"%s", text);
}

// Sorts, prints each name after a tab and "----", then clears the vector so ShowTemplates can
// reuse it for the next issuer.
void PrintNames(const ProtectorArgs& args, std::vector<std::wstring>& names) {
  SortNames(names);
  for (const std::wstring& name : names) ListLine(args, Format(L"\t----%s\r\n", name));
  names.clear();
}

// A failed count or an empty folder returns before the header, so the unofficial-templates header
// appears only when the folder holds at least one template.
void ListCustomTemplates(const ProtectorArgs& args) {
  std::wstring folder;
  UnofficialTemplateFolder(folder);
  int32_t count = 0;
  if (QRMSCusTemplate_GetCount(folder.c_str(), &count) != QRMS_S_OK || count <= 0) return;
  ListLine(args, L"Names of rights policy unofficial templates:\r\n");
  std::vector<std::wstring> names;
  // Each template is loaded, named in the system language, and released before the next index; one
  // that will not load is skipped and does not stop the listing.
  for (int32_t index = 0; index < count; ++index) {
    QRMSCusTemplateHandle custom = nullptr;
    // A stored template that does not load is left out of the list.
    if (QRMSCusTemplate_Load(index, &custom, 0) != QRMS_S_OK || custom == nullptr) continue;
    names.push_back(TemplateDisplayName(custom, SystemLanguage()));
    QRMSCusTemplate_Release(custom);
  }
  PrintNames(args, names);
}

}  // namespace

// Returns 1 once every issuer is listed. At the first library failure it reports the error and
// returns 0, and lines already printed stay on the console and in the log.
int ShowTemplates(const ProtectorArgs& args, QRMSSealerHandle sealer) {
  int32_t issuers = 0;
  QRMS_RESULT result = QRMSSealer_GetIssuerCount(sealer, nullptr, &issuers);
  if (result != QRMS_S_OK) {
    ReportLibraryError(args, result);
    return 0;
  }
  std::vector<std::wstring> names;
  // With zero issuers the loop never runs, so not even the custom templates are listed; output is
  // empty and the result is still 1.
  for (int32_t k = 0; k < issuers; ++k) {
    std::wstring issuer;
    uint32_t length = 0;
    result = FetchTwoCallString(
        [&](wchar_t* buffer, uint32_t* size) {
          return QRMSSealer_GetIssuer(sealer, k, 0, buffer, size);
        },
        issuer, length);
    if (result != QRMS_S_OK) {
      ReportLibraryError(args, result);
      return 0;
    }
    ListLine(args, Format(L"Issuer of rights policy templates:%s\r\n", issuer));
    int32_t templates = 0;
    // args.sync is passed through, so /sync affects only the official-template count.
    result = QRMSSealer_GetTemplateCount(sealer, issuer.c_str(), args.sync, 0, &templates);
    if (result != QRMS_S_OK) {
      ReportLibraryError(args, result);
      return 0;
    }
    // The header needs at least one official template, but PrintNames and the custom listing still
    // run for an issuer that has none.
    if (templates != 0) ListLine(args, L"Names of rights policy official templates:\r\n");
    for (int32_t j = 0; j < templates; ++j) {
      std::wstring name;
      result = FetchTwoCallString(
          [&](wchar_t* buffer, uint32_t* size) {
            return QRMSSealer_GetTemplateName(sealer, j, issuer.c_str(), 0, buffer, size);
          },
          name, length);
      if (result != QRMS_S_OK) {
        ReportLibraryError(args, result);
        return 0;
      }
      names.push_back(name);
    }
    PrintNames(args, names);
    // Custom templates are listed once per issuer, so the same unofficial list repeats after every
    // issuer.
    ListCustomTemplates(args);
  }
  return 1;
}

// The console gets a time-stamped header with rights indented by spaces; the log gets an unstamped
// header with tab-indented rights.
void PrintRights(uint32_t rights, const std::wstring& user, bool silent) {
  const std::vector<const wchar_t*> texts = RightTexts(rights);
  if (!silent) {
    PrintTimestamped(L"Rights for %s\r\n", user);
    for (const wchar_t* text : texts) PrintPlain(L"                       %s\r\n", text);
  }
  LogRaw(L"Rights for %s\r\n", user);
  for (const wchar_t* text : texts) LogRaw(L"\t%s\r\n", text);
}

int ShowEncryption(const ProtectorArgs& args, QRMSEncryptInfoHandle info) {
  QRMS_RESULT result = QRMSEncryptInfo_SetSource(info, args.location.c_str());
  // Both path codes share one message; any other failure goes to ReportLibraryError.
  if (result == QRMS_E_INVALID_PATH || result == QRMS_E_OPEN_INFO) {
    Report(args, L"Invalid Path. The file may be not exist, or opened by another user.\r\n\r\n");
    return 0;
  }
  if (result != QRMS_S_OK) {
    ReportLibraryError(args, result);
    return 0;
  }
  uint32_t lcid = 0;
  LibraryString name;
  LibraryString description;
  result = QRMSEncryptInfo_GetIdentification(info, &lcid, name.out(), description.out());
  if (result == QRMS_E_NOT_PROTECTED) {
    Report(args, L"%s was not protected by RMS.\r\n\r\n", args.location);
    return 0;
  }
  if (result == QRMS_E_NOT_OWNER) {
    // The not-owner case skips Report: the console copy keeps its blank line, while LogLine writes
    // the bare sentence.
    if (!args.silent) PrintTimestamped(L"You are not the owner of this document.\r\n\r\n");
    LogLine(L"You are not the owner of this document.");
    return 0;
  }
  if (result != QRMS_S_OK) {
    ReportLibraryError(args, result);
    return 0;
  }
  // "Restricted Access" is the name checked for a customized policy; that message has two spaces
  // before "with", and the tests match it exactly.
  if (name.str() == L"Restricted Access")
    Report(args, L"%s encrypted  with a customized Rights Policy\r\n", args.location);
  else
    Report(args, L"%s encrypted with a Rights Policy Template named as \"%s\"\r\n", args.location,
           name.str());

  int32_t users = 0;
  // A failed user count counts as no users; the policy line is already out and the result is still
  // 1.
  if (QRMSEncryptInfo_GetUserCount(info, &users) != QRMS_S_OK) users = 0;
  for (int32_t i = 0; i < users; ++i) {
    LibraryString user;
    if (QRMSEncryptInfo_GetUser(info, i, user.out()) != QRMS_S_OK || user.get() == nullptr)
      continue;
    uint32_t rights = 0;
    // The result is ignored, so rights stays 0 on failure and only that user's header is printed.
    QRMSEncryptInfo_GetRight(info, user.get(), &rights);
    PrintRights(rights, user.str(), args.silent != 0);
  }
  return 1;
}

}  // namespace docseal

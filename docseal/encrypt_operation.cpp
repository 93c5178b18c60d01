// /encrypt: protects every file the library finds under the location with one policy.
#include "protection_operations.h"

#include "library_strings.h"
#include "operation_report.h"
#include "unofficial_templates.h"

namespace docseal {
namespace {

struct ResultLine {
  QRMS_RESULT code;
  const wchar_t* line;
};

const ResultLine kProtectLines[] = {
    {QRMS_S_OK, L"Encrypting files %d of %d - %s ... succeeded\r\n"},
    {QRMS_E_PASSWORD_PROTECTED, L"Encrypting files %d of %d - %s ... Skipped, file was protected by password.\r\n"},
    {QRMS_E_NOT_PDF, L"Encrypting files %d of %d - %s ... Skipped, file was not a PDF or corrupted.\r\n"},
    {QRMS_E_CANNOT_OPEN, L"Encrypting files %d of %d - %s ... Skipped, file could not be found or opened.\r\n"},
    {QRMS_E_UNSUPPORTED_SECURITY,
     L"Encrypting files %d of %d - %s ... Skipped, file was encrypted by some unsupported security handler.\r\n"},
    {QRMS_E_CERTIFICATE_ENCRYPTED,
     L"Encrypting files %d of %d - %s ... Skipped, file was encrypted by digital certificate.\r\n"},
    {QRMS_E_ALREADY_PROTECTED, L"Encrypting files %d of %d - %s ... Skipped, file was already protected by RMS.\r\n"},
    {QRMS_E_SIGNED, L"Encrypting files %d of %d - %s ... Skipped, file was digitally signed.\r\n"},
    {QRMS_E_FILE_ACCESS,
     L"Encrypting files %d of %d - %s ... Failed, an error occurred while accessing the file. Please make sure the "
     L"user has write privileges and the file is not in use.\r\n"},
    {QRMS_E_EXCEPTION, L"Encrypting files %d of %d - %s ... Failed, an unknown exception occurred.\r\n"},
    {QRMS_E_GET_ATTRIBUTES, L"Encrypting files %d of %d - %s ... Failed, cannot get the file attributes.\r\n"},
    {QRMS_E_PRESERVE_ATTRIBUTES,
     L"Encrypting files %d of %d - %s ... Failed, cannot preserve the file attributes.\r\n"},
    {QRMS_E_XFA, L"Encrypting files %d of %d - %s ... Failed, cannot encrypt XFA file.\r\n"},
    {QRMS_E_SHARED_REVIEW,
     L"Encrypting files %d of %d - %s ... Failed, cannot encrypt PDF file for shared review.\r\n"},
    {QRMS_E_ATTACHMENT_ONLY,
     L"Encrypting files %d of %d - %s ... Failed, cannot encrypt only encrypted attachment file.\r\n"},
    {QRMS_E_UNKNOWN, L"Encrypting files %d of %d - %s ... Failed, an unknown error occurred.\r\n"},
};

// The templates this run holds: the ad-hoc one (its file goes too) and a stored one it loaded.
struct RunTemplates {
  QRMSCusTemplateHandle adHoc = nullptr;
  QRMSCusTemplateHandle stored = nullptr;

  ~RunTemplates() {
    if (adHoc) {
      QRMSCusTemplate_DeleteFile(adHoc);
      QRMSCusTemplate_Release(adHoc);
    }
    if (stored) QRMSCusTemplate_Release(stored);
  }
};

}  // namespace

int EncryptFiles(const ProtectorArgs& args, QRMSSealerHandle sealer) {
  const QRMS_RESULT source = QRMSSealer_SetSource(sealer, args.location.c_str());
  if (source == QRMS_E_INVALID_PATH) {
    Report(args, L"Invalid Path. Please specify /encrypt\r\n\r\n");
    return 0;
  }
  if (source != QRMS_S_OK) {
    ReportLibraryError(args, source);
    return 0;
  }
  int32_t count = 0;
  QRMSSealer_GetFileCount(sealer, &count);
  if (count < 0) count = 0;
  ReportScanning(args, count);

  RunTemplates templates;
  QRMS_RESULT policy = QRMS_S_OK;
  if (args.adHoc) {
    if (MakeAdHocTemplate(args.users, args.rights, templates.adHoc) != QRMS_S_OK) {
      Report(args, L"Unexpected parameter. Please verify the arguments and run the tool again.\r\n\r\n");
      return 0;
    }
    policy = QRMSSealer_SetTemplateII(sealer, args.issuer.c_str(), templates.adHoc, 0);
  } else if (FindUnofficialTemplate(args.templateName, templates.stored)) {
    policy = QRMSSealer_SetTemplateII(sealer, args.issuer.c_str(), templates.stored, 0);
  } else {
    policy = QRMSSealer_SetTemplate(sealer, args.issuer.c_str(), args.templateName.c_str(), 0);
  }
  if (policy != QRMS_S_OK) {
    if (policy == QRMS_E_TEMPLATE_NOT_FOUND)
      Report(args, L"Cannot find the template name. Please make sure the template name is correct.\r\n\r\n");
    else
      ReportLibraryError(args, policy);
    return 0;
  }
  QRMSSealer_SetDynamicRevoked(sealer, args.revoke);

  int succeeded = 0;
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    std::wstring path;
    uint32_t length = 0;
    const QRMS_RESULT fetched = FetchTwoCallString(
        [&](wchar_t* buffer, uint32_t* size) { return QRMSSealer_GetFile(sealer, i, buffer, size); }, path, length);
    if (fetched != QRMS_S_OK || length == 0 || length > kMaxLibraryString) {
      // Not reported per file, but the file was not protected.
      failed = true;
      continue;
    }
    QRMSSealer_SetPreserveFileAttr(sealer, args.preserveAttributes);
    QRMSSealer_SetMicrosoftIRMVersion(sealer, args.microsoftIrmV1 ? 1 : 2);
    QRMSSealer_SetHighStrengthAlgorithm(sealer, args.highStrength);
    const QRMS_RESULT result = QRMSSealer_Protect(sealer, i, 0);
    if (result == QRMS_S_OK)
      ++succeeded;
    else
      failed = true;
    const ResultLine* line = nullptr;
    for (const ResultLine& entry : kProtectLines)
      if (entry.code == result) line = &entry;
    if (line) {
      Report(args, line->line, i + 1, count, path);
    } else {
      Report(args, L"Encrypting files %d of %d - %s ... failed.\r\n", i + 1, count, path);
      PrintLibraryError(result);
      LogLibraryError(result);
    }
  }
  ReportSummary(args, succeeded, count);
  return failed ? 0 : 1;
}

}  // namespace docseal

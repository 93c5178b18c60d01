// /encrypt: protects every file the library finds under the location with one policy.
#include "protection_operations.h"

#include "file_batch.h"
#include "operation_report.h"
#include "unofficial_templates.h"

#include <iterator>

namespace docseal {
namespace {

// The result table for /encrypt. Each format takes the file's number, the file count and the path.
// A result with no entry here is reported with otherLine, followed by the library's text for it.
const ResultLine kProtectLines[] = {
    {QRMS_S_OK, L"Encrypting files %d of %d - %s ... succeeded\r\n"},
    {QRMS_E_PASSWORD_PROTECTED,
     L"Encrypting files %d of %d - %s ... Skipped, file was protected by password.\r\n"},
    {QRMS_E_NOT_PDF,
     L"Encrypting files %d of %d - %s ... Skipped, file was not a PDF or corrupted.\r\n"},
    {QRMS_E_CANNOT_OPEN,
     L"Encrypting files %d of %d - %s ... Skipped, file could not be found or opened.\r\n"},
    {QRMS_E_UNSUPPORTED_SECURITY,
     L"Encrypting files %d of %d - %s ... Skipped, file was encrypted by some unsupported security "
     L"handler.\r\n"},
    {QRMS_E_CERTIFICATE_ENCRYPTED,
     L"Encrypting files %d of %d - %s ... Skipped, file was encrypted by digital certificate.\r\n"},
    {QRMS_E_ALREADY_PROTECTED,
     L"Encrypting files %d of %d - %s ... Skipped, file was already protected by RMS.\r\n"},
    {QRMS_E_SIGNED, L"Encrypting files %d of %d - %s ... Skipped, file was digitally signed.\r\n"},
    {QRMS_E_FILE_ACCESS,
     L"Encrypting files %d of %d - %s ... Failed, an error occurred while accessing the file. "
     L"Please make sure the "
     L"user has write privileges and the file is not in use.\r\n"},
    {QRMS_E_EXCEPTION,
     L"Encrypting files %d of %d - %s ... Failed, an unknown exception occurred.\r\n"},
    {QRMS_E_GET_ATTRIBUTES,
     L"Encrypting files %d of %d - %s ... Failed, cannot get the file attributes.\r\n"},
    {QRMS_E_PRESERVE_ATTRIBUTES,
     L"Encrypting files %d of %d - %s ... Failed, cannot preserve the file attributes.\r\n"},
    {QRMS_E_XFA, L"Encrypting files %d of %d - %s ... Failed, cannot encrypt XFA file.\r\n"},
    {QRMS_E_SHARED_REVIEW,
     L"Encrypting files %d of %d - %s ... Failed, cannot encrypt PDF file for shared review.\r\n"},
    {QRMS_E_ATTACHMENT_ONLY,
     L"Encrypting files %d of %d - %s ... Failed, cannot encrypt only encrypted attachment "
     L"file.\r\n"},
    {QRMS_E_UNKNOWN, L"Encrypting files %d of %d - %s ... Failed, an unknown error occurred.\r\n"},
};

// The templates this run holds: the ad-hoc one (its file goes too) and a stored one it loaded.
struct RunTemplates {
  // Made by MakeAdHocTemplate from /user and /rights. The destructor deletes its file and then
  // releases it.
  QRMSCusTemplateHandle adHoc = nullptr;
  // Loaded by FindUnofficialTemplate. The destructor only releases it and deletes no file.
  QRMSCusTemplateHandle stored = nullptr;

  // Runs when EncryptFiles returns, which is after ProcessFiles, so the template handed to the
  // sealer lives through every Protect call.
  ~RunTemplates() {
    if (adHoc) {
      QRMSCusTemplate_DeleteFile(adHoc);
      QRMSCusTemplate_Release(adHoc);
    }
    if (stored) QRMSCusTemplate_Release(stored);
  }
};

}  // namespace

// Order: scan the location, set one policy on the sealer, set revocation, then protect file by
// file. Returns 0 when the scan, the template or any file fails.
int EncryptFiles(const ProtectorArgs& args, QRMSSealerHandle sealer) {
  FileBatch batch;
  batch.invalidPath = L"Invalid Path. Please specify /encrypt\r\n\r\n";
  batch.setSource = [&](const wchar_t* location) { return QRMSSealer_SetSource(sealer, location); };
  batch.getFileCount = [&](int32_t* count) { return QRMSSealer_GetFileCount(sealer, count); };
  batch.getFile = [&](int32_t index, wchar_t* buffer, uint32_t* length) {
    return QRMSSealer_GetFile(sealer, index, buffer, length);
  };
  batch.process = [&](int32_t index) {
    // Runs before every file, so the attribute, IRM-version and algorithm options go with each
    // Protect call. The IRM version is 1 with /microsoftirmv1, otherwise 2.
    QRMSSealer_SetPreserveFileAttr(sealer, args.preserveAttributes);
    QRMSSealer_SetMicrosoftIRMVersion(sealer, args.microsoftIrmV1 ? 1 : 2);
    QRMSSealer_SetHighStrengthAlgorithm(sealer, args.highStrength);
    return QRMSSealer_Protect(sealer, index, 0);
  };
  batch.lines = kProtectLines;
  batch.lineCount = std::size(kProtectLines);
  batch.otherLine = L"Encrypting files %d of %d - %s ... failed.\r\n";

  int32_t count = 0;
  // Scanning comes first, so an invalid location stops the run before any template is built.
  // ScanSource has already reported why. A count of 0 still goes on and ends with an all-zero
  // summary.
  if (!ScanSource(args, batch, count)) return 0;

  RunTemplates templates;
  QRMS_RESULT policy = QRMS_S_OK;
  // The policy comes from one of three places. If /user or /rights were given, an ad-hoc template
  // is built from them. Otherwise, a stored template is used if FindUnofficialTemplate finds the
  // name. If neither applies, the name is passed to the library to look up.
  if (args.adHoc) {
    if (MakeAdHocTemplate(args.users, args.rights, templates.adHoc) != QRMS_S_OK) {
      Report(args,
             L"Unexpected parameter. Please verify the arguments and run the tool again.\r\n\r\n");
      return 0;
    }
    policy = QRMSSealer_SetTemplateII(sealer, args.issuer.c_str(), templates.adHoc, 0);
  } else if (FindUnofficialTemplate(args.templateName, templates.stored)) {
    policy = QRMSSealer_SetTemplateII(sealer, args.issuer.c_str(), templates.stored, 0);
  } else {
    policy = QRMSSealer_SetTemplate(sealer, args.issuer.c_str(), args.templateName.c_str(), 0);
  }
  // A missing template gets its own message; any other refusal is reported with the library's
  // text. Either way no file is touched.
  if (policy != QRMS_S_OK) {
    if (policy == QRMS_E_TEMPLATE_NOT_FOUND)
      Report(
          args,
          L"Cannot find the template name. Please make sure the template name is correct.\r\n\r\n");
    else ReportLibraryError(args, policy);
    return 0;
  }
  // Set only after a policy was accepted.
  QRMSSealer_SetDynamicRevoked(sealer, args.revoke);

  // 1 only when every file counted by the scan succeeded.
  return ProcessFiles(args, batch, count);
}

}  // namespace docseal

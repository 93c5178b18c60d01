// /decrypt: removes the protection from every file the library finds under the location.
#include "protection_operations.h"

#include "library_strings.h"
#include "operation_report.h"

namespace docseal {
namespace {

struct ResultLine {
  QRMS_RESULT code;
  const wchar_t* line;
};

// Wording and capitals differ from the encryption lines of the same codes on purpose.
const ResultLine kDecryptLines[] = {
    {QRMS_S_OK, L"Decrypting files %d of %d - %s ... Succeeded\r\n"},
    {QRMS_E_NOT_PDF, L"Decrypting files %d of %d - %s ... Failed, file was corrupted.\r\n"},
    {QRMS_E_FILE_ACCESS,
     L"Decrypting files %d of %d - %s ... Failed, Error occurred while accessing the file. Please make sure the user "
     L"has write privileges and the file is not in use.\r\n"},
    {QRMS_E_EXCEPTION, L"Decrypting files %d of %d - %s ... Failed, An unknown exception occurred.\r\n"},
    {QRMS_E_GET_ATTRIBUTES, L"Decrypting files %d of %d - %s ... Failed, Cannot get the file attributes.\r\n"},
    {QRMS_E_PRESERVE_ATTRIBUTES,
     L"Decrypting files %d of %d - %s ... Failed, Cannot preserve the file attributes.\r\n"},
    {QRMS_E_NOT_PROTECTED, L"Decrypting files %d of %d - %s ... Skipped, file was not protected by RMS.\r\n"},
    {QRMS_E_NO_OWNER_RIGHT,
     L"Decrypting files %d of %d - %s ... Failed, You have not been granted the OWNER right to complete the "
     L"decryption.\r\n"},
    {QRMS_E_FILE_REVOKED,
     L"Decrypting files %d of %d - %s ... Failed, you cannot decrypt this file. Because this file has been "
     L"revoked.\r\n"},
    {QRMS_E_CERTIFICATE_REVOKED,
     L"Decrypting files %d of %d - %s ... Failed, you don't have permission to decrypt this file. Because your "
     L"certificate has been revoked.\r\n"},
    {QRMS_E_ATTACHMENT_ONLY,
     L"Decrypting files %d of %d - %s ... Failed, you cannot decrypt this file. Because this file only encrypted "
     L"attachment.\r\n"},
    {QRMS_E_UNKNOWN, L"Decrypting files %d of %d - %s ... Failed, An unknown error occurred.\r\n"},
};

}  // namespace

int DecryptFiles(const ProtectorArgs& args, QRMSDecryptorHandle decryptor) {
  const QRMS_RESULT source = QRMSDecryptor_SetSource(decryptor, args.location.c_str());
  if (source == QRMS_E_INVALID_PATH) {
    Report(args, L"Invalid Path. Please specify /decrypt\r\n\r\n");
    return 0;
  }
  if (source != QRMS_S_OK) {
    ReportLibraryError(args, source);
    return 0;
  }
  int32_t count = 0;
  QRMSDecryptor_GetFileCount(decryptor, &count);
  if (count < 0) count = 0;
  ReportScanning(args, count);

  int succeeded = 0;
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    std::wstring path;
    uint32_t length = 0;
    const QRMS_RESULT fetched = FetchTwoCallString(
        [&](wchar_t* buffer, uint32_t* size) { return QRMSDecryptor_GetFile(decryptor, i, buffer, size); }, path,
        length);
    if (fetched != QRMS_S_OK || length == 0 || length > kMaxLibraryString) {
      failed = true;
      continue;
    }
    QRMSDecryptor_SetPreserveFileAttr(decryptor, args.preserveAttributes);
    const QRMS_RESULT result = QRMSDecryptor_Decrypt(decryptor, i, 0);
    if (result == QRMS_S_OK)
      ++succeeded;
    else
      failed = true;
    const ResultLine* line = nullptr;
    for (const ResultLine& entry : kDecryptLines)
      if (entry.code == result) line = &entry;
    if (line) {
      Report(args, line->line, i + 1, count, path);
    } else {
      Report(args, L"Decrypting files %d of %d - %s ... Failed.\r\n", i + 1, count, path);
      PrintLibraryError(result);
      LogLibraryError(result);
    }
  }
  ReportSummary(args, succeeded, count);
  return failed ? 0 : 1;
}

}  // namespace docseal

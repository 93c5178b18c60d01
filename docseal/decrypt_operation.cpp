// /decrypt: removes the protection from every file the library finds under the location.
#include "protection_operations.h"

#include "file_batch.h"

#include <iterator>

namespace docseal {
namespace {

// Wording and capitals differ from the encryption lines of the same codes on purpose.
const ResultLine kDecryptLines[] = {
    {QRMS_S_OK, L"Decrypting files %d of %d - %s ... Succeeded\r\n"},
    {QRMS_E_NOT_PDF, L"Decrypting files %d of %d - %s ... Failed, file was corrupted.\r\n"},
    {QRMS_E_FILE_ACCESS,
     L"Decrypting files %d of %d - %s ... Failed, Error occurred while accessing the file. Please "
     L"make sure the user "
     L"has write privileges and the file is not in use.\r\n"},
    {QRMS_E_EXCEPTION,
     L"Decrypting files %d of %d - %s ... Failed, An unknown exception occurred.\r\n"},
    {QRMS_E_GET_ATTRIBUTES,
     L"Decrypting files %d of %d - %s ... Failed, Cannot get the file attributes.\r\n"},
    {QRMS_E_PRESERVE_ATTRIBUTES,
     L"Decrypting files %d of %d - %s ... Failed, Cannot preserve the file attributes.\r\n"},
    {QRMS_E_NOT_PROTECTED,
     L"Decrypting files %d of %d - %s ... Skipped, file was not protected by RMS.\r\n"},
    {QRMS_E_NO_OWNER_RIGHT,
     L"Decrypting files %d of %d - %s ... Failed, You have not been granted the OWNER right to "
     L"complete the "
     L"decryption.\r\n"},
    {QRMS_E_FILE_REVOKED,
     L"Decrypting files %d of %d - %s ... Failed, you cannot decrypt this file. Because this file "
     L"has been "
     L"revoked.\r\n"},
    {QRMS_E_CERTIFICATE_REVOKED,
     L"Decrypting files %d of %d - %s ... Failed, you don't have permission to decrypt this file. "
     L"Because your "
     L"certificate has been revoked.\r\n"},
    {QRMS_E_ATTACHMENT_ONLY,
     L"Decrypting files %d of %d - %s ... Failed, you cannot decrypt this file. Because this file "
     L"only encrypted "
     L"attachment.\r\n"},
    {QRMS_E_UNKNOWN, L"Decrypting files %d of %d - %s ... Failed, An unknown error occurred.\r\n"},
};

}  // namespace

// Fills a FileBatch whose callbacks each forward to one decryptor call, then lets the shared batch
// helpers do the work: when ScanSource returns false the result is 0 and no file is processed,
// otherwise ProcessFiles decides it.
int DecryptFiles(const ProtectorArgs& args, QRMSDecryptorHandle decryptor) {
  FileBatch batch;
  batch.invalidPath = L"Invalid Path. Please specify /decrypt\r\n\r\n";
  // The lambdas capture by reference; args and decryptor outlive them because batch is local to
  // this call.
  batch.setSource = [&](const wchar_t* location) {
    return QRMSDecryptor_SetSource(decryptor, location);
  };
  batch.getFileCount = [&](int32_t* count) { return QRMSDecryptor_GetFileCount(decryptor, count); };
  batch.getFile = [&](int32_t index, wchar_t* buffer, uint32_t* length) {
    return QRMSDecryptor_GetFile(decryptor, index, buffer, length);
  };
  batch.process = [&](int32_t index) {
    // The attribute setting is passed again before every file, so each decrypt follows
    // args.preserveAttributes.
    QRMSDecryptor_SetPreserveFileAttr(decryptor, args.preserveAttributes);
    return QRMSDecryptor_Decrypt(decryptor, index, 0);
  };
  batch.lines = kDecryptLines;
  // std::size takes the count from the table itself, 12 rows now, so the two cannot drift apart.
  batch.lineCount = std::size(kDecryptLines);
  // It has the same %d of %d - %s fields as the table rows, but gives no reason.
  batch.otherLine = L"Decrypting files %d of %d - %s ... Failed.\r\n";

  int32_t count = 0;
  if (!ScanSource(args, batch, count)) return 0;
  return ProcessFiles(args, batch, count);
}

}  // namespace docseal

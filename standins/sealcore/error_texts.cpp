/*
 * Maps each result code the library returns to one fixed English sentence. The kErrors table pairs
 * codes with texts, and ErrorText scans it from the top, returning the text of the first matching
 * row or null when no row matches. The texts are string literals with static storage, so a
 * returned pointer stays valid for the whole run and is never freed by the caller.
 */
#include "error_texts.h"

namespace sealcore {
namespace {

// One row of the table: a result code and the wide-character literal that describes it.
struct ErrorEntry {
  QRMS_RESULT code;
  const wchar_t* text;
};

// Row order does not matter to the look-up, but a code listed twice would only ever yield its
// first text; a new result code needs one new row here.
const ErrorEntry kErrors[] = {
    {QRMS_S_OK, L"The operation completed successfully."},
    {QRMS_E_ALREADY_INITIALIZED, L"The protection library has already been initialized."},
    {QRMS_E_UNKNOWN, L"An unknown error occurred."},
    {QRMS_E_INVALID_PATH, L"The path does not exist or cannot be read."},
    {QRMS_E_TEMPLATE_NOT_FOUND, L"The rights policy template was not found."},
    {QRMS_E_PASSWORD_PROTECTED, L"The file is protected by a password."},
    {QRMS_E_NOT_PDF, L"The file is not a PDF file or is corrupted."},
    {QRMS_E_CANNOT_OPEN, L"The file could not be found or opened."},
    {QRMS_E_UNSUPPORTED_SECURITY, L"The file is encrypted by an unsupported security handler."},
    {QRMS_E_CERTIFICATE_ENCRYPTED, L"The file is encrypted by a digital certificate."},
    {QRMS_E_ALREADY_PROTECTED, L"The file is already protected by RMS."},
    {QRMS_E_SIGNED, L"The file is digitally signed."},
    {QRMS_E_FILE_ACCESS, L"The file could not be read or written."},
    {QRMS_E_EXCEPTION, L"An unexpected exception occurred."},
    {QRMS_E_GET_ATTRIBUTES, L"The file attributes could not be read."},
    {QRMS_E_PRESERVE_ATTRIBUTES, L"The file attributes could not be preserved."},
    {QRMS_E_NOT_PROTECTED, L"The file is not protected by RMS."},
    {QRMS_E_NO_OWNER_RIGHT, L"The user has not been granted the OWNER right."},
    {QRMS_E_XFA, L"XFA forms cannot be protected."},
    {QRMS_E_OPEN_INFO, L"The protection information of the file could not be read."},
    {QRMS_E_NOT_OWNER, L"The user is not the owner of the document."},
    {QRMS_E_SHARED_REVIEW, L"Files prepared for shared review cannot be protected."},
    {QRMS_E_FILE_REVOKED, L"The content of the file has been revoked."},
    {QRMS_E_CERTIFICATE_REVOKED, L"The user's certificate has been revoked."},
    {QRMS_E_ATTACHMENT_ONLY, L"Only the attachments of the file are encrypted."},
    {QRMS_E_NOT_INITIALIZED, L"The protection library has not been initialized."},
    {QRMS_E_INVALID_ARGUMENT, L"An argument is missing or not valid."},
    {QRMS_E_INVALID_HANDLE, L"The handle is not valid."},
    {QRMS_E_OUT_OF_MEMORY, L"Not enough memory."},
    {QRMS_E_BUFFER_TOO_SMALL, L"The buffer is too small."},
    {QRMS_E_INDEX_OUT_OF_RANGE, L"The index is out of range."},
    {QRMS_E_STORE_UNAVAILABLE, L"The local rights store cannot be read or created."},
    {QRMS_E_NO_MESSAGE, L"There is no message for this code in this language."},
    {QRMS_E_TEMPLATE_FILE, L"The custom template file cannot be read or written."},
    {QRMS_E_NO_SOURCE, L"No source has been set."},
};

}  // namespace

// A linear scan; with a few dozen rows it costs little, and there is no sorted order or index to
// keep in step with the rows.
const wchar_t* ErrorText(QRMS_RESULT code) {
  for (const ErrorEntry& entry : kErrors)
    if (entry.code == code) return entry.text;
  // Reached for any code without a row, so callers must test the result before using it as text.
  return nullptr;
}

}  // namespace sealcore

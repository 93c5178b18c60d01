/*
 * Turns a protection-library result code into its US English text and shows that text in a message
 * box. Nothing is shown when the library has no text for the code.
 */
#include "library_errors.h"

#include "application.h"
#include "sealcore.h"

#include <vector>

bool GetLibraryErrorText(uint32_t code, CString& text) {
  text.Empty();
  uint32_t length = 0;
  if (QRMS_GetErrorMessage(code, QRMS_LANGUAGE_ENGLISH_US, nullptr, &length) != QRMS_S_OK ||
      length == 0 || length > (1u << 20))
    return false;
  std::vector<wchar_t> buffer(length, L'\0');
  if (QRMS_GetErrorMessage(code, QRMS_LANGUAGE_ENGLISH_US, buffer.data(), &length) != QRMS_S_OK)
    return false;
  // Forces a terminator at the end, whatever the library wrote into the buffer.
  buffer.back() = L'\0';
  text = buffer.data();
  return true;
}

void ShowLibraryError(uint32_t code) {
  CString text;
  if (GetLibraryErrorText(code, text)) ShowMessageBox(nullptr, text, nullptr, MB_OK, 0);
}

/*
 * Copies strings handed out by the library into CString and formats string-table messages for the
 * program's message box.
 */
#include "watermark_text.h"

#include <cstdarg>

CString TakeLibraryText(const std::function<QRMS_RESULT(wchar_t**)>& getter) {
  wchar_t* text = nullptr;
  const QRMS_RESULT result = getter(&text);
  // Text is copied only when the getter succeeds and gave a buffer; any buffer handed out is freed
  // even after a failure.
  CString copy = result == 0 && text ? CString(text) : CString();
  if (text) QRMS_ReleaseBuffer(text);
  return copy;
}

int ShowFormattedMessage(HWND owner, UINT id, UINT flags, ...) {
  CString format;
  format.LoadString(id);
  va_list args;
  va_start(args, flags);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  return ShowMessageBox(owner, text, nullptr, flags, id);
}

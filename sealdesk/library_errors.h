// The protection library's own text for a result code, shown in the program's one message box.
#ifndef SEALSUITE_SEALDESK_LIBRARY_ERRORS_H
#define SEALSUITE_SEALDESK_LIBRARY_ERRORS_H

#include "wide_text.h"

#include <cstdint>

// The text of code in English; false (text empty) when the library has none.
bool GetLibraryErrorText(uint32_t code, CString& text);
// Shows the text (OK, no icon); shows nothing when the library has no text for the code.
void ShowLibraryError(uint32_t code);

#endif

// Texts of the watermark windows: strings handed out by the library and formatted messages from
// the string table, shown through the program's one message box.
#ifndef SEALSUITE_SEALDESK_WATERMARK_TEXT_H
#define SEALSUITE_SEALDESK_WATERMARK_TEXT_H

#include "sealcore.h"
#include "winframe.h"

#include <functional>

// Runs a getter that hands out a library string, copies the string and frees it; empty on failure.
CString TakeLibraryText(const std::function<QRMS_RESULT(wchar_t**)>& getter);

// String id formatted printf-style with the arguments, shown with flags; returns the button chosen.
int ShowFormattedMessage(HWND owner, UINT id, UINT flags, ...);

#endif

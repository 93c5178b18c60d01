// Small window helpers of the editor: list theming, the visual-style test, centring a window over
// another and ANSI conversion.
#ifndef SEALSUITE_SEALDESK_UI_HELPERS_H
#define SEALSUITE_SEALDESK_UI_HELPERS_H

#include <windows.h>

// Gives a list view the explorer look when themes are available; 1 when nothing was to be done.
int ApplyExplorerTheme(HWND list);
bool IsVisualStyleActive();
// Centres window over parent, kept inside the desktop's left, right and bottom edges; 0 when
// either is missing.
int CenterWindowOver(HWND parent, HWND window);
// The text in the ANSI code page, zero-terminated, in a new buffer the caller frees with delete[];
// the result is also stored in *out.
char* ToAnsi(char** out, const wchar_t* text);

// The brush a control's parent gives it for ctlColor (WM_CTLCOLORBTN, WM_CTLCOLORSTATIC), for an
// owner-drawn control's background; the button face when the parent gives none.
HBRUSH ParentBackground(HWND control, HDC dc, UINT ctlColor);

// The centred position alone, for a desktop rectangle (no window needed).
POINT CenteredPosition(const RECT& parent, const RECT& window, const RECT& desktop);

#endif

// Keyboard moves that the dialog manager does not make for a dialog whose controls include a tab
// control holding its pages as children (WS_TABSTOP with WS_EX_CONTROLPARENT): the dialog manager
// walks into such a control but never stops on it, so without these the tabs could not be reached
// or switched from the keyboard.
#ifndef SEALSUITE_WINFRAME_DIALOG_KEYS_H
#define SEALSUITE_WINFRAME_DIALOG_KEYS_H

#include <windows.h>

// Tab and Shift+Tab stop on such a control as well as on the controls inside it; Ctrl+Tab,
// Ctrl+PageDown, Ctrl+Shift+Tab and Ctrl+PageUp switch its pages, with the notifications a click
// on a tab raises. True when the key was used.
bool HandleNavigationKey(const MSG* msg);

// The page step a key asks of a window holding pages: 1 for Ctrl+Tab and Ctrl+PageDown, -1 for
// Ctrl+Shift+Tab and Ctrl+PageUp, 0 for any other key and for a control that wants the key itself.
int PageSwitchStep(const MSG* msg);

// Enter on a control that does not take it presses the dialog's default button, as the dialog
// manager does, but finds that button among the dialog's own controls: the dialog manager looks
// through every window inside the dialog, where a control of a page may bear the same number (the
// fields of an IP address control are all numbered 1, as OK is) and, disabled, swallow the key.
// True when the key was used.
bool PressDefaultButton(HWND dialog, const MSG* msg);

// Gives the keyboard to a control as the dialog manager does for Tab: through WM_NEXTDLGCTL to the
// dialog that handles the control's keys (a page inside a sheet hands them to the sheet), so that
// an edit's text is selected and a focused push button is the default one while it has the
// keyboard.
void GiveFocus(HWND control);

// When a page was hidden under the keyboard (a tab chosen by click or by Ctrl+Tab), gives the
// keyboard to the first control of the page shown now, or to the tabs when that page has none, and
// sends a key of msg that was aimed at the hidden control to that one instead: no key may reach a
// control that cannot be seen. The modal loops call it for every message they take.
void KeepKeyboardOnShownPage(HWND root, MSG* msg);

// Enables or disables control. A window disabled while it or a window inside it has the keyboard
// drops it, and no key reaches the dialog until a click: the keyboard goes first to fallback or,
// when fallback cannot take it, to the next tab stop.
void EnableKeepingKeyboard(HWND control, bool enable, HWND fallback);

// The tab stop after (or before) the one holding from, in the order Tab visits them in root,
// wrapping at the ends; the first (or last) when from is none of them; null when there is none.
HWND NextTabStop(HWND root, HWND from, bool previous);

#endif

#include "dialog_keys.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

LONG_PTR Style(HWND hwnd) { return ::GetWindowLongPtrW(hwnd, GWL_STYLE); }

bool Usable(HWND hwnd) { return (Style(hwnd) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

bool IsControlParent(HWND hwnd) {
  return (::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

bool HasClass(HWND hwnd, const wchar_t* name) {
  wchar_t found[32] = {};
  ::GetClassNameW(hwnd, found, 32);
  return _wcsicmp(found, name) == 0;
}

HWND KeyDialogOf(HWND control) {
  HWND dialog = ::GetParent(control);
  while (dialog && !HasClass(dialog, L"#32770")) dialog = ::GetParent(dialog);
  // A dialog that is a control of the dialog around it (a sheet's page) is walked by that one.
  while (dialog && IsControlParent(dialog) && (Style(dialog) & WS_CHILD)) {
    HWND outer = ::GetParent(dialog);
    if (!outer || !HasClass(outer, L"#32770")) break;
    dialog = outer;
  }
  return dialog;
}

// A control that holds controls and is a tab stop itself. Dialogs inside dialogs (pages) hold
// controls too, but are never stops.
bool IsTabStopContainer(HWND hwnd) {
  return IsControlParent(hwnd) && (Style(hwnd) & WS_TABSTOP) && !HasClass(hwnd, L"#32770");
}

bool IsTabStop(HWND hwnd) {
  if (!(Style(hwnd) & WS_TABSTOP)) return false;
  return !IsControlParent(hwnd) || IsTabStopContainer(hwnd);
}

// In the dialog manager's order: children in z-order, each container before what it holds.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!Usable(child)) continue;
    if (IsTabStop(child)) stops.push_back(child);
    if (IsControlParent(child)) CollectTabStops(child, stops);
  }
}

// The first usable window below parent that the test accepts.
template <class Test>
HWND FindDescendant(HWND parent, Test test) {
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!Usable(child)) continue;
    if (test(child)) return child;
    if (HWND found = FindDescendant(child, test)) return found;
  }
  return nullptr;
}

// True when a dialog below root (a page) holds the control.
bool InsidePage(HWND control, HWND root) {
  for (HWND at = ::GetParent(control); at && at != root; at = ::GetParent(at))
    if (HasClass(at, L"#32770")) return true;
  return false;
}

HWND PageTabControl(HWND root) {
  return FindDescendant(
      root, [](HWND hwnd) { return IsTabStopContainer(hwnd) && HasClass(hwnd, WC_TABCONTROLW); });
}

bool SendTabNotification(HWND tab, UINT code) {
  const UINT_PTR id = static_cast<UINT_PTR>(::GetDlgCtrlID(tab));
  NMHDR header = {tab, id, code};
  return ::SendMessageW(::GetParent(tab), WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header)) != 0;
}

// Moves to the next or previous tab, wrapping, as a click on that tab would.
void SwitchTab(HWND root, HWND tab, int step) {
  const int count = static_cast<int>(::SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  if (count < 2) return;
  const int current = std::max(0, static_cast<int>(::SendMessageW(tab, TCM_GETCURSEL, 0, 0)));
  const bool focusOnTab = ::GetFocus() == tab;
  // A parent that answers TRUE keeps the page it shows.
  if (SendTabNotification(tab, TCN_SELCHANGING)) return;
  ::SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>((current + step + count) % count), 0);
  SendTabNotification(tab, TCN_SELCHANGE);
  // The keyboard stays on the tabs when it was there, else it moves into the new page.
  HWND next = focusOnTab ? tab : NextTabStop(root, tab, false);
  GiveFocus(next && ::IsChild(tab, next) ? next : tab);
}

}  // namespace

void GiveFocus(HWND control) {
  if (!control) return;
  if (HWND dialog = KeyDialogOf(control))
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  else ::SetFocus(control);
}

void KeepKeyboardOnShownPage(HWND root, MSG* msg) {
  HWND focus = ::GetFocus();
  if (!root || !focus || !::IsChild(root, focus) || ::IsWindowVisible(focus)) return;
  HWND tabs = FindDescendant(root, [](HWND hwnd) { return HasClass(hwnd, WC_TABCONTROLW); });
  HWND next = NextTabStop(root, tabs, false);
  if (tabs && (!next || !InsidePage(next, root))) next = tabs;
  if (next) GiveFocus(next);
  else ::SetFocus(root);
  const bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
  if (key && msg->hwnd == focus) msg->hwnd = ::GetFocus();
}

void EnableKeepingKeyboard(HWND control, bool enable, HWND fallback) {
  HWND focus = ::GetFocus();
  if (!enable && focus && (focus == control || ::IsChild(control, focus))) {
    auto canTake = [control](HWND hwnd) {
      return hwnd && hwnd != control && !::IsChild(control, hwnd) && ::IsWindowVisible(hwnd) &&
             ::IsWindowEnabled(hwnd);
    };
    HWND next =
        canTake(fallback) ? fallback : NextTabStop(::GetAncestor(control, GA_ROOT), control, false);
    if (canTake(next)) GiveFocus(next);
  }
  ::EnableWindow(control, enable);
}

HWND NextTabStop(HWND root, HWND from, bool previous) {
  std::vector<HWND> stops;
  CollectTabStops(root, stops);
  if (stops.empty()) return nullptr;
  if (previous) std::reverse(stops.begin(), stops.end());
  for (HWND at = from; at && at != root; at = ::GetParent(at)) {
    const auto found = std::find(stops.begin(), stops.end(), at);
    if (found != stops.end()) return found + 1 == stops.end() ? stops.front() : *(found + 1);
  }
  return stops.front();
}

int PageSwitchStep(const MSG* msg) {
  if (msg->message != WM_KEYDOWN || ::GetKeyState(VK_MENU) < 0 || ::GetKeyState(VK_CONTROL) >= 0)
    return 0;
  const WPARAM key = msg->wParam;
  if (key != VK_TAB && key != VK_NEXT && key != VK_PRIOR) return 0;
  const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg));
  if (code & DLGC_WANTMESSAGE) return 0;
  return key == VK_PRIOR || (key == VK_TAB && ::GetKeyState(VK_SHIFT) < 0) ? -1 : 1;
}

bool HandleNavigationKey(const MSG* msg) {
  if (msg->message != WM_KEYDOWN || ::GetKeyState(VK_MENU) < 0) return false;
  const bool control = ::GetKeyState(VK_CONTROL) < 0;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  const WPARAM key = msg->wParam;
  if (key != VK_TAB && !(control && (key == VK_NEXT || key == VK_PRIOR))) return false;
  HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
  HWND tab = root ? PageTabControl(root) : nullptr;
  if (!tab) return false;
  if (const int step = PageSwitchStep(msg)) {
    SwitchTab(root, tab, step);
    return true;
  }
  if (control) return false;
  const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg));
  if (code & (DLGC_WANTMESSAGE | DLGC_WANTTAB)) return false;
  HWND next = NextTabStop(root, ::GetFocus(), shift);
  if (!next) return false;
  GiveFocus(next);
  return true;
}

bool PressDefaultButton(HWND dialog, const MSG* msg) {
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_RETURN || ::GetKeyState(VK_MENU) < 0)
    return false;
  if (msg->hwnd != dialog && !::IsChild(dialog, msg->hwnd)) return false;
  // A control that takes Enter itself, or a push button, which Enter presses, is the dialog
  // manager's to serve.
  const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg));
  if (code & (DLGC_WANTMESSAGE | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) return false;
  const LRESULT found = ::SendMessageW(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(found) != DC_HASDEFID) return false;
  const int id = LOWORD(found);
  HWND button = ::GetDlgItem(dialog, id);
  if (!button) return false;
  if (::IsWindowEnabled(button))
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
  return true;
}

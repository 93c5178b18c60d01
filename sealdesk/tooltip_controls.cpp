/*
 * Gives list rows and combo boxes tooltips for text that does not fit. The check list box uses the
 * framework's tooltip support: each hit-tested row becomes a tool whose id is the row index, and
 * its text is fetched on demand. Every combo box shares one hand-drawn popup window and font held
 * in a function-local static, and each combo subclasses its dropdown list and edit part with
 * PartProc, recording the previous procedures and the owning combos in maps. Mouse moves start
 * hover and leave tracking, hovers or row changes call ShowComboTooltipIfClipped, and a leave or a
 * 9-second timer hides the popup. The last combo to forget its parts destroys the popup and font.
 */
#include "tooltip_controls.h"

#include <map>

// ---------------------------------------------------------------- rights check list

MESSAGE_MAP_BEGIN(CTTCheckListBox, CCheckListBox)
ON_NOTIFY_RANGE_EX(TTN_NEEDTEXTW, 0, 0xFFFF, OnToolTipText)
MESSAGE_MAP_END()

void CTTCheckListBox::PreSubclassWindow() {
  CCheckListBox::PreSubclassWindow();
  EnableToolTips(TRUE);
}

// Returns the row index as the tool id, or -1 below the last row or in an empty list so no tooltip
// appears there; the text is supplied later by OnToolTipText.
INT_PTR CTTCheckListBox::OnToolHitTest(CPoint point, TOOLINFOW* info) const {
  BOOL outside = FALSE;
  const int row = static_cast<int>(ItemFromPoint(point, outside));
  if (outside || row < 0 || row >= GetCount()) return -1;
  GetItemRect(row, &info->rect);
  info->hwnd = m_hWnd;
  // Because the id equals the row, TTN_NEEDTEXTW arrives with idFrom set to the row, and the 0 to
  // 0xFFFF notify range covers these ids.
  info->uId = static_cast<UINT_PTR>(row);
  info->lpszText = LPSTR_TEXTCALLBACKW;
  return row;
}

BOOL CTTCheckListBox::OnToolTipText(UINT, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  const int row = static_cast<int>(header->idFrom);
  CString text;
  // The row is checked again because items may have been removed since the hit test; an
  // out-of-range row gets an empty tooltip.
  if (row >= 0 && row < GetCount()) GetText(row, text);
  // The tooltip's own buffer holds 80 characters: cut to 79 and the terminator.
  lstrcpynW(info->szText, text, 80);
  info->lpszText = info->szText;
  *result = 0;
  return TRUE;
}

// ---------------------------------------------------------------- combo box with its own tooltip

namespace {

// State shared by every combo box in the process. procedures maps each subclassed window, the
// popup included, to its previous procedure; owners maps each list or edit part to the combo that
// subclassed it; tracking is one flag for all windows; shownRow is the list row whose tooltip is
// up, or -1.
struct SharedTooltip {
  HWND window = nullptr;
  HFONT font = nullptr;
  std::map<HWND, WNDPROC> procedures;
  std::map<HWND, CTTComboBox*> owners;
  bool tracking = false;
  int shownRow = -1;
};

SharedTooltip& Shared() {
  static SharedTooltip shared;
  return shared;
}

LRESULT CALLBACK TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SharedTooltip& shared = Shared();
  auto found = shared.procedures.find(hwnd);
  // Falls back to DefWindowProcW once the entry is gone, for example after ForgetParts clears the
  // map.
  WNDPROC previous = found != shared.procedures.end() ? found->second : ::DefWindowProcW;
  // Paints an info-coloured box with a black frame and the window text centred in the shared font;
  // a timer tick hides the popup, and hiding releases the mouse capture taken when it was shown.
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(hwnd, &paint);
    RECT client;
    ::GetClientRect(hwnd, &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_INFOBK));
    ::FrameRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    wchar_t text[1024] = {};
    ::GetWindowTextW(hwnd, text, 1024);
    HGDIOBJ old = ::SelectObject(dc, shared.font);
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, text, -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    ::SetBkMode(dc, mode);
    ::SelectObject(dc, old);
    ::EndPaint(hwnd, &paint);
  } else if (message == WM_TIMER) {
    ::KillTimer(hwnd, wParam);
    ::ShowWindow(hwnd, SW_HIDE);
  } else if (message == WM_SHOWWINDOW && !wParam) {
    ::ReleaseCapture();
  }
  // Every message, painted ones included, still reaches the previous procedure.
  return ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

void CreateSharedTooltip() {
  SharedTooltip& shared = Shared();
  // Later combos reuse the existing window.
  if (shared.window) return;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = 504;  // the size without the padded border field, accepted everywhere
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
    shared.font = ::CreateFontIndirectW(&metrics.lfStatusFont);
  // After the popup was destroyed, registering again fails because the class still exists, and
  // creation then uses the existing class.
  static const wchar_t kClass[] = L"SealdeskComboTooltip";
  WNDCLASSW cls = {};
  cls.lpfnWndProc = ::DefWindowProcW;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  cls.lpszClassName = kClass;
  ::RegisterClassW(&cls);
  // Created hidden and zero-sized; ShowComboTooltipIfClipped sizes and places it, and
  // WS_EX_TOOLWINDOW keeps it off the taskbar.
  shared.window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!shared.window) return;
  // The popup's own entry stays in procedures, which is why ForgetParts treats a size of one as no
  // parts left.
  shared.procedures[shared.window] = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(shared.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TooltipProc)));
}

void HideTooltip() {
  if (Shared().window) ::ShowWindow(Shared().window, SW_HIDE);
}

void TrackOnce(HWND hwnd) {
  SharedTooltip& shared = Shared();
  // The single flag is cleared only by OnPartLeave or CTTComboBox::OnMouseLeave; until then
  // further moves do not request tracking again.
  if (shared.tracking) return;
  TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, hwnd, HOVER_DEFAULT};
  shared.tracking = ::TrackMouseEvent(&track) != FALSE;
}

// A mouse move: outside the client area is a leave; the first move starts tracking.
bool MouseInside(HWND hwnd, LPARAM lParam) {
  RECT client;
  ::GetClientRect(hwnd, &client);
  // Coordinates are client-relative and signed, so moves left of or above a window holding capture
  // give negative values and count as outside.
  const POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (!::PtInRect(&client, point)) {
    ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    return false;
  }
  TrackOnce(hwnd);
  return true;
}

// Resetting shownRow lets the same row show its tooltip again after the pointer returns.
void OnPartLeave() {
  SharedTooltip& shared = Shared();
  shared.tracking = false;
  shared.shownRow = -1;
  HideTooltip();
}

}  // namespace

// Measures the text in the shared font; if its width is not above the area's width the popup is
// hidden. Example: an area 179 wide and text 185 wide give a popup 189 wide, inflated 2 pixels per
// side and mapped to screen coordinates, hidden again by the timer after 9 seconds.
void ShowComboTooltipIfClipped(const wchar_t* text, RECT area, HWND areaWindow, HWND capture) {
  SharedTooltip& shared = Shared();
  if (!shared.window) return;
  RECT measured = area;
  HDC dc = ::GetDC(areaWindow);
  HGDIOBJ old = ::SelectObject(dc, shared.font);
  ::DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_CENTER | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(areaWindow, dc);
  if (measured.right - measured.left <= area.right - area.left) {
    HideTooltip();
    return;
  }
  ::InflateRect(&measured, 2, 2);
  ::MapWindowPoints(areaWindow, nullptr, reinterpret_cast<POINT*>(&measured), 2);
  ::SetWindowTextW(shared.window, text);
  ::ShowWindow(shared.window, SW_HIDE);
  // The popup is hidden first so the release that hiding triggers happens before capture is taken;
  // the capture routes moves outside the area back to that window, where MouseInside turns them
  // into a leave.
  if (::GetCapture() != capture) ::SetCapture(capture);
  ::SetWindowPos(shared.window, HWND_TOPMOST, measured.left, measured.top,
                 measured.right - measured.left, measured.bottom - measured.top,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ::SetTimer(shared.window, 1, 9000, nullptr);
}

HWND CTTComboBox::TooltipWindow() { return Shared().window; }
// Counts the popup's own entry as well as every subclassed part.
size_t CTTComboBox::SubclassedWindowCount() { return Shared().procedures.size(); }

CTTComboBox::CTTComboBox() { CreateSharedTooltip(); }

// Also runs after OnDestroy; by then nothing is owned by this combo, and only the shared-window
// check repeats.
CTTComboBox::~CTTComboBox() { ForgetParts(); }

MESSAGE_MAP_BEGIN(CTTComboBox, CComboBox)
ON_WM_CREATE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_DESTROY()
ON_WM_MOUSEHOVER()
ON_WM_MOUSELEAVE()
ON_REFLECTED_COMMAND(CBN_DROPDOWN, OnDropDown)
MESSAGE_MAP_END()

void CTTComboBox::PreSubclassWindow() {
  CComboBox::PreSubclassWindow();
  // Another combo's window may have taken the shared tooltip with it since construction.
  CreateSharedTooltip();
  // Without tooltips_on_ or the combo information, no part is subclassed.
  if (!tooltips_on_ || !GetComboBoxInfo(&info_)) return;
  drop_button_ = info_.rcButton;
  SharedTooltip& shared = Shared();
  for (HWND part : {info_.hwndList, info_.hwndItem}) {
    // Skips the combo itself and windows already subclassed; subclassing twice would store
    // PartProc as its own previous procedure and make it call itself.
    if (!part || part == m_hWnd || shared.procedures.count(part)) continue;
    shared.owners[part] = this;
    shared.procedures[part] = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(part, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PartProc)));
  }
}

void CTTComboBox::ShowRowTooltip(HWND list, int row) {
  SharedTooltip& shared = Shared();
  const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
  // Rows outside the list and the row already shown return early, so moves within one row do not
  // measure again.
  if (row < 0 || row >= count || row == shared.shownRow) return;
  shared.shownRow = row;
  RECT rect;
  ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  CString text;
  // The text comes from the combo because the dropdown list's row index is the combo's item index.
  GetLBText(row, text);
  ShowComboTooltipIfClipped(text, rect, list, list);
}

LRESULT CALLBACK CTTComboBox::PartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SharedTooltip& shared = Shared();
  auto procedure = shared.procedures.find(hwnd);
  auto owner = shared.owners.find(hwnd);
  // A window lacking either entry goes straight to DefWindowProcW.
  if (procedure == shared.procedures.end() || owner == shared.owners.end())
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
  WNDPROC previous = procedure->second;
  CTTComboBox* combo = owner->second;
  const bool isList = hwnd == combo->info_.hwndList;
  switch (message) {
    case WM_MOUSEMOVE:
      if (MouseInside(hwnd, lParam) && isList) {
        // LB_ITEMFROMPOINT puts the nearest row in the low word and a nonzero high word when the
        // point is outside the client area, where no tooltip is shown.
        const DWORD hit = static_cast<DWORD>(::SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lParam));
        if (!HIWORD(hit)) combo->ShowRowTooltip(hwnd, LOWORD(hit));
      }
      break;
    case WM_CAPTURECHANGED:
      // Swallowed for the list, so its own procedure does not react when capture moves, as when
      // the popup hides and releases it.
      if (isList) return 1;
      break;
    case WM_MOUSEHOVER:
      // The edit part's whole client area is the space its text must fit.
      if (!isList) {
        RECT client;
        ::GetClientRect(hwnd, &client);
        wchar_t text[1024] = {};
        ::GetWindowTextW(hwnd, text, 1024);
        ShowComboTooltipIfClipped(text, client, hwnd, hwnd);
      }
      break;
    case WM_MOUSELEAVE: OnPartLeave(); break;
    case WM_NCDESTROY: {
      // The part leaves both maps before the system forgets it.
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      shared.procedures.erase(hwnd);
      shared.owners.erase(hwnd);
      return ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
    }
    default: break;
  }
  return ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

// A -1 from the default handling reports failure, otherwise 0.
int CTTComboBox::OnCreate(LPCREATESTRUCTW) { return Default() == -1 ? -1 : 0; }

void CTTComboBox::OnMouseMove(UINT, CPoint) {
  const MSG* msg = CurrentMessage();
  // Uses the current message's raw lParam; without a current message, 0 is passed.
  MouseInside(m_hWnd, msg ? msg->lParam : 0);
  Default();
}

void CTTComboBox::OnLButtonDown(UINT, CPoint) {
  // A visible popup means capture was taken for it, so capture is released before the click gets
  // default handling.
  if (Shared().window && ::IsWindowVisible(Shared().window)) ::ReleaseCapture();
  Default();
}

BOOL CTTComboBox::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }

void CTTComboBox::OnDestroy() {
  Default();
  ForgetParts();
}

void CTTComboBox::OnMouseHover(UINT, CPoint) {
  if (tooltips_on_) {
    CRect client;
    GetClientRect(&client);
    client.DeflateRect(2, 2);
    // Example: a 200-pixel client deflates to 196, and a 17-pixel drop button leaves 179 for the
    // text.
    client.right -= drop_button_.right - drop_button_.left;
    ShowComboTooltipIfClipped(GetWindowText(), client, m_hWnd, m_hWnd);
  }
  Default();
}

void CTTComboBox::OnMouseLeave() {
  // Only the tracking flag is reset here; shownRow belongs to the list and is reset by
  // OnPartLeave.
  Shared().tracking = false;
  HideTooltip();
  Default();
}

void CTTComboBox::ForgetParts() {
  SharedTooltip& shared = Shared();
  // Only entries owned by this combo are removed, and each part gets its previous procedure back
  // if its window still exists.
  for (auto it = shared.owners.begin(); it != shared.owners.end();) {
    if (it->second != this) {
      ++it;
      continue;
    }
    auto procedure = shared.procedures.find(it->first);
    if (procedure != shared.procedures.end()) {
      if (::IsWindow(it->first))
        ::SetWindowLongPtrW(it->first, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure->second));
      shared.procedures.erase(procedure);
    }
    it = shared.owners.erase(it);
  }
  // The last combo takes the shared window and font with it.
  if (shared.procedures.size() <= 1 && shared.owners.empty() && shared.window) {
    ::DestroyWindow(shared.window);
    // The map is cleared only after DestroyWindow, so TooltipProc can still find its previous
    // procedure during destruction; a later constructor or PreSubclassWindow creates a new popup.
    shared.window = nullptr;
    shared.procedures.clear();
    if (shared.font) ::DeleteObject(shared.font);
    shared.font = nullptr;
  }
}

void CTTComboBox::DrawItem(LPDRAWITEMSTRUCT item) {
  // itemID is -1 when there is no item, as in an empty list, and nothing is drawn.
  if (static_cast<int>(item->itemID) < 0) return;
  CString text;
  GetLBText(static_cast<int>(item->itemID), text);
  HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const COLORREF oldText = ::GetTextColor(dc);
  const COLORREF oldBack = ::GetBkColor(dc);
  if (selected) {
    ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
    ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  // The grey disabled text colour overrides the highlight text colour.
  if (disabled) ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &item->rcItem, nullptr, 0, nullptr);
  // The zero-length opaque ExtTextOutW above fills the item rectangle with the current background
  // colour before the text is drawn.
  RECT rect = item->rcItem;
  ::DrawTextW(dc, text, text.GetLength(), &rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  ::SetTextColor(dc, oldText);
  ::SetBkColor(dc, oldBack);
}

/*
 * Links Win32 window handles to CWnd objects and routes their messages. Attach, SubclassWindow and
 * CreateEx put an object into a permanent map, while FromHandle wraps any other handle in an owned
 * temporary wrapper. StandardWindowProc finds the object, records the message in a thread-local
 * scope so Default and DefWindowProc can replay or flag it, and calls WindowProc, which offers
 * notifications to the sending child before ProcessWindowMessage and the owner-draw and colour
 * routing. On WM_NCDESTROY it restores any earlier procedure, drops the mapping and calls
 * PostNcDestroy; a per-thread tooltip window serves EnableToolTips.
 */
#include "window.h"

#include "application.h"
#include "data_exchange.h"
#include "gdi.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace {

// Each attached handle maps to its object; the map does not own the objects, and ForgetWindow
// removes entries.
std::unordered_map<HWND, CWnd*>& PermanentMap() {
  static std::unordered_map<HWND, CWnd*> map;
  return map;
}

// Wrappers for windows that no object owns; an entry goes when its window is gone.
std::map<HWND, std::unique_ptr<CWnd>>& TemporaryMap() {
  // Entries are pruned lazily: FromHandle erases those whose windows no longer exist, and Attach
  // erases the one for the handle it takes, which destroys that wrapper.
  static std::map<HWND, std::unique_ptr<CWnd>> map;
  return map;
}

// One entry per message being dispatched; outer links to the message that was being handled when
// this one arrived, so nested sent messages form a stack.
struct MessageScope {
  MSG msg;
  bool defaulted;
  MessageScope* outer;
};
thread_local MessageScope* t_currentMessage = nullptr;
// Set by CreateEx just around CreateWindowExW for the framework class; the first message for an
// unmapped handle binds the window to this object.
thread_local CWnd* t_creatingWindow = nullptr;

// Pushes a scope on construction and pops back to the outer one on destruction, so CurrentMessage
// always names the innermost message still being handled.
class ScopedMessage {
 public:
  ScopedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
      : scope_{{hwnd, message, wParam, lParam, 0, {0, 0}}, false, t_currentMessage} {
    t_currentMessage = &scope_;
  }
  ~ScopedMessage() { t_currentMessage = scope_.outer; }
  bool defaulted() const { return scope_.defaulted; }

 private:
  MessageScope scope_;
};

// The thread's one tooltip window for EnableToolTips and the tool it shows now.
struct ToolTipState {
  HWND tip = nullptr;
  HWND toolWindow = nullptr;
  INT_PTR toolId = -1;
};
// Shared by every CWnd of the thread: toolId is -1 while no tool is registered, and toolWindow is
// the window whose tool it is.
thread_local ToolTipState t_toolTips;

// Only drops the mapping and clears m_hWnd; the window procedure is left as it is.
void ForgetWindow(CWnd* wnd, HWND hwnd) {
  PermanentMap().erase(hwnd);
  wnd->m_hWnd = nullptr;
}

}  // namespace

HWND ThreadToolTipWindow() { return t_toolTips.tip; }

// Null outside any dispatch through StandardWindowProc or DispatchToDialog.
const MSG* CurrentMessage() { return t_currentMessage ? &t_currentMessage->msg : nullptr; }

LRESULT CALLBACK StandardWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  // A window of the framework class gets messages before CreateWindowExW returns, so its first
  // message attaches the pending object; previous_proc_ becomes DefWindowProcW so DefWindowProc
  // passes unhandled messages on through CallWindowProcW.
  if (!wnd && t_creatingWindow) {
    wnd = t_creatingWindow;
    t_creatingWindow = nullptr;
    wnd->Attach(hwnd);
    wnd->previous_proc_ = ::DefWindowProcW;
  }
  // A framework-class window with no object bound gets plain default handling.
  if (!wnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  ScopedMessage scope(hwnd, message, wParam, lParam);
  const LRESULT result = wnd->WindowProc(message, wParam, lParam);
  // The handle check skips cleanup when the object was detached or reattached while handling the
  // message.
  if (message == WM_NCDESTROY && wnd->m_hWnd == hwnd) {
    // DefWindowProcW was never replaced, so only a true subclass gets its procedure restored.
    if (wnd->previous_proc_ && wnd->previous_proc_ != ::DefWindowProcW)
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->previous_proc_));
    wnd->previous_proc_ = nullptr;
    ForgetWindow(wnd, hwnd);
    // Called after the mapping is gone, so the object's m_hWnd is already null here.
    wnd->PostNcDestroy();
  }
  return result;
}

// Returns false when the handler fell through to DefWindowProc in dialog-procedure mode, which
// only sets the flag and returns 0, so the caller can leave the message to the dialog manager.
bool DispatchToDialog(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      LRESULT* result) {
  ScopedMessage scope(hwnd, message, wParam, lParam);
  *result = wnd->WindowProc(message, wParam, lParam);
  return !scope.defaulted();
}

// Registers once per process; a class left over as already registered counts as success, and any
// other failure leaves registered false so the next call tries again.
const wchar_t* FrameworkWindowClass() {
  static const wchar_t kName[] = L"WinFrameWindow";
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW cls = {};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = StandardWindowProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = kName;
    registered = RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  return kName;
}

// For a framework-class window previous_proc_ is DefWindowProcW, so UnsubclassWindow leaves the
// window running on DefWindowProcW; an attached-only window is just detached.
CWnd::~CWnd() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    // A window that outlives its object must no longer reach it.
    if (previous_proc_) UnsubclassWindow();
    else Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto found = PermanentMap().find(hwnd);
  return found == PermanentMap().end() ? nullptr : found->second;
}

// Every call scans the whole temporary map to drop dead handles. A returned wrapper lives until
// its window is gone and a later call prunes it, or until Attach takes the handle.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* permanent = FromHandlePermanent(hwnd)) return permanent;
  auto& temporaries = TemporaryMap();
  for (auto it = temporaries.begin(); it != temporaries.end();) {
    if (!::IsWindow(it->first)) it = temporaries.erase(it);
    else ++it;
  }
  auto& slot = temporaries[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
  }
  return slot.get();
}

// Fails on a null handle or when this object already holds one.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd) return FALSE;
  m_hWnd = hwnd;
  PermanentMap()[hwnd] = this;
  TemporaryMap().erase(hwnd);
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) ForgetWindow(this, hwnd);
  return hwnd;
}

// Attaching before the procedure is swapped lets the very next message find the object;
// PreSubclassWindow runs while the old procedure is still in place.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  previous_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StandardWindowProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND control = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
  return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  if (previous_proc_)
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_proc_));
  previous_proc_ = nullptr;
  return Detach();
}

// A null class name means the framework class, bound during creation through t_creatingWindow; a
// named class is subclassed only after CreateWindowExW returns, so its creation messages go to its
// own procedure alone. The pointer is cleared afterwards even when no message consumed it.
BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id) {
  const bool own = className == nullptr;
  if (own) t_creatingWindow = this;
  HWND hwnd = ::CreateWindowExW(
      exStyle, own ? FrameworkWindowClass() : className, title, style, rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  t_creatingWindow = nullptr;
  if (!hwnd) return FALSE;
  if (!own) SubclassWindow(hwnd);
  return TRUE;
}

// For framework and subclassed windows, WM_NCDESTROY through StandardWindowProc has already
// cleared m_hWnd, so the later check only catches attached-only windows.
BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND hwnd = m_hWnd;
  const BOOL destroyed = ::DestroyWindow(hwnd);
  // A window that was only attached gets no WM_NCDESTROY through us.
  if (m_hWnd == hwnd && !::IsWindow(hwnd)) Detach();
  return destroyed;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// Never consumes the message; it only feeds mouse input to the tooltip when tool tips are enabled.
BOOL CWnd::PreTranslateMessage(MSG* msg) {
  if (tool_tips_enabled_) FilterToolTipMessage(msg);
  return FALSE;
}

// Replays the message now being dispatched through DefWindowProc; 0 when called outside a
// dispatch.
LRESULT CWnd::Default() {
  const MSG* msg = CurrentMessage();
  return msg ? DefWindowProc(msg->message, msg->wParam, msg->lParam) : 0;
}

// Three routes: the saved earlier procedure; in dialog-procedure mode, mark the current message as
// defaulted and return 0 so the dialog manager handles it; otherwise DefWindowProcW.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (previous_proc_) return ::CallWindowProcW(previous_proc_, m_hWnd, message, wParam, lParam);
  if (dialog_proc_mode_) {
    if (t_currentMessage) t_currentMessage->defaulted = true;
    return 0;
  }
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ProcessWindowMessage(UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

// Order: the control that sent WM_COMMAND or WM_NOTIFY first, then ProcessWindowMessage, then the
// built-in owner-draw and colour routing; returning FALSE sends the message to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Controls see their own notifications first; what they handle the parent never sees.
  if (message == WM_COMMAND && lParam != 0) {
    CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
    if (child && child != this && child->OnChildNotify(message, wParam, lParam, result))
      return TRUE;
  } else if (message == WM_NOTIFY && lParam != 0) {
    CWnd* child = FromHandlePermanent(reinterpret_cast<NMHDR*>(lParam)->hwndFrom);
    if (child && child != this && child->OnChildNotify(message, wParam, lParam, result))
      return TRUE;
  }
  if (ProcessWindowMessage(message, wParam, lParam, *result)) return TRUE;
  switch (message) {
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
      // Rows that a control's own popup part draws (a combo box's drop-down list) go to the
      // control's own procedure, which hands them on to its parent.
      if (item->CtlType == ODT_MENU || !::IsChild(m_hWnd, item->hwndItem)) return FALSE;
      OnDrawItem(static_cast<int>(wParam), item);
      *result = TRUE;
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
      if (item->CtlType == ODT_MENU) return FALSE;
      // MEASUREITEMSTRUCT carries no handle, so the child is found through its control ID.
      CWnd* child = FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(item->CtlID)));
      return child && child->OnChildNotify(message, wParam, lParam, result);
    }
    case WM_COMPAREITEM:
    case WM_DELETEITEM: {
      // For these two messages wParam holds the control ID.
      CWnd* child = FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(wParam)));
      return child && child->OnChildNotify(message, wParam, lParam, result);
    }
    default:
      // WM_CTLCOLOR* messages carry the control's handle in lParam, so the control can supply its
      // own brush.
      if (IsCtlColorMessage(message)) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        return child && child != this && child->OnChildNotify(message, wParam, lParam, result);
      }
      return FALSE;
  }
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

// The child sees the parent's message as kReflectBase + message in its own ProcessWindowMessage;
// if that declines, the four owner-draw messages get one more chance in OnReflectedItemMessage.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT local = 0;
  if (ProcessWindowMessage(kReflectBase + message, wParam, lParam, local)) {
    if (result) *result = local;
    return TRUE;
  }
  if (message == WM_DRAWITEM || message == WM_MEASUREITEM || message == WM_COMPAREITEM ||
      message == WM_DELETEITEM)
    return OnReflectedItemMessage(message, lParam, result);
  return FALSE;
}

BOOL CWnd::OnReflectedItemMessage(UINT, LPARAM, LRESULT*) { return FALSE; }

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT item) {
  CWnd* child = FromHandlePermanent(item->hwndItem);
  LRESULT result = 0;
  if (child && child != this)
    child->OnChildNotify(WM_DRAWITEM, item->CtlID, reinterpret_cast<LPARAM>(item), &result);
}

// When the control supplies no brush, the brush comes from the default handling of the message
// currently being dispatched.
HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  LRESULT result = 0;
  CWnd* child = control ? FromHandlePermanent(control->m_hWnd) : nullptr;
  if (child && child != this &&
      child->OnChildNotify(ctlColor, reinterpret_cast<WPARAM>(dc->m_hDC),
                           reinterpret_cast<LPARAM>(child->m_hWnd), &result))
    return reinterpret_cast<HBRUSH>(result);
  return reinterpret_cast<HBRUSH>(Default());
}

// Returns whether the exchange reported success; with saveAndValidate false, values flow from the
// members to the controls.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return exchange.Succeeded();
}

// Handles without an attached object come back as temporary wrappers, which are dropped once their
// window is gone.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetWindow(UINT command) const { return FromHandle(::GetWindow(m_hWnd, command)); }
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }

// The buffer holds the reported length plus a terminator, and ReleaseBuffer(-1) then cuts at the
// terminator GetWindowTextW wrote.
void CWnd::GetWindowText(CString& text) const {
  const int length = ::GetWindowTextLengthW(m_hWnd);
  wchar_t* buffer = text.GetBuffer(length + 1);
  ::GetWindowTextW(m_hWnd, buffer, length + 1);
  text.ReleaseBuffer();
}

CString CWnd::GetWindowText() const {
  CString text;
  GetWindowText(text);
  return text;
}

CString CWnd::GetDlgItemText(int id) const {
  CString text;
  if (HWND control = ::GetDlgItem(m_hWnd, id)) FromHandle(control)->GetWindowText(text);
  return text;
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::ClientToScreen(LPRECT rect) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}
void CWnd::ScreenToClient(LPRECT rect) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SetFont(font ? static_cast<HFONT>(font->m_hObject) : nullptr, redraw);
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

// Returns FALSE and leaves the window alone when remove and add change no bit. A nonzero flags,
// such as SWP_FRAMECHANGED, applies the new style through SetWindowPos without moving, sizing,
// reordering or activating the window.
static BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
  const DWORD before = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, index));
  const DWORD after = (before & ~remove) | add;
  if (before == after) return FALSE;
  ::SetWindowLongPtrW(hwnd, index, static_cast<LONG_PTR>(after));
  if (flags)
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  return ModifyLong(m_hWnd, GWL_STYLE, remove, add, flags);
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, flags);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

// Each call allocates a CClientDC; ReleaseDC deletes it, so every GetDC needs its matching
// ReleaseDC.
CDC* CWnd::GetDC() { return new CClientDC(this); }
int CWnd::ReleaseDC(CDC* dc) {
  delete dc;
  return 1;
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  return ShowMessageBox(m_hWnd, text, caption, type, 0);
}

// With no parent the owner starts from the main window's root; if that has a visible, enabled last
// active popup such as an open wizard, the popup becomes the owner instead. A given parent is only
// raised to its root window.
HWND CWnd::GetSafeOwner(CWnd* parent) {
  HWND owner = parent ? parent->m_hWnd : nullptr;
  if (!owner) {
    CWnd* main = GetMainWindow();
    owner = main ? main->m_hWnd : nullptr;
  }
  if (owner) owner = ::GetAncestor(owner, GA_ROOT);
  // Without a parent, whatever the main window has open in front (a wizard, a dialog) owns the new
  // window, so that closing it gives the keyboard back to that one, not to the disabled main
  // window.
  if (!parent && owner) {
    HWND popup = ::GetLastActivePopup(owner);
    if (popup && ::IsWindowVisible(popup) && ::IsWindowEnabled(popup)) owner = popup;
  }
  return owner;
}

// Turning tool tips off only clears this window's flag; the thread's tooltip window is created on
// the first enable and kept. Returns whether that window exists.
BOOL CWnd::EnableToolTips(BOOL enable) {
  tool_tips_enabled_ = enable != FALSE;
  if (enable && !t_toolTips.tip) {
    t_toolTips.tip =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
    if (t_toolTips.tip) ::SendMessageW(t_toolTips.tip, TTM_SETMAXTIPWIDTH, 0, 400);
  }
  return t_toolTips.tip != nullptr;
}

INT_PTR CWnd::OnToolHitTest(CPoint, TOOLINFOW*) const { return -1; }

// Mouse coordinates are mapped from the window that received the message into this window's client
// area before hit testing. When the hit tool or the window changes, the old tool is removed and
// the new one added, with this window and text callback filled in where OnToolHitTest left them
// empty; each mouse message on a tool is then relayed.
void CWnd::FilterToolTipMessage(MSG* msg) {
  const UINT message = msg->message;
  const bool mouse = message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN ||
                     message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
                     message == WM_RBUTTONUP || message == WM_MBUTTONDOWN ||
                     message == WM_MBUTTONUP;
  if (!mouse || !t_toolTips.tip || !m_hWnd) return;
  // Coordinates pass through short so that negative positions, as on a monitor left of the primary
  // one, keep their sign.
  POINT point = {static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
  ::MapWindowPoints(msg->hwnd, m_hWnd, &point, 1);
  TOOLINFOW info = {};
  info.cbSize = sizeof(info);
  const INT_PTR hit = OnToolHitTest(CPoint(point.x, point.y), &info);
  if (hit != t_toolTips.toolId || t_toolTips.toolWindow != m_hWnd) {
    if (t_toolTips.toolId != -1) {
      TOOLINFOW old = {};
      old.cbSize = sizeof(old);
      old.hwnd = t_toolTips.toolWindow;
      old.uId = static_cast<UINT_PTR>(t_toolTips.toolId);
      ::SendMessageW(t_toolTips.tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
    }
    t_toolTips.toolId = hit;
    t_toolTips.toolWindow = m_hWnd;
    if (hit != -1) {
      if (!info.hwnd) info.hwnd = m_hWnd;
      if (!info.lpszText) info.lpszText = LPSTR_TEXTCALLBACKW;
      ::SendMessageW(t_toolTips.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
  }
  if (hit != -1) {
    MSG relay = *msg;
    ::SendMessageW(t_toolTips.tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
}

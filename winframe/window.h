// CWnd: one C++ object per window, found again through a permanent handle map. Windows that the
// framework creates or subclasses run through StandardWindowProc, which routes every message to
// the object's message map, gives controls their reflected notifications first and falls back to
// the previous window procedure.
#ifndef SEALSUITE_WINFRAME_WINDOW_H
#define SEALSUITE_WINFRAME_WINDOW_H

#include "geometry.h"
#include "message_map.h"
#include "wide_text.h"

#include <windows.h>
#include <commctrl.h>

class CDC;
class CFont;
class CMenu;
class CDataExchange;

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The object that owns hwnd; a window without one gets a temporary wrapper that lives while the
  // window does (never null for a real window).
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);

  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes hwnd's messages through this object (PreSubclassWindow first).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  virtual void PreSubclassWindow() {}

  BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                const RECT& rect, CWnd* parent, UINT id);
  virtual BOOL DestroyWindow();
  virtual void PostNcDestroy() {}

  // Message handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  LRESULT Default();
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The control's chance at a message its parent reflects back (kReflectBase + message).
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}

  // Window state.
  CWnd* GetDlgItem(int id) const;
  HWND GetDlgItemHandle(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  void GetWindowText(CString& text) const;
  CString GetWindowText() const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
  void SetDlgItemText(int id, const wchar_t* text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  CString GetDlgItemText(int id) const;
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
  void ScreenToClient(LPRECT rect) const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  void SetFont(HFONT font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  }
  HFONT GetFont() const {
    return reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  CWnd* SetFocus();
  static CWnd* GetFocus();
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  CWnd* GetWindow(UINT command) const;
  CWnd* GetTopLevelParent() const;
  CMenu* GetSystemMenu(BOOL revert) const;
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  CDC* GetDC();
  int ReleaseDC(CDC* dc);
  // Through the replaceable message-box function, with the application's title.
  int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);
  // The window a modal window should be owned by: the top-level parent of the given window, never a
  // child; when none is given, the main window's last active popup (the main window itself when it
  // has none open).
  static HWND GetSafeOwner(CWnd* parent);

  // Tooltips over child areas: OnToolHitTest names the tool under a point (the thread's tooltip
  // window asks for its text with TTN_NEEDTEXTW).
  BOOL EnableToolTips(BOOL enable = TRUE);
  virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const;
  void FilterToolTipMessage(MSG* msg);

  // Reflection of owner-drawn items for the controls that draw themselves.
  void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);

 protected:
  virtual BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // The map and the reflection, without the fallback; TRUE when something handled the message.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Owner-drawn controls answer their reflected WM_DRAWITEM/WM_MEASUREITEM here.
  virtual BOOL OnReflectedItemMessage(UINT message, LPARAM lParam, LRESULT* result);

  WNDPROC previous_proc_ = nullptr;
  // Dialogs leave unhandled messages to the dialog manager instead of a window procedure.
  bool dialog_proc_mode_ = false;
  friend LRESULT CALLBACK StandardWindowProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK StandardDialogProc(HWND, UINT, WPARAM, LPARAM);

 private:
  bool tool_tips_enabled_ = false;
};

LRESULT CALLBACK StandardWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs a dialog's message through its object; false when the handler left it to the dialog
// manager (Default() on a dialog).
bool DispatchToDialog(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      LRESULT* result);

// WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC.
inline bool IsCtlColorMessage(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// The thread's tooltip window that EnableToolTips made (null before).
HWND ThreadToolTipWindow();

// The message being handled on this thread (for Default()).
const MSG* CurrentMessage();

// The window class that CreateEx registers for plain framework windows.
const wchar_t* FrameworkWindowClass();

#endif

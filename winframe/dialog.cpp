#include "dialog.h"

#include "dialog_keys.h"

#include <vector>

namespace {

thread_local CWnd* t_creatingDialog = nullptr;

// Messages whose dialog-procedure result is the answer itself, not a flag.
bool ReturnsDirectly(UINT message) {
  if (IsCtlColorMessage(message)) return true;
  switch (message) {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON: return true;
    default: return false;
  }
}

}  // namespace

void ExpectDialog(CWnd* wnd) { t_creatingDialog = wnd; }

INT_PTR CALLBACK StandardDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (!wnd && t_creatingDialog) {
    wnd = t_creatingDialog;
    t_creatingDialog = nullptr;
    wnd->Attach(hwnd);
  }
  if (!wnd) return FALSE;
  LRESULT result = 0;
  const bool handled = DispatchToDialog(wnd, hwnd, message, wParam, lParam, &result);
  if (message == WM_NCDESTROY && wnd->m_hWnd == hwnd) {
    wnd->Detach();
    wnd->PostNcDestroy();
  }
  if (!handled) return FALSE;
  if (ReturnsDirectly(message)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
  return TRUE;
}

bool WalkPreTranslateMessage(MSG* msg, HWND last) {
  for (HWND hwnd = msg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
    if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd))
      if (wnd->PreTranslateMessage(msg)) return true;
    if (hwnd == last) break;
  }
  return false;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : template_id_(templateId), m_pParentWnd(parent) {
  dialog_proc_mode_ = true;
}

CDialog::~CDialog() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  template_id_ = templateId;
  if (parent) m_pParentWnd = parent;
  ExpectDialog(this);
  HWND hwnd =
      ::CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId),
                           m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, StandardDialogProc, 0);
  ExpectDialog(nullptr);
  return hwnd != nullptr;
}

INT_PTR CDialog::DoModal() {
  HWND owner = GetSafeOwner(m_pParentWnd);
  // The control that has the keyboard now gets it back when the dialog is gone.
  const KeyboardReturn keyboard(owner);
  const bool disableOwner = owner && ::IsWindowEnabled(owner);
  end_modal_ = false;
  modal_result_ = -1;
  ExpectDialog(this);
  HWND hwnd = ::CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(template_id_), owner,
                                   StandardDialogProc, 0);
  ExpectDialog(nullptr);
  if (!hwnd) return -1;
  if (!end_modal_) {
    if (disableOwner) {
      ::EnableWindow(owner, FALSE);
      disabled_owner_ = owner;
    }
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    RunModalLoop();
  }
  // EndDialog has given the owner back already; a loop ended by WM_QUIT has not.
  EnableOwner();
  if (owner && ::GetActiveWindow() == hwnd) ::SetActiveWindow(owner);
  DestroyWindow();
  return modal_result_;
}

void CDialog::EnableOwner() {
  if (!disabled_owner_) return;
  ::EnableWindow(disabled_owner_, TRUE);
  disabled_owner_ = nullptr;
}

void RestoreFocus(HWND focus, HWND owner) {
  if (!focus || !owner || !::IsWindow(focus)) return;
  if (focus != owner && !::IsChild(owner, focus)) return;
  if (!::IsWindowVisible(focus) || !::IsWindowEnabled(focus)) return;
  GiveFocus(focus);
}

void CDialog::RunModalLoop() {
  in_modal_loop_ = true;
  MSG msg;
  while (!end_modal_) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (::IsWindow(m_hWnd)) KeepKeyboardOnShownPage(m_hWnd, &msg);
    if (WalkPreTranslateMessage(&msg, m_hWnd)) continue;
    if (::IsWindow(m_hWnd) && ::IsDialogMessageW(m_hWnd, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  in_modal_loop_ = false;
}

void CDialog::EndDialog(int result) {
  modal_result_ = result;
  if (in_modal_loop_ || !end_modal_) {
    end_modal_ = true;
    // The owner comes back before the dialog goes, so that activation (and with it the keyboard)
    // returns to the owner instead of to no window at all.
    EnableOwner();
    if (m_hWnd) {
      HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
      const bool active = ::GetActiveWindow() == m_hWnd;
      ::ShowWindow(m_hWnd, SW_HIDE);
      if (active && owner && ::GetActiveWindow() != owner) ::SetActiveWindow(owner);
    }
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ExecuteDlgInit(template_id_);
    return OnInitDialog();
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  // Keys go to the nearest dialog: Enter and Escape on a child page reach that page, not the
  // window around it.
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST || !m_hWnd) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  if (HandleNavigationKey(msg)) return TRUE;
  return ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CDialog::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      result = 0;
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      result = 0;
      return TRUE;
    }
  }
  return CWnd::ProcessWindowMessage(message, wParam, lParam, result);
}

BOOL CDialog::ExecuteDlgInit(UINT templateId) {
  HINSTANCE module = ResourceInstance();
  HRSRC found = templateId
                    ? ::FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(240))
                    : nullptr;
  if (!found) return TRUE;
  const DWORD size = ::SizeofResource(module, found);
  const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
  if (!data) return FALSE;
  // Records: control id (WORD), message (WORD), byte count (DWORD), then that many bytes of ANSI
  // text with its terminator; a zero control id ends the list.
  DWORD at = 0;
  while (at + 8 <= size) {
    WORD id, message;
    DWORD length;
    memcpy(&id, data + at, 2);
    memcpy(&message, data + at + 2, 2);
    memcpy(&length, data + at + 4, 4);
    at += 8;
    if (id == 0 || length > size - at) break;
    const char* text = reinterpret_cast<const char*>(data + at);
    at += length;
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(chars) + 1, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), chars);
    // 0x0401 and 0x0403 are the list and combo "add string" codes of the stored form.
    const UINT add = message == 0x0401 ? LB_ADDSTRING : message == 0x0403 ? CB_ADDSTRING : 0;
    if (add) ::SendDlgItemMessageW(m_hWnd, id, add, 0, reinterpret_cast<LPARAM>(wide.data()));
  }
  return TRUE;
}

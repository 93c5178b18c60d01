/*
 * Moves values between dialog controls and members in both directions. Each DDX function finds its
 * control by id in the dialog held by the CDataExchange. It writes the value into the control, or
 * reads it back when m_bSaveAndValidate is set. A read that cannot be used calls Fail, which flags
 * the exchange and focuses the control, so callers check Succeeded afterwards.
 */
#include "data_exchange.h"

#include "application.h"
#include "window.h"

#include <cwchar>

HWND CDataExchange::PrepareControl(int id) { return ::GetDlgItem(m_pDlgWnd->m_hWnd, id); }

void CDataExchange::Fail(HWND control) {
  failed_ = true;
  if (control) ::SetFocus(control);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // A wrapper already attached is left alone, so exchanges after the first subclass nothing again.
  if (control.m_hWnd) return;
  // Null is passed so that a failed subclass moves no focus.
  if (!control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd)) dx->Fail(nullptr);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareControl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
  else ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareControl(id);
  if (dx->m_bSaveAndValidate) CWnd::FromHandle(control)->GetWindowText(value);
  else ::SetWindowTextW(control, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareControl(id);
  if (!dx->m_bSaveAndValidate) {
    CString text;
    text.Format(L"%d", value);
    ::SetWindowTextW(control, text);
    return;
  }
  CString text;
  CWnd::FromHandle(control)->GetWindowText(text);
  // Trimming accepts padded input: " 42 " becomes "42" and parses to 42.
  text.Trim();
  wchar_t* end = nullptr;
  const long parsed = std::wcstol(text, &end, 10);
  // wcstol leaves end on the first unparsed character, so "4x" stops at 'x' and is refused; empty
  // text is refused explicitly, since it would parse as 0.
  if (text.IsEmpty() || *end != L'\0' || parsed < INT_MIN || parsed > INT_MAX) {
    ShowMessageBox(L"Please enter an integer.", MB_OK | MB_ICONEXCLAMATION);
    // Focus goes to the edit so the user can correct the entry at once.
    dx->Fail(control);
    return;
  }
  value = static_cast<int>(parsed);
}

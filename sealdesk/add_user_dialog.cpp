/*
 * Runs the Add User or Group dialog, whose result lives in the public anyone_ and addresses_
 * fields: a caller sets them before the dialog opens and reads them after it closes with IDOK.
 * Radio buttons switch between Anyone and an address list that is typed or picked. The OK button
 * stays disabled while that list is empty. OnOK validates the list and keeps the dialog open when
 * an entry is rejected.
 */
#include "add_user_dialog.h"

#include "template_ids.h"
#include "template_page.h"
#include "template_rules.h"

CAddUserOrGroupDlg::CAddUserOrGroupDlg(const OutlookApplication& outlook, CWnd* parent)
    : CDialog(IDD_ADD_USER, parent), outlook_(outlook) {}

MESSAGE_MAP_BEGIN(CAddUserOrGroupDlg, CDialog)
ON_BUTTON_CLICKED(IDC_ADDUSER_BROWSE, OnBrowse)
ON_BUTTON_CLICKED(IDC_ADDUSER_ANYONE, OnAnyone)
ON_BUTTON_CLICKED(IDC_ADDUSER_ADDRESSES_RADIO, OnAddressesChosen)
ON_EDIT_CHANGE(IDC_ADDUSER_ADDRESS, OnAddressChange)
MESSAGE_MAP_END()

void CAddUserOrGroupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_ADDUSER_ADDRESS, address_edit_);
}

BOOL CAddUserOrGroupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The starting state is taken from anyone_ and addresses_ as they were set before the dialog was
  // shown.
  if (anyone_) {
    address_edit_.EnableWindow(FALSE);
    GetDlgItem(IDC_ADDUSER_BROWSE)->EnableWindow(FALSE);
    ::CheckDlgButton(m_hWnd, IDC_ADDUSER_ANYONE, BST_CHECKED);
  } else {
    ::CheckDlgButton(m_hWnd, IDC_ADDUSER_ADDRESSES_RADIO, BST_CHECKED);
    address_edit_.SetWindowText(addresses_);
    GetDlgItem(IDOK)->EnableWindow(!addresses_.IsEmpty());
  }
  return TRUE;
}

void CAddUserOrGroupDlg::OnAnyone() {
  address_edit_.EnableWindow(FALSE);
  GetDlgItem(IDC_ADDUSER_BROWSE)->EnableWindow(FALSE);
  anyone_ = 1;
  GetDlgItem(IDOK)->EnableWindow(TRUE);
}

void CAddUserOrGroupDlg::OnAddressesChosen() {
  address_edit_.EnableWindow(TRUE);
  GetDlgItem(IDC_ADDUSER_BROWSE)->EnableWindow(TRUE);
  anyone_ = 0;
  // Reuses the change handler so OK is enabled again only when the edit already holds text.
  OnAddressChange();
}

void CAddUserOrGroupDlg::OnAddressChange() {
  addresses_ = address_edit_.GetWindowText();
  GetDlgItem(IDOK)->EnableWindow(!addresses_.IsEmpty());
}

void CAddUserOrGroupDlg::OnOK() {
  if (anyone_) {
    EndDialog(IDOK);
    return;
  }
  addresses_ = address_edit_.GetWindowText();
  EditorText rejected;
  // On failure, rejected holds the entry that failed and is shown in the message. Returning
  // without EndDialog lets the user correct the list.
  if (!ValidateAddressList(addresses_.str(), rejected)) {
    ShowMessageBox(m_hWnd, FormatString(IDS_BAD_EMAIL, rejected.c_str()), nullptr,
                   MB_OK | MB_ICONERROR, IDS_BAD_EMAIL);
    return;
  }
  EndDialog(IDOK);
}

void CAddUserOrGroupDlg::OnBrowse() {
  addresses_ = address_edit_.GetWindowText();
  // With an Outlook application, the picker edits addresses_ in place. Setting the dialog topmost
  // and then not topmost raises it above other windows without leaving it topmost.
  if (outlook_) {
    int used = 0;
    UserPickers().PickUsersFromOutlook(used, outlook_.get(), addresses_);
    address_edit_.SetWindowText(addresses_);
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  CString picked;
  if (UserPickers().PickUsersFromDirectory(m_hWnd, picked) == S_OK && !picked.IsEmpty()) {
    // A semicolon goes only between entries, so "a@x" plus a picked "b@y" gives "a@x;b@y", and an
    // empty list takes the pick alone.
    if (!addresses_.IsEmpty()) addresses_ += L";";
    addresses_ += picked;
    address_edit_.SetWindowText(addresses_);
  }
}

#include "add_user_dialog.h"

#include "template_ids.h"
#include "template_page.h"
#include "template_rules.h"

CAddUserOrGroupDlg::CAddUserOrGroupDlg(const OutlookApplication& outlook, CWnd* parent)
    : CDialog(IDD_ADD_USER, parent), m_outlook(outlook) {}

MESSAGE_MAP_BEGIN(CAddUserOrGroupDlg, CDialog)
ON_BUTTON_CLICKED(IDC_ADDUSER_BROWSE, OnBrowse)
ON_BUTTON_CLICKED(IDC_ADDUSER_ANYONE, OnAnyone)
ON_BUTTON_CLICKED(IDC_ADDUSER_ADDRESSES_RADIO, OnAddressesChosen)
ON_EDIT_CHANGE(IDC_ADDUSER_ADDRESS, OnAddressChange)
MESSAGE_MAP_END()

void CAddUserOrGroupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_ADDUSER_ADDRESS, m_addressEdit);
}

BOOL CAddUserOrGroupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_anyone) {
    m_addressEdit.EnableWindow(FALSE);
    GetDlgItem(IDC_ADDUSER_BROWSE)->EnableWindow(FALSE);
    ::CheckDlgButton(m_hWnd, IDC_ADDUSER_ANYONE, BST_CHECKED);
  } else {
    ::CheckDlgButton(m_hWnd, IDC_ADDUSER_ADDRESSES_RADIO, BST_CHECKED);
    m_addressEdit.SetWindowText(m_addresses);
    GetDlgItem(IDOK)->EnableWindow(!m_addresses.IsEmpty());
  }
  return TRUE;
}

void CAddUserOrGroupDlg::OnAnyone() {
  m_addressEdit.EnableWindow(FALSE);
  GetDlgItem(IDC_ADDUSER_BROWSE)->EnableWindow(FALSE);
  m_anyone = 1;
  GetDlgItem(IDOK)->EnableWindow(TRUE);
}

void CAddUserOrGroupDlg::OnAddressesChosen() {
  m_addressEdit.EnableWindow(TRUE);
  GetDlgItem(IDC_ADDUSER_BROWSE)->EnableWindow(TRUE);
  m_anyone = 0;
  OnAddressChange();
}

void CAddUserOrGroupDlg::OnAddressChange() {
  m_addresses = m_addressEdit.GetWindowText();
  GetDlgItem(IDOK)->EnableWindow(!m_addresses.IsEmpty());
}

void CAddUserOrGroupDlg::OnOK() {
  if (m_anyone) {
    EndDialog(IDOK);
    return;
  }
  m_addresses = m_addressEdit.GetWindowText();
  EditorText rejected;
  if (!ValidateAddressList(m_addresses.str(), rejected)) {
    ShowMessageBox(m_hWnd, FormatString(IDS_BAD_EMAIL, rejected.c_str()), nullptr, MB_OK | MB_ICONERROR, IDS_BAD_EMAIL);
    return;
  }
  EndDialog(IDOK);
}

void CAddUserOrGroupDlg::OnBrowse() {
  m_addresses = m_addressEdit.GetWindowText();
  if (m_outlook) {
    int used = 0;
    UserPickers().PickUsersFromOutlook(used, m_outlook.get(), m_addresses);
    m_addressEdit.SetWindowText(m_addresses);
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  CString picked;
  if (UserPickers().PickUsersFromDirectory(m_hWnd, picked) == S_OK && !picked.IsEmpty()) {
    if (!m_addresses.IsEmpty()) m_addresses += L";";
    m_addresses += picked;
    m_addressEdit.SetWindowText(m_addresses);
  }
}

#include "user_rights_page.h"

#include "add_user_dialog.h"
#include "template_ids.h"
#include "user_pickers.h"

namespace {

// The scratch template's one user; any address does, it never leaves the scratch template.
constexpr const wchar_t* kScratchUser = L"scratch.user@example.com";

const UINT kRightsStrings[kRightsRowCount] = {IDS_RIGHT_ALL,      IDS_RIGHT_VIEW,          IDS_RIGHT_PRINTLOW,
                                              IDS_RIGHT_PRINTHIGH, IDS_RIGHT_FILLFORM,     IDS_RIGHT_ANNOTATE,
                                              IDS_RIGHT_ASSEMBLE,  IDS_RIGHT_MODIFY,       IDS_RIGHT_EXTRACTACCESS,
                                              IDS_RIGHT_EXTRACT,   IDS_RIGHT_RUNJAVASCRIPT};

bool ReadScratchMask(QRMSCusTemplateHandle scratch, uint32_t& mask) {
  wchar_t* user = nullptr;
  uint32_t resolved = 0;
  const bool read = QRMSCusTemplate_GetUserAndRights(scratch, 0, &user, &resolved) == QRMS_S_OK;
  if (user) QRMS_ReleaseBuffer(user);
  if (read) mask = resolved;
  return read;
}

}  // namespace

bool ScratchTemplateRights::Resolve(uint32_t& mask) {
  QRMSCusTemplateHandle scratch = nullptr;
  if (QRMSCusTemplate_Create(&scratch) != QRMS_S_OK) return false;
  const bool resolved =
      QRMSCusTemplate_SetUserAndRights(scratch, kScratchUser, mask) == QRMS_S_OK && ReadScratchMask(scratch, mask);
  QRMSCusTemplate_Release(scratch);
  return resolved;
}

bool ScratchTemplateRights::RemoveRights(uint32_t& mask, uint32_t first, uint32_t second) {
  QRMSCusTemplateHandle scratch = nullptr;
  if (QRMSCusTemplate_Create(&scratch) != QRMS_S_OK) return false;
  uint32_t result = mask;
  const bool removed = QRMSCusTemplate_SetUserAndRights(scratch, kScratchUser, mask) == QRMS_S_OK &&
                       QRMSCusTemplate_RemoveSpecifyRights(scratch, kScratchUser, first) == QRMS_S_OK &&
                       QRMSCusTemplate_RemoveSpecifyRights(scratch, kScratchUser, second) == QRMS_S_OK &&
                       ReadScratchMask(scratch, result);
  QRMSCusTemplate_Release(scratch);
  if (removed) mask = result;
  return removed;
}

CUserRightEditPage::CUserRightEditPage() : CTemplateEditPage(IDD_USER_RIGHTS_PAGE) {}

MESSAGE_MAP_BEGIN(CUserRightEditPage, CTemplateEditPage)
ON_BUTTON_CLICKED(IDC_USERS_ADD, OnAdd)
ON_BUTTON_CLICKED(IDC_USERS_REMOVE, OnRemove)
ON_BUTTON_CLICKED(IDC_REQUEST_CHECK, OnRequestBox)
ON_COMMAND_CODE(IDC_RIGHTS_LIST, CLBN_CHKCHANGE, OnRightsChange)
ON_LISTBOX_SELCHANGE(IDC_USERS_LIST, OnUsersChange)
ON_EDIT_CHANGE(IDC_REQUEST_ADDRESS, OnRequestChange)
MESSAGE_MAP_END()

void CUserRightEditPage::DoDataExchange(CDataExchange* dx) {
  CTemplateEditPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_REQUEST_CHECK, m_requestOn);
  DDX_Control(dx, IDC_REQUEST_ADDRESS, m_requestEdit);
  DDX_Control(dx, IDC_USERS_LIST, m_users);
  DDX_Control(dx, IDC_RIGHTS_LIST, m_rights);
}

BOOL CUserRightEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  m_initialised = 1;
  m_rights.EnableToolTips(TRUE);
  for (UINT id : kRightsStrings) {
    CString text;
    text.LoadString(id);
    m_rights.AddString(text);
  }
  ShowSelectionRights();
  LoadFromTemplate();
  if (m_users.GetCount() == 0 || m_users.GetSelCount() == 0) GetDlgItem(IDC_USERS_REMOVE)->EnableWindow(FALSE);
  m_requestEdit.EnableWindow(m_requestOn);
  return TRUE;
}

void CUserRightEditPage::LoadFromTemplate() {
  int32_t count = 0;
  QRMSCusTemplate_GetUserAndRightsCount(m_template, &count);
  for (int32_t i = 0; i < count; ++i) {
    wchar_t* user = nullptr;
    uint32_t mask = 0;
    if (QRMSCusTemplate_GetUserAndRights(m_template, i, &user, &mask) != QRMS_S_OK) continue;
    const EditorText text = TakeLibraryText(user).str();
    // One row per address whatever its letter case, so that the list and the table agree.
    if (!FindUserNoCase(m_table, text)) {
      m_table.emplace(text, mask);
      m_users.AddString(text.c_str());
    }
  }
  wchar_t* text = nullptr;
  int32_t kind = 0;
  QRMSCusTemplate_GetRequestAdditionalPermission(m_template, &text, &kind);
  m_requestOn = text ? 1 : 0;
  if (text) {
    m_requestText = TakeLibraryText(text);
    m_loadedRequestText = m_requestText;
    m_loadedRequestKind = kind;
    ::CheckDlgButton(m_hWnd, IDC_REQUEST_CHECK, BST_CHECKED);
    m_requestEdit.SetWindowText(m_requestText);
  }
}

void CUserRightEditPage::ApplyToTemplate() {
  if (!m_initialised) return;
  // An unticked box stores no address, so that the template comes back as it was left.
  if (!m_requestOn) QRMSCusTemplate_SetRequestAdditionalPermission(m_template, QRMS_REQUEST_OTHER, L"");
  else if (StartsWithMailto(m_requestText.str()))
    QRMSCusTemplate_SetRequestAdditionalPermission(m_template, QRMS_REQUEST_MAIL_ADDRESS,
                                                   CleanRequestAddress(m_requestText.str()).c_str());
  else {
    const bool unchanged = m_loadedRequestKind == QRMS_REQUEST_MAIL_ADDRESS && m_requestText == m_loadedRequestText;
    QRMSCusTemplate_SetRequestAdditionalPermission(
        m_template, unchanged ? QRMS_REQUEST_MAIL_ADDRESS : QRMS_REQUEST_OTHER, m_requestText);
  }
  int32_t count = 0;
  QRMSCusTemplate_GetUserAndRightsCount(m_template, &count);
  for (int32_t i = count - 1; i >= 0; --i) {
    wchar_t* user = nullptr;
    uint32_t mask = 0;
    if (QRMSCusTemplate_GetUserAndRights(m_template, i, &user, &mask) != QRMS_S_OK) continue;
    QRMSCusTemplate_RemoveUserAndRights(m_template, user);
    QRMS_ReleaseBuffer(user);
  }
  for (const auto& entry : m_table) QRMSCusTemplate_SetUserAndRights(m_template, entry.first.c_str(), entry.second);
}

std::vector<int> CUserRightEditPage::SelectedUsers() const {
  std::vector<int> rows(static_cast<size_t>(std::max(0, m_users.GetSelCount())));
  if (!rows.empty()) rows.resize(static_cast<size_t>(m_users.GetSelItems(static_cast<int>(rows.size()), rows.data())));
  return rows;
}

EditorText CUserRightEditPage::UserText(int row) const {
  CString text;
  m_users.GetText(row, text);
  return text.str();
}

void CUserRightEditPage::ShowMask(uint32_t mask) {
  for (int row = 0; row < kRightsRowCount; ++row) m_rights.SetCheck(row, (mask >> row) & 1);
}

void CUserRightEditPage::UpdateRightsLabel() {
  const std::vector<int> selected = SelectedUsers();
  CString subject;
  if (selected.size() == 1) subject = UserText(selected[0]);
  else subject.LoadString(selected.empty() ? IDS_ONE_USER : IDS_SELECTED_USERS);
  CString label = FormatString(IDS_RIGHTS_FOR, subject);
  label += L":";
  SetDlgItemText(IDC_RIGHTS_LABEL, label);
}

void CUserRightEditPage::ShowSelectionRights() {
  UpdateRightsLabel();
  const std::vector<int> selected = SelectedUsers();
  const BOOL any = !selected.empty();
  for (int row = 0; row < kRightsRowCount; ++row) {
    m_rights.Enable(row, any);
    m_rights.SetCheck(row, 0);
  }
  GetDlgItem(IDC_USERS_REMOVE)->EnableWindow(any);
  if (selected.size() == 1) {
    const EditorText user = UserText(selected[0]);
    const auto found = m_table.find(user);
    ShowMask(ShowRights(m_table, user, found == m_table.end() ? 0 : found->second, m_library));
  }
  m_rights.Invalidate();
  if (m_wizard) UpdateWizardButtons();
}

void CUserRightEditPage::UpdateWizardButtons() {
  const bool complete = UsersPageComplete(m_table, m_requestOn != 0, m_requestEdit.GetWindowText().str());
  PostWizardButtons(complete ? (kWizBack | kWizNext | kWizCancelFlag) : (kWizBack | kWizCancelFlag));
}

void CUserRightEditPage::OnRightsChange() {
  const int c = m_rights.GetCurSel();
  if (c >= 0 && c < kRightsRowCount) {
    const std::vector<int> selected = SelectedUsers();
    if (selected.size() > 1 && m_multiSelectionFresh) {
      m_multiSelectionFresh = 0;
      for (int row : selected) {
        const EditorText user = UserText(row);
        if (!user.empty()) m_table[user] = 0;
      }
    }
    const bool checked = m_rights.GetCheck(c) != 0;
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      const EditorText user = UserText(*it);
      if (user.empty()) continue;
      if (checked) m_table[user] |= 1u << c;
      else UntickRight(m_table, user, c, m_library);
      ShowMask(ShowRights(m_table, user, m_table[user], m_library));
    }
    m_rights.Invalidate();
  }
  if (m_wizard) UpdateWizardButtons();
  else MarkModified();
}

void CUserRightEditPage::OnUsersChange() {
  ShowSelectionRights();
  m_multiSelectionFresh = m_users.GetSelCount() > 1 ? 1 : 0;
}

void CUserRightEditPage::SelectOrAddUser(const EditorText& user) {
  int row = m_users.FindStringExact(-1, user.c_str());
  if (row < 0) row = m_users.AddString(user.c_str());
  m_users.SetSel(row, TRUE);
}

void CUserRightEditPage::AddUsers(const CString& addresses, bool anyone) {
  m_users.SetSel(-1, FALSE);
  if (anyone) {
    SelectOrAddUser(AddUserKeepingCase(m_table, L"ANYONE"));
  } else {
    EditorText token;
    for (int i = 0; GetToken(addresses.str(), i, token); ++i) {
      const EditorText user = TrimBlanks(token);
      if (user.empty()) continue;
      // Another letter case of a listed address selects that one instead of adding a second.
      SelectOrAddUser(AddUserKeepingCase(m_table, user));
    }
  }
  ShowSelectionRights();
  m_multiSelectionFresh = m_users.GetSelCount() > 1 ? 1 : 0;
  MarkModified();
}

void CUserRightEditPage::OnAdd() {
  OutlookApplication outlook = UserPickers().GetOutlookApplication();
  CAddUserOrGroupDlg dialog(outlook, this);
  if (dialog.DoModal() == IDOK) AddUsers(dialog.m_addresses, dialog.m_anyone != 0);
}

void CUserRightEditPage::OnRemove() {
  const std::vector<int> selected = SelectedUsers();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    m_table.erase(UserText(*it));
    m_users.DeleteString(*it);
  }
  ShowSelectionRights();
  MarkModified();
}

void CUserRightEditPage::OnRequestBox() {
  m_requestOn = !m_requestOn;
  m_requestEdit.EnableWindow(m_requestOn);
  if (m_requestText.IsEmpty()) m_requestEdit.SetWindowText(L"mailto:");
  if (m_wizard) UpdateWizardButtons();
  else MarkModified();
}

void CUserRightEditPage::OnRequestChange() {
  m_requestText = m_requestEdit.GetWindowText();
  if (m_wizard) UpdateWizardButtons();
  else MarkModified();
}

bool CUserRightEditPage::ValidateRequestAddress() {
  EditorText cleaned;
  switch (CheckRequestAddress(m_requestText.str(), cleaned)) {
    case RequestCheck::kValid:
      return true;
    case RequestCheck::kEmpty:
      return false;
    case RequestCheck::kBadAddress:
      break;
  }
  if (!m_wizard) ActivateSelf();
  ShowMessageBox(m_hWnd, FormatString(IDS_BAD_EMAIL, cleaned.c_str()), nullptr, MB_OK | MB_ICONEXCLAMATION, IDS_BAD_EMAIL);
  return false;
}

LRESULT CUserRightEditPage::OnWizardNext() {
  m_requestText = m_requestEdit.GetWindowText();
  if (m_requestOn && !ValidateRequestAddress()) return -1;
  return 0;
}

BOOL CUserRightEditPage::OnApply() {
  const auto refuse = [this](UINT id, UINT icon) {
    ActivateSelf();
    ShowMessageBox(id, MB_OK | icon);
    return FALSE;
  };
  if (m_table.empty()) return refuse(IDS_NEED_USER, MB_ICONEXCLAMATION);
  for (const auto& entry : m_table)
    if (entry.second == 0) return refuse(IDS_USER_WITHOUT_RIGHTS, MB_ICONEXCLAMATION);
  if (!m_requestOn) return TRUE;
  m_requestText = m_requestEdit.GetWindowText();
  if (m_requestText.IsEmpty()) return refuse(IDS_REQUEST_FIELD_EMPTY, MB_ICONINFORMATION);
  if (!ValidateRequestAddress()) return FALSE;
  return TRUE;
}

BOOL CUserRightEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  const bool complete = UsersPageComplete(m_table, m_requestOn != 0, m_requestEdit.GetWindowText().str());
  ActivatePage(complete ? (kWizBack | kWizNext | kWizCancelFlag) : (kWizBack | kWizCancelFlag), 0x2041E);
  return TRUE;
}

/*
 * Edits a rights template's user list, the rights mask of each user and the request-permission
 * address, as a page that works in a property sheet or in a wizard. LoadFromTemplate copies the
 * template's users into table_ and the users list box. The handlers change table_ as the user adds
 * or removes users and ticks rights. ApplyToTemplate removes every user the template held and
 * writes table_ and the address back. The rights check list shows one mask bit per row (row n is
 * bit n), and only for the current selection. ScratchTemplateRights answers rights questions by
 * setting a mask on a throwaway one-user template and reading back what the library stores.
 */
#include "user_rights_page.h"

#include "add_user_dialog.h"
#include "dialog_keys.h"
#include "template_ids.h"
#include "user_pickers.h"

namespace {

// The scratch template's one user; any address does, it never leaves the scratch template.
constexpr const wchar_t* kScratchUser = L"scratch.user@example.com";

// Row order of the rights check list: the string at index n labels the box for mask bit n (1u <<
// n), so reordering entries changes which bit each box sets.
const UINT kRightsStrings[kRightsRowCount] = {
    IDS_RIGHT_ALL,           IDS_RIGHT_VIEW,     IDS_RIGHT_PRINTLOW,     IDS_RIGHT_PRINTHIGH,
    IDS_RIGHT_FILLFORM,      IDS_RIGHT_ANNOTATE, IDS_RIGHT_ASSEMBLE,     IDS_RIGHT_MODIFY,
    IDS_RIGHT_EXTRACTACCESS, IDS_RIGHT_EXTRACT,  IDS_RIGHT_RUNJAVASCRIPT};

// Reads the rights of the scratch template's only user, at index 0. The returned name buffer is
// released whether or not the call succeeded. mask is written only on success, so a failed read
// leaves the caller's value as it was.
bool ReadScratchMask(QRMSCusTemplateHandle scratch, uint32_t& mask) {
  wchar_t* user = nullptr;
  uint32_t resolved = 0;
  const bool read = QRMSCusTemplate_GetUserAndRights(scratch, 0, &user, &resolved) == QRMS_S_OK;
  if (user) QRMS_ReleaseBuffer(user);
  if (read) mask = resolved;
  return read;
}

}  // namespace

// Passes mask through the library: it is set on a fresh scratch template and replaced by what the
// library then reports. The && chain stops at the first failing call, so mask changes only when
// both steps succeed. The scratch template is released on every path once it has been created.
bool ScratchTemplateRights::Resolve(uint32_t& mask) {
  QRMSCusTemplateHandle scratch = nullptr;
  if (QRMSCusTemplate_Create(&scratch) != QRMS_S_OK) return false;
  const bool resolved =
      QRMSCusTemplate_SetUserAndRights(scratch, kScratchUser, mask) == QRMS_S_OK &&
      ReadScratchMask(scratch, mask);
  QRMSCusTemplate_Release(scratch);
  return resolved;
}

// Works on the copy in result, so mask is left untouched unless creation, setting, both removals
// and the read-back all succeed; a failure at any step skips the rest.
bool ScratchTemplateRights::RemoveRights(uint32_t& mask, uint32_t first, uint32_t second) {
  QRMSCusTemplateHandle scratch = nullptr;
  if (QRMSCusTemplate_Create(&scratch) != QRMS_S_OK) return false;
  uint32_t result = mask;
  const bool removed =
      QRMSCusTemplate_SetUserAndRights(scratch, kScratchUser, mask) == QRMS_S_OK &&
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
ON_LISTBOX_SELCHANGE(IDC_RIGHTS_LIST, OnRightsChange)
ON_COMMAND_CODE(IDC_RIGHTS_LIST, CLBN_CHKCHANGE, OnRightsChange)
ON_LISTBOX_SELCHANGE(IDC_USERS_LIST, OnUsersChange)
ON_EDIT_CHANGE(IDC_REQUEST_ADDRESS, OnRequestChange)
MESSAGE_MAP_END()

void CUserRightEditPage::DoDataExchange(CDataExchange* dx) {
  CTemplateEditPage::DoDataExchange(dx);
  // request_on_ is exchanged as the box state, while the three controls are bound so that the
  // handlers can use users_, rights_ and request_edit_ directly.
  DDX_Check(dx, IDC_REQUEST_CHECK, request_on_);
  DDX_Control(dx, IDC_REQUEST_ADDRESS, request_edit_);
  DDX_Control(dx, IDC_USERS_LIST, users_);
  DDX_Control(dx, IDC_RIGHTS_LIST, rights_);
}

BOOL CUserRightEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  // ApplyToTemplate does nothing until this flag is set.
  initialised_ = 1;
  rights_.EnableToolTips(TRUE);
  // The rows must exist before ShowSelectionRights enables and clears them.
  for (UINT id : kRightsStrings) {
    CString text;
    text.LoadString(id);
    rights_.AddString(text);
  }
  // Runs before any user is listed, so every rights row starts disabled and unticked.
  ShowSelectionRights();
  LoadFromTemplate();
  // LoadFromTemplate selects no one, so Remove starts disabled when the list is empty or nothing
  // is selected.
  if (users_.GetCount() == 0 || users_.GetSelCount() == 0)
    GetDlgItem(IDC_USERS_REMOVE)->EnableWindow(FALSE);
  // The address box can be used only while the request box is ticked.
  request_edit_.EnableWindow(request_on_);
  return TRUE;
}

void CUserRightEditPage::LoadFromTemplate() {
  int32_t count = 0;
  // A failed count leaves count at 0, so no users are loaded; a failed read of one entry skips
  // only that entry.
  QRMSCusTemplate_GetUserAndRightsCount(template_, &count);
  for (int32_t i = 0; i < count; ++i) {
    wchar_t* user = nullptr;
    uint32_t mask = 0;
    if (QRMSCusTemplate_GetUserAndRights(template_, i, &user, &mask) != QRMS_S_OK) continue;
    const EditorText text = TakeLibraryText(user).str();
    // One row per address whatever its letter case, so that the list and the table agree.
    if (!FindUserNoCase(table_, text)) {
      // When two entries differ only in letter case, the first one read is kept with its mask and
      // the later one is dropped.
      table_.emplace(text, mask);
      users_.AddString(text.c_str());
    }
  }
  wchar_t* text = nullptr;
  int32_t kind = 0;
  // A null text means the template asks for no further permission: the box stays unticked and
  // loaded_request_kind_ keeps its previous value.
  QRMSCusTemplate_GetRequestAdditionalPermission(template_, &text, &kind);
  request_on_ = text ? 1 : 0;
  if (text) {
    request_text_ = TakeLibraryText(text);
    // The loaded text and kind are remembered for the unchanged-address test in ApplyToTemplate.
    loaded_request_text_ = request_text_;
    loaded_request_kind_ = kind;
    ::CheckDlgButton(m_hWnd, IDC_REQUEST_CHECK, BST_CHECKED);
    request_edit_.SetWindowText(request_text_);
  }
}

void CUserRightEditPage::ApplyToTemplate() {
  // Before OnInitDialog has run, the page holds no data of its own, so nothing is written.
  if (!initialised_) return;
  // An unticked box stores no address, so that the template comes back as it was left.
  if (!request_on_)
    QRMSCusTemplate_SetRequestAdditionalPermission(template_, QRMS_REQUEST_OTHER, L"");
  else if (StartsWithMailto(request_text_.str()))
    QRMSCusTemplate_SetRequestAdditionalPermission(
        template_, QRMS_REQUEST_MAIL_ADDRESS, CleanRequestAddress(request_text_.str()).c_str());
  else {
    // Text without a mailto prefix keeps the mail-address kind only when it is exactly the address
    // that was loaded with that kind. Any edit, or a loaded address of another kind, saves it as
    // QRMS_REQUEST_OTHER.
    const bool unchanged =
        loaded_request_kind_ == QRMS_REQUEST_MAIL_ADDRESS && request_text_ == loaded_request_text_;
    QRMSCusTemplate_SetRequestAdditionalPermission(
        template_, unchanged ? QRMS_REQUEST_MAIL_ADDRESS : QRMS_REQUEST_OTHER, request_text_);
  }
  int32_t count = 0;
  QRMSCusTemplate_GetUserAndRightsCount(template_, &count);
  // Every existing user is removed, walking from the last index down so that each removal leaves
  // the indexes still to visit in place. For example, with 3 users, indexes 2, 1 and 0 are read in
  // turn. table_ then becomes the template's complete user list.
  for (int32_t i = count - 1; i >= 0; --i) {
    wchar_t* user = nullptr;
    uint32_t mask = 0;
    // An entry that cannot be read is left in the template.
    if (QRMSCusTemplate_GetUserAndRights(template_, i, &user, &mask) != QRMS_S_OK) continue;
    QRMSCusTemplate_RemoveUserAndRights(template_, user);
    QRMS_ReleaseBuffer(user);
  }
  for (const auto& entry : table_)
    QRMSCusTemplate_SetUserAndRights(template_, entry.first.c_str(), entry.second);
}

std::vector<int> CUserRightEditPage::SelectedUsers() const {
  // GetSelCount returns a negative value (LB_ERR) for a list box without multiple selection, and
  // std::max turns that into an empty result.
  std::vector<int> rows(static_cast<size_t>(std::max(0, users_.GetSelCount())));
  // The vector is trimmed to the count that GetSelItems reports as it fills rows with the selected
  // row indexes in list order.
  if (!rows.empty())
    rows.resize(
        static_cast<size_t>(users_.GetSelItems(static_cast<int>(rows.size()), rows.data())));
  return rows;
}

EditorText CUserRightEditPage::UserText(int row) const {
  CString text;
  users_.GetText(row, text);
  return text.str();
}

void CUserRightEditPage::ShowMask(uint32_t mask) {
  // Records the mask as what the boxes show, which is the reference OnRightsChange compares
  // against. Bit n ticks row n, so mask 0b101 ticks rows 0 and 2.
  shown_mask_ = mask;
  for (int row = 0; row < kRightsRowCount; ++row) rights_.SetCheck(row, (mask >> row) & 1);
}

void CUserRightEditPage::UpdateRightsLabel() {
  const std::vector<int> selected = SelectedUsers();
  CString subject;
  // Exactly one selected user names that user. No selection uses IDS_ONE_USER and two or more use
  // IDS_SELECTED_USERS; each is formatted into IDS_RIGHTS_FOR with a colon appended.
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
  // Every box is cleared and shown_mask_ reset first. Only a single selection then shows a mask,
  // so several selected users start with all boxes blank whatever their rights.
  shown_mask_ = 0;
  for (int row = 0; row < kRightsRowCount; ++row) {
    rights_.Enable(row, any);
    rights_.SetCheck(row, 0);
  }
  // Remove follows the same rule as the rights rows: it is enabled only while someone is selected.
  EnableKeepingKeyboard(GetDlgItemHandle(IDC_USERS_REMOVE), any, users_);
  if (selected.size() == 1) {
    const EditorText user = UserText(selected[0]);
    const auto found = table_.find(user);
    // A user missing from table_ is shown as mask 0. The boxes show what ShowRights returns for
    // the stored mask, with library_ passed in as the resolver.
    ShowMask(ShowRights(table_, user, found == table_.end() ? 0 : found->second, library_));
  }
  rights_.Invalidate();
  // In the wizard, the Next button is re-evaluated on every selection change.
  if (wizard_) UpdateWizardButtons();
}

void CUserRightEditPage::UpdateWizardButtons() {
  // Next is offered only when UsersPageComplete accepts the table, the request box state and the
  // address as typed; Back and Cancel always stay.
  const bool complete =
      UsersPageComplete(table_, request_on_ != 0, request_edit_.GetWindowText().str());
  PostWizardButtons(complete ? (kWizBack | kWizNext | kWizCancelFlag)
                             : (kWizBack | kWizCancelFlag));
}

// Both the check change and the selection change that a click on a row's box raises come here;
// whichever finds row c's box differing from the rights shown applies it. A selection change
// that ticked nothing (a click on a row's text, an arrow key) changes no rights.
void CUserRightEditPage::OnRightsChange() {
  const int c = rights_.GetCurSel();
  if (c >= 0 && c < kRightsRowCount &&
      (rights_.GetCheck(c) != 0) != (((shown_mask_ >> c) & 1) != 0)) {
    const std::vector<int> selected = SelectedUsers();
    // The first right changed after a new multi-selection first sets every selected user's mask to
    // 0, so all of them end up with the same rights as the boxes, which were shown blank. Later
    // changes within the same selection add or remove single rights only.
    if (selected.size() > 1 && multi_selection_fresh_) {
      multi_selection_fresh_ = 0;
      for (int row : selected) {
        const EditorText user = UserText(row);
        if (!user.empty()) table_[user] = 0;
      }
    }
    const bool checked = rights_.GetCheck(c) != 0;
    // Walking backwards ends on the first selected row, so the boxes finally show that user's
    // rights. For example, rows {1, 3} are updated 3 then 1, and row 1's mask is shown.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      const EditorText user = UserText(*it);
      if (user.empty()) continue;
      // Ticking sets bit c directly; unticking goes through UntickRight with library_.
      if (checked) table_[user] |= 1u << c;
      else UntickRight(table_, user, c, library_);
      ShowMask(ShowRights(table_, user, table_[user], library_));
    }
    rights_.Invalidate();
  }
  // Outside the wizard, every call marks the page modified, even when no right changed.
  if (wizard_) UpdateWizardButtons();
  else MarkModified();
}

void CUserRightEditPage::OnUsersChange() {
  ShowSelectionRights();
  // Set after ShowSelectionRights: a selection of two or more counts as fresh until a right is
  // changed in it.
  multi_selection_fresh_ = users_.GetSelCount() > 1 ? 1 : 0;
}

void CUserRightEditPage::SelectOrAddUser(const EditorText& user) {
  // FindStringExact with -1 searches the whole list and ignores letter case, so an address already
  // listed is selected instead of added twice. SetSel adds the row to the selection without
  // clearing the others.
  int row = users_.FindStringExact(-1, user.c_str());
  if (row < 0) row = users_.AddString(user.c_str());
  users_.SetSel(row, TRUE);
}

void CUserRightEditPage::AddUsers(const CString& addresses, bool anyone) {
  // All selection is cleared first (index -1 means every row), so only the users just added or
  // found end up selected.
  users_.SetSel(-1, FALSE);
  if (anyone) {
    SelectOrAddUser(AddUserKeepingCase(table_, L"ANYONE"));
  } else {
    EditorText token;
    // GetToken yields the i-th token of the address text until it returns false; tokens that are
    // blank after trimming are skipped.
    for (int i = 0; GetToken(addresses.str(), i, token); ++i) {
      const EditorText user = TrimBlanks(token);
      if (user.empty()) continue;
      // Another letter case of a listed address selects that one instead of adding a second.
      SelectOrAddUser(AddUserKeepingCase(table_, user));
    }
  }
  ShowSelectionRights();
  // Adding several users counts as a fresh multi-selection, just like selecting them by hand.
  multi_selection_fresh_ = users_.GetSelCount() > 1 ? 1 : 0;
  MarkModified();
}

void CUserRightEditPage::OnAdd() {
  OutlookApplication outlook = UserPickers().GetOutlookApplication();
  CAddUserOrGroupDlg dialog(outlook, this);
  // Nothing changes when the dialog is cancelled.
  if (dialog.DoModal() == IDOK) AddUsers(dialog.addresses_, dialog.anyone_ != 0);
}

void CUserRightEditPage::OnRemove() {
  const std::vector<int> selected = SelectedUsers();
  // Rows are deleted from the highest index down, so each deletion leaves the lower indexes still
  // to delete valid. Each row's text is read before its string is removed.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    table_.erase(UserText(*it));
    users_.DeleteString(*it);
  }
  ShowSelectionRights();
  MarkModified();
}

void CUserRightEditPage::OnRequestBox() {
  request_on_ = !request_on_;
  request_edit_.EnableWindow(request_on_);
  // On either toggle, an empty address field is prefilled with the mailto: prefix; an existing
  // address is left as typed.
  if (request_text_.IsEmpty()) request_edit_.SetWindowText(L"mailto:");
  if (wizard_) UpdateWizardButtons();
  else MarkModified();
}

void CUserRightEditPage::OnRequestChange() {
  // request_text_ follows every edit, so ApplyToTemplate and validation see the address as typed.
  request_text_ = request_edit_.GetWindowText();
  if (wizard_) UpdateWizardButtons();
  else MarkModified();
}

bool CUserRightEditPage::ValidateRequestAddress() {
  EditorText cleaned;
  // kEmpty returns false with no message, leaving OnApply's own empty-field message to explain it.
  // Only kBadAddress reports the cleaned address in a message box.
  switch (CheckRequestAddress(request_text_.str(), cleaned)) {
    case RequestCheck::kValid: return true;
    case RequestCheck::kEmpty: return false;
    case RequestCheck::kBadAddress: break;
  }
  ActivateSelf();  // the wizard's Finish checks this step from the last one
  ShowMessageBox(m_hWnd, FormatString(IDS_BAD_EMAIL, cleaned.c_str()), nullptr,
                 MB_OK | MB_ICONEXCLAMATION, IDS_BAD_EMAIL);
  return false;
}

LRESULT CUserRightEditPage::OnWizardNext() {
  request_text_ = request_edit_.GetWindowText();
  // Returning -1 keeps the wizard on this page when the request box is ticked and the address does
  // not validate; 0 lets it move on.
  if (request_on_ && !ValidateRequestAddress()) return -1;
  return 0;
}

BOOL CUserRightEditPage::OnApply() {
  const auto refuse = [this](UINT id, UINT icon) {
    ShowRefusal(id, MB_OK | icon);
    return FALSE;
  };
  // The checks run in order: no users, any user with an empty mask, and then, only with the
  // request box ticked, an empty address and an invalid one. The first failure shows its message
  // and keeps the page open.
  if (table_.empty()) return refuse(IDS_NEED_USER, MB_ICONEXCLAMATION);
  for (const auto& entry : table_)
    if (entry.second == 0) return refuse(IDS_USER_WITHOUT_RIGHTS, MB_ICONEXCLAMATION);
  if (!request_on_) return TRUE;
  request_text_ = request_edit_.GetWindowText();
  if (request_text_.IsEmpty()) return refuse(IDS_REQUEST_FIELD_EMPTY, MB_ICONINFORMATION);
  if (!ValidateRequestAddress()) return FALSE;
  return TRUE;
}

BOOL CUserRightEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  const bool complete =
      UsersPageComplete(table_, request_on_ != 0, request_edit_.GetWindowText().str());
  // On entering the page, Next is offered only when the page is complete, by the same test that
  // UpdateWizardButtons uses.
  ActivatePage(complete ? (kWizBack | kWizNext | kWizCancelFlag) : (kWizBack | kWizCancelFlag),
               0x2041E);
  return TRUE;
}

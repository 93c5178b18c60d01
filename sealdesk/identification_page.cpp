/*
 * Keeps the list of a template's identifications, one language each, and the dialog that adds or
 * edits one. Each row's item data points at an IdentificationEntry owned by entries_. Rows and
 * entries are added and removed together, so that pointer stays valid while its row exists.
 * LoadFromTemplate fills both from template_, and ApplyToTemplate rewrites the template from
 * entries_. The dialog lists languages through EnumSystemLocalesW, whose callback takes no
 * context, so FillLanguageList passes the combo box, the mode and the excluded languages through
 * g_languageContext before each enumeration.
 */
#include "identification_page.h"

#include "dialog_keys.h"
#include "resource_ids.h"
#include "template_ids.h"

namespace {

// Passes the combo box and its filter to the locale callback, which takes no context.
struct LanguageListContext {
  CComboBox* combo = nullptr;
  // In edit mode only the entry's own language is listed; otherwise every language not in excluded
  // is listed.
  bool editMode = false;
  uint32_t editLcid = 0;
  // Languages already used on the page, skipped when adding.
  const std::vector<uint32_t>* excluded = nullptr;
} g_languageContext;

BOOL CALLBACK AddLocaleToList(LPWSTR localeText) {
  // Each locale arrives as hex text, so "00000407" parses to 0x407.
  const uint32_t lcid = static_cast<uint32_t>(wcstoul(localeText, nullptr, 16));
  LanguageListContext& context = g_languageContext;
  if (context.editMode) {
    if (lcid != context.editLcid) return TRUE;
    const int row = context.combo->AddString(LanguageDisplayName(lcid));
    context.combo->SetItemData(row, lcid);
    context.combo->SetCurSel(row);
    // Returning FALSE ends the enumeration once the edited language is found.
    return FALSE;
  }
  for (uint32_t used : *context.excluded)
    if (used == lcid) return TRUE;
  const int row = context.combo->AddString(LanguageDisplayName(lcid));
  context.combo->SetItemData(row, lcid);
  // When adding, the system's default language is preselected unless it is excluded.
  if (lcid == ::GetSystemDefaultLCID()) context.combo->SetCurSel(row);
  return TRUE;
}

}  // namespace

CString LanguageDisplayName(uint32_t lcid) {
  // A null buffer asks for the length including the terminator, so more than 1 means at least one
  // character; the resize below drops the terminator.
  const int length = ::GetLocaleInfoW(lcid, LOCALE_SLANGUAGE, nullptr, 0);
  if (length > 1) {
    std::wstring name(static_cast<size_t>(length), L'\0');
    ::GetLocaleInfoW(lcid, LOCALE_SLANGUAGE, &name[0], length);
    name.resize(wcslen(name.c_str()));
    if (!name.empty()) return CString(name);
  }
  // Without a name the number is shown in hex, so 0x407 becomes "0x0407".
  CString number;
  number.Format(L"0x%04X", lcid);
  return number;
}

// ---------------------------------------------------------------- page

CIdentificationEditPage::CIdentificationEditPage() : CTemplateEditPage(IDD_IDENTIFICATION_PAGE) {}
CIdentificationEditPage::~CIdentificationEditPage() = default;

MESSAGE_MAP_BEGIN(CIdentificationEditPage, CTemplateEditPage)
ON_BUTTON_CLICKED(IDC_IDENT_ADD, OnAdd)
ON_BUTTON_CLICKED(IDC_IDENT_EDIT, OnEdit)
ON_BUTTON_CLICKED(IDC_IDENT_REMOVE, OnRemove)
ON_NOTIFY_CODE(LVN_ITEMCHANGED, IDC_IDENT_LIST, OnItemChanged)
ON_NOTIFY_CODE(NM_DBLCLK, IDC_IDENT_LIST, OnDoubleClick)
MESSAGE_MAP_END()

void CIdentificationEditPage::DoDataExchange(CDataExchange* dx) {
  CTemplateEditPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_IDENT_LIST, list_);
  DDX_Control(dx, IDC_IDENT_ADD, add_);
  DDX_Control(dx, IDC_IDENT_EDIT, edit_);
  DDX_Control(dx, IDC_IDENT_REMOVE, remove_);
}

BOOL CIdentificationEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  CString language, name, description;
  language.LoadString(IDS_COLUMN_LANGUAGE);
  name.LoadString(IDS_COLUMN_NAME);
  description.LoadString(IDS_COLUMN_DESCRIPTION);
  list_.AddColumns(language.GetString(), name.GetString(), description.GetString(), nullptr);
  list_.SetEqualColumnWidths();
  LoadFromTemplate();
  UpdateButtons();
  SetUpImageButtons({{add_, IDB_PNG_ADD, IDS_BUTTON_ADD},
                     {edit_, IDB_PNG_EDIT, IDS_BUTTON_EDIT},
                     {remove_, IDB_PNG_REMOVE, IDS_BUTTON_REMOVE}});
  return TRUE;
}

void CIdentificationEditPage::LoadFromTemplate() {
  int32_t count = 0;
  QRMSCusTemplate_GetIdentificationCount(template_, &count);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t lcid = 0;
    wchar_t* name = nullptr;
    wchar_t* description = nullptr;
    if (QRMSCusTemplate_GetIdentification(template_, i, &lcid, &name, &description) != QRMS_S_OK)
      continue;
    // Entries are held through unique_ptr, so the address stored in the row stays the same when
    // entries_ grows.
    auto entry = std::make_unique<IdentificationEntry>();
    entry->lcid = lcid;
    entry->language = LanguageDisplayName(lcid);
    entry->name = TakeLibraryText(name);
    entry->description = TakeLibraryText(description);
    const int row = list_.InsertItem(list_.GetItemCount(), entry->language);
    list_.SetItemText(row, 1, entry->name);
    list_.SetItemText(row, 2, entry->description);
    list_.SetItemData(row, reinterpret_cast<DWORD_PTR>(entry.get()));
    entries_.push_back(std::move(entry));
  }
}

void CIdentificationEditPage::ApplyToTemplate() {
  // The template is rewritten in entries_ order, which is the order of loading and adding rather
  // than the list's sorted order, so Resort never changes what is written.
  QRMSCusTemplate_RemoveAllIdentification(template_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IdentificationEntry& entry = *entries_[i];
    QRMSCusTemplate_SetIdentification(template_, static_cast<int32_t>(i), entry.lcid, entry.name,
                                      entry.description);
  }
}

void CIdentificationEditPage::UpdateButtons() {
  // Edit works on exactly one selected row; Remove works on any number.
  const UINT selected = list_.GetSelectedCount();
  EnableKeepingKeyboard(edit_, selected == 1, list_);
  EnableKeepingKeyboard(remove_, selected >= 1, list_);
}

DWORD CIdentificationEditPage::WizardButtons() const {
  // Next is offered only once at least one identification exists.
  return list_.GetItemCount() > 0 ? (kWizNext | kWizCancelFlag) : kWizCancelFlag;
}

void CIdentificationEditPage::OnItemChanged(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CIdentificationEditPage::OnDoubleClick(NMHDR*, LRESULT* result) {
  OnEdit();
  *result = 0;
}

void CIdentificationEditPage::OnAdd() {
  CIdentificationSettingDlg dialog(this);
  // Every language already on the page is excluded, so each language can appear at most once.
  for (int row = 0; row < list_.GetItemCount(); ++row)
    dialog.excluded_.push_back(
        reinterpret_cast<IdentificationEntry*>(list_.GetItemData(row))->lcid);
  const int rowsBefore = list_.GetItemCount();
  if (dialog.DoModal() == IDOK) {
    auto entry = std::make_unique<IdentificationEntry>();
    entry->lcid = dialog.lcid_;
    entry->language = dialog.language_;
    entry->name = dialog.name_;
    entry->description = dialog.description_;
    const int row = list_.InsertItem(list_.GetItemCount(), entry->language);
    list_.SetItemText(row, 1, entry->name);
    list_.SetItemText(row, 2, entry->description);
    list_.SetItemData(row, reinterpret_cast<DWORD_PTR>(entry.get()));
    entries_.push_back(std::move(entry));
    // Other rows are unselected so the new row is the only selection for Edit and Remove.
    for (int other = 0; other < list_.GetItemCount(); ++other)
      list_.SetItemState(other, 0, LVIS_SELECTED);
    list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateButtons();
    list_.Resort();
  }
  // In the wizard the buttons follow the row count; outside it the page is marked modified only
  // when a row was added.
  if (wizard_) PostWizardButtons(WizardButtons());
  else if (list_.GetItemCount() != rowsBefore) MarkModified();
}

void CIdentificationEditPage::OnEdit() {
  // Only the first selected row is edited.
  POSITION position = list_.GetFirstSelectedItemPosition();
  if (!position) return;
  const int row = list_.GetNextSelectedItem(position);
  auto* entry = reinterpret_cast<IdentificationEntry*>(list_.GetItemData(row));
  CIdentificationSettingDlg dialog(this);
  dialog.lcid_ = entry->lcid;
  dialog.language_ = entry->language;
  dialog.name_ = entry->name;
  dialog.description_ = entry->description;
  // lcid_ is not copied back, because in edit mode the dialog lists only the entry's own language.
  if (dialog.DoModal() != IDOK) return;
  entry->language = dialog.language_;
  entry->name = dialog.name_;
  entry->description = dialog.description_;
  list_.SetItemText(row, 0, entry->language);
  list_.SetItemText(row, 1, entry->name);
  list_.SetItemText(row, 2, entry->description);
  list_.Resort();
  MarkModified();
}

void CIdentificationEditPage::OnRemove() {
  // The first selected row is looked up again after each deletion, since deleting a row shifts the
  // rows after it.
  for (POSITION position = list_.GetFirstSelectedItemPosition(); position;
       position = list_.GetFirstSelectedItemPosition()) {
    const int row = list_.GetNextSelectedItem(position);
    auto* entry = reinterpret_cast<IdentificationEntry*>(list_.GetItemData(row));
    list_.DeleteItem(row);
    // The entry is freed only after its row is gone, so no row keeps a pointer to it.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->get() == entry) {
        entries_.erase(it);
        break;
      }
    }
    MarkModified();
  }
  UpdateButtons();
  // With no rows left, the wizard offers Cancel alone.
  if (wizard_ && list_.GetItemCount() == 0) PostWizardButtons(kWizCancelFlag);
}

BOOL CIdentificationEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  ActivatePage(WizardButtons(), 0x1041D);
  return TRUE;
}

BOOL CIdentificationEditPage::OnApply() {
  // A template without any identification is not applied.
  if (list_.GetItemCount() > 0) return CTemplateEditPage::OnApply();
  ShowRefusal(IDS_NEED_IDENTIFICATION, MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

// ---------------------------------------------------------------- dialog

CIdentificationSettingDlg::CIdentificationSettingDlg(CWnd* parent)
    : CDialog(IDD_IDENTIFICATION_DIALOG, parent) {}

MESSAGE_MAP_BEGIN(CIdentificationSettingDlg, CDialog)
ON_EDIT_CHANGE(IDC_IDENT_NAME, OnNameChange)
ON_EDIT_CHANGE(IDC_IDENT_DESCRIPTION, OnDescriptionChange)
MESSAGE_MAP_END()

void CIdentificationSettingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_IDENT_LANGUAGE, languages_);
}

BOOL CIdentificationSettingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  FillLanguageList();
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  // Making the edit part read-only means the language can be chosen only from the list;
  // CFindByTypingComboBox passes typed characters on to that list.
  if (languages_.GetComboBoxInfo(&info) && info.hwndItem)
    ::SendMessageW(info.hwndItem, EM_SETREADONLY, TRUE, 0);
  // These values from opening let NameTakenElsewhere tell an unchanged or edited entry from a new
  // one.
  open_lcid_ = lcid_;
  open_name_ = name_;
  open_description_ = description_;
  return TRUE;
}

void CIdentificationSettingDlg::FillLanguageList() {
  // The shared context is reset before each fill, so nothing is left over from an earlier dialog.
  g_languageContext = {};
  g_languageContext.combo = &languages_;
  g_languageContext.excluded = &excluded_;
  // A nonzero lcid_ marks an edited entry, whose text is put into the edits here.
  if (lcid_) {
    g_languageContext.editMode = true;
    g_languageContext.editLcid = lcid_;
    SetDlgItemText(IDC_IDENT_NAME, name_);
    SetDlgItemText(IDC_IDENT_DESCRIPTION, description_);
  }
  ::EnumSystemLocalesW(AddLocaleToList, LCID_SUPPORTED);
  // An entry whose language the system does not list is still editable under its number.
  if (lcid_ && languages_.GetCount() == 0) {
    const int row = languages_.AddString(LanguageDisplayName(lcid_));
    languages_.SetItemData(row, lcid_);
  }
  // With nothing preselected, the first row is chosen; an empty list leaves no selection, and OnOK
  // then does nothing.
  if (languages_.GetCurSel() < 0) languages_.SetCurSel(0);
  // OK stays disabled until both name and description are filled in.
  if (name_.IsEmpty() || description_.IsEmpty()) GetDlgItem(IDOK)->EnableWindow(FALSE);
}

// Each edit takes only its own text: filling the name when the dialog opens must not read back the
// description edit, which is still empty then.
void CIdentificationSettingDlg::OnNameChange() {
  name_ = GetDlgItemText(IDC_IDENT_NAME);
  UpdateOkButton();
}

void CIdentificationSettingDlg::OnDescriptionChange() {
  description_ = GetDlgItemText(IDC_IDENT_DESCRIPTION);
  UpdateOkButton();
}

void CIdentificationSettingDlg::UpdateOkButton() {
  GetDlgItem(IDOK)->EnableWindow(!name_.IsEmpty() && !description_.IsEmpty());
}

bool CIdentificationSettingDlg::NameTakenElsewhere() {
  // An unchanged entry is never compared, and neither is an edited one, whose open name is
  // non-empty.
  if (lcid_ == open_lcid_ && name_ == open_name_ && description_ == open_description_) return false;
  if (!open_name_.IsEmpty()) return false;  // only a new entry is compared
  int32_t count = 0;
  QRMSCusTemplate_GetCount(nullptr, &count);
  bool taken = false;
  // Each stored template is loaded and released in turn until a match is found; only its first
  // identification is compared, by language and by exact, case-sensitive name.
  for (int32_t i = 0; i < count && !taken; ++i) {
    QRMSCusTemplateHandle stored = nullptr;
    if (QRMSCusTemplate_Load(i, &stored, 0) != QRMS_S_OK) continue;
    int32_t entries = 0;
    QRMSCusTemplate_GetIdentificationCount(stored, &entries);
    if (entries > 0) {
      uint32_t lcid = 0;
      wchar_t* name = nullptr;
      wchar_t* description = nullptr;
      if (QRMSCusTemplate_GetIdentification(stored, 0, &lcid, &name, &description) == QRMS_S_OK)
        taken = lcid == lcid_ && name && name_ == CString(name);
      if (name) QRMS_ReleaseBuffer(name);
      if (description) QRMS_ReleaseBuffer(description);
    }
    QRMSCusTemplate_Release(stored);
  }
  return taken;
}

void CIdentificationSettingDlg::OnOK() {
  const int row = languages_.GetCurSel();
  if (row < 0) return;
  // The language number comes from the row's item data, and the display text from the row itself.
  lcid_ = static_cast<uint32_t>(languages_.GetItemData(row));
  languages_.GetLBText(row, language_);
  name_ = GetDlgItemText(IDC_IDENT_NAME);
  description_ = GetDlgItemText(IDC_IDENT_DESCRIPTION);
  // A taken name keeps the dialog open with its text still in place, so it can be changed.
  if (NameTakenElsewhere()) {
    ShowMessageBox(m_hWnd, FormatString(IDS_NAME_USED, name_), nullptr, MB_OK, IDS_NAME_USED);
    return;
  }
  CDialog::OnOK();
}

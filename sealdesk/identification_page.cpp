#include "identification_page.h"

#include "resource_ids.h"
#include "template_ids.h"

namespace {

// Passes the combo box and its filter to the locale callback, which takes no context.
struct LanguageListContext {
  CComboBox* combo = nullptr;
  bool editMode = false;
  uint32_t editLcid = 0;
  const std::vector<uint32_t>* excluded = nullptr;
} g_languageContext;

BOOL CALLBACK AddLocaleToList(LPWSTR localeText) {
  const uint32_t lcid = static_cast<uint32_t>(wcstoul(localeText, nullptr, 16));
  LanguageListContext& context = g_languageContext;
  if (context.editMode) {
    if (lcid != context.editLcid) return TRUE;
    const int row = context.combo->AddString(LanguageDisplayName(lcid));
    context.combo->SetItemData(row, lcid);
    context.combo->SetCurSel(row);
    return FALSE;
  }
  for (uint32_t used : *context.excluded)
    if (used == lcid) return TRUE;
  const int row = context.combo->AddString(LanguageDisplayName(lcid));
  context.combo->SetItemData(row, lcid);
  if (lcid == ::GetSystemDefaultLCID()) context.combo->SetCurSel(row);
  return TRUE;
}

}  // namespace

CString LanguageDisplayName(uint32_t lcid) {
  const int length = ::GetLocaleInfoW(lcid, LOCALE_SLANGUAGE, nullptr, 0);
  if (length > 1) {
    std::wstring name(static_cast<size_t>(length), L'\0');
    ::GetLocaleInfoW(lcid, LOCALE_SLANGUAGE, &name[0], length);
    name.resize(wcslen(name.c_str()));
    if (!name.empty()) return CString(name);
  }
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
  DDX_Control(dx, IDC_IDENT_LIST, m_list);
  DDX_Control(dx, IDC_IDENT_ADD, m_add);
  DDX_Control(dx, IDC_IDENT_EDIT, m_edit);
  DDX_Control(dx, IDC_IDENT_REMOVE, m_remove);
}

BOOL CIdentificationEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  CString language, name, description;
  language.LoadString(IDS_COLUMN_LANGUAGE);
  name.LoadString(IDS_COLUMN_NAME);
  description.LoadString(IDS_COLUMN_DESCRIPTION);
  m_list.AddColumns(language.GetString(), name.GetString(), description.GetString(), nullptr);
  m_list.SetEqualColumnWidths();
  LoadFromTemplate();
  UpdateButtons();
  const struct {
    CPNGButton& button;
    UINT image;
    UINT caption;
  } buttons[] = {{m_add, IDB_PNG_ADD, IDS_BUTTON_ADD}, {m_edit, IDB_PNG_EDIT, IDS_BUTTON_EDIT},
                 {m_remove, IDB_PNG_REMOVE, IDS_BUTTON_REMOVE}};
  for (const auto& b : buttons) {
    CString caption;
    caption.LoadString(b.caption);
    b.button.SetImages(b.image, b.image, b.image);
    b.button.SetCaption(caption);
  }
  return TRUE;
}

void CIdentificationEditPage::LoadFromTemplate() {
  int32_t count = 0;
  QRMSCusTemplate_GetIdentificationCount(m_template, &count);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t lcid = 0;
    wchar_t* name = nullptr;
    wchar_t* description = nullptr;
    if (QRMSCusTemplate_GetIdentification(m_template, i, &lcid, &name, &description) != QRMS_S_OK) continue;
    auto entry = std::make_unique<IdentificationEntry>();
    entry->lcid = lcid;
    entry->language = LanguageDisplayName(lcid);
    entry->name = TakeLibraryText(name);
    entry->description = TakeLibraryText(description);
    const int row = m_list.InsertItem(m_list.GetItemCount(), entry->language);
    m_list.SetItemText(row, 1, entry->name);
    m_list.SetItemText(row, 2, entry->description);
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(entry.get()));
    m_entries.push_back(std::move(entry));
  }
}

void CIdentificationEditPage::ApplyToTemplate() {
  QRMSCusTemplate_RemoveAllIdentification(m_template);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const IdentificationEntry& entry = *m_entries[i];
    QRMSCusTemplate_SetIdentification(m_template, static_cast<int32_t>(i), entry.lcid, entry.name, entry.description);
  }
}

void CIdentificationEditPage::UpdateButtons() {
  const UINT selected = m_list.GetSelectedCount();
  m_edit.EnableWindow(selected == 1);
  m_remove.EnableWindow(selected >= 1);
}

DWORD CIdentificationEditPage::WizardButtons() const {
  return m_list.GetItemCount() > 0 ? (kWizNext | kWizCancelFlag) : kWizCancelFlag;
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
  for (int row = 0; row < m_list.GetItemCount(); ++row)
    dialog.m_excluded.push_back(reinterpret_cast<IdentificationEntry*>(m_list.GetItemData(row))->lcid);
  const int rowsBefore = m_list.GetItemCount();
  if (dialog.DoModal() == IDOK) {
    auto entry = std::make_unique<IdentificationEntry>();
    entry->lcid = dialog.m_lcid;
    entry->language = dialog.m_language;
    entry->name = dialog.m_name;
    entry->description = dialog.m_description;
    const int row = m_list.InsertItem(m_list.GetItemCount(), entry->language);
    m_list.SetItemText(row, 1, entry->name);
    m_list.SetItemText(row, 2, entry->description);
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(entry.get()));
    m_entries.push_back(std::move(entry));
    for (int other = 0; other < m_list.GetItemCount(); ++other) m_list.SetItemState(other, 0, LVIS_SELECTED);
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateButtons();
    m_list.Resort();
  }
  if (m_wizard) PostWizardButtons(WizardButtons());
  else if (m_list.GetItemCount() != rowsBefore) MarkModified();
}

void CIdentificationEditPage::OnEdit() {
  POSITION position = m_list.GetFirstSelectedItemPosition();
  if (!position) return;
  const int row = m_list.GetNextSelectedItem(position);
  auto* entry = reinterpret_cast<IdentificationEntry*>(m_list.GetItemData(row));
  CIdentificationSettingDlg dialog(this);
  dialog.m_lcid = entry->lcid;
  dialog.m_language = entry->language;
  dialog.m_name = entry->name;
  dialog.m_description = entry->description;
  if (dialog.DoModal() != IDOK) return;
  entry->language = dialog.m_language;
  entry->name = dialog.m_name;
  entry->description = dialog.m_description;
  m_list.SetItemText(row, 0, entry->language);
  m_list.SetItemText(row, 1, entry->name);
  m_list.SetItemText(row, 2, entry->description);
  m_list.Resort();
  MarkModified();
}

void CIdentificationEditPage::OnRemove() {
  for (POSITION position = m_list.GetFirstSelectedItemPosition(); position;
       position = m_list.GetFirstSelectedItemPosition()) {
    const int row = m_list.GetNextSelectedItem(position);
    auto* entry = reinterpret_cast<IdentificationEntry*>(m_list.GetItemData(row));
    m_list.DeleteItem(row);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->get() == entry) {
        m_entries.erase(it);
        break;
      }
    }
    MarkModified();
  }
  UpdateButtons();
  if (m_wizard && m_list.GetItemCount() == 0) PostWizardButtons(kWizCancelFlag);
}

BOOL CIdentificationEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  ActivatePage(WizardButtons(), 0x1041D);
  return TRUE;
}

BOOL CIdentificationEditPage::OnApply() {
  if (m_list.GetItemCount() > 0) return CTemplateEditPage::OnApply();
  if (CPropertySheet* sheet = Sheet()) sheet->SetActivePage(0);
  ShowMessageBox(IDS_NEED_IDENTIFICATION, MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

// ---------------------------------------------------------------- dialog

CIdentificationSettingDlg::CIdentificationSettingDlg(CWnd* parent) : CDialog(IDD_IDENTIFICATION_DIALOG, parent) {}

MESSAGE_MAP_BEGIN(CIdentificationSettingDlg, CDialog)
ON_EDIT_CHANGE(IDC_IDENT_NAME, OnTextChange)
ON_EDIT_CHANGE(IDC_IDENT_DESCRIPTION, OnTextChange)
MESSAGE_MAP_END()

void CIdentificationSettingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_IDENT_LANGUAGE, m_languages);
}

BOOL CIdentificationSettingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  FillLanguageList();
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  if (m_languages.GetComboBoxInfo(&info) && info.hwndItem) ::SendMessageW(info.hwndItem, EM_SETREADONLY, TRUE, 0);
  m_openLcid = m_lcid;
  m_openName = m_name;
  m_openDescription = m_description;
  return TRUE;
}

void CIdentificationSettingDlg::FillLanguageList() {
  g_languageContext = {};
  g_languageContext.combo = &m_languages;
  g_languageContext.excluded = &m_excluded;
  if (m_lcid) {
    g_languageContext.editMode = true;
    g_languageContext.editLcid = m_lcid;
    SetDlgItemText(IDC_IDENT_NAME, m_name);
    SetDlgItemText(IDC_IDENT_DESCRIPTION, m_description);
  }
  ::EnumSystemLocalesW(AddLocaleToList, LCID_SUPPORTED);
  // An entry whose language the system does not list is still editable under its number.
  if (m_lcid && m_languages.GetCount() == 0) {
    const int row = m_languages.AddString(LanguageDisplayName(m_lcid));
    m_languages.SetItemData(row, m_lcid);
  }
  if (m_languages.GetCurSel() < 0) m_languages.SetCurSel(0);
  if (m_name.IsEmpty() || m_description.IsEmpty()) GetDlgItem(IDOK)->EnableWindow(FALSE);
}

void CIdentificationSettingDlg::OnTextChange() {
  m_name = GetDlgItemText(IDC_IDENT_NAME);
  m_description = GetDlgItemText(IDC_IDENT_DESCRIPTION);
  GetDlgItem(IDOK)->EnableWindow(!m_name.IsEmpty() && !m_description.IsEmpty());
}

bool CIdentificationSettingDlg::NameTakenElsewhere() {
  if (m_lcid == m_openLcid && m_name == m_openName && m_description == m_openDescription) return false;
  if (!m_openName.IsEmpty()) return false;  // only a new entry is compared
  int32_t count = 0;
  QRMSCusTemplate_GetCount(nullptr, &count);
  bool taken = false;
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
        taken = lcid == m_lcid && name && m_name == CString(name);
      if (name) QRMS_ReleaseBuffer(name);
      if (description) QRMS_ReleaseBuffer(description);
    }
    QRMSCusTemplate_Release(stored);
  }
  return taken;
}

void CIdentificationSettingDlg::OnOK() {
  const int row = m_languages.GetCurSel();
  if (row < 0) return;
  m_lcid = static_cast<uint32_t>(m_languages.GetItemData(row));
  m_languages.GetLBText(row, m_language);
  m_name = GetDlgItemText(IDC_IDENT_NAME);
  m_description = GetDlgItemText(IDC_IDENT_DESCRIPTION);
  if (NameTakenElsewhere()) {
    ShowMessageBox(m_hWnd, FormatString(IDS_NAME_USED, m_name), nullptr, MB_OK, IDS_NAME_USED);
    return;
  }
  CDialog::OnOK();
}

#include "template_manager_page.h"

#include "library_errors.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_page.h"
#include "template_sheets.h"

#include <algorithm>

CString GetTemplateFolder() {
  const DWORD length = ::GetEnvironmentVariableW(L"appdata", nullptr, 0);
  if (length == 0) return {};
  std::wstring folder(length, L'\0');
  folder.resize(::GetEnvironmentVariableW(L"appdata", &folder[0], length));
  if (folder.empty()) return {};
  for (const wchar_t* level : {L"\\Quvex Software", L"\\RMS", L"\\UnofficialTemplates"}) {
    folder += level;
    ::CreateDirectoryW(folder.c_str(), nullptr);
  }
  return CString(folder);
}

bool ShownIdentification(QRMSCusTemplateHandle handle, uint32_t language, CString& name, CString& description) {
  int32_t count = 0;
  QRMSCusTemplate_GetIdentificationCount(handle, &count);
  for (int32_t j = 0; j < count; ++j) {
    uint32_t lcid = 0;
    wchar_t* entryName = nullptr;
    wchar_t* entryDescription = nullptr;
    if (QRMSCusTemplate_GetIdentification(handle, j, &lcid, &entryName, &entryDescription) != QRMS_S_OK) continue;
    const CString n = TakeLibraryText(entryName);
    const CString d = TakeLibraryText(entryDescription);
    if (lcid == language) {
      name = n;
      description = d;
      return true;
    }
  }
  uint32_t lcid = 0;
  wchar_t* entryName = nullptr;
  wchar_t* entryDescription = nullptr;
  if (QRMSCusTemplate_GetIdentification(handle, 0, &lcid, &entryName, &entryDescription) != QRMS_S_OK) return false;
  name = TakeLibraryText(entryName);
  description = TakeLibraryText(entryDescription);
  return true;
}

CPolicyTemplateManagerDlg::CPolicyTemplateManagerDlg() : CPropertyPage(IDD_TEMPLATE_MANAGER) {}

CPolicyTemplateManagerDlg::~CPolicyTemplateManagerDlg() {
  for (QRMSCusTemplateHandle handle : m_handles) QRMSCusTemplate_Release(handle);
}

MESSAGE_MAP_BEGIN(CPolicyTemplateManagerDlg, CPropertyPage)
ON_BUTTON_CLICKED(IDC_TEMPLATE_CREATE, OnCreate)
ON_BUTTON_CLICKED(IDC_TEMPLATE_EDIT, OnEdit)
ON_BUTTON_CLICKED(IDC_TEMPLATE_DELETE, OnDelete)
ON_BUTTON_CLICKED(IDOK, OnOkButton)
ON_NOTIFY_CODE(LVN_ITEMCHANGED, IDC_TEMPLATE_LIST, OnItemChanged)
ON_NOTIFY_CODE(NM_DBLCLK, IDC_TEMPLATE_LIST, OnDoubleClick)
MESSAGE_MAP_END()

void CPolicyTemplateManagerDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_TEMPLATE_LIST, m_list);
  DDX_Control(dx, IDC_TEMPLATE_CREATE, m_create);
  DDX_Control(dx, IDC_TEMPLATE_EDIT, m_edit);
  DDX_Control(dx, IDC_TEMPLATE_DELETE, m_delete);
}

BOOL CPolicyTemplateManagerDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetUpButtons();
  UpdateButtons();
  m_displayLanguage = ::GetSystemDefaultLangID();
  if (!StartProtectionLibrary()) return FALSE;
  FillTemplateList();
  return TRUE;
}

void CPolicyTemplateManagerDlg::SetUpButtons() {
  const struct {
    CPNGButton& button;
    UINT image;
    UINT caption;
  } buttons[] = {{m_create, IDB_PNG_ADD, IDS_BUTTON_CREATE},
                 {m_edit, IDB_PNG_EDIT, IDS_BUTTON_EDIT},
                 {m_delete, IDB_PNG_REMOVE, IDS_BUTTON_DELETE}};
  for (const auto& b : buttons) {
    CString caption;
    caption.LoadString(b.caption);
    b.button.SetImages(b.image, b.image, b.image);
    b.button.SetCaption(caption);
    b.button.SetTextColor(0xFF0000);
  }
}

void CPolicyTemplateManagerDlg::UpdateButtons() {
  if (m_libraryReady) m_create.EnableWindow(TRUE);
  const UINT selected = m_list.GetItemCount() == 0 ? 0 : m_list.GetSelectedCount();
  m_edit.EnableWindow(selected == 1);
  m_delete.EnableWindow(selected >= 1);
}

bool CPolicyTemplateManagerDlg::StartProtectionLibrary() {
  if (m_libraryReady) return true;
  const QRMS_RESULT started = QRMS_Initialize(QRMS_MODE_USER);
  if (started != QRMS_S_OK) {
    ShowLibraryError(started);
    m_create.EnableWindow(FALSE);
    return false;
  }
  QRMSSealerHandle sealer = nullptr;
  QRMSSealer_Create(&sealer);
  int32_t issuers = 0;
  const QRMS_RESULT counted = QRMSSealer_GetIssuerCount(sealer, m_hWnd, &issuers);
  if (counted != QRMS_S_OK) {
    ShowLibraryError(counted);
    QRMSSealer_Release(sealer);
    m_create.EnableWindow(FALSE);
    return false;
  }
  QRMSSealer_Release(sealer);
  if (issuers == 0) {
    ShowMessageBox(IDS_NO_ISSUER, MB_OK);
    m_create.EnableWindow(FALSE);
    return false;
  }
  m_libraryReady = 1;
  return true;
}

void CPolicyTemplateManagerDlg::FillTemplateList() {
  CString templateColumn, descriptionColumn;
  templateColumn.LoadString(IDS_COLUMN_TEMPLATE);
  descriptionColumn.LoadString(IDS_COLUMN_TEMPLATE_DESCRIPTION);
  // Inserted directly, not as the list's own columns, so that a header click sorts nothing.
  m_list.InsertColumn(0, templateColumn, LVCFMT_LEFT);
  m_list.InsertColumn(1, descriptionColumn, LVCFMT_LEFT);
  RECT rect;
  m_list.GetWindowRect(&rect);
  const int width = (rect.right - rect.left - ::GetSystemMetrics(SM_CXHSCROLL) - ::GetSystemMetrics(SM_CXEDGE) - 2) / 2;
  m_list.SetColumnWidth(0, static_cast<int16_t>(width));
  m_list.SetColumnWidth(1, static_cast<int16_t>(width));
  GetTemplateFolder();
  int32_t count = 0;
  QRMSCusTemplate_GetCount(nullptr, &count);
  for (int32_t i = 0; i < count; ++i) {
    QRMSCusTemplateHandle handle = nullptr;
    const QRMS_RESULT loaded = QRMSCusTemplate_Load(i, &handle, 0);
    if (loaded != QRMS_S_OK) {
      ShowLibraryError(loaded);
      continue;
    }
    CString name, description;
    ShownIdentification(handle, m_displayLanguage, name, description);
    const int row = m_list.InsertItem(std::min<int>(i, m_list.GetItemCount()), name);
    m_list.SetItemText(row, 1, description);
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(handle));
    m_handles.push_back(handle);
  }
  UpdateButtons();
}

void CPolicyTemplateManagerDlg::InsertTemplateRow(const CString& name, const CString& description,
                                                  QRMSCusTemplateHandle handle) {
  const int row = m_list.InsertItem(m_list.GetItemCount(), name);
  m_list.SetItemText(row, 1, description);
  m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(handle));
  for (POSITION p = m_list.GetFirstSelectedItemPosition(); p;) m_list.SetItemState(m_list.GetNextSelectedItem(p), 0, LVIS_SELECTED);
  m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.EnsureVisible(row, FALSE);
  m_handles.push_back(handle);
}

int CPolicyTemplateManagerDlg::FirstSelectedRow() const {
  POSITION position = m_list.GetFirstSelectedItemPosition();
  return position ? m_list.GetNextSelectedItem(position) : -1;
}

void CPolicyTemplateManagerDlg::OnItemChanged(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CPolicyTemplateManagerDlg::OnDoubleClick(NMHDR*, LRESULT* result) {
  OnEdit();
  *result = 0;
}

void CPolicyTemplateManagerDlg::OnCreate() {
  CPolicyTemplateCreateSheet sheet(this);
  sheet.AddWizardPages();
  if (sheet.DoModal() != ID_WIZFINISH) return;  // the sheet releases the new template
  GetTemplateFolder();
  const QRMS_RESULT saved = sheet.SaveTemplate();
  if (saved != QRMS_S_OK) {
    // Only a stored template is listed; the library says why this one is not.
    ShowLibraryError(saved);
    return;
  }
  QRMSCusTemplateHandle handle = sheet.TakeTemplate();
  CString name, description;
  ShownIdentification(handle, m_displayLanguage, name, description);
  InsertTemplateRow(name, description, handle);
  UpdateButtons();
}

void CPolicyTemplateManagerDlg::OnEdit() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  auto handle = reinterpret_cast<QRMSCusTemplateHandle>(m_list.GetItemData(row));
  CString caption;
  caption.LoadString(IDS_EDIT_SHEET_CAPTION);
  CPolicyTemplateEditSheet sheet(caption);
  sheet.AddEditPages(handle);
  if (sheet.DoModal() != IDOK) return;
  const QRMS_RESULT saved = sheet.SaveTemplate();
  if (saved != QRMS_S_OK) ShowLibraryError(saved);
  CString name, description;
  ShownIdentification(handle, m_displayLanguage, name, description);
  m_list.SetItemText(row, 0, name);
  m_list.SetItemText(row, 1, description);
}

void CPolicyTemplateManagerDlg::OnDelete() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  auto handle = reinterpret_cast<QRMSCusTemplateHandle>(m_list.GetItemData(row));
  if (ShowMessageBox(IDS_DELETE_TEMPLATE, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    m_list.SetFocus();
    return;
  }
  const QRMS_RESULT deleted = QRMSCusTemplate_DeleteFile(handle);
  if (deleted != QRMS_S_OK) {
    // The stored file is still there, so the row stays.
    CString text;
    if (GetLibraryErrorText(deleted, text)) ShowLibraryError(deleted);
    else ShowMessageBox(IDS_TEMPLATE_NOT_DELETED, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  m_list.DeleteItem(row);
  m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), handle), m_handles.end());
  QRMSCusTemplate_Release(handle);
  UpdateButtons();
}

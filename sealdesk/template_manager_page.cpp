/*
 * Runs the custom-templates page. It starts the protection library, loads each stored template
 * into a handle, and lists each one with the name and description shown for the system language.
 * Each row's item data is its handle, which handles_ also holds until the row is deleted or the
 * page is destroyed. Create, edit and delete go through wizard and property sheets and then update
 * the row. The buttons follow the list's selection.
 */
#include "template_manager_page.h"

#include "dialog_keys.h"
#include "library_errors.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_page.h"
#include "template_sheets.h"

#include <algorithm>

CString GetTemplateFolder() {
  // The first call returns the size including the terminator; the second returns the count without
  // it, so the resize drops the terminator.
  const DWORD length = ::GetEnvironmentVariableW(L"appdata", nullptr, 0);
  if (length == 0) return {};
  std::wstring folder(length, L'\0');
  folder.resize(::GetEnvironmentVariableW(L"appdata", &folder[0], length));
  if (folder.empty()) return {};
  // Each level is created under the one before. A level that already exists makes CreateDirectoryW
  // fail, and that failure is ignored.
  for (const wchar_t* level : {L"\\Quvex Software", L"\\RMS", L"\\UnofficialTemplates"}) {
    folder += level;
    ::CreateDirectoryW(folder.c_str(), nullptr);
  }
  return CString(folder);
}

bool ShownIdentification(QRMSCusTemplateHandle handle, uint32_t language, CString& name,
                         CString& description) {
  int32_t count = 0;
  QRMSCusTemplate_GetIdentificationCount(handle, &count);
  // Takes the first identification whose locale equals language, passing every text it reads to
  // TakeLibraryText. With language 1031 and entries 1033 then 1031, the second entry is shown.
  for (int32_t j = 0; j < count; ++j) {
    uint32_t lcid = 0;
    wchar_t* entryName = nullptr;
    wchar_t* entryDescription = nullptr;
    if (QRMSCusTemplate_GetIdentification(handle, j, &lcid, &entryName, &entryDescription) !=
        QRMS_S_OK)
      continue;
    const CString n = TakeLibraryText(entryName);
    const CString d = TakeLibraryText(entryDescription);
    if (lcid == language) {
      name = n;
      description = d;
      return true;
    }
  }
  // With no match it falls back to entry 0. It returns false only when that entry cannot be read,
  // leaving name and description as they were.
  uint32_t lcid = 0;
  wchar_t* entryName = nullptr;
  wchar_t* entryDescription = nullptr;
  if (QRMSCusTemplate_GetIdentification(handle, 0, &lcid, &entryName, &entryDescription) !=
      QRMS_S_OK)
    return false;
  name = TakeLibraryText(entryName);
  description = TakeLibraryText(entryDescription);
  return true;
}

CPolicyTemplateManagerDlg::CPolicyTemplateManagerDlg() : CPropertyPage(IDD_TEMPLATE_MANAGER) {}

CPolicyTemplateManagerDlg::~CPolicyTemplateManagerDlg() {
  // Releases every handle still held, whether it was loaded at start or taken from the wizard.
  for (QRMSCusTemplateHandle handle : handles_) QRMSCusTemplate_Release(handle);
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
  DDX_Control(dx, IDC_TEMPLATE_LIST, list_);
  DDX_Control(dx, IDC_TEMPLATE_CREATE, create_);
  DDX_Control(dx, IDC_TEMPLATE_EDIT, edit_);
  DDX_Control(dx, IDC_TEMPLATE_DELETE, delete_);
}

BOOL CPolicyTemplateManagerDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetUpButtons();
  UpdateButtons();
  display_language_ = ::GetSystemDefaultLangID();
  // A failed start leaves the list with no columns or rows, and Create disabled.
  if (!StartProtectionLibrary()) return FALSE;
  FillTemplateList();
  return TRUE;
}

void CPolicyTemplateManagerDlg::SetUpButtons() {
  SetUpImageButtons({{create_, IDB_PNG_ADD, IDS_BUTTON_CREATE},
                     {edit_, IDB_PNG_EDIT, IDS_BUTTON_EDIT},
                     {delete_, IDB_PNG_REMOVE, IDS_BUTTON_DELETE}});
  // 0xFF0000 is a COLORREF, so the captions are blue.
  for (CPNGButton* button : {&create_, &edit_, &delete_}) button->SetTextColor(0xFF0000);
}

void CPolicyTemplateManagerDlg::UpdateButtons() {
  if (library_ready_) create_.EnableWindow(TRUE);
  // Edit needs exactly one selected row and Delete at least one; with no rows both are off.
  const UINT selected = list_.GetItemCount() == 0 ? 0 : list_.GetSelectedCount();
  EnableKeepingKeyboard(edit_, selected == 1, list_);
  EnableKeepingKeyboard(delete_, selected >= 1, list_);
}

bool CPolicyTemplateManagerDlg::StartProtectionLibrary() {
  // The library starts only once; later calls return at once.
  if (library_ready_) return true;
  const QRMS_RESULT started = QRMS_Initialize(QRMS_MODE_USER);
  if (started != QRMS_S_OK) {
    ShowLibraryError(started);
    create_.EnableWindow(FALSE);
    return false;
  }
  QRMSSealerHandle sealer = nullptr;
  // The sealer is made only to count issuers, and it is released on both paths.
  QRMSSealer_Create(&sealer);
  int32_t issuers = 0;
  const QRMS_RESULT counted = QRMSSealer_GetIssuerCount(sealer, m_hWnd, &issuers);
  if (counted != QRMS_S_OK) {
    ShowLibraryError(counted);
    QRMSSealer_Release(sealer);
    create_.EnableWindow(FALSE);
    return false;
  }
  QRMSSealer_Release(sealer);
  // With no issuer the page shows its message and Create stays off.
  if (issuers == 0) {
    ShowMessageBox(IDS_NO_ISSUER, MB_OK);
    create_.EnableWindow(FALSE);
    return false;
  }
  library_ready_ = 1;
  return true;
}

void CPolicyTemplateManagerDlg::FillTemplateList() {
  CString templateColumn, descriptionColumn;
  templateColumn.LoadString(IDS_COLUMN_TEMPLATE);
  descriptionColumn.LoadString(IDS_COLUMN_TEMPLATE_DESCRIPTION);
  // Inserted directly, not as the list's own columns, so that a header click sorts nothing.
  list_.InsertColumn(0, templateColumn, LVCFMT_LEFT);
  list_.InsertColumn(1, descriptionColumn, LVCFMT_LEFT);
  RECT rect;
  list_.GetWindowRect(&rect);
  // Splits the window width, less scroll bar, edge and 2 pixels, into two equal halves: 400, 17
  // and 2 give 189 each.
  const int width = (rect.right - rect.left - ::GetSystemMetrics(SM_CXHSCROLL) -
                     ::GetSystemMetrics(SM_CXEDGE) - 2) /
                    2;
  list_.SetColumnWidth(0, static_cast<int16_t>(width));
  list_.SetColumnWidth(1, static_cast<int16_t>(width));
  // Called only so that the folders exist; the returned path is not used.
  GetTemplateFolder();
  int32_t count = 0;
  QRMSCusTemplate_GetCount(nullptr, &count);
  for (int32_t i = 0; i < count; ++i) {
    QRMSCusTemplateHandle handle = nullptr;
    // A template that fails to load shows its error and gets no row or handle.
    const QRMS_RESULT loaded = QRMSCusTemplate_Load(i, &handle, 0);
    if (loaded != QRMS_S_OK) {
      ShowLibraryError(loaded);
      continue;
    }
    CString name, description;
    ShownIdentification(handle, display_language_, name, description);
    // Clamping keeps the position valid after skipped templates: if template 1 fails, template 2
    // goes in at row 1.
    const int row = list_.InsertItem(std::min<int>(i, list_.GetItemCount()), name);
    list_.SetItemText(row, 1, description);
    list_.SetItemData(row, reinterpret_cast<DWORD_PTR>(handle));
    handles_.push_back(handle);
  }
  UpdateButtons();
}

void CPolicyTemplateManagerDlg::InsertTemplateRow(const CString& name, const CString& description,
                                                  QRMSCusTemplateHandle handle) {
  const int row = list_.InsertItem(list_.GetItemCount(), name);
  list_.SetItemText(row, 1, description);
  list_.SetItemData(row, reinterpret_cast<DWORD_PTR>(handle));
  // Clears every other selection, so that only the new row is selected and focused.
  for (POSITION p = list_.GetFirstSelectedItemPosition(); p;)
    list_.SetItemState(list_.GetNextSelectedItem(p), 0, LVIS_SELECTED);
  list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list_.EnsureVisible(row, FALSE);
  handles_.push_back(handle);
}

int CPolicyTemplateManagerDlg::FirstSelectedRow() const {
  POSITION position = list_.GetFirstSelectedItemPosition();
  // Returns -1 when no row is selected.
  return position ? list_.GetNextSelectedItem(position) : -1;
}

void CPolicyTemplateManagerDlg::OnItemChanged(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CPolicyTemplateManagerDlg::OnDoubleClick(NMHDR*, LRESULT* result) {
  // A double click edits the first selected row, as the Edit button does.
  OnEdit();
  *result = 0;
}

void CPolicyTemplateManagerDlg::OnCreate() {
  GetTemplateFolder();  // the folders exist before Finish stores into them
  CPolicyTemplateCreateSheet sheet(this);
  sheet.AddWizardPages();
  // Finish stores the template while the wizard is open (and keeps it open when that fails), so
  // the wizard ends with Finish only for a stored template.
  if (sheet.DoModal() != ID_WIZFINISH || !sheet.stored()) return;  // the sheet releases it
  // The page takes the handle from the sheet and keeps it in handles_.
  QRMSCusTemplateHandle handle = sheet.TakeTemplate();
  CString name, description;
  ShownIdentification(handle, display_language_, name, description);
  InsertTemplateRow(name, description, handle);
  UpdateButtons();
}

void CPolicyTemplateManagerDlg::OnEdit() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  auto handle = reinterpret_cast<QRMSCusTemplateHandle>(list_.GetItemData(row));
  CString caption;
  caption.LoadString(IDS_EDIT_SHEET_CAPTION);
  CPolicyTemplateEditSheet sheet(caption);
  sheet.AddEditPages(handle);
  // Only OK saves, and the row is refreshed from the handle even when saving fails.
  if (sheet.DoModal() != IDOK) return;
  const QRMS_RESULT saved = sheet.SaveTemplate();
  if (saved != QRMS_S_OK) ShowLibraryError(saved);
  CString name, description;
  ShownIdentification(handle, display_language_, name, description);
  list_.SetItemText(row, 0, name);
  list_.SetItemText(row, 1, description);
}

void CPolicyTemplateManagerDlg::OnDelete() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  auto handle = reinterpret_cast<QRMSCusTemplateHandle>(list_.GetItemData(row));
  // The keyboard stays where it was (on Delete) when the question is answered.
  if (ShowMessageBox(IDS_DELETE_TEMPLATE, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const QRMS_RESULT deleted = QRMSCusTemplate_DeleteFile(handle);
  if (deleted != QRMS_S_OK) {
    // The stored file is still there, so the row stays.
    CString text;
    // Shows the library's own text when it has one, otherwise the page's message.
    if (GetLibraryErrorText(deleted, text)) ShowLibraryError(deleted);
    else ShowMessageBox(IDS_TEMPLATE_NOT_DELETED, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  list_.DeleteItem(row);
  // The handle leaves handles_ before it is released, so the destructor does not release it again.
  handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
  QRMSCusTemplate_Release(handle);
  UpdateButtons();  // a Delete with nothing left to delete hands the keyboard to the list
}

#include "property_sheet.h"

#include "dialog_keys.h"

#include <cwchar>

namespace {

thread_local CPropertySheet* t_creatingSheet = nullptr;

INT_PTR CALLBACK PageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The page object rides in the copy of its PROPSHEETPAGE that WM_INITDIALOG carries.
  if (message == WM_INITDIALOG && !CWnd::FromHandlePermanent(hwnd))
    ExpectDialog(reinterpret_cast<CWnd*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam));
  return StandardDialogProc(hwnd, message, wParam, lParam);
}

bool IsEditControl(HWND hwnd) {
  wchar_t name[8] = {};
  return hwnd && ::GetClassNameW(hwnd, name, 8) && _wcsicmp(name, L"Edit") == 0;
}

}  // namespace

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId) {
  m_psp.dwSize = sizeof(m_psp);
  m_psp.dwFlags = PSP_DEFAULT;
  m_psp.hInstance = ResourceInstance();
  m_psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  m_psp.pfnDlgProc = PageDialogProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  if (captionId && caption_.LoadString(captionId)) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = caption_;
  }
}

BOOL CPropertyPage::OnSetActive() {
  // The first activation follows OnInitDialog, which already filled the controls.
  if (first_set_active_) first_set_active_ = false;
  else UpdateData(FALSE);
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

void CPropertyPage::SetModified(BOOL changed) {
  HWND sheet = ::GetParent(m_hWnd);
  if (sheet)
    ::SendMessageW(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd),
                   0);
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) {
  // Inside a sheet the sheet's loop hands keys to the sheet, which also knows Ctrl+Tab and
  // Ctrl+PageDown; only a page shown as a plain child dialog takes its keys itself.
  if (OwningSheet()) return CWnd::PreTranslateMessage(msg);
  return CDialog::PreTranslateMessage(msg);
}

CPropertySheet* CPropertyPage::OwningSheet() const {
  return m_hWnd ? dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)))
                : nullptr;
}

void CPropertyPage::NoteSheetEnding(int id) {
  if (CPropertySheet* sheet = OwningSheet()) sheet->NoteEnding(id);
}

BOOL CPropertyPage::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                         LRESULT& result) {
  if (message == WM_NOTIFY) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->hwndFrom == ::GetParent(m_hWnd)) {
      switch (header->code) {
        case PSN_SETACTIVE: result = OnSetActive() ? 0 : -1; return TRUE;
        case PSN_KILLACTIVE: result = OnKillActive() ? FALSE : TRUE; return TRUE;
        case PSN_APPLY:
          result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
          NoteSheetEnding(result == PSNRET_NOERROR ? IDOK : IDCANCEL);
          return TRUE;
        case PSN_RESET:
          OnReset();
          NoteSheetEnding(IDCANCEL);
          result = 0;
          return TRUE;
        case PSN_QUERYCANCEL: result = OnQueryCancel() ? FALSE : TRUE; return TRUE;
        case PSN_WIZBACK: result = OnWizardBack(); return TRUE;
        case PSN_WIZNEXT: result = OnWizardNext(); return TRUE;
        case PSN_WIZFINISH:
          result = OnWizardFinish() ? FALSE : TRUE;
          if (!result) NoteSheetEnding(ID_WIZFINISH);
          return TRUE;
        default: break;
      }
    }
  }
  if (message == WM_CTLCOLORSTATIC && IsEditControl(reinterpret_cast<HWND>(lParam))) {
    // A disabled or read-only edit asks for the static colours; a page drawn white would paint it
    // like an editable one, so it gets the face colour a disabled field has on a plain dialog.
    ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_3DFACE));
    result = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_3DFACE));
    return TRUE;
  }
  return CDialog::ProcessWindowMessage(message, wParam, lParam, result);
}

CPropertySheet::CPropertySheet(const wchar_t* caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), caption_(caption) {
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : CPropertySheet(L"", parent, selectPage) {
  caption_.LoadString(captionId);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == page) return static_cast<int>(i);
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  HWND current = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i]->m_hWnd && pages_[i]->m_hWnd == current) return static_cast<int>(i);
  return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index), 0));
}

CTabCtrl* CPropertySheet::GetTabControl() const {
  tab_.m_hWnd = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL));
  return &tab_;
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && t_creatingSheet) {
    CPropertySheet* sheet = t_creatingSheet;
    t_creatingSheet = nullptr;
    sheet->SubclassWindow(hwnd);
    sheet->OnInitDialog();
  }
  return 0;
}

INT_PTR CPropertySheet::DoModal() {
  std::vector<PROPSHEETPAGEW> pages;
  for (CPropertyPage* page : pages_) pages.push_back(page->m_psp);
  HWND owner = GetSafeOwner(m_pParentWnd);
  const KeyboardReturn keyboard(owner);
  m_psh.hwndParent = owner;
  m_psh.hInstance = ResourceInstance();
  m_psh.pszCaption = caption_;
  m_psh.nPages = static_cast<UINT>(pages.size());
  m_psh.ppsp = pages.data();
  m_psh.pfnCallback = SheetCallback;
  m_psh.dwFlags |= PSH_MODELESS | PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  last_button_ = IDCANCEL;
  t_creatingSheet = this;
  HWND sheet = reinterpret_cast<HWND>(::PropertySheetW(&m_psh));
  t_creatingSheet = nullptr;
  if (!sheet || sheet == reinterpret_cast<HWND>(-1)) return -1;
  const bool disableOwner = owner && ::IsWindowEnabled(owner);
  if (disableOwner) ::EnableWindow(owner, FALSE);
  MSG msg;
  while (::IsWindow(sheet) && ::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // The dialog manager's walks start at the focus: from a control of a hidden page its search
    // for a key's control never comes back to where it started.
    KeepKeyboardOnShownPage(sheet, &msg);
    // A wizard's steps change through Back and Next alone, which run the steps' checks: the keys
    // that switch a sheet's pages do nothing there.
    if (IsWizard() && (msg.hwnd == sheet || ::IsChild(sheet, msg.hwnd)) && PageSwitchStep(&msg))
      continue;
    if (WalkPreTranslateMessage(&msg, sheet)) continue;
    if (PressDefaultButton(sheet, &msg)) continue;
    if (::SendMessageW(sheet, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg))) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (disableOwner) ::EnableWindow(owner, TRUE);
  if (owner) ::SetActiveWindow(owner);
  if (::IsWindow(sheet)) ::DestroyWindow(sheet);
  if (m_hWnd == sheet) Detach();
  return last_button_;
}

void CPropertySheet::NoteEnding(int id) {
  // A finished wizard stays finished whatever the pages hear afterwards.
  if (last_button_ == ID_WIZFINISH && id != IDCANCEL) return;
  last_button_ = id;
}

BOOL CPropertySheet::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                          LRESULT& result) {
  if (message == DM_SETDEFID) {
    // The wizard names a new default whenever its buttons change, also while a button of a page
    // has the keyboard (after the dialog it opened): that button stays the one Enter presses.
    result = DefWindowProc(message, wParam, lParam);
    HWND focus = ::GetFocus();
    const LRESULT code = focus ? ::SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
    if (focus && ::IsChild(m_hWnd, focus) && (code & (DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)) &&
        ::GetDlgCtrlID(focus) != static_cast<int>(LOWORD(wParam)))
      GiveFocus(focus);
    return TRUE;
  }
  return CWnd::ProcessWindowMessage(message, wParam, lParam, result);
}

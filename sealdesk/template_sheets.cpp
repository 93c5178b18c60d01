#include "template_sheets.h"

#include "library_errors.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_rules.h"
#include "ui_helpers.h"

#include <cwchar>

CTemplateEditPage* TemplatePages::at(int index) {
  CTemplateEditPage* pages[] = {&identification, &users, &expiration, &extended};
  return index >= 0 && index < 4 ? pages[index] : nullptr;
}

void TemplatePages::Prepare(int wizard, QRMSCusTemplateHandle handle) {
  for (int i = 0; i < 4; ++i) {
    at(i)->SetWizard(wizard);
    at(i)->SetTemplate(handle);
    at(i)->ClearHelpFlag();
  }
}

QRMS_RESULT TemplatePages::WriteAndSave(QRMSCusTemplateHandle handle, const wchar_t* folder) {
  for (int i = 0; i < 4; ++i) at(i)->ApplyToTemplate();
  return QRMSCusTemplate_Save(handle, folder);
}

namespace {

constexpr int kWizardLineId = 0x3026;  // the etched line above a wizard's buttons

RECT RectInParent(HWND parent, HWND child) {
  RECT rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Where the sheet means its pages to be: the tab's display area, or above a wizard's line.
RECT PageArea(HWND sheet, HWND tab) {
  RECT area;
  // The tab's own style, not IsWindowVisible: a sheet being made is not shown yet, and a wizard
  // hides its tab.
  if (tab && (::GetWindowLongPtrW(tab, GWL_STYLE) & WS_VISIBLE)) {
    ::GetClientRect(tab, &area);
    ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    ::MapWindowPoints(tab, sheet, reinterpret_cast<POINT*>(&area), 2);
    return area;
  }
  ::GetClientRect(sheet, &area);
  if (HWND line = ::GetDlgItem(sheet, kWizardLineId)) area.bottom = RectInParent(sheet, line).top;
  return area;
}

}  // namespace

// The pages are laid out in their own font (Tahoma 9), the sheet in the system's smaller one, so
// the sheet grows until its first page fits, and the controls below the pages move with it.
void FitSheetToPage(HWND sheet, int firstPage) {
  HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  if (!page) {
    ::SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(firstPage), 0);
    page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  FitSheetToPage(sheet, page);
}

void FitSheetToPage(HWND sheet, HWND page) {
  if (!sheet || !page) return;
  HWND tab = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  const RECT area = PageArea(sheet, tab);
  const RECT placed = RectInParent(sheet, page);
  // The page keeps as much room on its right and below as the sheet gave it on its left and above.
  const int needRight = placed.right + (placed.left - area.left);
  const int needBottom = placed.bottom + (placed.top - area.top);
  const int dw = needRight > area.right ? needRight - area.right : 0;
  const int dh = needBottom > area.bottom ? needBottom - area.bottom : 0;
  if (dw == 0 && dh == 0) return;
  for (HWND child = ::GetWindow(sheet, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t kind[16] = {};
    ::GetClassNameW(child, kind, 16);
    if (wcscmp(kind, L"#32770") == 0) continue;  // a page
    RECT rect = RectInParent(sheet, child);
    if (child == tab) {
      rect.right += dw;
      rect.bottom += dh;
    } else if (rect.top >= area.bottom) {
      // A line across the sheet widens; buttons keep their distance from the right edge.
      if (rect.right - rect.left > (area.right - area.left) / 2) rect.right += dw;
      else ::OffsetRect(&rect, dw, 0);
      ::OffsetRect(&rect, 0, dh);
    } else {
      continue;
    }
    ::SetWindowPos(child, nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT window;
  ::GetWindowRect(sheet, &window);
  ::SetWindowPos(sheet, nullptr, 0, 0, window.right - window.left + dw,
                 window.bottom - window.top + dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- create wizard

CPolicyTemplateCreateSheet::CPolicyTemplateCreateSheet(CWnd* parent)
    : CPropertySheet(L"Create Policy Template Wizard", parent) {
  QRMSCusTemplate_Create(&template_);
  m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
  pages_.Prepare(1, template_);
}

CPolicyTemplateCreateSheet::~CPolicyTemplateCreateSheet() {
  if (template_) QRMSCusTemplate_Release(template_);
}

QRMSCusTemplateHandle CPolicyTemplateCreateSheet::TakeTemplate() {
  QRMSCusTemplateHandle handle = template_;
  template_ = nullptr;
  return handle;
}

void CPolicyTemplateCreateSheet::AddWizardPages() {
  for (int i = 0; i < 4; ++i) {
    pages_.at(i)->SetWizard(1);
    AddPage(pages_.at(i));
  }
  SetWizardMode();
}

QRMS_RESULT CPolicyTemplateCreateSheet::SaveTemplate() {
  if (!template_) return QRMS_E_INVALID_HANDLE;
  return pages_.WriteAndSave(template_, nullptr);
}

bool CPolicyTemplateCreateSheet::StepsAcceptFinish() {
  // Finish checks the steps before it as the edit sheet's OK checks its pages, so that no way to
  // the last step but Next stores a template that OK would refuse. A step never shown is brought
  // forward to be checked; a refusal leaves its step in front.
  for (int i = 0; i < 3; ++i) {
    CTemplateEditPage* page = pages_.at(i);
    if (!page->m_hWnd) SetActivePage(i);
    if (!page->OnApply()) return false;
  }
  return true;
}

bool CPolicyTemplateCreateSheet::StoreOnFinish() {
  if (!m_hWnd || !StepsAcceptFinish()) return false;
  const QRMS_RESULT saved = SaveTemplate();
  stored_ = saved == QRMS_S_OK;
  if (stored_) return true;
  CString text;
  if (GetLibraryErrorText(saved, text)) ShowLibraryError(saved);
  else ShowMessageBox(IDS_TEMPLATE_NOT_SAVED, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

BOOL CPolicyTemplateCreateSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  FitSheetToPage(m_hWnd, 0);
  LayOutWizard();
  return TRUE;
}

void CPolicyTemplateCreateSheet::LayOutWizard() {
  RECT window;
  GetWindowRect(&window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  panel_width_ = WizardPanelWidth(width);
  // Where the sheet put its pages, before anything moves: every later placement starts from here.
  if (HWND page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND))) {
    RECT rect;
    ::GetWindowRect(page, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    page_origin_ = {rect.left, rect.top};
  }
  // 12 more than the panel, since pages sit 12 pixels right of it and would lose their right edge.
  SetWindowPos(nullptr, 0, 0, width + panel_width_ + 12, height + banner_height_,
               SWP_NOMOVE | SWP_NOZORDER);
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    ::SetWindowPos(child, nullptr, rect.left + panel_width_, rect.top + banner_height_, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HDC screen = ::GetDC(nullptr);
  const int scale = ::GetDeviceCaps(screen, LOGPIXELSX) / 96;
  ::ReleaseDC(nullptr, screen);
  banner_.SetMode(CPNGStatic::kImage);
  banner_.SetImage(IDB_PNG_BANNER1, TRUE);
  banner_.CreateEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW,
                   CRect(0, 0, 800 * (scale > 0 ? scale : 1), banner_height_), this,
                   IDC_WIZARD_BANNER);
  for (int i = 0; i < 4; ++i) {
    CString text;
    text.LoadString(IDS_WIZARD_STEP1 + static_cast<UINT>(i));
    steps_[i].SetMode(CPNGStatic::kText);
    steps_[i].SetImage(IDB_PNG_STEP_BACKGROUND, TRUE);
    steps_[i].SetText(text, 5);
    const int top = WizardStepTop(i);
    steps_[i].CreateEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW,
                       CRect(5, top, panel_width_ - 5, top + 24), this,
                       IDC_WIZARD_STEP1 + static_cast<UINT>(i));
  }
  RECT client;
  GetClientRect(&client);
  separator_.SetBand(TRUE);
  separator_.CreateEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW,
                      CRect(panel_width_ + 5, banner_height_ + 8, panel_width_ + 10, client.bottom),
                      this, IDC_WIZARD_SEPARATOR);
  SetActivePage(0);
  if (HWND page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND)))
    PositionWizardPage(page);
  CenterWindowOver(m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetParent(m_hWnd), m_hWnd);
}

void CPolicyTemplateCreateSheet::PositionWizardPage(HWND page) {
  if (!panel_width_) return;  // not laid out yet: the first activation comes before the layout
  RECT window;
  GetWindowRect(&window);
  const PagePlace place =
      WizardPagePlace(page_origin_.x, page_origin_.y, window.right - window.left);
  ::SetWindowPos(page, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CPolicyTemplateCreateSheet::OnWizardStep(WPARAM, LPARAM lParam) {
  if (!banner_.m_hWnd) return 0;
  banner_.SetImage(LOWORD(lParam), TRUE);
  int current = -1;
  if (lParam >= 0x10000 && lParam <= 0x4FFFF) {
    const int step = HIWORD(lParam);
    current = step >= 2 && step <= 4 ? step - 1 : 0;
  }
  for (int i = 0; i < 4; ++i) {
    steps_[i].SetMode(i == current ? CPNGStatic::kImageAndText : CPNGStatic::kText);
    steps_[i].SetFont(PageFont());
    ::InvalidateRect(steps_[i].m_hWnd, nullptr, TRUE);
  }
  ::InvalidateRect(banner_.m_hWnd, nullptr, TRUE);
  return 0;
}

BOOL CPolicyTemplateCreateSheet::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                                      LRESULT& result) {
  if (message == UWM_WIZARD_STEP) {
    result = OnWizardStep(wParam, lParam);
    return TRUE;
  }
  return CPropertySheet::ProcessWindowMessage(message, wParam, lParam, result);
}

// ---------------------------------------------------------------- edit sheet

CPolicyTemplateEditSheet::CPolicyTemplateEditSheet(const wchar_t* caption)
    : CPropertySheet(caption, nullptr) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
}

void CPolicyTemplateEditSheet::AddEditPages(QRMSCusTemplateHandle handle) {
  template_ = handle;
  for (int i = 0; i < 4; ++i) AddPage(pages_.at(i));
  pages_.Prepare(0, handle);
}

QRMS_RESULT CPolicyTemplateEditSheet::SaveTemplate() {
  if (!template_) return QRMS_E_INVALID_HANDLE;
  return pages_.WriteAndSave(template_, nullptr);
}

BOOL CPolicyTemplateEditSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  SetTabTexts();
  FitSheetToPage(m_hWnd, static_cast<int>(m_psh.nStartPage));
  return TRUE;
}

void CPolicyTemplateEditSheet::SetTabTexts() {
  CTabCtrl* tab = GetTabControl();
  if (!tab || !tab->m_hWnd) return;
  for (int i = 0; i < 4; ++i) {
    CString text;
    text.LoadString(IDS_TAB_IDENTIFICATION + static_cast<UINT>(i));
    tab->SetItemText(i, text);
  }
  tab->SetFont(PageFont());
}

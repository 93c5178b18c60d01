#include "template_page.h"

#include "template_ids.h"

CTemplateEditPage::CTemplateEditPage(UINT templateId) : CPropertyPage(templateId) {}

HFONT PageFont() {
  static HFONT font =
      ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Tahoma");
  return font;
}

void SetFontOnChildren(HWND parent, HFONT font) {
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

CString FormatString(UINT id, const wchar_t* argument) {
  CString format;
  format.LoadString(id);
  CString text;
  text.Format(format, argument);
  return text;
}

CString TakeLibraryText(wchar_t* text) {
  CString value(text);
  if (text) QRMS_ReleaseBuffer(text);
  return value;
}

CPropertySheet* CTemplateEditPage::Sheet() const {
  return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
}

void CTemplateEditPage::PostWizardButtons(DWORD flags) {
  ::PostMessageW(::GetParent(m_hWnd), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void CTemplateEditPage::ActivateSelf() {
  if (CPropertySheet* sheet = Sheet()) sheet->SetActivePage(this);
}

void CTemplateEditPage::ActivatePage(DWORD wizardButtons, LPARAM step) {
  SetFontOnChildren(m_hWnd, PageFont());
  if (!wizard_) return;
  HWND sheet = ::GetParent(m_hWnd);
  if (auto* placer = dynamic_cast<WizardPagePlacer*>(CWnd::FromHandlePermanent(sheet)))
    placer->PositionWizardPage(m_hWnd);
  PostWizardButtons(wizardButtons);
  ::SendMessageW(sheet, UWM_WIZARD_STEP, 0, step);
  HWND tab = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  if (tab) {
    CString title;
    title.LoadString(IDS_WIZARD_TITLE);
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(title.GetString());
    ::SendMessageW(tab, TCM_SETITEMW, static_cast<WPARAM>(::SendMessageW(tab, TCM_GETCURSEL, 0, 0)),
                   reinterpret_cast<LPARAM>(&item));
  }
}

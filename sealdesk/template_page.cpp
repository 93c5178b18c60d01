/*
 * Shared code for the template sheets' pages: small helpers for the page font, formatted resource
 * strings and library-owned text, plus the activation that every page runs. Activation sizes the
 * page from its own dialog template and gives its controls the page font. In the edit sheet it
 * then grows the sheet to fit the page; in the wizard it places the page, posts its buttons, sends
 * the step message and renames the tab.
 */
#include "template_page.h"

#include "template_ids.h"
#include "template_sheets.h"

CTemplateEditPage::CTemplateEditPage(UINT templateId) : CPropertyPage(templateId) {}

HFONT PageFont() {
  // Created on the first call and never deleted, so every caller shares this one handle.
  static HFONT font =
      ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Tahoma");
  return font;
}

void SetFontOnChildren(HWND parent, HFONT font) {
  // Only direct children are reached; controls nested inside a child keep their font.
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

CString FormatString(UINT id, const wchar_t* argument) {
  CString format;
  format.LoadString(id);
  CString text;
  // The resource string is expected to hold one placeholder for a text argument.
  text.Format(format, argument);
  return text;
}

CString TakeLibraryText(wchar_t* text) {
  CString value(text);
  // The text is copied into value before the buffer is released; nothing is released for null.
  if (text) QRMS_ReleaseBuffer(text);
  return value;
}

CPropertySheet* CTemplateEditPage::Sheet() const {
  // FromHandlePermanent finds only a window object already attached to the parent, so the result
  // is null when there is none or it is not a CPropertySheet.
  return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
}

// Posted rather than sent, so the sheet handles the flags from its queue after the current call
// returns.
void CTemplateEditPage::PostWizardButtons(DWORD flags) {
  ::PostMessageW(::GetParent(m_hWnd), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void CTemplateEditPage::ActivateSelf() {
  // Activating the page that is already shown would run its activation again and fill its fields
  // anew.
  if (CPropertySheet* sheet = Sheet(); sheet && sheet->GetActivePage() != this)
    sheet->SetActivePage(this);
}

void CTemplateEditPage::ShowRefusal(UINT messageId, UINT flags) {
  // Activating first puts the message over the page that holds the named field.
  ActivateSelf();
  ShowMessageBox(messageId, flags);
}

// The dialog units of the page's template; zero when the template cannot be read.
SIZE TemplateSize(LPCWSTR templateId) {
  HRSRC found = ::FindResourceW(ResourceInstance(), templateId, MAKEINTRESOURCEW(5));  // RT_DIALOG
  HGLOBAL loaded = found ? ::LoadResource(ResourceInstance(), found) : nullptr;
  const auto* bytes = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
  // 26 bytes is just enough to read the height of an extended template, which sits at offsets 24
  // and 25.
  if (!bytes || ::SizeofResource(ResourceInstance(), found) < 26) return {0, 0};
  // Reads a little-endian 16-bit value as signed.
  const auto word = [bytes](size_t at) {
    return static_cast<short>(bytes[at] | (bytes[at + 1] << 8));
  };
  // An extended template starts with version 1 and 0xFFFF; its size follows four more fields.
  const bool extended = word(0) == 1 && static_cast<unsigned short>(word(2)) == 0xFFFF;
  // A plain DLGTEMPLATE has style, extended style, item count, x and y before its width, which
  // puts the width at 14. The extended form adds a version, a signature and a help id, which puts
  // it at 22.
  const size_t at = extended ? 22 : 14;
  return {word(at), word(at + 2)};
}

void CTemplateEditPage::FitToTemplate() {
  // A sheet sizes its pages in its own font; these are laid out in theirs.
  const SIZE units = TemplateSize(m_psp.pszTemplate);
  // A failed read leaves the page at the size the sheet gave it.
  if (units.cx <= 0 || units.cy <= 0) return;
  // MapDialogRect on the page's own window converts dialog units with the page's font.
  RECT size = {0, 0, units.cx, units.cy};
  ::MapDialogRect(m_hWnd, &size);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.right, size.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTemplateEditPage::ActivatePage(DWORD wizardButtons, LPARAM step) {
  FitToTemplate();
  SetFontOnChildren(m_hWnd, PageFont());
  if (!wizard_) {
    // The edit sheet grows until this page fits.
    FitSheetToPage(::GetParent(m_hWnd), m_hWnd);
    return;
  }
  HWND sheet = ::GetParent(m_hWnd);
  // Only a sheet that implements WizardPagePlacer moves its pages; for any other sheet the page
  // stays where the sheet put it.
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

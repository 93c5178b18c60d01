// The protocol that the template sheets use with their four pages: the wizard flag, the template
// handle, loading on first display and writing when the sheet saves, and the wizard's chrome.
#ifndef SEALSUITE_SEALDESK_TEMPLATE_PAGE_H
#define SEALSUITE_SEALDESK_TEMPLATE_PAGE_H

#include "sealcore.h"
#include "winframe.h"

// Tells the create sheet a page's step (high word) and banner image (low word).
constexpr UINT UWM_WIZARD_STEP = WM_USER + 500;

// Wizard button flags as the pages post them.
constexpr DWORD kWizBack = 1, kWizNext = 2, kWizFinish = 4, kWizCancelFlag = 0x10;

// The create sheet places its pages beside the step panel and below the banner.
class WizardPagePlacer {
 public:
  virtual ~WizardPagePlacer() = default;
  virtual void PositionWizardPage(HWND page) = 0;
};

// The create sheet stores the new template when Finish is pressed, so that a refusal of the library
// keeps the wizard, and the user's input, open for another Finish or Cancel.
class WizardFinisher {
 public:
  virtual ~WizardFinisher() = default;
  // True when the template was stored; false after the refusal was shown.
  virtual bool StoreOnFinish() = 0;
};

class CTemplateEditPage : public CPropertyPage {
 public:
  explicit CTemplateEditPage(UINT templateId);

  void SetWizard(int wizard) { wizard_ = wizard; }
  int IsWizardPage() const { return wizard_; }
  void SetTemplate(QRMSCusTemplateHandle handle) { template_ = handle; }
  void ClearHelpFlag() { m_psp.dwFlags &= ~static_cast<DWORD>(PSP_HASHELP); }

  virtual void LoadFromTemplate() = 0;
  virtual void ApplyToTemplate() = 0;

 protected:
  // The page protocol's activation: the font, and in the wizard the page's place, its buttons, the
  // step message and the wizard title.
  void ActivatePage(DWORD wizardButtons, LPARAM step);
  void PostWizardButtons(DWORD flags);
  void MarkModified() {
    if (!wizard_) SetModified(TRUE);
  }
  CPropertySheet* Sheet() const;
  // Brings this page to the front of the sheet (edit sheet refusals).
  void ActivateSelf();
  // Shows a refusal's message over this page: the edit sheet's OK may have been pressed on
  // another page, and the message names a field of this one.
  void ShowRefusal(UINT messageId, UINT flags);
  // Gives the page the size of its template in its own font.
  void FitToTemplate();

  int wizard_ = 0;
  QRMSCusTemplateHandle template_ = nullptr;
};

// The Tahoma font (height -12) that the pages give their controls; one for the process.
HFONT PageFont();
void SetFontOnChildren(HWND parent, HFONT font);
// A string resource formatted with one text argument.
CString FormatString(UINT id, const wchar_t* argument);
// Takes a library string and releases it.
CString TakeLibraryText(wchar_t* text);

#endif

// The two sheets that edit a custom template through its four pages: the create wizard (banner,
// step panel) on a new template, and the tabbed edit sheet on a stored one.
#ifndef SEALSUITE_SEALDESK_TEMPLATE_SHEETS_H
#define SEALSUITE_SEALDESK_TEMPLATE_SHEETS_H

#include "expiration_page.h"
#include "extend_policy_page.h"
#include "identification_page.h"
#include "png_controls.h"
#include "user_rights_page.h"

#include <memory>

// The four pages in their order, as both sheets hold them.
struct TemplatePages {
  CIdentificationEditPage identification;
  CUserRightEditPage users;
  CExpirationPolicyEditPage expiration;
  CExtendPolicyEditPage extended;

  CTemplateEditPage* at(int index);
  void Prepare(int wizard, QRMSCusTemplateHandle handle);
  // Writes every page into the template, then saves it; the library's result.
  QRMS_RESULT WriteAndSave(QRMSCusTemplateHandle handle, const wchar_t* folder);
};

// Grows a sheet whose first page (made current when none is yet) is larger than the room the sheet
// made for it.
void FitSheetToPage(HWND sheet, int firstPage);
// The same for a page made later: a sheet sizes itself by its first page only.
void FitSheetToPage(HWND sheet, HWND page);

class CPolicyTemplateCreateSheet : public CPropertySheet,
                                   public WizardPagePlacer,
                                   public WizardFinisher {
 public:
  explicit CPolicyTemplateCreateSheet(CWnd* parent);
  ~CPolicyTemplateCreateSheet() override;

  void AddWizardPages();
  // Applies the pages and saves the new template; the library's result (a stored template is then
  // listed by the library).
  QRMS_RESULT SaveTemplate();
  // Runs the checks of the steps before the last one; false after a refusal was shown.
  bool StepsAcceptFinish();
  // Stores the new template once the steps accept it; false after a refusal was shown.
  bool StoreOnFinish() override;
  // True once Finish stored the template.
  bool stored() const { return stored_; }
  // Hands the new template over to the caller (the sheet no longer releases it).
  QRMSCusTemplateHandle TakeTemplate();
  QRMSCusTemplateHandle templateHandle() const { return template_; }
  TemplatePages& pages() { return pages_; }

  BOOL OnInitDialog() override;
  void PositionWizardPage(HWND page) override;
  int panelWidth() const { return panel_width_; }

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void LayOutWizard();
  LRESULT OnWizardStep(WPARAM wParam, LPARAM lParam);

  TemplatePages pages_;
  QRMSCusTemplateHandle template_ = nullptr;
  CPNGStatic banner_;
  CPNGStatic steps_[4];
  CPNGStatic separator_;
  bool stored_ = false;
  int panel_width_ = 0;
  int banner_height_ = 64;
  POINT page_origin_ = {0, 0};
};

class CPolicyTemplateEditSheet : public CPropertySheet {
 public:
  explicit CPolicyTemplateEditSheet(const wchar_t* caption);

  void AddEditPages(QRMSCusTemplateHandle handle);
  // Applies the pages and saves the template into its own file; the library's result.
  QRMS_RESULT SaveTemplate();
  TemplatePages& pages() { return pages_; }

  BOOL OnInitDialog() override;

 private:
  void SetTabTexts();

  TemplatePages pages_;
  QRMSCusTemplateHandle template_ = nullptr;
};

#endif

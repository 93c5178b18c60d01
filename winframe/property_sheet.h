// Property sheets and pages over the common-controls property sheet. Pages receive the sheet's
// PSN_* notifications as virtual calls: OnSetActive (FALSE skips the page), OnKillActive (FALSE
// keeps it), OnApply (any non-zero result accepts, so -1 counts as accepted), OnWizardNext and
// OnWizardBack (0 next page, -1 stay, or a template id), OnWizardFinish (FALSE keeps the wizard).
// A page also works as a plain child dialog (Create).
#ifndef SEALSUITE_WINFRAME_PROPERTY_SHEET_H
#define SEALSUITE_WINFRAME_PROPERTY_SHEET_H

#include "controls.h"
#include "dialog.h"

#include <prsht.h>

#include <vector>

// The Finish button's command id.
constexpr int ID_WIZFINISH = 0x3025;

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);

  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  virtual BOOL OnQueryCancel();
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  virtual BOOL OnWizardFinish();
  // A page's own OK and Cancel do nothing: the sheet decides.
  void OnOK() override {}
  void OnCancel() override {}

  // Enables the sheet's Apply button (or clears the mark).
  void SetModified(BOOL changed = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;

  PROPSHEETPAGEW m_psp = {};

 protected:
  // Tells the sheet how it is ending (the sheet's DoModal result).
  void NoteSheetEnding(int id);
  // The sheet that shows this page; null for a page shown as a plain child dialog.
  CPropertySheet* OwningSheet() const;
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  bool first_set_active_ = true;
  CString caption_;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(const wchar_t* caption, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);

  void AddPage(CPropertyPage* page) { pages_.push_back(page); }
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  bool IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
  void SetWizardButtons(DWORD flags) {
    PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
  }
  void PressButton(int button) { PostMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button)); }
  void SetTitle(const wchar_t* title) {
    caption_ = title;
    if (m_hWnd) SendMessage(PSM_SETTITLEW, 0, reinterpret_cast<LPARAM>(title));
  }
  CTabCtrl* GetTabControl() const;

  // Runs the sheet; IDOK or ID_WIZFINISH when the user accepted it, IDCANCEL otherwise.
  virtual INT_PTR DoModal();
  // Called once the sheet's window and its first page exist.
  virtual BOOL OnInitDialog() { return TRUE; }
  // The pages report an accepted OK (IDOK), Finish (ID_WIZFINISH) or a cancel (IDCANCEL).
  void NoteEnding(int id);

  PROPSHEETHEADERW m_psh = {};
  CWnd* m_pParentWnd = nullptr;

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);
  std::vector<CPropertyPage*> pages_;
  CString caption_;
  int last_button_ = IDCANCEL;
  mutable CTabCtrl tab_;
};

#endif

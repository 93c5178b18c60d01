// The "Custom Templates" tab. It starts the protection library when the main window creates it,
// lists the stored custom templates and creates, edits and deletes them.
#ifndef SEALSUITE_SEALDESK_TEMPLATE_MANAGER_PAGE_H
#define SEALSUITE_SEALDESK_TEMPLATE_MANAGER_PAGE_H

#include "png_controls.h"
#include "sealcore.h"
#include "sort_list_ctrl.h"
#include "winframe.h"

#include <vector>

// %APPDATA%\Quvex Software\RMS\UnofficialTemplates, each level created; empty when the variable is
// not set.
CString GetTemplateFolder();

// The identification a template is listed by: the one in the given language, else the first.
bool ShownIdentification(QRMSCusTemplateHandle handle, uint32_t language, CString& name,
                         CString& description);

class CPolicyTemplateManagerDlg : public CPropertyPage {
 public:
  CPolicyTemplateManagerDlg();
  ~CPolicyTemplateManagerDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // Starts sealcore once and checks for an issuer; false disables Create.
  bool StartProtectionLibrary();
  bool libraryReady() const { return library_ready_ != 0; }

  // The commands, also for tests.
  void OnCreate();
  void OnEdit();
  void OnDelete();
  CListCtrl& list() { return list_; }
  size_t handleCount() const { return handles_.size(); }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void SetUpButtons();
  void UpdateButtons();
  void FillTemplateList();
  void InsertTemplateRow(const CString& name, const CString& description,
                         QRMSCusTemplateHandle handle);
  void OnItemChanged(NMHDR*, LRESULT* result);
  void OnDoubleClick(NMHDR*, LRESULT* result);
  void OnOkButton() {}
  int FirstSelectedRow() const;

  CPolicyTemplateSortListCtrlV2 list_;
  CPNGButton create_;
  CPNGButton edit_;
  CPNGButton delete_;
  std::vector<QRMSCusTemplateHandle> handles_;
  int library_ready_ = 0;
  uint32_t display_language_ = 0;
};

#endif

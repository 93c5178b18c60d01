// The "Custom Templates" tab. It starts the protection library when the main window creates it;
// the template list and its commands live on this page.
#ifndef SEALSUITE_SEALDESK_TEMPLATE_MANAGER_PAGE_H
#define SEALSUITE_SEALDESK_TEMPLATE_MANAGER_PAGE_H

#include "png_controls.h"
#include "sort_list_ctrl.h"
#include "winframe.h"

class CPolicyTemplateManagerDlg : public CPropertyPage {
 public:
  CPolicyTemplateManagerDlg();
  ~CPolicyTemplateManagerDlg() override = default;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // Starts sealcore once and checks for an issuer; false disables Create.
  bool StartProtectionLibrary();
  bool libraryReady() const { return m_libraryReady != 0; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CPolicyTemplateSortListCtrlV2 m_list;
  CPNGButton m_create;
  CPNGButton m_edit;
  CPNGButton m_delete;
  int m_libraryReady = 0;
};

#endif

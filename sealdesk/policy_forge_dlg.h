// The main window: a tab control with the "Custom Templates" and "Security Watermark" pages, and
// the About box reached from the system menu.
#ifndef SEALSUITE_SEALDESK_POLICY_FORGE_DLG_H
#define SEALSUITE_SEALDESK_POLICY_FORGE_DLG_H

#include "template_manager_page.h"
#include "watermark_manage_page.h"
#include "winframe.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
};

class CPolicyForgeDlg : public CDialog {
 public:
  explicit CPolicyForgeDlg(CWnd* parent = nullptr);
  ~CPolicyForgeDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // Enter and Escape close nothing here, wherever the keyboard is; the close box, Alt+F4 and the
  // system menu's Close end the program.
  void OnOK() override {}
  void OnCancel() override {}

  CTabCtrl& tab() { return tab_; }
  CPolicyTemplateManagerDlg& templatesPage() { return templates_page_; }
  CWatermarkManageDlg& watermarkPage() { return watermark_page_; }

 protected:
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnTabChanged(NMHDR* header, LRESULT* result);
  LRESULT OnClose(WPARAM, LPARAM);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowPage(int index);

  CTabCtrl tab_;
  CWatermarkManageDlg watermark_page_;
  CPolicyTemplateManagerDlg templates_page_;
  HICON icon_;
};

#endif

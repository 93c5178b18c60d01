// The "Security Watermark" tab: the profile tree, its commands and the preview.
#ifndef SEALSUITE_SEALDESK_WATERMARK_MANAGE_PAGE_H
#define SEALSUITE_SEALDESK_WATERMARK_MANAGE_PAGE_H

#include "winframe.h"

class CWatermarkManageDlg : public CPropertyPage {
 public:
  CWatermarkManageDlg();
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  CTreeCtrl m_tree;
};

#endif

// The "Security Watermark" tab: the profile manager as a page of the main window. It seeds the
// default profile on a first start and lists the library's default folder.
#ifndef SEALSUITE_SEALDESK_WATERMARK_MANAGE_PAGE_H
#define SEALSUITE_SEALDESK_WATERMARK_MANAGE_PAGE_H

#include "watermark_manager.h"

class CWatermarkManageDlg : public CWatermarkManagerT<CPropertyPage> {
 public:
  CWatermarkManageDlg();
};

#endif

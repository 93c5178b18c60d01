// "Security Watermark Management": the profile manager as a modal dialog that returns the chosen
// profile. The extended policy page's Select button opens it:
//
//   CWatermarkManagePopupDlg popup;
//   if (popup.DoModal() == IDOK) QRMSWatermark_LoadII(popup.selected_profile_path_, &handle);
//
// or, in one call, SelectWatermarkProfile.
#ifndef SEALSUITE_SEALDESK_WATERMARK_POPUP_H
#define SEALSUITE_SEALDESK_WATERMARK_POPUP_H

#include "watermark_manager.h"

class CWatermarkManagePopupDlg : public CWatermarkManagerT<CDialog> {
 public:
  CWatermarkManagePopupDlg();
};

// Runs the popup with the profile named current selected; true with the chosen profile's file path
// when the user pressed OK.
bool SelectWatermarkProfile(CString& profilePath, const CString& current = CString());

#endif

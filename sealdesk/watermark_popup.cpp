/*
 * Runs the shared profile manager as a modal dialog and returns the chosen profile's file path
 * only when OK closes it.
 */
#include "watermark_popup.h"

#include "watermark_ids.h"

CWatermarkManagePopupDlg::CWatermarkManagePopupDlg()
    : CWatermarkManagerT<CDialog>(IDD_WATERMARK_POPUP, true) {}

bool SelectWatermarkProfile(CString& profilePath, const CString& current) {
  CWatermarkManagePopupDlg popup;
  popup.current_profile_ = current;
  if (popup.DoModal() != IDOK) return false;
  profilePath = popup.selected_profile_path_;
  return true;
}

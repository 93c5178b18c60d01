/*
 * Builds the profile manager as a main-window page, with popup_ false.
 */
#include "watermark_manage_page.h"

#include "resource_ids.h"

CWatermarkManageDlg::CWatermarkManageDlg()
    : CWatermarkManagerT<CPropertyPage>(IDD_WATERMARK_MANAGE, false) {}

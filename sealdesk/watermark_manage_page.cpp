#include "watermark_manage_page.h"

#include "resource_ids.h"

CWatermarkManageDlg::CWatermarkManageDlg() : CPropertyPage(IDD_WATERMARK_MANAGE) {}

MESSAGE_MAP_BEGIN(CWatermarkManageDlg, CPropertyPage)
MESSAGE_MAP_END()

void CWatermarkManageDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROFILE_TREE, m_tree);
}

#include "template_manager_page.h"

#include "library_errors.h"
#include "resource_ids.h"
#include "sealcore.h"

CPolicyTemplateManagerDlg::CPolicyTemplateManagerDlg() : CPropertyPage(IDD_TEMPLATE_MANAGER) {}

MESSAGE_MAP_BEGIN(CPolicyTemplateManagerDlg, CPropertyPage)
MESSAGE_MAP_END()

void CPolicyTemplateManagerDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_TEMPLATE_LIST, m_list);
  DDX_Control(dx, IDC_TEMPLATE_CREATE, m_create);
  DDX_Control(dx, IDC_TEMPLATE_EDIT, m_edit);
  DDX_Control(dx, IDC_TEMPLATE_DELETE, m_delete);
}

BOOL CPolicyTemplateManagerDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_create.SetImages(IDB_PNG_ADD, IDB_PNG_ADD, IDB_PNG_ADD);
  m_create.SetCaption(L"Create");
  m_create.SetTextColor(0xFF0000);
  m_edit.SetImages(IDB_PNG_EDIT, IDB_PNG_EDIT, IDB_PNG_EDIT);
  m_edit.SetCaption(L"Edit");
  m_edit.SetTextColor(0xFF0000);
  m_delete.SetImages(IDB_PNG_REMOVE, IDB_PNG_REMOVE, IDB_PNG_REMOVE);
  m_delete.SetCaption(L"Delete");
  m_delete.SetTextColor(0xFF0000);
  m_edit.EnableWindow(FALSE);
  m_delete.EnableWindow(FALSE);
  return StartProtectionLibrary() ? TRUE : FALSE;
}

bool CPolicyTemplateManagerDlg::StartProtectionLibrary() {
  if (m_libraryReady) return true;
  const QRMS_RESULT started = QRMS_Initialize(QRMS_MODE_USER);
  if (started != QRMS_S_OK) {
    ShowLibraryError(started);
    m_create.EnableWindow(FALSE);
    return false;
  }
  QRMSSealerHandle sealer = nullptr;
  QRMSSealer_Create(&sealer);
  int32_t issuers = 0;
  const QRMS_RESULT counted = QRMSSealer_GetIssuerCount(sealer, m_hWnd, &issuers);
  if (counted != QRMS_S_OK) {
    ShowLibraryError(counted);
    QRMSSealer_Release(sealer);
    m_create.EnableWindow(FALSE);
    return false;
  }
  QRMSSealer_Release(sealer);
  if (issuers == 0) {
    ShowMessageBox(IDS_NO_ISSUER, MB_OK);
    m_create.EnableWindow(FALSE);
    return false;
  }
  m_libraryReady = 1;
  return true;
}

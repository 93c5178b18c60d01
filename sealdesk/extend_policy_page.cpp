#include "extend_policy_page.h"

#include "library_errors.h"
#include "template_ids.h"
#include "template_rules.h"
#include "watermark_popup.h"

#include <cstdio>

CExtendPolicyEditPage::CExtendPolicyEditPage() : CTemplateEditPage(IDD_EXTEND_POLICY_PAGE) {}

CExtendPolicyEditPage::~CExtendPolicyEditPage() {
  if (m_watermark) QRMSWatermark_Release(m_watermark);
}

MESSAGE_MAP_BEGIN(CExtendPolicyEditPage, CTemplateEditPage)
ON_BUTTON_CLICKED(IDC_WATERMARK_SELECT, OnSelect)
ON_BUTTON_CLICKED(IDC_WATERMARK_CHECK, OnWatermarkBox)
ON_BUTTON_CLICKED(IDC_IP_CHECK, OnIpBox)
ON_BUTTON_CLICKED(IDC_PAGES_CHECK, OnPagesBox)
ON_BUTTON_CLICKED(IDC_ACCESS_CHECK, OnAccessBox)
ON_BUTTON_CLICKED(IDC_PRINT_CHECK, OnPrintBox)
MESSAGE_MAP_END()

void CExtendPolicyEditPage::DoDataExchange(CDataExchange* dx) {
  CTemplateEditPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_WATERMARK_NAME, m_watermarkEdit);
  DDX_Control(dx, IDC_WATERMARK_CHECK, m_watermarkCheck);
  DDX_Control(dx, IDC_WATERMARK_SELECT, m_select);
  DDX_Control(dx, IDC_IP_FIRST, m_firstIp);
  DDX_Control(dx, IDC_IP_LAST, m_lastIp);
  DDX_Control(dx, IDC_PAGES_LIST, m_pagesEdit);
  DDX_Check(dx, IDC_ACCESS_CHECK, m_accessOn);
  DDX_Check(dx, IDC_PRINT_CHECK, m_printOn);
  DDX_Check(dx, IDC_IP_CHECK, m_ipOn);
  DDX_Check(dx, IDC_PAGES_CHECK, m_pagesOn);
  DDX_Text(dx, IDC_ACCESS_COUNT, m_accessText);
  DDX_Text(dx, IDC_PRINT_COUNT, m_printText);
  DDX_Text(dx, IDC_PAGES_LIST, m_pageList);
}

BOOL CExtendPolicyEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  m_initialised = 1;
  LoadFromTemplate();
  return TRUE;
}

DWORD CExtendPolicyEditPage::AddressNumber(const CString& dotted) {
  unsigned parts[4] = {};
  wchar_t extra = 0;
  if (swscanf(dotted, L"%u.%u.%u.%u%lc", &parts[0], &parts[1], &parts[2], &parts[3], &extra) != 4) return 0;
  for (unsigned part : parts)
    if (part > 255) return 0;
  return MAKEIPADDRESS(parts[0], parts[1], parts[2], parts[3]);
}

void CExtendPolicyEditPage::LoadFromTemplate() {
  wchar_t* name = nullptr;
  wchar_t* value = nullptr;
  if (QRMSCusTemplate_GetWatermark(m_template, &name, &value) == QRMS_S_OK) {
    m_watermarkOn = 1;
    m_watermarkName = name;
    QRMSWatermark_LoadIII(name, value, &m_watermark);
  }
  if (name) QRMS_ReleaseBuffer(name);
  if (value) QRMS_ReleaseBuffer(value);
  m_watermarkCheck.SetCheck(m_watermarkOn ? BST_CHECKED : BST_UNCHECKED);
  m_watermarkEdit.EnableWindow(m_watermarkOn);
  if (m_watermarkOn) m_watermarkEdit.SetWindowText(m_watermarkName);
  m_select.EnableWindow(m_watermarkOn);

  const struct {
    QRMS_RESULT (*get)(QRMSCusTemplateHandle, int32_t*);
    int& on;
    CString& text;
    int check;
    int edit;
  } counts[] = {{QRMSCusTemplate_GetAccessCount, m_accessOn, m_accessText, IDC_ACCESS_CHECK, IDC_ACCESS_COUNT},
                {QRMSCusTemplate_GetPrintCount, m_printOn, m_printText, IDC_PRINT_CHECK, IDC_PRINT_COUNT}};
  for (const auto& count : counts) {
    int32_t n = -1;
    count.on = count.get(m_template, &n) == QRMS_S_OK && n != -1;
    if (count.on) {
      count.text.Format(L"%d", n);
      SetDlgItemText(count.edit, count.text);
    }
    ::CheckDlgButton(m_hWnd, count.check, count.on ? BST_CHECKED : BST_UNCHECKED);
    GetDlgItem(count.edit)->EnableWindow(count.on);
  }

  wchar_t* first = nullptr;
  wchar_t* last = nullptr;
  const bool ipRead = QRMSCusTemplate_GetIPRestrict(m_template, &first, &last) == QRMS_S_OK;
  m_ipOn = ipRead && first && *first && last && *last;
  if (m_ipOn) {
    m_firstAddress = first;
    m_lastAddress = last;
    m_firstIp.SetAddress(AddressNumber(m_firstAddress));
    m_lastIp.SetAddress(AddressNumber(m_lastAddress));
  }
  if (first) QRMS_ReleaseBuffer(first);
  if (last) QRMS_ReleaseBuffer(last);
  ::CheckDlgButton(m_hWnd, IDC_IP_CHECK, m_ipOn ? BST_CHECKED : BST_UNCHECKED);
  m_firstIp.EnableWindow(m_ipOn);
  m_lastIp.EnableWindow(m_ipOn);

  wchar_t* pages = nullptr;
  m_pagesOn = QRMSCusTemplate_GetViewablePages(m_template, &pages) == QRMS_S_OK && pages && *pages;
  if (m_pagesOn) {
    m_pageList = pages;
    m_pagesEdit.SetWindowText(m_pageList);
  }
  if (pages) QRMS_ReleaseBuffer(pages);
  ::CheckDlgButton(m_hWnd, IDC_PAGES_CHECK, m_pagesOn ? BST_CHECKED : BST_UNCHECKED);
  m_pagesEdit.EnableWindow(m_pagesOn);
}

void CExtendPolicyEditPage::UpdateWizardButtons() {
  if (!m_wizard) return;
  const bool finish = !(m_watermarkOn && m_watermarkEdit.GetWindowTextLength() == 0);
  PostWizardButtons(kWizBack | kWizCancelFlag | (finish ? kWizFinish : 0));
}

BOOL CExtendPolicyEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  const bool finish = !(m_watermarkOn && m_watermarkEdit.GetWindowTextLength() == 0);
  ActivatePage(kWizBack | kWizCancelFlag | (finish ? kWizFinish : 0), 0x40420);
  return TRUE;
}

void CExtendPolicyEditPage::OnWatermarkBox() {
  m_watermarkOn = !m_watermarkOn;
  m_watermarkEdit.EnableWindow(m_watermarkOn);
  m_select.EnableWindow(m_watermarkOn);
  UpdateWizardButtons();
  MarkModified();
}

// The chosen profile replaces the one held; a profile that cannot be read shows the library's
// text and leaves the page as it was.
void CExtendPolicyEditPage::OnSelect() {
  CString path;
  if (!SelectWatermarkProfile(path)) return;
  QRMSWatermarkHandle chosen = nullptr;
  const QRMS_RESULT loaded = QRMSWatermark_LoadII(path, &chosen);
  if (loaded != QRMS_S_OK || !chosen) {
    ShowLibraryError(static_cast<uint32_t>(loaded));
    return;
  }
  wchar_t* name = nullptr;
  const QRMS_RESULT named = QRMSWatermark_GetName(chosen, &name);
  if (named != QRMS_S_OK || !name) {
    QRMSWatermark_Release(chosen);
    ShowLibraryError(static_cast<uint32_t>(named));
    return;
  }
  if (m_watermark) QRMSWatermark_Release(m_watermark);
  m_watermark = chosen;
  m_watermarkName = name;
  QRMS_ReleaseBuffer(name);
  m_watermarkEdit.SetWindowText(m_watermarkName);
  UpdateWizardButtons();
  MarkModified();
}

void CExtendPolicyEditPage::OnIpBox() {
  UpdateData(TRUE);
  m_firstIp.EnableWindow(m_ipOn);
  m_lastIp.EnableWindow(m_ipOn);
}

void CExtendPolicyEditPage::OnPagesBox() {
  m_pagesOn = ::IsDlgButtonChecked(m_hWnd, IDC_PAGES_CHECK) == BST_CHECKED;
  m_pagesEdit.EnableWindow(m_pagesOn);
}

void CExtendPolicyEditPage::OnAccessBox() {
  m_accessOn = ::IsDlgButtonChecked(m_hWnd, IDC_ACCESS_CHECK) == BST_CHECKED;
  GetDlgItem(IDC_ACCESS_COUNT)->EnableWindow(m_accessOn);
}

void CExtendPolicyEditPage::OnPrintBox() {
  m_printOn = ::IsDlgButtonChecked(m_hWnd, IDC_PRINT_CHECK) == BST_CHECKED;
  GetDlgItem(IDC_PRINT_COUNT)->EnableWindow(m_printOn);
}

bool CExtendPolicyEditPage::Validate(bool wizard) {
  UpdateData(TRUE);
  const UINT icon = wizard ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
  if (!wizard && m_watermarkOn && m_watermarkName.IsEmpty()) {
    ShowMessageBox(IDS_NEED_WATERMARK, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  BYTE f[4] = {}, l[4] = {};
  m_firstIp.GetAddress(f[0], f[1], f[2], f[3]);
  m_lastIp.GetAddress(l[0], l[1], l[2], l[3]);
  m_firstAddress.Format(L"%u.%u.%u.%u", f[0], f[1], f[2], f[3]);
  m_lastAddress.Format(L"%u.%u.%u.%u", l[0], l[1], l[2], l[3]);
  if (m_accessOn && m_accessText.IsEmpty()) {
    ShowMessageBox(IDS_NEED_ACCESS_COUNT, MB_OK | icon);
    return false;
  }
  if (m_printOn && m_printText.IsEmpty()) {
    ShowMessageBox(IDS_NEED_PRINT_COUNT, MB_OK | icon);
    return false;
  }
  if (m_ipOn && (m_firstAddress.CompareNoCase(L"0.0.0.0") == 0 || m_lastAddress.CompareNoCase(L"0.0.0.0") == 0)) {
    ShowMessageBox(IDS_NEED_IP_ADDRESS, MB_OK | icon);
    return false;
  }
  if (m_pagesOn && !PageListComplete(m_pageList.str())) {
    ShowMessageBox(IDS_BAD_PAGE_RANGE, MB_OK | icon);
    m_pagesEdit.SetFocus();
    m_pagesEdit.SetSel(0, -1);
    return false;
  }
  return true;
}

BOOL CExtendPolicyEditPage::OnApply() {
  if (!m_initialised) return CTemplateEditPage::OnApply();
  if (!Validate(false)) {
    ActivateSelf();
    return FALSE;
  }
  return CTemplateEditPage::OnApply();
}

BOOL CExtendPolicyEditPage::OnWizardFinish() {
  if (!Validate(true)) return FALSE;
  return CTemplateEditPage::OnWizardFinish();
}

void CExtendPolicyEditPage::ApplyToTemplate() {
  if (!m_initialised) return;
  if (m_watermarkOn && m_watermark) QRMSCusTemplate_SetWatermarkIII(m_template, m_watermark);
  else if (!m_watermarkOn) QRMSCusTemplate_SetWatermarkI(m_template, nullptr, nullptr);
  if (m_ipOn) QRMSCusTemplate_SetIPRestrict(m_template, m_firstAddress, m_lastAddress);
  else QRMSCusTemplate_SetIPRestrict(m_template, nullptr, nullptr);
  const auto count = [](const CString& text) {
    int value = 0;
    return swscanf(text, L"%d", &value) == 1 ? value : 0;
  };
  QRMSCusTemplate_SetAccessCount(m_template, m_accessOn ? count(m_accessText) : -1);
  QRMSCusTemplate_SetPrintCount(m_template, m_printOn ? count(m_printText) : -1);
  QRMSCusTemplate_SetViewablePages(m_template, m_pagesOn ? m_pageList.GetString() : nullptr);
}

// The fourth template page: the security watermark a template carries, an IP range, the pages that
// may be viewed and the numbers of accesses and prints.
#ifndef SEALSUITE_SEALDESK_EXTEND_POLICY_PAGE_H
#define SEALSUITE_SEALDESK_EXTEND_POLICY_PAGE_H

#include "template_page.h"
#include "watermark_controls.h"

class CExtendPolicyEditPage : public CTemplateEditPage {
 public:
  CExtendPolicyEditPage();
  ~CExtendPolicyEditPage() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  BOOL OnWizardFinish() override;
  void LoadFromTemplate() override;
  void ApplyToTemplate() override;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnSelect();
  void OnWatermarkBox();
  void OnIpBox();
  void OnPagesBox();
  void OnAccessBox();
  void OnPrintBox();
  void UpdateWizardButtons();
  // The checks before the template may be written; icon for the count, address and page messages.
  bool Validate(bool wizard);
  static DWORD AddressNumber(const CString& dotted);

  QRMSWatermarkHandle m_watermark = nullptr;
  int m_watermarkOn = 0;
  CString m_watermarkName;
  CString m_accessText;
  CString m_printText;
  CString m_pageList;
  CString m_firstAddress;
  CString m_lastAddress;
  int m_pagesOn = 0;
  int m_accessOn = 0;
  int m_printOn = 0;
  int m_ipOn = 0;
  int m_initialised = 0;
  CEdit m_watermarkEdit;
  CButton m_watermarkCheck;
  CButton m_select;
  CIPAddressCtrl m_firstIp;
  CIPAddressCtrl m_lastIp;
  CPageNoInputEdit m_pagesEdit;
};

#endif

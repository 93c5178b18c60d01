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
  DWORD WizardButtons() const;
  void UpdateWizardButtons();
  // The checks before the template may be written; icon for the count, address and page messages.
  bool Validate(bool wizard);
  // Shows the message with this page in front and gives the refused field the keyboard; false.
  bool Refuse(UINT message, UINT icon, HWND field);
  static DWORD AddressNumber(const CString& dotted);

  QRMSWatermarkHandle watermark_ = nullptr;
  int watermark_on_ = 0;
  CString watermark_name_;
  CString access_text_;
  CString print_text_;
  CString page_list_;
  CString first_address_;
  CString last_address_;
  int pages_on_ = 0;
  int access_on_ = 0;
  int print_on_ = 0;
  int ip_on_ = 0;
  int initialised_ = 0;
  CEdit watermark_edit_;
  CButton watermark_check_;
  CButton select_;
  CIPAddressCtrl first_ip_;
  CIPAddressCtrl last_ip_;
  CPageNoInputEdit pages_edit_;
};

#endif

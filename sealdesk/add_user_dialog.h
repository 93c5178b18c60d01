// "Add User or Group": e-mail addresses separated by semicolons (typed or picked), or Anyone.
#ifndef SEALSUITE_SEALDESK_ADD_USER_DIALOG_H
#define SEALSUITE_SEALDESK_ADD_USER_DIALOG_H

#include "user_pickers.h"
#include "winframe.h"

class CAddUserOrGroupDlg : public CDialog {
 public:
  CAddUserOrGroupDlg(const OutlookApplication& outlook, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  int m_anyone = 0;
  CString m_addresses;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnBrowse();
  void OnAnyone();
  void OnAddressesChosen();
  void OnAddressChange();

  OutlookApplication m_outlook;
  CEdit m_addressEdit;
};

#endif

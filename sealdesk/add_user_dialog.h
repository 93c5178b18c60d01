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

  int anyone_ = 0;
  CString addresses_;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnBrowse();
  void OnAnyone();
  void OnAddressesChosen();
  void OnAddressChange();

  OutlookApplication outlook_;
  CEdit address_edit_;
};

#endif

// User pickers for the window tests: they never reach Outlook or the directory.
#ifndef SEALDESK_TESTS_NO_PICKERS_H_
#define SEALDESK_TESTS_NO_PICKERS_H_

#include "user_pickers.h"

class NoPickers : public UserPickerFunctions {
 public:
  OutlookApplication GetOutlookApplication() override { return {}; }
  HRESULT PickUsersFromOutlook(int& used, IDispatch*, CString&) override {
    used = 1;
    return E_FAIL;
  }
  HRESULT PickUsersFromDirectory(HWND, CString&) override { return S_FALSE; }
};

#endif  // SEALDESK_TESTS_NO_PICKERS_H_

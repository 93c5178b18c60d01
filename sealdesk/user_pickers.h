// Where the add-user dialog gets addresses from: Outlook's Select Names dialog through its object
// model (late-bound IDispatch calls), or the directory's object picker. Behind one replaceable
// set of functions, so that tests give fakes.
#ifndef SEALSUITE_SEALDESK_USER_PICKERS_H
#define SEALSUITE_SEALDESK_USER_PICKERS_H

#include "winframe.h"

#include <oaidl.h>

// One counted reference to Outlook's application object (or none).
class OutlookApplication {
 public:
  OutlookApplication() = default;
  explicit OutlookApplication(IDispatch* taken) : app_(taken) {}
  OutlookApplication(const OutlookApplication& other) : app_(other.app_) {
    if (app_) app_->AddRef();
  }
  OutlookApplication& operator=(const OutlookApplication&) = delete;
  ~OutlookApplication() {
    if (app_) app_->Release();
  }
  IDispatch* get() const { return app_; }
  explicit operator bool() const { return app_ != nullptr; }

 private:
  IDispatch* app_ = nullptr;
};

class UserPickerFunctions {
 public:
  virtual ~UserPickerFunctions() = default;
  // Outlook's application object when the user has a mail profile, else none.
  virtual OutlookApplication GetOutlookApplication();
  // Runs Select Names with the addresses pre-entered; on confirmation addresses becomes the chosen
  // recipients. used is 1 when Outlook was there to ask.
  virtual HRESULT PickUsersFromOutlook(int& used, IDispatch* application, CString& addresses);
  // Runs the directory's object picker; S_OK appends the chosen users' mail addresses.
  virtual HRESULT PickUsersFromDirectory(HWND parent, CString& addresses);
};

UserPickerFunctions& UserPickers();
// Installs replacements (null restores the real pickers); returns the previous ones.
UserPickerFunctions* SetUserPickers(UserPickerFunctions* pickers);

// Number of subkeys of a key under HKEY_CURRENT_USER (0 when it cannot be opened).
int CountSubkeys(const wchar_t* path);

#endif

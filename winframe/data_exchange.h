// Dialog data exchange: DoDataExchange lists the bindings once; UpdateData(FALSE) moves member
// values into the controls and UpdateData(TRUE) reads them back (controls are subclassed by
// DDX_Control on the first exchange).
#ifndef SEALSUITE_WINFRAME_DATA_EXCHANGE_H
#define SEALSUITE_WINFRAME_DATA_EXCHANGE_H

#include "wide_text.h"

#include <windows.h>

class CWnd;

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  // Marks the exchange failed after a message; focus goes to the control at fault.
  void Fail(HWND control);
  bool Succeeded() const { return !failed_; }
  HWND PrepareControl(int id);

 private:
  bool failed_ = false;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);

#endif

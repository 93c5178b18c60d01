// CWinApp: the program's one application object. The framework's entry function finds it,
// initialises the instance and runs InitInstance; a program whose InitInstance returns FALSE ends
// without a message loop. Every message box of a program goes through ShowMessageBox, which tests
// replace with a recorder.
#ifndef SEALSUITE_WINFRAME_APPLICATION_H
#define SEALSUITE_WINFRAME_APPLICATION_H

#include "wide_text.h"
#include "window.h"

#include <windows.h>

class CWinApp {
 public:
  explicit CWinApp(const wchar_t* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  virtual int Run();

  // Kept for programs written against a registry profile; this framework stores nothing there.
  void SetRegistryKey(const wchar_t*) {}
  HICON LoadIcon(UINT id) const;
  // The help command has nothing to show in these programs.
  void OnHelp() {}

  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;
  CString app_name_;
};

CWinApp* GetApp();
CWnd* GetMainWindow();

// One entry for every message box: text, caption (null: the application's name), flags and the
// string id the text came from (0 when none). Returns the button the user chose.
using MessageBoxFunction = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption,
                                   UINT flags, UINT stringId);
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags,
                   UINT stringId);
int ShowMessageBox(const wchar_t* text, UINT flags = MB_OK);
int ShowMessageBox(UINT stringId, UINT flags = MB_OK);
// Installs a replacement (null restores the system's); returns the previous one.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

// Run by the framework's entry function: the application object's InitInstance, then its loop.
int RunApplication(HINSTANCE instance);

#endif

/*
 * Starts the program: it claims the instance mutex, starts the engine, shows the main dialog
 * modally and stops the engine once the dialog closes.
 */
#include "policy_forge_app.h"

#include "policy_forge_dlg.h"
#include "resource_ids.h"

LCID g_systemDefaultLcid = ::GetSystemDefaultLCID();

CPolicyForgeApp::CPolicyForgeApp() : CWinApp(L"sealdesk") {}

CPolicyForgeApp::~CPolicyForgeApp() {
  engine_.Release();
  if (instance_mutex_) {
    ::CloseHandle(instance_mutex_);
    instance_mutex_ = nullptr;
  }
}

bool CPolicyForgeApp::ClaimSingleInstance() {
  instance_mutex_ = ::CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  // A second instance still gets a handle to the existing mutex, and the destructor closes it.
  return ::GetLastError() != ERROR_ALREADY_EXISTS;
}

BOOL CPolicyForgeApp::InitInstance() {
  if (!ClaimSingleInstance()) return FALSE;
  INITCOMMONCONTROLSEX controls = {8, 0xFF};
  ::InitCommonControlsEx(&controls);
  SetRegistryKey(L"Local AppWizard-Generated Applications");
  if (!engine_.Start()) {
    // Without its engine the program cannot draw its images: say so and stop cleanly.
    ShowMessageBox(IDS_ENGINE_START_FAILED, MB_OK | MB_ICONSTOP);
    engine_.StopAfterMainWindow();
    return FALSE;
  }
  {
    CPolicyForgeDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    engine_.StopAfterMainWindow();
  }
  // Returning FALSE ends the application once the dialog has closed, without running a message
  // loop.
  return FALSE;
}

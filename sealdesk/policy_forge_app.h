// The application object: one running instance, the engine modules around the main window.
#ifndef SEALSUITE_SEALDESK_POLICY_FORGE_APP_H
#define SEALSUITE_SEALDESK_POLICY_FORGE_APP_H

#include "engine_startup.h"
#include "winframe.h"

class CPolicyForgeApp : public CWinApp {
 public:
  CPolicyForgeApp();
  ~CPolicyForgeApp() override;
  BOOL InitInstance() override;

  // The named mutex of the single-instance rule; false when another instance holds it.
  bool ClaimSingleInstance();

 private:
  HANDLE instance_mutex_ = nullptr;
  EngineModules engine_;
};

// The system's default locale, read once before start-up (the identification dialog uses it).
extern LCID g_systemDefaultLcid;

// The mutex that marks a running sealdesk.
constexpr wchar_t kInstanceMutexName[] = L"sealdesk.exe";

#endif

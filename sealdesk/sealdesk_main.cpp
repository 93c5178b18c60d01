// The one application object of sealdesk, built before the entry function runs.
#include "policy_forge_app.h"

#include <windows.h>

// The system's default locale, read once at start-up for the identification dialog.
LCID g_systemDefaultLcid = ::GetSystemDefaultLCID();

CPolicyForgeApp theApp;

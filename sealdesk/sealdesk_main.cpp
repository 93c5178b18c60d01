// The one application object of sealdesk, built before the entry function runs.
#include "policy_forge_app.h"

#include <windows.h>

CPolicyForgeApp theApp;

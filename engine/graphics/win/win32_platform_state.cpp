#include "graphics/win/win32_platform_state.h"

#include <windows.h>

#include "graphics/graphics_module.h"

void CQX_GraphicsModule::InitPlatform() {
  CQX_Win32PlatformState* state = new CQX_Win32PlatformState;
  if (!state) return;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExA(&version)) state->m_bNewerOS = version.dwMajorVersion > 4 ? 1 : 0;
  m_pPlatformState = state;
}

void CQX_GraphicsModule::DestroyPlatform() {
  if (!m_pPlatformState) return;
  delete m_pPlatformState;
  m_pPlatformState = nullptr;
}

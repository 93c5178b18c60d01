#include "graphics/win/win32_platform_state.h"

#include <windows.h>

#include "graphics/font_manager.h"
#include "graphics/graphics_module.h"
#include "graphics/win/win32_font_info.h"

void CQX_GraphicsModule::InitPlatform() {
  CQX_Win32PlatformState* state = new CQX_Win32PlatformState;
  if (!state) return;
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExA(&version)) state->m_bNewerOS = version.dwMajorVersion > 4 ? 1 : 0;
  state->m_GdiplusLayer.Load();
  m_pPlatformState = state;
  if (m_pFontManager) m_pFontManager->SetSystemFontInfo(CWin32FontInfo::Create());
}

void CQX_GraphicsModule::DestroyPlatform() {
  if (!m_pPlatformState) return;
  m_pPlatformState->m_DWriteLayer.Teardown();
  delete m_pPlatformState;
  m_pPlatformState = nullptr;
}

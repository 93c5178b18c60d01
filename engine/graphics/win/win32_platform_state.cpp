/*
 * InitPlatform makes the Windows platform state, records whether the OS major version is above 4,
 * loads the GDI+ layer, and gives an existing font manager a GDI font source. DestroyPlatform
 * tears down the DirectWrite layer and frees the state.
 */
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
  // If GetVersionExA fails, newer_os keeps its default of 0.
  if (GetVersionExA(&version)) state->newer_os = version.dwMajorVersion > 4 ? 1 : 0;
  state->gdiplus_layer.Load();
  platform_state = state;
  if (font_manager) font_manager->SetSystemFontInfo(CWin32FontInfo::Create());
}

void CQX_GraphicsModule::DestroyPlatform() {
  if (!platform_state) return;
  platform_state->dwrite_layer.Teardown();
  delete platform_state;
  platform_state = nullptr;
}

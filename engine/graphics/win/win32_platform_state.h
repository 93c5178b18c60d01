#ifndef GRAPHICS_WIN_WIN32_PLATFORM_STATE_H_
#define GRAPHICS_WIN_WIN32_PLATFORM_STATE_H_

#include "graphics/base_deps.h"

// Windows state of the graphics module. The GDI+ and DirectWrite layers join it with the
// Windows drivers; until then GDI draws alone.
class CQX_Win32PlatformState : public CQX_Object {
 public:
  // 1 when the OS major version is above 4: GDI stretches with HALFTONE, else COLORONCOLOR.
  int m_bNewerOS = 0;
};

#endif  // GRAPHICS_WIN_WIN32_PLATFORM_STATE_H_

#ifndef GRAPHICS_WIN_WIN32_PLATFORM_STATE_H_
#define GRAPHICS_WIN_WIN32_PLATFORM_STATE_H_

#include "graphics/base_deps.h"
#include "graphics/win/directwrite_layer.h"
#include "graphics/win/gdiplus_layer.h"

// Windows state of the graphics module: the stretch-mode choice and the GDI+ and DirectWrite
// layers.
class CQX_Win32PlatformState : public CQX_Object {
 public:
  // 1 when the OS major version is above 4: GDI stretches with HALFTONE, else COLORONCOLOR.
  int newer_os = 0;
  CQX_GdiplusLayer gdiplus_layer;
  CQX_DirectWriteLayer dwrite_layer;
};

#endif  // GRAPHICS_WIN_WIN32_PLATFORM_STATE_H_

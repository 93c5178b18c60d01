#ifndef GRAPHICS_WIN_WINDOWS_DEVICE_H_
#define GRAPHICS_WIN_WINDOWS_DEVICE_H_

#include <windows.h>

#include "graphics/render_device.h"

// The render device of a Windows device context, with the driver the engine chooses for it.
class CQX_WindowsDevice : public CQX_RenderDevice {
 public:
  CQX_WindowsDevice(HDC dc, int cmyk = 0, int ps_document_mode = 0, int ps_level = 2);

  int ps_document_mode;
};

#endif  // GRAPHICS_WIN_WINDOWS_DEVICE_H_

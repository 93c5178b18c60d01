/*
 * Picks the render driver for a Windows DC: GDI display, GDI printer or PostScript, chosen by
 * device technology and the printer's PostScript level.
 */
#include "graphics/win/windows_device.h"

#include "graphics/printer_rules.h"
#include "graphics/win/gdi_device_driver.h"
#include "graphics/win/gdi_printer_driver.h"
#include "graphics/win/ps_printer_driver.h"

namespace {

IQX_RenderDeviceDriver* NewPostScriptDriver(HDC dc, int level, int cmyk) {
  CPSPrinterDriver* driver = new CPSPrinterDriver;
  // Without its output channel the driver would write to nothing: no driver then.
  if (driver && !driver->Init(dc, level, cmyk)) {
    delete driver;
    return nullptr;
  }
  return driver;
}

}  // namespace

// Any DC other than a raster printer, plotter or enhanced-metafile DC draws through the display
// driver; a printer whose PostScript level is 0 gets the GDI printer driver.
IQX_RenderDeviceDriver* QX_CreateGdiDriver(HDC dc, int cmyk) {
  const int technology = GetDeviceCaps(dc, TECHNOLOGY);
  if (technology != QX_DT_RASPRINTER && technology != QX_DT_PLOTTER &&
      GetObjectType(dc) != OBJ_ENHMETADC)
    return new CGdiDisplayDriver(dc);
  const int level = QX_QueryPostScriptLevel(dc);
  if (level == 0) return new CGdiPrinterDriver(dc);
  return NewPostScriptDriver(dc, level, cmyk);
}

CQX_WindowsDevice::CQX_WindowsDevice(HDC dc, int cmyk, int ps_document_mode, int ps_level)
    : ps_document_mode(ps_document_mode) {
  // A nonzero ps_document_mode forces PostScript with the caller's level, whatever the device;
  // when no driver results, none is set.
  IQX_RenderDeviceDriver* driver =
      ps_document_mode ? NewPostScriptDriver(dc, ps_level, cmyk) : QX_CreateGdiDriver(dc, cmyk);
  if (driver) SetDriver(driver);
}

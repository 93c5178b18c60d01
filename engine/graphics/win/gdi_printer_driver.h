#ifndef GRAPHICS_WIN_GDI_PRINTER_DRIVER_H_
#define GRAPHICS_WIN_GDI_PRINTER_DRIVER_H_

#include <windows.h>

#include "graphics/printer_rules.h"
#include "graphics/win/gdi_device_driver.h"

// A printer's escapes through ExtEscape.
class CQX_HdcPrinterEscapes final : public IQX_PrinterEscapes {
 public:
  explicit CQX_HdcPrinterEscapes(HDC dc) : dc_(dc) {}
  int GetTechnology() override;
  int Escape(int escape, const void* in, int in_size, void* out, int out_size) override;

 private:
  HDC dc_;
};

// The PostScript language level of the printer behind `dc`; 0 when it is not a PostScript printer.
int QX_QueryPostScriptLevel(HDC dc);

// The GDI driver of printers that do not speak PostScript: opaque bitmaps and 1-bit masks only.
class CGdiPrinterDriver : public CGdiDeviceDriver {
 public:
  explicit CGdiPrinterDriver(HDC dc);

  int DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb, const QX_IntRect* src_rect, int left,
                 int top, int blend_type, int alpha_flag, void* icc_transform) override;
  int DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left, int top, int width,
                          int height, const QX_IntRect* clip_rect, uint32_t flags, int alpha_flag,
                          void* icc_transform, int blend_type) override;
  int StartTransformedBitmap(const CQX_DIBSource* bitmap, int alpha, uint32_t argb,
                             const CQX_Matrix2x3* matrix, uint32_t flags, void** handle,
                             int alpha_flag, void* icc_transform, int blend_type) override;

 private:
  // Paints the brush where the mask's bits are 1 and leaves the device where they are 0.
  int OutputMask(const CQX_DIBitmap* mask, int left, int top, int width, int height, uint32_t argb,
                 int alpha_flag, void* icc_transform);

  int support_mask_output_ = 1;
};

#endif  // GRAPHICS_WIN_GDI_PRINTER_DRIVER_H_

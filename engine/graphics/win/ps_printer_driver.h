#ifndef GRAPHICS_WIN_PS_PRINTER_DRIVER_H_
#define GRAPHICS_WIN_PS_PRINTER_DRIVER_H_

#include <windows.h>

#include "graphics/postscript_output.h"
#include "graphics/postscript_writer.h"
#include "graphics/render_device.h"

class IQX_StreamWrite;

// Sends PostScript text to the printer driver in PASSTHROUGH escapes.
class CPSOutput : public IQX_PSOutput, public CQX_Object {
 public:
  explicit CPSOutput(HDC dc) : dc_(dc) {}
  // The escape packet buffer; false when it cannot be allocated.
  bool AllocateBuffer();
  void OutputPS(const char* text, int length) override;
  void Release() override { delete this; }

 protected:
  ~CPSOutput() override;

 private:
  HDC dc_;
  uint8_t* buffer_ = nullptr;
  IQX_StreamWrite* sink_ = nullptr;
};

// Turns every drawing call into PostScript for a printer that speaks it.
class CPSPrinterDriver : public IQX_RenderDeviceDriver {
 public:
  CPSPrinterDriver() = default;
  ~CPSPrinterDriver() override;

  // Reads the device's sizes and starts the writer; false when the output cannot be made.
  bool Init(HDC dc, int ps_level, int cmyk);

  void BeginPage() override;
  void EndPage() override;
  int GetCapability(int capability) override { return caps_.Get(capability); }
  int IsPostScript() override { return 1; }
  int BeginOutput() override;
  void EndOutput() override;
  int SaveState() override;
  int RestoreState(bool keep_saved) override;
  int ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                     int fill_mode) override;
  int ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                      const CQX_StrokeState* graph_state) override;
  int DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
               const CQX_StrokeState* graph_state, uint32_t fill_argb, uint32_t stroke_argb,
               int fill_mode, int alpha_flag, void* icc_transform, int blend_type) override;
  int GetClipBox(QX_IntRect* rect) override;
  int DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb, const QX_IntRect* src_rect, int left,
                 int top, int blend_type, int alpha_flag, void* icc_transform) override;
  int DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left, int top, int width,
                          int height, const QX_IntRect* clip_rect, uint32_t flags, int alpha_flag,
                          void* icc_transform, int blend_type) override;
  int StartTransformedBitmap(const CQX_DIBSource* bitmap, int alpha, uint32_t argb,
                             const CQX_Matrix2x3* matrix, uint32_t flags, void** handle,
                             int alpha_flag, void* icc_transform, int blend_type) override;
  int DrawGlyphRun(int glyph_count, const QX_GlyphPosition* glyphs, CQX_LoadedFont* font,
                   CQX_GlyphCache* cache, const CQX_Matrix2x3* matrix, float font_size,
                   uint32_t fill_argb, int alpha_flag, void* icc_transform) override;
  void* GetNativeSurface() override { return dc_; }

 private:
  HDC dc_ = nullptr;
  // A printer; CMYK output adds 0x200 to the render caps.
  QX_DeviceCapabilities caps_{QX_DEVICE_CLASS_PRINTER, 0, 0, 0, 0, 0, 2};
  // Document structure: never turned on in this system.
  int document_mode_ = 0;
  int page_index_ = 0;
  CPSOutput* output_ = nullptr;
  CQX_PostScriptWriter writer_;
};

#endif  // GRAPHICS_WIN_PS_PRINTER_DRIVER_H_

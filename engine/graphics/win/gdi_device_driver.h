#ifndef GRAPHICS_WIN_GDI_DEVICE_DRIVER_H_
#define GRAPHICS_WIN_GDI_DEVICE_DRIVER_H_

#include <windows.h>

#include "graphics/render_device.h"

// Draws on a Windows device context with GDI. The DC is borrowed: its owner releases it.
class CGdiDeviceDriver : public IQX_RenderDeviceDriver {
 public:
  CGdiDeviceDriver(HDC dc, int device_class);

  int GetCapability(int capability) override { return caps_.Get(capability); }
  int SaveState() override;
  int RestoreState(bool keep_saved) override;
  int ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                     int fill_mode) override;
  int ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                      const CQX_StrokeState* graph_state) override;
  int DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
               const CQX_StrokeState* graph_state, uint32_t fill_argb, uint32_t stroke_argb,
               int fill_mode, int alpha_flag, void* icc_transform, int blend_type) override;
  int FillRect(const QX_IntRect* rect, uint32_t argb, int alpha_flag, void* icc_transform,
               int blend_type) override;
  int DrawHairline(float x1, float y1, float x2, float y2, uint32_t argb, int alpha_flag,
                   void* icc_transform, int blend_type) override;
  int GetClipBox(QX_IntRect* rect) override;
  void* GetNativeSurface() override { return dc_; }

  // GDI-only operations.
  virtual HRGN GetClipRegion();
  virtual int SetClipRegion(HRGN region);
  virtual int DeleteGdiObject(HGDIOBJ object);
  virtual void DrawLine(float x1, float y1, float x2, float y2);

  HDC GetDC() const { return dc_; }
  bool HasGdiplus() const;

 protected:
  // The GDI stretch and set-bits writes shared by the display and printer drivers.
  int GdiSetBits(const CQX_DIBitmap* bitmap, const QX_IntRect* src_rect, int left, int top,
                 void* icc_transform);
  int GdiStretchBits(const CQX_DIBitmap* bitmap, int left, int top, int width, int height,
                     uint32_t flags, void* icc_transform);
  void BuildGdiPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix);
  HPEN CreateStrokePen(const CQX_StrokeState* stroke, uint32_t argb, const CQX_Matrix2x3* matrix);

  HDC dc_;
  QX_DeviceCapabilities caps_;
};

// The display and memory-DC driver: bitmaps with alpha or masks are composed over the device's
// own pixels, or drawn through GDI+ when it is there.
class CGdiDisplayDriver : public CGdiDeviceDriver {
 public:
  explicit CGdiDisplayDriver(HDC dc);

  int ReadPixels(CQX_DIBitmap* bitmap, int left, int top, void* icc_transform,
                 void* reserved) override;
  int DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb, const QX_IntRect* src_rect, int left,
                 int top, int blend_type, int alpha_flag, void* icc_transform) override;
  int DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left, int top, int width,
                          int height, const QX_IntRect* clip_rect, uint32_t flags, int alpha_flag,
                          void* icc_transform, int blend_type) override;
  int StartTransformedBitmap(const CQX_DIBSource*, int, uint32_t, const CQX_Matrix2x3*, uint32_t,
                             void**, int, void*, int) override {
    return 0;
  }

 private:
  int StretchInMemory(const CQX_DIBSource* bitmap, uint32_t argb, int left, int top, int width,
                      int height, const QX_IntRect* clip_rect, uint32_t flags, int alpha_flag,
                      void* icc_transform);
};

// The driver for a device context: the display driver for screens and memory DCs, else a printer
// driver chosen by the printer's PostScript level. Null when it cannot be allocated.
IQX_RenderDeviceDriver* QX_CreateGdiDriver(HDC dc, int cmyk);

#endif  // GRAPHICS_WIN_GDI_DEVICE_DRIVER_H_

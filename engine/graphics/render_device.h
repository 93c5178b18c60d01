#ifndef GRAPHICS_RENDER_DEVICE_H_
#define GRAPHICS_RENDER_DEVICE_H_

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"
#include "graphics/path_points.h"

class CQX_LoadedFont;
class CQX_GlyphCache;
struct QX_GlyphPosition;

enum QX_DeviceCapability : int {
  QX_CAP_DEVICE_CLASS = 1,
  QX_CAP_PIXEL_WIDTH = 2,
  QX_CAP_PIXEL_HEIGHT = 3,
  QX_CAP_BITS_PER_PIXEL = 4,
  QX_CAP_HORZ_SIZE = 5,
  QX_CAP_VERT_SIZE = 6,
  QX_CAP_RENDER_CAPS = 7,
};

enum : int { QX_DEVICE_CLASS_DISPLAY = 1, QX_DEVICE_CLASS_PRINTER = 2 };

// The answers a driver gives to GetCapability, read once from its device.
struct QX_DeviceCapabilities {
  int device_class = 0;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  int horz_size = 0;  // millimetres
  int vert_size = 0;
  int render_caps = 0;

  // The value of one QX_CAP_ capability, 0 for an unknown one.
  int Get(int capability) const;
};

// What a device needs from the code that draws on one kind of surface. Operations answer 1 when
// done and 0 when not supported, and the caller then takes another route.
class IQX_RenderDeviceDriver : public CQX_Object {
 public:
  virtual ~IQX_RenderDeviceDriver() = default;
  virtual void BeginPage() {}
  virtual void EndPage() {}
  virtual int GetCapability(int capability) = 0;
  virtual CQX_Matrix2x3 GetDeviceMatrix() { return CQX_Matrix2x3(); }
  virtual int IsPostScript() { return 0; }
  virtual int BeginOutput() { return 1; }
  virtual void EndOutput() {}
  virtual int SaveState() = 0;
  virtual int RestoreState(bool keep_saved) = 0;
  virtual int ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                             int fill_mode) = 0;
  virtual int ClipStrokedPath(const CQX_PathPoints* /*path*/, const CQX_Matrix2x3* /*matrix*/,
                              const CQX_StrokeState* /*graph_state*/) {
    return 0;
  }
  virtual int DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                       const CQX_StrokeState* graph_state, uint32_t fill_argb, uint32_t stroke_argb,
                       int fill_mode, int alpha_flag, void* icc_transform, int blend_type) = 0;
  virtual int Reserved13(void*, void*, void*, void*, void*) { return 0; }
  virtual int FillRect(const QX_IntRect* /*rect*/, uint32_t /*argb*/, int /*alpha_flag*/,
                       void* /*icc_transform*/, int /*blend_type*/) {
    return 0;
  }
  virtual int DrawHairline(float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/,
                           uint32_t /*argb*/, int /*alpha_flag*/, void* /*icc_transform*/,
                           int /*blend_type*/) {
    return 0;
  }
  virtual int GetClipBox(QX_IntRect* rect) = 0;
  virtual int ReadPixels(CQX_DIBitmap* /*bitmap*/, int /*left*/, int /*top*/,
                         void* /*icc_transform*/, void* /*reserved*/) {
    return 0;
  }
  virtual int Reserved18() { return 0; }
  virtual int DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb, const QX_IntRect* src_rect,
                         int left, int top, int blend_type, int alpha_flag,
                         void* icc_transform) = 0;
  virtual int DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left, int top,
                                  int width, int height, const QX_IntRect* clip_rect,
                                  uint32_t flags, int alpha_flag, void* icc_transform,
                                  int blend_type) = 0;
  virtual int StartTransformedBitmap(const CQX_DIBSource* bitmap, int alpha, uint32_t argb,
                                     const CQX_Matrix2x3* matrix, uint32_t flags, void** handle,
                                     int alpha_flag, void* icc_transform, int blend_type) = 0;
  virtual int ContinueTransformedBitmap(void* /*handle*/, IQX_PauseCheck* /*pause*/) { return 0; }
  virtual void CancelTransformedBitmap(void* /*handle*/) {}
  virtual int DrawGlyphRun(int /*glyph_count*/, const QX_GlyphPosition* /*glyphs*/,
                           CQX_LoadedFont* /*font*/, CQX_GlyphCache* /*cache*/,
                           const CQX_Matrix2x3* /*matrix*/, float /*font_size*/,
                           uint32_t /*fill_argb*/, int /*alpha_flag*/, void* /*icc_transform*/) {
    return 0;
  }
  virtual void* GetNativeSurface() { return nullptr; }
  virtual int Reserved26() { return 0; }
  virtual void ResetDriver() {}
};

// A drawing surface over one driver; caches the driver's size, depth, capabilities and clip box.
class CQX_RenderDevice : public CQX_Object {
 public:
  CQX_RenderDevice() = default;
  virtual ~CQX_RenderDevice();
  CQX_RenderDevice(const CQX_RenderDevice&) = delete;
  CQX_RenderDevice& operator=(const CQX_RenderDevice&) = delete;

  virtual void ResetDriver() {
    if (device_driver) device_driver->ResetDriver();
  }

  // Takes ownership of `driver`, deleting the previous one, and reads its properties.
  void SetDriver(IQX_RenderDeviceDriver* driver);
  IQX_RenderDeviceDriver* GetDriver() const { return device_driver; }

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  int GetBPP() const { return bpp; }
  int GetRenderCaps() const { return render_caps; }
  int GetDeviceClass() const { return device_class; }
  const QX_IntRect& GetClipBox() const { return clip_box; }

  // Draws `bitmap` scaled into (left, top, width, height), clipped to the clip box; 1 also when
  // nothing is visible. A device without a driver draws nothing and answers 0.
  int StretchBitmap(const CQX_DIBSource* bitmap, int left, int top, int width, int height,
                    uint32_t flags = 0, void* icc_transform = nullptr, int blend_type = 0);

  int reserved = 0;
  int width = 0;
  int height = 0;
  int bpp = 0;
  int render_caps = 0;
  int device_class = 0;
  QX_IntRect clip_box = {};
  IQX_RenderDeviceDriver* device_driver = nullptr;
};

#endif  // GRAPHICS_RENDER_DEVICE_H_

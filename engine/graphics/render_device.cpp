/*
 * Looks up capability values and provides a render device that owns one driver. The device caches
 * the driver's size, depth, capabilities and clip box when the driver is set, and clips
 * stretched-bitmap requests to that box before passing them to the driver.
 */
#include "graphics/render_device.h"

#include <utility>

int QX_DeviceCapabilities::Get(int capability) const {
  switch (capability) {
    case QX_CAP_DEVICE_CLASS: return device_class;
    case QX_CAP_PIXEL_WIDTH: return width;
    case QX_CAP_PIXEL_HEIGHT: return height;
    case QX_CAP_BITS_PER_PIXEL: return bits_per_pixel;
    case QX_CAP_HORZ_SIZE: return horz_size;
    case QX_CAP_VERT_SIZE: return vert_size;
    case QX_CAP_RENDER_CAPS: return render_caps;
    default: return 0;
  }
}

CQX_RenderDevice::~CQX_RenderDevice() { delete device_driver; }

void CQX_RenderDevice::SetDriver(IQX_RenderDeviceDriver* driver) {
  // With a null driver, the cached size, depth and clip box keep the previous driver's values.
  delete device_driver;
  device_driver = driver;
  if (!driver) return;
  width = driver->GetCapability(QX_CAP_PIXEL_WIDTH);
  height = driver->GetCapability(QX_CAP_PIXEL_HEIGHT);
  bpp = driver->GetCapability(QX_CAP_BITS_PER_PIXEL);
  render_caps = driver->GetCapability(QX_CAP_RENDER_CAPS);
  device_class = driver->GetCapability(QX_CAP_DEVICE_CLASS);
  // When the driver reports no clip box, the whole device rectangle is used instead.
  if (!driver->GetClipBox(&clip_box)) {
    clip_box.left = 0;
    clip_box.top = 0;
    clip_box.right = width;
    clip_box.bottom = height;
  }
}

int CQX_RenderDevice::StretchBitmap(const CQX_DIBSource* bitmap, int left, int top, int width,
                                    int height, uint32_t flags, void* icc_transform,
                                    int blend_type) {
  if (!device_driver) return 0;
  // 64-bit edges: a caller's origin plus size must not wrap into a visible rectangle.
  int64_t l = left, t = top, r = static_cast<int64_t>(left) + width,
          b = static_cast<int64_t>(top) + height;
  // A negative size is flipped: left 10 with width -4 gives the edges 6 and 10.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (l < clip_box.left) l = clip_box.left;
  if (t < clip_box.top) t = clip_box.top;
  if (r > clip_box.right) r = clip_box.right;
  if (b > clip_box.bottom) b = clip_box.bottom;
  // A request that is empty after clipping answers 1 without calling the driver.
  if (r <= l || b <= t) return 1;
  QX_IntRect visible;
  visible.left = static_cast<int>(l);
  visible.top = static_cast<int>(t);
  visible.right = static_cast<int>(r);
  visible.bottom = static_cast<int>(b);
  // The driver receives the caller's own rectangle together with the visible part, with the colour
  // and alpha flag both 0.
  return device_driver->DrawStretchedBitmap(bitmap, 0, left, top, width, height, &visible, flags, 0,
                                            icc_transform, blend_type);
}

#include "graphics/render_device.h"

#include <utility>

CQX_RenderDevice::~CQX_RenderDevice() { delete m_pDeviceDriver; }

void CQX_RenderDevice::SetDriver(IQX_RenderDeviceDriver* driver) {
  delete m_pDeviceDriver;
  m_pDeviceDriver = driver;
  if (!driver) return;
  m_Width = driver->GetCapability(QX_CAP_PIXEL_WIDTH);
  m_Height = driver->GetCapability(QX_CAP_PIXEL_HEIGHT);
  m_bpp = driver->GetCapability(QX_CAP_BITS_PER_PIXEL);
  m_RenderCaps = driver->GetCapability(QX_CAP_RENDER_CAPS);
  m_DeviceClass = driver->GetCapability(QX_CAP_DEVICE_CLASS);
  if (!driver->GetClipBox(&m_ClipBox)) {
    m_ClipBox.left = 0;
    m_ClipBox.top = 0;
    m_ClipBox.right = m_Width;
    m_ClipBox.bottom = m_Height;
  }
}

int CQX_RenderDevice::StretchBitmap(const CQX_DIBSource* bitmap, int left, int top, int width,
                                    int height, uint32_t flags, void* icc_transform,
                                    int blend_type) {
  if (!m_pDeviceDriver) return 0;
  // 64-bit edges: a caller's origin plus size must not wrap into a visible rectangle.
  int64_t l = left, t = top, r = (int64_t)left + width, b = (int64_t)top + height;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (l < m_ClipBox.left) l = m_ClipBox.left;
  if (t < m_ClipBox.top) t = m_ClipBox.top;
  if (r > m_ClipBox.right) r = m_ClipBox.right;
  if (b > m_ClipBox.bottom) b = m_ClipBox.bottom;
  if (r <= l || b <= t) return 1;
  QX_IntRect visible;
  visible.left = (int)l;
  visible.top = (int)t;
  visible.right = (int)r;
  visible.bottom = (int)b;
  return m_pDeviceDriver->DrawStretchedBitmap(bitmap, 0, left, top, width, height, &visible, flags,
                                              0, icc_transform, blend_type);
}

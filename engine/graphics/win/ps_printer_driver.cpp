#include "graphics/win/ps_printer_driver.h"

#include "graphics/printer_rules.h"
#include "graphics/win/gdi_printer_driver.h"

bool CPSOutput::AllocateBuffer() {
  m_pBuffer = static_cast<uint8_t*>(QX_Allocate(QX_PASSTHROUGH_CHUNK + 2, 1));
  return m_pBuffer != nullptr;
}

CPSOutput::~CPSOutput() { QX_Free(m_pBuffer, 0); }

void CPSOutput::OutputPS(const char* text, int length) {
  // Without a printer the text would go to a further sink, which this system never sets.
  if (!m_hDC || !m_pBuffer) return;
  CQX_HdcPrinterEscapes printer(m_hDC);
  QX_SendPassthrough(&printer, m_pBuffer, text, length);
}

CPSPrinterDriver::~CPSPrinterDriver() {
  if (m_pOutput) m_pOutput->Release();
}

bool CPSPrinterDriver::Init(HDC dc, int ps_level, int cmyk) {
  m_hDC = dc;
  m_Width = GetDeviceCaps(dc, HORZRES);
  m_Height = GetDeviceCaps(dc, VERTRES);
  m_nBitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
  m_HorzSize = GetDeviceCaps(dc, HORZSIZE);
  m_VertSize = GetDeviceCaps(dc, VERTSIZE);
  m_pOutput = new CPSOutput(dc);
  if (!m_pOutput) return false;
  if (!m_pOutput->AllocateBuffer()) {
    m_pOutput->Release();
    m_pOutput = nullptr;
    return false;
  }
  m_Writer.Init(m_pOutput, ps_level, m_Width, m_Height, cmyk != 0);
  m_bCmyk = cmyk;
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  if (region && GetClipRgn(dc, region) == 1) {
    const DWORD size = GetRegionData(region, 0, nullptr);
    RGNDATA* data = size ? static_cast<RGNDATA*>(QX_Allocate(size, 1)) : nullptr;
    if (data && GetRegionData(region, size, data) == size) {
      CQX_PathPoints clip;
      const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
      for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        clip.AppendRect((float)rects[i].left, (float)rects[i].bottom, (float)rects[i].right,
                        (float)rects[i].top);
      }
      m_Writer.ClipFilledPath(&clip, nullptr, 2);
    }
    QX_Free(data, 0);
  }
  if (region) DeleteObject(region);
  return true;
}

void CPSPrinterDriver::BeginPage() {
  if (m_bDocumentMode) m_Writer.WritePageHeader(m_PageIndex);
  m_Writer.SaveState();
}

void CPSPrinterDriver::EndPage() {
  m_Writer.RestoreState(false);
  if (m_bDocumentMode) {
    m_Writer.WritePageTrailer();
    ++m_PageIndex;
  }
}

int CPSPrinterDriver::GetCapability(int capability) {
  switch (capability) {
    case QX_CAP_DEVICE_CLASS:
      return QX_DEVICE_CLASS_PRINTER;
    case QX_CAP_PIXEL_WIDTH:
      return m_Width;
    case QX_CAP_PIXEL_HEIGHT:
      return m_Height;
    case QX_CAP_BITS_PER_PIXEL:
      return m_nBitsPerPixel;
    case QX_CAP_HORZ_SIZE:
      return m_HorzSize;
    case QX_CAP_VERT_SIZE:
      return m_VertSize;
    case QX_CAP_RENDER_CAPS:
      return m_bCmyk ? 0x202 : 2;
    default:
      return 0;
  }
}

int CPSPrinterDriver::BeginOutput() {
  if (m_bDocumentMode) {
    // Page size and margins in points from the device's physical page and resolution.
    m_PageIndex = 0;
    const int resolution = GetDeviceCaps(m_hDC, LOGPIXELSX);
    const float to_points = resolution > 0 ? 72.0f / (float)resolution : 0;
    const int page_width = GetDeviceCaps(m_hDC, PHYSICALWIDTH);
    const int page_height = GetDeviceCaps(m_hDC, PHYSICALHEIGHT);
    const int left = GetDeviceCaps(m_hDC, PHYSICALOFFSETX);
    const int top = GetDeviceCaps(m_hDC, PHYSICALOFFSETY);
    m_Writer.WriteDocumentHeader(
        (float)page_width * to_points, (float)page_height * to_points, (float)left * to_points,
        (float)top * to_points, (float)(page_width - left - m_Width) * to_points,
        (float)(page_height - top - m_Height) * to_points, page_width > page_height, resolution);
  }
  return m_Writer.BeginOutput();
}

void CPSPrinterDriver::EndOutput() {
  m_Writer.EndOutput();
  if (m_bDocumentMode) m_Writer.WriteDocumentTrailer(m_PageIndex);
}

int CPSPrinterDriver::SaveState() {
  m_Writer.SaveState();
  return 1;
}

int CPSPrinterDriver::RestoreState(bool keep_saved) {
  m_Writer.RestoreState(keep_saved);
  return 1;
}

int CPSPrinterDriver::ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                     int fill_mode) {
  m_Writer.ClipFilledPath(path, matrix, fill_mode);
  return 1;
}

int CPSPrinterDriver::ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                      const CQX_StrokeState* graph_state) {
  m_Writer.ClipStrokedPath(path, matrix, graph_state);
  return 1;
}

int CPSPrinterDriver::DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                               const CQX_StrokeState* graph_state, uint32_t fill_argb,
                               uint32_t stroke_argb, int fill_mode, int alpha_flag,
                               void* icc_transform, int blend_type) {
  if (blend_type != 0) return 0;
  return m_Writer.DrawPath(path, matrix, graph_state, fill_argb, stroke_argb, fill_mode & 3,
                           alpha_flag, icc_transform);
}

int CPSPrinterDriver::GetClipBox(QX_IntRect* rect) {
  *rect = m_Writer.GetClipBox();
  return 1;
}

int CPSPrinterDriver::DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb,
                                 const QX_IntRect* /*src_rect*/, int left, int top, int blend_type,
                                 int alpha_flag, void* icc_transform) {
  if (blend_type != 0) return 0;
  return m_Writer.DrawBitmap(bitmap, argb, left, top, alpha_flag, icc_transform);
}

int CPSPrinterDriver::DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left,
                                          int top, int width, int height,
                                          const QX_IntRect* /*clip_rect*/, uint32_t flags,
                                          int alpha_flag, void* icc_transform, int blend_type) {
  if (blend_type != 0) return 0;
  return m_Writer.DrawStretchedBitmap(bitmap, argb, left, top, width, height, flags, alpha_flag,
                                      icc_transform);
}

int CPSPrinterDriver::StartTransformedBitmap(const CQX_DIBSource* bitmap, int alpha, uint32_t argb,
                                             const CQX_Matrix2x3* matrix, uint32_t flags,
                                             void** handle, int alpha_flag, void* icc_transform,
                                             int blend_type) {
  if (blend_type != 0 || alpha < 255) return 0;
  if (handle) *handle = nullptr;
  return m_Writer.DrawTransformedBitmap(bitmap, argb, matrix, flags, alpha_flag, icc_transform);
}

int CPSPrinterDriver::DrawGlyphRun(int glyph_count, const QX_GlyphPosition* glyphs,
                                   CQX_LoadedFont* font, CQX_GlyphCache* cache,
                                   const CQX_Matrix2x3* matrix, float font_size, uint32_t fill_argb,
                                   int alpha_flag, void* icc_transform) {
  return m_Writer.DrawGlyphRun(glyph_count, glyphs, font, cache, matrix, font_size, fill_argb,
                               alpha_flag, icc_transform);
}

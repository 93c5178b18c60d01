/*
 * Drives a PostScript printer through GDI escapes. `CPSOutput` passes text to the DC with
 * `QX_SendPassthrough`, and `CPSPrinterDriver` owns one and forwards every drawing call to its
 * `writer_`. `Init` must run first: it reads the device size, creates the output and its buffer,
 * and sets up the writer with any clip the DC already has. Output is bracketed by `BeginOutput`
 * and `EndOutput`, with `BeginPage` and `EndPage` around each page. In document mode the
 * bracketing also writes document and page headers and trailers and counts pages in `page_index_`.
 */
#include "graphics/win/ps_printer_driver.h"

#include "graphics/printer_rules.h"
#include "graphics/win/gdi_printer_driver.h"

bool CPSOutput::AllocateBuffer() {
  // The buffer holds two bytes more than one passthrough chunk, and every `OutputPS` call goes
  // through it.
  buffer_ = static_cast<uint8_t*>(QX_Allocate(QX_PASSTHROUGH_CHUNK + 2, 1));
  return buffer_ != nullptr;
}

CPSOutput::~CPSOutput() { QX_Free(buffer_, 0); }

void CPSOutput::OutputPS(const char* text, int length) {
  // Without a printer the text would go to a further sink, which this system never sets.
  if (!dc_ || !buffer_) return;
  // The escape wrapper only holds the DC, so one is built on each call.
  CQX_HdcPrinterEscapes printer(dc_);
  QX_SendPassthrough(&printer, buffer_, text, length);
}

CPSPrinterDriver::~CPSPrinterDriver() {
  if (output_) output_->Release();
}

bool CPSPrinterDriver::Init(HDC dc, int ps_level, int cmyk) {
  dc_ = dc;
  caps_.width = GetDeviceCaps(dc, HORZRES);
  caps_.height = GetDeviceCaps(dc, VERTRES);
  caps_.bits_per_pixel = GetDeviceCaps(dc, BITSPIXEL);
  caps_.horz_size = GetDeviceCaps(dc, HORZSIZE);
  caps_.vert_size = GetDeviceCaps(dc, VERTSIZE);
  output_ = new CPSOutput(dc);
  // On a failed buffer the output is released and cleared, so the destructor never releases it a
  // second time.
  if (!output_) return false;
  if (!output_->AllocateBuffer()) {
    output_->Release();
    output_ = nullptr;
    return false;
  }
  // The writer works in device pixels, taken from HORZRES and VERTRES.
  writer_.Init(output_, ps_level, caps_.width, caps_.height, cmyk != 0);
  caps_.render_caps = cmyk ? 0x202 : 2;
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  // GetClipRgn returns 1 only when the DC has an application clip region. Otherwise no device clip
  // is set.
  if (region && GetClipRgn(dc, region) == 1) {
    // The region data is read in two calls, one to get its size and one to fill the buffer. The
    // clip is applied only if the second call returns exactly that size.
    const DWORD size = GetRegionData(region, 0, nullptr);
    RGNDATA* data = size ? static_cast<RGNDATA*>(QX_Allocate(size, 1)) : nullptr;
    if (data && GetRegionData(region, size, data) == size) {
      CQX_PathPoints clip;
      const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
      for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        // Each rectangle is passed left, bottom, right, top, and together they form a union of
        // rectangles in the clip path.
        clip.AppendRect(static_cast<float>(rects[i].left), static_cast<float>(rects[i].bottom),
                        static_cast<float>(rects[i].right), static_cast<float>(rects[i].top));
      }
      writer_.SetDeviceClip(&clip, 2);
    }
    QX_Free(data, 0);
  }
  if (region) DeleteObject(region);
  return true;
}

void CPSPrinterDriver::BeginPage() {
  // Each page is wrapped in a saved state, so nothing set on one page carries over to the next.
  if (document_mode_) writer_.WritePageHeader(page_index_);
  writer_.SaveState();
}

void CPSPrinterDriver::EndPage() {
  writer_.RestoreState(false);
  if (document_mode_) {
    writer_.WritePageTrailer();
    // The counter advances after the trailer, so page numbers start at 0 and, at `EndOutput`, it
    // equals the number of pages written.
    ++page_index_;
  }
}

int CPSPrinterDriver::BeginOutput() {
  if (document_mode_) {
    // Page size and margins in points from the device's physical page and resolution.
    page_index_ = 0;
    const int resolution = GetDeviceCaps(dc_, LOGPIXELSX);
    // At 600 dpi the factor is 0.12, so a physical width of 5100 pixels becomes 612 points. A
    // resolution of 0 gives a factor of 0, which makes every size 0.
    const float to_points = resolution > 0 ? 72.0f / static_cast<float>(resolution) : 0;
    const int page_width = GetDeviceCaps(dc_, PHYSICALWIDTH);
    const int page_height = GetDeviceCaps(dc_, PHYSICALHEIGHT);
    const int left = GetDeviceCaps(dc_, PHYSICALOFFSETX);
    const int top = GetDeviceCaps(dc_, PHYSICALOFFSETY);
    // The right and bottom margins are what remains after the offset and the printable area. For
    // example, 5100 − 100 − 4900 leaves 100 pixels, which is 12 points. The page is declared
    // landscape when it is wider than tall.
    writer_.WriteDocumentHeader(
        static_cast<float>(page_width) * to_points, static_cast<float>(page_height) * to_points,
        static_cast<float>(left) * to_points, static_cast<float>(top) * to_points,
        static_cast<float>(page_width - left - caps_.width) * to_points,
        static_cast<float>(page_height - top - caps_.height) * to_points, page_width > page_height,
        resolution);
  }
  return writer_.BeginOutput();
}

void CPSPrinterDriver::EndOutput() {
  writer_.EndOutput();
  if (document_mode_) writer_.WriteDocumentTrailer(page_index_);
}

int CPSPrinterDriver::SaveState() {
  writer_.SaveState();
  return 1;
}

int CPSPrinterDriver::RestoreState(bool keep_saved) {
  writer_.RestoreState(keep_saved);
  return 1;
}

int CPSPrinterDriver::ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                     int fill_mode) {
  writer_.ClipFilledPath(path, matrix, fill_mode);
  return 1;
}

int CPSPrinterDriver::ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                      const CQX_StrokeState* graph_state) {
  writer_.ClipStrokedPath(path, matrix, graph_state);
  return 1;
}

int CPSPrinterDriver::DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                               const CQX_StrokeState* graph_state, uint32_t fill_argb,
                               uint32_t stroke_argb, int fill_mode, int alpha_flag,
                               void* icc_transform, int blend_type) {
  // Any blend mode other than 0 is refused with 0, and nothing is written.
  if (blend_type != 0) return 0;
  // Only the fill rule's low two bits reach the writer.
  return writer_.DrawPath(path, matrix, graph_state, fill_argb, stroke_argb, fill_mode & 3,
                          alpha_flag, icc_transform);
}

int CPSPrinterDriver::GetClipBox(QX_IntRect* rect) {
  *rect = writer_.GetClipBox();
  return 1;
}

int CPSPrinterDriver::DrawBitmap(const CQX_DIBSource* bitmap, uint32_t argb,
                                 const QX_IntRect* /*src_rect*/, int left, int top, int blend_type,
                                 int alpha_flag, void* icc_transform) {
  if (blend_type != 0) return 0;
  return writer_.DrawBitmap(bitmap, argb, left, top, alpha_flag, icc_transform);
}

int CPSPrinterDriver::DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left,
                                          int top, int width, int height,
                                          const QX_IntRect* /*clip_rect*/, uint32_t flags,
                                          int alpha_flag, void* icc_transform, int blend_type) {
  if (blend_type != 0) return 0;
  return writer_.DrawStretchedBitmap(bitmap, argb, left, top, width, height, flags, alpha_flag,
                                     icc_transform);
}

int CPSPrinterDriver::StartTransformedBitmap(const CQX_DIBSource* bitmap, int alpha, uint32_t argb,
                                             const CQX_Matrix2x3* matrix, uint32_t flags,
                                             void** handle, int alpha_flag, void* icc_transform,
                                             int blend_type) {
  // Partial transparency is refused, as are blend modes. The bitmap is drawn completely inside
  // this call, so no continuation handle is returned.
  if (blend_type != 0 || alpha < 255) return 0;
  if (handle) *handle = nullptr;
  return writer_.DrawTransformedBitmap(bitmap, argb, matrix, flags, alpha_flag, icc_transform);
}

int CPSPrinterDriver::DrawGlyphRun(int glyph_count, const QX_GlyphPosition* glyphs,
                                   CQX_LoadedFont* font, CQX_GlyphCache* cache,
                                   const CQX_Matrix2x3* matrix, float font_size, uint32_t fill_argb,
                                   int alpha_flag, void* icc_transform) {
  return writer_.DrawGlyphRun(glyph_count, glyphs, font, cache, matrix, font_size, fill_argb,
                              alpha_flag, icc_transform);
}

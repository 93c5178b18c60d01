#include "graphics/bitmap_stretcher.h"

#include <climits>
#include <cstring>

namespace {

// Sources above this many pixels are left to run progressively.
constexpr int64_t kMaxPixelsInOneGo = 999999;

int64_t PixelCount(const CQX_DIBSource* source) {
  return (int64_t)source->GetWidth() * source->GetHeight();
}

}  // namespace

int QX_GetStretchedFormat(int format, bool has_palette) {
  switch (format) {
    case QX_DIB_1bppRgb:
      return QX_DIB_8bppRgb;
    case QX_DIB_8bppRgb:
      return has_palette ? QX_DIB_Rgb : QX_DIB_8bppRgb;
    case QX_DIB_BitMask:
      return QX_DIB_ByteMask;
    case QX_DIB_8bppRgba:
      return has_palette ? QX_DIB_Rgba : QX_DIB_8bppRgba;
    case QX_DIB_1bppCmyk:
      return QX_DIB_8bppCmyk;
    case QX_DIB_8bppCmyk:
      return has_palette ? QX_DIB_Cmyk : QX_DIB_8bppCmyk;
    case QX_DIB_8bppCmyka:
      return has_palette ? QX_DIB_Cmyka : QX_DIB_8bppCmyka;
    default:
      return format;
  }
}

CQX_BitmapStretcher::~CQX_BitmapStretcher() {
  if (m_pScanline) QX_Free(m_pScanline, 0);
  delete m_pEngine;
  if (m_pMaskScanline) QX_Free(m_pMaskScanline, 0);
}

bool CQX_BitmapStretcher::Start(IQX_ScanlineComposer* composer, const CQX_DIBSource* source,
                                int dest_width, int dest_height, const QX_IntRect& clip,
                                uint32_t flags) {
  if (!composer || !source) return false;
  m_DestFormat = QX_GetStretchedFormat(source->GetFormat(), source->GetPalette() != nullptr);
  m_DestBPP = m_DestFormat & 0xFF;
  m_pComposer = composer;
  m_pSource = source;
  m_DestWidth = dest_width;
  m_DestHeight = dest_height;
  m_ClipRect = clip;
  m_Flags = flags;

  // Two palette colours become a 256-step ramp between them for the 8-bit output.
  uint32_t ramp[256];
  const uint32_t* palette = nullptr;
  if (source->GetBPP() == 1 && source->GetPalette() &&
      (source->GetFormat() == QX_DIB_1bppRgb || source->GetFormat() == QX_DIB_1bppCmyk)) {
    int c0[4], c1[4];
    QX_ArgbDecode(source->GetPaletteArgb(0), c0[0], c0[1], c0[2], c0[3]);
    QX_ArgbDecode(source->GetPaletteArgb(1), c1[0], c1[1], c1[2], c1[3]);
    for (int i = 0; i < 256; ++i) {
      uint32_t entry = 0;
      for (int b = 0; b < 4; ++b) entry = (entry << 8) | (uint32_t)(c0[b] + i * (c1[b] - c0[b]) / 255);
      ramp[i] = entry;
    }
    palette = ramp;
  }
  if (!composer->BeginBitmap(clip.right - clip.left, clip.bottom - clip.top, m_DestFormat,
                             palette))
    return false;

  if (flags & QX_STRETCH_QUICK) return StartQuickStretch();

  m_pEngine = new CQX_ResampleEngine(composer, m_DestFormat, dest_width, dest_height, clip,
                                     source, flags);
  if (!m_pEngine) {
    m_bFailed = true;
    return false;
  }
  // A failed start leaves the engine finished: Continue then delivers nothing.
  if (!m_pEngine->StartStretchHorz()) {
    m_bFailed = true;
    return false;
  }
  if (PixelCount(source) > kMaxPixelsInOneGo) return true;
  m_pEngine->Continue(nullptr);
  return false;
}

bool CQX_BitmapStretcher::StartQuickStretch() {
  if (m_DestWidth == INT_MIN || m_DestHeight == INT_MIN) return FailStart();
  if (m_DestWidth < 0) {
    m_bFlipX = true;
    m_DestWidth = -m_DestWidth;
  }
  if (m_DestHeight < 0) {
    m_bFlipY = true;
    m_DestHeight = -m_DestHeight;
  }
  m_LineIndex = 0;
  const int width = m_ClipRect.right - m_ClipRect.left;
  if (width < 0 || (width != 0 && 0x7FFFFFFF / width < m_DestBPP)) return FailStart();
  const size_t line_size = (size_t)((((int64_t)width * m_DestBPP) / 8 + 3) >> 2) * 4;
  m_pScanline = static_cast<uint8_t*>(QX_Allocate(line_size ? line_size : 4, 0));
  if (!m_pScanline) return FailStart();
  std::memset(m_pScanline, 0, line_size ? line_size : 4);
  if (m_pSource->GetAlphaMask()) {
    const size_t mask_size = (size_t)((width + 3) / 4) * 4;
    m_pMaskScanline = static_cast<uint8_t*>(QX_Allocate(mask_size ? mask_size : 4, 0));
    if (!m_pMaskScanline) return FailStart();
    std::memset(m_pMaskScanline, 0, mask_size ? mask_size : 4);
  }
  if (PixelCount(m_pSource) > kMaxPixelsInOneGo) return true;
  ContinueQuickStretch(nullptr);
  return false;
}

bool CQX_BitmapStretcher::ContinueQuickStretch(IQX_PauseCheck* pause) {
  if (!m_pScanline || m_DestHeight == 0 || m_DestWidth == 0) return false;
  const int width = m_ClipRect.right - m_ClipRect.left;
  const int height = m_ClipRect.bottom - m_ClipRect.top;
  const int src_height = m_pSource->GetHeight();
  for (; m_LineIndex < height; ++m_LineIndex) {
    int64_t dest_row;
    if (m_bFlipY)
      dest_row = (int64_t)m_DestHeight - m_ClipRect.top - (height - m_LineIndex - 1) - 1;
    else
      dest_row = (int64_t)m_ClipRect.top + m_LineIndex;
    int64_t src_row = dest_row * src_height / m_DestHeight;
    if (src_row >= src_height) src_row = src_height - 1;
    if (src_row < 0) src_row = 0;
    if (m_pSource->AdvanceToScanline((int)src_row, pause)) return true;
    m_pSource->SampleScanline((int)src_row, m_pScanline, m_DestBPP, m_DestWidth, m_bFlipX,
                              m_ClipRect.left, width);
    if (m_pMaskScanline)
      m_pSource->GetAlphaMask()->SampleScanline((int)src_row, m_pMaskScanline, 1, m_DestWidth,
                                                m_bFlipX, m_ClipRect.left, width);
    m_pComposer->ComposeScanline(m_bFlipY ? height - 1 - m_LineIndex : m_LineIndex, m_pScanline,
                                 m_pMaskScanline);
  }
  return false;
}

bool CQX_BitmapStretcher::Continue(IQX_PauseCheck* pause) {
  if (m_Flags & QX_STRETCH_QUICK) return ContinueQuickStretch(pause);
  return m_pEngine ? m_pEngine->Continue(pause) : false;
}

CQX_DIBitmap* CQX_DIBSource::StretchedCopy(int dest_width, int dest_height, uint32_t flags,
                                           const QX_IntRect* clip) const {
  // The most negative int has no size to mirror.
  if (dest_width == INT_MIN || dest_height == INT_MIN) return nullptr;
  QX_IntRect rect(0, 0, dest_width < 0 ? -dest_width : dest_width,
                  dest_height < 0 ? -dest_height : dest_height);
  if (clip) rect.Intersect(*clip);
  if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
  if (dest_width == width && dest_height == height) return Clone(&rect);

  CQX_BitmapStorer storer;
  CQX_BitmapStretcher stretcher;
  if (stretcher.Start(&storer, this, dest_width, dest_height, rect, flags)) {
    while (stretcher.Continue(nullptr)) {
    }
  }
  // A job that could not start leaves an announced bitmap without rows: no copy, not a blank one.
  if (stretcher.Failed()) return nullptr;
  return storer.Detach();
}

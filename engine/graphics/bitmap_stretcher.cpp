/*
 * Resizes, and mirrors for negative sizes, one clip rectangle of a source bitmap row by row into a
 * composer, through either a quick row-sampling path or a resample engine. Start picks the output
 * format, announces the clipped bitmap to the composer and then either finishes a small source at
 * once or returns true so the caller drives Continue. StretchedCopy runs a whole job into a storer
 * and hands back its bitmap, or null when the job failed after the announcement.
 */
#include "graphics/bitmap_stretcher.h"

#include <climits>
#include <cstring>

namespace {

// Sources above this many pixels are left to run progressively.
constexpr int64_t kMaxPixelsInOneGo = 999999;

// Multiplied in 64 bits so that large widths times heights cannot overflow an int.
int64_t PixelCount(const CQX_DIBSource* source) {
  return static_cast<int64_t>(source->GetWidth()) * source->GetHeight();
}

}  // namespace

int QX_GetStretchedFormat(int format, bool has_palette) {
  switch (format) {
    case QX_DIB_1bppRgb: return QX_DIB_8bppRgb;
    case QX_DIB_8bppRgb: return has_palette ? QX_DIB_Rgb : QX_DIB_8bppRgb;
    case QX_DIB_BitMask: return QX_DIB_ByteMask;
    case QX_DIB_8bppRgba: return has_palette ? QX_DIB_Rgba : QX_DIB_8bppRgba;
    case QX_DIB_1bppCmyk: return QX_DIB_8bppCmyk;
    case QX_DIB_8bppCmyk: return has_palette ? QX_DIB_Cmyk : QX_DIB_8bppCmyk;
    case QX_DIB_8bppCmyka: return has_palette ? QX_DIB_Cmyka : QX_DIB_8bppCmyka;
    default: return format;
  }
}

// Both buffers exist only after the quick path allocated them; engine_ stays null on that path.
CQX_BitmapStretcher::~CQX_BitmapStretcher() {
  if (scanline_) QX_Free(scanline_, 0);
  delete engine_;
  if (mask_scanline_) QX_Free(mask_scanline_, 0);
}

bool CQX_BitmapStretcher::Start(IQX_ScanlineComposer* composer, const CQX_DIBSource* source,
                                int dest_width, int dest_height, const QX_IntRect& clip,
                                uint32_t flags) {
  if (!composer || !source) return false;
  dest_format_ = QX_GetStretchedFormat(source->GetFormat(), source->GetPalette() != nullptr);
  // The low byte of the format code is used as bits per pixel from here on.
  dest_bpp_ = dest_format_ & 0xFF;
  composer_ = composer;
  source_ = source;
  dest_width_ = dest_width;
  dest_height_ = dest_height;
  clip_rect_ = clip;
  flags_ = flags;

  // Two palette colours become a 256-step ramp between them for the 8-bit output.
  uint32_t ramp[256];
  const uint32_t* palette = nullptr;
  if (source->GetBPP() == 1 && source->GetPalette() &&
      (source->GetFormat() == QX_DIB_1bppRgb || source->GetFormat() == QX_DIB_1bppCmyk)) {
    int c0[4], c1[4];
    QX_ArgbDecode(source->GetPaletteArgb(0), c0[0], c0[1], c0[2], c0[3]);
    QX_ArgbDecode(source->GetPaletteArgb(1), c1[0], c1[1], c1[2], c1[3]);
    // Each of the four channels is interpolated from entry 0 to entry 1, first channel in the top
    // byte; e.g. a channel going from 0 to 255 gives 128 at i = 128.
    for (int i = 0; i < 256; ++i) {
      uint32_t entry = 0;
      for (int b = 0; b < 4; ++b)
        entry = (entry << 8) | static_cast<uint32_t>(c0[b] + i * (c1[b] - c0[b]) / 255);
      ramp[i] = entry;
    }
    palette = ramp;
  }
  // The composer gets the clip size, not the full destination size; any later start failure must
  // set failed_, since the bitmap is already announced.
  if (!composer->BeginBitmap(clip.right - clip.left, clip.bottom - clip.top, dest_format_, palette))
    return false;

  if (flags & QX_STRETCH_QUICK) return StartQuickStretch();

  engine_ =
      new CQX_ResampleEngine(composer, dest_format_, dest_width, dest_height, clip, source, flags);
  if (!engine_) {
    failed_ = true;
    return false;
  }
  // A failed start leaves the engine finished: Continue then delivers nothing.
  if (!engine_->StartStretchHorz()) {
    failed_ = true;
    return false;
  }
  // E.g. 1000 x 1000 = 1,000,000 pixels exceeds the limit, so the caller continues the job;
  // smaller sources are finished here and false is returned.
  if (PixelCount(source) > kMaxPixelsInOneGo) return true;
  engine_->Continue(nullptr);
  return false;
}

bool CQX_BitmapStretcher::StartQuickStretch() {
  // INT_MIN has no positive counterpart to mirror to.
  if (dest_width_ == INT_MIN || dest_height_ == INT_MIN) return FailStart();
  if (dest_width_ < 0) {
    flip_x_ = true;
    dest_width_ = -dest_width_;
  }
  if (dest_height_ < 0) {
    flip_y_ = true;
    dest_height_ = -dest_height_;
  }
  line_index_ = 0;
  const int width = clip_rect_.right - clip_rect_.left;
  // Rejects widths whose bit count per row would overflow an int.
  if (width < 0 || (width != 0 && 0x7FFFFFFF / width < dest_bpp_)) return FailStart();
  // Row bytes rounded up to a multiple of 4, e.g. width 10 at 24 bpp: 30 bytes, stored in 32.
  const size_t line_size =
      static_cast<size_t>(((static_cast<int64_t>(width) * dest_bpp_) / 8 + 3) >> 2) * 4;
  scanline_ = static_cast<uint8_t*>(QX_Allocate(line_size ? line_size : 4, 0));
  if (!scanline_) return FailStart();
  std::memset(scanline_, 0, line_size ? line_size : 4);
  if (source_->GetAlphaMask()) {
    // The mask is sampled at one byte per pixel, rounded up to a multiple of 4.
    const size_t mask_size = static_cast<size_t>((width + 3) / 4) * 4;
    mask_scanline_ = static_cast<uint8_t*>(QX_Allocate(mask_size ? mask_size : 4, 0));
    if (!mask_scanline_) return FailStart();
    std::memset(mask_scanline_, 0, mask_size ? mask_size : 4);
  }
  if (PixelCount(source_) > kMaxPixelsInOneGo) return true;
  ContinueQuickStretch(nullptr);
  return false;
}

bool CQX_BitmapStretcher::ContinueQuickStretch(IQX_PauseCheck* pause) {
  if (!scanline_ || dest_height_ == 0 || dest_width_ == 0) return false;
  const int width = clip_rect_.right - clip_rect_.left;
  const int height = clip_rect_.bottom - clip_rect_.top;
  const int src_height = source_->GetHeight();
  // line_index_ survives a pause, so the next call resumes at the row that paused.
  for (; line_index_ < height; ++line_index_) {
    int64_t dest_row;
    // Mirrored rows count down from the far end, e.g. destination height 100, clip top 10, clip
    // height 20, first row: 100 - 10 - 19 - 1 = 70.
    if (flip_y_)
      dest_row =
          static_cast<int64_t>(dest_height_) - clip_rect_.top - (height - line_index_ - 1) - 1;
    else dest_row = static_cast<int64_t>(clip_rect_.top) + line_index_;
    // Nearest source row, e.g. row 70 of 100 from a 50-row source is row 35; the clamps keep it
    // inside the source.
    int64_t src_row = dest_row * src_height / dest_height_;
    if (src_row >= src_height) src_row = src_height - 1;
    if (src_row < 0) src_row = 0;
    // Pausing before sampling makes the next call fetch this same row again.
    if (source_->AdvanceToScanline(static_cast<int>(src_row), pause)) return true;
    source_->SampleScanline(static_cast<int>(src_row), scanline_, dest_bpp_, dest_width_, flip_x_,
                            clip_rect_.left, width);
    if (mask_scanline_)
      source_->GetAlphaMask()->SampleScanline(static_cast<int>(src_row), mask_scanline_, 1,
                                              dest_width_, flip_x_, clip_rect_.left, width);
    composer_->ComposeScanline(flip_y_ ? height - 1 - line_index_ : line_index_, scanline_,
                               mask_scanline_);
  }
  return false;
}

bool CQX_BitmapStretcher::Continue(IQX_PauseCheck* pause) {
  if (flags_ & QX_STRETCH_QUICK) return ContinueQuickStretch(pause);
  return engine_ ? engine_->Continue(pause) : false;
}

CQX_DIBitmap* CQX_DIBSource::StretchedCopy(int dest_width, int dest_height, uint32_t flags,
                                           const QX_IntRect* clip) const {
  // The most negative int has no size to mirror.
  if (dest_width == INT_MIN || dest_height == INT_MIN) return nullptr;
  // The clip is applied against the unmirrored, positive size.
  QX_IntRect rect(0, 0, dest_width < 0 ? -dest_width : dest_width,
                  dest_height < 0 ? -dest_height : dest_height);
  if (clip) rect.Intersect(*clip);
  if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
  // Only an exact, unmirrored size match is cloned; negative sizes still go through the stretcher.
  if (dest_width == width && dest_height == height) return Clone(&rect);

  CQX_BitmapStorer storer;
  CQX_BitmapStretcher stretcher;
  // A false Start means finished or failed; Failed tells them apart below.
  if (stretcher.Start(&storer, this, dest_width, dest_height, rect, flags)) {
    while (stretcher.Continue(nullptr)) {
    }
  }
  // A job that could not start leaves an announced bitmap without rows: no copy, not a blank one.
  if (stretcher.Failed()) return nullptr;
  return storer.Detach();
}

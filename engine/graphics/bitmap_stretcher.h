#ifndef GRAPHICS_BITMAP_STRETCHER_H_
#define GRAPHICS_BITMAP_STRETCHER_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"
#include "graphics/resample_engine.h"

// The format a stretched copy of a source of `format` gets: 1-bit sources widen to 8 bits and
// paletted 8-bit sources to true colour, so that resampling blends colours, not indices.
int QX_GetStretchedFormat(int format, bool has_palette);

// Resizes (and mirrors) one clip rectangle of a destination size, row by row into a composer.
class CQX_BitmapStretcher : public CQX_Object {
 public:
  CQX_BitmapStretcher() = default;
  ~CQX_BitmapStretcher();
  CQX_BitmapStretcher(const CQX_BitmapStretcher&) = delete;
  CQX_BitmapStretcher& operator=(const CQX_BitmapStretcher&) = delete;

  // True when the job goes on through Continue; false when it is finished or could not start.
  bool Start(IQX_ScanlineComposer* composer, const CQX_DIBSource* source, int dest_width,
             int dest_height, const QX_IntRect& clip, uint32_t flags);
  // True when paused (call again); false when finished.
  bool Continue(IQX_PauseCheck* pause);
  // Whether the job failed to start after its bitmap was announced: the composer holds no rows.
  bool Failed() const { return failed_; }

 private:
  bool StartQuickStretch();
  bool FailStart() {
    failed_ = true;
    return false;
  }
  bool ContinueQuickStretch(IQX_PauseCheck* pause);

  IQX_ScanlineComposer* composer_ = nullptr;
  const CQX_DIBSource* source_ = nullptr;
  CQX_ResampleEngine* engine_ = nullptr;
  uint32_t flags_ = 0;
  bool flip_x_ = false;
  bool flip_y_ = false;
  int dest_width_ = 0;
  int dest_height_ = 0;
  QX_IntRect clip_rect_;
  int line_index_ = 0;
  int dest_bpp_ = 0;
  uint8_t* scanline_ = nullptr;
  uint8_t* mask_scanline_ = nullptr;
  int dest_format_ = 0;
  bool failed_ = false;
};

#endif  // GRAPHICS_BITMAP_STRETCHER_H_

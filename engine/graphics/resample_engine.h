#ifndef GRAPHICS_RESAMPLE_ENGINE_H_
#define GRAPHICS_RESAMPLE_ENGINE_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"

// Stretch flags passed by callers of the stretcher and the resampling engine.
enum : uint32_t {
  QX_STRETCH_QUICK = 0x04,
  QX_STRETCH_LINEAR = 0x20,
  QX_STRETCH_BICUBIC = 0x80,
  QX_STRETCH_NO_SMOOTH = 0x100,
};

// Bicubic kernel for distances i / 256 of a pixel, 256 = 1.0.
extern const int QX_BicubicTable[513];

// One destination pixel's contributors: source start..end (inclusive) and their 16.16 weights.
struct QX_ResampleEntry {
  int start;
  int end;
  int weights[1];
};

// Per-destination-pixel source ranges and weights of one direction.
class CQX_ResampleWeights {
 public:
  CQX_ResampleWeights() = default;
  ~CQX_ResampleWeights();
  CQX_ResampleWeights(const CQX_ResampleWeights&) = delete;
  CQX_ResampleWeights& operator=(const CQX_ResampleWeights&) = delete;

  // Builds the table for destination pixels dest_min..dest_max-1 reading source pixels
  // src_min..src_max-1; a negative dest_len mirrors. Leaves no table on overflow or lack of memory.
  void Calc(int dest_len, int dest_min, int dest_max, int src_len, int src_min, int src_max,
            uint32_t flags);
  bool IsValid() const { return table_ != nullptr; }
  const QX_ResampleEntry* GetEntry(int dest_pixel) const {
    return reinterpret_cast<const QX_ResampleEntry*>(
        table_ + static_cast<size_t>(dest_pixel - dest_min_) * static_cast<size_t>(item_size_));
  }
  int GetItemSize() const { return item_size_; }
  // Number of weights an entry has room for.
  int GetCapacity() const { return (item_size_ - 8) / 4; }

 private:
  void Free();
  QX_ResampleEntry* Entry(int dest_pixel) {
    return reinterpret_cast<QX_ResampleEntry*>(
        table_ + static_cast<size_t>(dest_pixel - dest_min_) * static_cast<size_t>(item_size_));
  }

  int dest_min_ = 0;
  int item_size_ = 0;
  uint8_t* table_ = nullptr;
};

// Two-pass resampler: source rows into an intermediate buffer, then finished rows to a composer.
class CQX_ResampleEngine : public CQX_Object {
 public:
  CQX_ResampleEngine(IQX_ScanlineComposer* composer, int dest_format, int dest_width,
                     int dest_height, const QX_IntRect& clip, const CQX_DIBSource* source,
                     uint32_t flags);
  ~CQX_ResampleEngine();
  CQX_ResampleEngine(const CQX_ResampleEngine&) = delete;
  CQX_ResampleEngine& operator=(const CQX_ResampleEngine&) = delete;

  bool StartStretchHorz();
  // True when paused; false when the horizontal pass is finished.
  bool ContinueStretchHorz(IQX_PauseCheck* pause);
  void StretchVert();
  // True when paused; false when the whole job is finished.
  bool Continue(IQX_PauseCheck* pause);

  uint32_t GetFlags() const { return flags_; }
  int GetMethod() const { return method_; }
  const QX_IntRect& GetSourceClip() const { return src_clip_; }

 private:
  void StretchRowHorz(int row);
  bool StretchRowHorzPlain(const uint8_t* src, uint8_t* dest, int src_step, int dest_step,
                           int channels);
  void StretchPixelHorz(const QX_ResampleEntry* e, const uint8_t* src, const uint8_t* src_alpha,
                        uint8_t* out, uint8_t* out_alpha) const;
  void StretchPixelVert(const QX_ResampleEntry* e, int x);

  int dest_format_;
  int dest_bpp_;
  int src_bpp_;
  unsigned src_alpha_flag_;
  IQX_ScanlineComposer* composer_;
  int dest_width_;
  int dest_height_;
  QX_IntRect clip_;
  uint8_t* dest_scanline_ = nullptr;
  uint8_t* dest_mask_scanline_ = nullptr;
  QX_IntRect src_clip_;
  const CQX_DIBSource* source_;
  uint32_t src_palette_[256];
  int src_width_;
  int src_height_;
  int src_pitch_;
  int inter_pitch_ = 0;
  int extra_mask_pitch_ = 0;
  uint8_t* inter_buf_ = nullptr;
  uint8_t* extra_alpha_buf_ = nullptr;
  int method_ = 0;
  uint32_t flags_;
  CQX_ResampleWeights weight_table_;
  int cur_row_ = 0;
  int state_ = 0;
};

#endif  // GRAPHICS_RESAMPLE_ENGINE_H_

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
  bool IsValid() const { return m_pTable != nullptr; }
  const QX_ResampleEntry* GetEntry(int dest_pixel) const {
    return reinterpret_cast<const QX_ResampleEntry*>(
        m_pTable + (size_t)(dest_pixel - m_DestMin) * (size_t)m_ItemSize);
  }
  int GetItemSize() const { return m_ItemSize; }
  // Number of weights an entry has room for.
  int GetCapacity() const { return (m_ItemSize - 8) / 4; }

 private:
  void Free();
  QX_ResampleEntry* Entry(int dest_pixel) {
    return reinterpret_cast<QX_ResampleEntry*>(m_pTable +
                                               (size_t)(dest_pixel - m_DestMin) * (size_t)m_ItemSize);
  }

  int m_DestMin = 0;
  int m_ItemSize = 0;
  uint8_t* m_pTable = nullptr;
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

  uint32_t GetFlags() const { return m_Flags; }
  int GetMethod() const { return m_Method; }
  const QX_IntRect& GetSourceClip() const { return m_SrcClip; }

 private:
  void StretchRowHorz(int row);
  bool StretchRowHorzPlain(const uint8_t* src, uint8_t* dest, int src_step, int dest_step,
                           int channels);

  int m_DestFormat;
  int m_DestBpp;
  int m_SrcBpp;
  unsigned m_SrcAlphaFlag;
  IQX_ScanlineComposer* m_pComposer;
  int m_DestWidth;
  int m_DestHeight;
  QX_IntRect m_Clip;
  uint8_t* m_pDestScanline = nullptr;
  uint8_t* m_pDestMaskScanline = nullptr;
  QX_IntRect m_SrcClip;
  const CQX_DIBSource* m_pSource;
  uint32_t m_SrcPalette[256];
  int m_SrcWidth;
  int m_SrcHeight;
  int m_SrcPitch;
  int m_InterPitch = 0;
  int m_ExtraMaskPitch = 0;
  uint8_t* m_pInterBuf = nullptr;
  uint8_t* m_pExtraAlphaBuf = nullptr;
  int m_Method = 0;
  uint32_t m_Flags;
  CQX_ResampleWeights m_WeightTable;
  int m_CurRow = 0;
  int m_State = 0;
};

#endif  // GRAPHICS_RESAMPLE_ENGINE_H_

#ifndef SIMD_MASK_COMPOSITORS_H_
#define SIMD_MASK_COMPOSITORS_H_

#include "simd/simd_context.h"

// Compositors onto 8-bit masks: the destination becomes the union of its coverage and the
// source's, reduced by the clip. No colour and no blend mode take part.
class CQXHAL_SIMDComp_Context_Mask : public CQXHAL_SIMDContext_Base {
 public:
  enum Slot { kDest = 0, kClip = 1, kSource = 2, kCover = 3 };

  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void* icc) override;
  int StoreRow(uint8_t* dest) override;
  int Run() override;

 protected:
  // `coverage` is a row of coverage bytes, or null; with `step` 4 it is the alpha byte of the
  // first of 4-byte pixels.
  int LoadPlanes(const uint8_t* coverage, int step, uint8_t* dest, const uint8_t* clip);

  uint8_t* slots_[4] = {};
  const uint8_t* cover_ = nullptr;
  bool full_ = false;  // neither source coverage nor clip: the row becomes opaque
};

class CQXHAL_SIMDComp_Comtext_Cmyka2Mask : public CQXHAL_SIMDComp_Context_Mask {
 public:
  // A null source row leaves the row without source coverage.
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return LoadPlanes(src, 1, dest, clip);
  }
};
class CQXHAL_SIMDComp_Context_Argb2Mask : public CQXHAL_SIMDComp_Context_Mask {
 public:
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return src ? LoadPlanes(src + 3, 4, dest, clip) : 0;
  }
};
class CQXHAL_SIMDComp_Context_Rgba2Mask : public CQXHAL_SIMDComp_Context_Mask {
 public:
  // `src` is the source's alpha row.
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return src ? LoadPlanes(src, 1, dest, clip) : 0;
  }
};
class CQXHAL_SIMDComp_Context_Rgb2Mask : public CQXHAL_SIMDComp_Context_Mask {
 public:
  int LoadClipOnlyRow(uint8_t* dest, const uint8_t* clip) override {
    return LoadPlanes(nullptr, 1, dest, clip);
  }
};

#endif  // SIMD_MASK_COMPOSITORS_H_

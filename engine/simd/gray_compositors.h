#ifndef SIMD_GRAY_COMPOSITORS_H_
#define SIMD_GRAY_COMPOSITORS_H_

#include "simd/simd_context.h"

// Compositors onto 8-bit gray rows, alone or with a destination alpha row. The source becomes
// gray by its luminance, through the ICC transform when Init got one, or (CMYK sources) through
// the built-in CMYK conversion first; blend modes act on the gray values.
enum QXHAL_GrayFlags : int {
  QXHAL_GRAY_SRC_ALPHA = 1,   // alpha from the source alpha row, else byte 3 (27, 28)
  QXHAL_GRAY_DEST_ALPHA = 2,  // a destination alpha row (27, 29, 31)
  QXHAL_GRAY_CMYK = 4,        // 4-byte CMYK source, alpha row optional (31, 32)
};

class CQXHAL_SIMDComp_GrayPlanes : public CQXHAL_SIMDContext_Base {
 public:
  enum Slot {
    kGray = 0,
    kDest = 1,
    kDestAlpha = 2,
    kAlpha = 3,
    kClip = 4,
    kCover = 5,
    kPacked = 6
  };

  int Run() override;

 protected:
  int InitPlanes(int flags, int blend_mode, int width, int src_Bpp, void* icc);
  int LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                 const uint8_t* src_alpha);
  int StorePlanes(uint8_t* dest, uint8_t* dest_alpha);

  int flags_ = 0;
  void* transform_ = nullptr;
  uint8_t* slots_[kPlaneCount] = {};
  const uint8_t* cover_ = nullptr;  // coverage of the current row, or null for full
};

template <int kFlags>
class CQXHAL_SIMDComp_GrayMember : public CQXHAL_SIMDComp_GrayPlanes {
 public:
  int Init(int blend_mode, int width, int src_Bpp, int, void* icc) override {
    return InitPlanes(kFlags, blend_mode, width, src_Bpp, icc);
  }
};

// Destinations with an alpha row, driven by LoadRowAlphas and StoreRowDestAlpha; the source
// alpha row counts only for the sources that have one.
template <int kFlags, bool kSourceAlphaRow>
class CQXHAL_SIMDComp_GrayaMember : public CQXHAL_SIMDComp_GrayMember<kFlags> {
 public:
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                    const uint8_t* src_alpha) override {
    return this->LoadPlanes(src, dest, clip, dest_alpha, kSourceAlphaRow ? src_alpha : nullptr);
  }
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return this->StorePlanes(dest, dest_alpha);
  }
};

// Sources with alpha in byte 3 or an alpha row; the alpha rows of the other kind are ignored.
class CQXHAL_SIMDComp_Context_Argb2Graya
    : public CQXHAL_SIMDComp_GrayaMember<QXHAL_GRAY_SRC_ALPHA | QXHAL_GRAY_DEST_ALPHA, true> {};
class CQXHAL_SIMDComp_Context_Argb2Gray : public CQXHAL_SIMDComp_GrayMember<QXHAL_GRAY_SRC_ALPHA> {
 public:
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t*,
                    const uint8_t* src_alpha) override {
    return LoadPlanes(src, dest, clip, nullptr, src_alpha);
  }
  int StoreRow(uint8_t* dest) override { return StorePlanes(dest, nullptr); }
};
class CQXHAL_SIMDComp_Context_Rgb2Graya
    : public CQXHAL_SIMDComp_GrayaMember<QXHAL_GRAY_DEST_ALPHA, false> {};
class CQXHAL_SIMDComp_Context_Rgb2Gray : public CQXHAL_SIMDComp_GrayMember<0> {
 public:
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return LoadPlanes(src, dest, clip, nullptr, nullptr);
  }
  int StoreRow(uint8_t* dest) override { return StorePlanes(dest, nullptr); }
};
class CQXHAL_SIMDComp_Cmyka2Graya
    : public CQXHAL_SIMDComp_GrayaMember<QXHAL_GRAY_CMYK | QXHAL_GRAY_DEST_ALPHA, true> {};
class CQXHAL_SIMDComp_Cmyka2Gray : public CQXHAL_SIMDComp_GrayMember<QXHAL_GRAY_CMYK> {
 public:
  int LoadRowSrcAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                      const uint8_t* src_alpha) override {
    return LoadPlanes(src, dest, clip, nullptr, src_alpha);
  }
  int StoreRow(uint8_t* dest) override { return StorePlanes(dest, nullptr); }
};

#endif  // SIMD_GRAY_COMPOSITORS_H_

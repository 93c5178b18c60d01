#ifndef SIMD_RGB_COMPOSITORS_H_
#define SIMD_RGB_COMPOSITORS_H_

#include "simd/simd_context.h"

// Compositors onto destinations without alpha: 3-byte rows, or 4-byte rows whose fourth byte is
// kept as it was. Sources with alpha (Argb2Rgb: byte 3, or a source alpha row with 3-byte
// pixels) or without (Rgb2Rgb: coverage from the clip row, or full). Separate classes blend
// interleaved 4-byte planes, NoneSeparate classes one plane per colour channel.
// Row layouts and rules of the RGB destination classes, fixed by each class's Init.
enum QXHAL_RgbFlags : int {
  QXHAL_RGB_PLANAR = 1,          // per-channel planes, non-separable modes
  QXHAL_RGB_SRC_ALPHA = 2,       // the source carries alpha (Argb2Rgb)
  QXHAL_RGB_TRANSFORM = 4,       // the source colour goes through the ICC transform
  QXHAL_RGB_ORDER = 8,           // the destination is red, green, blue
  QXHAL_RGB_NO_BLEND = 16,       // blend mode -1
  QXHAL_RGB_NO_CLIP = 32,        // loaded without clip
  QXHAL_RGB_FOUR_BYTE_SRC = 64,  // the source is read at 4 bytes per pixel whatever Init got
};

class CQXHAL_SIMDComp_RgbPlanes : public CQXHAL_SIMDContext_Base {
 public:
  enum Slot {
    kSrc = 0,
    kDest = 1,
    kAlpha = 2,
    kClip = 4,
    kCover = 5,
    kSrcBlue = 6,
    kDestBlue = 9,
    kTranslated = 12,
  };

  int Run() override;

 protected:
  int InitPlanes(int flags, int blend_mode, int width, int src_Bpp, int dest_Bpp, void* icc);
  int LoadPlanes(const uint8_t* src, uint8_t* dest, const uint8_t* clip, const uint8_t* src_alpha);
  int StorePlanes(uint8_t* dest);
  // Writes the source colour over the destination's colour bytes (a row of full coverage).
  void CopyColour(const uint8_t* src, uint8_t* dest, int n) const;

  int flags_ = 0;
  void* transform_ = nullptr;
  uint8_t* slots_[kPlaneCount] = {};
  uint8_t* packed_ = nullptr;       // 3-byte copy of a 4-byte source for the transform
  const uint8_t* cover_ = nullptr;  // coverage of the current row, or null for full
  bool row_done_ = false;           // the load wrote the whole row
  bool cover_from_source_ = false;  // the cover is byte 3 of the source plane's pixels
};

class CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base : public CQXHAL_SIMDComp_RgbPlanes {
 public:
  int StoreRow(uint8_t* dest) override { return StorePlanes(dest); }
};
class CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base : public CQXHAL_SIMDComp_RgbPlanes {};
class CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base : public CQXHAL_SIMDComp_RgbPlanes {
 public:
  int StoreRow(uint8_t* dest) override { return StorePlanes(dest); }
};
class CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base : public CQXHAL_SIMDComp_RgbPlanes {};

// Which load a class answers.
enum QXHAL_RgbLoad {
  QXHAL_LOAD_SRC_ALPHA,
  QXHAL_LOAD_ALPHAS,
  QXHAL_LOAD_ROW,
  QXHAL_LOAD_ROW_NO_CLIP
};

template <typename Base, int kFlags, int kLoad>
class CQXHAL_SIMDComp_RgbMember : public Base {
 public:
  int Init(int blend_mode, int width, int src_Bpp, int dest_Bpp, void* icc) override {
    return this->InitPlanes(kFlags, blend_mode, width, src_Bpp, dest_Bpp, icc);
  }
  int LoadRowSrcAlpha(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                      const uint8_t* src_alpha) override {
    return kLoad == QXHAL_LOAD_SRC_ALPHA ? this->LoadPlanes(src, dest, clip, src_alpha) : 0;
  }
  // The source alpha of these classes comes from the source's fourth bytes.
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t*,
                    const uint8_t*) override {
    return kLoad == QXHAL_LOAD_ALPHAS ? this->LoadPlanes(src, dest, clip, nullptr) : 0;
  }
  int LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override {
    return kLoad == QXHAL_LOAD_ROW ? this->LoadPlanes(src, dest, clip, nullptr) : 0;
  }
  int LoadRowNoClip(const uint8_t* src, uint8_t* dest) override {
    return kLoad == QXHAL_LOAD_ROW_NO_CLIP ? this->LoadPlanes(src, dest, nullptr, nullptr) : 0;
  }
  int StoreRow(uint8_t* dest) override { return this->StorePlanes(dest); }
};

#define QXHAL_RGB_MEMBER(name, base, flags, load) \
  class name : public CQXHAL_SIMDComp_RgbMember<base, flags, load> {};

QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend,
                 CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base, QXHAL_RGB_SRC_ALPHA,
                 QXHAL_LOAD_SRC_ALPHA)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_Transform,
                 CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base,
                 QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_TRANSFORM | QXHAL_RGB_FOUR_BYTE_SRC,
                 QXHAL_LOAD_ALPHAS)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base,
                 QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_ORDER | QXHAL_RGB_FOUR_BYTE_SRC, QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Argb2Rgb_NoBlend,
                 CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base,
                 QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_NO_BLEND, QXHAL_LOAD_SRC_ALPHA)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Argb2Rgb_NoBlend_Transform,
                 CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base,
                 QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_NO_BLEND | QXHAL_RGB_TRANSFORM |
                     QXHAL_RGB_FOUR_BYTE_SRC,
                 QXHAL_LOAD_ALPHAS)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Argb2Rgb_NoBlend_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_Separate_Argb2Rgb_Base,
                 QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_NO_BLEND | QXHAL_RGB_ORDER |
                     QXHAL_RGB_FOUR_BYTE_SRC,
                 QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base,
                 QXHAL_RGB_PLANAR | QXHAL_RGB_SRC_ALPHA, QXHAL_LOAD_SRC_ALPHA)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_Transform,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base,
                 QXHAL_RGB_PLANAR | QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_TRANSFORM |
                     QXHAL_RGB_FOUR_BYTE_SRC,
                 QXHAL_LOAD_ALPHAS)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base,
                 QXHAL_RGB_PLANAR | QXHAL_RGB_SRC_ALPHA | QXHAL_RGB_ORDER | QXHAL_RGB_FOUR_BYTE_SRC,
                 QXHAL_LOAD_ROW)

QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip,
                 CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base, 0, QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base, QXHAL_RGB_ORDER, QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip,
                 CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base, QXHAL_RGB_NO_CLIP,
                 QXHAL_LOAD_ROW_NO_CLIP)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base, QXHAL_RGB_NO_CLIP | QXHAL_RGB_ORDER,
                 QXHAL_LOAD_ROW_NO_CLIP)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip,
                 CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base, QXHAL_RGB_NO_BLEND, QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base,
                 QXHAL_RGB_NO_BLEND | QXHAL_RGB_ORDER, QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base, QXHAL_RGB_PLANAR,
                 QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base,
                 QXHAL_RGB_PLANAR | QXHAL_RGB_ORDER, QXHAL_LOAD_ROW)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base,
                 QXHAL_RGB_PLANAR | QXHAL_RGB_NO_CLIP, QXHAL_LOAD_ROW_NO_CLIP)
QXHAL_RGB_MEMBER(CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip_RgbByteOrder,
                 CQXHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base,
                 QXHAL_RGB_PLANAR | QXHAL_RGB_NO_CLIP | QXHAL_RGB_ORDER, QXHAL_LOAD_ROW_NO_CLIP)

#undef QXHAL_RGB_MEMBER

// Wrappers (factory indices 11, 16, 20, 12, 13, 21 and 24).
#define QXHAL_RGB_WRAPPER(name, inner)                                                        \
  class CQXHAL_SIMDComp_Context_##name                                                        \
      : public CQXHAL_SIMDComp_ForwardWrapper<CQXHAL_SIMDComp_Context_Separate_##inner,       \
                                              CQXHAL_SIMDComp_Context_NoneSeparate_##inner> { \
   public:                                                                                    \
    using CQXHAL_SIMDComp_ForwardWrapper::CQXHAL_SIMDComp_ForwardWrapper;                     \
  };

QXHAL_RGB_WRAPPER(Argb2Rgb_Blend, Argb2Rgb_Blend)
QXHAL_RGB_WRAPPER(Argb2Rgb_Blend_Transform, Argb2Rgb_Blend_Transform)
QXHAL_RGB_WRAPPER(Argb2Rgb_Blend_RgbByteOrder, Argb2Rgb_Blend_RgbByteOrder)
QXHAL_RGB_WRAPPER(Rgb2Rgb_Blend_Clip, Rgb2Rgb_Blend_Clip)
QXHAL_RGB_WRAPPER(Rgb2Rgb_Blend_Clip_RgbByteOrder, Rgb2Rgb_Blend_Clip_RgbByteOrder)
QXHAL_RGB_WRAPPER(Rgb2Rgb_Blend_NoClip, Rgb2Rgb_Blend_NoClip)
QXHAL_RGB_WRAPPER(Rgb2Rgb_Blend_NoClip_RgbByteOrder, Rgb2Rgb_Blend_NoClip_RgbByteOrder)

#undef QXHAL_RGB_WRAPPER

#endif  // SIMD_RGB_COMPOSITORS_H_

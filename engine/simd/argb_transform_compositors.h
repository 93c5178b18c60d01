#ifndef SIMD_ARGB_TRANSFORM_COMPOSITORS_H_
#define SIMD_ARGB_TRANSFORM_COMPOSITORS_H_

#include "simd/argb_compositors.h"

// Argb2Argb with the source colour translated through the ICC transform first (factory index
// 15): the 4-byte source row is packed to 3-byte pixels, translated, and composited with the
// alpha of its fourth bytes.
template <typename Base, bool kInterleaved>
class CQXHAL_SIMDComp_Argb2ArgbTransformOf : public Base {
 public:
  ~CQXHAL_SIMDComp_Argb2ArgbTransformOf() override { QX_Free(buffer_, 0); }

  int Init(int blend_mode, int width, int, int dest_Bpp, void* icc) override;
  int Release() override {
    QX_Free(buffer_, 0);
    buffer_ = nullptr;
    return Base::Release();
  }
  // The source alpha comes from the source's fourth bytes; the alpha row arguments of other
  // layouts are ignored except the destination's.
  int LoadRowAlphas(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha,
                    const uint8_t*) override;
  int StoreRowDestAlpha(uint8_t* dest, uint8_t* dest_alpha) override {
    return this->StorePlanes(dest, dest_alpha, false);
  }

 private:
  void* transform_ = nullptr;
  uint8_t* buffer_ = nullptr;  // packed source, translated colour (3 bytes each), alpha
};

class CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Transform
    : public CQXHAL_SIMDComp_Argb2ArgbTransformOf<CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Base,
                                                  true> {};
class CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform
    : public CQXHAL_SIMDComp_Argb2ArgbTransformOf<
          CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base, false> {};

class CQXHAL_SIMDComp_Context_Argb2Argb_Transform
    : public CQXHAL_SIMDComp_ForwardWrapper<
          CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Transform,
          CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Transform> {
 public:
  using CQXHAL_SIMDComp_ForwardWrapper::CQXHAL_SIMDComp_ForwardWrapper;
};

#endif  // SIMD_ARGB_TRANSFORM_COMPOSITORS_H_

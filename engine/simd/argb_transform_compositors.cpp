/*
 * Converts each source row through the ICC translator before compositing it with the planar base.
 * Per row, LoadRowAlphas packs the 4-byte source to 3-byte pixels and runs the translator from the
 * first part of one work buffer into the second. It copies the fourth bytes into the last part as
 * source alpha, then passes the translated colour and that alpha to LoadPlanes. Init must succeed
 * first, since LoadRowAlphas returns 0 while the buffer is null.
 */
#include "simd/argb_transform_compositors.h"

#include "simd/icc_translate.h"
#include "simd/plane_runs.h"

template <typename Base, bool kInterleaved>
int CQXHAL_SIMDComp_Argb2ArgbTransformOf<Base, kInterleaved>::Init(int blend_mode, int width, int,
                                                                   int dest_Bpp, void* icc) {
  if (!icc || !QXHAL_GetIccTranslator()) return 0;
  // The planes take the translated colour as a 3-byte source with an alpha row.
  if (!this->InitPlanes(blend_mode, width, 3, dest_Bpp, kInterleaved, true)) return 0;
  transform_ = icc;
  QX_Free(buffer_, 0);
  // Seven bytes per pixel: 3 packed, 3 translated, 1 alpha; for width 100 that is 700 bytes, with
  // the translated colour at offset 300 and the alpha at 600.
  buffer_ = static_cast<uint8_t*>(QX_AllocateArray(static_cast<QX_SIZE>(width), 7, 0));
  return buffer_ ? 1 : 0;
}

template <typename Base, bool kInterleaved>
int CQXHAL_SIMDComp_Argb2ArgbTransformOf<Base, kInterleaved>::LoadRowAlphas(
    const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* dest_alpha, const uint8_t*) {
  if (!buffer_ || !src) return 0;
  const int n = this->width_;
  uint8_t* packed = buffer_;
  uint8_t* translated = packed + static_cast<size_t>(n) * 3;
  uint8_t* alpha = translated + static_cast<size_t>(n) * 3;
  QXHAL_PackPixels3(src, packed, n);
  QXHAL_GetIccTranslator()(transform_, translated, packed, n);
  QXHAL_Rows().extract_fourth(src, alpha, n);
  return this->LoadPlanes(translated, dest, clip, dest_alpha, alpha);
}

template class CQXHAL_SIMDComp_Argb2ArgbTransformOf<CQXHAL_SIMDComp_Context_Separate_Argb2Argb_Base,
                                                    true>;
template class CQXHAL_SIMDComp_Argb2ArgbTransformOf<
    CQXHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base, false>;

// Colour management through lcms2: profile colour spaces, cached and uncached transforms, and the
// built-in CMYK-to-sRGB conversion used where a CMYK colour has no profile.
#ifndef CODEC_ICC_MODULE_H_
#define CODEC_ICC_MODULE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/str_hash_map.h"
#include "codec/codec_interfaces.h"

class IQX_FileRead;

class CCodec_IccModule : public ICodec_IccModule, public CQX_Object {
 public:
  CCodec_IccModule();
  ~CCodec_IccModule() override;

  uint32_t GetProfileColorSpaceFromStream(IQX_FileRead* file) override;
  uint32_t GetProfileColorSpace(const uint8_t* data, uint32_t size) override;
  CCodec_IccTransform* CreateCachedTransform(const CCodec_IccProfileInfo* source,
                                             const CCodec_IccProfileInfo* destination,
                                             const CCodec_IccProfileInfo* proofing, int intent,
                                             uint32_t flags, int proof_intent,
                                             uint32_t proof_flags) override;
  CCodec_IccTransform* CreateTransformToSrgb(const uint8_t* data, uint32_t size, int components,
                                             int intent, uint32_t flags) override;
  CCodec_IccTransform* CreateTransformToCmyk(const uint8_t* source, uint32_t source_size,
                                             int components, const uint8_t* cmyk,
                                             uint32_t cmyk_size, int intent, uint32_t source_flags,
                                             uint32_t destination_flags) override;
  void DestroyTransform(CCodec_IccTransform* transform) override;
  void TranslateColor(CCodec_IccTransform* transform, const float* input, float* output) override;
  void TranslateScanline(CCodec_IccTransform* transform, uint8_t* destination,
                         const uint8_t* source, int pixels) override;

 private:
  struct KeyBuilder;
  void* AcquireProfile(const CCodec_IccProfileInfo* info, int role, KeyBuilder* transform_key);

  CQX_StrHashMap transforms_;
  CQX_StrHashMap profiles_;
};

// The uncached transform behind CreateTransformToSrgb and CreateTransformToCmyk; the caller owns
// it.
CCodec_IccTransform* Codec_CreateIccTransform(const uint8_t* source, uint32_t source_size,
                                              int source_components, const uint8_t* destination,
                                              uint32_t destination_size, int destination_components,
                                              int intent, uint32_t source_flags,
                                              uint32_t destination_flags);
// DestroyTransform and TranslateScanline for users that hold no module.
void Codec_DestroyIccTransform(CCodec_IccTransform* transform);
void Codec_TranslateIccScanline(CCodec_IccTransform* transform, uint8_t* destination,
                                const uint8_t* source, int pixels);
// An lcms2 gray profile (D65 white, the given gamma), or null.
void* Codec_CreateGrayProfile(double gamma);
bool Codec_CheckProfileComponents(uint32_t color_space, int components, bool is_destination);
// The lcms2 pixel format for a profile's lcms2 colour-space signature (0: none); `layout` as in
// the record.
uint32_t Codec_GetLcmsPixelFormat(uint32_t signature, uint32_t layout);
bool Codec_Md5OfBuffer(const uint8_t* data, uint32_t size, uint8_t digest[16]);

// The built-in conversion without profiles. It keeps a one-entry cache of the last colour for
// each thread, so flat areas cost one comparison per pixel.
void Codec_CmykToSrgbBytes(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* red, uint8_t* green,
                           uint8_t* blue);
void Codec_CmykToSrgb(float c, float m, float y, float k, float* red, float* green, float* blue);

#endif  // CODEC_ICC_MODULE_H_

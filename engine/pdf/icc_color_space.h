// ICC-based colour spaces and the profile record that the spaces of one document share.
#ifndef PDF_ICC_COLOR_SPACE_H_
#define PDF_ICC_COLOR_SPACE_H_

#include <cstdint>

#include "codec/icc_module.h"
#include "pdf/color_space.h"

// One parsed profile: sRGB profiles are recognised and need no transform.
class CPDF_IccData : public CQX_Object {
 public:
  CPDF_IccData(const uint8_t* data, uint32_t size, int components);
  ~CPDF_IccData();
  CPDF_IccData(const CPDF_IccData&) = delete;
  CPDF_IccData& operator=(const CPDF_IccData&) = delete;

  bool IsSRGB() const { return is_srgb_ != 0; }
  CCodec_IccTransform* GetTransform() const { return transform_; }
  // Usable when the profile is sRGB or has a transform.
  bool IsUsable() const { return is_srgb_ || transform_; }

 private:
  int32_t is_srgb_ = 0;
  CCodec_IccTransform* transform_ = nullptr;
};

class CPDF_ICCBasedCS : public CPDF_ColorSpace {
 public:
  // Beyond this many components no real profile exists; it bounds the range array.
  static constexpr int kMaxComponents = 65536;

  CPDF_ICCBasedCS() : CPDF_ColorSpace(PDFCS_ICCBASED, 0) {}
  ~CPDF_ICCBasedCS() override;

  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  void ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                       int height, bool mask) const override;
  bool SetStdConversion(bool enable) override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;
  bool ToCMYK(const float* components, float& c, float& m, float& y, float& k) const override;

  CPDF_IccData* GetProfile() const { return profile_; }
  CPDF_ColorSpace* GetAlternate() const { return alternate_; }
  const float* GetRanges() const { return ranges_; }

 private:
  bool BuildRowCache() const;

  float* ranges_ = nullptr;
  CPDF_IccData* profile_ = nullptr;
  CPDF_ColorSpace* alternate_ = nullptr;
  mutable uint8_t* row_cache_ = nullptr;
  int32_t owns_alternate_ = 0;
  CPDF_StreamObject* profile_stream_ = nullptr;
};

#endif  // PDF_ICC_COLOR_SPACE_H_

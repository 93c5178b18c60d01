// The CIE-based colour spaces CalGray, CalRGB and Lab.
#ifndef PDF_CIE_COLOR_SPACES_H_
#define PDF_CIE_COLOR_SPACES_H_

#include "pdf/color_space.h"

// Single-component space; its ToRGB ignores the loaded points and gamma.
class CPDF_CalGray : public CPDF_ColorSpace {
 public:
  // Registers the CalGray family with one colour component.
  CPDF_CalGray() : CPDF_ColorSpace(PDFCS_CALGRAY, 1) {}
  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  bool FromRGB(float* components, float r, float g, float b) const override;
  void ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                       int height, bool mask) const override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

  // After LoadFromArray this is never 0, since a zero or missing Gamma is stored as 1.
  float GetGamma() const { return gamma_; }

 private:
  float white_point_[3] = {};
  float black_point_[3] = {};
  // Stays 1 until LoadFromArray replaces it.
  float gamma_ = 1;
};

class CPDF_CalRGB : public CPDF_ColorSpace {
 public:
  // Three components, read as A, B and C by ToRGB.
  CPDF_CalRGB() : CPDF_ColorSpace(PDFCS_CALRGB, 3) {}
  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  bool FromRGB(float* components, float r, float g, float b) const override;
  void ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                       int height, bool mask) const override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

 private:
  float white_point_[3] = {};
  float black_point_[3] = {};
  float gamma_[3] = {};
  float matrix_[9] = {};
  // Set by LoadFromArray only when the dictionary has the array. While zero, ToRGB skips that step
  // even though gamma_ or matrix_ hold zeros.
  int32_t has_gamma_ = 0;
  int32_t has_matrix_ = 0;
};

class CPDF_LabCS : public CPDF_ColorSpace {
 public:
  // Three components: lightness, a and b.
  CPDF_LabCS() : CPDF_ColorSpace(PDFCS_LAB, 3) {}
  void DefaultComponentValue(int index, float& value, float& minimum,
                             float& maximum) const override;
  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  void ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                       int height, bool mask) const override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

 private:
  float white_point_[3] = {};
  float black_point_[3] = {};
  // The a minimum, a maximum, b minimum and b maximum. These defaults apply until LoadFromArray
  // overwrites every element.
  float range_[4] = {-100, 100, -100, 100};
};

#endif  // PDF_CIE_COLOR_SPACES_H_

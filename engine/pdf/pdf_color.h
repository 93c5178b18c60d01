// A colour value: a colour space (one counted reference for a cached space) and its components,
// or, for the Pattern family, a pattern with the components of its underlying space.
#ifndef PDF_PDF_COLOR_H_
#define PDF_PDF_COLOR_H_

#include "pdf/color_space.h"

class CPDF_Pattern;
struct CPDF_PatternValue;

class CPDF_Color {
 public:
  CPDF_Color() = default;
  ~CPDF_Color();
  CPDF_Color(const CPDF_Color&) = delete;
  CPDF_Color& operator=(const CPDF_Color&) = delete;

  // Takes the caller's counted reference to the space.
  void SetColorSpace(CPDF_ColorSpace* space);
  void SetValue(const float* components);
  // Takes the caller's counted reference to the pattern; more than 16 components change nothing.
  void SetPatternValue(CPDF_Pattern* pattern, const float* components, int count);
  void Copy(const CPDF_Color& other);
  bool GetRGB(int& r, int& g, int& b) const;

  CPDF_ColorSpace* GetColorSpace() const { return space_; }
  const float* GetBuffer() const { return buffer_; }
  // The pattern value of a Pattern colour, else null.
  const CPDF_PatternValue* GetPatternValue() const;
  bool IsPattern() const { return space_ && space_->GetFamily() == PDFCS_PATTERN; }

  void DropBuffer();
  void DropSpace();

 private:
  CPDF_ColorSpace* space_ = nullptr;
  float* buffer_ = nullptr;
};

#endif  // PDF_PDF_COLOR_H_

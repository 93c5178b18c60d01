// The special colour spaces: Indexed, Separation, DeviceN and Pattern.
#ifndef PDF_SPECIAL_COLOR_SPACES_H_
#define PDF_SPECIAL_COLOR_SPACES_H_

#include "base/byte_string.h"
#include "pdf/color_space.h"
#include "pdf/pdf_function.h"

struct CPDF_CacheEntry;
class CPDF_Pattern;

// One component, a table index; each table entry holds one byte per base component, and ToRGB
// turns an entry into the base's colour.
class CPDF_IndexedCS : public CPDF_ColorSpace {
 public:
  CPDF_IndexedCS() : CPDF_ColorSpace(PDFCS_INDEXED, 1) {}
  ~CPDF_IndexedCS() override;

  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  CPDF_ColorSpace* BaseSpace() const override { return base_; }
  bool SetStdConversion(bool enable) override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

  int GetMaxIndex() const { return max_index_; }
  const CQX_ByteStr& GetLookup() const { return lookup_; }

 private:
  CPDF_ColorSpace* base_ = nullptr;
  // Non-null only when the document cache held an entry for the base array; it tells the
  // destructor to release that array.
  CPDF_CacheEntry* base_entry_ = nullptr;
  // The cache key of the base, kept apart: the base may be gone by the time this space goes.
  CPDF_Object* base_array_ = nullptr;
  int32_t base_components_ = 0;
  int32_t max_index_ = 0;
  // Packed entries of base_components_ bytes each, entry i starting at byte i * base_components_.
  CQX_ByteStr lookup_;
  float* ranges_ = nullptr;  // {minimum, span} per base component
};

class CPDF_SeparationCS : public CPDF_ColorSpace {
 public:
  // kind_ starts as kNone, and a colorant named None keeps it there; any other name sets
  // kColorant.
  enum : int32_t { kNone = 0, kColorant = 2 };

  CPDF_SeparationCS() : CPDF_ColorSpace(PDFCS_SEPARATION, 1) {}
  ~CPDF_SeparationCS() override;

  void DefaultComponentValue(int index, float& value, float& minimum,
                             float& maximum) const override;
  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  bool SetStdConversion(bool enable) override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

  int GetKind() const { return kind_; }
  CPDF_ColorSpace* GetAlternate() const { return alternate_; }
  CPDF_Function* GetFunction() const { return function_; }

 private:
  CPDF_ColorSpace* alternate_ = nullptr;
  CPDF_Function* function_ = nullptr;
  int32_t kind_ = kNone;
};

class CPDF_DeviceNCS : public CPDF_ColorSpace {
 public:
  // Starts with no components; LoadFromArray sets the count from the number of colorant names.
  CPDF_DeviceNCS() : CPDF_ColorSpace(PDFCS_DEVICEN, 0) {}
  ~CPDF_DeviceNCS() override;

  void DefaultComponentValue(int index, float& value, float& minimum,
                             float& maximum) const override;
  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  bool SetStdConversion(bool enable) override;
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

  CPDF_ColorSpace* GetAlternate() const { return alternate_; }

 private:
  CPDF_ColorSpace* alternate_ = nullptr;
  CPDF_Function* function_ = nullptr;
};

// The component storage of a pattern colour.
struct CPDF_PatternValue {
  CPDF_Pattern* pattern;
  CPDF_CacheEntry* entry;
  int32_t count;
  // Holds the base colour; PatternCS::ToRGB reads only this array, and its LoadFromArray keeps the
  // component count within this size.
  float components[kPdfMaxPatternComponents];
};

// One component, the pattern, with no base; with a base, LoadFromArray raises the count to the
// base's count plus one.
class CPDF_PatternCS : public CPDF_ColorSpace {
 public:
  CPDF_PatternCS() : CPDF_ColorSpace(PDFCS_PATTERN, 1) {}
  ~CPDF_PatternCS() override;

  // The components are a CPDF_PatternValue.
  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  CPDF_ColorSpace* BaseSpace() const override { return base_; }
  bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) override;

 private:
  CPDF_ColorSpace* base_ = nullptr;
  CPDF_CacheEntry* base_entry_ = nullptr;
  CPDF_Object* base_array_ = nullptr;
};

#endif  // PDF_SPECIAL_COLOR_SPACES_H_

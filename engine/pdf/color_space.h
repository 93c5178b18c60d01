// Colour spaces: the base through which components become RGB (one colour or an
// image row at a time), the device spaces, the factory that builds a space from
// a PDF object, and the shared XYZ-to-sRGB conversion of the CIE spaces.
#ifndef PDF_COLOR_SPACE_H_
#define PDF_COLOR_SPACE_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "pdf/pdf_object.h"

class CPDF_Document;

enum CPDF_ColorSpaceFamily : int {
  PDFCS_DEVICEGRAY = 1,
  PDFCS_DEVICERGB = 2,
  PDFCS_DEVICECMYK = 3,
  PDFCS_CALGRAY = 4,
  PDFCS_CALRGB = 5,
  PDFCS_LAB = 6,
  PDFCS_ICCBASED = 7,
  PDFCS_SEPARATION = 8,
  PDFCS_DEVICEN = 9,
  PDFCS_INDEXED = 10,
  PDFCS_PATTERN = 11,
};

// Components a pattern colour carries beside its pattern.
constexpr int kPdfMaxPatternComponents = 16;

class CPDF_ColorSpace : public CQX_Object {
 public:
  CPDF_ColorSpace(const CPDF_ColorSpace&) = delete;
  CPDF_ColorSpace& operator=(const CPDF_ColorSpace&) = delete;

  virtual void DefaultComponentValue(int index, float& value, float& minimum, float& maximum) const;
  virtual bool ToRGB(const float* components, float& r, float& g, float& b) const = 0;
  virtual bool FromRGB(float* components, float r, float g, float b) const;
  // Destination rows hold blue, green, red per pixel; source rows one byte per component.
  virtual void ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                               int height, bool mask) const;
  virtual CPDF_ColorSpace* BaseSpace() const { return nullptr; }
  virtual bool SetStdConversion(bool enable);
  virtual ~CPDF_ColorSpace();
  virtual bool LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array);
  virtual bool ToCMYK(const float* components, float& c, float& m, float& y, float& k) const;
  virtual bool FromCMYK(float* components, float c, float m, float y, float k) const;

  int GetFamily() const { return family_; }
  int CountComponents() const { return components_; }
  CPDF_Document* GetDocument() const { return document_; }
  CPDF_ArrayObject* GetArray() const { return array_; }
  int GetStdConversion() const { return std_conversion_; }

  // Colour buffers: the component storage of a colour value.
  int GetBufSize() const;
  float* CreateBuf() const;
  void GetDefaultColor(float* buffer) const;

  static CPDF_ColorSpace* StockSpace(int family);
  static CPDF_ColorSpace* StockSpaceByName(const CQX_ByteSpan& name);
  // A new space (or a stock one) for the object; null for what cannot be a
  // colour space, and for a space whose base or alternate leads back to itself.
  static CPDF_ColorSpace* CreateFromObject(CPDF_Document* document, CPDF_Object* object);
  // Stock spaces stay; any other space is deleted.
  static void Discard(CPDF_ColorSpace* space);

 protected:
  CPDF_ColorSpace(int family, int components) : family_(family), components_(components) {}

  mutable QX_Mutex lock_;
  CPDF_Document* document_ = nullptr;
  int32_t family_;
  int32_t components_;
  CPDF_ArrayObject* array_ = nullptr;
  int32_t std_conversion_ = 0;
};

class CPDF_DeviceCS : public CPDF_ColorSpace {
 public:
  explicit CPDF_DeviceCS(int family);

  bool ToRGB(const float* components, float& r, float& g, float& b) const override;
  bool FromRGB(float* components, float r, float g, float b) const override;
  void ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                       int height, bool mask) const override;
  bool ToCMYK(const float* components, float& c, float& m, float& y, float& k) const override;
  bool FromCMYK(float* components, float c, float m, float y, float k) const override;
};

// Tracks the colour-space objects being built on this thread. A space whose
// base or alternate leads back to itself, at any distance, is refused: every
// space on the loop fails, and nesting beyond a limit fails too, instead of recursing on.
class CPDF_ColorSpaceNesting {
 public:
  static constexpr int kMaxDepth = 24;
  explicit CPDF_ColorSpaceNesting(const CPDF_Object* object);
  ~CPDF_ColorSpaceNesting();
  CPDF_ColorSpaceNesting(const CPDF_ColorSpaceNesting&) = delete;
  CPDF_ColorSpaceNesting& operator=(const CPDF_ColorSpaceNesting&) = delete;
  // The object is already being built further out, or the nesting is too deep.
  bool Refused() const { return refused_; }
  // A loop through this object was found while it was being built.
  bool OnLoop() const;

 private:
  bool refused_ = false;
  bool pushed_ = false;
};

// A value of 0..1 times 255, truncated; values outside (and NaN) are clamped first.
uint8_t PDF_UnitToByte(float v);

// RGB rows to the blue, green, red order of image rows; the two may be the same buffer.
void PDF_SwapRedBlue(uint8_t* destination, const uint8_t* source, int pixels);

// Clamps X, Y, Z through the sRGB matrix and transfer curve into R, G, B in 0..1.
void PDF_XYZToSRGB(float x, float y, float z, float& r, float& g, float& b);

#endif  // PDF_COLOR_SPACE_H_

/*
 * Loads the parameter dictionaries of the CalGray, CalRGB and Lab colour spaces and turns their
 * components into RGB, one colour at a time through ToRGB and a row of 8-bit samples at a time
 * through ConvertImageRow. LoadFromArray has to run before any conversion, because it fills the
 * white and black points, gamma, matrix and range that the conversions read. Missing entries fall
 * back to zeros or fixed defaults. CalGray copies its gray value to all three channels, while
 * CalRGB and Lab first build XYZ values and then hand them to PDF_XYZToSRGB.
 */
#include "pdf/cie_color_spaces.h"

#include <cmath>

#include "base/geometry.h"

namespace {

// The parameter dictionary of a CIE space: element 1, or the dictionary of a stream there.
const CPDF_DictObject* ParamDict(const CPDF_ArrayObject* array) { return array->GetDict(1); }

// A missing dictionary or a missing array gives `count` zeros, so callers never see values left
// over from an earlier load.
void ReadNumbers(const CPDF_DictObject* dict, const char* key, float* out, int count) {
  const CPDF_ArrayObject* values = dict ? dict->GetArray(key) : nullptr;
  for (int i = 0; i < count; ++i) out[i] = values ? values->GetNumber(i) : 0;
}

}  // namespace

bool CPDF_CalGray::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  (void)document;
  const CPDF_DictObject* dict = ParamDict(array);
  ReadNumbers(dict, "WhitePoint", white_point_, 3);
  ReadNumbers(dict, "BlackPoint", black_point_, 3);
  // A Gamma that is absent or zero becomes 1, so a later power with this gamma never flattens
  // every gray to one value.
  gamma_ = dict ? dict->GetNumber("Gamma") : 0;
  if (gamma_ == 0) gamma_ = 1;
  return true;
}

// The gray value is copied unchanged to all three channels; the white point, black point and gamma
// read at load time are not applied here.
bool CPDF_CalGray::ToRGB(const float* components, float& r, float& g, float& b) const {
  r = g = b = components[0];
  return true;
}

bool CPDF_CalGray::FromRGB(float* components, float r, float g, float b) const {
  // Only a neutral colour (r == g == b) can be expressed as one gray component; any other colour
  // reports failure and leaves components untouched.
  if (r != g || r != b) return false;
  components[0] = r;
  return true;
}

void CPDF_CalGray::ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels,
                                   int width, int height, bool mask) const {
  (void)width;
  (void)height;
  (void)mask;
  // Each gray byte expands to three output bytes. Walking from the last pixel down means that,
  // when destination and source are the same buffer, byte p is read before any write lands on it,
  // because writes for pixel p start at 3p.
  for (int p = pixels - 1; p >= 0; --p) {
    const uint8_t v = source[p];
    destination[3 * p] = destination[3 * p + 1] = destination[3 * p + 2] = v;
  }
}

bool CPDF_CalRGB::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  (void)document;
  const CPDF_DictObject* dict = ParamDict(array);
  ReadNumbers(dict, "WhitePoint", white_point_, 3);
  ReadNumbers(dict, "BlackPoint", black_point_, 3);
  const CPDF_ArrayObject* gamma = dict ? dict->GetArray("Gamma") : nullptr;
  if (gamma) {
    for (int i = 0; i < 3; ++i) gamma_[i] = gamma->GetNumber(i);
    // The flag, not the numbers, decides whether ToRGB applies the gammas, so a Gamma array of
    // zeros still counts as present.
    has_gamma_ = 1;
  }
  const CPDF_ArrayObject* matrix = dict ? dict->GetArray("Matrix") : nullptr;
  if (matrix) {
    for (int i = 0; i < 9; ++i) matrix_[i] = matrix->GetNumber(i);
    // Matrix is stored in the order it is read; ToRGB uses elements 0, 3, 6 for X, which treats
    // each group of three as one column.
    has_matrix_ = 1;
  }
  return true;
}

bool CPDF_CalRGB::ToRGB(const float* components, float& r, float& g, float& b) const {
  float a = components[0], bb = components[1], c = components[2];
  // Each component is first raised to its own gamma. For example, 0.5 with gamma 2.2 becomes about
  // 0.218.
  if (has_gamma_) {
    a = std::pow(a, gamma_[0]);
    bb = std::pow(bb, gamma_[1]);
    c = std::pow(c, gamma_[2]);
  }
  float x = a, y = bb, z = c;
  // Without a Matrix the gamma-adjusted components are passed on directly as X, Y and Z.
  if (has_matrix_) {
    x = matrix_[0] * a + matrix_[3] * bb + matrix_[6] * c;
    y = matrix_[1] * a + matrix_[4] * bb + matrix_[7] * c;
    z = matrix_[2] * a + matrix_[5] * bb + matrix_[8] * c;
  }
  PDF_XYZToSRGB(x, y, z, r, g, b);
  return true;
}

// RGB is stored as the three components with no inverse of the gamma or matrix, so FromRGB
// followed by ToRGB does not return the same colour.
bool CPDF_CalRGB::FromRGB(float* components, float r, float g, float b) const {
  components[0] = r;
  components[1] = g;
  components[2] = b;
  return true;
}

void CPDF_CalRGB::ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels,
                                  int width, int height, bool mask) const {
  (void)width;
  (void)height;
  // Without the mask flag the row goes through PDF_SwapRedBlue and ToRGB is never called.
  if (!mask) {
    PDF_SwapRedBlue(destination, source, pixels);
    return;
  }
  for (int p = 0; p < pixels; ++p, source += 3, destination += 3) {
    // Source bytes are read in blue, green, red order, so source[2] becomes the first component,
    // and each byte is scaled to 0..1.
    const float components[3] = {source[2] / 255.0f, source[1] / 255.0f, source[0] / 255.0f};
    float r = 0, g = 0, b = 0;
    ToRGB(components, r, g, b);
    // Results are written back in the same blue, green, red order, each rounded from 0..1 to a
    // byte.
    destination[0] = static_cast<uint8_t>(QX_Round(b * 255));
    destination[1] = static_cast<uint8_t>(QX_Round(g * 255));
    destination[2] = static_cast<uint8_t>(QX_Round(r * 255));
  }
}

bool CPDF_LabCS::LoadFromArray(CPDF_Document* document, CPDF_ArrayObject* array) {
  (void)document;
  const CPDF_DictObject* dict = ParamDict(array);
  ReadNumbers(dict, "WhitePoint", white_point_, 3);
  ReadNumbers(dict, "BlackPoint", black_point_, 3);
  const CPDF_ArrayObject* range = dict ? dict->GetArray("Range") : nullptr;
  const float defaults[4] = {-100, 100, -100, 100};
  // Range holds the a* minimum and maximum, then the b* minimum and maximum; when absent, both
  // axes span -100..100.
  for (int i = 0; i < 4; ++i) range_[i] = range ? range->GetNumber(i) : defaults[i];
  return true;
}

void CPDF_LabCS::DefaultComponentValue(int index, float& value, float& minimum,
                                       float& maximum) const {
  // Index 0 (lightness) and any index outside 1..2 get the fixed 0..100 range.
  if (index <= 0 || index > 2) {
    minimum = 0;
    maximum = 100;
    value = 0;
    return;
  }
  // Indices 1 and 2 take their pair from range_. The default 0 is clamped into it, so a range of
  // 10..50 makes the default value 10.
  minimum = range_[2 * (index - 1)];
  maximum = range_[2 * (index - 1) + 1];
  value = 0;
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
}

bool CPDF_LabCS::ToRGB(const float* components, float& r, float& g, float& b) const {
  const float lightness = components[0], a = components[1], bb = components[2];
  // Each of m, l and n is cubed above the threshold and mapped linearly below it. For lightness
  // 100 with a = b = 0, m = l = n = 1, which gives x 0.957, y 1 and z 1.0889.
  const float m = (lightness + 16) / 116;
  const float l = m + a / 500;
  const float n = m - bb / 200;
  const float x = l >= 0.2069f ? 0.957f * l * l * l : (l - 0.1379f) * 0.12289794f;
  const float y = m >= 0.2069f ? m * m * m : (m - 0.1379f) * 0.12842f;
  const float z = n >= 0.2069f ? 1.0889f * n * n * n : (n - 0.1379f) * 0.13983653f;
  PDF_XYZToSRGB(x, y, z, r, g, b);
  return true;
}

void CPDF_LabCS::ConvertImageRow(uint8_t* destination, const uint8_t* source, int pixels, int width,
                                 int height, bool mask) const {
  (void)width;
  (void)height;
  (void)mask;
  for (int p = 0; p < pixels; ++p, source += 3, destination += 3) {
    // A lightness byte is scaled to 0..100 and the a and b bytes are centred on 128. For example,
    // bytes 255, 128, 128 give lightness 100, a 0, b 0.
    const float components[3] = {source[0] * 100 / 255.0f, source[1] - 128.0f, source[2] - 128.0f};
    float r = 0, g = 0, b = 0;
    ToRGB(components, r, g, b);
    // Output is written blue first, matching the order CalRGB uses for its masked rows.
    destination[0] = PDF_UnitToByte(b);
    destination[1] = PDF_UnitToByte(g);
    destination[2] = PDF_UnitToByte(r);
  }
}

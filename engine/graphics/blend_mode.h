#ifndef GRAPHICS_BLEND_MODE_H_
#define GRAPHICS_BLEND_MODE_H_

#include <cstdint>

// Blend modes of the PDF imaging model; 12-20 are unassigned and composite as Normal.
enum QX_BlendMode : int {
  QX_BLEND_NORMAL = 0,
  QX_BLEND_MULTIPLY = 1,
  QX_BLEND_SCREEN = 2,
  QX_BLEND_OVERLAY = 3,
  QX_BLEND_DARKEN = 4,
  QX_BLEND_LIGHTEN = 5,
  QX_BLEND_COLORDODGE = 6,
  QX_BLEND_COLORBURN = 7,
  QX_BLEND_HARDLIGHT = 8,
  QX_BLEND_SOFTLIGHT = 9,
  QX_BLEND_DIFFERENCE = 10,
  QX_BLEND_EXCLUSION = 11,
  QX_BLEND_NONSEPARABLE = 21,
  QX_BLEND_HUE = 21,
  QX_BLEND_SATURATION = 22,
  QX_BLEND_COLOR = 23,
  QX_BLEND_LUMINOSITY = 24,
};

// 255 x D(b / 255) of the soft-light function, indexed by the backdrop byte.
extern const uint8_t QX_SoftLightTable[256];

struct QX_RgbTriple {
  int red;
  int green;
  int blue;
};

// Separable blend of one 8-bit channel; unknown codes give the source value.
int QX_BlendChannel(int blend_mode, int backdrop, int source);

// Non-separable blend of two pixels stored blue, green, red; `result` receives blue, green, red.
void QX_BlendNonSeparable(int blend_mode, const uint8_t* source, const uint8_t* backdrop,
                          int* result);
// The same on CMYK pixels through their complements; `result` receives C, M, Y, K.
void QX_BlendNonSeparableCmyk(int blend_mode, const uint8_t* source, const uint8_t* backdrop,
                              int* result);

int QX_Lum(const QX_RgbTriple& color);
QX_RgbTriple QX_ClipColor(const QX_RgbTriple& color);
QX_RgbTriple QX_SetLum(const QX_RgbTriple& color, int lum);
int QX_Sat(const QX_RgbTriple& color);
QX_RgbTriple QX_SetSat(const QX_RgbTriple& color, int sat);

#endif  // GRAPHICS_BLEND_MODE_H_

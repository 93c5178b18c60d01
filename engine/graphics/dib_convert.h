#ifndef GRAPHICS_DIB_CONVERT_H_
#define GRAPHICS_DIB_CONVERT_H_

#include <cstdint>

#include "graphics/base_deps.h"
#include "graphics/dib_bitmap.h"

// CMYK to RGB without a colour profile. The codec library installs its sampled characterisation;
// until it does, the plain complement rule r = (255 - c) * (255 - k) / 255 stands in.
typedef void (*QX_CmykToRgbBytesFunc)(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r,
                                      uint8_t* g, uint8_t* b);
void QX_SetCmykToRgbConverter(QX_CmykToRgbBytesFunc func);
void QX_CmykToRgbBytes(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g,
                       uint8_t* b);

// Gray level of an RGB colour: (30 R + 59 G + 11 B) / 100.
inline int QX_GrayOfRgb(int r, int g, int b) { return (r * 30 + g * 59 + b * 11) / 100; }

// Writes a width x height region of `source` starting at (src_left, src_top) into `dest_buf` in
// `dest_format`. Palette destinations receive a new 256-entry palette in *out_palette, which the
// caller frees with QX_Free. `icc_transform` (null for none) converts colours through a profile
// when the codec library's colour management is reachable.
bool QX_ConvertBuffer(int dest_format, uint8_t* dest_buf, int dest_pitch, int width, int height,
                      const CQX_DIBSource* source, int src_left, int src_top,
                      uint32_t** out_palette, void* icc_transform);

// A BITMAPINFO (header and palette) for the bitmap, in little-endian bytes.
CQX_ByteStr QX_BuildBitmapInfo(const CQX_DIBSource* bitmap);

// A matrix in fixed point with 2^bits as one.
struct QX_FixedMatrix {
  QX_FixedMatrix(const CQX_Matrix2x3& matrix, int bits);
  int a, b, c, d, e, f;
  int base;
};

#endif  // GRAPHICS_DIB_CONVERT_H_

// Image attributes that the readers fill and the writers consult; owned by the caller.
#ifndef CODEC_IMAGE_ATTRIBUTES_H_
#define CODEC_IMAGE_ATTRIBUTES_H_

#include <cstdint>

#include "base/byte_string.h"

class CCodec_ExifStore;

struct CCodec_ImageAttributes {
  int32_t x_resolution = -1;  // pixels per unit; -1 = not given
  int32_t y_resolution = -1;
  float aspect_ratio = 0;
  int16_t resolution_unit = 0;  // 0 none, 1 inch, 2 centimetre, 3 metre
  CQX_ByteStr author;
  // "year:month:day hour:minute:second", zero-padded; not terminated when all 20 bytes are used.
  char date_time[20] = {};
  int32_t frame_left = 0;
  int32_t frame_top = 0;
  uint32_t unused[2] = {};
  int32_t bmp_compression = 0;
  CCodec_ExifStore* exif = nullptr;
};

#endif  // CODEC_IMAGE_ATTRIBUTES_H_

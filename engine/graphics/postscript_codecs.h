#ifndef GRAPHICS_POSTSCRIPT_CODECS_H_
#define GRAPHICS_POSTSCRIPT_CODECS_H_

#include <cstdint>

class CQX_DIBSource;

// The PostScript writer's way to the codec modules of the graphics module's codec module
// manager. Each encoder answers true with a buffer the caller frees with QX_Free, or false when
// the module is missing or failed; the writer then goes without that compression.
bool QX_PSFlateEncode(const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* out_size);
bool QX_PSRunLengthEncode(const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* out_size);
bool QX_PSAscii85Encode(const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* out_size);
// CCITT Group 4 of packed 1-bit rows.
bool QX_PSFaxEncode(const uint8_t* rows, int width, int height, int pitch, uint8_t** out,
                    uint32_t* out_size);
bool QX_PSJpegEncode(const CQX_DIBSource* bitmap, int quality, uint8_t** out, uint32_t* out_size);
// Sends one colour through an ICC transform in place; false when that cannot be done.
bool QX_PSTranslateColor(void* icc_transform, uint8_t* color);

#endif  // GRAPHICS_POSTSCRIPT_CODECS_H_

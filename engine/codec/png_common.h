// Pieces shared by the PNG reader, writer and push decoder: error routing and engine memory.
#ifndef CODEC_PNG_COMMON_H_
#define CODEC_PNG_COMMON_H_

#include <png.h>

#include <cstdint>

#include "codec/image_attributes.h"

namespace codec_png {

// Largest block libpng itself ever needs: a row of a 1,000,000-pixel-wide image (libpng's own width
// limit) at 8 bytes a pixel, with room to spare. Lengths read from the file that ask for more are
// refused here, since libpng only warns about them before allocating.
constexpr uint64_t kLibpngBlockMax = 16u << 20;

// Largest block one chunk (or its decompressed text or profile) may claim from untrusted data.
constexpr uint64_t kChunkMallocMax = 8000000;

// Copies the message (at most 255 characters) into the error text and long-jumps.
void ErrorFunction(png_structp png, png_const_charp message);
void WarningFunction(png_structp png, png_const_charp message);
png_voidp Allocate(png_structp png, png_alloc_size_t size);
void Free(png_structp png, png_voidp block);

// Raises an error with one of the module's own messages.
[[noreturn]] void Raise(png_structp png, const char* message);

void SetErrorText(char* error_text, const char* message);

// Fills resolution, date-time and author from pHYs, tIME and text chunks.
void ReadAttributes(png_structp png, png_infop info, CCodec_ImageAttributes* attributes);

// Whether key matches name over the shorter of the two lengths.
bool KeyMatches(const char* key, const char* name);

}  // namespace codec_png

#endif  // CODEC_PNG_COMMON_H_

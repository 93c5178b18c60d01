// TIFF reading and writing through libtiff running on the engine's streams.
#ifndef CODEC_TIFF_MODULE_H_
#define CODEC_TIFF_MODULE_H_

#include <cstddef>
#include <cstdint>

#include "base/memory_manager.h"
#include "codec/codec_interfaces.h"
#include "codec/image_attributes.h"

class IQX_FileRead;
class IQX_FileStream;
class CQX_DIBitmap;
struct CCodec_TiffContext;

class CCodec_TiffModule : public ICodec_TiffModule, public CQX_Object {
 public:
  CCodec_TiffContext* CreateDecoder(IQX_FileRead* stream) override;
  int GetFrameCount(CCodec_TiffContext* context, int* count) override;
  int LoadFrameInfo(CCodec_TiffContext* context, int frame, uint32_t* width, uint32_t* height,
                    uint32_t* components, uint16_t* bits_per_component,
                    CCodec_ImageAttributes* attributes) override;
  int Decode(CCodec_TiffContext* context, CQX_DIBitmap* bitmap) override;
  void DestroyDecoder(CCodec_TiffContext* context) override;
  int EncodeFrames(IQX_FileStream* stream, CQX_DIBitmap** bitmaps, int count,
                   CCodec_ImageAttributes** attributes) override;
  CCodec_TiffContext* CreateEncoder(IQX_FileStream* stream, int page_count) override;
  int EncodeFrame(CCodec_TiffContext* context, CQX_DIBitmap* bitmap,
                  CCodec_ImageAttributes* attributes) override;
  void DestroyEncoder(CCodec_TiffContext* context) override;
};

// Memory routines of the TIFF module's own buffers and, in the builds that link our libtiff, of
// libtiff's (tiff_memory.cpp).
void* Codec_TiffMalloc(size_t size);
void* Codec_TiffRealloc(void* pointer, size_t size);
void Codec_TiffFree(void* pointer);
void Codec_TiffMemSet(void* pointer, int value, size_t size);
void Codec_TiffMemCopy(void* destination, const void* source, size_t size);
int Codec_TiffMemCompare(const void* a, const void* b, size_t size);

// libtiff's RGBA reader calls this for each CMYK pixel: through the context's profile when the
// file has one, else through the built-in conversion. 0 for a null context.
int Codec_TiffCmykToRgb(CCodec_TiffContext* context, uint8_t c, uint8_t m, uint8_t y, uint8_t k,
                        uint8_t* red, uint8_t* green, uint8_t* blue);

#endif  // CODEC_TIFF_MODULE_H_

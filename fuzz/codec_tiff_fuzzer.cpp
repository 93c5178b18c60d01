// Every directory of a TIFF, through each bitmap format the readers serve.
#include <cstddef>
#include <cstdint>

#include "base/memory_stream.h"
#include "codec/exif_store.h"
#include "codec/tiff_module.h"
#include "graphics/dib_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto* stream =
      new CQX_MemoryStream(const_cast<uint8_t*>(data), static_cast<int>(size), false, nullptr);
  CCodec_TiffModule module;
  CCodec_TiffContext* context = module.CreateDecoder(stream);
  if (context) {
    int count = 0;
    module.GetFrameCount(context, &count);
    for (int frame = 0; frame < count && frame < 4; ++frame) {
      CCodec_ExifStore store;
      CCodec_ImageAttributes attributes;
      attributes.exif = &store;
      uint32_t width = 0, height = 0, components = 0;
      uint16_t bits = 0;
      if (!module.LoadFrameInfo(context, frame, &width, &height, &components, &bits, &attributes))
        continue;
      // Keep the work bounded: a header may describe far more pixels than the input holds.
      if (static_cast<uint64_t>(width) * height > (1u << 18)) continue;
      for (int format : {QX_DIB_Argb, QX_DIB_Rgb, QX_DIB_8bppRgb, QX_DIB_1bppRgb}) {
        CQX_DIBitmap bitmap;
        if (bitmap.Create(static_cast<int>(width), static_cast<int>(height), format))
          module.Decode(context, &bitmap);
      }
    }
    module.DestroyDecoder(context);
  }
  stream->Release();
  return 0;
}

// JPEG data through the header reader, the line decoder (with a down-scale) and the push reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory_manager.h"
#include "codec/exif_store.h"
#include "codec/jpeg_module.h"

// The header is read first; its width, height and component count then size every later step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  CCodec_JpegModule module;
  int width = 0, height = 0, components = 0, bits = 0, transform = 0;
  uint8_t* icc = nullptr;
  uint32_t icc_size = 0;
  CCodec_ExifStore exif;
  CCodec_ImageAttributes attributes;
  attributes.exif = &exif;
  if (!module.LoadInfo(data, static_cast<uint32_t>(size), &width, &height, &components, &bits,
                       &transform, &icc, &icc_size, &attributes)) {
    return 0;
  }
  // Only the header values are needed after this, so the ICC buffer that LoadInfo filled is freed
  // at once.
  QX_Free(icc, 0);
  // Huge images only cost time here; the decoder itself accepts them.
  if (static_cast<int64_t>(width) * height > (1 << 22)) return 0;
  // The scanline decoder works on its own copy of the input.
  std::vector<uint8_t> copy(data, data + size);
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(
      copy.data(), static_cast<uint32_t>(copy.size()), width, height, 0, data[size - 1] & 1);
  if (decoder) {
    // Every row is decoded at full size, stopping at the first row that fails.
    for (int y = 0; y < height; ++y) {
      if (!decoder->GetScanline(y)) break;
    }
    // Down-scaling to about a third, e.g. 100 by 10 becomes 34 by 4, after which GetHeight gives
    // the scaled height.
    decoder->DownScale(width / 3 + 1, height / 3 + 1);
    for (int y = 0; y < decoder->GetHeight(); ++y) {
      if (!decoder->GetScanline(y)) break;
    }
    delete decoder;
  }
  void* context = module.StartProgressive();
  if (context) {
    // The push reader gets the first half, e.g. 4 of 9 bytes; a header result of 2 is taken as a
    // call for more input, and only then are the other 5 given.
    size_t half = size / 2;
    module.InputData(context, data, static_cast<uint32_t>(half));
    if (module.ReadHeader(context, &width, &height, &components, &attributes) == 2) {
      module.InputData(context, data + half, static_cast<uint32_t>(size - half));
    }
    if (module.ReadHeader(context, &width, &height, &components, &attributes) == 0 &&
        module.StartScanline(context, 1)) {
      // Each row holds width times components bytes, plus 16 spare.
      std::vector<uint8_t> row(static_cast<size_t>(width) * components + 16);
      for (int y = 0; y < height; ++y) {
        if (!module.ReadScanline(context, row.data())) break;
      }
    }
    // The context is finished whatever the header reads returned.
    module.FinishProgressive(context);
  }
  return 0;
}

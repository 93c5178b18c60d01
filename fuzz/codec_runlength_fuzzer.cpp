// Run-length data read line by line, forwards, backwards and through the cache.
#include <cstddef>
#include <cstdint>

#include "codec/basic_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Width runs from 1 to 256 and height from 1 to 32.
  const int width = data[0] + 1;
  const int height = data[1] % 32 + 1;
  CCodec_BasicModule module;
  ICodec_ScanlineDecoder* decoder =
      module.CreateRunLengthDecoder(data + 2, static_cast<uint32_t>(size - 2), width, height, 1, 8);
  if (!decoder) return 0;
  for (int y = 0; y < height; ++y) decoder->GetScanline(y);
  // The down-scale keeps the same size.
  decoder->DownScale(width, height);
  decoder->SkipToScanline(height / 2, nullptr);
  // The second pass goes backwards over every other row, e.g. height 5 reads rows 4, 2 and 0.
  for (int y = height - 1; y >= 0; y -= 2) decoder->GetScanline(y);
  delete decoder;
  return 0;
}

// Flate data with predictor parameters taken from the first bytes, through the one-shot and the
// line decoder.
#include <cstddef>
#include <cstdint>

#include "base/memory_manager.h"
#include "codec/flate_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // Predictor 0 to 15, 1 to 5 colours, a bit depth from the table, 1 to 256 columns and 1 to 64
  // rows, so the parameter bytes cover every such value.
  const int predictor = data[0] % 16;
  const int colors = data[1] % 5 + 1;
  static const int kBits[] = {1, 2, 4, 8, 16};
  const int bits = kBits[data[2] % 5];
  const int columns = data[3] + 1;
  const int height = data[4] % 64 + 1;
  const uint8_t* source = data + 5;
  // The size check leaves at least one source byte.
  const uint32_t source_size = static_cast<uint32_t>(size - 5);
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  module.DecodeFlateOrLzw(false, source, source_size, false, predictor, colors, bits, columns, 0,
                          &out, &out_size);
  QX_Free(out, 0);
  ICodec_ScanlineDecoder* decoder =
      module.CreateDecoder(source, source_size, columns, height, colors, bits, predictor, 0, 0, 0);
  if (decoder) {
    // The decoder is scaled down to its own full size before reading.
    decoder->DownScale(columns, height);
    // Every third row is read, then row 0 again.
    for (int y = 0; y < height; y += 3) decoder->GetScanline(y);
    decoder->GetScanline(0);
    delete decoder;
  }
  return 0;
}

// CCITT fax data with every option combination the first byte picks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory_manager.h"
#include "codec/fax_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The low two bits of the first byte pick k: 0 gives -1, 1 gives 0, 2 gives 1 and 3 gives 2.
  const int k = (data[0] & 3) == 0 ? -1 : (data[0] & 3) - 1;
  // The second byte times eight plus the top three bits of the first byte gives 1 to 2048 columns.
  const int columns = 1 + data[1] * 8 + (data[0] >> 5);
  const int rows = 1 + data[2] % 64;
  const uint8_t* source = data + 3;
  const uint32_t source_size = static_cast<uint32_t>(size - 3);
  CCodec_FaxModule module;
  ICodec_ScanlineDecoder* decoder = module.CreateDecoder(
      source, source_size, columns, rows, k, data[0] & 4, data[0] & 8, data[0] & 16, 0, 0);
  if (decoder) {
    // After every row, row 0 is read again, which makes the decoder go back to the start.
    for (int y = 0; y < rows; ++y) decoder->GetScanline(y);
    decoder->GetScanline(0);
    delete decoder;
  }
  // One bit per pixel, with whole bytes per row: 9 columns take 2 bytes.
  std::vector<uint8_t> image(static_cast<size_t>((columns + 7) / 8) * rows);
  int bit_position = 0;
  Codec_FaxG4Decode(source, source_size, &bit_position, image.data(), columns, rows, 0);
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  // out is freed only when Encode reports success.
  if (module.Encode(image.data(), columns, rows, (columns + 7) / 8, &out, &out_size)) {
    QX_Free(out, 0);
  }
  return 0;
}

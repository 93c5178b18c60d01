// LZW data with either early-change setting and a predictor.
#include <cstddef>
#include <cstdint>

#include "base/memory_manager.h"
#include "codec/flate_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte's low bit picks early change.
  const bool early_change = data[0] & 1;
  // Bit 1 picks 12, else bit 2 picks 2, else 1; e.g. a first byte of 6 gives 12 and 4 gives 2.
  const int predictor = data[0] & 2 ? 12 : (data[0] & 4 ? 2 : 1);
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t out_size = 0;
  module.DecodeFlateOrLzw(true, data + 1, static_cast<uint32_t>(size - 1), early_change, predictor,
                          3, 8, 7, 0, &out, &out_size);
  QX_Free(out, 0);
  return 0;
}

// Embedded CMap text: parse it, then decode the same bytes as a shown string through the result.
#include <cstddef>
#include <cstdint>

#include "pdf/cmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CPDF_CodeToCIDMap map;
  map.LoadFromStream(data, static_cast<uint32_t>(size));
  uint32_t offset = 0;
  uint8_t out[4];
  while (offset < size) {
    uint32_t code = map.NextCode(data, static_cast<uint32_t>(size), &offset);
    map.CIDOfCode(code);
    map.AppendCode(out, code);
  }
  map.CountCodes(data, static_cast<uint32_t>(size));
  return 0;
}

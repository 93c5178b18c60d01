// Reads arbitrary SIZ marker segment bodies and finalizes what they describe.
#include <cstddef>
#include <cstdint>

#include "jpx/j2k_siz_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  siz_params siz;
  try {
    if (siz.read_marker(0xFF51, static_cast<QX_INT32>(size), data, 0)) siz.finalize();
  } catch (int) {
  }
  return 0;
}

// ToUnicode CMaps: parse, then look up and reverse-look-up the codes the input itself spells.
#include <cstddef>
#include <cstdint>

#include "pdf/to_unicode_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CPDF_ToUnicodeTable table;
  table.Load(data, static_cast<uint32_t>(size), nullptr);
  for (size_t i = 0; i + 1 < size && i < 4096; i += 2) {
    const uint32_t code = (static_cast<uint32_t>(data[i]) << 8) | data[i + 1];
    CQX_WideStr text = table.Lookup(code);
    table.Lookup(code << 16 | code);
    if (!text.IsEmpty()) table.ReverseLookup(text[0]);
  }
  return 0;
}

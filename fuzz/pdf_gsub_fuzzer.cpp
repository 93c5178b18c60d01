// OpenType GSUB tables: load, then ask for the vertical form of every glyph the table could name.
#include <cstddef>
#include <cstdint>

#include "pdf/gsub_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CQX_CTTGSUBTable table;
  if (!table.Load(data, static_cast<uint32_t>(size))) return 0;
  for (uint32_t glyph = 0; glyph < 512; ++glyph) {
    uint32_t substitute = 0;
    table.VerticalGlyph(glyph, &substitute);
  }
  return 0;
}

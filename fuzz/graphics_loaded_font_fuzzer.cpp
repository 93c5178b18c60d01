// Font files read through a stream (CQX_LoadedFont::LoadFile): FreeType pulls the bytes through
// the stream's callbacks while it reads the tables and the glyphs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/memory_stream.h"
#include "graphics/graphics_module.h"
#include "graphics/loaded_font.h"
#include "graphics/path_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x100000) return 0;
  if (!CQX_GraphicsModule::Get()) CQX_GraphicsModule::Create();
  auto* copy = static_cast<uint8_t*>(QX_Allocate(size, 0));
  std::memcpy(copy, data, size);
  IQX_MemoryStream* stream = QX_NewMemoryStreamOver(copy, static_cast<int>(size), true);
  {
    CQX_LoadedFont font;
    if (font.LoadFile(stream) && font.face) {
      const long glyphs = font.face->num_glyphs < 16 ? font.face->num_glyphs : 16;
      for (long g = 0; g < glyphs; ++g) {
        font.GetGlyphWidth(static_cast<uint32_t>(g));
        delete font.LoadGlyphPath(static_cast<uint32_t>(g), 500);
      }
    }
  }
  stream->Release();
  return 0;
}

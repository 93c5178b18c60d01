// Font programs from documents: face creation, widths and outlines with synthetic italic and bold,
// and the collection header read for system fonts.
#include <cstddef>
#include <cstdint>

#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"
#include "graphics/loaded_font.h"
#include "graphics/path_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x1000000) return 0;
  if (!CQX_GraphicsModule::Get()) CQX_GraphicsModule::Create();
  QX_GetCollectionFaceIndex(data, (uint32_t)size, (uint32_t)data[0] << 4);
  CQX_LoadedFont font;
  if (!font.LoadEmbedded(data + 1, (uint32_t)(size - 1))) return 0;
  if (data[0] & 1) {
    font.subst_font = new CQX_FontSubstitution;
    font.subst_font->italic_angle = -(data[0] % 40);
    font.subst_font->weight = 400 + (data[0] & 0xF0) * 4;
    font.subst_font->charset = (data[0] & 2) ? 128 : 0;
  }
  const long glyphs = font.face->num_glyphs < 32 ? font.face->num_glyphs : 32;
  for (long g = 0; g < glyphs; ++g) {
    font.GetGlyphWidth((uint32_t)g);
    delete font.LoadGlyphPath((uint32_t)g, 500);
  }
  return 0;
}

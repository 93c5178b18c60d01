#ifndef GRAPHICS_BUILTIN_FONTS_H_
#define GRAPHICS_BUILTIN_FONTS_H_

#include <cstdint>

// The sixteen font programs the engine carries: 0-13 the standard PDF fonts as bare CFF, 14 the
// serif and 15 the sans synthesis face, variable TrueType faces with a weight and a width axis.
// Made at build time from the installed free fonts.
struct QX_BuiltinFontData {
  const uint8_t* data;
  uint32_t size;
};

extern const QX_BuiltinFontData g_QXBuiltinFonts[16];

#endif  // GRAPHICS_BUILTIN_FONTS_H_

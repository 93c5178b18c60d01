#ifndef GRAPHICS_GLYPH_POSITION_H_
#define GRAPHICS_GLYPH_POSITION_H_

#include <cstdint>

// One glyph of a run as the text renderers hand it to a device: where its origin lands and how
// its outline must be adjusted (synthetic width fitting and the like).
struct QX_GlyphPosition {
  uint32_t m_GlyphIndex = 0;
  float m_OriginX = 0;
  float m_OriginY = 0;
  int m_GlyphWidth = 0;
  bool m_bGlyphAdjust = false;
  float m_AdjustMatrix[4] = {1, 0, 0, 1};
};

#endif  // GRAPHICS_GLYPH_POSITION_H_

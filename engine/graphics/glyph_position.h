#ifndef GRAPHICS_GLYPH_POSITION_H_
#define GRAPHICS_GLYPH_POSITION_H_

#include <cstdint>

// One glyph of a run as the text renderers hand it to a device: where its origin lands and how
// its outline must be adjusted (synthetic width fitting and the like).
struct QX_GlyphPosition {
  uint32_t glyph_index = 0;
  float origin_x = 0;
  float origin_y = 0;
  int glyph_width = 0;
  bool glyph_adjust = false;
  float adjust_matrix[4] = {1, 0, 0, 1};
};

#endif  // GRAPHICS_GLYPH_POSITION_H_

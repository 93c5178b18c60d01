// The glyphs that Japanese substitute faces draw upright where vertical text needs them turned or
// moved, with the matrix that maps the upright glyph's box onto the vertical one's.
#ifndef PDF_ROTATED_GLYPH_TABLE_H_
#define PDF_ROTATED_GLYPH_TABLE_H_

#include <cstdint>

// {CID, a, b, c, d, e, f}; a byte with the top bit set is (byte - 255) / 127, others byte / 127,
// and e, f are offsets in thousandths. Sorted by CID.
struct CPDF_RotatedGlyph {
  uint16_t cid;
  uint8_t a, b, c, d, e, f;
};

extern const CPDF_RotatedGlyph kPdfRotatedGlyphs[];
extern const int kPdfRotatedGlyphCount;

// The row of the CID, or null.
const CPDF_RotatedGlyph* PDF_FindRotatedGlyph(uint16_t cid);

#endif  // PDF_ROTATED_GLYPH_TABLE_H_

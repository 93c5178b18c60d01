// The generated encoding tables behind font_encodings.cpp (see gen_font_encodings.py).
#ifndef PDF_FONT_ENCODING_DATA_H_
#define PDF_FONT_ENCODING_DATA_H_

#include <cstdint>

struct PDF_GlyphNameEntry {
  const char* name;
  uint16_t unicode;
};

// Index 1..7: names of codes 32..255 (24..255 for PDFDocEncoding); null = undefined.
extern const char* const* const kPdfEncodingNames[8];
// Index 1..8: Unicode values of codes 0..255; row 0 is unused.
extern const uint16_t kPdfEncodingUnicode[9][256];
// Sorted by name, byte order.
extern const PDF_GlyphNameEntry kPdfGlyphList[];
extern const int kPdfGlyphListCount;

#endif  // PDF_FONT_ENCODING_DATA_H_

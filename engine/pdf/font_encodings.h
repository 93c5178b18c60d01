// The predefined simple-font encodings: glyph names and Unicode values per code, and the
// searches between charmap codes and Unicode that the fonts make while building glyph maps.
#ifndef PDF_FONT_ENCODINGS_H_
#define PDF_FONT_ENCODINGS_H_

#include <cstdint>

enum PDF_PredefinedEncoding {
  PDFFONT_ENCODING_BUILTIN = 0,
  PDFFONT_ENCODING_WINANSI = 1,
  PDFFONT_ENCODING_MACROMAN = 2,
  PDFFONT_ENCODING_MACEXPERT = 3,
  PDFFONT_ENCODING_STANDARD = 4,
  PDFFONT_ENCODING_ADOBE_SYMBOL = 5,
  PDFFONT_ENCODING_ZAPFDINGBATS = 6,
  PDFFONT_ENCODING_PDFDOC = 7,
  PDFFONT_ENCODING_MS_SYMBOL = 8,
};

// Four-character charmap tags as the font programs' charmaps report them.
constexpr uint32_t QX_CharmapTag(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(d));
}
constexpr uint32_t kCharmapAdobeStandard = QX_CharmapTag('A', 'D', 'O', 'B');
constexpr uint32_t kCharmapAppleRoman = QX_CharmapTag('a', 'r', 'm', 'n');
constexpr uint32_t kCharmapAdobeLatin1 = QX_CharmapTag('l', 'a', 't', '1');
constexpr uint32_t kCharmapAdobeExpert = QX_CharmapTag('A', 'D', 'B', 'E');
constexpr uint32_t kCharmapAdobeCustom = QX_CharmapTag('A', 'D', 'B', 'C');
constexpr uint32_t kCharmapMsSymbol = QX_CharmapTag('s', 'y', 'm', 'b');
constexpr uint32_t kCharmapUnicode = QX_CharmapTag('u', 'n', 'i', 'c');

// Encodings 1..7, codes 0..255; null for an undefined code or an unknown encoding.
const char* PDF_GlyphNameFromCode(int encoding, uint32_t code);
// Encodings 1..8: 256 Unicode values, 0 for an undefined code; null for others.
const uint16_t* PDF_UnicodeTableOfEncoding(int encoding);
// Only the code's low byte indexes a table; an unknown tag gives 0.
uint16_t PDF_UnicodeFromCharmapCode(uint32_t tag, uint32_t code);
// The first code 0..255 whose Unicode value is `unicode`; 0 when there is none.
uint32_t PDF_CharCodeFromUnicode(uint32_t tag, uint32_t unicode);
// The Unicode value a glyph name stands for (glyph list, "uniXXXX", "uXXXX[XX]", ".suffix"
// variants); 0 when the name says nothing.
uint32_t PDF_UnicodeFromGlyphName(const char* name);
uint32_t PDF_GlyphNameToUnicode(const char* name);

#endif  // PDF_FONT_ENCODINGS_H_

/*
 * Checks the built-in font encoding tables in four directions: code to glyph name, code to Unicode
 * through a per-encoding table, Unicode back to a code through a charmap tag, and glyph name to
 * Unicode. The tests share no state. Each one drives a table of cases through one lookup function
 * and reports the encoding and code of any mismatch.
 */
#include "pdf/font_encodings.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Turns a missing name into the text "(null)", so absent entries sit in the same case table as
// real names and print readably when a check fails.
std::string NameOf(int encoding, uint32_t code) {
  const char* name = PDF_GlyphNameFromCode(encoding, code);
  return name ? name : "(null)";
}

// Where possible, each defined code is paired with an undefined neighbour, for example PDFDoc 0x18
// against 0x17. The cases also cover an encoding value of 0, the MS symbol encoding and code 256,
// one past the 8-bit range, and all three must yield no name.
TEST(FontEncodingsTest, GlyphNamesOfTheEncodings) {
  struct Case {
    int encoding;
    uint32_t code;
    const char* name;
  } cases[] = {
      {PDFFONT_ENCODING_PDFDOC, 0x18, "breve"},
      {PDFFONT_ENCODING_PDFDOC, 0x17, "(null)"},
      {PDFFONT_ENCODING_WINANSI, 31, "(null)"},
      {PDFFONT_ENCODING_WINANSI, 0x7F, "bullet"},
      {PDFFONT_ENCODING_WINANSI, 0x9D, "bullet"},
      {PDFFONT_ENCODING_WINANSI, 0x80, "Euro"},
      {PDFFONT_ENCODING_WINANSI, 0xA0, "space"},
      {PDFFONT_ENCODING_MACROMAN, 0xDB, "currency"},
      {PDFFONT_ENCODING_PDFDOC, 0x80, "bullet3"},
      {PDFFONT_ENCODING_PDFDOC, 0x99, "Zcaron2"},
      {PDFFONT_ENCODING_PDFDOC, 0x9E, "zcaron2"},
      {PDFFONT_ENCODING_PDFDOC, 0xA0, "Euro"},
      {PDFFONT_ENCODING_PDFDOC, 0x7F, "(null)"},
      {PDFFONT_ENCODING_PDFDOC, 0xAD, "(null)"},
      {PDFFONT_ENCODING_STANDARD, 0xE1, "AE"},
      {PDFFONT_ENCODING_STANDARD, 0x80, "(null)"},
      {PDFFONT_ENCODING_MACEXPERT, 0x27, "Acutesmall"},
      {PDFFONT_ENCODING_ADOBE_SYMBOL, 0x41, "Alpha"},
      {PDFFONT_ENCODING_ZAPFDINGBATS, 0x21, "a1"},
      {0, 0x41, "(null)"},
      {PDFFONT_ENCODING_MS_SYMBOL, 0x41, "(null)"},
      {PDFFONT_ENCODING_WINANSI, 256, "(null)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameOf(c.encoding, c.code), c.name) << c.encoding << " " << c.code;
}

TEST(FontEncodingsTest, DefinedEntriesPerEncoding) {
  // MacExpertEncoding: the published vector defines 165 codes.
  const int expected[] = {0, 224, 223, 165, 149, 189, 202, 229};
  // expected is indexed directly by encoding number, so slot 0 is never read. For each of
  // encodings 1 to 7, the inner loop counts the non-null names over all 256 codes.
  for (int encoding = 1; encoding <= 7; ++encoding) {
    int defined = 0;
    for (uint32_t code = 0; code < 256; ++code)
      defined += PDF_GlyphNameFromCode(encoding, code) != nullptr;
    EXPECT_EQ(defined, expected[encoding]) << encoding;
  }
}

TEST(FontEncodingsTest, UnicodeTablesAndCharmapSearches) {
  struct Case {
    int encoding;
    uint32_t code;
    uint16_t unicode;
  } cases[] = {
      {1, 0x80, 0x20AC}, {1, 0x92, 0x2019}, {7, 0x18, 0x2D8},  {7, 0x80, 0x2022}, {7, 0x92, 0x2122},
      {7, 0xA0, 0x20AC}, {3, 0x27, 0xF7B4}, {5, 0x60, 0xF8E5}, {8, 0x41, 0x391},  {8, 0x60, 0x203E},
      {6, 0x21, 0x2701}, {2, 0x8A, 0xE4},   {4, 0x27, 0x2019}, {1, 0x10, 0},
  };
  for (const Case& c : cases) {
    const uint16_t* table = PDF_UnicodeTableOfEncoding(c.encoding);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[c.code], c.unicode) << c.encoding << " " << c.code;
  }
  // Encoding numbers 0 and 9 lie on either side of those used above and yield no table.
  EXPECT_EQ(PDF_UnicodeTableOfEncoding(0), nullptr);
  EXPECT_EQ(PDF_UnicodeTableOfEncoding(9), nullptr);

  EXPECT_EQ(PDF_CharCodeFromUnicode(kCharmapAdobeLatin1, 0x20AC), 0x80u);
  EXPECT_EQ(PDF_CharCodeFromUnicode(kCharmapAppleRoman, 0xE4), 0x8Au);
  EXPECT_EQ(PDF_CharCodeFromUnicode(kCharmapMsSymbol, 0x391), 0x41u);
  EXPECT_EQ(PDF_CharCodeFromUnicode(kCharmapAdobeCustom, 0x2122), 0x92u);
  // A code above 16 bits comes back as its low 16 bits, so 0x12345 gives 0x2345. A Unicode value
  // absent from the charmap, or an unknown tag, yields 0.
  EXPECT_EQ(PDF_CharCodeFromUnicode(kCharmapUnicode, 0x12345), 0x2345u);
  EXPECT_EQ(PDF_CharCodeFromUnicode(kCharmapAdobeStandard, 0x4E00), 0u);
  EXPECT_EQ(PDF_CharCodeFromUnicode(QX_CharmapTag('x', 'x', 'x', 'x'), 0x41), 0u);

  // The reverse lookup takes 0x18A for the Apple Roman charmap and returns the same value that
  // table 2 holds for 0x8A. A plain encoding number such as 7 is also accepted as the charmap
  // argument.
  EXPECT_EQ(PDF_UnicodeFromCharmapCode(kCharmapAppleRoman, 0x18A), 0xE4);
  EXPECT_EQ(PDF_UnicodeFromCharmapCode(7, 0x18), 0x2D8);
  EXPECT_EQ(PDF_UnicodeFromCharmapCode(kCharmapUnicode, 0x4E00), 0x4E00);
  EXPECT_EQ(PDF_UnicodeFromCharmapCode(kCharmapAdobeCustom, 0x41), 0);
}

TEST(FontEncodingsTest, UnicodeOfGlyphNames) {
  // The cases show that a suffix after a dot is ignored and that uniXXXX needs upper-case hex.
  // Names that resolve to nothing, including .notdef and the empty string, give 0.
  struct Case {
    const char* name;
    uint32_t unicode;
  } cases[] = {
      {"A", 0x41},        {"Euro", 0x20AC},         {"A.sc", 0x41},      {"uni4E00", 0x4E00},
      {"uni4e00", 0},     {"uni4E00.vert", 0x4E00}, {"u1F600", 0x1F600}, {"u12", 0},
      {"a1", 0x2701},     {"Acutesmall", 0xF7B4},   {".notdef", 0},      {"", 0},
      {"nosuchglyph", 0}, {"zcaron", 0x17E},
  };
  for (const Case& c : cases) EXPECT_EQ(PDF_UnicodeFromGlyphName(c.name), c.unicode) << c.name;
  EXPECT_EQ(PDF_UnicodeFromGlyphName(nullptr), 0u);
  // The second entry point must agree on a plain name.
  EXPECT_EQ(PDF_GlyphNameToUnicode("B"), 0x42u);
}

}  // namespace

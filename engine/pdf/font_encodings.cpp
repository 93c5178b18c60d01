/*
 * Maps between character codes, glyph names and Unicode for the predefined simple-font encodings,
 * using the generated tables in font_encoding_data.h. Code lookups index those tables directly.
 * The charmap searches first turn a four-character tag into an encoding number. Glyph names are
 * tried as uniXXXX or uXXXX[XX] forms before a binary search of the sorted glyph list.
 */
#include "pdf/font_encodings.h"

#include <cstring>

#include "pdf/font_encoding_data.h"

const char* PDF_GlyphNameFromCode(int encoding, uint32_t code) {
  if (encoding < PDFFONT_ENCODING_WINANSI || encoding > PDFFONT_ENCODING_PDFDOC || code > 255)
    return nullptr;
  // The name rows start at code 24 for PDFDocEncoding and at 32 for the others, so WinAnsi code 65
  // reads entry 33, and codes below the start give null.
  const uint32_t first = encoding == PDFFONT_ENCODING_PDFDOC ? 24 : 32;
  if (code < first) return nullptr;
  return kPdfEncodingNames[encoding][code - first];
}

const uint16_t* PDF_UnicodeTableOfEncoding(int encoding) {
  if (encoding < PDFFONT_ENCODING_WINANSI || encoding > PDFFONT_ENCODING_MS_SYMBOL) return nullptr;
  return kPdfEncodingUnicode[encoding];
}

namespace {

// The predefined encoding of the four tags both searches know; 0 for others.
int EncodingOfTag(uint32_t tag) {
  switch (tag) {
    case kCharmapAdobeStandard: return PDFFONT_ENCODING_STANDARD;
    case kCharmapAppleRoman: return PDFFONT_ENCODING_MACROMAN;
    case kCharmapAdobeLatin1: return PDFFONT_ENCODING_WINANSI;
    case kCharmapAdobeExpert: return PDFFONT_ENCODING_MACEXPERT;
    default: return 0;
  }
}

}  // namespace

uint16_t PDF_UnicodeFromCharmapCode(uint32_t tag, uint32_t code) {
  if (tag == kCharmapUnicode) return static_cast<uint16_t>(code);
  const int encoding = tag == 7 ? PDFFONT_ENCODING_PDFDOC : EncodingOfTag(tag);
  // Only the low byte indexes the row, so code 0x141 reads entry 0x41.
  return encoding ? kPdfEncodingUnicode[encoding][code & 0xFF] : 0;
}

uint32_t PDF_CharCodeFromUnicode(uint32_t tag, uint32_t unicode) {
  if (tag == kCharmapUnicode) return unicode & 0xFFFF;
  int encoding = EncodingOfTag(tag);
  if (tag == kCharmapAdobeCustom) encoding = PDFFONT_ENCODING_PDFDOC;
  if (tag == kCharmapMsSymbol) encoding = PDFFONT_ENCODING_MS_SYMBOL;
  if (!encoding) return 0;
  // A linear scan that returns the lowest matching code, so a value found at code 0 cannot be told
  // apart from no match.
  for (uint32_t code = 0; code < 256; ++code) {
    if (kPdfEncodingUnicode[encoding][code] == unicode) return code;
  }
  return 0;
}

namespace {

int UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `min`..`max` upper-case hex digits that end the name or stop at a '.'; -1 otherwise.
int32_t ReadHexValue(const char* text, int min, int max) {
  int32_t value = 0;
  int count = 0;
  while (count < max) {
    const int digit = UpperHexDigit(text[count]);
    if (digit < 0) break;
    value = value * 16 + digit;
    ++count;
  }
  // The digits must end the name or stop at a '.', so "uni0041.sc" gives 0x41 but "uni00410042"
  // gives -1; lower-case hex never matches.
  if (count < min || (text[count] != '\0' && text[count] != '.')) return -1;
  return value;
}

uint32_t LookupGlyphList(const char* name, size_t length) {
  int low = 0;
  int high = kPdfGlyphListCount - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const char* entry = kPdfGlyphList[middle].name;
    int order = std::strncmp(entry, name, length);
    // A glyph-list name that only starts with the prefix sorts after it, so for "A.sc" with length
    // 1 the entry "AE" is passed over and only "A" matches.
    if (order == 0 && entry[length] != '\0') order = 1;
    if (order == 0) return kPdfGlyphList[middle].unicode;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return 0;
}

}  // namespace

uint32_t PDF_UnicodeFromGlyphName(const char* name) {
  if (!name || !*name) return 0;
  if (std::strncmp(name, "uni", 3) == 0) {
    const int32_t value = ReadHexValue(name + 3, 4, 4);
    if (value >= 0) return static_cast<uint32_t>(value);
  }
  // This is also reached after a failed uni form, which then fails here too because 'n' is not a
  // hex digit, leaving the glyph list.
  if (name[0] == 'u') {
    const int32_t value = ReadHexValue(name + 1, 4, 6);
    if (value >= 0 && value <= 0x10FFFF) return static_cast<uint32_t>(value);
  }
  // "A.sc" and the like stand for their base glyph; a leading '.' (".notdef") is no suffix.
  const char* dot = std::strchr(name + 1, '.');
  const size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  return LookupGlyphList(name, length);
}

uint32_t PDF_GlyphNameToUnicode(const char* name) { return PDF_UnicodeFromGlyphName(name); }

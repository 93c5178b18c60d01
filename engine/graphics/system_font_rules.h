#ifndef GRAPHICS_SYSTEM_FONT_RULES_H_
#define GRAPHICS_SYSTEM_FONT_RULES_H_

#include <cstdint>

#include "graphics/base_deps.h"

// The Windows face names that stand in for fonts a document names: the standard PDF fonts and the
// default Japanese, Chinese and Korean faces. Japanese words are matched as Shift-JIS bytes and
// Chinese words as GBK bytes inside the face name, case-sensitively.

// The Windows name of a standard PDF font with its style; false for any other name.
bool QX_MapStandardFontToWindows(const CQX_ByteStr& face, CQX_ByteStr* windows_name, int* bold,
                                 int* italic);

// The Japanese face for `face` (charset 128).
CQX_ByteStr QX_ChooseJapaneseFace(const CQX_ByteStr& face, int weight, int pitch_family);

// Charset 1 on a Japanese system: the Gothic or Mincho face for `face`; false when neither word
// is in it (the face keeps its name).
bool QX_ChooseJapaneseDefaultFace(const CQX_ByteStr& face, CQX_ByteStr* chosen);

// The Simplified Chinese face for `face` (charset 134). KaiTi and FangSong faces are looked up
// by name prefix among the installed fonts through `find_prefix`, with SimSun as the fallback;
// `kaiti_cache` and `fangsong_cache` keep what was found.
typedef CQX_ByteStr (*QX_FontPrefixLookup)(void* context, const CQX_ByteStr& prefix);
CQX_ByteStr QX_ChooseSimplifiedChineseFace(const CQX_ByteStr& face, int weight, int pitch_family,
                                           CQX_ByteStr* kaiti_cache, CQX_ByteStr* fangsong_cache,
                                           QX_FontPrefixLookup find_prefix, void* context);

// The Traditional Chinese face for `face` (charset 136).
CQX_ByteStr QX_ChooseTraditionalChineseFace(const CQX_ByteStr& face);

// True when the first bytes of a font file (at least 4) are those of a TrueType, OpenType,
// collection or Type 1 file.
bool QX_IsTrueTypeSignature(const uint8_t* head, uint32_t size);

// A fragment [offset, offset + count) of a font file of `size` bytes lies within it (checked
// without overflow).
inline bool QX_FontFragmentInBounds(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}
#endif  // GRAPHICS_SYSTEM_FONT_RULES_H_

/*
 * Maps the face names a document asks for onto Windows faces. It uses a fixed table for the twelve
 * standard PDF fonts, substring rules for Japanese and Chinese faces, and a test of a font file's
 * first bytes. The helpers keep no state of their own. The only state is the two caches the
 * Simplified Chinese rule fills through the caller's prefix lookup, so the first KaiTi or FangSong
 * request fixes the name that every later request of that kind receives.
 */
#include "graphics/system_font_rules.h"

#include <cstring>

namespace {

// One standard font: its PDF name, the Windows face that replaces it, and 1 or 0 for bold and
// italic.
struct StandardRow {
  const char* name;
  const char* windows_name;
  int bold;
  int italic;
};
// Each name is compared with the whole face name. A near match such as a "Helvetica-Narrow" face
// is not in the table and gets no mapping.
const StandardRow kStandardRows[] = {{"Courier", "Courier New", 0, 0},
                                     {"Courier-Bold", "Courier New", 1, 0},
                                     {"Courier-BoldOblique", "Courier New", 1, 1},
                                     {"Courier-Oblique", "Courier New", 0, 1},
                                     {"Helvetica", "Arial", 0, 0},
                                     {"Helvetica-Bold", "Arial", 1, 0},
                                     {"Helvetica-BoldOblique", "Arial", 1, 1},
                                     {"Helvetica-Oblique", "Arial", 0, 1},
                                     {"Times-Roman", "Times New Roman", 0, 0},
                                     {"Times-Bold", "Times New Roman", 1, 0},
                                     {"Times-BoldItalic", "Times New Roman", 1, 1},
                                     {"Times-Italic", "Times New Roman", 0, 1}};

// Shift-JIS: "ゴシック", "Ｐゴシック", "明朝", "Ｐ明朝".
const char kGothicSjis[] = "\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kPGothicSjis[] = "\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kMinchoSjis[] = "\x96\xBE\x92\xA9";
const char kPMinchoSjis[] = "\x82\x6F\x96\xBE\x92\xA9";
// GBK: "楷", "仿宋", "宋", "黑".
const char kKaiGbk[] = "\xBF\xAC";
const char kFangSongGbk[] = "\xB7\xC2\xCB\xCE";
const char kSongGbk[] = "\xCB\xCE";
const char kHeiGbk[] = "\xBA\xDA";

// Find returns a position of 0 or more when part occurs anywhere in text, so a match at the very
// start still counts.
bool Has(const CQX_ByteStr& text, const char* part) { return text.Find(part) >= 0; }

// The Gothic and Mincho cases shared by the Japanese rules; false when neither applies.
bool GothicOrMincho(const CQX_ByteStr& face, CQX_ByteStr* chosen) {
  // The order of tests matters because "PGothic" also contains "Gothic". The proportional and UI
  // variants are tried before plain MS Gothic. For example, "HGSGothicM" passes the first two
  // tests and becomes MS PGothic at the third.
  if (Has(face, "Gothic") || Has(face, kGothicSjis)) {
    if (Has(face, "PGothic") || Has(face, kPGothicSjis)) *chosen = "MS PGothic";
    else if (Has(face, "UI Gothic")) *chosen = "MS UI Gothic";
    else if (Has(face, "HGSGothicM") || Has(face, "HGMaruGothicMPRO")) *chosen = "MS PGothic";
    else *chosen = "MS Gothic";
    return true;
  }
  // Only reached when no Gothic word is present, so a face that holds both words is treated as
  // Gothic.
  if (Has(face, "Mincho") || Has(face, kMinchoSjis)) {
    *chosen = (Has(face, "PMincho") || Has(face, kPMinchoSjis)) ? "MS PMincho" : "MS Mincho";
    return true;
  }
  return false;
}

// The cache is filled on first use: from find when one is given, and from fallback when there is
// no lookup or it finds nothing. Once the cache is non-empty it is returned without asking again.
CQX_ByteStr CachedPrefixFace(const char* prefix, CQX_ByteStr* cache, QX_FontPrefixLookup find,
                             void* context, const char* fallback) {
  if (cache->IsEmpty()) {
    if (find) *cache = find(context, prefix);
    if (cache->IsEmpty()) *cache = fallback;
  }
  return *cache;
}

}  // namespace

bool QX_MapStandardFontToWindows(const CQX_ByteStr& face, CQX_ByteStr* windows_name, int* bold,
                                 int* italic) {
  for (const StandardRow& row : kStandardRows) {
    // A face that is not in the table leaves all three outputs untouched.
    if (face != row.name) continue;
    *windows_name = row.windows_name;
    *bold = row.bold;
    *italic = row.italic;
    return true;
  }
  return false;
}

CQX_ByteStr QX_ChooseJapaneseFace(const CQX_ByteStr& face, int weight, int pitch_family) {
  CQX_ByteStr chosen;
  if (GothicOrMincho(face, &chosen)) return chosen;
  // These two names are compared whole and ignoring case, unlike the substring words tested in
  // GothicOrMincho.
  if (face.EqualsNoCase("Heiseimin-W3")) return "MS Mincho";
  if (face.EqualsNoCase("Jun101-Light")) return "MS Gothic";
  // When no known word is present, bit 0x10 of pitch_family or a weight of 400 or less picks the
  // Mincho face. For example, weight 700 with that bit clear gives MS PGothic, and weight 400
  // gives MS PMincho.
  return ((pitch_family & 0x10) || weight <= 400) ? "MS PMincho" : "MS PGothic";
}

// Only the Gothic and Mincho words apply here, not the Heisei names or the weight fallback. On
// false, chosen is left as it was.
bool QX_ChooseJapaneseDefaultFace(const CQX_ByteStr& face, CQX_ByteStr* chosen) {
  return GothicOrMincho(face, chosen);
}

CQX_ByteStr QX_ChooseSimplifiedChineseFace(const CQX_ByteStr& face, int weight, int pitch_family,
                                           CQX_ByteStr* kaiti_cache, CQX_ByteStr* fangsong_cache,
                                           QX_FontPrefixLookup find_prefix, void* context) {
  // A KaiTi face whose prefix lookup finds nothing falls back to SimSun, while FangSong falls back
  // to its own name. Both results stay in the caller's cache.
  if (Has(face, "KaiTi") || Has(face, kKaiGbk))
    return CachedPrefixFace("KaiTi", kaiti_cache, find_prefix, context, "SimSun");
  if (Has(face, "FangSong") || Has(face, kFangSongGbk))
    return CachedPrefixFace("FangSong", fangsong_cache, find_prefix, context, "FangSong");
  if (Has(face, "SimSun") || Has(face, kSongGbk)) return "SimSun";
  if (Has(face, "SimHei") || Has(face, kHeiGbk)) return "SimHei";
  // The weight threshold here is 550 rather than the Japanese 400, so a weight of 500 still gets
  // SimSun.
  return ((pitch_family & 0x10) || weight <= 550) ? "SimSun" : "SimHei";
}

CQX_ByteStr QX_ChooseTraditionalChineseFace(const CQX_ByteStr& face) {
  // Any face without "MSung", an empty name included, gets PMingLiU.
  return Has(face, "MSung") ? "MingLiU" : "PMingLiU";
}

bool QX_IsTrueTypeSignature(const uint8_t* head, uint32_t size) {
  // Null or fewer than four bytes cannot be judged and count as no font.
  if (!head || size < 4) return false;
  // The two sfnt version numbers, the OpenType CFF tag, the 'true' tag and the 'ttcf' collection
  // tag.
  static const uint8_t kSignatures[5][4] = {
      {0, 1, 0, 0}, {0, 2, 0, 0}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
  for (const auto& signature : kSignatures) {
    if (std::memcmp(head, signature, 4) == 0) return true;
  }
  // These two tests look at two bytes only: 0x80 0x01 begins a segmented (PFB) Type 1 file, and
  // "%!" begins a Type 1 file in text form.
  return (head[0] == 0x80 && head[1] == 0x01) || (head[0] == '%' && head[1] == '!');
}

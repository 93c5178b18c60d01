/*
 * Turns a requested font name, flags, weight, italic angle and code page into a FreeType face, and
 * fills a CQX_FontSubstitution with how that face was chosen. FindSubstitute strips blanks, folds
 * aliases onto the fourteen standard names and answers Symbol and ZapfDingbats with built-in
 * faces. It then splits family from style words and derives weight, slant, pitch bits and charset
 * in a QX_SubstituteRequest. It tries a font-file source first, then the built-in fallbacks when
 * no system font info is set, and otherwise the system font info, checking the request against the
 * installed-name list that AddInstalledFont builds. Faces read from the system are shared through
 * the font manager's cache.
 */
#include "graphics/font_mapper.h"

#include <cstdlib>
#include <cstring>

#include "graphics/font_manager.h"
#include "graphics/graphics_module.h"
#include "graphics/system_font_info.h"

namespace {

// Three families in four styles each, ordered plain, bold, bold slanted, slanted, so that index %
// 4 gives the style; the symbolic faces follow at 12 and 13. SplitFamilyAndStyle and
// AdjustToInstalledName depend on this order.
const char* const kStandardNames[14] = {
    "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",     "Times-BoldItalic",      "Times-Italic",
    "Symbol",      "ZapfDingbats"};

// Maps an alias, matched without case by QX_GetStandardFontIndex, to an index into kStandardNames;
// for example "ArialMT,Bold" gives 5, which is Helvetica-Bold.
struct AliasRow {
  const char* alias;
  int index;
};

// clang-format off
const AliasRow kAliases[] = {
    {"Arial", 4}, {"Arial,Bold", 5}, {"Arial,BoldItalic", 6}, {"Arial,Italic", 7},
    {"Arial-Bold", 5}, {"Arial-BoldItalic", 6}, {"Arial-BoldItalicMT", 6}, {"Arial-BoldMT", 5},
    {"Arial-Italic", 7}, {"Arial-ItalicMT", 7}, {"ArialBold", 5}, {"ArialBoldItalic", 6},
    {"ArialItalic", 7}, {"ArialMT", 4}, {"ArialMT,Bold", 5}, {"ArialMT,BoldItalic", 6},
    {"ArialMT,Italic", 7}, {"ArialRoundedMTBold", 5}, {"Courier", 0}, {"Courier,Bold", 1},
    {"Courier,BoldItalic", 2}, {"Courier,Italic", 3}, {"Courier-Bold", 1},
    {"Courier-BoldOblique", 2}, {"Courier-Oblique", 3}, {"CourierBold", 1},
    {"CourierBoldItalic", 2}, {"CourierItalic", 3}, {"CourierNew", 0}, {"CourierNew,Bold", 1},
    {"CourierNew,BoldItalic", 2}, {"CourierNew,Italic", 3}, {"CourierNew-Bold", 1},
    {"CourierNew-BoldItalic", 2}, {"CourierNew-Italic", 3}, {"CourierNewBold", 1},
    {"CourierNewBoldItalic", 2}, {"CourierNewItalic", 3}, {"CourierNewPS-BoldItalicMT", 2},
    {"CourierNewPS-BoldMT", 1}, {"CourierNewPS-ItalicMT", 3}, {"CourierNewPSMT", 0},
    {"CourierStd", 0}, {"CourierStd-Bold", 1}, {"CourierStd-BoldOblique", 2},
    {"CourierStd-Oblique", 3}, {"Helvetica", 4}, {"Helvetica,Bold", 5},
    {"Helvetica,BoldItalic", 6}, {"Helvetica,Italic", 7}, {"Helvetica-Bold", 5},
    {"Helvetica-BoldItalic", 6}, {"Helvetica-BoldOblique", 6}, {"Helvetica-Italic", 7},
    {"Helvetica-Oblique", 7}, {"HelveticaBold", 5}, {"HelveticaBoldItalic", 6},
    {"HelveticaItalic", 7}, {"Symbol", 12}, {"SymbolMT", 12}, {"Times-Bold", 9},
    {"Times-BoldItalic", 10}, {"Times-Italic", 11}, {"Times-Roman", 8}, {"TimesBold", 9},
    {"TimesBoldItalic", 10}, {"TimesItalic", 11}, {"TimesNewRoman", 8}, {"TimesNewRoman,Bold", 9},
    {"TimesNewRoman,BoldItalic", 10}, {"TimesNewRoman,Italic", 11}, {"TimesNewRoman-Bold", 9},
    {"TimesNewRoman-BoldItalic", 10}, {"TimesNewRoman-Italic", 11}, {"TimesNewRomanBold", 9},
    {"TimesNewRomanBoldItalic", 10}, {"TimesNewRomanItalic", 11}, {"TimesNewRomanPS", 8},
    {"TimesNewRomanPS-Bold", 9}, {"TimesNewRomanPS-BoldItalic", 10},
    {"TimesNewRomanPS-BoldItalicMT", 10}, {"TimesNewRomanPS-BoldMT", 9},
    {"TimesNewRomanPS-Italic", 11}, {"TimesNewRomanPS-ItalicMT", 11}, {"TimesNewRomanPSMT", 8},
    {"TimesNewRomanPSMT,Bold", 9}, {"TimesNewRomanPSMT,BoldItalic", 10},
    {"TimesNewRomanPSMT,Italic", 11}, {"ZapfDingbats", 13}};
// clang-format on

const char* const kStyleWords[5] = {"Bold", "Italic", "BoldItalic", "Reg", "Regular"};

struct HeavyRow {
  const char* family;
  int bits;
};
// Whole, case-sensitive family names whose bits HeavyFamilyBits ORs into style_bits; 8 passes the
// 0xC tests, so "ArialBlack" asks for weight 900, while the italic rows only add slant bit 2.
const HeavyRow kHeavyFamilies[] = {{"ArialBlack", 8},        {"Arial Black", 8},
                                   {"Arial-Black", 8},       {"ArialBlack,Italic", 2},
                                   {"ArialBlack-Italic", 2}, {"Arial Black,Italic", 2},
                                   {"Arial Black-Italic", 2}};

struct ReplaceRow {
  const char* key;
  const char* family;
};
// ReplaceFamily takes the first row whose key is contained in the family or equals it without
// case, so "ForteMTStd" also becomes "Forte"; QX_NormalizeFontName later drops the blanks in the
// results.
const ReplaceRow kReplacements[] = {{"AGaramondPro", "Adobe Garamond Pro"},
                                    {"BankGothicBT-Medium", "BankGothic Md BT"},
                                    {"ForteMT", "Forte"}};

struct CharsetRow {
  int code_page;
  int charset;
};
// Searched linearly by QX_GetCharsetFromCodePage; 932, 936, 949 and 950 give 128, 134, 129 and
// 136, exactly the charsets ChooseWeightAndCharset marks as CJK.
const CharsetRow kCodePages[] = {
    {0, 1},      {42, 2},     {437, 254},  {850, 255},  {874, 222},  {932, 128},  {936, 134},
    {949, 129},  {950, 136},  {1250, 238}, {1251, 204}, {1252, 0},   {1253, 161}, {1254, 162},
    {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130}, {10000, 77}, {10001, 78},
    {10002, 81}, {10003, 79}, {10004, 84}, {10005, 83}, {10006, 85}, {10007, 89}, {10008, 80},
    {10021, 87}, {10029, 88}, {10081, 86}};

constexpr uint32_t kTagTtcf = 0x74746366;  // 'ttcf'
constexpr uint32_t kTagName = 0x6E616D65;  // 'name'

CQX_ByteStr WithoutBlanks(const CQX_ByteStr& text) {
  CQX_ByteStr result = text;
  result.Remove(' ');
  return result;
}

// The length test keeps memcmp inside text; from lets FindInstalledNamePrefix skip the leading
// blank of a PostScript entry.
bool StartsWith(const CQX_ByteStr& text, const char* prefix, int from = 0) {
  const int n = static_cast<int>(std::strlen(prefix));
  return text.GetLength() - from >= n && std::memcmp(text.c_str() + from, prefix, n) == 0;
}

bool EndsWith(const CQX_ByteStr& text, const char* suffix) {
  const int n = static_cast<int>(std::strlen(suffix));
  return text.GetLength() >= n && std::memcmp(text.c_str() + text.GetLength() - n, suffix, n) == 0;
}

bool Contains(const CQX_ByteStr& text, const char* part) { return text.Find(part) >= 0; }

// Style word that begins `token` (longest first), -1 when none does.
int StyleWordPrefix(const CQX_ByteStr& token) {
  // Indices run Bold, Italic, BoldItalic, Reg, Regular, so walking down tests Regular before Reg
  // and BoldItalic before Bold; "BoldItalicMT" yields 2, not 0.
  for (int i = 4; i >= 0; --i) {
    if (StartsWith(token, kStyleWords[i])) return i;
  }
  return -1;
}

int HeavyFamilyBits(const CQX_ByteStr& family) {
  for (const HeavyRow& row : kHeavyFamilies) {
    if (family == row.family) return row.bits;
  }
  return 0;
}

CQX_ByteStr ReplaceFamily(const CQX_ByteStr& family) {
  for (const ReplaceRow& row : kReplacements) {
    if (Contains(family, row.key) || family.EqualsNoCase(row.key)) return row.family;
  }
  return family;
}

// Only called for families containing "Script"; the bold bit wins over the name tests, so
// "FrenchScript" with style_bits 0 becomes "FrenchScriptMT", but with bit 1 it becomes
// "ScriptMTBold".
CQX_ByteStr ScriptFamily(const CQX_ByteStr& family, int style_bits) {
  if ((style_bits & 1)) return "ScriptMTBold";
  if (Contains(family, "Palace")) return "PalaceScriptMT";
  if (Contains(family, "French")) return "FrenchScriptMT";
  if (Contains(family, "FreeStyle")) return "FreeStyleScript";
  return family;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Name ID 6 from a Macintosh Roman record of a 'name' table, empty when absent or malformed.
CQX_ByteStr PostScriptNameFromTable(const uint8_t* table, uint32_t size) {
  // The header is format, record count and string-storage offset, two bytes each; records follow
  // at 12 bytes apiece, so a count of 3 needs bytes 6 to 41.
  if (size < 6) return CQX_ByteStr();
  const uint32_t count = Read16(table + 2);
  const uint32_t strings = Read16(table + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = 6 + 12 * i;
    if (record + 12 > size) break;
    const uint8_t* r = table + record;
    // Keeps platform 1, encoding 0 and name ID 6 with any language; the first such record decides,
    // and a bad offset there returns empty without trying later records.
    if (Read16(r) != 1 || Read16(r + 2) != 0 || Read16(r + 6) != 6) continue;
    const uint32_t length = Read16(r + 8);
    const uint32_t offset = strings + Read16(r + 10);
    // Written as length > size - offset so that the sum cannot wrap.
    if (offset > size || length > size - offset) return CQX_ByteStr();
    return CQX_ByteStr(table + offset, static_cast<int>(length));
  }
  return CQX_ByteStr();
}

}  // namespace

// A font request while it is matched: the name taken apart and the face it asks for.
struct QX_SubstituteRequest {
  CQX_ByteStr working;  // the requested name without blanks
  CQX_ByteStr family;
  CQX_ByteStr style;
  CQX_ByteStr found;  // the installed name that matched, if any
  // Set when a comma split the name; it then blocks the hyphen split and, in FindSubstitute, the
  // retry with the whole name.
  bool has_comma = false;
  bool has_hyphen = false;
  // Set once any known style word was read; together with has_hyphen it blocks that retry.
  bool style_accepted = false;
  bool italic = false;
  bool cjk = false;
  int base_index = 12;  // one of the twelve standard faces, 12 for none
  int style_bits = 0;   // 1 bold, 2 italic, 4 heavy
  // Bit 1 comes from Courier or flags value 1, 0x10 from Times or flags value 2 and selects the
  // serif fallback, and 0x40 from flags value 8.
  int pitch_family = 0;
  int weight = 0;
  int requested_weight = 0;
  int italic_angle = 0;
  int charset = 0;
};

namespace {

// A copy of the font's table `tag` (0: the whole file) of `size` bytes; null when it cannot be
// allocated or the system gives less.
uint8_t* ReadFontData(IQX_SystemFontInfo* info, void* font, uint32_t tag, uint32_t size) {
  uint8_t* data = static_cast<uint8_t*>(QX_Allocate(size, 1));
  if (!data) return nullptr;
  if (info->GetFontData(font, tag, data, size) != size) {
    QX_Free(data, 0);
    return nullptr;
  }
  return data;
}

// The built-in symbolic faces (12 and 13) stand for their names; -1 for any other name.
int SymbolicStandardIndex(const CQX_ByteStr& working, int truetype, CQX_FontSubstitution* subst) {
  int index = -1;
  // Symbol is built-in only for non-TrueType requests, ZapfDingbats always; both set charset 2,
  // the value ChooseWeightAndCharset gives non-standard names under flags value 4 when there is no
  // code page.
  if (working == "Symbol" && !truetype) {
    subst->family = "Quvex Symbol";
    index = 12;
  } else if (working == "ZapfDingbats") {
    subst->family = "Quvex Dingbats";
    index = 13;
  } else {
    return -1;
  }
  subst->subst_flags |= QX_SUBST_BUILTIN;
  subst->charset = 2;
  return index;
}

// Splits "Family,Style", "Family-Style" and "FamilyBold" and finds the standard face named.
void SplitFamilyAndStyle(uint32_t flags, QX_SubstituteRequest* req) {
  const int comma = req->working.Find(',');
  if (comma >= 0) {
    req->family = req->working.Left(comma);
    // Rewrites an alias family in place and ignores the index, since the loop below finds it:
    // "Arial,Bold,Italic" is no alias as a whole, but its family becomes "Helvetica" and its
    // base_index 4.
    QX_GetStandardFontIndex(req->family);
    req->style = req->working.Mid(comma + 1);
    req->has_comma = true;
  } else {
    req->family = req->working;
  }
  // Only the twelve text faces are searched; a TrueType "Symbol" request, which
  // SymbolicStandardIndex passes on, stays at 12.
  for (int i = 0; i < 12; ++i) {
    if (req->family == kStandardNames[i]) {
      req->base_index = i;
      break;
    }
  }
  if (req->base_index != 12) {
    req->family = kStandardNames[req->base_index];
    // The style comes from the position in its group: Times-BoldItalic, index 10, gives s 2,
    // style_bits 3 and pitch_family 0x10. The early return keeps flags out of pitch_family for
    // standard faces.
    const int s = req->base_index % 4;
    if (s == 1 || s == 2) req->style_bits = 1;
    if (s == 2 || s == 3) req->style_bits |= 2;
    req->pitch_family = req->base_index < 4 ? 1 : 0;
    if (req->base_index >= 8) req->pitch_family |= 0x10;
    return;
  }
  // The last hyphen splits, so "Foo-Bar-Bold" gives family "Foo-Bar" and style "Bold".
  const int hyphen = req->has_comma ? -1 : req->family.ReverseFind('-');
  if (hyphen >= 0) {
    req->style = req->family.Mid(hyphen + 1);
    req->family = req->family.Left(hyphen);
    req->has_hyphen = true;
  } else {
    // When no hyphen split happened, a trailing style word is cut off: "GaramondBoldItalic" gives
    // family "Garamond" and style_bits 3, while Reg and Regular are cut without setting bits.
    // Without a comma the style stays empty, so ApplyStyleWords does nothing.
    for (int i = 4; i >= 0; --i) {
      if (!EndsWith(req->family, kStyleWords[i])) continue;
      req->family =
          req->family.Left(req->family.GetLength() - static_cast<int>(std::strlen(kStyleWords[i])));
      if (i == 0) req->style_bits = 1;
      if (i == 1) req->style_bits = 2;
      if (i == 2) req->style_bits = 3;
      break;
    }
  }
  // Reached only for non-standard families: flags value 2 replaces pitch_family with 0x10, while 8
  // and 1 add their bits.
  if (flags & 2) req->pitch_family = 0x10;
  if (flags & 8) req->pitch_family |= 0x40;
  if (flags & 1) req->pitch_family |= 1;
  req->style_bits |= HeavyFamilyBits(req->family);
}

// Reads the comma-separated style words; an unknown leading word takes back the split.
void ApplyStyleWords(QX_SubstituteRequest* req) {
  const CQX_ByteStr& style = req->style;
  if (style.IsEmpty()) return;
  bool had_word = false;
  bool had_bold = false;
  int start = 0;
  // Tokens are read in order. In "Arial,Bold,Italic", Bold sets bit 1, then Italic after Bold
  // fails and undoes the split, leaving the family equal to the whole name, base_index 12 and
  // style_bits 1.
  while (start <= style.GetLength()) {
    int end = style.Find(',', start);
    if (end < 0) end = style.GetLength();
    const CQX_ByteStr token = style.Mid(start, end - start);
    start = end + 1;
    const int word = StyleWordPrefix(token);
    bool fail = false;
    bool stop = false;
    if (word < 0) {
      // An unknown word fails only as the first token; after a known word it is skipped.
      fail = !had_word;
    } else if (word == 0) {
      // Bold on a name that is already bold adds heavy bit 4: "Times-Bold,Bold" gets base_index 9,
      // style_bits 1 then 5, and weight 900.
      req->style_bits |= (req->style_bits & 1) ? 4 : 1;
      had_bold = true;
    } else if (word == 1) {
      if (had_bold) {
        fail = true;
      } else {
        req->style_bits |= 2;
        // Italic ends the scan, so in "Italic,Bold" the Bold is never read.
        stop = true;
      }
    } else if (word == 2) {
      const bool bold_before = (req->style_bits & 1) != 0;
      req->style_bits |= 2;
      req->style_bits |= bold_before ? 4 : 1;
      had_bold = true;
    }
    // Style bits already gathered stay; only the family and the standard index are taken back.
    if (fail) {
      req->family = req->working;
      req->base_index = 12;
      break;
    }
    if (word >= 0) {
      had_word = true;
      req->style_accepted = true;
    }
    if (stop || end >= style.GetLength()) break;
  }
}

// The weight and slant the style asks for, and the charset of the code page (or of the flags).
void ChooseWeightAndCharset(int weight, int italic_angle, int code_page, uint32_t flags,
                            QX_SubstituteRequest* req) {
  if (weight == 0) weight = 400;
  req->requested_weight = weight;
  req->italic_angle = italic_angle;
  req->weight = weight;
  // Any style bit overrides the caller's weight: heavy gives 900, bold 700, otherwise 400, so an
  // italic-only request asks for 400 even when the caller gave 700.
  if (req->style_bits)
    req->weight = (req->style_bits & 0xC) ? 900 : (req->style_bits & 1) ? 700 : 400;
  req->italic = (req->style_bits & 2) != 0;
  // An unlisted code page gives charset 1; without a code page, only a non-standard name under
  // flags value 4 gets charset 2.
  if (code_page) {
    req->charset = QX_GetCharsetFromCodePage(code_page);
    req->cjk =
        req->charset == 128 || req->charset == 129 || req->charset == 134 || req->charset == 136;
  } else {
    req->charset = (req->base_index == 12 && (flags & 4)) ? 2 : 0;
  }
}

// Settles weight and slant once the installed names are known; a standard face takes its
// styled variant.
void AdjustToInstalledName(QX_SubstituteRequest* req, CQX_FontSubstitution* subst) {
  // An installed match or a standard face takes both weight and slant from the style bits,
  // dropping the angle.
  if (!req->found.IsEmpty() || req->base_index < 12) {
    req->italic_angle = 0;
    req->weight = (req->style_bits & 0xC) ? 900 : (req->style_bits & 1) ? 700 : 400;
  } else if (req->cjk) {
    subst->cjk_substitute = 1;
    subst->cjk_weight = req->style_bits ? req->weight : 400;
    subst->cjk_italic = req->italic ? 1 : 0;
  } else if (req->family == "MyriadPro") {
    req->pitch_family &= ~0x10;
  } else {
    req->weight = req->requested_weight;
    req->italic = req->italic_angle != 0;
  }
  const int style = req->style_bits & 3;
  // Only a plain standard face (index % 4 == 0) steps to its styled variant: bold adds 1, italic 3
  // and both 2, so Times-Roman 8 with style 3 becomes Times-BoldItalic 10.
  if (req->base_index < 12 && style && req->base_index % 4 == 0) {
    if (style == 1) req->base_index += 1;
    if (style == 2) req->base_index += 3;
    if (style == 3) req->base_index += 2;
  }
}

}  // namespace

const char* QX_GetStandardFontName(int index) {
  return index >= 0 && index < 14 ? kStandardNames[index] : "";
}

int QX_GetStandardFontIndex(CQX_ByteStr& name) {
  // Aliases are unique ignoring case, so the first equal row is the row a sorted search finds.
  for (const AliasRow& row : kAliases) {
    if (name.EqualsNoCase(row.alias)) {
      // Overwrites the caller's name with the canonical one; FindSubstitute compares against a
      // saved copy to learn whether that happened.
      name = kStandardNames[row.index];
      return row.index;
    }
  }
  return -1;
}

int QX_GetCharsetFromCodePage(int code_page) {
  for (const CharsetRow& row : kCodePages) {
    if (row.code_page == code_page) return row.charset;
  }
  // 1 is also the value UseSystemFont takes as its cue to ask the font for its own charset.
  return 1;
}

// Drops blanks, hyphens and commas, cuts at a '+' that is not the first character, and lowercases:
// "Times New Roman+X" becomes "timesnewroman". Blank-prefixed PostScript entries lose their blank
// too.
CQX_ByteStr QX_NormalizeFontName(const CQX_ByteSpan& name) {
  CQX_ByteStr result(name);
  result.Remove(' ');
  result.Remove('-');
  result.Remove(',');
  const int plus = result.Find('+');
  if (plus > 0) result = result.Left(plus);
  result.MakeLower();
  return result;
}

CQX_FontMapper::CQX_FontMapper(CQX_FontManager* manager) : font_manager_(manager) {}

CQX_FontMapper::~CQX_FontMapper() {
  {
    CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
    CQX_ScopedLock engine(module ? module->GetEngineMutex() : nullptr);
    for (FT_Face& face : standard_faces_) {
      if (face) FT_Done_Face(face);
      face = nullptr;
    }
    if (sans_mm_face_) FT_Done_Face(sans_mm_face_);
    if (serif_mm_face_) FT_Done_Face(serif_mm_face_);
    sans_mm_face_ = serif_mm_face_ = nullptr;
    font_file_faces_.Clear();
  }
  if (system_font_info_) system_font_info_->Release();
  system_font_info_ = nullptr;
}

void CQX_FontMapper::SetSystemFontInfo(IQX_SystemFontInfo* info) {
  // A null info keeps the current one; otherwise the previous one is released, and the mapper
  // keeps the new one until it is replaced or the mapper is destroyed.
  if (!info) return;
  if (system_font_info_) system_font_info_->Release();
  system_font_info_ = info;
}

FT_Face CQX_FontMapper::GetBuiltinFace(int index, FT_Face* slot) {
  // Created once per slot and kept until the destructor; when no data is available or
  // NewMemoryFace returns null, the slot stays null and the next call tries again.
  if (!*slot && font_manager_) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (font_manager_->GetBuiltinFaceData(&data, &size, index))
      *slot = font_manager_->NewMemoryFace(data, size, 0);
  }
  return *slot;
}

FT_Face CQX_FontMapper::GetStandardFace(int index) {
  if (index < 0 || index >= 14) return nullptr;
  return GetBuiltinFace(index, &standard_faces_[index]);
}

int CQX_FontMapper::FindCharsetSeen(int charset) const {
  // Positions match first_face_per_charset_, since both lists grow together in AddInstalledFont.
  for (int i = 0; i < charsets_seen_.GetSize(); ++i) {
    if (charsets_seen_[i] == charset) return i;
  }
  return -1;
}

void CQX_FontMapper::EnsureEnumerated() {
  // Tested before and after taking lock, so only one caller enumerates and later callers skip the
  // lock; without system font info the name lists stay empty.
  if (!system_font_info_ || enumerated_) return;
  CQX_ScopedLock scope(&lock);
  if (enumerated_) return;
  system_font_info_->EnumFonts(this);
  enumerated_ = 1;
}

void CQX_FontMapper::AddInstalledFont(const CQX_ByteStr& name, int charset) {
  // The first name seen for a charset becomes that charset's fallback face in MapSystemFont.
  if (FindCharsetSeen(charset) < 0) {
    charsets_seen_.Add(charset);
    first_face_per_charset_.Add(name);
  }
  // Only a repeat of the previous name is skipped; a duplicate that arrives later is added again.
  if (name == last_added_name_) return;
  bool high = false;
  for (int i = 0; i < name.GetLength(); ++i) {
    if (static_cast<uint8_t>(name[i]) > 128) high = true;
  }
  // Names with a byte above 128 first get their Macintosh PostScript name added as a
  // blank-prefixed entry, so the name lookups take the entry after it as the face name. If the
  // font cannot be found, the name itself is not added either.
  if (high && system_font_info_) {
    void* font = system_font_info_->GetFont(name.c_str());
    if (!font) {
      int exact = 0;
      font = system_font_info_->MapFont(0, 0, 1, 0, name.c_str(), &exact);
    }
    if (!font) return;
    // A first call with no buffer asks for the table size; a shorter second read is parsed only as
    // far as it got.
    const uint32_t size = system_font_info_->GetFontData(font, kTagName, nullptr, 0);
    if (size) {
      uint8_t* table = static_cast<uint8_t*>(QX_Allocate(size, 1));
      if (table) {
        const uint32_t got = system_font_info_->GetFontData(font, kTagName, table, size);
        const CQX_ByteStr ps_name = PostScriptNameFromTable(table, got < size ? got : size);
        if (!ps_name.IsEmpty()) {
          CQX_ByteStr entry(" ");
          entry += ps_name;
          installed_names_.Add(entry);
        }
        QX_Free(table, 0);
      }
    }
    system_font_info_->DeleteFont(font);
  }
  installed_names_.Add(name);
  last_added_name_ = name;
}

CQX_ByteStr CQX_FontMapper::FindInstalledName(const CQX_ByteStr& key) {
  // Searches from the end, so later entries win, comparing normalized entries to the already
  // normalized key. A PostScript match returns the face name that follows it, or empty at the end
  // of the list.
  EnsureEnumerated();
  for (int i = installed_names_.GetSize() - 1; i >= 0; --i) {
    const CQX_ByteStr& entry = *installed_names_.GetAt(i);
    if (QX_NormalizeFontName(entry) != key) continue;
    if (entry.GetLength() && entry[0] == ' ') {
      const CQX_ByteStr* next = installed_names_.GetAt(i + 1);
      return next ? *next : CQX_ByteStr();
    }
    return entry;
  }
  return CQX_ByteStr();
}

CQX_ByteStr CQX_FontMapper::FindInstalledNamePrefix(const CQX_ByteStr& name) {
  // Unlike FindInstalledName, this scans from the front, compares case-sensitive raw prefixes and
  // does not start enumeration.
  for (int i = 0; i < installed_names_.GetSize(); ++i) {
    const CQX_ByteStr& entry = *installed_names_.GetAt(i);
    if (entry.GetLength() && entry[0] == ' ') {
      if (StartsWith(entry, name.c_str(), 1)) {
        const CQX_ByteStr* next = installed_names_.GetAt(i + 1);
        return next ? *next : CQX_ByteStr();
      }
    } else if (StartsWith(entry, name.c_str())) {
      return entry;
    }
  }
  return CQX_ByteStr();
}

FT_Face CQX_FontMapper::FindSubstituteFace(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                           int weight, int italic_angle, int code_page,
                                           CQX_FontSubstitution* subst) {
  return FindSubstitute(name, truetype, flags, weight, italic_angle, code_page, subst, 0);
}

FT_Face CQX_FontMapper::FindFontFileFace(int charset, const CQX_ByteStr& family, int pitch_family,
                                         bool italic, int weight, int italic_angle,
                                         CQX_FontSubstitution* subst) {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  // The whole choice runs under the engine mutex; FreeType is set up and the font-file faces are
  // refreshed from font_file_source_ before choosing.
  CQX_ScopedLock engine(module ? module->GetEngineMutex() : nullptr);
  font_manager_->InitFreeType();
  FT_Library library = font_manager_->GetFTLibrary();
  font_file_faces_.Update(font_file_source_, library);
  QX_FontFileFace* chosen =
      font_file_faces_.Choose(charset, family, (pitch_family & 1) != 0, italic, weight, library);
  if (!chosen) return nullptr;
  subst->family = chosen->face_name;
  subst->charset = charset;
  // Charset 2 is reported without the system-face flag; a zero weight leaves subst->weight as it
  // was.
  if (charset != 2) subst->subst_flags |= QX_SUBST_SYSTEM_FACE;
  subst->italic_angle = italic_angle;
  if (weight) subst->weight = weight;
  return chosen->face;
}

FT_Face CQX_FontMapper::MultipleMasterFallback(int base_index, int italic_angle, int weight,
                                               int pitch_family, CQX_FontSubstitution* subst) {
  if (base_index < 12) return GetStandardFace(base_index);
  subst->subst_flags |= QX_SUBST_MULTIPLE_MASTER;
  subst->italic_angle = italic_angle;
  if (weight) subst->weight = weight;
  if (pitch_family & 0x10) {
    subst->family = "Quvex Serif";
    // Scales whatever subst->weight holds, in integer math: 700 becomes 560 and 400 becomes 320.
    subst->weight = subst->weight * 4 / 5;
    return GetBuiltinFace(14, &serif_mm_face_);
  }
  subst->family = "Quvex Sans";
  return GetBuiltinFace(15, &sans_mm_face_);
}

FT_Face CQX_FontMapper::UseSystemFont(void* font, int charset, int weight, bool italic,
                                      int italic_angle, CQX_ByteStr working,
                                      CQX_FontSubstitution* subst) {
  // Consumes font: each return after the null check deletes it. working arrives by value and
  // GetFaceName replaces it with the face name, which keys the cache and becomes subst->family.
  IQX_SystemFontInfo* info = system_font_info_;
  if (!font) return nullptr;
  subst->system_font_tag = info->GetFontTag(font);
  info->GetFaceName(font, &working);
  // Charset 1, the unknown-code-page value, is replaced by the font's own charset.
  if (charset == 1) info->GetFontCharset(font, &charset);
  const uint32_t collection_size = info->GetFontData(font, kTagTtcf, nullptr, 0);
  const uint32_t file_size = info->GetFontData(font, 0, nullptr, 0);
  if (!collection_size && !file_size) {
    info->DeleteFont(font);
    return nullptr;
  }
  FT_Face face = nullptr;
  uint8_t* font_data = nullptr;
  if (collection_size) {
    uint8_t header[1024] = {};
    // Sums up to the first 1024 bytes as 256 little-endian words, wrapping mod 2^32; a 600-byte
    // collection leaves 424 zero bytes that add nothing.
    const uint32_t head = collection_size < 1024 ? collection_size : 1024;
    info->GetFontData(font, kTagTtcf, header, head);
    uint32_t checksum = 0;
    for (int i = 0; i < 256; ++i) {
      checksum += static_cast<uint32_t>(header[4 * i]) |
                  (static_cast<uint32_t>(header[4 * i + 1]) << 8) |
                  (static_cast<uint32_t>(header[4 * i + 2]) << 16) |
                  (static_cast<uint32_t>(header[4 * i + 3]) << 24);
    }
    // A source that reports a face file larger than its collection points at no face in it.
    const uint32_t face_offset = collection_size >= file_size ? collection_size - file_size : 0;
    // For a 100000-byte collection with a 30000-byte face file the offset is 70000; the whole
    // collection is read and added only on a cache miss.
    face =
        font_manager_->GetCachedCollectionFace(collection_size, checksum, face_offset, &font_data);
    if (!face) {
      font_data = ReadFontData(info, font, kTagTtcf, collection_size);
      if (!font_data) {
        info->DeleteFont(font);
        return nullptr;
      }
      face = font_manager_->AddCachedCollectionFace(collection_size, checksum, font_data,
                                                    collection_size, face_offset);
    }
  } else {
    // Single files are cached by face name, weight and italic; the face index is asked for only
    // when adding.
    face = font_manager_->GetCachedFace(working, weight, italic, &font_data);
    if (!face) {
      font_data = ReadFontData(info, font, 0, file_size);
      if (!font_data) {
        info->DeleteFont(font);
        return nullptr;
      }
      face = font_manager_->AddCachedFace(working, weight, italic, font_data, file_size,
                                          info->GetFaceIndex(font));
    }
  }
  if (!face) {
    info->DeleteFont(font);
    return nullptr;
  }
  subst->family = working;
  subst->charset = charset;
  const bool face_bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  // Weight is recorded only when the face's bold flag disagrees: a bold face asked for 700 leaves
  // it unset, while a regular face asked for 700 or a bold face asked for 900 sets it.
  if (!((face_bold && weight == 700) || (!face_bold && weight == 400))) subst->weight = weight;
  // Slant is recorded only for an upright face asked for italic: an angle of 0 becomes -12, -3
  // becomes 0 and -15 stays.
  if (italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
    if (italic_angle == 0) subst->italic_angle = -12;
    else if (std::abs(italic_angle) < 5) subst->italic_angle = 0;
    else subst->italic_angle = italic_angle;
  }
  info->DeleteFont(font);
  return face;
}

FT_Face CQX_FontMapper::FindSubstitute(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                       int weight, int italic_angle, int code_page,
                                       CQX_FontSubstitution* subst, int depth) {
  // Without flags value 0x80000, the caller's weight and angle are replaced by 400 and 0.
  if (!(flags & 0x80000)) {
    weight = 400;
    italic_angle = 0;
  }
  QX_SubstituteRequest req;
  req.working = WithoutBlanks(name);
  // A TrueType name starting with '@' loses that character, and the working name is then taken
  // from the original, keeping its blanks.
  if (truetype && name.GetLength() && name[0] == '@') req.working = name.Mid(1);
  const CQX_ByteStr original = req.working;
  // Flags an alias only when the rename changed the name: "Arial" becomes "Helvetica" and is
  // flagged, while "Helvetica" is not.
  if (QX_GetStandardFontIndex(req.working) >= 0 && req.working != original)
    subst->subst_flags |= QX_SUBST_STANDARD_ALIAS;
  const int symbolic = SymbolicStandardIndex(req.working, truetype, subst);
  if (symbolic >= 0) return GetStandardFace(symbolic);

  SplitFamilyAndStyle(flags, &req);
  ApplyStyleWords(&req);
  ChooseWeightAndCharset(weight, italic_angle, code_page, flags, &req);

  // A font-file hit returns before any system lookup or family replacement.
  if (font_file_source_) {
    FT_Face face = FindFontFileFace(req.charset, req.family, req.pitch_family, req.italic,
                                    req.weight, req.italic_angle, subst);
    if (face) return face;
  }

  if (!system_font_info_) {
    // Without system font info, the caller's weight (requested_weight) goes to the fallback rather
    // than the style weight.
    subst->subst_flags |= QX_SUBST_BUILTIN;
    return MultipleMasterFallback(req.base_index, req.italic_angle, req.requested_weight,
                                  req.pitch_family, subst);
  }

  req.family = Contains(req.family, "Script") ? ScriptFamily(req.family, req.style_bits)
                                              : ReplaceFamily(req.family);
  // The first lookup uses the family. The whole name gets a second try only when that fails, the
  // family differs from it, there was no comma, and there was no hyphen with an accepted style:
  // "GaramondBoldItalic" looks up "garamond", then "garamondbolditalic".
  req.found = FindInstalledName(QX_NormalizeFontName(req.family));
  if (req.found.IsEmpty() && req.family != req.working && !req.has_comma &&
      (!req.has_hyphen || !req.style_accepted))
    req.found = FindInstalledName(QX_NormalizeFontName(req.working));
  AdjustToInstalledName(&req, subst);

  // An installed or standard match marks subst exact. A standard face with overridden built-in
  // data is returned directly; otherwise its canonical name goes to the system and subst is also
  // marked built-in.
  if (!req.found.IsEmpty() || req.base_index != 12) {
    subst->subst_flags |= QX_SUBST_EXACT;
    if (!req.found.IsEmpty()) req.family = req.found;
    if (req.base_index < 12) {
      if (font_manager_->HasBuiltinOverride(req.base_index)) return GetStandardFace(req.base_index);
      req.family = kStandardNames[req.base_index];
      subst->subst_flags |= QX_SUBST_BUILTIN;
    }
  } else if (flags & 0x40) {
    req.italic = true;
  }
  return MapSystemFont(&req, truetype, flags, depth, subst);
}

// Asks the system for the face of a request; when it has none, falls back by charset.
FT_Face CQX_FontMapper::MapSystemFont(QX_SubstituteRequest* req, int truetype, uint32_t flags,
                                      int depth, CQX_FontSubstitution* subst) {
  // exact goes in as 1 when an installed name matched and comes back as the system's verdict.
  int exact = req->found.IsEmpty() ? 0 : 1;
  void* font = system_font_info_->MapFont(req->weight, req->italic ? 1 : 0, req->charset,
                                          req->pitch_family, req->family.c_str(), &exact);
  if (exact) subst->subst_flags |= QX_SUBST_EXACT;
  if (!font) {
    // CJK requests go back to the caller's weight and angle-based slant before falling back.
    if (req->cjk) {
      req->weight = req->requested_weight;
      req->italic = req->italic_angle != 0;
    }
    // With an installed name known, that name is opened directly; if this fails, the built-in
    // fallback answers.
    if (!req->found.IsEmpty()) {
      font = system_font_info_->GetFont(req->found.c_str());
      if (!font)
        return MultipleMasterFallback(req->base_index, req->italic_angle, req->weight,
                                      req->pitch_family, subst);
    } else if (req->charset == 2) {
      subst->subst_flags |= QX_SUBST_SYSTEM_FACE;
      // One retry as a plain font; with the symbolic flag gone the charset can no longer be 2.
      if (depth > 0) return nullptr;
      return FindSubstitute(req->family, truetype, flags & ~4u, req->weight, req->italic_angle, 0,
                            subst, depth + 1);
    } else if (req->charset == 0) {
      subst->subst_flags |= QX_SUBST_BUILTIN;
      return MultipleMasterFallback(req->base_index, req->italic_angle, req->weight,
                                    req->pitch_family, subst);
    } else {
      // charsets_seen_ was filled by the enumeration that FindInstalledName started; an unseen
      // charset gets the built-in fallback, and a seen one gets the first face enumerated for it.
      const int seen = FindCharsetSeen(req->charset);
      if (seen < 0)
        return MultipleMasterFallback(req->base_index, req->italic_angle, req->weight,
                                      req->pitch_family, subst);
      font = system_font_info_->GetFont(first_face_per_charset_.GetAt(seen)->c_str());
    }
  }
  // A null font, from GetFont failing above, comes back as null from UseSystemFont.
  return UseSystemFont(font, req->charset, req->weight, req->italic, req->italic_angle,
                       req->working, subst);
}

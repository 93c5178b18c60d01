/*
 * Loads single-byte PDF fonts. LoadShared reads the descriptor, Widths and Encoding, uses the
 * embedded face or loads a substitute, then calls the subclass's BuildGlyphTable to fill the
 * 256-entry code-to-glyph and code-to-Unicode tables, and frees the Differences names afterwards.
 * Widths and boxes start as 0xFFFF, meaning unknown, and LoadCharMetrics fills them lazily from
 * the face under lock_ when CharWidth or CharBBox asks. Type 1 and TrueType subclasses pick glyphs
 * by name, by charmap code or by Unicode depending on flags, encoding and the face's charmaps.
 */
#include "pdf/simple_font.h"

#include <cstring>
#include <new>

#include "graphics/font_mapper.h"
#include "pdf/font_encodings.h"
#include "pdf/to_unicode_table.h"

namespace {

constexpr uint16_t kUnknown = 0xFFFF;
constexpr uint32_t kSymbolPrefixes[] = {0x0000, 0xF000, 0xF100, 0xF200};

bool HasPlatform(FT_Face face, int platform) {
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->platform_id == platform) return true;
  }
  return false;
}

// The glyph of a Microsoft Symbol code, tried in the four private-use pages the fonts use.
uint16_t SymbolGlyph(FT_Face face, uint32_t code) {
  // Returns the first nonzero glyph, so code 0x41 tries 0x41, 0xF041, 0xF141 and 0xF241 in turn; 0
  // when none maps.
  for (uint32_t prefix : kSymbolPrefixes) {
    const FT_UInt glyph = FT_Get_Char_Index(face, prefix + code);
    if (glyph) return static_cast<uint16_t>(glyph);
  }
  return 0;
}

uint16_t CharGlyph(FT_Face face, uint32_t code) {
  return static_cast<uint16_t>(FT_Get_Char_Index(face, code));
}

uint16_t NameGlyph(FT_Face face, const char* name) {
  return static_cast<uint16_t>(FT_Get_Name_Index(face, const_cast<char*>(name)));
}

}  // namespace

CPDF_SimpleFont::CPDF_SimpleFont(int font_type) : CPDF_Font(font_type) {
  std::memset(unicode_, 0, sizeof(unicode_));
  // Filling bytes with 0xFF makes every 16-bit glyph, width and box entry 0xFFFF, the value Known
  // treats as not yet set; unicode_ starts at 0, meaning no mapping.
  std::memset(glyphs_, 0xFF, sizeof(glyphs_));
  std::memset(extra_glyphs_, 0xFF, sizeof(extra_glyphs_));
  std::memset(widths_, 0xFF, sizeof(widths_));
  std::memset(boxes_, 0xFF, sizeof(boxes_));
}

CPDF_SimpleFont::~CPDF_SimpleFont() { FreeGlyphNames(); }

void CPDF_SimpleFont::FreeGlyphNames() {
  if (!glyph_names_) return;
  // The strings were built by placement new in raw memory, so each destructor runs by hand before
  // the block is freed.
  for (int i = 0; i < 256; ++i) glyph_names_[i].~CQX_ByteStr();
  QX_Free(glyph_names_, 0);
  glyph_names_ = nullptr;
}

int CPDF_SimpleFont::HasUnicodeMapping() const {
  return base_encoding_ == PDFFONT_ENCODING_BUILTIN ||
                 base_encoding_ == PDFFONT_ENCODING_ADOBE_SYMBOL ||
                 base_encoding_ == PDFFONT_ENCODING_ZAPFDINGBATS
             ? 0
             : 1;
}

int CPDF_SimpleFont::GlyphIndexOfCode(uint32_t code, int* vertical) {
  if (vertical) *vertical = 0;
  if (code > 255 || glyphs_[code] == kUnknown) return -1;
  return glyphs_[code];
}

QX_WCHAR CPDF_SimpleFont::UnicodeOfCode(uint32_t code) {
  return code > 255 ? 0 : static_cast<QX_WCHAR>(unicode_[code]);
}

int CPDF_SimpleFont::CodeOfUnicode(QX_WCHAR unicode) {
  for (int code = 0; code < 256; ++code) {
    if (unicode_[code] == static_cast<uint16_t>(unicode)) return code;
  }
  return -1;
}

const char* CPDF_SimpleFont::GlyphNameOf(uint32_t code) const {
  if (code > 255) return nullptr;
  // Differences names win while glyph_names_ exists; LoadShared frees it after building the glyph
  // table, so later calls see only base-encoding names.
  if (glyph_names_ && !glyph_names_[code].IsEmpty()) return glyph_names_[code].c_str();
  return PDF_GlyphNameFromCode(base_encoding_, code);
}

int CPDF_SimpleFont::EncodingOfName(const CQX_ByteStr& name, bool expert_as_win_ansi,
                                    int fallback) {
  if (name == "WinAnsiEncoding") return PDFFONT_ENCODING_WINANSI;
  if (name == "MacRomanEncoding") return PDFFONT_ENCODING_MACROMAN;
  // ReadEncoding passes true here for a name-valued Encoding and the sfnt flag for a BaseEncoding,
  // so only a non-sfnt BaseEncoding keeps MacExpert.
  if (name == "MacExpertEncoding")
    return expert_as_win_ansi ? PDFFONT_ENCODING_WINANSI : PDFFONT_ENCODING_MACEXPERT;
  if (name == "PDFDocEncoding") return PDFFONT_ENCODING_PDFDOC;
  return fallback;
}

void CPDF_SimpleFont::ReadEncoding(CPDF_Object* encoding, bool embedded, bool sfnt) {
  // Once Load has set Adobe Symbol or ZapfDingbats, names in Encoding or BaseEncoding cannot
  // replace it, though Differences still apply.
  const bool fixed = base_encoding_ == PDFFONT_ENCODING_ADOBE_SYMBOL ||
                     base_encoding_ == PDFFONT_ENCODING_ZAPFDINGBATS;
  if (!encoding) {
    // Without an Encoding entry, Symbol gets MS Symbol for sfnt faces and Adobe Symbol otherwise,
    // unembedded Helvetica and other unembedded built-in fonts get WinAnsi, and embedded fonts
    // keep their encoding.
    if (base_font_ == "Symbol") {
      base_encoding_ = sfnt ? PDFFONT_ENCODING_MS_SYMBOL : PDFFONT_ENCODING_ADOBE_SYMBOL;
    } else if (base_font_ == "Helvetica") {
      if (!embedded) base_encoding_ = PDFFONT_ENCODING_WINANSI;
    } else if (!embedded && base_encoding_ == PDFFONT_ENCODING_BUILTIN) {
      base_encoding_ = PDFFONT_ENCODING_WINANSI;
    }
    return;
  }
  if (encoding->GetType() == PDFOBJ_NAME) {
    if (fixed) return;
    if ((flags_ & PDFFONT_SYMBOLIC) && base_font_ == "Symbol") {
      if (!sfnt) base_encoding_ = PDFFONT_ENCODING_ADOBE_SYMBOL;
      return;
    }
    if (base_font_ == "ZapfDingbats" && !sfnt) {
      base_encoding_ = PDFFONT_ENCODING_ZAPFDINGBATS;
      return;
    }
    // Unrecognized names pass base_encoding_ as the fallback and so leave it unchanged.
    base_encoding_ = EncodingOfName(CPDF_Object::GetString(encoding), true, base_encoding_);
    return;
  }
  CPDF_DictObject* dict = CPDF_Object::GetDict(encoding);
  if (!dict || encoding->GetType() != PDFOBJ_DICTIONARY) return;
  if (!fixed)
    base_encoding_ = EncodingOfName(dict->GetString("BaseEncoding"), sfnt, base_encoding_);
  // Only an embedded non-sfnt program keeps a built-in encoding; the others start from Standard
  // before Differences.
  if ((!embedded || sfnt) && base_encoding_ == PDFFONT_ENCODING_BUILTIN)
    base_encoding_ = PDFFONT_ENCODING_STANDARD;
  CPDF_ArrayObject* differences = dict->GetArray("Differences");
  if (!differences) return;
  if (!glyph_names_) {
    glyph_names_ =
        static_cast<CQX_ByteStr*>(QX_AllocateArray(256, sizeof(CQX_ByteStr), QX_ALLOC_QUIET));
    if (!glyph_names_) return;
    for (int i = 0; i < 256; ++i) new (&glyph_names_[i]) CQX_ByteStr();
  }
  int current = 0;
  for (int i = 0; i < differences->GetCount(); ++i) {
    CPDF_Object* item = differences->GetResolved(i);
    if (!item) continue;
    if (item->GetType() == PDFOBJ_NUMBER) {
      // A number sets the next code and each name takes one and advances it: [32 /space /a 65 /A]
      // names 32, 33 and 65, while [-1 /x /y] skips x and gives y code 0.
      current = CPDF_Object::GetInteger(item);
    } else if (item->GetType() == PDFOBJ_NAME) {
      // A negative code names nothing, like one past the table.
      if (current >= 0 && current < 256) glyph_names_[current] = CPDF_Object::GetString(item);
      if (current < 256) ++current;  // past the table it names nothing, and cannot overflow
    }
  }
}

void CPDF_SimpleFont::LoadSubstitute() {
  // With a Widths array and no fixed-pitch flag, the font is marked fixed pitch when every known
  // nonzero width is the same, such as all 600.
  if (!no_widths_ && !(flags_ & PDFFONT_FIXED_PITCH)) {
    int width = 0;
    bool all_equal = true;
    for (int code = 0; code < 256; ++code) {
      if (widths_[code] == 0 || widths_[code] == kUnknown) continue;
      if (width == 0) {
        width = widths_[code];
      } else if (widths_[code] != width) {
        all_equal = false;
        break;
      }
    }
    if (width != 0 && all_equal) flags_ |= PDFFONT_FIXED_PITCH;
  }
  // Thin stems scale more steeply; the two lines meet at stem 140.
  const int weight = stem_v_ < 140 ? stem_v_ * 5 : stem_v_ * 4 + 140;
  // Stem 80 gives weight 400, stem 140 gives 700 by either formula, stem 200 gives 940. The
  // font-engine lock is held across the substitute load.
  CQX_ScopedLock engine(PDF_FontEngineLock());
  loaded_font_.LoadSubstitute(base_font_, font_type_ == kTrueType, static_cast<uint32_t>(flags_),
                              weight, italic_angle_, 0, 0);
}

bool CPDF_SimpleFont::LoadShared() {
  CPDF_DictObject* descriptor = font_dict_->GetDict("FontDescriptor");
  if (descriptor) ReadDescriptor(descriptor);
  CPDF_ArrayObject* widths = font_dict_->GetArray("Widths");
  if (widths) {
    no_widths_ = 0;
    // MissingWidth fills all 256 slots first; the Widths array then overwrites its own range.
    if (descriptor && descriptor->HasKey("MissingWidth")) {
      const int missing = descriptor->GetInteger("MissingWidth");
      for (uint16_t& width : widths_) width = static_cast<uint16_t>(missing);
    }
    const int first = CPDF_DictObject::GetInteger(font_dict_, "FirstChar", 0);
    int last = CPDF_DictObject::GetInteger(font_dict_, "LastChar", 0);
    const int count = widths->GetCount();
    // LastChar is replaced when below 1 or past the array: FirstChar 32 with 95 widths gives last
    // 126. The 64-bit sum keeps a huge FirstChar from overflowing.
    if (last < 1 || static_cast<long long>(last) >= static_cast<long long>(first) + count)
      last = first + count - 1;
    if (last > 255) last = 255;
    // A negative FirstChar starts inside the array, never before the table.
    if (first <= 255) {
      // A FirstChar of -2 starts at code 0 with array index 2; a FirstChar above 255 sets nothing.
      for (int code = first < 0 ? 0 : first; code <= last; ++code)
        widths_[code] = static_cast<uint16_t>(widths->GetInteger(code - first));
    }
  } else {
    no_widths_ = 1;
  }
  const bool embedded = font_file_ != nullptr;
  if (embedded) {
    if (base_font_.GetLength() > 8 && base_font_[7] == '+') base_font_ = base_font_.Mid(8);
  } else {
    LoadSubstitute();
  }
  // Any font without the symbolic flag starts from Standard, replacing what Load chose, before the
  // Encoding entry refines it.
  if (!(flags_ & PDFFONT_SYMBOLIC)) base_encoding_ = PDFFONT_ENCODING_STANDARD;
  ReadEncoding(font_dict_->GetResolved("Encoding"), embedded, IsSfntFace());
  // BuildGlyphTable reads Differences names through GlyphNameOf, so they are freed only
  // afterwards.
  BuildGlyphTable();
  FreeGlyphNames();
  // Without a face the glyph table stays unknown and the all-caps and metrics steps are skipped,
  // yet loading still succeeds.
  if (!loaded_font_.face) return true;
  if (flags_ & PDFFONT_ALL_CAP) {
    static const uint8_t kLowerRanges[][2] = {{0x61, 0x7A}, {0xE0, 0xF6}, {0xF8, 0xFD}};
    for (const auto& range : kLowerRanges) {
      for (int code = range[0]; code <= range[1]; ++code) {
        // Lowercase codes take the glyph 32 below, 'a' (0x61) from 'A' (0x41); an embedded font
        // keeps glyphs it has, and width and box are copied only when the capital's width is
        // known.
        if (glyphs_[code] != kUnknown && embedded) continue;
        glyphs_[code] = glyphs_[code - 32];
        if (Known(widths_[code - 32])) {
          widths_[code] = widths_[code - 32];
          std::memcpy(boxes_[code], boxes_[code - 32], sizeof(boxes_[code]));
        }
      }
    }
  }
  FillMissingMetrics();
  return true;
}

void CPDF_SimpleFont::LoadCharMetrics(uint32_t code) {
  if (code > 255) code = 0;
  // A known box left marks the code as measured, so it is not measured again.
  if (Known(boxes_[code][0])) return;
  const bool embedded = IsEmbeddedOrType3();
  const uint16_t glyph = glyphs_[code];
  if (glyph == kUnknown) {
    // Unembedded codes with no glyph borrow the space's box, and its width when there is no Widths
    // array; embedded codes, and the space itself, stay unknown.
    if (embedded || code == 32) return;
    LoadCharMetrics(32);
    std::memcpy(boxes_[code], boxes_[32], sizeof(boxes_[code]));
    if (no_widths_) widths_[code] = widths_[32];
    return;
  }
  const FT_Face face = loaded_font_.face;
  if (!face) return;
  int left;
  int top;
  int right;
  int bottom;
  int advance;
  {
    CQX_ScopedLock engine(PDF_FontEngineLock());
    // FT_LOAD_NO_SCALE gives font units; the engine lock covers only FreeType and the glyph-slot
    // read. A failed load leaves the code unknown, so a later call tries again.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return;
    const FT_Glyph_Metrics& metrics = face->glyph->metrics;
    left = ToThousandths(metrics.horiBearingX);
    top = ToThousandths(metrics.horiBearingY);
    right = ToThousandths(metrics.horiBearingX + metrics.width);
    bottom = ToThousandths(metrics.horiBearingY - metrics.height);
    advance = ToThousandths(metrics.horiAdvance);
  }
  const float scale = SubstituteWidthScale();
  if (scale > 0) {
    left = PDF_RoundToInt(left * scale);
    top = PDF_RoundToInt(top * scale);
    right = PDF_RoundToInt(right * scale);
    bottom = PDF_RoundToInt(bottom * scale);
    advance = PDF_RoundToInt(advance * scale);
  }
  if (no_widths_) {
    if (!Known(widths_[code])) {
      widths_[code] = static_cast<uint16_t>(advance);
    } else if (advance != 0 && !embedded) {
      // Standard widths stand for the face's own: the box follows the narrowing or widening.
      const int width = widths_[code];
      // Standard width 500 against advance 600 turns left 50 and right 550 into 41 and 458 by
      // integer division.
      left = left * width / advance;
      right = right * width / advance;
    }
  }
  boxes_[code][0] = static_cast<uint16_t>(left);
  boxes_[code][1] = static_cast<uint16_t>(top);
  boxes_[code][2] = static_cast<uint16_t>(right);
  boxes_[code][3] = static_cast<uint16_t>(bottom);
}

int CPDF_SimpleFont::CharWidth(uint32_t code, int level) {
  (void)level;
  if (code > 255) return 0;
  CQX_ScopedLock lock(&lock_);
  if (!Known(widths_[code])) LoadCharMetrics(code);
  return Known(widths_[code]) ? widths_[code] : 0;
}

void CPDF_SimpleFont::CharBBox(uint32_t code, QX_IntRect* box, int level) {
  (void)level;
  // Unlike CharWidth, which returns 0, an out-of-range code here reports code 0's box.
  if (code > 255) code = 0;
  CQX_ScopedLock lock(&lock_);
  LoadCharMetrics(code);
  if (!Known(boxes_[code][0])) {
    *box = QX_IntRect();
    return;
  }
  // Negative values were stored as 16-bit two's complement and are read back through int16.
  box->left = static_cast<int16_t>(boxes_[code][0]);
  box->top = static_cast<int16_t>(boxes_[code][1]);
  box->right = static_cast<int16_t>(boxes_[code][2]);
  box->bottom = static_cast<int16_t>(boxes_[code][3]);
}

// Type 1 fonts.

bool CPDF_Type1Font::Load() {
  standard_index_ = QX_GetStandardFontIndex(base_font_);
  // Only a standard base font gets these defaults: Flags from the descriptor or by index, width
  // 600 for every code at indexes 0 to 3, and the Symbol or ZapfDingbats encoding at 12 or 13;
  // LoadShared's MissingWidth and Widths then override the widths.
  if (standard_index_ >= 0) {
    CPDF_DictObject* descriptor = font_dict_->GetDict("FontDescriptor");
    if (descriptor && descriptor->HasKey("Flags")) {
      flags_ = descriptor->GetInteger("Flags");
    } else {
      flags_ = standard_index_ < 12 ? PDFFONT_NONSYMBOLIC : PDFFONT_SYMBOLIC;
    }
    if (standard_index_ < 4) {
      for (uint16_t& width : widths_) width = 600;
    }
    if (standard_index_ == 12) {
      base_encoding_ = PDFFONT_ENCODING_ADOBE_SYMBOL;
    } else if (standard_index_ == 13) {
      base_encoding_ = PDFFONT_ENCODING_ZAPFDINGBATS;
    } else if (flags_ & PDFFONT_NONSYMBOLIC) {
      base_encoding_ = PDFFONT_ENCODING_STANDARD;
    }
  }
  return LoadShared();
}

int CPDF_Type1Font::GlyphIndexOfCodeOnly(uint32_t code) {
  (void)code;
  return -1;
}

bool CPDF_Type1Font::BuildFromSymbolCharmap() {
  const FT_Face face = loaded_font_.face;
  // Needs a (3, 0) charmap; once it is selected all 256 entries are overwritten, zeros included,
  // and success means at least one code found a glyph.
  if (!PDF_SelectCharmap(face, 3, 0)) return false;
  bool found = false;
  for (uint32_t code = 0; code < 256; ++code) {
    glyphs_[code] = SymbolGlyph(face, code);
    if (glyphs_[code]) found = true;
  }
  return found;
}

void CPDF_Type1Font::BuildGlyphTable() {
  const FT_Face face = loaded_font_.face;
  if (!face) return;
  CQX_ScopedLock engine(PDF_FontEngineLock());
  const bool sfnt = FT_IS_SFNT(face) != 0;
  // Embedded faces, standard indexes above 11 and non-sfnt faces map through their own charmaps
  // and glyph names; the branch below handles an unembedded sfnt face for any other font.
  if (IsEmbeddedOrType3() || standard_index_ > 11 || !sfnt) {
    // When a non-Unicode charmap exists, the first one is made active so raw codes below go
    // through the font's own encoding.
    if (face->num_charmaps > 1 ||
        (face->num_charmaps == 1 && face->charmaps[0]->encoding != FT_ENCODING_UNICODE)) {
      for (int i = 0; i < face->num_charmaps; ++i) {
        if (face->charmaps[i]->encoding != FT_ENCODING_UNICODE) {
          FT_Set_Charmap(face, face->charmaps[i]);
          break;
        }
      }
    }
    // Symbolic fonts look up a named code by name and take Unicode from that name; an unnamed code
    // goes through the active charmap and takes Unicode from the glyph's own name when FreeType
    // reports one.
    if (flags_ & PDFFONT_SYMBOLIC) {
      for (uint32_t code = 0; code < 256; ++code) {
        const char* name = GlyphNameOf(code);
        if (name) {
          unicode_[code] = static_cast<uint16_t>(PDF_UnicodeFromGlyphName(name));
          glyphs_[code] = NameGlyph(face, name);
          continue;
        }
        glyphs_[code] = CharGlyph(face, code);
        if (glyphs_[code]) {
          char own_name[256] = {};
          if (FT_Get_Glyph_Name(face, glyphs_[code], own_name, sizeof(own_name)) == 0)
            unicode_[code] = static_cast<uint16_t>(PDF_UnicodeFromGlyphName(own_name));
        }
      }
      return;
    }
    const bool unicode_charmap = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
    for (uint32_t code = 0; code < 256; ++code) {
      const char* name = GlyphNameOf(code);
      if (!name) continue;
      unicode_[code] = static_cast<uint16_t>(PDF_UnicodeFromGlyphName(name));
      glyphs_[code] = NameGlyph(face, name);
      if (glyphs_[code] != 0) continue;
      // An unfound .notdef or space becomes unknown with Unicode 32; other names fall back to the
      // Unicode charmap by Unicode, or to the active charmap by raw code.
      if (std::strcmp(name, ".notdef") == 0 || std::strcmp(name, "space") == 0) {
        unicode_[code] = 32;
        glyphs_[code] = kUnknown;
      } else {
        glyphs_[code] = CharGlyph(face, unicode_charmap ? unicode_[code] : code);
      }
    }
    return;
  }
  // A TrueType face standing in for a Type 1 font.
  if (BuildFromSymbolCharmap()) return;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (base_encoding_ == PDFFONT_ENCODING_BUILTIN) base_encoding_ = PDFFONT_ENCODING_STANDARD;
  for (uint32_t code = 0; code < 256; ++code) {
    const char* name = GlyphNameOf(code);
    if (!name) continue;
    unicode_[code] = static_cast<uint16_t>(PDF_UnicodeFromGlyphName(name));
    glyphs_[code] = CharGlyph(face, unicode_[code]);
    if (glyphs_[code] == 0 && std::strcmp(name, ".notdef") == 0) {
      glyphs_[code] = CharGlyph(face, 32);
      unicode_[code] = 32;
    }
  }
}

// TrueType fonts.

bool CPDF_TrueTypeFont::Load() { return LoadShared(); }

void CPDF_TrueTypeFont::BuildGlyphTable() {
  const FT_Face face = loaded_font_.face;
  if (!face) return;
  CQX_ScopedLock engine(PDF_FontEngineLock());
  int encoding = base_encoding_;
  const bool symbolic = (flags_ & PDFFONT_SYMBOLIC) != 0;
  const bool embedded = IsEmbeddedOrType3();
  if (embedded && face->num_charmaps > 0 && symbolic) {
    // For embedded symbolic fonts, WinAnsi without a platform 3 or 0 charmap becomes MacRoman when
    // platform 1 exists, else built-in; MacRoman without platform 1 becomes WinAnsi or built-in
    // likewise.
    const bool microsoft = HasPlatform(face, 3) || HasPlatform(face, 0);
    if (encoding == PDFFONT_ENCODING_WINANSI && !microsoft) {
      encoding = HasPlatform(face, 1) ? PDFFONT_ENCODING_MACROMAN : PDFFONT_ENCODING_BUILTIN;
    } else if (encoding == PDFFONT_ENCODING_MACROMAN && !HasPlatform(face, 1)) {
      encoding = microsoft ? PDFFONT_ENCODING_WINANSI : PDFFONT_ENCODING_BUILTIN;
    }
  }
  const bool named = encoding == PDFFONT_ENCODING_WINANSI || encoding == PDFFONT_ENCODING_MACROMAN;
  // Nonsymbolic fonts, and WinAnsi or MacRoman fonts without Differences, map by glyph name; the
  // rest map by charmap code.
  if ((named && !glyph_names_) || !symbolic) {
    BuildByNames(encoding);
  } else {
    BuildByCharmaps(encoding);
  }
}

void CPDF_TrueTypeFont::BuildByCharmaps(int encoding) {
  const FT_Face face = loaded_font_.face;
  const bool embedded = IsEmbeddedOrType3();
  bool found = false;
  // Tries Microsoft Symbol, Mac Roman, Unicode, then code equals glyph; each stage returns once
  // some code maps to a nonzero glyph, and an embedded font also stops after a Mac Roman charmap
  // with no hits.
  if (PDF_SelectCharmap(face, 3, 0)) {
    for (uint32_t code = 0; code < 256; ++code) {
      glyphs_[code] = SymbolGlyph(face, code);
      if (glyphs_[code]) found = true;
    }
    if (found) {
      // Unicode comes from glyph names unless the encoding is built-in, then from Apple Roman
      // codes when a Mac Roman charmap exists.
      if (encoding != PDFFONT_ENCODING_BUILTIN) {
        for (uint32_t code = 0; code < 256; ++code) {
          const char* name = GlyphNameOf(code);
          if (name) unicode_[code] = static_cast<uint16_t>(PDF_UnicodeFromGlyphName(name));
        }
      } else if (PDF_SelectCharmap(face, 1, 0)) {
        for (uint32_t code = 0; code < 256; ++code)
          unicode_[code] = PDF_UnicodeFromCharmapCode(kCharmapAppleRoman, code);
      }
      return;
    }
  }
  if (PDF_SelectCharmap(face, 1, 0)) {
    for (uint32_t code = 0; code < 256; ++code) {
      glyphs_[code] = CharGlyph(face, code);
      unicode_[code] = PDF_UnicodeFromCharmapCode(kCharmapAppleRoman, code);
      if (glyphs_[code]) found = true;
    }
    if (embedded || found) return;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    const uint16_t* table = PDF_UnicodeTableOfEncoding(encoding);
    for (uint32_t code = 0; code < 256; ++code) {
      uint32_t unicode = code;
      // Embedded fonts look up the raw code; others use the Differences name, else the encoding's
      // Unicode table, else the code itself.
      if (!embedded) {
        if (glyph_names_ && !glyph_names_[code].IsEmpty()) {
          unicode = PDF_UnicodeFromGlyphName(glyph_names_[code].c_str());
        } else {
          unicode = table ? table[code] : code;
        }
      }
      unicode_[code] = static_cast<uint16_t>(unicode);
      glyphs_[code] = CharGlyph(face, unicode);
      if (glyphs_[code]) found = true;
    }
    if (found) return;
  }
  for (uint32_t code = 0; code < 256; ++code) glyphs_[code] = static_cast<uint16_t>(code);
}

void CPDF_TrueTypeFont::BuildByNames(int encoding) {
  (void)encoding;
  const FT_Face face = loaded_font_.face;
  const bool embedded = IsEmbeddedOrType3();
  if (!FT_HAS_GLYPH_NAMES(face) && face->num_charmaps == 0) {
    // No way to name glyphs: codes count from FirstChar past the three leading glyphs.
    const int first = CPDF_DictObject::GetInteger(font_dict_, "FirstChar", 0);
    // FirstChar 32 gives code 32 glyph 3 and code 65 glyph 36, with lower codes at glyph 0; start
    // is clamped to 0 through 256.
    const int start = first < 0 ? 0 : (first > 256 ? 256 : first);
    for (int code = 0; code < start; ++code) glyphs_[code] = 0;
    for (int code = start; code < 256; ++code)
      glyphs_[code] = static_cast<uint16_t>(code - first + 3);
    return;
  }
  enum { kNone, kMsUnicode, kMsSymbol, kMacRoman } charmap = kNone;
  const bool symbolic = (flags_ & PDFFONT_SYMBOLIC) != 0;
  // Microsoft Unicode wins; otherwise nonsymbolic fonts prefer Mac Roman to Microsoft Symbol and
  // symbolic fonts the reverse.
  if (PDF_SelectCharmap(face, 3, 1)) {
    charmap = kMsUnicode;
  } else if (!symbolic) {
    if (PDF_SelectCharmap(face, 1, 0)) {
      charmap = kMacRoman;
    } else if (PDF_SelectCharmap(face, 3, 0)) {
      charmap = kMsSymbol;
    }
  } else if (PDF_SelectCharmap(face, 3, 0)) {
    charmap = kMsSymbol;
  } else if (PDF_SelectCharmap(face, 1, 0)) {
    charmap = kMacRoman;
  }
  for (uint32_t code = 0; code < 256; ++code) {
    const char* name = GlyphNameOf(code);
    if (!name) {
      // An unnamed code uses the active charmap by raw code in an embedded font and is unknown
      // otherwise; its Unicode stays 0.
      glyphs_[code] = embedded ? CharGlyph(face, code) : kUnknown;
      continue;
    }
    const uint32_t unicode = PDF_UnicodeFromGlyphName(name);
    unicode_[code] = static_cast<uint16_t>(unicode);
    uint16_t glyph = 0;
    if (charmap == kMsSymbol) {
      glyph = SymbolGlyph(face, code);
    } else if (charmap == kMsUnicode) {
      glyph = CharGlyph(face, unicode);
    } else if (charmap == kMacRoman) {
      // Unicode is mapped back to an Apple Roman code; when there is none, the glyph is found by
      // name.
      const uint32_t mac = PDF_CharCodeFromUnicode(kCharmapAppleRoman, unicode);
      glyph = mac ? CharGlyph(face, mac) : NameGlyph(face, name);
    }
    // Fallbacks in order: .notdef takes the space glyph, then the name, then the first UTF-16 unit
    // of the ToUnicode entry, which also replaces the code's Unicode, then the raw code. With no
    // charmap selected every named code reaches this chain.
    if (glyph == 0 || glyph == kUnknown) {
      if (std::strcmp(name, ".notdef") == 0) {
        glyph = CharGlyph(face, 32);
      } else {
        glyph = NameGlyph(face, name);
        if (glyph == 0) {
          CPDF_ToUnicodeTable* table =
              font_dict_->HasKey("ToUnicode") ? GetToUnicodeTable() : nullptr;
          if (table) {
            const CQX_WideStr text = table->Lookup(code);
            const uint16_t unit = text.IsEmpty() ? 0 : static_cast<uint16_t>(text[0]);
            glyph = CharGlyph(face, unit);
            unicode_[code] = unit;
          } else {
            glyph = CharGlyph(face, code);
          }
        }
      }
    }
    glyphs_[code] = glyph;
  }
}

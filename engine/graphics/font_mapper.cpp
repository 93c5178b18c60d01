#include "graphics/font_mapper.h"

#include <cstdlib>
#include <cstring>

#include "graphics/font_manager.h"
#include "graphics/graphics_module.h"
#include "graphics/system_font_info.h"

namespace {

const char* const kStandardNames[14] = {
    "Courier",     "Courier-Bold",        "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica",   "Helvetica-Bold",      "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold",          "Times-BoldItalic",    "Times-Italic",
    "Symbol",      "ZapfDingbats"};

struct AliasRow {
  const char* alias;
  int index;
};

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

const char* const kStyleWords[5] = {"Bold", "Italic", "BoldItalic", "Reg", "Regular"};

struct HeavyRow {
  const char* family;
  int bits;
};
const HeavyRow kHeavyFamilies[] = {
    {"ArialBlack", 8}, {"Arial Black", 8}, {"Arial-Black", 8},
    {"ArialBlack,Italic", 2}, {"ArialBlack-Italic", 2}, {"Arial Black,Italic", 2},
    {"Arial Black-Italic", 2}};

struct ReplaceRow {
  const char* key;
  const char* family;
};
const ReplaceRow kReplacements[] = {{"AGaramondPro", "Adobe Garamond Pro"},
                                    {"BankGothicBT-Medium", "BankGothic Md BT"},
                                    {"ForteMT", "Forte"}};

struct CharsetRow {
  int code_page;
  int charset;
};
const CharsetRow kCodePages[] = {
    {0, 1},       {42, 2},      {437, 254},   {850, 255},   {874, 222},   {932, 128},
    {936, 134},   {949, 129},   {950, 136},   {1250, 238},  {1251, 204},  {1252, 0},
    {1253, 161},  {1254, 162},  {1255, 177},  {1256, 178},  {1257, 186},  {1258, 163},
    {1361, 130},  {10000, 77},  {10001, 78},  {10002, 81},  {10003, 79},  {10004, 84},
    {10005, 83},  {10006, 85},  {10007, 89},  {10008, 80},  {10021, 87},  {10029, 88},
    {10081, 86}};

constexpr uint32_t kTagTtcf = 0x74746366;  // 'ttcf'
constexpr uint32_t kTagName = 0x6E616D65;  // 'name'

CQX_ByteStr WithoutBlanks(const CQX_ByteStr& text) {
  CQX_ByteStr result = text;
  result.Remove(' ');
  return result;
}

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
  if (size < 6) return CQX_ByteStr();
  const uint32_t count = Read16(table + 2);
  const uint32_t strings = Read16(table + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = 6 + 12 * i;
    if (record + 12 > size) break;
    const uint8_t* r = table + record;
    if (Read16(r) != 1 || Read16(r + 2) != 0 || Read16(r + 6) != 6) continue;
    const uint32_t length = Read16(r + 8);
    const uint32_t offset = strings + Read16(r + 10);
    if (offset > size || length > size - offset) return CQX_ByteStr();
    return CQX_ByteStr(table + offset, static_cast<int>(length));
  }
  return CQX_ByteStr();
}

}  // namespace

const char* QX_GetStandardFontName(int index) {
  return index >= 0 && index < 14 ? kStandardNames[index] : "";
}

int QX_GetStandardFontIndex(CQX_ByteStr& name) {
  // Aliases are unique ignoring case, so the first equal row is the row a sorted search finds.
  for (const AliasRow& row : kAliases) {
    if (name.EqualsNoCase(row.alias)) {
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
  return 1;
}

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
  if (!info) return;
  if (system_font_info_) system_font_info_->Release();
  system_font_info_ = info;
}

FT_Face CQX_FontMapper::GetBuiltinFace(int index, FT_Face* slot) {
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
  for (int i = 0; i < charsets_seen_.GetSize(); ++i) {
    if (charsets_seen_[i] == charset) return i;
  }
  return -1;
}

void CQX_FontMapper::EnsureEnumerated() {
  if (!system_font_info_ || enumerated_) return;
  CQX_ScopedLock scope(&lock);
  if (enumerated_) return;
  system_font_info_->EnumFonts(this);
  enumerated_ = 1;
}

void CQX_FontMapper::AddInstalledFont(const CQX_ByteStr& name, int charset) {
  if (FindCharsetSeen(charset) < 0) {
    charsets_seen_.Add(charset);
    first_face_per_charset_.Add(name);
  }
  if (name == last_added_name_) return;
  bool high = false;
  for (int i = 0; i < name.GetLength(); ++i) {
    if (static_cast<uint8_t>(name[i]) > 128) high = true;
  }
  if (high && system_font_info_) {
    void* font = system_font_info_->GetFont(name.c_str());
    if (!font) {
      int exact = 0;
      font = system_font_info_->MapFont(0, 0, 1, 0, name.c_str(), &exact);
    }
    if (!font) return;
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
  CQX_ScopedLock engine(module ? module->GetEngineMutex() : nullptr);
  font_manager_->InitFreeType();
  FT_Library library = font_manager_->GetFTLibrary();
  font_file_faces_.Update(font_file_source_, library);
  QX_FontFileFace* chosen = font_file_faces_.Choose(charset, family, (pitch_family & 1) != 0,
                                                   italic, weight, library);
  if (!chosen) return nullptr;
  subst->family = chosen->face_name;
  subst->charset = charset;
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
    subst->weight = subst->weight * 4 / 5;
    return GetBuiltinFace(14, &serif_mm_face_);
  }
  subst->family = "Quvex Sans";
  return GetBuiltinFace(15, &sans_mm_face_);
}

FT_Face CQX_FontMapper::UseSystemFont(void* font, int charset, int weight, bool italic,
                                      int italic_angle, CQX_ByteStr working,
                                      CQX_FontSubstitution* subst) {
  IQX_SystemFontInfo* info = system_font_info_;
  if (!font) return nullptr;
  subst->system_font_tag = info->GetFontTag(font);
  info->GetFaceName(font, &working);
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
    const uint32_t head = collection_size < 1024 ? collection_size : 1024;
    info->GetFontData(font, kTagTtcf, header, head);
    uint32_t checksum = 0;
    for (int i = 0; i < 256; ++i) {
      checksum += static_cast<uint32_t>(header[4 * i]) | (static_cast<uint32_t>(header[4 * i + 1]) << 8) |
                  (static_cast<uint32_t>(header[4 * i + 2]) << 16) | (static_cast<uint32_t>(header[4 * i + 3]) << 24);
    }
    // A source that reports a face file larger than its collection points at no face in it.
    const uint32_t face_offset = collection_size >= file_size ? collection_size - file_size : 0;
    face = font_manager_->GetCachedCollectionFace(collection_size, checksum, face_offset, &font_data);
    if (!face) {
      font_data = static_cast<uint8_t*>(QX_Allocate(collection_size, 1));
      if (!font_data) {
        info->DeleteFont(font);
        return nullptr;
      }
      if (info->GetFontData(font, kTagTtcf, font_data, collection_size) != collection_size) {
        QX_Free(font_data, 0);
        info->DeleteFont(font);
        return nullptr;
      }
      face = font_manager_->AddCachedCollectionFace(collection_size, checksum, font_data,
                                                     collection_size, face_offset);
    }
  } else {
    face = font_manager_->GetCachedFace(working, weight, italic, &font_data);
    if (!face) {
      font_data = static_cast<uint8_t*>(QX_Allocate(file_size, 1));
      if (!font_data) {
        info->DeleteFont(font);
        return nullptr;
      }
      if (info->GetFontData(font, 0, font_data, file_size) != file_size) {
        QX_Free(font_data, 0);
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
  if (!((face_bold && weight == 700) || (!face_bold && weight == 400))) subst->weight = weight;
  if (italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
    if (italic_angle == 0)
      subst->italic_angle = -12;
    else if (std::abs(italic_angle) < 5)
      subst->italic_angle = 0;
    else
      subst->italic_angle = italic_angle;
  }
  info->DeleteFont(font);
  return face;
}

FT_Face CQX_FontMapper::FindSubstitute(const CQX_ByteStr& name, int truetype, uint32_t flags,
                                       int weight, int italic_angle, int code_page,
                                       CQX_FontSubstitution* subst, int depth) {
  if (!(flags & 0x80000)) {
    weight = 400;
    italic_angle = 0;
  }
  CQX_ByteStr working = WithoutBlanks(name);
  if (truetype && name.GetLength() && name[0] == '@') working = name.Mid(1);
  const CQX_ByteStr original = working;
  if (QX_GetStandardFontIndex(working) >= 0 && working != original)
    subst->subst_flags |= QX_SUBST_STANDARD_ALIAS;

  if (working == "Symbol" && !truetype) {
    subst->family = "Quvex Symbol";
    subst->subst_flags |= QX_SUBST_BUILTIN;
    subst->charset = 2;
    return GetStandardFace(12);
  }
  if (working == "ZapfDingbats") {
    subst->family = "Quvex Dingbats";
    subst->subst_flags |= QX_SUBST_BUILTIN;
    subst->charset = 2;
    return GetStandardFace(13);
  }

  CQX_ByteStr family;
  CQX_ByteStr style;
  bool has_comma = false;
  bool has_hyphen = false;
  const int comma = working.Find(',');
  if (comma >= 0) {
    family = working.Left(comma);
    QX_GetStandardFontIndex(family);
    style = working.Mid(comma + 1);
    has_comma = true;
  } else {
    family = working;
  }

  int base_index = 12;
  for (int i = 0; i < 12; ++i) {
    if (family == kStandardNames[i]) {
      base_index = i;
      break;
    }
  }

  int style_bits = 0;
  int pitch_family = 0;
  if (base_index == 12) {
    const int hyphen = has_comma ? -1 : family.ReverseFind('-');
    if (hyphen >= 0) {
      style = family.Mid(hyphen + 1);
      family = family.Left(hyphen);
      has_hyphen = true;
    } else {
      for (int i = 4; i >= 0; --i) {
        if (!EndsWith(family, kStyleWords[i])) continue;
        family = family.Left(family.GetLength() - static_cast<int>(std::strlen(kStyleWords[i])));
        if (i == 0) style_bits = 1;
        if (i == 1) style_bits = 2;
        if (i == 2) style_bits = 3;
        break;
      }
    }
    if (flags & 2) pitch_family = 0x10;
    if (flags & 8) pitch_family |= 0x40;
    if (flags & 1) pitch_family |= 1;
    style_bits |= HeavyFamilyBits(family);
  } else {
    family = kStandardNames[base_index];
    const int s = base_index % 4;
    if (s == 1 || s == 2) style_bits = 1;
    if (s == 2 || s == 3) style_bits |= 2;
    pitch_family = base_index < 4 ? 1 : 0;
    if (base_index >= 8) pitch_family |= 0x10;
  }

  bool style_accepted = false;
  if (!style.IsEmpty()) {
    bool had_word = false;
    bool had_bold = false;
    int start = 0;
    while (start <= style.GetLength()) {
      int end = style.Find(',', start);
      if (end < 0) end = style.GetLength();
      const CQX_ByteStr token = style.Mid(start, end - start);
      start = end + 1;
      const int word = StyleWordPrefix(token);
      bool fail = false;
      bool stop = false;
      if (word < 0) {
        fail = !had_word;
      } else if (word == 0) {
        style_bits |= (style_bits & 1) ? 4 : 1;
        had_bold = true;
      } else if (word == 1) {
        if (had_bold) {
          fail = true;
        } else {
          style_bits |= 2;
          stop = true;
        }
      } else if (word == 2) {
        const bool bold_before = (style_bits & 1) != 0;
        style_bits |= 2;
        style_bits |= bold_before ? 4 : 1;
        had_bold = true;
      }
      if (fail) {
        family = working;
        base_index = 12;
        break;
      }
      if (word >= 0) {
        had_word = true;
        style_accepted = true;
      }
      if (stop || end >= style.GetLength()) break;
    }
  }

  if (weight == 0) weight = 400;
  const int requested_weight = weight;
  if (style_bits) weight = (style_bits & 0xC) ? 900 : (style_bits & 1) ? 700 : 400;
  bool italic = (style_bits & 2) != 0;

  int charset;
  bool cjk = false;
  if (code_page) {
    charset = QX_GetCharsetFromCodePage(code_page);
    cjk = charset == 128 || charset == 129 || charset == 134 || charset == 136;
  } else {
    charset = (base_index == 12 && (flags & 4)) ? 2 : 0;
  }

  if (font_file_source_) {
    FT_Face face = FindFontFileFace(charset, family, pitch_family, italic, weight, italic_angle,
                                    subst);
    if (face) return face;
  }

  if (!system_font_info_) {
    subst->subst_flags |= QX_SUBST_BUILTIN;
    return MultipleMasterFallback(base_index, italic_angle, requested_weight, pitch_family, subst);
  }

  family = Contains(family, "Script") ? ScriptFamily(family, style_bits) : ReplaceFamily(family);
  CQX_ByteStr found = FindInstalledName(QX_NormalizeFontName(family));
  if (found.IsEmpty() && family != working && !has_comma && (!has_hyphen || !style_accepted))
    found = FindInstalledName(QX_NormalizeFontName(working));

  if (!found.IsEmpty() || base_index < 12) {
    italic_angle = 0;
    weight = (style_bits & 0xC) ? 900 : (style_bits & 1) ? 700 : 400;
  } else if (cjk) {
    subst->cjk_substitute = 1;
    subst->cjk_weight = style_bits ? weight : 400;
    subst->cjk_italic = italic ? 1 : 0;
  } else if (family == "MyriadPro") {
    pitch_family &= ~0x10;
  } else {
    weight = requested_weight;
    italic = italic_angle != 0;
  }

  if (found.IsEmpty() && base_index == 12) {
    if (flags & 0x40) italic = true;
  } else {
    subst->subst_flags |= QX_SUBST_EXACT;
    if (!found.IsEmpty()) family = found;
    if (base_index < 12) {
      if ((style_bits & 3) && base_index % 4 == 0) {
        if ((style_bits & 3) == 1) base_index += 1;
        if ((style_bits & 3) == 2) base_index += 3;
        if ((style_bits & 3) == 3) base_index += 2;
      }
      if (font_manager_->HasBuiltinOverride(base_index)) return GetStandardFace(base_index);
      family = kStandardNames[base_index];
      subst->subst_flags |= QX_SUBST_BUILTIN;
    }
  }

  int exact = found.IsEmpty() ? 0 : 1;
  void* font = system_font_info_->MapFont(weight, italic ? 1 : 0, charset, pitch_family,
                                          family.c_str(), &exact);
  if (exact) subst->subst_flags |= QX_SUBST_EXACT;
  if (!font) {
    if (cjk) {
      weight = requested_weight;
      italic = italic_angle != 0;
    }
    if (!found.IsEmpty()) {
      font = system_font_info_->GetFont(found.c_str());
      if (!font) return MultipleMasterFallback(base_index, italic_angle, weight, pitch_family, subst);
    } else if (charset == 2) {
      subst->subst_flags |= QX_SUBST_SYSTEM_FACE;
      // One retry as a plain font; with the symbolic flag gone the charset can no longer be 2.
      if (depth > 0) return nullptr;
      return FindSubstitute(family, truetype, flags & ~4u, weight, italic_angle, 0, subst,
                            depth + 1);
    } else if (charset == 0) {
      subst->subst_flags |= QX_SUBST_BUILTIN;
      return MultipleMasterFallback(base_index, italic_angle, weight, pitch_family, subst);
    } else {
      const int seen = FindCharsetSeen(charset);
      if (seen < 0) return MultipleMasterFallback(base_index, italic_angle, weight, pitch_family, subst);
      font = system_font_info_->GetFont(first_face_per_charset_.GetAt(seen)->c_str());
    }
  }
  return UseSystemFont(font, charset, weight, italic, italic_angle, working, subst);
}

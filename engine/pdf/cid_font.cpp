/*
 * Loads and queries a CID-keyed PDF font. Load reads the font dictionary's single descendant,
 * takes a code-to-CID map from the shared cache or builds its own, and picks the character
 * collection and its CID-to-Unicode table. It then parses the W and W2 runs and any CIDToGIDMap,
 * and loads a substitute face when the font is not embedded; LoadGBK handles the TrueType subtype
 * with a fixed GBK map. Glyph lookup runs from GlyphIndexOfCode into GlyphOfEmbedded or
 * GlyphOfSubstitute, both of which can end in VerticalGlyphOfCharmapCode, where GSUB vertical
 * forms are read on first use. FreeType calls hold PDF_FontEngineLock and may change the face's
 * active charmap, which later lookups then see; CharBBox caches boxes of one-byte codes under
 * lock_.
 */
#include "pdf/cid_font.h"

#include <cstring>

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "base/code_page.h"
#include "graphics/font_mapper.h"
#include "pdf/cmap.h"
#include "pdf/font_encodings.h"
#include "pdf/gsub_table.h"
#include "pdf/rotated_glyph_table.h"
#include "pdf/stream_contents.h"
#include "pdf/to_unicode_table.h"

namespace {

// Marks an uncached slot in boxes_; the constructor's 0xFF fill gives every slot this value.
constexpr uint16_t kUnknown = 0xFFFF;
// Indexed by collection number; Load indexes it only for collections 0 to 5.
constexpr int kCollectionCodePages[] = {0, 936, 950, 932, 949, 1200};
constexpr uint32_t kTagGSUB = 0x47535542;  // "GSUB"

// Signed byte scaled by 127: 127 gives 1.0, 0x80 gives (128 - 255) / 127 = -1.0, and 0xFF gives 0.
float RotatedValue(uint8_t byte) { return byte & 0x80 ? (byte - 255) / 127.0f : byte / 127.0f; }

// Maps the CIDSystemInfo Ordering string to a collection; any other string stays unknown.
int CollectionOfOrdering(const CQX_ByteStr& ordering) {
  if (ordering == "GB1") return kCollectionGB1;
  if (ordering == "CNS1") return kCollectionCNS1;
  if (ordering == "Japan1") return kCollectionJapan1;
  if (ordering == "Korea1") return kCollectionKorea1;
  if (ordering == "UCS") return kCollectionUCS;
  return kCollectionUnknown;
}

}  // namespace

// Binary search, so kPdfRotatedGlyphs must be sorted by ascending cid; returns null when cid has
// no row.
const CPDF_RotatedGlyph* PDF_FindRotatedGlyph(uint16_t cid) {
  int low = 0;
  int high = kPdfRotatedGlyphCount - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    if (kPdfRotatedGlyphs[middle].cid == cid) return &kPdfRotatedGlyphs[middle];
    if (kPdfRotatedGlyphs[middle].cid < cid) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return nullptr;
}

// Filling with 0xFF sets every box entry to kUnknown, so CharBBox computes each box on first use.
CPDF_CIDFont::CPDF_CIDFont() : CPDF_Font(kCIDFont) { std::memset(boxes_, 0xFF, sizeof(boxes_)); }

CPDF_CIDFont::~CPDF_CIDFont() {
  QX_Free(short_code_widths_, 0);
  delete owned_cmap_;
  QX_Free(cid_to_gid_, 0);
  delete gsub_;
  QX_Free(gsub_data_, 0);
}

bool CPDF_CIDFont::IsVertical() const { return cmap_ && cmap_->IsVertical(); }

int CPDF_CIDFont::Coding() const { return cmap_ ? cmap_->GetCoding() : CodingNone; }

bool CPDF_CIDFont::TableLoaded() const { return unicode_table_ && unicode_table_->IsLoaded(); }

// 1 when a loaded map and a loaded Unicode table exist, otherwise 1 or 0 by whether the map gives
// any coding.
int CPDF_CIDFont::HasUnicodeMapping() const {
  if (cmap_ && cmap_->IsLoaded() && TableLoaded()) return 1;
  return Coding() != CodingNone;
}

// Without a map, codes fall back to the base font's handling.
uint32_t CPDF_CIDFont::NextCharCode(const uint8_t* bytes, uint32_t length, uint32_t* offset) const {
  return cmap_ ? cmap_->NextCode(bytes, length, offset)
               : CPDF_Font::NextCharCode(bytes, length, offset);
}

uint32_t CPDF_CIDFont::CountCharCodes(const uint8_t* bytes, uint32_t length) const {
  // Without a map every byte counts as one code.
  return cmap_ ? cmap_->CountCodes(bytes, length) : length;
}

int CPDF_CIDFont::AppendCharCode(uint8_t* buffer, uint32_t code) const {
  return cmap_ ? cmap_->AppendCode(buffer, code) : CPDF_Font::AppendCharCode(buffer, code);
}

int CPDF_CIDFont::CharCodeLength(uint32_t code) const {
  return cmap_ ? cmap_->CodeLength(code) : 1;
}

uint16_t CPDF_CIDFont::CIDOfCode(uint32_t code) const {
  // Without a map the code itself, cut to 16 bits, is the CID.
  return cmap_ ? cmap_->CIDOfCode(code) : static_cast<uint16_t>(code);
}

// Parses a W array (group 1) or W2 array (group 3) into WidthRun records. "first last v..." gives
// one run over first..last holding group values, and "first [v...]" gives one single-CID run per
// group of values. With group 1, [1 [500 600] 10 20 700] yields (1,1,500), (2,2,600) and
// (10,20,700).
void CPDF_CIDFont::ReadWidthRuns(CPDF_ArrayObject* array, int group, CQX_GrowBuffer* runs) {
  if (!array) return;
  int state = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  int16_t values[3] = {};
  int value_count = 0;
  for (int i = 0; i < array->GetCount(); ++i) {
    CPDF_Object* item = array->GetResolved(i);
    // Unresolvable entries are skipped without changing the state.
    if (!item) continue;
    if (item->GetType() == PDFOBJ_NUMBER) {
      const int number = CPDF_Object::GetInteger(item);
      if (state == 0) {
        first = static_cast<uint32_t>(number);
        state = 1;
      } else if (state == 1) {
        last = static_cast<uint32_t>(number);
        state = 2;
        // value_count restarts for each run, so values[] holds at most group entries.
        value_count = 0;
      } else {
        values[value_count++] = static_cast<int16_t>(number);
        if (value_count == group) {
          WidthRun run = {first, last, {values[0], values[1], values[2]}};
          runs->Append(&run, sizeof(run));
          state = 0;
        }
      }
    } else if (item->GetType() == PDFOBJ_ARRAY) {
      // An array anywhere but straight after a first CID ends parsing, keeping the runs already
      // appended.
      if (state != 1) return;
      CPDF_ArrayObject* list = CPDF_Object::AsArray(item);
      // Values left over when the list length is not a multiple of group are ignored.
      const int count = list->GetCount() / group;
      for (int j = 0; j < count; ++j) {
        WidthRun run = {first + j, first + j, {}};
        for (int k = 0; k < group; ++k)
          run.values[k] = static_cast<int16_t>(list->GetInteger(j * group + k));
        runs->Append(&run, sizeof(run));
      }
      state = 0;
    }
  }
}

// Linear scan in append order, so when runs overlap the earliest one wins.
const CPDF_CIDFont::WidthRun* CPDF_CIDFont::FindRun(const CQX_GrowBuffer& runs, uint16_t cid) {
  const int count = runs.GetLength() / static_cast<int>(sizeof(WidthRun));
  const auto* list = reinterpret_cast<const WidthRun*>(runs.GetData());
  for (int i = 0; i < count; ++i) {
    if (cid >= list[i].first && cid <= list[i].last) return &list[i];
  }
  return nullptr;
}

// CIDs with no run get DW, which Load defaults to 1000.
int CPDF_CIDFont::HorizontalWidthOfCID(uint16_t cid) const {
  const WidthRun* run = FindRun(widths_, cid);
  return run ? run->values[0] : default_width_;
}

int CPDF_CIDFont::CharWidth(uint32_t code, int level) {
  (void)level;
  // short_code_widths_ exists only after LoadGBK: 500 for codes 32 to 126 and 0 for the other
  // codes below 128.
  if (short_code_widths_ && code < 128) return short_code_widths_[code];
  return HorizontalWidthOfCID(CIDOfCode(code));
}

int16_t CPDF_CIDFont::VertAdvance(uint16_t cid) const {
  const WidthRun* run = FindRun(vertical_metrics_, cid);
  // Without a W2 run the advance is the second DW2 entry.
  return run ? run->values[0] : default_vertical_[1];
}

// Without a W2 run the origin is half the horizontal width across and the first DW2 entry down, so
// a width of 1000 gives x = 500.
void CPDF_CIDFont::VertOrigin(uint16_t cid, int16_t* x, int16_t* y) const {
  const WidthRun* run = FindRun(vertical_metrics_, cid);
  if (run) {
    *x = run->values[1];
    *y = run->values[2];
    return;
  }
  *x = static_cast<int16_t>(HorizontalWidthOfCID(cid) / 2);
  *y = default_vertical_[0];
}

void CPDF_CIDFont::SelectCharmapForCoding() {
  const FT_Face face = loaded_font_.face;
  if (!face) return;
  CQX_ScopedLock engine(PDF_FontEngineLock());
  // CFF fonts always use the Unicode charmap.
  if (cff_) {
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return;
  }
  FT_Encoding encoding;
  switch (Coding()) {
    case CodingGB: encoding = FT_ENCODING_PRC; break;
    case CodingBig5: encoding = FT_ENCODING_BIG5; break;
    case CodingJIS: encoding = FT_ENCODING_SJIS; break;
    case CodingKorean: encoding = FT_ENCODING_JOHAB; break;
    default: encoding = FT_ENCODING_UNICODE; break;
  }
  // Falls back from the coding's charmap to Unicode; if both fail, the first charmap is set when
  // the face has any.
  if (FT_Select_Charmap(face, encoding) != 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 &&
      face->num_charmaps > 0)
    FT_Set_Charmap(face, face->charmaps[0]);
}

bool CPDF_CIDFont::Load() {
  // A top dictionary of subtype TrueType goes through the fixed GBK path.
  if (font_dict_->GetString("Subtype") == "TrueType") return LoadGBK();
  CPDF_ArrayObject* descendants = font_dict_->GetArray("DescendantFonts");
  // Exactly one descendant font is required.
  if (!descendants || descendants->GetCount() != 1) return false;
  CPDF_DictObject* descendant = descendants->GetDict(0);
  if (!descendant) return false;
  base_font_ = descendant->GetString("BaseFont");
  courier_std_ = base_font_ == "CourierStd" || base_font_ == "CourierStd-Bold" ||
                 base_font_ == "CourierStd-BoldOblique" || base_font_ == "CourierStd-Oblique";
  ReadDescriptor(descendant->GetDict("FontDescriptor"));
  CPDF_Object* encoding = font_dict_->GetResolved("Encoding");
  if (!encoding) return false;
  // CIDFontType0 descendants are treated as CFF, which steers the charmap choice and glyph lookup.
  cff_ = descendant->GetString("Subtype") == "CIDFontType0";
  const bool embedded = font_file_ != nullptr;
  CPDF_CMapCache* cache = GetCMapCache();
  if (encoding->GetType() == PDFOBJ_NAME) {
    const CQX_ByteStr name = CPDF_Object::GetString(encoding);
    if (cache) {
      // Embedded CFF fonts pass true to the cache lookup.
      cmap_ = cache->GetCMap(name, embedded && cff_);
    } else {
      owned_cmap_ = new CPDF_CodeToCIDMap;
      if (!owned_cmap_) return false;
      owned_cmap_->LoadByName(nullptr, name, false);
      cmap_ = owned_cmap_;
    }
  } else if (encoding->GetType() == PDFOBJ_STREAM) {
    // An embedded CMap stream is parsed into a map this font owns and deletes.
    owned_cmap_ = new CPDF_CodeToCIDMap;
    if (!owned_cmap_) return false;
    CPDF_StreamContents contents;
    contents.Load(encoding, false, 0, false);
    owned_cmap_->LoadFromStream(contents.GetData(), contents.GetSize());
    cmap_ = owned_cmap_;
  } else {
    return false;
  }
  if (!cmap_) return false;
  collection_ = cmap_->GetCollection();
  // The collection comes from the map first and from CIDSystemInfo's Ordering only when the map
  // gives none.
  if (collection_ == kCollectionUnknown) {
    CPDF_DictObject* info = descendant->GetDict("CIDSystemInfo");
    if (info) collection_ = CollectionOfOrdering(info->GetString("Ordering"));
  }
  if (collection_ != kCollectionUnknown && cache) {
    // The second argument is true only for non-embedded fonts that have Identity coding or a W
    // array.
    const bool request = !embedded && (Coding() == CodingIdentity || descendant->HasKey("W"));
    unicode_table_ = cache->GetCIDUnicodeTable(collection_, request);
  }
  // Must follow map loading, since the charmap choice depends on Coding().
  SelectCharmapForCoding();
  default_width_ = static_cast<uint16_t>(CPDF_DictObject::GetInteger(descendant, "DW", 1000));
  ReadWidthRuns(descendant->GetArray("W"), 1, &widths_);
  if (!IsEmbeddedOrType3()) {
    // Collections outside 0 to 5 get code page 0.
    const int code_page =
        collection_ >= 0 && collection_ <= 5 ? kCollectionCodePages[collection_] : 0;
    CQX_ScopedLock engine(PDF_FontEngineLock());
    loaded_font_.LoadSubstitute(base_font_, !cff_, static_cast<uint32_t>(flags_), stem_v_ * 5,
                                italic_angle_, code_page, IsVertical() ? 1 : 0);
  }
  const CQX_FontSubstitution* subst = loaded_font_.subst_font;
  // CIDToGIDMap is only honoured for embedded fonts or exact substitutes.
  if (font_file_ || (subst && (subst->subst_flags & QX_SUBST_EXACT))) {
    CPDF_Object* map = descendant->GetResolved("CIDToGIDMap");
    if (map && map->GetType() == PDFOBJ_STREAM) {
      CPDF_StreamContents contents;
      contents.Load(map, false, 0, false);
      // Each CID takes two bytes of the stream; has_cid_to_gid_ is set even when no data came
      // back, which then makes every embedded glyph lookup return -1.
      cid_to_gid_size_ = contents.GetSize();
      cid_to_gid_ = contents.TakeData();
      if (!cid_to_gid_) cid_to_gid_size_ = 0;
      has_cid_to_gid_ = 1;
    } else if (map && map->GetType() == PDFOBJ_NAME && CPDF_Object::GetString(map) == "Identity") {
      identity_map_ = 1;
    }
  }
  FillMissingMetrics();
  // W2 and DW2 are read only for vertical maps, and DW2 only when it has exactly two entries;
  // otherwise default_vertical_ keeps its values.
  if (IsVertical()) {
    ReadWidthRuns(descendant->GetArray("W2"), 3, &vertical_metrics_);
    CPDF_ArrayObject* dw2 = descendant->GetArray("DW2");
    if (dw2 && dw2->GetCount() == 2) {
      default_vertical_[0] = static_cast<int16_t>(dw2->GetInteger(0));
      default_vertical_[1] = static_cast<int16_t>(dw2->GetInteger(1));
    }
  }
  return true;
}

bool CPDF_CIDFont::LoadGBK() {
  ReadDescriptor(font_dict_->GetDict("FontDescriptor"));
  // The GBK path fixes the collection to GB1, turns off CFF and loads a horizontal substitute.
  collection_ = kCollectionGB1;
  cff_ = 0;
  CPDF_CMapCache* cache = GetCMapCache();
  if (cache) {
    cmap_ = cache->GetCMap("GBK-EUC-H", false);
    unicode_table_ = cache->GetCIDUnicodeTable(kCollectionGB1, false);
  } else {
    owned_cmap_ = new CPDF_CodeToCIDMap;
    if (!owned_cmap_) return false;
    owned_cmap_->LoadByName(nullptr, "GBK-EUC-H", false);
    cmap_ = owned_cmap_;
  }
  if (!IsEmbeddedOrType3()) {
    CQX_ScopedLock engine(PDF_FontEngineLock());
    loaded_font_.LoadSubstitute(base_font_, 1, static_cast<uint32_t>(flags_), stem_v_ * 5,
                                italic_angle_, kCollectionCodePages[kCollectionGB1], 0);
  }
  FillMissingMetrics();
  default_width_ = 1000;
  // Byte codes below 128 take their widths from this table rather than from W runs.
  short_code_widths_ =
      static_cast<uint16_t*>(QX_AllocateArray(128, sizeof(uint16_t), QX_ALLOC_QUIET));
  if (!short_code_widths_) return false;
  for (uint32_t code = 0; code < 128; ++code)
    short_code_widths_[code] = code >= 32 && code <= 126 ? 500 : 0;
  return true;
}

// Maps a code on the face's current charmap to a glyph and, for vertical fonts, to its GSUB
// vertical form when the font has one.
int CPDF_CIDFont::VerticalGlyphOfCharmapCode(uint32_t code, int* substituted) {
  const FT_Face face = loaded_font_.face;
  if (!face) return 0;
  CQX_ScopedLock engine(PDF_FontEngineLock());
  const int glyph = static_cast<int>(FT_Get_Char_Index(face, code));
  // Code 0x2502, a missing glyph and horizontal fonts skip substitution.
  if (code == 0x2502 || glyph == 0 || !IsVertical()) return glyph;
  if (!gsub_read_) {
    // Set before trying, so a missing or unreadable GSUB table is not looked up again.
    gsub_read_ = 1;
    FT_ULong length = 0;
    // The first call, with a null buffer, only reports the table length; the second fills the
    // buffer.
    if (FT_Load_Sfnt_Table(face, kTagGSUB, 0, nullptr, &length) == 0 && length > 0 &&
        length <= 0x7FFFFFFF) {
      gsub_data_ = static_cast<uint8_t*>(QX_Allocate(length, QX_ALLOC_QUIET));
      if (gsub_data_ && FT_Load_Sfnt_Table(face, kTagGSUB, 0, gsub_data_, &length) == 0) {
        gsub_size_ = static_cast<uint32_t>(length);
      } else {
        QX_Free(gsub_data_, 0);
        gsub_data_ = nullptr;
      }
    }
  }
  // GSUB data is parsed into gsub_ on first use and kept until the destructor.
  if (!gsub_data_) return glyph;
  if (!gsub_) {
    gsub_ = new CQX_CTTGSUBTable;
    if (!gsub_) return glyph;
    gsub_->Load(gsub_data_, gsub_size_);
  }
  uint32_t vertical = 0;
  // substituted tells the caller the vertical form replaced the glyph.
  if (gsub_->VerticalGlyph(static_cast<uint32_t>(glyph), &vertical) && vertical != 0) {
    if (substituted) *substituted = 1;
    return static_cast<int>(vertical);
  }
  return glyph;
}

// Glyph lookup for embedded fonts or fonts with a CIDToGIDMap; -1 means no glyph.
int CPDF_CIDFont::GlyphOfEmbedded(uint32_t code, int* substituted) {
  const FT_Face face = loaded_font_.face;
  if (!face) return -1;
  const uint16_t cid = CIDOfCode(code);
  if (has_cid_to_gid_) {
    // The entry for CID n is bytes 2n and 2n + 1, big-endian: CID 3 needs at least 8 bytes and
    // reads bytes 6 and 7.
    if (cid_to_gid_ && cid_to_gid_size_ >= 2u * cid + 2)
      return (cid_to_gid_[2 * cid] << 8) | cid_to_gid_[2 * cid + 1];
    return -1;
  }
  // CFF glyphs are indexed by CID directly.
  if (cff_) return cid;
  if (font_file_ && cmap_ && !cmap_->HasDirectMap()) return cid;
  CQX_ScopedLock engine(PDF_FontEngineLock());
  if (Coding() != CodingNone && face->charmap) {
    if (face->charmap->encoding == FT_ENCODING_UNICODE) {
      // A Unicode charmap is queried with the first UTF-16 unit of the code's text.
      const CQX_WideStr text = UnicodeTextOfCode(code);
      if (text.IsEmpty()) return -1;
      return VerticalGlyphOfCharmapCode(static_cast<uint16_t>(text[0]), substituted);
    }
    return VerticalGlyphOfCharmapCode(code, substituted);
  }
  return cid;
}

// Finds a CourierStd glyph through the glyph name of code + 31 in the encoding that matches the
// face's charmap; the fallback is code + 31 itself, so code 2 falls back to 33.
uint32_t CPDF_CIDFont::CourierStdGlyph(uint32_t code) {
  const uint32_t fallback = code + 31;
  const FT_Face face = loaded_font_.face;
  if (!face) return fallback;
  CQX_ScopedLock engine(PDF_FontEngineLock());
  int encoding = PDFFONT_ENCODING_STANDARD;
  bool unicode_charmap = false;
  bool mac_charmap = false;
  // The (3, 1) charmap selects WinAnsi names, (1, 0) MacRoman names, and neither leaves Standard
  // names.
  if (PDF_SelectCharmap(face, 3, 1)) {
    encoding = PDFFONT_ENCODING_WINANSI;
    unicode_charmap = true;
  } else if (PDF_SelectCharmap(face, 1, 0)) {
    encoding = PDFFONT_ENCODING_MACROMAN;
    mac_charmap = true;
  }
  const char* name = PDF_GlyphNameFromCode(encoding, code + 31);
  const uint32_t unicode = name ? PDF_UnicodeFromGlyphName(name) : 0;
  if (!unicode) return fallback;
  uint32_t glyph;
  if (unicode_charmap) {
    glyph = FT_Get_Char_Index(face, unicode);
  } else if (mac_charmap) {
    const uint32_t mac = PDF_CharCodeFromUnicode(kCharmapAppleRoman, unicode);
    // A Unicode value missing from Apple Roman is looked up by glyph name instead.
    glyph = mac ? FT_Get_Char_Index(face, mac) : FT_Get_Name_Index(face, const_cast<char*>(name));
  } else {
    // With neither charmap the index is returned as is, without the fallback.
    return FT_Get_Char_Index(face, unicode);
  }
  return glyph == 0 || glyph == kUnknown ? fallback : glyph;
}

// Glyph lookup for non-embedded fonts: finds a Unicode value, adjusts it for the Japan1
// collection, and looks it up on a Unicode charmap or, failing that, on another charmap the value
// converts to.
int CPDF_CIDFont::GlyphOfSubstitute(uint32_t code, int* substituted) {
  const uint16_t cid = CIDOfCode(code);
  if (identity_map_) return cid;
  uint32_t unicode = 0;
  // Unicode sources are tried in order: the collection table for a nonzero CID, UnicodeOfCode,
  // then, for non-symbolic fonts, the first unit of the code's text.
  if (cid != 0 && TableLoaded()) unicode = unicode_table_->UnicodeOfCID(cid);
  if (unicode == 0) unicode = UnicodeOfCode(code);
  if (unicode == 0 && !(flags_ & PDFFONT_SYMBOLIC)) {
    const CQX_WideStr text = UnicodeTextOfCode(code);
    if (!text.IsEmpty()) unicode = static_cast<uint16_t>(text[0]);
  }
  if (unicode == 0) {
    // With no Unicode value the code itself is the glyph, except that code 0 gives -1 and
    // CourierStd fonts go through CourierStdGlyph.
    if (!courier_std_) return code == 0 ? -1 : static_cast<int>(code);
    const uint32_t glyph = CourierStdGlyph(code);
    return glyph == 0 ? -1 : static_cast<int>(glyph);
  }
  if (collection_ == kCollectionJapan1) {
    // Japanese fonts put the yen sign where ASCII has the backslash.
    if (unicode == 0x5C) {
      unicode = 0x2F;
    } else if (unicode == 0xA5) {
      unicode = 0x5C;
    }
  }
  const FT_Face face = loaded_font_.face;
  // Without a face the Unicode value stands as the glyph index.
  if (!face) return static_cast<int>(unicode);
  CQX_ScopedLock engine(PDF_FontEngineLock());
  // With no Unicode charmap, the first charmap whose encoding can express the value is selected
  // and the value is converted to its code there.
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    bool found = false;
    for (int i = 0; i < face->num_charmaps; ++i) {
      const uint32_t charmap_code =
          PDF_CharCodeFromUnicode(static_cast<uint32_t>(face->charmaps[i]->encoding), unicode);
      if (charmap_code) {
        FT_Set_Charmap(face, face->charmaps[i]);
        unicode = charmap_code;
        found = true;
        break;
      }
    }
    if (!found && face->num_charmaps > 0) {
      FT_Set_Charmap(face, face->charmaps[0]);
      // When no charmap takes the value, the first charmap is used with the raw character code.
      unicode = code;
    }
  }
  if (!face->charmap) return static_cast<int>(unicode);
  const int glyph = VerticalGlyphOfCharmapCode(unicode, substituted);
  // Glyph 0 means missing and is reported as -1.
  return glyph == 0 ? -1 : glyph;
}

// Takes the embedded path when there is a font file or a CIDToGIDMap; *vertical receives whether a
// GSUB vertical form was used.
int CPDF_CIDFont::GlyphIndexOfCode(uint32_t code, int* vertical) {
  int substituted = 0;
  const int glyph = font_file_ || has_cid_to_gid_ ? GlyphOfEmbedded(code, &substituted)
                                                  : GlyphOfSubstitute(code, &substituted);
  if (vertical) *vertical = substituted;
  return glyph;
}

// Builds a glyph box in 1000-per-em units; it stays empty when there is no face or no glyph.
void CPDF_CIDFont::ComputeBox(uint32_t code, QX_IntRect* box) {
  *box = QX_IntRect();
  int substituted = 0;
  const int glyph = GlyphIndexOfCode(code, &substituted);
  const FT_Face face = loaded_font_.face;
  if (face && glyph >= 0) {
    CQX_ScopedLock engine(PDF_FontEngineLock());
    // Tricky faces are loaded scaled, so the 26.6 control box is shifted to pixels and scaled by
    // the ppem: an xMax of 640 is 10 pixels, which at 20 ppem becomes 500.
    if (face->face_flags & FT_FACE_FLAG_TRICKY) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) ==
          0) {
        FT_BBox cbox;
        FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
        int left = static_cast<int>(cbox.xMin >> 6);
        int right = static_cast<int>(cbox.xMax >> 6);
        int top = static_cast<int>(cbox.yMax >> 6);
        int bottom = static_cast<int>(cbox.yMin >> 6);
        const int x_ppem = face->size ? face->size->metrics.x_ppem : 0;
        const int y_ppem = face->size ? face->size->metrics.y_ppem : 0;
        if (x_ppem != 0) {
          left = left * 1000 / x_ppem;
          right = right * 1000 / x_ppem;
          if (y_ppem != 0) {
            top = top * 1000 / y_ppem;
            bottom = bottom * 1000 / y_ppem;
          }
        }
        // Top and bottom are clamped to the face's ascender and descender.
        const int ascender = ToThousandths(face->ascender);
        const int descender = ToThousandths(face->descender);
        *box = QX_IntRect(left, top > ascender ? ascender : top, right,
                          bottom < descender ? descender : bottom);
      }
    } else if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE) == 0) {
      // Other faces use unscaled metrics passed through ToThousandths.
      const FT_Glyph_Metrics& metrics = face->glyph->metrics;
      box->left = ToThousandths(metrics.horiBearingX);
      box->right = ToThousandths(metrics.horiBearingX + metrics.width);
      box->top = ToThousandths(metrics.horiBearingY + metrics.horiBearingY / 64);
      box->bottom = ToThousandths(metrics.horiBearingY - metrics.height);
    }
  }
  // Non-embedded Japan1 glyphs without a vertical form take their box through the rotated-glyph
  // matrix of their CID; its translation terms are multiplied by 1000 to match the box units.
  if (!font_file_ && collection_ == kCollectionJapan1 && !substituted) {
    const CPDF_RotatedGlyph* row = PDF_FindRotatedGlyph(CIDOfCode(code));
    if (row) {
      const CQX_Matrix2x3 matrix(RotatedValue(row->a), RotatedValue(row->b), RotatedValue(row->c),
                                 RotatedValue(row->d), RotatedValue(row->e) * 1000,
                                 RotatedValue(row->f) * 1000);
      float left = static_cast<float>(box->left);
      float right = static_cast<float>(box->right);
      float top = static_cast<float>(box->top);
      float bottom = static_cast<float>(box->bottom);
      matrix.TransformRect(left, right, top, bottom);
      *box = QX_IntRect(PDF_RoundToInt(left), PDF_RoundToInt(top), PDF_RoundToInt(right),
                        PDF_RoundToInt(bottom));
    }
  }
  // A positive substitute width scale stretches every edge; zero or less leaves the box alone.
  const float scale = SubstituteWidthScale();
  if (scale > 0) {
    *box = QX_IntRect(PDF_RoundToInt(box->left * scale), PDF_RoundToInt(box->top * scale),
                      PDF_RoundToInt(box->right * scale), PDF_RoundToInt(box->bottom * scale));
  }
}

void CPDF_CIDFont::CharBBox(uint32_t code, QX_IntRect* box, int level) {
  (void)level;
  // lock_ guards the box cache, which this method both reads and fills.
  CQX_ScopedLock lock(&lock_);
  // Only codes below 256 are cached, and a slot counts as filled when its left edge is not
  // kUnknown, so a box whose left edge is -1, stored as 0xFFFF, is recomputed on each call.
  if (code < 256 && boxes_[code][0] != kUnknown) {
    *box = QX_IntRect(static_cast<int16_t>(boxes_[code][0]), static_cast<int16_t>(boxes_[code][1]),
                      static_cast<int16_t>(boxes_[code][2]), static_cast<int16_t>(boxes_[code][3]));
    return;
  }
  ComputeBox(code, box);
  if (code < 256) {
    // Edges are stored as uint16 and read back as int16, so values from -32768 to 32767 survive
    // the round trip.
    boxes_[code][0] = static_cast<uint16_t>(box->left);
    boxes_[code][1] = static_cast<uint16_t>(box->top);
    boxes_[code][2] = static_cast<uint16_t>(box->right);
    boxes_[code][3] = static_cast<uint16_t>(box->bottom);
  }
}

QX_WCHAR CPDF_CIDFont::UnicodeOfCode(uint32_t code) {
  const int coding = Coding();
  // UCS2 and UTF16 codes are already Unicode.
  if (coding == CodingUCS2 || coding == CodingUTF16) return static_cast<QX_WCHAR>(code);
  // With Identity coding the code is the CID.
  if (coding == CodingIdentity) {
    return TableLoaded()
               ? static_cast<QX_WCHAR>(unicode_table_->UnicodeOfCID(static_cast<uint16_t>(code)))
               : 0;
  }
  if (cmap_ && cmap_->IsLoaded() && TableLoaded())
    return static_cast<QX_WCHAR>(unicode_table_->UnicodeOfCID(CIDOfCode(code)));
  // Otherwise the code is decoded through the coding's code page, one byte for codes below 256 and
  // two bytes, high first, above that; anything but exactly one character gives 0.
  const QX_CodePageMapper* mapper = QX_GetCodePageMapper(PDF_CodingCodePage(coding));
  if (!mapper) return 0;
  char bytes[2];
  int length = 0;
  if (code < 256) {
    bytes[length++] = static_cast<char>(code);
  } else {
    bytes[length++] = static_cast<char>(code >> 8);
    bytes[length++] = static_cast<char>(code);
  }
  CQX_WideStr text;
  mapper->Decode(mapper, bytes, length, &text);
  return text.GetLength() == 1 ? text[0] : 0;
}

// Reverse of UnicodeOfCode: returns a code for unicode, or 0 when none is found.
int CPDF_CIDFont::CodeOfUnicode(QX_WCHAR unicode) {
  const int coding = Coding();
  if (coding == CodingUCS2 || coding == CodingUTF16) return unicode;
  int code_page;
  if (coding == CodingIdentity) {
    if (!TableLoaded()) return 0;
    // Linear search over every CID; the first CID whose table entry matches wins, and a miss falls
    // through to the code page 0 mapper.
    for (uint32_t cid = 0; cid < 65536; ++cid) {
      if (unicode_table_->UnicodeOfCID(static_cast<uint16_t>(cid)) ==
          static_cast<uint16_t>(unicode))
        return static_cast<int>(cid);
    }
    code_page = 0;
  } else if (coding == CodingNone) {
    return 0;
  } else {
    code_page = PDF_CodingCodePage(coding);
  }
  const QX_CodePageMapper* mapper = QX_GetCodePageMapper(code_page);
  if (!mapper) return 0;
  CQX_ByteStr bytes;
  mapper->Encode(mapper, &unicode, 1, &bytes);
  // One byte is the code itself; two bytes form it high byte first, so 0xB0 0xA1 gives 176 × 256 +
  // 161 = 45217.
  if (bytes.GetLength() == 1) return static_cast<uint8_t>(bytes[0]);
  if (bytes.GetLength() == 2)
    return static_cast<uint8_t>(bytes[0]) * 256 + static_cast<uint8_t>(bytes[1]);
  return 0;
}

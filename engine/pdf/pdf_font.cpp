/*
 * Builds PDF font objects from font dictionaries and gives every font kind its shared behaviour:
 * one-byte character codes, descriptor metrics, an embedded FreeType face and conversion between
 * codes and Unicode. Create picks the concrete class from the Subtype, wires a text codec back to
 * the font and calls Load, deleting the font if loading fails. ReadDescriptor acquires the
 * embedded program, and the face reads it until the destructor releases that face. Decoding and
 * encoding look in the lazily loaded ToUnicode table under the font's lock, then fall back to the
 * font's own mapping.
 */
#include "pdf/pdf_font.h"

#include <climits>
#include <cstring>

#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"
#include "pdf/cid_font.h"
#include "pdf/font_resources.h"
#include "pdf/resource_hooks.h"
#include "pdf/simple_font.h"
#include "pdf/stream_contents.h"
#include "pdf/to_unicode_table.h"
#include "pdf/type3_font.h"

namespace {

// GBK names of the Chinese system faces that TrueType dictionaries name without embedding them.
const uint8_t kGbkFaceNames[][4] = {
    {0xCB, 0xCE, 0xCC, 0xE5}, {0xBF, 0xAC, 0xCC, 0xE5}, {0xBA, 0xDA, 0xCC, 0xE5},
    {0xB7, 0xC2, 0xCB, 0xCE}, {0xD0, 0xC2, 0xCB, 0xCE},
};

// True only when BaseFont begins with one of the listed four-byte names, no FontFile2 program is
// embedded, and the font is not a WinAnsiEncoding font without the symbolic flag. Flags reads as 0
// when absent, so a named WinAnsiEncoding font with no Flags stays TrueType.
bool IsGbkTrueType(CPDF_DictObject* dict) {
  const CQX_ByteStr base_font = dict->GetString("BaseFont");
  if (base_font.GetLength() < 4) return false;
  bool named = false;
  for (const uint8_t* name : kGbkFaceNames) {
    if (std::memcmp(base_font.GetBytes(), name, 4) == 0) named = true;
  }
  if (!named) return false;
  CPDF_DictObject* descriptor = dict->GetDict("FontDescriptor");
  if (descriptor && descriptor->HasKey("FontFile2")) return false;
  const bool win_ansi = dict->GetString("Encoding") == "WinAnsiEncoding";
  const int flags = CPDF_DictObject::GetInteger(descriptor, "Flags", 0);
  return !(win_ansi && !(flags & PDFFONT_SYMBOLIC));
}

CQX_WideStr CodecDecode(CPDF_Font* font, const CQX_ByteStr& bytes) {
  return font->DecodeString(bytes);
}
CQX_ByteStr CodecEncode(CPDF_Font* font, const CQX_WideStr& text) {
  return font->EncodeString(text);
}

}  // namespace

QX_Mutex* PDF_FontEngineLock() {
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  return module ? module->GetEngineMutex() : nullptr;
}

bool PDF_SelectCharmap(FT_Face face, int platform, int encoding) {
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding)
      return FT_Set_Charmap(face, face->charmaps[i]) == 0;
  }
  return false;
}

int PDF_RoundToInt(float value) {
  // Widths and boxes come from the file: beyond the int range they saturate, NaN is 0.
  if (value != value) return 0;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  const float rounded = value >= 0 ? value + 0.5f : value - 0.5f;
  // INT_MAX itself rounds to 2147483648.0f as a float, so anything at or above that value would
  // overflow the cast.
  if (rounded >= 2147483648.0f) return INT_MAX;
  if (rounded <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(rounded);
}

// Any Subtype other than TrueType, Type3 and Type0, including a missing one, loads as a Type 1
// font. A TrueType dictionary that IsGbkTrueType accepts becomes a CID font instead.
CPDF_Font* CPDF_Font::Create(CPDF_Document* document, CPDF_DictObject* dict) {
  if (!dict) return nullptr;
  const CQX_ByteStr subtype = dict->GetString("Subtype");
  CPDF_Font* font = nullptr;
  bool gbk = false;
  if (subtype == "TrueType") {
    gbk = IsGbkTrueType(dict);
    font = gbk ? static_cast<CPDF_Font*>(new CPDF_CIDFont) : new CPDF_TrueTypeFont;
  } else if (subtype == "Type3") {
    font = new CPDF_Type3Font;
  } else if (subtype == "Type0") {
    font = new CPDF_CIDFont;
  } else {
    font = new CPDF_Type1Font;
  }
  if (!font) return nullptr;
  // The codec's callbacks call back into this font's DecodeString and EncodeString, so the codec
  // is deleted with the font.
  font->codec_ = new CPDF_FontTextCodec;
  if (!font->codec_) {
    delete font;
    return nullptr;
  }
  font->codec_->decode = CodecDecode;
  font->codec_->encode = CodecEncode;
  font->codec_->font = font;
  font->document_ = document;
  font->font_dict_ = dict;
  font->base_font_ = dict->GetString("BaseFont");
  if (!font->Load()) {
    delete font;
    return nullptr;
  }
  return font;
}

CPDF_Font::~CPDF_Font() {
  delete to_unicode_;
  delete codec_;
  // An embedded face reads the font program's bytes until it is gone; a mapper's face is shared
  // and left to the loaded font.
  if (font_file_) {
    // Releasing the face goes through FreeType, so it holds the engine lock, and it has to happen
    // before ReleaseFontFile below.
    CQX_ScopedLock engine(PDF_FontEngineLock());
    loaded_font_.ReleaseFace();
  }
  ReleaseFontFile();
}

void CPDF_Font::ReleaseFontFile() {
  if (!font_file_) return;
  PDF_ReleaseFontFile(document_, font_file_stream_, font_file_);
  font_file_ = nullptr;
  font_file_stream_ = nullptr;
}

bool CPDF_Font::IsVertical() const { return loaded_font_.vertical != 0; }

// One byte is one code: the byte at offset is returned and offset moves on by one. At the end, 0
// comes back with offset unchanged, which is how DecodeString knows to stop.
uint32_t CPDF_Font::NextCharCode(const uint8_t* bytes, uint32_t length, uint32_t* offset) const {
  if (!bytes || *offset >= length) return 0;
  return bytes[(*offset)++];
}

uint32_t CPDF_Font::CountCharCodes(const uint8_t* bytes, uint32_t length) const {
  (void)bytes;
  return length;
}

int CPDF_Font::AppendCharCode(uint8_t* buffer, uint32_t code) const {
  buffer[0] = static_cast<uint8_t>(code);
  return 1;
}

int CPDF_Font::CharCodeLength(uint32_t code) const {
  (void)code;
  return 1;
}

int CPDF_Font::GlyphIndexOfCodeOnly(uint32_t code) { return GlyphIndexOfCode(code, nullptr); }

// Without a face the advance is 0. It is also 0 for a glyph index below zero or equal to 0xFFFF.
int CPDF_Font::GlyphAdvance(uint32_t code) {
  if (!loaded_font_.face) return 0;
  const int glyph = GlyphIndexOfCode(code, nullptr);
  if (glyph < 0 || glyph == 0xFFFF) return 0;
  return loaded_font_.GetGlyphWidth(static_cast<uint32_t>(glyph));
}

bool CPDF_Font::IsEmbeddedOrType3() const { return font_type_ == kType3 || font_file_ != nullptr; }

// Converts font units to 1000 per em. With 2048 units per em, 2 becomes (2000 + 1024) / 2048 = 1
// and -2 becomes -1. With no face or a zero em size, the value comes back unchanged. The product
// is taken in long long so value * 1000 cannot overflow a 32-bit long.
int CPDF_Font::ToThousandths(long value) const {
  const FT_Face face = loaded_font_.face;
  const long units = face ? face->units_per_EM : 0;
  if (units == 0) return static_cast<int>(value);
  const long long scaled = static_cast<long long>(value) * 1000;
  // Rounded to the nearest, halves away from zero.
  return static_cast<int>(scaled >= 0 ? (scaled + units / 2) / units
                                      : -((-scaled + units / 2) / units));
}

float CPDF_Font::SubstituteWidthScale() const {
  const CQX_FontSubstitution* subst = loaded_font_.subst_font;
  return subst && subst->width_scale > 0 ? subst->width_scale : 0;
}

bool CPDF_Font::IsSfntFace() const {
  const FT_Face face = loaded_font_.face;
  return face && FT_IS_SFNT(face);
}

void CPDF_Font::ReadDescriptor(CPDF_DictObject* descriptor) {
  if (!descriptor) return;
  flags_ = CPDF_DictObject::GetInteger(descriptor, "Flags", PDFFONT_NONSYMBOLIC);
  if (descriptor->HasKey("ItalicAngle")) {
    const int angle = descriptor->GetInteger("ItalicAngle");
    // Only a negative angle marks the font italic and is stored. A positive angle leaves
    // italic_angle_ as it was.
    if (angle < 0) {
      flags_ |= PDFFONT_ITALIC;
      italic_angle_ = angle;
    }
  }
  if (descriptor->HasKey("StemV")) stem_v_ = descriptor->GetInteger("StemV");
  if (descriptor->HasKey("Ascent")) ascent_ = descriptor->GetInteger("Ascent");
  if (descriptor->HasKey("Descent")) descent_ = descriptor->GetInteger("Descent");
  if (descriptor->HasKey("ItalicAngle") && descriptor->HasKey("Ascent") &&
      descriptor->HasKey("CapHeight") && descriptor->HasKey("Descent") &&
      descriptor->HasKey("StemV"))
    flags_ |= PDFFONT_FULL_DESCRIPTOR;
  // A Descent above 10 is negated, so 200 becomes -200, while values from 1 to 10 stay positive.
  if (descent_ > 10) descent_ = -descent_;
  CPDF_ArrayObject* box = descriptor->GetArray("FontBBox");
  if (box && box->GetCount() == 4) {
    font_box_.left = box->GetInteger(0);
    font_box_.bottom = box->GetInteger(1);
    font_box_.right = box->GetInteger(2);
    font_box_.top = box->GetInteger(3);
  }
  CPDF_StreamObject* file = descriptor->GetStream("FontFile");
  if (!file) file = descriptor->GetStream("FontFile2");
  if (!file) file = descriptor->GetStream("FontFile3");
  if (!file) return;
  font_file_ = PDF_AcquireFontFile(document_, file);
  if (!font_file_) return;
  font_file_stream_ = file;
  int loaded;
  {
    CQX_ScopedLock engine(PDF_FontEngineLock());
    loaded = loaded_font_.LoadEmbedded(font_file_->GetData(), font_file_->GetSize());
  }
  // A program that FreeType cannot read leaves the font to a substitute.
  if (!loaded) {
    {
      CQX_ScopedLock engine(PDF_FontEngineLock());
      loaded_font_.ReleaseFace();
    }
    loaded_font_.embedded = 0;
    // Clearing font_file_ here keeps the destructor from releasing the face and the program a
    // second time.
    ReleaseFontFile();
  }
}

// Runs only when every side of font_box_ is zero, that is, when the descriptor gave no usable box.
void CPDF_Font::FillMissingMetrics() {
  if (font_box_.left != 0 || font_box_.top != 0 || font_box_.right != 0 || font_box_.bottom != 0)
    return;
  const FT_Face face = loaded_font_.face;
  if (face) {
    // The face's box, ascent and descent overwrite any descriptor values. With a substitute scale
    // of 0.9, a top of 800 becomes 720.
    font_box_.left = ToThousandths(face->bbox.xMin);
    font_box_.bottom = ToThousandths(face->bbox.yMin);
    font_box_.right = ToThousandths(face->bbox.xMax);
    font_box_.top = ToThousandths(face->bbox.yMax);
    ascent_ = ToThousandths(face->ascender);
    descent_ = ToThousandths(face->descender);
    const float scale = SubstituteWidthScale();
    if (scale > 0) {
      for (int* value : {&font_box_.left, &font_box_.bottom, &font_box_.right, &font_box_.top,
                         &ascent_, &descent_})
        *value = PDF_RoundToInt(*value * scale);
    }
  } else {
    bool first = true;
    // With no face, the box is the union of the glyph boxes for codes 0 to 255. A box whose left
    // equals its right counts as empty and is skipped, and the first non-empty box starts the
    // union.
    for (uint32_t code = 0; code < 256; ++code) {
      QX_IntRect box;
      CharBBox(code, &box);
      if (box.left == box.right) continue;
      if (first) {
        font_box_ = box;
        first = false;
        continue;
      }
      if (box.left < font_box_.left) font_box_.left = box.left;
      if (box.right > font_box_.right) font_box_.right = box.right;
      if (box.top > font_box_.top) font_box_.top = box.top;
      if (box.bottom < font_box_.bottom) font_box_.bottom = box.bottom;
    }
  }
  // If there is still no ascent or descent, the top of 'A' and the bottom of 'g' are used. When
  // that glyph's box has zero height, the matching side of the font box is used instead.
  if (ascent_ == 0 && descent_ == 0) {
    QX_IntRect box;
    CharBBox('A', &box);
    ascent_ = box.top == box.bottom ? font_box_.top : box.top;
    CharBBox('g', &box);
    descent_ = box.top == box.bottom ? font_box_.bottom : box.bottom;
  }
}

CPDF_CMapCache* CPDF_Font::GetCMapCache() { return PDF_GetFontCMapCache(); }

CPDF_ToUnicodeTable* CPDF_Font::GetToUnicodeTable() {
  // The loaded flag is set before the lookup, so a missing stream or a failed allocation is not
  // tried again. Both callers in this file hold lock_ around this call.
  if (to_unicode_loaded_) return to_unicode_;
  to_unicode_loaded_ = 1;
  CPDF_StreamObject* stream = font_dict_ ? font_dict_->GetStream("ToUnicode") : nullptr;
  if (!stream) return nullptr;
  to_unicode_ = new CPDF_ToUnicodeTable;
  if (!to_unicode_) return nullptr;
  CPDF_StreamContents contents;
  contents.Load(stream, false, 0, false);
  to_unicode_->Load(contents.GetData(), contents.GetSize(), GetCMapCache());
  return to_unicode_;
}

// The ToUnicode entry comes first. Only an empty result falls through to UnicodeOfCode, which runs
// after the lock is released, and a zero from it gives an empty string.
CQX_WideStr CPDF_Font::UnicodeTextOfCode(uint32_t code) {
  {
    CQX_ScopedLock lock(&lock_);
    CPDF_ToUnicodeTable* table = GetToUnicodeTable();
    if (table) {
      CQX_WideStr text = table->Lookup(code);
      if (!text.IsEmpty()) return text;
    }
  }
  const QX_WCHAR unicode = UnicodeOfCode(code);
  return unicode ? CQX_WideStr(unicode) : CQX_WideStr();
}

uint32_t CPDF_Font::CodeOfUnicodeUnit(QX_WCHAR unit) {
  {
    CQX_ScopedLock lock(&lock_);
    CPDF_ToUnicodeTable* table = GetToUnicodeTable();
    if (table) {
      // Code 0 counts as not found, so a unit that maps to code 0 falls through to CodeOfUnicode.
      const uint32_t code = table->ReverseLookup(unit);
      if (code) return code;
    }
  }
  return static_cast<uint32_t>(CodeOfUnicode(unit));
}

CQX_WideStr CPDF_Font::DecodeString(const CQX_ByteStr& bytes) {
  CQX_WideStr result;
  const uint32_t length = static_cast<uint32_t>(bytes.GetLength());
  uint32_t offset = 0;
  while (offset < length) {
    const uint32_t before = offset;
    const uint32_t code = NextCharCode(bytes.GetBytes(), length, &offset);
    // An offset that did not move means no code could be read, and stopping here keeps a decoder
    // that consumes nothing from looping forever.
    if (offset == before) break;
    CQX_WideStr text = UnicodeTextOfCode(code);
    // With no Unicode text, the raw code is appended as a character, so byte 0x41 with no mapping
    // yields U+0041.
    if (text.IsEmpty()) {
      result += static_cast<QX_WCHAR>(code);
    } else {
      result += text;
    }
  }
  return result;
}

CQX_ByteStr CPDF_Font::EncodeString(const CQX_WideStr& text) {
  CQX_ByteStr result;
  for (int i = 0; i < text.GetLength(); ++i) {
    uint8_t buffer[4];
    const int count = AppendCharCode(buffer, CodeOfUnicodeUnit(text[i]));
    result += CQX_ByteSpan(buffer, count);
  }
  return result;
}

namespace {

CPDF_Font* HookCreateFont(CPDF_Document* document, CPDF_DictObject* dict) {
  return CPDF_Font::Create(document, dict);
}
void HookDeleteFont(CPDF_Font* font) { delete font; }
CPDF_Document* HookFontDocument(const CPDF_Font* font) { return font->GetDocument(); }
CPDF_DictObject* HookFontDict(const CPDF_Font* font) { return font->GetFontDict(); }

}  // namespace

// Installs the hooks once: if a create_font hook is already set, nothing changes. The current
// hooks are read and written back, so members other than the four font hooks keep their values.
void PDF_InstallFontResourceHooks() {
  CPDF_ResourceHooks hooks = PDF_GetResourceHooks();
  if (hooks.create_font) return;
  hooks.create_font = &HookCreateFont;
  hooks.delete_font = &HookDeleteFont;
  hooks.font_document = &HookFontDocument;
  hooks.font_dict = &HookFontDict;
  PDF_SetResourceHooks(hooks);
}

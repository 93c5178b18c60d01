// A PDF font: character codes from shown strings, glyphs of the font program, widths and boxes
// in thousandths of text space, and Unicode text. The factory picks the class by "Subtype".
#ifndef PDF_PDF_FONT_H_
#define PDF_PDF_FONT_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/geometry.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/wide_string.h"
#include "graphics/loaded_font.h"
#include "pdf/pdf_object.h"

class CPDF_CMapCache;
class CPDF_Document;
class CPDF_Font;
class CPDF_StreamContents;
class CPDF_ToUnicodeTable;

// Font-descriptor flags and the engine's own bit for fully described fonts.
enum : int {
  PDFFONT_FIXED_PITCH = 0x1,
  PDFFONT_SYMBOLIC = 0x4,
  PDFFONT_NONSYMBOLIC = 0x20,
  PDFFONT_ITALIC = 0x40,
  PDFFONT_ALL_CAP = 0x10000,
  PDFFONT_FULL_DESCRIPTOR = 0x80000,
};

// Text conversion through a font, handed to the text layers that only see functions.
struct CPDF_FontTextCodec : public CQX_Object {
  CQX_WideStr (*decode)(CPDF_Font* font, const CQX_ByteStr& bytes);
  CQX_ByteStr (*encode)(CPDF_Font* font, const CQX_WideStr& text);
  CPDF_Font* font;
};

class CPDF_Font : public CQX_Object {
 public:
  enum FontType { kType1 = 1, kTrueType = 2, kType3 = 3, kCIDFont = 4 };

  // Null when the dictionary does not give a usable font.
  static CPDF_Font* Create(CPDF_Document* document, CPDF_DictObject* dict);

  virtual ~CPDF_Font();
  CPDF_Font(const CPDF_Font&) = delete;
  CPDF_Font& operator=(const CPDF_Font&) = delete;

  virtual bool IsVertical() const;
  virtual int HasUnicodeMapping() const { return 0; }
  // Reads one code at *offset (never at or past length) and moves past it.
  virtual uint32_t NextCharCode(const uint8_t* bytes, uint32_t length, uint32_t* offset) const;
  virtual uint32_t CountCharCodes(const uint8_t* bytes, uint32_t length) const;
  // Writes at most four bytes and returns their count.
  virtual int AppendCharCode(uint8_t* buffer, uint32_t code) const;
  virtual int CharCodeLength(uint32_t code) const;
  // -1 when the code has no glyph; *vertical tells whether a vertical form was substituted.
  virtual int GlyphIndexOfCode(uint32_t code, int* vertical) = 0;
  virtual int GlyphIndexOfCodeOnly(uint32_t code);
  virtual int CharWidth(uint32_t code, int level = 0) = 0;
  virtual int GlyphAdvance(uint32_t code);
  virtual void CharBBox(uint32_t code, QX_IntRect* box, int level = 0) = 0;
  virtual bool Load() = 0;
  virtual QX_WCHAR UnicodeOfCode(uint32_t code) = 0;
  virtual int CodeOfUnicode(QX_WCHAR unicode) = 0;

  CQX_WideStr UnicodeTextOfCode(uint32_t code);
  uint32_t CodeOfUnicodeUnit(QX_WCHAR unit);
  CQX_WideStr DecodeString(const CQX_ByteStr& bytes);
  CQX_ByteStr EncodeString(const CQX_WideStr& text);
  bool IsEmbeddedOrType3() const;

  int GetFontType() const { return font_type_; }
  const CQX_ByteStr& GetBaseFont() const { return base_font_; }
  CPDF_Document* GetDocument() const { return document_; }
  CPDF_DictObject* GetFontDict() const { return font_dict_; }
  CQX_LoadedFont* GetLoadedFont() { return &loaded_font_; }
  FT_Face GetFace() const { return loaded_font_.face; }
  CPDF_FontTextCodec* GetTextCodec() const { return codec_; }
  int GetFlags() const { return flags_; }
  const QX_IntRect& GetFontBox() const { return font_box_; }
  int GetStemV() const { return stem_v_; }
  int GetAscent() const { return ascent_; }
  int GetDescent() const { return descent_; }
  int GetItalicAngle() const { return italic_angle_; }

 protected:
  explicit CPDF_Font(int font_type) : font_type_(font_type) {}

  void ReadDescriptor(CPDF_DictObject* descriptor);
  void FillMissingMetrics();
  // Font units to thousandths of text space, rounded.
  int ToThousandths(long value) const;
  float SubstituteWidthScale() const;
  bool IsSfntFace() const;
  // The ToUnicode map, read on first use; null when the font has none.
  CPDF_ToUnicodeTable* GetToUnicodeTable();
  // The CMap cache of the page module's font store; null without a page module.
  static CPDF_CMapCache* GetCMapCache();

  CPDF_Document* document_ = nullptr;
  CQX_LoadedFont loaded_font_;
  CPDF_FontTextCodec* codec_ = nullptr;
  int font_type_;
  CQX_ByteStr base_font_;
  CPDF_StreamContents* font_file_ = nullptr;
  CPDF_StreamObject* font_file_stream_ = nullptr;
  CPDF_DictObject* font_dict_ = nullptr;
  CPDF_ToUnicodeTable* to_unicode_ = nullptr;
  int to_unicode_loaded_ = 0;
  QX_Mutex lock_;
  int flags_ = 0;
  QX_IntRect font_box_;
  int stem_v_ = 0;
  int ascent_ = 0;
  int descent_ = 0;
  int italic_angle_ = 0;

 private:
  void ReleaseFontFile();
};

// The graphics module's font lock, under which every FreeType call runs.
QX_Mutex* PDF_FontEngineLock();
// Sets the face's (platform, encoding) charmap; false when it has none. Under the font lock.
bool PDF_SelectCharmap(FT_Face face, int platform, int encoding);
// Rounded to the nearest integer, halves away from zero.
int PDF_RoundToInt(float value);

#endif  // PDF_PDF_FONT_H_

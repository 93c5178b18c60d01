// Single-byte fonts: the shared loading of widths, encodings and "Differences", and the glyph
// maps of Type 1 and TrueType font programs.
#ifndef PDF_SIMPLE_FONT_H_
#define PDF_SIMPLE_FONT_H_

#include "pdf/pdf_font.h"

class CPDF_SimpleFont : public CPDF_Font {
 public:
  ~CPDF_SimpleFont() override;

  int HasUnicodeMapping() const override;
  int GlyphIndexOfCode(uint32_t code, int* vertical) override;
  int CharWidth(uint32_t code, int level = 0) override;
  void CharBBox(uint32_t code, QX_IntRect* box, int level = 0) override;
  QX_WCHAR UnicodeOfCode(uint32_t code) override;
  int CodeOfUnicode(QX_WCHAR unicode) override;
  virtual void BuildGlyphTable() = 0;

  int GetBaseEncoding() const { return base_encoding_; }
  bool HasNoWidths() const { return no_widths_ != 0; }

  // The predefined encoding a name selects; `fallback` for other names.
  static int EncodingOfName(const CQX_ByteStr& name, bool expert_as_win_ansi, int fallback);

 protected:
  explicit CPDF_SimpleFont(int font_type);

  bool LoadShared();
  // Reads "Encoding" into the base encoding and the "Differences" names (256 slots).
  void ReadEncoding(CPDF_Object* encoding, bool embedded, bool sfnt);
  void LoadSubstitute();
  // The "Differences" name of a code, else the base encoding's; null when neither names it.
  const char* GlyphNameOf(uint32_t code) const;
  void LoadCharMetrics(uint32_t code);
  void FreeGlyphNames();
  static bool Known(uint16_t value) { return value != 0xFFFF; }

  uint16_t unicode_[256];
  uint16_t glyphs_[256];
  uint16_t extra_glyphs_[256];
  CQX_ByteStr* glyph_names_ = nullptr;  // 256 entries while loading
  int base_encoding_ = 0;
  uint16_t widths_[256];
  uint16_t boxes_[256][4];  // left, top, right, bottom
  int no_widths_ = 0;
};

class CPDF_Type1Font : public CPDF_SimpleFont {
 public:
  CPDF_Type1Font() : CPDF_SimpleFont(kType1) {}
  int GlyphIndexOfCodeOnly(uint32_t code) override;
  bool Load() override;
  void BuildGlyphTable() override;
  int GetStandardIndex() const { return standard_index_; }

 private:
  bool BuildFromSymbolCharmap();
  int standard_index_ = -1;
};

class CPDF_TrueTypeFont : public CPDF_SimpleFont {
 public:
  CPDF_TrueTypeFont() : CPDF_SimpleFont(kTrueType) {}
  bool Load() override;
  void BuildGlyphTable() override;

 private:
  void BuildByCharmaps(int encoding);
  void BuildByNames(int encoding);
};

#endif  // PDF_SIMPLE_FONT_H_

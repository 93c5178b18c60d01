// Type 3 fonts: glyphs drawn by content procedures in "CharProcs", in a space the font matrix maps
// to text space.
#ifndef PDF_TYPE3_FONT_H_
#define PDF_TYPE3_FONT_H_

#include "base/ptr_hash_map.h"
#include "pdf/simple_font.h"

class CPDF_Form;
class CPDF_Type3Font;
class CQX_DIBSource;

class CPDF_Type3Glyph : public CQX_Object {
 public:
  CPDF_Type3Glyph() = default;
  ~CPDF_Type3Glyph();
  CPDF_Type3Glyph(const CPDF_Type3Glyph&) = delete;
  CPDF_Type3Glyph& operator=(const CPDF_Type3Glyph&) = delete;

  QX_Mutex lock;
  int coloured = 0;           // the procedure began with d0
  CPDF_Form* form = nullptr;  // the procedure's page objects; null when it draws nothing
  // The page resources the procedure was run against: a coloured glyph is run again only for
  // another page's resources.
  CPDF_DictObject* page_resources = nullptr;
  CQX_Matrix2x3 matrix;
  CQX_DIBSource* bitmap = nullptr;  // owned
  int width = 0;                    // thousandths
  QX_IntRect box;                   // thousandths
};

// Parses a glyph procedure into the glyph's form. It sets the form (or leaves it null when the
// procedure draws nothing), the coloured flag, and the d0/d1 width and box in glyph-space units
// times 1000; the font maps them to thousandths of text space. Installed by the content loader.
struct CPDF_Type3GlyphParser {
  bool (*parse)(CPDF_Type3Font* font, CPDF_Type3Glyph* glyph, CPDF_StreamObject* procedure,
                CPDF_DictObject* resources, int level);
  // Deletes a form made by parse; also the form's box in glyph space for empty d1 boxes.
  void (*delete_form)(CPDF_Form* form);
  bool (*form_box)(CPDF_Form* form, CQX_RealRect* box);
  bool (*form_is_empty)(CPDF_Form* form);
};
void PDF_SetType3GlyphParser(const CPDF_Type3GlyphParser& parser);

class CPDF_Type3Font : public CPDF_SimpleFont {
 public:
  static constexpr int kMaxGlyphLevel = 4;

  CPDF_Type3Font() : CPDF_SimpleFont(kType3) {}
  ~CPDF_Type3Font() override;

  int CharWidth(uint32_t code, int level = 0) override;
  int GlyphAdvance(uint32_t code) override { return CharWidth(code); }
  void CharBBox(uint32_t code, QX_IntRect* box, int level = 0) override;
  bool Load() override;
  void BuildGlyphTable() override {}

  // Null past the nesting limit, for codes without a procedure, or when no parser is installed.
  CPDF_Type3Glyph* LoadGlyph(uint32_t code, int level);

  const CQX_Matrix2x3& GetFontMatrix() const { return font_matrix_; }
  CPDF_DictObject* GetCharProcs() const { return char_procs_; }
  CPDF_DictObject* GetResources() const { return resources_; }
  CPDF_DictObject* GetPageResources() const { return page_resources_; }
  void SetPageResources(CPDF_DictObject* resources) { page_resources_ = resources; }
  // With the page's resources known, glyphs can supply a box the dictionary lacks.
  void RecheckMetrics() { FillMissingMetrics(); }

 private:
  CPDF_Type3Glyph* BuildGlyph(uint32_t code, int level);
  // The map owns each glyph once: an entry that a nested build left under the key is freed.
  void CacheGlyph(void* key, CPDF_Type3Glyph* glyph);
  void DeleteGlyph(CPDF_Type3Glyph* glyph);

  CQX_Matrix2x3 font_matrix_;
  CPDF_DictObject* char_procs_ = nullptr;
  CPDF_DictObject* resources_ = nullptr;
  CPDF_DictObject* page_resources_ = nullptr;
  int type3_widths_[256] = {};
  CQX_PtrHashMap glyphs_by_code_;
};

#endif  // PDF_TYPE3_FONT_H_

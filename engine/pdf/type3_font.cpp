/*
 * Loads a Type 3 font's metrics and encoding from its dictionary, and builds glyphs by running
 * their CharProcs streams through a parser installed at run time. LoadGlyph serves glyphs from a
 * cache keyed by code, held under lock_, and calls BuildGlyph on a miss. BuildGlyph has the parser
 * fill the glyph, then maps its width and box through the font matrix into thousandths of text
 * space. CharWidth and CharBBox answer from the Widths table or from a loaded glyph, and the cache
 * owns each glyph until the font is destroyed.
 */
#include "pdf/type3_font.h"

#include "graphics/dib_bitmap.h"
#include "pdf/font_encodings.h"

namespace {

// All four hooks stay null until PDF_SetType3GlyphParser installs them; without a parse hook
// BuildGlyph returns no glyphs.
CPDF_Type3GlyphParser g_parser = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Copies the hooks into the file-wide table that every font in this file reads.
void PDF_SetType3GlyphParser(const CPDF_Type3GlyphParser& parser) { g_parser = parser; }

CPDF_Type3Glyph::~CPDF_Type3Glyph() { delete bitmap; }

CPDF_Type3Font::~CPDF_Type3Font() {
  // Frees every cached glyph through DeleteGlyph, so each form is released by the parser hook that
  // goes with it.
  QX_Position position = glyphs_by_code_.GetStartPosition();
  while (position) {
    void* key;
    void* value;
    glyphs_by_code_.GetNextAssoc(position, key, value);
    DeleteGlyph(static_cast<CPDF_Type3Glyph*>(value));
  }
  glyphs_by_code_.RemoveAll();
}

void CPDF_Type3Font::DeleteGlyph(CPDF_Type3Glyph* glyph) {
  if (!glyph) return;
  // A form is released only through the installed delete_form hook; the glyph's own destructor
  // frees just its bitmap.
  if (glyph->form && g_parser.delete_form) g_parser.delete_form(glyph->form);
  delete glyph;
}

bool CPDF_Type3Font::Load() {
  resources_ = font_dict_->GetDict("Resources");
  CPDF_ArrayObject* matrix = font_dict_->GetArray("FontMatrix");
  if (matrix && matrix->GetCount() >= 6) {
    font_matrix_.Set(matrix->GetNumber(0), matrix->GetNumber(1), matrix->GetNumber(2),
                     matrix->GetNumber(3), matrix->GetNumber(4), matrix->GetNumber(5));
  }
  // The box and the widths use only the matrix's a and d scales: with a FontMatrix scale of 0.001,
  // a FontBBox right edge of 750 becomes 750 thousandths.
  const float x_scale = font_matrix_.a;
  const float y_scale = font_matrix_.d;
  CPDF_ArrayObject* box = font_dict_->GetArray("FontBBox");
  if (box && box->GetCount() == 4) {
    font_box_.left = static_cast<int>(box->GetNumber(0) * x_scale * 1000);
    font_box_.bottom = static_cast<int>(box->GetNumber(1) * y_scale * 1000);
    font_box_.right = static_cast<int>(box->GetNumber(2) * x_scale * 1000);
    font_box_.top = static_cast<int>(box->GetNumber(3) * y_scale * 1000);
  }
  const int first = CPDF_DictObject::GetInteger(font_dict_, "FirstChar", 0);
  CPDF_ArrayObject* widths = font_dict_->GetArray("Widths");
  // Widths fill the slots from FirstChar onward, clipped to codes 0 to 255. FirstChar 32 with 300
  // widths fills codes 32 to 255 (224 values), and FirstChar -2 with 5 widths fills codes 0 to 2
  // from entries 2 to 4. Unset slots stay 0, which CharWidth treats as absent.
  if (widths && first <= 255) {
    int count = widths->GetCount();
    if (count > 256) count = 256;
    if (count > 256 - first) count = 256 - first;
    // A negative FirstChar leaves the values before code 0 unused.
    for (int i = first < 0 ? -first : 0; i < count; ++i)
      type3_widths_[first + i] = PDF_RoundToInt(widths->GetNumber(i) * x_scale * 1000);
  }
  char_procs_ = font_dict_->GetDict("CharProcs");
  ReadEncoding(font_dict_->GetResolved("Encoding"), false, false);
  // A code without a glyph name maps to the code itself as its Unicode value.
  for (uint32_t code = 0; code < 256; ++code) {
    const char* name = GlyphNameOf(code);
    unicode_[code] = static_cast<uint16_t>(name ? PDF_UnicodeFromGlyphName(name) : code);
  }
  // Always returns true; missing entries only leave the defaults in place.
  return true;
}

CPDF_Type3Glyph* CPDF_Type3Font::LoadGlyph(uint32_t code, int level) {
  // Nested procedures that show glyphs of this font come back here with a higher level, and this
  // limit ends that recursion.
  if (level >= kMaxGlyphLevel) return nullptr;
  CQX_ScopedLock lock(&lock_);
  void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(code));
  void* cached = nullptr;
  if (glyphs_by_code_.Lookup(key, cached)) {
    auto* glyph = static_cast<CPDF_Type3Glyph*>(cached);
    // A coloured glyph takes its colours from the page that shows it: it is run again when
    // another page's resources show it, not on every showing.
    if (!glyph->coloured || !page_resources_ || glyph->page_resources == page_resources_)
      return glyph;
    // The stale coloured glyph is dropped before the rebuild, and the rebuild counts as one more
    // nesting level.
    glyphs_by_code_.RemoveKey(key);
    DeleteGlyph(glyph);
    ++level;
  }
  // A failed build is not cached, so the next call for this code tries again.
  CPDF_Type3Glyph* glyph = BuildGlyph(code, level);
  if (glyph) CacheGlyph(key, glyph);
  return glyph;
}

void CPDF_Type3Font::CacheGlyph(void* key, CPDF_Type3Glyph* glyph) {
  // A procedure that shows its own code builds that glyph again one level deeper, and the
  // deeper glyph was cached first.
  void* nested = nullptr;
  if (glyphs_by_code_.Lookup(key, nested) && nested != glyph)
    DeleteGlyph(static_cast<CPDF_Type3Glyph*>(nested));
  glyphs_by_code_[key] = glyph;
}

CPDF_Type3Glyph* CPDF_Type3Font::BuildGlyph(uint32_t code, int level) {
  const char* name = GlyphNameOf(code);
  // The glyph name comes from the font's encoding and selects the procedure stream in CharProcs.
  if (!name || !char_procs_ || !g_parser.parse) return nullptr;
  CPDF_StreamObject* procedure = char_procs_->GetStream(name);
  if (!procedure) return nullptr;
  auto* glyph = new CPDF_Type3Glyph;
  if (!glyph) return nullptr;
  glyph->page_resources = page_resources_;
  // The font's own Resources take precedence; the page resources are used only when the font has
  // none.
  CPDF_DictObject* resources = resources_ ? resources_ : page_resources_;
  if (!g_parser.parse(this, glyph, procedure, resources, level + 1)) {
    DeleteGlyph(glyph);
    return nullptr;
  }
  // The width is scaled into text space by the matrix's x unit, then rounded by adding 0.5 and
  // truncating.
  glyph->width = static_cast<int>(glyph->width * font_matrix_.GetXUnit() + 0.5f);
  CQX_RealRect box(glyph->box.left / 1000.0f, glyph->box.right / 1000.0f,
                   glyph->box.bottom / 1000.0f, glyph->box.top / 1000.0f);
  // A degenerate box, such as all zeros, is replaced by the form's own bounds when that hook
  // exists; otherwise it stays an empty rectangle.
  if (box.left >= box.right || box.bottom >= box.top) {
    box = CQX_RealRect();
    if (glyph->form && g_parser.form_box) g_parser.form_box(glyph->form, &box);
  }
  // A d1 box of 0 0 500 700 arrives as 500000 and 700000 and becomes 500 and 700 here. Through a
  // 0.001 matrix it maps to 0.5 and 0.7, and it is stored as 500 and 700 thousandths.
  font_matrix_.TransformRect(box.left, box.right, box.top, box.bottom);
  glyph->box.left = PDF_RoundToInt(box.left * 1000);
  glyph->box.right = PDF_RoundToInt(box.right * 1000);
  glyph->box.bottom = PDF_RoundToInt(box.bottom * 1000);
  glyph->box.top = PDF_RoundToInt(box.top * 1000);
  // An empty form is freed and set to null, so users of the glyph find no form.
  if (glyph->form && g_parser.form_is_empty && g_parser.form_is_empty(glyph->form)) {
    if (g_parser.delete_form) g_parser.delete_form(glyph->form);
    glyph->form = nullptr;
  }
  return glyph;
}

int CPDF_Type3Font::CharWidth(uint32_t code, int level) {
  // Any code beyond one byte uses the slot of code 0.
  if (code > 255) code = 0;
  // A nonzero table width wins. Otherwise the glyph's own width is used, building the glyph if
  // needed, or 0 when it cannot be built.
  if (type3_widths_[code]) return type3_widths_[code];
  CPDF_Type3Glyph* glyph = LoadGlyph(code, level);
  return glyph ? glyph->width : 0;
}

void CPDF_Type3Font::CharBBox(uint32_t code, QX_IntRect* box, int level) {
  CPDF_Type3Glyph* glyph = LoadGlyph(code, level);
  *box = glyph ? glyph->box : QX_IntRect();
}

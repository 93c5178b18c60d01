// Text as Type 3 glyph fonts, and the document structure comments.
#include <cmath>

#include "base/grow_buffer.h"
#include "graphics/glyph_position.h"
#include "graphics/loaded_font.h"
#include "graphics/postscript_output.h"
#include "graphics/postscript_writer.h"

namespace {

// Body of each glyph font. "currentdict end" leaves the dictionary on the operand stack, and
// FindGlyph follows it with "/Xn exch definefont pop". Every code starts out mapped to /.notdef,
// whose procedure is empty. BuildChar turns a code into its name through Encoding, and BuildGlyph
// runs the name's CharProcs entry, falling back to .notdef when the name is not known.
const char kType3Prologue[] =
    "8 dict begin/FontType 3 def/FontMatrix[1 0 0 1 0 0]def\n"
    "/FontBBox[0 0 0 0]def/Encoding 256 array def 0 1 255{Encoding exch/.notdef put}for\n"
    "/CharProcs 1 dict def CharProcs begin/.notdef {} def end\n"
    "/BuildGlyph{1 0 -10 -10 10 10 setcachedevice exch/CharProcs get exch 2 copy known not"
    "{pop/.notdef}if get exec}bind def\n"
    "/BuildChar{1 index/Encoding get exch get 1 index/BuildGlyph get exec}bind def\n"
    "currentdict end\n";

// Adjust matrices this close are taken as the same.
constexpr float kAdjustTolerance = 0.01f;

// A null font gets identity 0, so glyphs of null fonts match one another.
uint64_t FontIdentity(const CQX_LoadedFont* font) { return font ? font->GetIdentity() : 0; }

// Font pointer, font identity, glyph index and adjust flag must all match. The four adjust values
// are compared only when the flag is set, each within the tolerance, so 0.995 against 1.0 (a
// difference of 0.005) counts as the same.
bool SameGlyph(const QX_PSGlyphEntry& entry, CQX_LoadedFont* font, const QX_GlyphPosition& glyph) {
  if (entry.font != font || entry.font_identity != FontIdentity(font) ||
      entry.glyph_index != glyph.glyph_index)
    return false;
  if (entry.adjust != glyph.glyph_adjust) return false;
  if (!entry.adjust) return true;
  return std::fabs(entry.adjust_a - glyph.adjust_matrix[0]) < kAdjustTolerance &&
         std::fabs(entry.adjust_b - glyph.adjust_matrix[1]) < kAdjustTolerance &&
         std::fabs(entry.adjust_c - glyph.adjust_matrix[2]) < kAdjustTolerance &&
         std::fabs(entry.adjust_d - glyph.adjust_matrix[3]) < kAdjustTolerance;
}

// Two uppercase hex digits of the low byte, so code 26 gives "1A". Codes stay in 0..255 because a
// glyph font holds at most 256 glyphs.
void AppendHexCode(CQX_ByteWriter& text, int code) {
  static const char kHex[] = "0123456789ABCDEF";
  char digits[2] = {kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
  text.Append(digits, 2);
}

// The outlines of the graphics module's glyph-cache registry, shared with the other drivers.
class CQX_RegistryGlyphOutlines : public IQX_PSGlyphOutlineSource {
 public:
  // Null when there is no registry; DrawGlyphRun then works with a null cache.
  CQX_GlyphCache* AcquireGlyphCache(CQX_LoadedFont* font) override {
    CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry();
    // Every cache the registry makes is a CQX_GlyphCache.
    return registry ? static_cast<CQX_GlyphCache*>(registry->GetGlyphCache(font)) : nullptr;
  }
  void ReleaseGlyphCache(CQX_LoadedFont* font) override {
    if (CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry())
      registry->ReleaseGlyphCache(font);
  }
  // A null cache yields no outline. FindGlyph then leaves the glyph mapped to the empty .notdef
  // procedure, so it draws nothing.
  const CQX_PathPoints* GetGlyphPath(CQX_GlyphCache* cache, CQX_LoadedFont* font,
                                     uint32_t glyph_index, int glyph_width) override {
    return cache ? cache->GetGlyphPath(font, glyph_index, glyph_width) : nullptr;
  }
};

}  // namespace

// One function-local instance serves every writer; it is created on the first call.
IQX_PSGlyphOutlineSource* QX_GetDefaultPSGlyphOutlineSource() {
  static CQX_RegistryGlyphOutlines source;
  return &source;
}

// Searches every glyph font linearly and returns the first match. Otherwise it appends the glyph
// to the last font, starting a new one when needed. The entry is recorded before its outline is
// fetched, so a glyph without an outline is still found next time and keeps drawing nothing.
// font_number is -1 only when a new font cannot be stored.
void CQX_PostScriptWriter::FindGlyph(CQX_GlyphCache* cache, CQX_LoadedFont* font,
                                     const QX_GlyphPosition& glyph, int& font_number, int& code) {
  for (int i = 0; i < glyph_fonts_.GetSize(); ++i) {
    CQX_PSGlyphFont* glyph_font = glyph_fonts_[i];
    for (int j = 0; j < glyph_font->glyph_count; ++j) {
      if (SameGlyph(glyph_font->glyphs[j], font, glyph)) {
        font_number = i;
        code = j;
        return;
      }
    }
  }
  const int font_count = glyph_fonts_.GetSize();
  // A new font starts when there are none or the last one is full. With three fonts and the last
  // holding 256 glyphs, a fourth font named X3 is defined.
  if (font_count == 0 || glyph_fonts_[font_count - 1]->glyph_count == 256) {
    auto* glyph_font = new CQX_PSGlyphFont;
    // When the array refuses the new font, the font is deleted and the glyph is reported as
    // unplaced, so callers skip it.
    if (!glyph_font || !glyph_fonts_.Add(glyph_font)) {
      delete glyph_font;
      font_number = -1;
      code = 0;
      return;
    }
    CQX_ByteWriter text;
    // The new font is now last, so its index is the size minus one. "exch" puts the name beneath
    // the dictionary the prologue left, as definefont needs.
    text << kType3Prologue << "/X" << glyph_fonts_.GetSize() - 1 << " exch definefont pop\n";
    Send(text);
  }
  font_number = glyph_fonts_.GetSize() - 1;
  CQX_PSGlyphFont* glyph_font = glyph_fonts_[font_number];
  code = glyph_font->glyph_count;
  // code equals the glyph count taken before the increment below, so it runs from 0 to 255.
  QX_PSGlyphEntry& entry = glyph_font->glyphs[code];
  entry.font = font;
  entry.font_identity = FontIdentity(font);
  entry.glyph_index = glyph.glyph_index;
  entry.adjust = glyph.glyph_adjust;
  entry.adjust_a = glyph.adjust_matrix[0];
  entry.adjust_b = glyph.adjust_matrix[1];
  entry.adjust_c = glyph.adjust_matrix[2];
  entry.adjust_d = glyph.adjust_matrix[3];
  glyph_font->glyph_count++;

  const CQX_PathPoints* outline =
      glyph_source_ ? glyph_source_->GetGlyphPath(cache, font, glyph.glyph_index, glyph.glyph_width)
                    : nullptr;
  if (!outline) return;
  // Transform changes the points in place, so the copy keeps the cache's outline unchanged.
  CQX_PathPoints path(*outline);
  // The adjust matrix only scales and skews the outline; its translation is zero.
  if (glyph.glyph_adjust) {
    CQX_Matrix2x3 adjust(glyph.adjust_matrix[0], glyph.adjust_matrix[1], glyph.adjust_matrix[2],
                         glyph.adjust_matrix[3], 0, 0);
    path.Transform(&adjust);
  }
  CQX_ByteWriter text;
  // Defines a procedure named by the decimal code in the font's CharProcs. "Ff" and "n" come from
  // the procset, which DrawGlyphRun opens before calling this.
  text << "/X" << font_number << " Ff/CharProcs get begin/" << code << "{n ";
  const int count = path.GetPointCount();
  for (int i = 0; i < count; ++i) {
    // The move type 0x6 holds the line bit as well, so the masked type is compared for equality. A
    // curve takes three points, and a truncated curve at the end is dropped along with anything
    // after it.
    const int type = path.GetFlag(i) & QX_PT_TYPE;
    if (type == QX_PT_BEZIERTO) {
      if (i + 2 >= count) break;
      text << path.GetPointX(i) << " " << path.GetPointY(i) << " " << path.GetPointX(i + 1) << " "
           << path.GetPointY(i + 1) << " " << path.GetPointX(i + 2) << " " << path.GetPointY(i + 2)
           << " c\n";
      i += 2;
    } else {
      text << path.GetPointX(i) << " " << path.GetPointY(i)
           << (type == QX_PT_MOVETO ? " m\n" : " l\n");
    }
  }
  // Every outline is filled with the nonzero rule. Encoding then maps the code byte to the
  // procedure's name, so showing that byte runs the outline.
  text << "f}bind def end\n/X" << font_number << " Ff/Encoding get " << code << "/" << code
       << " put\n";
  Send(text);
}

int CQX_PostScriptWriter::DrawGlyphRun(int glyph_count, const QX_GlyphPosition* glyphs,
                                       CQX_LoadedFont* font, CQX_GlyphCache* cache,
                                       const CQX_Matrix2x3* matrix, float font_size,
                                       uint32_t fill_argb, int alpha_flag, void* icc_transform) {
  // Bits 8..15 of alpha_flag mark a CMYK colour whose alpha is the low byte. Otherwise the alpha
  // is the top byte of the ARGB colour. For example, 0xFF0000FF with flag 0 gives 255.
  const int fill_alpha =
      ((alpha_flag >> 8) & 0xFF) ? (alpha_flag & 0xFF) : static_cast<int>(fill_argb >> 24);
  if (fill_alpha != 255) return 0;
  const CQX_Matrix2x3 m = matrix ? *matrix : CQX_Matrix2x3(1, 0, 0, 1, 0, 0);
  // A matrix with a zero column squeezes the text to a line or a point, so nothing is visible and
  // the call succeeds.
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return 1;
  if (glyph_count <= 0 || !glyphs) return 1;
  BeginOutput();
  WriteColor(fill_argb, alpha_flag, icc_transform);
  CQX_ByteWriter text;
  text << "q[" << m.a << " " << m.b << " " << m.c << " " << m.d << " " << m.e << " " << m.f
       << "]cm\n";
  // Only a cache this call acquired is released at the end; a cache the caller passed in is left
  // alone.
  bool acquired = false;
  if (!cache && glyph_source_) {
    cache = glyph_source_->AcquireGlyphCache(font);
    acquired = cache != nullptr;
  }
  if (glyph_count == 1) {
    int font_number = -1;
    int code = 0;
    FindGlyph(cache, font, glyphs[0], font_number, code);
    if (font_number >= 0) {
      text << "/X" << font_number << " " << font_size << " Sf " << glyphs[0].origin_x << " "
           << glyphs[0].origin_y << " m<";
      AppendHexCode(text, code);
      text << ">Tj\n";
    }
  } else {
    // Consecutive glyphs from the same glyph font form a run. The run selects its font, moves to
    // the first origin, then shows its hex string with one displacement per glyph.
    CQX_ByteWriter hex;
    CQX_TypedArray<float> advances;
    int run_font = -1;
    int run_glyphs = 0;
    float last_x = 0;
    float last_y = 0;
    // A glyph's displacement is only known when the next glyph arrives, so the run's last glyph
    // gets 0 0. Runs whose y displacements are all zero use xshow with x values only; any other
    // run uses xyshow with pairs. For origins (0,0), (5,0) and (11,0) the output is "[5 6 0] TjX".
    auto end_run = [&](bool at_font_change) {
      advances.Add(0.0f);
      advances.Add(0.0f);
      text << "<" << hex << ">\n[";
      bool vertical = false;
      for (int i = 1; i < advances.GetSize(); i += 2) vertical |= advances[i] != 0;
      int written = 0;
      for (int i = 0; i < advances.GetSize(); ++i) {
        if (!vertical && (i & 1)) continue;
        // A line break after every 20 numbers only when the run ends at a font change; the final
        // run stays on one line.
        if (written > 0) text << ((at_font_change && written % 20 == 0) ? "\n" : " ");
        text << advances[i];
        written++;
      }
      text << (vertical ? "] TjXY\n" : "] TjX\n");
      hex.Clear();
      advances.RemoveAll();
      run_glyphs = 0;
    };
    for (int i = 0; i < glyph_count; ++i) {
      int font_number = -1;
      int code = 0;
      FindGlyph(cache, font, glyphs[i], font_number, code);
      // Unplaced glyphs are skipped without updating last_x and last_y, so the next advance is
      // measured from the last glyph that was placed.
      if (font_number < 0) continue;
      if (font_number != run_font) {
        if (run_font >= 0) end_run(true);
        run_font = font_number;
        text << "/X" << font_number << " " << font_size << " Sf " << glyphs[i].origin_x << " "
             << glyphs[i].origin_y << " m ";
      } else {
        advances.Add(glyphs[i].origin_x - last_x);
        advances.Add(glyphs[i].origin_y - last_y);
      }
      last_x = glyphs[i].origin_x;
      last_y = glyphs[i].origin_y;
      AppendHexCode(hex, code);
      run_glyphs++;
      // A newline every 10 glyphs inside the hex string; PostScript ignores whitespace there.
      if (run_glyphs % 10 == 0) hex << "\n";
    }
    if (run_font >= 0) end_run(false);
  }
  // Q undoes both the concatenated matrix and the font selection.
  text << "Q\n";
  Send(text);
  if (acquired) glyph_source_->ReleaseGlyphCache(font);
  return 1;
}

// Writes the DSC header and the setup. The bounding box takes left and bottom as given, and right
// and top as paper size minus margin, each rounded by adding 0.5 and truncating. A 612 by 792 page
// with 36 margins gives "36 36 576 756".
void CQX_PostScriptWriter::WriteDocumentHeader(float paper_width, float paper_height, float left,
                                               float top, float right, float bottom, bool landscape,
                                               int resolution) {
  const int box_left = static_cast<int>(left + 0.5f);
  const int box_bottom = static_cast<int>(bottom + 0.5f);
  const int box_right = static_cast<int>(paper_width - right + 0.5f);
  const int box_top = static_cast<int>(paper_height - top + 0.5f);
  CQX_ByteWriter text;
  text << "%!PS-Adobe-3.0\n%%Creator: Quvex 2-D Graphic Engine.\n%%LanguageLevel: 2\n"
       << "%%Pages: (atend)\n";
  text << "%%Orientation: " << (landscape ? "Landscape" : "Portrait") << "\n";
  text << "%%BoundingBox: " << box_left << " " << box_bottom << " " << box_right << " " << box_top
       << "\n";
  text << "%%PageOrder: Ascend\n%%DocumentData: Clean7Bit\n%%EndComments\n\n";
  text << "%%BeginDefaults\n%%PageBoundingBox: " << box_left << " " << box_bottom << " "
       << box_right << " " << box_top << "\n";
  text << (landscape ? "%%ViewingOrientation: 0 1 -1 0\n" : "%%ViewingOrientation: 1 0 0 1\n");
  text << "%%EndDefaults\n\n";
  text << "%%BeginSetup\nsave\n1 setlinecap 1 setlinejoin\n";
  text << "<< /PageSize [" << static_cast<int>(paper_width + 0.5f) << " "
       << static_cast<int>(paper_height + 0.5f) << "] /Orientation " << (landscape ? 3 : 0)
       << " >> setpagedevice\n";
  // mysetup maps device pixels at `resolution` dots per inch to points. In portrait, x scales by
  // 72/resolution and y by its negative from (left, paper_height - top), so device y grows down
  // from the top margin; at 300 dpi the scale is 0.24. Landscape swaps the axes with the origin at
  // (top, left).
  if (landscape) {
    text << "/mysetup [ 0 72 " << resolution << " div 72 " << resolution << " div 0 " << top << " "
         << left;
  } else {
    text << "/mysetup [ 72 " << resolution << " div 0 0 -72 " << resolution << " div " << left
         << " " << paper_height - top;
  }
  text << " ] def\n%%EndSetup\n";
  Send(text);
}

// DSC page label and ordinal are both 1-based; mysetup is concatenated inside the page's gsave.
void CQX_PostScriptWriter::WritePageHeader(int page_index) {
  CQX_ByteWriter text;
  text << "%%Page: " << page_index + 1 << " " << page_index + 1 << "\n"
       << "gsave\n%%BeginPageSetup\nmysetup concat\n%%EndPageSetup\n";
  Send(text);
}

// grestore closes the gsave of WritePageHeader, after showpage has emitted the page.
void CQX_PostScriptWriter::WritePageTrailer() { Send("showpage\ngrestore\n%%PageTrailer\n\n"); }

// Supplies the page count that the header deferred with "(atend)".
void CQX_PostScriptWriter::WriteDocumentTrailer(int page_count) {
  CQX_ByteWriter text;
  text << "%%Trailer\n%%Pages: " << page_count << "\n%%EOF\n";
  Send(text);
}

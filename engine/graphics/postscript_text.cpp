// Text as Type 3 glyph fonts, and the document structure comments.
#include <cmath>

#include "base/grow_buffer.h"
#include "graphics/glyph_position.h"
#include "graphics/loaded_font.h"
#include "graphics/postscript_output.h"
#include "graphics/postscript_writer.h"

namespace {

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

uint64_t FontIdentity(const CQX_LoadedFont* font) { return font ? font->GetIdentity() : 0; }

bool SameGlyph(const QX_PSGlyphEntry& entry, CQX_LoadedFont* font,
               const QX_GlyphPosition& glyph) {
  if (entry.m_pFont != font || entry.m_FontIdentity != FontIdentity(font) ||
      entry.m_GlyphIndex != glyph.m_GlyphIndex)
    return false;
  if (entry.m_bAdjust != glyph.m_bGlyphAdjust) return false;
  if (!entry.m_bAdjust) return true;
  return std::fabs(entry.m_AdjustA - glyph.m_AdjustMatrix[0]) < kAdjustTolerance &&
         std::fabs(entry.m_AdjustB - glyph.m_AdjustMatrix[1]) < kAdjustTolerance &&
         std::fabs(entry.m_AdjustC - glyph.m_AdjustMatrix[2]) < kAdjustTolerance &&
         std::fabs(entry.m_AdjustD - glyph.m_AdjustMatrix[3]) < kAdjustTolerance;
}

void AppendHexCode(CQX_ByteWriter& text, int code) {
  static const char kHex[] = "0123456789ABCDEF";
  char digits[2] = {kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
  text.Append(digits, 2);
}

// The outlines of the graphics module's glyph-cache registry, shared with the other drivers.
class CQX_RegistryGlyphOutlines : public IQX_PSGlyphOutlineSource {
 public:
  CQX_GlyphCache* AcquireGlyphCache(CQX_LoadedFont* font) override {
    CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry();
    // Every cache the registry makes is a CQX_GlyphCache.
    return registry ? static_cast<CQX_GlyphCache*>(registry->GetGlyphCache(font)) : nullptr;
  }
  void ReleaseGlyphCache(CQX_LoadedFont* font) override {
    if (CQX_GlyphCacheRegistry* registry = QX_GetGlyphCacheRegistry()) registry->ReleaseGlyphCache(font);
  }
  const CQX_PathPoints* GetGlyphPath(CQX_GlyphCache* cache, CQX_LoadedFont* font,
                                     uint32_t glyph_index, int glyph_width) override {
    return cache ? cache->GetGlyphPath(font, glyph_index, glyph_width) : nullptr;
  }
};

}  // namespace

IQX_PSGlyphOutlineSource* QX_GetDefaultPSGlyphOutlineSource() {
  static CQX_RegistryGlyphOutlines source;
  return &source;
}

void CQX_PostScriptWriter::FindGlyph(CQX_GlyphCache* cache, CQX_LoadedFont* font,
                                     const QX_GlyphPosition& glyph, int& font_number,
                                     int& code) {
  for (int i = 0; i < m_GlyphFonts.GetSize(); ++i) {
    CQX_PSGlyphFont* glyph_font = m_GlyphFonts[i];
    for (int j = 0; j < glyph_font->m_nGlyphs; ++j) {
      if (SameGlyph(glyph_font->m_Glyphs[j], font, glyph)) {
        font_number = i;
        code = j;
        return;
      }
    }
  }
  const int font_count = m_GlyphFonts.GetSize();
  if (font_count == 0 || m_GlyphFonts[font_count - 1]->m_nGlyphs == 256) {
    auto* glyph_font = new CQX_PSGlyphFont;
    if (!glyph_font || !m_GlyphFonts.Add(glyph_font)) {
      delete glyph_font;
      font_number = -1;
      code = 0;
      return;
    }
    CQX_ByteWriter text;
    text << kType3Prologue << "/X" << m_GlyphFonts.GetSize() - 1
         << " exch definefont pop\n";
    Send(text);
  }
  font_number = m_GlyphFonts.GetSize() - 1;
  CQX_PSGlyphFont* glyph_font = m_GlyphFonts[font_number];
  code = glyph_font->m_nGlyphs;
  QX_PSGlyphEntry& entry = glyph_font->m_Glyphs[code];
  entry.m_pFont = font;
  entry.m_FontIdentity = FontIdentity(font);
  entry.m_GlyphIndex = glyph.m_GlyphIndex;
  entry.m_bAdjust = glyph.m_bGlyphAdjust;
  entry.m_AdjustA = glyph.m_AdjustMatrix[0];
  entry.m_AdjustB = glyph.m_AdjustMatrix[1];
  entry.m_AdjustC = glyph.m_AdjustMatrix[2];
  entry.m_AdjustD = glyph.m_AdjustMatrix[3];
  glyph_font->m_nGlyphs++;

  const CQX_PathPoints* outline =
      m_pGlyphSource ? m_pGlyphSource->GetGlyphPath(cache, font, glyph.m_GlyphIndex,
                                                    glyph.m_GlyphWidth)
                     : nullptr;
  if (!outline) return;
  CQX_PathPoints path(*outline);
  if (glyph.m_bGlyphAdjust) {
    CQX_Matrix2x3 adjust(glyph.m_AdjustMatrix[0], glyph.m_AdjustMatrix[1],
                         glyph.m_AdjustMatrix[2], glyph.m_AdjustMatrix[3], 0, 0);
    path.Transform(&adjust);
  }
  CQX_ByteWriter text;
  text << "/X" << font_number << " Ff/CharProcs get begin/" << code << "{n ";
  const int count = path.GetPointCount();
  for (int i = 0; i < count; ++i) {
    const int type = path.GetFlag(i) & QX_PT_TYPE;
    if (type == QX_PT_BEZIERTO) {
      if (i + 2 >= count) break;
      text << path.GetPointX(i) << " " << path.GetPointY(i) << " " << path.GetPointX(i + 1)
           << " " << path.GetPointY(i + 1) << " " << path.GetPointX(i + 2) << " "
           << path.GetPointY(i + 2) << " c\n";
      i += 2;
    } else {
      text << path.GetPointX(i) << " " << path.GetPointY(i)
           << (type == QX_PT_MOVETO ? " m\n" : " l\n");
    }
  }
  text << "f}bind def end\n/X" << font_number << " Ff/Encoding get " << code << "/" << code
       << " put\n";
  Send(text);
}

int CQX_PostScriptWriter::DrawGlyphRun(int glyph_count, const QX_GlyphPosition* glyphs,
                                       CQX_LoadedFont* font, CQX_GlyphCache* cache,
                                       const CQX_Matrix2x3* matrix, float font_size,
                                       uint32_t fill_argb, int alpha_flag,
                                       void* icc_transform) {
  const int fill_alpha =
      ((alpha_flag >> 8) & 0xFF) ? (alpha_flag & 0xFF) : (int)(fill_argb >> 24);
  if (fill_alpha != 255) return 0;
  const CQX_Matrix2x3 m = matrix ? *matrix : CQX_Matrix2x3(1, 0, 0, 1, 0, 0);
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return 1;
  if (glyph_count <= 0 || !glyphs) return 1;
  BeginOutput();
  WriteColor(fill_argb, alpha_flag, icc_transform);
  CQX_ByteWriter text;
  text << "q[" << m.a << " " << m.b << " " << m.c << " " << m.d << " " << m.e << " " << m.f
       << "]cm\n";
  bool acquired = false;
  if (!cache && m_pGlyphSource) {
    cache = m_pGlyphSource->AcquireGlyphCache(font);
    acquired = cache != nullptr;
  }
  if (glyph_count == 1) {
    int font_number = -1;
    int code = 0;
    FindGlyph(cache, font, glyphs[0], font_number, code);
    if (font_number >= 0) {
      text << "/X" << font_number << " " << font_size << " Sf " << glyphs[0].m_OriginX << " "
           << glyphs[0].m_OriginY << " m<";
      AppendHexCode(text, code);
      text << ">Tj\n";
    }
  } else {
    CQX_ByteWriter hex;
    CQX_TypedArray<float> advances;
    int run_font = -1;
    int run_glyphs = 0;
    float last_x = 0;
    float last_y = 0;
    auto end_run = [&](bool at_font_change) {
      advances.Add(0.0f);
      advances.Add(0.0f);
      text << "<" << hex << ">\n[";
      bool vertical = false;
      for (int i = 1; i < advances.GetSize(); i += 2) vertical |= advances[i] != 0;
      int written = 0;
      for (int i = 0; i < advances.GetSize(); ++i) {
        if (!vertical && (i & 1)) continue;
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
      if (font_number < 0) continue;
      if (font_number != run_font) {
        if (run_font >= 0) end_run(true);
        run_font = font_number;
        text << "/X" << font_number << " " << font_size << " Sf " << glyphs[i].m_OriginX << " "
             << glyphs[i].m_OriginY << " m ";
      } else {
        advances.Add(glyphs[i].m_OriginX - last_x);
        advances.Add(glyphs[i].m_OriginY - last_y);
      }
      last_x = glyphs[i].m_OriginX;
      last_y = glyphs[i].m_OriginY;
      AppendHexCode(hex, code);
      run_glyphs++;
      if (run_glyphs % 10 == 0) hex << "\n";
    }
    if (run_font >= 0) end_run(false);
  }
  text << "Q\n";
  Send(text);
  if (acquired) m_pGlyphSource->ReleaseGlyphCache(font);
  return 1;
}

void CQX_PostScriptWriter::WriteDocumentHeader(float paper_width, float paper_height,
                                               float left, float top, float right,
                                               float bottom, bool landscape, int resolution) {
  const int box_left = (int)(left + 0.5f);
  const int box_bottom = (int)(bottom + 0.5f);
  const int box_right = (int)(paper_width - right + 0.5f);
  const int box_top = (int)(paper_height - top + 0.5f);
  CQX_ByteWriter text;
  text << "%!PS-Adobe-3.0\n%%Creator: Quvex 2-D Graphic Engine.\n%%LanguageLevel: 2\n"
       << "%%Pages: (atend)\n";
  text << "%%Orientation: " << (landscape ? "Landscape" : "Portrait") << "\n";
  text << "%%BoundingBox: " << box_left << " " << box_bottom << " " << box_right << " "
       << box_top << "\n";
  text << "%%PageOrder: Ascend\n%%DocumentData: Clean7Bit\n%%EndComments\n\n";
  text << "%%BeginDefaults\n%%PageBoundingBox: " << box_left << " " << box_bottom << " "
       << box_right << " " << box_top << "\n";
  text << (landscape ? "%%ViewingOrientation: 0 1 -1 0\n" : "%%ViewingOrientation: 1 0 0 1\n");
  text << "%%EndDefaults\n\n";
  text << "%%BeginSetup\nsave\n1 setlinecap 1 setlinejoin\n";
  text << "<< /PageSize [" << (int)(paper_width + 0.5f) << " " << (int)(paper_height + 0.5f)
       << "] /Orientation " << (landscape ? 3 : 0) << " >> setpagedevice\n";
  if (landscape) {
    text << "/mysetup [ 0 72 " << resolution << " div 72 " << resolution << " div 0 " << top
         << " " << left;
  } else {
    text << "/mysetup [ 72 " << resolution << " div 0 0 -72 " << resolution << " div " << left
         << " " << paper_height - top;
  }
  text << " ] def\n%%EndSetup\n";
  Send(text);
}

void CQX_PostScriptWriter::WritePageHeader(int page_index) {
  CQX_ByteWriter text;
  text << "%%Page: " << page_index + 1 << " " << page_index + 1 << "\n"
       << "gsave\n%%BeginPageSetup\nmysetup concat\n%%EndPageSetup\n";
  Send(text);
}

void CQX_PostScriptWriter::WritePageTrailer() { Send("showpage\ngrestore\n%%PageTrailer\n\n"); }

void CQX_PostScriptWriter::WriteDocumentTrailer(int page_count) {
  CQX_ByteWriter text;
  text << "%%Trailer\n%%Pages: " << page_count << "\n%%EOF\n";
  Send(text);
}

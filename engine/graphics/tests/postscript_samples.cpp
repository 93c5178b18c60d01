// Writes one PostScript document per scene into the folder given as the only argument; the
// interpreter check renders them and compares the pages with rasters it builds on its own.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "codec/codec_module_manager.h"
#include "graphics/dib_bitmap.h"
#include "graphics/graphics_module.h"
#include "graphics/loaded_font.h"
#include "postscript_test_support.h"

namespace {

// Page width and height in points, which Document's 72 dots per inch make device pixels too.
constexpr int kPage = 100;

// True only when every byte is written and the close succeeds. The close is checked because
// buffered data is flushed there.
bool WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

// One page in document mode at 72 dots per inch, so that device pixels are points.
bool Document(const std::string& folder, const char* name, int level, bool landscape,
              const std::function<void(CQX_PostScriptWriter&)>& draw) {
  // The call order brackets the scene: document header, output run, page header and a saved state
  // come before drawing. Afterwards the state is restored, and page, output and a one-page
  // document trailer close the file.
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, level, kPage, kPage, false);
  writer.WriteDocumentHeader(kPage, kPage, 0, 0, 0, 0, landscape, 72);
  writer.BeginOutput();
  writer.WritePageHeader(0);
  writer.SaveState();
  draw(writer);
  writer.RestoreState(false);
  writer.WritePageTrailer();
  writer.EndOutput();
  writer.WriteDocumentTrailer(1);
  // Each scene lands in folder/name.ps.
  return WriteFile(folder + "/" + name + ".ps", out.Text());
}

// Takes left, top, right, bottom and passes them on in AppendRect's left, bottom, right, top
// order.
CQX_PathPoints Rect(float left, float top, float right, float bottom) {
  CQX_PathPoints path;
  path.AppendRect(left, bottom, right, top);
  return path;
}

// A two-point open path: a move, then one line.
CQX_PathPoints Line(float x1, float y1, float x2, float y2) {
  CQX_PathPoints path;
  path.SetPointCount(2);
  path.SetPoint(0, x1, y1, QX_PT_MOVETO);
  path.SetPoint(1, x2, y2, QX_PT_LINETO);
  return path;
}

// The same pixel patterns are rebuilt by the checker.
void FillRgb(CQX_DIBitmap& bitmap) {
  // Top half: grey bands 8 pixels wide at (x / 8) * 40 + 20, so x 0..7 gives 20 and x 32..39 gives
  // 180. Bottom half: red 6x, green 5y, blue 100. Bytes are stored blue, green, red.
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    const int step = bitmap.GetBPP() / 8;
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      int r, g, b;
      if (y < bitmap.GetHeight() / 2) {
        r = g = b = (x / 8) * 40 + 20;
      } else {
        r = x * 6;
        g = y * 5;
        b = 100;
      }
      row[x * step] = static_cast<uint8_t>(b);
      row[x * step + 1] = static_cast<uint8_t>(g);
      row[x * step + 2] = static_cast<uint8_t>(r);
      if (step == 4) row[x * step + 3] = 0x5A;  // padding that must not reach the page
    }
  }
}

void FillCheckerboard(CQX_DIBitmap& bitmap) {
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // Each row is cleared first, so bits past the width stay 0. Pixels are 1 bit each, high bit
    // first, in 2 by 2 squares: x = 2, y = 0 sets bit 0x20 of byte 0.
    std::memset(row, 0, static_cast<size_t>(bitmap.GetPitch()));
    for (int x = 0; x < bitmap.GetWidth(); ++x)
      if (((x / 2) + (y / 2)) % 2) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
}

// Fills, strokes, dashes and clips.
bool WritePathSamples(const std::string& folder) {
  bool ok = true;
  ok &= Document(folder, "fill_rect", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints path = Rect(10, 10, 50, 40);
    w.DrawPath(&path, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
  });
  // The same ring under fill modes 1 and 2. The inner square is passed with 70 as bottom and 30 as
  // top, the reverse of Rect's order.
  for (int mode : {1, 2}) {
    ok &= Document(folder, mode == 1 ? "fill_evenodd" : "fill_winding", 2, false,
                   [mode](CQX_PostScriptWriter& w) {
                     CQX_PathPoints path = Rect(10, 10, 90, 90);
                     path.AppendRect(30, 70, 70, 30);
                     w.DrawPath(&path, nullptr, nullptr, 0xFF0000FF, 0, mode, 0, nullptr);
                   });
  }
  ok &= Document(folder, "stroke_matrix", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints path = Line(5, 25, 45, 25);
    CQX_StrokeState stroke;
    stroke.line_width = 5;
    // Doubles the coordinates, so the line runs from 10 to 90 at height 50.
    CQX_Matrix2x3 matrix(2, 0, 0, 2, 0, 0);
    w.DrawPath(&path, &matrix, &stroke, 0, 0xFF00FF00, 0, 0, nullptr);
  });
  ok &= Document(folder, "fill_and_stroke", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints path = Rect(20, 20, 80, 80);
    CQX_StrokeState stroke;
    stroke.line_width = 4;
    stroke.line_join = 0;
    w.DrawPath(&path, nullptr, &stroke, 0xFFFFFF00, 0xFF000000, 2, 0, nullptr);
  });
  ok &= Document(folder, "clip_fill", 2, false, [](CQX_PostScriptWriter& w) {
    // The clip lives inside this save, so the blue square drawn after the restore, at 70..90, is
    // not clipped by it.
    w.SaveState();
    CQX_PathPoints clip = Rect(20, 20, 60, 60);
    w.ClipFilledPath(&clip, nullptr, 2);
    CQX_PathPoints all = Rect(0, 0, 100, 100);
    w.DrawPath(&all, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
    w.RestoreState(false);
    CQX_PathPoints square = Rect(70, 70, 90, 90);
    w.DrawPath(&square, nullptr, nullptr, 0xFF0000FF, 0, 2, 0, nullptr);
  });
  ok &= Document(folder, "clip_stroke", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints line = Line(0, 25, 50, 25);
    CQX_StrokeState stroke;
    stroke.line_width = 10;
    CQX_Matrix2x3 matrix(2, 0, 0, 2, 0, 0);
    // The stroked outline of the doubled line becomes the clip for the full-page fill; Document's
    // own restore ends it.
    w.ClipStrokedPath(&line, &matrix, &stroke);
    CQX_PathPoints all = Rect(0, 0, 100, 100);
    w.DrawPath(&all, nullptr, nullptr, 0xFF00FF00, 0, 2, 0, nullptr);
  });
  ok &= Document(folder, "stroke_dashed", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints path = Line(10, 50, 90, 50);
    CQX_StrokeState stroke;
    stroke.line_width = 10;
    float* dashes = stroke.SetDashCount(2);
    // If the dash array cannot be allocated, the page is written with nothing drawn.
    if (!dashes) return;
    dashes[0] = 20;
    dashes[1] = 10;
    // Dashes are 20 on and 10 off, starting 10 into the pattern.
    stroke.dash_phase = 10;
    w.DrawPath(&path, nullptr, &stroke, 0, 0xFF000000, 0, 0, nullptr);
  });
  ok &= Document(folder, "clip_evenodd", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints ring = Rect(10, 10, 90, 90);
    ring.AppendRect(30, 70, 70, 30);
    w.ClipFilledPath(&ring, nullptr, 1);
    CQX_PathPoints all = Rect(0, 0, 100, 100);
    w.DrawPath(&all, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
  });
  ok &= Document(folder, "fill_cmyk", 2, false, [](CQX_PostScriptWriter& w) {
    // Magenta ink, alpha 255 in the alpha flag with the CMYK colour type.
    CQX_PathPoints path = Rect(20, 20, 80, 80);
    w.DrawPath(&path, nullptr, nullptr, 0x00FF0000, 0, 2, 0x1FF, nullptr);
  });
  return ok;
}

// Images in each pixel format, stretched, masked and turned.
bool WriteImageSamples(const std::string& folder) {
  bool ok = true;
  for (int level : {2, 3}) {
    // The same image written at language levels 2 and 3.
    ok &= Document(folder, level == 2 ? "image_rgb_level2" : "image_rgb_level3", level, false,
                   [](CQX_PostScriptWriter& w) {
                     CQX_DIBitmap bitmap;
                     bitmap.Create(40, 40, QX_DIB_Rgb);
                     FillRgb(bitmap);
                     w.DrawBitmap(&bitmap, 0, 30, 20, 0, nullptr);
                   });
  }
  ok &= Document(folder, "image_rgb32", 3, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(40, 40, QX_DIB_Rgb32);
    FillRgb(bitmap);
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 80, 80, 0, 0, nullptr);
  });
  ok &= Document(folder, "image_jpeg", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(40, 40, QX_DIB_Rgb);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        uint8_t* pixel = bitmap.GetScanline(y) + x * 3;
        // Edges on the 16-pixel blocks of the JPEG data.
        pixel[0] = static_cast<uint8_t>(y < 16 ? 40 : 200);  // blue
        pixel[1] = 90;                                       // green
        pixel[2] = static_cast<uint8_t>(x < 16 ? 220 : 30);  // red
      }
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 80, 80, QX_PS_FLAG_JPEG, 0, nullptr);
  });
  ok &= Document(folder, "image_gray", 3, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    // No palette entries are set, and each of the 256 pixels gets its own value x * 16 + y, from 0
    // at (0, 0) to 255 at (15, 15).
    bitmap.Create(16, 16, QX_DIB_8bppRgb);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) bitmap.GetScanline(y)[x] = static_cast<uint8_t>(x * 16 + y);
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 64, 64, 0, 0, nullptr);
  });
  ok &= Document(folder, "image_palette", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(4, 4, QX_DIB_8bppRgb);
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int i = 0; i < 4; ++i) bitmap.SetPaletteEntry(i, colors[i]);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) bitmap.GetScanline(y)[x] = static_cast<uint8_t>((x + y) % 4);
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 80, 80, 0, 0, nullptr);
  });
  // The same checkerboard is drawn with a two-entry palette here and with none in the next scene.
  ok &= Document(folder, "image_1bpp_palette", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(16, 16, QX_DIB_1bppRgb);
    bitmap.SetPaletteEntry(0, 0xFFFF0000);
    bitmap.SetPaletteEntry(1, 0xFF0000FF);
    FillCheckerboard(bitmap);
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 64, 64, 0, 0, nullptr);
  });
  ok &= Document(folder, "image_1bpp", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(16, 16, QX_DIB_1bppRgb);
    FillCheckerboard(bitmap);
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 64, 64, 0, 0, nullptr);
  });
  ok &= Document(folder, "image_mask", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap mask;
    mask.Create(16, 16, QX_DIB_BitMask);
    FillCheckerboard(mask);
    w.DrawStretchedBitmap(&mask, 0xFFFF00FF, 10, 10, 64, 64, 0, 0, nullptr);
    // The mask's colour must not stick to the next fill.
    CQX_PathPoints square = Rect(80, 80, 95, 95);
    w.DrawPath(&square, nullptr, nullptr, 0xFFFF00FF, 0, 2, 0, nullptr);
  });
  ok &= Document(folder, "image_cmyk", 2, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(2, 2, QX_DIB_Cmyk);
    const uint8_t inks[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}};
    // Pixel i goes to row i / 2, column i % 2, each with one ink at 255 and the rest 0.
    for (int i = 0; i < 4; ++i) std::memcpy(bitmap.GetScanline(i / 2) + (i % 2) * 4, inks[i], 4);
    w.DrawStretchedBitmap(&bitmap, 0, 10, 10, 80, 80, 0, 0, nullptr);
  });
  ok &= Document(folder, "image_rotated", 3, false, [](CQX_PostScriptWriter& w) {
    CQX_DIBitmap bitmap;
    bitmap.Create(2, 1, QX_DIB_Rgb);
    uint8_t* row = bitmap.GetScanline(0);
    row[0] = 0;
    row[1] = 0;
    row[2] = 255;  // red
    row[3] = 255;
    row[4] = 0;
    row[5] = 0;  // blue
    // A quarter turn: the image's x runs down the page from (20, 10), its y runs left.
    CQX_Matrix2x3 matrix(0, 60, -40, 0, 60, 10);
    w.DrawTransformedBitmap(&bitmap, 0, &matrix, 0, 0, nullptr);
  });
  return ok;
}

// Glyph runs from the square outline source, up to a second font of 256 glyphs.
bool WriteGlyphSamples(const std::string& folder, SquareGlyphSource& glyphs, CQX_LoadedFont* font) {
  bool ok = true;
  ok &= Document(folder, "glyph_runs", 2, false, [&](CQX_PostScriptWriter& w) {
    w.SetGlyphOutlineSource(&glyphs);
    QX_GlyphPosition run[3];
    const float at[3][2] = {{10, 10}, {40, 10}, {70, 30}};
    for (int i = 0; i < 3; ++i) {
      run[i].glyph_index = static_cast<uint32_t>(i + 1);
      run[i].origin_x = at[i][0];
      run[i].origin_y = at[i][1];
    }
    CQX_Matrix2x3 identity(1, 0, 0, 1, 0, 0);
    // Size 20 at the identity matrix; the glyph outlines come from the square source set on the
    // writer just above.
    w.DrawGlyphRun(3, run, font, nullptr, &identity, 20, 0xFF0000FF, 0, nullptr);
    QX_GlyphPosition line[2] = {run[0], run[1]};
    // The first two glyphs again, on a shared baseline at y 50.
    line[0].origin_y = line[1].origin_y = 50;
    w.DrawGlyphRun(2, line, font, nullptr, &identity, 20, 0xFF0000FF, 0, nullptr);
    // Half the size, doubled by the matrix, drawn with a single show; an adjusted glyph is
    // narrow.
    QX_GlyphPosition single = run[0];
    single.origin_x = 35;
    single.origin_y = 35;
    CQX_Matrix2x3 scale(2, 0, 0, 2, 0, 0);
    w.DrawGlyphRun(1, &single, font, nullptr, &scale, 10, 0xFFFF0000, 0, nullptr);
    QX_GlyphPosition narrow = run[0];
    narrow.glyph_adjust = true;
    narrow.adjust_matrix[0] = 0.5f;
    narrow.origin_x = 10;
    narrow.origin_y = 80;
    w.DrawGlyphRun(1, &narrow, font, nullptr, &identity, 20, 0xFF000000, 0, nullptr);
  });
  ok &= Document(folder, "glyph_second_font", 3, false, [&](CQX_PostScriptWriter& w) {
    w.SetGlyphOutlineSource(&glyphs);
    // 257 glyphs, one more than 256. The first 256 share the origin (20, 20), and the last stands
    // alone at (70, 70).
    QX_GlyphPosition run[257];
    for (int i = 0; i < 257; ++i) {
      run[i].glyph_index = static_cast<uint32_t>(i + 1);
      run[i].origin_x = i < 256 ? 20 : 70;
      run[i].origin_y = i < 256 ? 20 : 70;
    }
    CQX_Matrix2x3 identity(1, 0, 0, 1, 0, 0);
    w.DrawGlyphRun(257, run, font, nullptr, &identity, 20, 0xFF00FF00, 0, nullptr);
  });
  return ok;
}

// Two pages as a printer gets them outside document mode: each page one output run inside the
// printer's own page setup (device pixels, y down), and the printer's clip region set on the
// writer once, with the first page. The second page shows a glyph defined in the first run and
// needs the clip that the first run's restore discarded.
bool WritePrinterRuns(const std::string& folder, SquareGlyphSource& glyphs, CQX_LoadedFont* font) {
  // No document header: the stream is built by hand around the writer, with the page size first.
  StringPSOutput out;
  CQX_PostScriptWriter writer;
  writer.Init(&out, 2, kPage, kPage, false);
  writer.SetGlyphOutlineSource(&glyphs);
  out.OutputPS("%!PS\n<< /PageSize [100 100] >> setpagedevice\n", -1);
  for (int page = 0; page < 2; ++page) {
    // The [1 0 0 -1 0 100] matrix maps y = 0 to the top of the 100-unit page and y = 100 to its
    // bottom.
    out.OutputPS("gsave [1 0 0 -1 0 100] concat\n", -1);
    CQX_PathPoints printer_clip = Rect(10, 10, 60, 90);
    // A failed clip abandons the file before anything is written to disk.
    if (page == 0 && !writer.SetDeviceClip(&printer_clip, 2)) return false;
    CQX_PathPoints all = Rect(0, 0, kPage, kPage);
    writer.DrawPath(&all, nullptr, nullptr, 0xFFFF0000, 0, 2, 0, nullptr);
    QX_GlyphPosition glyph;
    glyph.glyph_index = 1;
    glyph.origin_x = 20;
    glyph.origin_y = 20;
    CQX_Matrix2x3 identity(1, 0, 0, 1, 0, 0);
    writer.DrawGlyphRun(1, &glyph, font, nullptr, &identity, 20, 0xFF0000FF, 0, nullptr);
    // Ends the writer's output run before the page's grestore and showpage.
    writer.EndOutput();
    out.OutputPS("grestore showpage\n", -1);
  }
  return WriteFile(folder + "/printer_runs.ps", out.Text());
}

}  // namespace

// Returns 2 on a wrong argument count, and 1 if the codec manager cannot be made or any file
// fails. Every scene is attempted, because results are combined with &=.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: postscript_samples <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  CQX_GraphicsModule::Create();
  CCodec_ModuleManager* codecs = CCodec_ModuleManager::Create();
  if (!codecs) return 1;
  CQX_GraphicsModule::Get()->SetCodecModule(codecs);
  SquareGlyphSource glyphs;
  CQX_LoadedFont font_object;  // no face: the square source gives the outlines
  auto* font = &font_object;
  bool ok = true;

  ok &= WritePathSamples(folder);
  ok &= WriteImageSamples(folder);
  ok &= WriteGlyphSamples(folder, glyphs, font);
  ok &= WritePrinterRuns(folder, glyphs, font);
  // The landscape flag is set in the document header; the page holds one filled square.
  ok &= Document(folder, "landscape", 3, true, [](CQX_PostScriptWriter& w) {
    CQX_PathPoints path = Rect(10, 10, 30, 30);
    w.DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr);
  });

  // Unhooks the codec manager before destroying it, then destroys the graphics module.
  CQX_GraphicsModule::Get()->SetCodecModule(nullptr);
  CCodec_ModuleManager::Destroy(codecs);
  CQX_GraphicsModule::Destroy();
  return ok ? 0 : 1;
}

/*
 * Turns drawing calls into PostScript text for an IQX_PSOutput. Init sets the output, the language
 * level, the device box and whether colours go out as CMYK. Each drawing call opens a run with
 * BeginOutput, which sends a procset of short operator names inside a save and reapplies the
 * device clip. EndOutput restores, and the writer forgets its cached line state, colour, glyph
 * fonts and clip stack. Alongside the PostScript clip, the writer keeps a device-space clip box
 * that SaveState and RestoreState push and pop. Images go inline through ASCII85, compressed where
 * the codecs allow.
 */
#include "graphics/postscript_writer.h"

#include <cstring>
#include <utility>

#include "base/grow_buffer.h"
#include "graphics/dib_bitmap.h"
#include "graphics/postscript_codecs.h"
#include "graphics/postscript_output.h"

namespace {

// Short names bound with "load def" that everything else the writer sends relies on. The leading
// save is closed by the restore in EndOutput.
const char kProcSet[] =
    "\nsave\n/im/initmatrix load def\n"
    "/n/newpath load def/m/moveto load def/l/lineto load def/c/curveto load def"
    "/h/closepath load def\n"
    "/f/fill load def/F/eofill load def/s/stroke load def/W/clip load def"
    "/W*/eoclip load def\n"
    "/rg/setrgbcolor load def/k/setcmykcolor load def\n"
    "/J/setlinecap load def/j/setlinejoin load def/w/setlinewidth load def"
    "/M/setmiterlimit load def/d/setdash load def\n"
    "/q/gsave load def/Q/grestore load def/iM/imagemask load def\n"
    "/Tj/show load def/TjX/xshow load def/TjXY/xyshow load def/Ff/findfont load def"
    "/Fs/scalefont load def/Sf/selectfont load def\n"
    "/cm/concat load def/Cm/currentmatrix load def/mx/matrix load def/sm/setmatrix load def\n";

// Image data above this size are worth compressing.
constexpr uint32_t kCompressThreshold = 1024;

// The colour's alphas: the alpha flag's bytes for CMYK colours, the colours' top bytes else.
bool IsCmykAlphaFlag(int alpha_flag) { return ((alpha_flag >> 8) & 0xFF) != 0; }
// For example, flag 0x00C001FF marks CMYK with fill alpha 0xFF; with flag 0, colour 0x80FF0000
// gives 128.
int FillAlpha(uint32_t argb, int alpha_flag) {
  return IsCmykAlphaFlag(alpha_flag) ? (alpha_flag & 0xFF) : static_cast<int>(argb >> 24);
}
// The stroke alpha of a CMYK colour is bits 16..23, so flag 0x00C001FF gives 0xC0.
int StrokeAlpha(uint32_t argb, int alpha_flag) {
  return IsCmykAlphaFlag(alpha_flag) ? ((alpha_flag >> 16) & 0xFF) : static_cast<int>(argb >> 24);
}

// ASCII85 for when the basic module is missing: the program names the filter either way.
bool Ascii85Fallback(const uint8_t* data, uint32_t size, CQX_ByteWriter& out) {
  // Each group of four bytes is read big-endian and written as five base-85 digits offset from
  // '!'. An all-zero group becomes 'z'. A line break follows once 75 or more characters have gone
  // out since the last one.
  uint32_t pos = 0;
  int line = 0;
  // Written as `size - pos` so the test cannot overflow; pos never exceeds size.
  for (; size - pos >= 4; pos += 4) {
    uint32_t value = (uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) |
                     (uint32_t{data[pos + 2]} << 8) | data[pos + 3];
    if (value == 0) {
      if (!out.AppendByte('z')) return false;
      line++;
    } else {
      char digits[5];
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>('!' + value % 85);
        value /= 85;
      }
      if (!out.Append(digits, 5)) return false;
      line += 5;
    }
    if (line >= 75) {
      if (!out.Append("\n", 1)) return false;
      line = 0;
    }
  }
  // A tail of n bytes is zero-padded and only n+1 digits are kept, so one zero byte gives "!!"
  // rather than 'z'.
  uint32_t tail = size - pos;
  if (tail) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value = (value << 8) | (i < tail ? data[pos + i] : 0);
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    if (!out.Append(digits, static_cast<int>(tail) + 1)) return false;
  }
  return out.Append("~>", 2);
}

void AppendPoint(CQX_ByteWriter& text, float x, float y) { text << x << " " << y; }

}  // namespace

// Both boxes stay empty until Init. Glyph outlines come from the shared registry source.
CQX_PostScriptWriter::CQX_PostScriptWriter()
    : clip_box_(0, 0, 0, 0),
      device_box_(0, 0, 0, 0),
      glyph_source_(QX_GetDefaultPSGlyphOutlineSource()) {}

CQX_PostScriptWriter::~CQX_PostScriptWriter() { DeleteGlyphFonts(); }

// After this, FindGlyph numbers fonts from X0 again. That matches the interpreter only once the
// old definitions are gone, as after the restore in EndOutput.
void CQX_PostScriptWriter::DeleteGlyphFonts() {
  for (int i = 0; i < glyph_fonts_.GetSize(); ++i) delete glyph_fonts_[i];
  glyph_fonts_.RemoveAll();
}

// Resets both boxes to the full device size. The device clip and any open run are left as they
// are.
void CQX_PostScriptWriter::Init(IQX_PSOutput* output, int ps_level, int width, int height,
                                bool cmyk_output) {
  output_ = output;
  ps_level_ = ps_level;
  clip_box_ = QX_IntRect(0, 0, width, height);
  device_box_ = clip_box_;
  cmyk_output_ = cmyk_output;
}

// Returns false for a null or empty path, or when storage for the copy cannot be had. The path is
// in device space. Both boxes shrink to its outer rectangle, so later restores and EndOutput fall
// back to the clipped device box.
bool CQX_PostScriptWriter::SetDeviceClip(const CQX_PathPoints* path, int fill_mode) {
  const int count = path ? path->GetPointCount() : 0;
  if (count == 0 || !device_clip_.SetPointCount(count)) return false;
  std::memcpy(device_clip_.GetPoints(), path->GetPoints(),
              static_cast<size_t>(count) * sizeof(QX_PathPoint));
  device_clip_fill_mode_ = fill_mode;
  const QX_IntRect box = device_clip_.GetBoundingBox().GetOuterRect();
  device_box_.Intersect(box);
  clip_box_.Intersect(box);
  // An open run gets the clip now, a later one when it starts.
  if (proc_set_written_) WriteFilledClip(&device_clip_, nullptr, fill_mode);
  return true;
}

// An empty writer sends nothing.
void CQX_PostScriptWriter::Send(const CQX_ByteWriter& text) {
  if (output_ && text.GetLength() > 0)
    output_->OutputPS(reinterpret_cast<const char*>(text.GetData()), text.GetLength());
}

// Length comes from strlen, so `text` must be zero-terminated.
void CQX_PostScriptWriter::Send(const char* text) {
  if (output_) output_->OutputPS(text, static_cast<int>(std::strlen(text)));
}

// Idempotent within a run and always returns 1. Reapplying the device clip here puts it inside
// each new save.
int CQX_PostScriptWriter::BeginOutput() {
  if (proc_set_written_) return 1;
  Send(kProcSet);
  proc_set_written_ = true;
  if (device_clip_.GetPointCount() > 0)
    WriteFilledClip(&device_clip_, nullptr, device_clip_fill_mode_);
  return 1;
}

// Without an open run nothing is written.
void CQX_PostScriptWriter::EndOutput() {
  if (!proc_set_written_) return;
  Send("\nrestore\n");
  proc_set_written_ = false;
  // The restore brings back the colour and line state of before the save: what was written
  // since is gone from the interpreter, so nothing of it may be taken as set.
  line_state_set_ = false;
  color_set_ = false;
  // Its glyph fonts are undefined again (a later run defines what it shows anew), and its
  // clips and saved states are gone, down to the device clip of the next run.
  DeleteGlyphFonts();
  clip_box_ = device_box_;
  clip_box_stack_.RemoveAll();
}

// Opens the run first so the gsave lies inside the procset's save. The pushed box is what
// RestoreState brings back.
void CQX_PostScriptWriter::SaveState() {
  BeginOutput();
  Send("q\n");
  clip_box_stack_.Add(clip_box_);
}

// With `keep`, "Q q" restores and saves again at once, so the same state stays on top of both
// stacks. grestore brings back earlier line and colour settings, so both caches are dropped.
void CQX_PostScriptWriter::RestoreState(bool keep) {
  BeginOutput();
  // Without a saved state there is no grestore to match; nothing is written.
  const int size = clip_box_stack_.GetSize();
  if (size == 0) return;
  Send(keep ? "Q\nq\n" : "Q\n");
  clip_box_ = clip_box_stack_[size - 1];
  if (!keep) clip_box_stack_.RemoveAt(size - 1);
  line_state_set_ = false;
  color_set_ = false;
}

// Writes path construction operators, with each point transformed by `matrix` when one is given.
// The close flag on a curve's last point or on a line point appends "h". A newline follows a move
// that is not first, and a line at a nonzero index divisible by 10, such as index 10.
void CQX_PostScriptWriter::WritePathText(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix) {
  CQX_ByteWriter text;
  const int count = path->GetPointCount();
  for (int i = 0; i < count; ++i) {
    const int type = path->GetFlag(i) & QX_PT_TYPE;
    float x = path->GetPointX(i);
    float y = path->GetPointY(i);
    if (matrix) matrix->TransformPoint(x, y);
    if (type == QX_PT_BEZIERTO) {
      if (i + 2 >= count) break;
      AppendPoint(text, x, y);
      for (int j = 1; j <= 2; ++j) {
        float px = path->GetPointX(i + j);
        float py = path->GetPointY(i + j);
        if (matrix) matrix->TransformPoint(px, py);
        text << " ";
        AppendPoint(text, px, py);
      }
      text << ((path->GetFlag(i + 2) & QX_PT_CLOSEFIGURE) ? " c h\n" : " c\n");
      i += 2;
      continue;
    }
    AppendPoint(text, x, y);
    if (type == QX_PT_MOVETO) {
      text << " m ";
      if (i != 0) text << "\n";
    } else if (path->GetFlag(i) & QX_PT_CLOSEFIGURE) {
      text << " l h\n";
    } else {
      text << " l" << ((i != 0 && i % 10 == 0) ? "\n" : " ");
    }
  }
  Send(text);
}

// Six numbers without brackets; callers wrap them as "[...]cm".
void CQX_PostScriptWriter::WriteMatrixConcat(CQX_ByteWriter& text, const CQX_Matrix2x3& m) {
  text << m.a << " " << m.b << " " << m.c << " " << m.d << " " << m.e << " " << m.f;
}

void CQX_PostScriptWriter::ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                          int fill_mode) {
  if (!path) return;
  BeginOutput();
  WriteFilledClip(path, matrix, fill_mode);
}

// Shrinks clip_box_ to the path's box in device space. Fill mode 2 clips with the nonzero rule "W"
// and any other mode with even-odd "W*", so mode 1 gives "W*". "n" drops the path without painting
// it.
void CQX_PostScriptWriter::WriteFilledClip(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                           int fill_mode) {
  WritePathText(path, matrix);
  CQX_RealRect box = path->GetBoundingBox();
  if (matrix) box.Transform(*matrix);
  clip_box_.Intersect(box.GetOuterRect());
  Send((fill_mode & 3) == 2 ? "W n\n" : "W* n\n");
}

// The path is written untransformed under a CTM that has the matrix concatenated, so the line
// width applies in the path's own space. "sm" then puts back the matrix saved by "mx Cm". The box
// is the stroke's bounds mapped through the matrix.
void CQX_PostScriptWriter::ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                           const CQX_StrokeState* stroke) {
  if (!path || !stroke) return;
  BeginOutput();
  WriteStrokeSetup(stroke, matrix);
  WritePathText(path, nullptr);
  CQX_RealRect box = path->GetStrokeBoundingBox(stroke->line_width, stroke->miter_limit);
  if (matrix) box.Transform(*matrix);
  clip_box_.Intersect(box.GetOuterRect());
  Send(matrix ? "strokepath W n sm\n" : "strokepath W n\n");
}

// "mx Cm" leaves a copy of the current matrix on the operand stack for the caller's later "sm".
void CQX_PostScriptWriter::WriteStrokeSetup(const CQX_StrokeState* stroke,
                                            const CQX_Matrix2x3* matrix) {
  WriteLineState(stroke);
  if (!matrix) return;
  CQX_ByteWriter text;
  text << "mx Cm [";
  WriteMatrixConcat(text, *matrix);
  text << "]cm ";
  Send(text);
}

// Writes only the settings that differ from the cached state, or all of them when there is no
// cache. Changing only the width from 1 to 2 sends "2 w".
void CQX_PostScriptWriter::WriteLineState(const CQX_StrokeState* stroke) {
  CQX_ByteWriter text;
  const bool all = !line_state_set_;
  if (all || stroke->line_cap != cur_line_state_.line_cap) text << stroke->line_cap << " J\n";
  bool dash_changed = all || stroke->dash_count != cur_line_state_.dash_count ||
                      stroke->dash_phase != cur_line_state_.dash_phase;
  // Runs only while counts and phase match, so both arrays hold at least dash_count entries.
  for (int i = 0; !dash_changed && i < stroke->dash_count; ++i)
    dash_changed = stroke->dash_array[i] != cur_line_state_.dash_array[i];
  if (dash_changed) {
    text << "[";
    for (int i = 0; i < stroke->dash_count; ++i) text << stroke->dash_array[i] << " ";
    text << "]" << stroke->dash_phase << " d\n";
  }
  if (all || stroke->line_join != cur_line_state_.line_join) text << stroke->line_join << " j\n";
  if (all || stroke->line_width != cur_line_state_.line_width) text << stroke->line_width << " w\n";
  if (all || stroke->miter_limit != cur_line_state_.miter_limit)
    text << stroke->miter_limit << " M\n";
  cur_line_state_.Copy(*stroke);
  // A dash array that could not be copied must be written again next time.
  line_state_set_ = cur_line_state_.dash_count == stroke->dash_count;
  Send(text);
}

// Skips output when the colour equals the last one written in the same kind. With an ICC transform
// the colour goes through the transform as pixel bytes. For CMYK output the four bytes are
// reversed so the first byte lands in the top byte, where the CMYK branch reads its first
// component. When the transform fails the colour stays in its own kind.
void CQX_PostScriptWriter::WriteColor(uint32_t color, int alpha_flag, void* icc_transform) {
  bool cmyk = IsCmykAlphaFlag(alpha_flag);
  if (icc_transform) {
    // Cyan first in memory for CMYK, as the transform reads pixels.
    uint8_t bytes[4];
    QX_ColorToPixelBytes(color, cmyk, bytes);
    if (QX_PSTranslateColor(icc_transform, bytes)) {
      if (cmyk_output_) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
      }
      color = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
      cmyk = cmyk_output_;
    }
  }
  const bool same_kind = cmyk == cmyk_output_;
  if (same_kind && color_set_ && color == last_color_) return;
  CQX_ByteWriter text;
  // Components scale by 1/255, so RGB 0x00FF8000 gives about "1 0.502 0 rg".
  if (cmyk) {
    text << static_cast<float>(color >> 24) / 255 << " "
         << static_cast<float>((color >> 16) & 0xFF) / 255 << " "
         << static_cast<float>((color >> 8) & 0xFF) / 255 << " "
         << static_cast<float>(color & 0xFF) / 255 << " k\n";
  } else {
    text << static_cast<float>((color >> 16) & 0xFF) / 255 << " "
         << static_cast<float>((color >> 8) & 0xFF) / 255 << " "
         << static_cast<float>(color & 0xFF) / 255 << " rg\n";
  }
  // A colour of the other kind replaces the cached one on the page, so the cache goes stale.
  color_set_ = same_kind;
  last_color_ = color;
  Send(text);
}

// Returns 0 when either alpha is partial, when both are 0, or when there is neither an opaque
// stroke nor a fill mode. When stroking, the path is written untransformed under the stroke's
// matrix, and the fill shares that CTM. When only filling, the points are transformed directly.
int CQX_PostScriptWriter::DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                                   const CQX_StrokeState* stroke, uint32_t fill_argb,
                                   uint32_t stroke_argb, int fill_mode, int alpha_flag,
                                   void* icc_transform) {
  if (!path) return 0;
  const int fill_alpha = FillAlpha(fill_argb, alpha_flag);
  const int stroke_alpha = StrokeAlpha(stroke_argb, alpha_flag);
  if ((fill_alpha != 0 && fill_alpha != 255) || (stroke_alpha != 0 && stroke_alpha != 255))
    return 0;
  if (fill_alpha == 0 && stroke_alpha == 0) return 0;
  const bool do_stroke = stroke && stroke_alpha == 255;
  fill_mode &= 3;
  const bool do_fill = fill_mode != 0 && fill_alpha == 255;
  if (!do_stroke && !do_fill) return 0;
  BeginOutput();
  if (do_stroke) WriteStrokeSetup(stroke, matrix);
  WritePathText(path, do_stroke ? nullptr : matrix);
  if (do_fill) {
    WriteColor(fill_argb, alpha_flag, icc_transform);
    if (!do_stroke) {
      Send(fill_mode == 2 ? "f\n" : "F\n");
      return 1;
    }
    // fill consumes the current path, and the surrounding q...Q brings it back for the stroke that
    // follows.
    Send(fill_mode == 2 ? "q f Q " : "q F Q ");
  }
  // The stroke colour's kind goes with the fill colour's in the alpha flag.
  WriteColor(stroke_argb, alpha_flag, icc_transform);
  // "sm" restores the matrix saved in WriteStrokeSetup.
  Send(matrix ? "s sm\n" : "s\n");
  return 1;
}

int CQX_PostScriptWriter::DrawBitmap(const CQX_DIBSource* bitmap, uint32_t color, int left, int top,
                                     int alpha_flag, void* icc_transform) {
  if (!bitmap) return 0;
  const float w = static_cast<float>(bitmap->GetWidth());
  const float h = static_cast<float>(bitmap->GetHeight());
  // The image occupies the unit square and this maps it onto the bitmap's device rectangle,
  // flipped so rows run downward. A 10 by 20 bitmap at (5,7) gives [10 0 0 -20 5 27].
  CQX_Matrix2x3 matrix(w, 0, 0, -h, static_cast<float>(left), static_cast<float>(top) + h);
  return DrawTransformedBitmap(bitmap, color, &matrix, 0, alpha_flag, icc_transform);
}

int CQX_PostScriptWriter::DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t color, int left,
                                              int top, int width, int height, uint32_t flags,
                                              int alpha_flag, void* icc_transform) {
  CQX_Matrix2x3 matrix(static_cast<float>(width), 0, 0, static_cast<float>(-height),
                       static_cast<float>(left), static_cast<float>(top) + height);
  return DrawTransformedBitmap(bitmap, color, &matrix, flags, alpha_flag, icc_transform);
}

// The codec's ASCII85 output is sent when it fits an int length. Otherwise the local encoder
// writes into a buffer that is sent only when it completed.
void CQX_PostScriptWriter::WriteData(const uint8_t* data, uint32_t size) {
  uint8_t* encoded = nullptr;
  uint32_t encoded_size = 0;
  if (QX_PSAscii85Encode(data, size, &encoded, &encoded_size)) {
    if (output_ && encoded_size <= 0x7FFFFFFF)
      output_->OutputPS(reinterpret_cast<const char*>(encoded), static_cast<int>(encoded_size));
    QX_Free(encoded, 0);
    return;
  }
  CQX_ByteWriter text;
  if (Ascii85Fallback(data, size, text)) Send(text);
}

// Returns 0 for bitmaps with alpha, for masks that are not 1 bit, and for masks whose colour is
// not opaque. A zero matrix column or a zero size succeeds with nothing written. The helper
// finishes the image operator line and sends it; the q...Q around it stays balanced when the
// helper fails.
int CQX_PostScriptWriter::DrawTransformedBitmap(const CQX_DIBSource* bitmap, uint32_t color,
                                                const CQX_Matrix2x3* matrix, uint32_t flags,
                                                int alpha_flag, void* icc_transform) {
  if (!bitmap || !matrix) return 0;
  if ((matrix->a == 0 && matrix->b == 0) || (matrix->c == 0 && matrix->d == 0)) return 1;
  if (bitmap->HasAlpha()) return 0;
  if (bitmap->IsAlphaMask() && (bitmap->GetBPP() != 1 || FillAlpha(color, alpha_flag) != 255))
    return 0;
  if (bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return 1;
  BeginOutput();
  Send("q\n");
  CQX_ByteWriter text;
  text << "[";
  WriteMatrixConcat(text, *matrix);
  text << "]cm " << bitmap->GetWidth() << " " << bitmap->GetHeight();
  // Masks and unpaletted 1-bit bitmaps go out as 1-bit data; a paletted 1-bit bitmap is converted
  // to colour.
  const bool one_bit = bitmap->GetBPP() == 1 && (bitmap->IsAlphaMask() || !bitmap->GetPalette());
  const int result = one_bit ? DrawOneBitImage(bitmap, color, alpha_flag, icc_transform, text)
                             : DrawColorImage(bitmap, flags, icc_transform, text);
  Send("\nQ\n");
  return result;
}

// Copies rows into (w+7)/8 bytes each, so width 10 gives 2 bytes per row; missing scanlines are
// zeroed. Above 128 pixels it tries Group 4 fax, keeping raw rows when that fails. A mask is
// painted with imagemask in the given colour; otherwise a single gray channel at 1 bit per sample.
int CQX_PostScriptWriter::DrawOneBitImage(const CQX_DIBSource* bitmap, uint32_t color,
                                          int alpha_flag, void* icc_transform,
                                          CQX_ByteWriter& text) {
  const int w = bitmap->GetWidth();
  const int h = bitmap->GetHeight();
  const uint32_t row_bytes = (static_cast<uint32_t>(w) + 7) / 8;
  const uint64_t total = static_cast<uint64_t>(row_bytes) * static_cast<uint32_t>(h);
  if (total > 0x7FFFFFFF) return 0;
  uint8_t* rows = static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(total), 1, 1));
  if (!rows) return 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = bitmap->GetScanline(y);
    uint8_t* dest = rows + static_cast<size_t>(y) * row_bytes;
    if (line) std::memcpy(dest, line, row_bytes);
    else std::memset(dest, 0, row_bytes);
  }
  const uint8_t* data = rows;
  uint32_t size = static_cast<uint32_t>(total);
  uint8_t* fax = nullptr;
  uint32_t fax_size = 0;
  if (static_cast<uint64_t>(w) * static_cast<uint32_t>(h) > 128 &&
      QX_PSFaxEncode(rows, w, h, static_cast<int>(row_bytes), &fax, &fax_size)) {
    QX_Free(rows, 0);
    rows = nullptr;
    data = fax;
    size = fax_size;
  }
  const bool mask = bitmap->IsAlphaMask();
  if (mask) {
    WriteColor(color, alpha_flag, icc_transform);
    // The colour is set inside the image's q...Q, so the Q undoes it and the cache must not keep
    // it.
    color_set_ = false;
    text << " true[";
  } else {
    text << " 1[";
  }
  // The image matrix maps rows top-down into the unit square. Data is ASCII85-decoded first, then
  // fax-decoded with K -1 (Group 4).
  text << w << " 0 0 -" << h << " 0 " << h << "]currentfile/ASCII85Decode filter ";
  if (fax)
    text << "<</K -1/EndOfBlock false/Columns " << w << "/Rows " << h
         << ">>/CCITTFaxDecode filter ";
  text << (mask ? "iM\n" : "false 1 colorimage\n");
  Send(text);
  WriteData(data, size);
  QX_Free(rows, 0);
  QX_Free(fax, 0);
  return 1;
}

// With an ICC transform the bitmap is converted to the output's kind. Without one, 32-bit RGB,
// 1-bit, and paletted 8-bit bitmaps become plain RGB or CMYK, and other formats are used as they
// are. Components come from bits per pixel, so only 1, 3 or 4 work.
int CQX_PostScriptWriter::DrawColorImage(const CQX_DIBSource* bitmap, uint32_t flags,
                                         void* icc_transform, CQX_ByteWriter& text) {
  CQX_DIBitmap* converted = nullptr;
  const int format = bitmap->GetFormat();
  if (icc_transform) {
    converted =
        bitmap->ConvertedCopy(cmyk_output_ ? QX_DIB_Cmyk : QX_DIB_Rgb, nullptr, icc_transform);
    if (!converted) return 0;
  } else if (format == QX_DIB_Rgb32 || format == QX_DIB_1bppRgb ||
             (format == QX_DIB_8bppRgb && bitmap->GetPalette())) {
    converted = bitmap->ConvertedCopy(QX_DIB_Rgb);
    if (!converted) return 0;
  } else if (format == QX_DIB_1bppCmyk || (format == QX_DIB_8bppCmyk && bitmap->GetPalette())) {
    converted = bitmap->ConvertedCopy(QX_DIB_Cmyk);
    if (!converted) return 0;
  }
  const CQX_DIBSource* source = converted ? converted : bitmap;
  const int w = source->GetWidth();
  const int h = source->GetHeight();
  const int components = source->GetBPP() / 8;
  if (components != 1 && components != 3 && components != 4) {
    delete converted;
    return 0;
  }
  const char* filter = "";
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint8_t* rows = nullptr;
  // JPEG at quality 75 only when flagged and the encoder succeeds; otherwise raw rows are built
  // below.
  if ((flags & QX_PS_FLAG_JPEG) && QX_PSJpegEncode(source, 75, &data, &size)) {
    filter = "/DCTDecode filter ";
  } else {
    const uint64_t row_bytes =
        static_cast<uint64_t>(static_cast<uint32_t>(w)) * static_cast<uint32_t>(components);
    const uint64_t total = row_bytes * static_cast<uint32_t>(h);
    if (total > 0x7FFFFFFF) {
      delete converted;
      return 0;
    }
    rows = static_cast<uint8_t*>(QX_AllocateArray(static_cast<size_t>(total), 1, 1));
    if (!rows) {
      delete converted;
      return 0;
    }
    for (int y = 0; y < h; ++y) {
      const uint8_t* line = source->GetScanline(y);
      uint8_t* dest = rows + static_cast<size_t>(y * row_bytes);
      if (!line) {
        std::memset(dest, 0, static_cast<size_t>(row_bytes));
      } else if (components == 3) {
        // Swaps the first and third byte of each three-byte pixel.
        for (int x = 0; x < w; ++x) {
          dest[x * 3] = line[x * 3 + 2];
          dest[x * 3 + 1] = line[x * 3 + 1];
          dest[x * 3 + 2] = line[x * 3];
        }
      } else {
        std::memcpy(dest, line, static_cast<size_t>(row_bytes));
      }
    }
    data = rows;
    size = static_cast<uint32_t>(total);
    // Data of 1024 bytes or more is compressed, with Flate from level 3 and run-length below that,
    // kept only when smaller. A 64 by 16 RGB image (3072 bytes) qualifies, while a 16 by 16 gray
    // one (256 bytes) does not.
    if (size >= kCompressThreshold) {
      uint8_t* packed = nullptr;
      uint32_t packed_size = 0;
      const bool flate = ps_level_ >= 3;
      const bool ok = flate ? QX_PSFlateEncode(rows, size, &packed, &packed_size)
                            : QX_PSRunLengthEncode(rows, size, &packed, &packed_size);
      if (ok && packed_size < size) {
        QX_Free(rows, 0);
        rows = nullptr;
        data = packed;
        size = packed_size;
        filter = flate ? "/FlateDecode filter " : "/RunLengthDecode filter ";
      } else {
        QX_Free(packed, 0);
      }
    }
  }
  // The converted copy can go now, since `data` is the JPEG output, the packed buffer or the
  // copied rows, never the bitmap.
  delete converted;
  text << " 8[" << w << " 0 0 -" << h << " 0 " << h << "]"
       << "currentfile/ASCII85Decode filter " << filter << "false " << components
       << " colorimage\n";
  Send(text);
  WriteData(data, size);
  // Whichever buffer is live is freed here; rows was already freed and nulled when packed data
  // replaced it.
  QX_Free(data, 0);
  return 1;
}

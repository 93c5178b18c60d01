#ifndef GRAPHICS_POSTSCRIPT_WRITER_H_
#define GRAPHICS_POSTSCRIPT_WRITER_H_

#include <cstdint>

#include "base/raw_array.h"
#include "graphics/base_deps.h"
#include "graphics/path_points.h"

class CQX_ByteWriter;
class CQX_DIBSource;
class CQX_GlyphCache;
class CQX_LoadedFont;
class IQX_PSOutput;
struct QX_GlyphPosition;

// Where glyph outlines come from. The default source asks the glyph-cache registry of the
// graphics module; tests and other callers may put their own in its place.
class IQX_PSGlyphOutlineSource {
 public:
  virtual ~IQX_PSGlyphOutlineSource() = default;
  // The cache to use for `font` when the caller gave none; null when there is none.
  virtual CQX_GlyphCache* AcquireGlyphCache(CQX_LoadedFont* font) = 0;
  virtual void ReleaseGlyphCache(CQX_LoadedFont* font) = 0;
  // The outline, owned by the cache, or null.
  virtual const CQX_PathPoints* GetGlyphPath(CQX_GlyphCache* cache, CQX_LoadedFont* font,
                                             uint32_t glyph_index, int glyph_width) = 0;
};

// The source over the graphics module's glyph caches.
IQX_PSGlyphOutlineSource* QX_GetDefaultPSGlyphOutlineSource();

// One glyph of a Type 3 glyph font.
struct QX_PSGlyphEntry {
  CQX_LoadedFont* font;
  uint64_t font_identity;  // the address alone may be a later font's
  uint32_t glyph_index;
  bool adjust;
  float adjust_a, adjust_b, adjust_c, adjust_d;
};

// A Type 3 font of up to 256 glyphs; the glyph at entry p has the code p.
class CQX_PSGlyphFont : public CQX_Object {
 public:
  QX_PSGlyphEntry glyphs[256];
  int glyph_count = 0;
};

enum : uint32_t {
  // Image flag asking for JPEG (DCT) data.
  QX_PS_FLAG_JPEG = 0x1000,
};

// Turns drawing calls into PostScript language level 2 or 3 text.
class CQX_PostScriptWriter {
 public:
  CQX_PostScriptWriter();
  ~CQX_PostScriptWriter();
  CQX_PostScriptWriter(const CQX_PostScriptWriter&) = delete;
  CQX_PostScriptWriter& operator=(const CQX_PostScriptWriter&) = delete;

  void Init(IQX_PSOutput* output, int ps_level, int width, int height, bool cmyk_output);
  // The device's own clip, such as a printer's clip region, set once with the device: it narrows
  // the clip box and is written at the start of every output run, since the restore that ends a
  // run discards it. False when the path is empty or cannot be kept.
  bool SetDeviceClip(const CQX_PathPoints* path, int fill_mode);
  int BeginOutput();
  // Ends the run with a restore, which discards everything defined or clipped since its save:
  // the glyph fonts and the clips of the run are forgotten with it.
  void EndOutput();
  void SaveState();
  void RestoreState(bool keep);

  void ClipFilledPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix, int fill_mode);
  void ClipStrokedPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
                       const CQX_StrokeState* stroke);
  int DrawPath(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix,
               const CQX_StrokeState* stroke, uint32_t fill_argb, uint32_t stroke_argb,
               int fill_mode, int alpha_flag, void* icc_transform);
  int DrawBitmap(const CQX_DIBSource* bitmap, uint32_t color, int left, int top, int alpha_flag,
                 void* icc_transform);
  int DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t color, int left, int top, int width,
                          int height, uint32_t flags, int alpha_flag, void* icc_transform);
  int DrawTransformedBitmap(const CQX_DIBSource* bitmap, uint32_t color,
                            const CQX_Matrix2x3* matrix, uint32_t flags, int alpha_flag,
                            void* icc_transform);

  // Text as Type 3 fonts made from the glyph outlines.
  void FindGlyph(CQX_GlyphCache* cache, CQX_LoadedFont* font, const QX_GlyphPosition& glyph,
                 int& font_number, int& code);
  int DrawGlyphRun(int glyph_count, const QX_GlyphPosition* glyphs, CQX_LoadedFont* font,
                   CQX_GlyphCache* cache, const CQX_Matrix2x3* matrix, float font_size,
                   uint32_t fill_argb, int alpha_flag, void* icc_transform);

  // Document structure comments and page setup.
  void WriteDocumentHeader(float paper_width, float paper_height, float left, float top,
                           float right, float bottom, bool landscape, int resolution);
  void WritePageHeader(int page_index);
  void WritePageTrailer();
  void WriteDocumentTrailer(int page_count);

  const QX_IntRect& GetClipBox() const { return clip_box_; }
  void SetGlyphOutlineSource(IQX_PSGlyphOutlineSource* source) { glyph_source_ = source; }

 private:
  void Send(const CQX_ByteWriter& text);
  void Send(const char* text);
  void WritePathText(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix);
  void WriteFilledClip(const CQX_PathPoints* path, const CQX_Matrix2x3* matrix, int fill_mode);
  void DeleteGlyphFonts();
  // The line state, then the stroke's matrix on top of a saved one ("mx Cm"), undone by "sm".
  void WriteStrokeSetup(const CQX_StrokeState* stroke, const CQX_Matrix2x3* matrix);
  void WriteLineState(const CQX_StrokeState* stroke);
  void WriteColor(uint32_t color, int alpha_flag, void* icc_transform);
  void WriteData(const uint8_t* data, uint32_t size);
  void WriteMatrixConcat(CQX_ByteWriter& text, const CQX_Matrix2x3& matrix);
  int DrawOneBitImage(const CQX_DIBSource* bitmap, uint32_t color, int alpha_flag,
                      void* icc_transform, CQX_ByteWriter& text);
  int DrawColorImage(const CQX_DIBSource* bitmap, uint32_t flags, void* icc_transform,
                     CQX_ByteWriter& text);

  IQX_PSOutput* output_ = nullptr;
  int ps_level_ = 2;
  CQX_StrokeState cur_line_state_;
  bool line_state_set_ = false;
  bool cmyk_output_ = false;
  bool color_set_ = false;
  uint32_t last_color_ = 0;
  QX_IntRect clip_box_;
  // The clip box at the start of a run: the device's size within the device clip.
  QX_IntRect device_box_;
  CQX_PathPoints device_clip_;
  int device_clip_fill_mode_ = 0;
  CQX_TypedArray<CQX_PSGlyphFont*> glyph_fonts_;
  CQX_TypedArray<QX_IntRect> clip_box_stack_;
  bool proc_set_written_ = false;
  IQX_PSGlyphOutlineSource* glyph_source_;
};

#endif  // GRAPHICS_POSTSCRIPT_WRITER_H_

// Shared by the PostScript writer tests and the sample generator for the interpreter check.
#ifndef GRAPHICS_TESTS_POSTSCRIPT_TEST_SUPPORT_H_
#define GRAPHICS_TESTS_POSTSCRIPT_TEST_SUPPORT_H_

#include <map>
#include <string>

#include "graphics/glyph_position.h"
#include "graphics/path_points.h"
#include "graphics/postscript_output.h"
#include "graphics/postscript_writer.h"

// Collects everything the writer sends.
class StringPSOutput : public IQX_PSOutput {
 public:
  void OutputPS(const char* text, int length) override {
    if (length < 0) text_ += text;
    else text_.append(text, static_cast<size_t>(length));
  }
  void Release() override {}
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Glyph outlines without fonts: every glyph is a square of half an em with its corner at the
// origin; glyph index 0 has no outline. It counts the cache acquisitions and releases.
class SquareGlyphSource : public IQX_PSGlyphOutlineSource {
 public:
  SquareGlyphSource() { square_.AppendRect(0, 0, 0.5f, 0.5f); }
  CQX_GlyphCache* AcquireGlyphCache(CQX_LoadedFont*) override {
    acquired_++;
    return reinterpret_cast<CQX_GlyphCache*>(this);
  }
  void ReleaseGlyphCache(CQX_LoadedFont*) override { released_++; }
  const CQX_PathPoints* GetGlyphPath(CQX_GlyphCache*, CQX_LoadedFont*, uint32_t glyph_index,
                                     int) override {
    lookups_++;
    return glyph_index == 0 ? nullptr : &square_;
  }
  int acquired_ = 0;
  int released_ = 0;
  int lookups_ = 0;

 private:
  CQX_PathPoints square_;
};

#endif  // GRAPHICS_TESTS_POSTSCRIPT_TEST_SUPPORT_H_

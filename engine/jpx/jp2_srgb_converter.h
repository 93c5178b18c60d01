#ifndef JPX_JP2_SRGB_CONVERTER_H_
#define JPX_JP2_SRGB_CONVERTER_H_

#include "base/base_types.h"

class jp2_colour;
class jk_line_buffer;
struct jp2_srgb_state;

// Converts rows of colour channels (16-bit, 13 fraction bits, centred on 0) from a JP2 colour
// description to sRGB or grey.
class jp2_srgb_converter {
 public:
  jp2_srgb_converter() = default;
  jp2_srgb_converter(const jp2_srgb_converter&) = delete;
  jp2_srgb_converter& operator=(const jp2_srgb_converter&) = delete;
  ~jp2_srgb_converter() { release(); }

  // True when a converter now exists; a space that cannot be converted leaves none.
  bool create(const jp2_colour& colour);
  void release();
  bool exists() const { return state_ != nullptr; }
  // False for a converter that would change nothing.
  bool is_active() const;
  QX_INT32 colour_count() const;

  // A negative count means the line's width.
  bool convert_grey(jk_line_buffer& line, QX_INT32 count) const;
  bool convert_rgb(jk_line_buffer& red, jk_line_buffer& green, jk_line_buffer& blue,
                   QX_INT32 count) const;

 private:
  bool convert_grey(QX_INT16* samples, QX_INT32 count) const;
  bool convert_rgb(QX_INT16* red, QX_INT16* green, QX_INT16* blue, QX_INT32 count) const;
  bool convert_rgb_after_ycc(QX_INT16* red, QX_INT16* green, QX_INT16* blue, QX_INT32 count,
                             bool skip_ycc) const;
  jp2_srgb_state* state_ = nullptr;
};

#endif  // JPX_JP2_SRGB_CONVERTER_H_

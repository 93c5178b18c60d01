#ifndef JPX_J2K_REGION_DECOMPRESSOR_H_
#define JPX_J2K_REGION_DECOMPRESSOR_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/j2k_codestream.h"
#include "jpx/jk_decoder.h"
#include "jpx/jk_geometry.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jp2_srgb_converter.h"

class jp2_source;
class jp2_colour;
class j2_channels;
class jp2_palette;
class jp2_dimensions;

// Which code-stream components feed which output channels, through which palette table and colour
// converter.
class j2k_channel_mapping {
 public:
  j2k_channel_mapping() = default;
  j2k_channel_mapping(const j2k_channel_mapping&) = delete;
  j2k_channel_mapping& operator=(const j2k_channel_mapping&) = delete;
  ~j2k_channel_mapping() { clear(); }

  void clear();
  // Grows the arrays; new channels take no component, precision 8, unsigned and no palette.
  void set_channel_count(QX_INT32 n);
  // Components 0, 1 and 2 (or 0 alone) of a raw code-stream.
  bool configure(j2k_codestream codestream);
  bool configure(const jp2_colour* colour, const j2_channels* channels, QX_INT32 codestream_idx,
                 const jp2_palette* palette, const jp2_dimensions* dimensions);
  // Raises an error when the JP2 colour cannot be converted to sRGB.
  bool configure(const jp2_source* source, bool ignore_opacity);
  bool add_opacity_channel(const j2_channels* channels, QX_INT32 codestream_idx,
                           const jp2_palette* palette, const jp2_dimensions* dimensions);

  QX_INT32 num_channels = 0;
  QX_INT32 num_colour_channels = 0;
  QX_INT32* source_components = nullptr;
  QX_INT32* default_rendering_precision = nullptr;
  bool* default_rendering_signed = nullptr;
  QX_INT32 palette_bits = 0;
  QX_INT16** palette = nullptr;
  jp2_srgb_converter colour_converter;

 private:
  bool set_channel(QX_INT32 c, QX_INT32 component, QX_INT32 palette_column, const jp2_palette* lut,
                   const jp2_dimensions* dimensions);
};

struct kdr_component_state;
struct kdr_channel_state;

// Turns a code-stream into rows of output channels inside a region of the rendering grid, one
// tile at a time and in slices whose size the caller suggests.
class j2k_region_decompressor : public CQX_Object {
 public:
  j2k_region_decompressor() = default;
  j2k_region_decompressor(const j2k_region_decompressor&) = delete;
  j2k_region_decompressor& operator=(const j2k_region_decompressor&) = delete;
  virtual ~j2k_region_decompressor();

  // The whole image on the rendering grid of the mapping's first channel (or of the single
  // component), at scale 1; false when the mapping names a component the code-stream lacks.
  static bool get_rendered_image_dims(j2k_codestream codestream, const j2k_channel_mapping* mapping,
                                      QX_INT32 single_component, jk_region& dims);

  bool start(j2k_codestream codestream, j2k_channel_mapping* mapping, QX_INT32 single_component,
             QX_INT32 discard_levels, QX_INT32 max_layers, jk_region region,
             jk_point expand_numerator, jk_point expand_denominator, bool precise = false);
  bool process(QX_BYTE** channel_bufs, bool expand_monochrome, QX_INT32 pixel_gap,
               jk_point buffer_origin, QX_INT32 row_gap, QX_INT32 suggested_increment,
               QX_INT32 max_region_pixels, jk_region& incomplete_region, jk_region& new_region,
               QX_INT32 precision_bits = 8, bool measure_row_gap_in_pixels = true);
  bool end_decompression();
  // The block that the lines of each tile are carved from (its sizes and allocation count).
  const jk_sample_store& line_store() const { return store_; }

 private:
  bool process_steps(QX_BYTE** bufs, QX_INT32 num_bufs, QX_INT32 pixel_gap, jk_point origin,
                     QX_INT64 row_gap, QX_INT32 suggested_increment, QX_INT32 max_region_pixels,
                     jk_region& incomplete_region, jk_region& new_region, QX_INT32 precision_bits);
  QX_INT32 add_component(QX_INT32 component);
  bool open_next_tile();
  void close_current_tile();
  void release_tile_state();
  void load_line(QX_INT32 c);
  void advance_component(QX_INT32 c);
  void write_row(QX_BYTE** bufs, QX_INT32 num_bufs, QX_INT32 pixel_gap, QX_INT32 width,
                 QX_INT32 precision_bits);
  void free_records();

  j2k_codestream codestream_;
  bool precise_ = false;
  bool failed_ = false;
  bool tile_open_ = false;
  QX_INT32 discard_levels_ = 0;
  jk_region valid_tiles_;
  jk_point next_tile_;
  jk_tile* tile_ = nullptr;
  bool tile_ycc_ = false;
  QX_INT32 tile_row_ = 0;  // current row of the tile on the rendering grid
  QX_INT32 tile_first_col_ = 0;
  QX_INT32 tile_rows_left_ = 0;
  QX_INT32 tile_width_ = 0;
  jk_region tile_rendered_;
  jk_region full_image_;
  QX_INT32 num_components_ = 0;
  kdr_component_state* components_ = nullptr;
  QX_INT32 num_channels_ = 0;
  kdr_channel_state* channels_ = nullptr;
  QX_INT32 num_colour_channels_ = 0;
  const jp2_srgb_converter* converter_ = nullptr;
  bool first_rows_ = true;
  jk_sample_store store_;
};

#endif  // JPX_J2K_REGION_DECOMPRESSOR_H_

#ifndef JPX_JP2_HEADER_BOXES_H_
#define JPX_JP2_HEADER_BOXES_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/j2_embedded_icc.h"
#include "jpx/jp2_family_src.h"

// A zero-filled array from the engine's allocator; a failed allocation raises a format error.
template <typename T>
class jp2_buffer {
 public:
  jp2_buffer() = default;
  jp2_buffer(const jp2_buffer&) = delete;
  jp2_buffer& operator=(const jp2_buffer&) = delete;
  ~jp2_buffer() { reset(); }
  // Grows to n entries keeping the old ones; new entries are zero.
  void resize(QX_INT32 n);
  void reset();
  // Forgets entries from n on (the memory stays).
  void truncate(QX_INT32 n) {
    if (n < size_) size_ = n < 0 ? 0 : n;
  }
  T& operator[](QX_INT32 i) { return items_[i]; }
  const T& operator[](QX_INT32 i) const { return items_[i]; }
  T* data() { return items_; }
  QX_INT32 size() const { return size_; }

 private:
  T* items_ = nullptr;
  QX_INT32 size_ = 0;
};

// Bit depths are stored signed: magnitude = bits, negative = signed samples.
inline QX_INT32 jp2_depth_from_byte(QX_BYTE d) { return (d & 0x80) ? -((d & 0x7F) + 1) : d + 1; }

// Image header and bits-per-component boxes.
class jp2_dimensions {
 public:
  void load_ihdr(jp2_input_box& box);
  void load_bpcc(jp2_input_box& box);
  void finalize();

  QX_INT32 component_count() const { return num_components_; }
  QX_INT32 bit_depth(QX_INT32 c) const;
  bool is_signed(QX_INT32 c) const;
  QX_INT32 get_height() const { return height_; }
  QX_INT32 get_width() const { return width; }
  QX_INT32 get_compression_type() const { return compression_type_; }

 private:
  QX_INT32 height_ = 0;
  QX_INT32 width = 0;
  QX_INT32 compression_type_ = -1;
  QX_INT32 num_components_ = 0;
  bool unknown_colourspace_ = false;
  bool ipr_ = false;
  jp2_buffer<QX_INT32> depths_;
};

// Palette box: entries centred on 0 with the sample's top bit in bit 31.
class jp2_palette {
 public:
  void load_pclr(jp2_input_box& box);
  void finalize();

  QX_INT32 entry_count() const { return num_entries_; }
  QX_INT32 lut_count() const { return num_luts_; }
  QX_INT32 bit_depth(QX_INT32 column) const;
  bool is_signed(QX_INT32 column) const;
  // Entries with 13 fraction bits, centred on 0.
  void lut_fixed13(QX_INT32 column, QX_INT16* entries) const;
  QX_INT32 raw_entry(QX_INT32 column, QX_INT32 entry) const {
    return luts_[column * num_entries_ + entry];
  }

 private:
  QX_INT32 num_luts_ = 0;
  QX_INT32 num_entries_ = 0;
  jp2_buffer<QX_INT32> depths_;
  jp2_buffer<QX_INT32> luts_;  // column-major: column * entries + entry
};

// Component mapping box and its resolution against the image header and palette.
class j2_component_map {
 public:
  struct channel {
    QX_INT32 component = 0;
    QX_INT32 palette_column = -1;
    QX_INT32 bit_depth = 0;
    bool is_signed = false;
  };
  void load_cmap(jp2_input_box& box);
  void finalize(const jp2_dimensions& dimensions, const jp2_palette& palette);
  QX_INT32 channel_count() const { return num_channels_; }
  const channel& get_channel(QX_INT32 i) const { return channels_[i]; }

 private:
  bool read_box_ = false;
  QX_INT32 num_channels_ = 0;
  jp2_buffer<channel> channels_;
};

// Channel definitions (and JPX opacity): which channels carry each colour and its opacity.
class j2_channels {
 public:
  struct colour_record {
    QX_INT32 channel[3];  // by type: 0 colour, 1 opacity, 2 pre-multiplied opacity
    QX_INT32 codestream[3];
    QX_INT32 component[3];
    QX_INT32 palette_column[3];
    bool all_colours[3];  // an Asoc 0 entry applies to every colour
    QX_INT32 chroma_key;
    QX_INT32 bit_depth;
    bool is_signed;
  };
  void load_box(jp2_input_box& box);
  void finalize(QX_INT32 num_colours);
  void add_cmap_channels(const j2_component_map& map, QX_INT32 codestream);

  QX_INT32 colour_count() const { return num_colours_; }
  // False when the colour has no channel in a code-stream.
  bool colour_source(QX_INT32 colour, QX_INT32& component, QX_INT32& palette_column,
                     QX_INT32& codestream) const;
  bool opacity_source(QX_INT32 colour, QX_INT32& component, QX_INT32& palette_column,
                      QX_INT32& codestream) const;
  const colour_record& record(QX_INT32 colour) const { return records_[colour]; }

 private:
  void grow_records(QX_INT32 n);
  bool source_of(QX_INT32 colour, int type, QX_INT32& component, QX_INT32& palette_column,
                 QX_INT32& codestream) const;

  jp2_buffer<colour_record> records_;
  QX_INT32 num_colours_ = 0;
  bool opacity_last_ = false;
  bool premultiplied_ = false;
  bool chroma_key_ = false;
  jp2_buffer<QX_BYTE> key_bytes_;
  QX_INT32 resolved_channels_ = 0;
  bool definitions_read_ = false;
};
using jp2_channels = j2_channels;

// Enumerated colour spaces and the special values of this decoder.
enum jp2_colour_space {
  JP2_bilevel1_SPACE = 0,
  JP2_YCbCr1_SPACE = 1,
  JP2_YCbCr2_SPACE = 3,
  JP2_YCbCr3_SPACE = 4,
  JP2_PhotoYCC_SPACE = 9,
  JP2_CMY_SPACE = 11,
  JP2_CMYK_SPACE = 12,
  JP2_YCCK_SPACE = 13,
  JP2_CIELab_SPACE = 14,
  JP2_bilevel2_SPACE = 15,
  JP2_sRGB_SPACE = 16,
  JP2_sLUM_SPACE = 17,
  JP2_sYCC_SPACE = 18,
  JP2_CIEJab_SPACE = 19,
  JP2_esRGB_SPACE = 20,
  JP2_ROMMRGB_SPACE = 21,
  JP2_YPbPr60_SPACE = 22,
  JP2_YPbPr50_SPACE = 23,
  JP2_esYCC_SPACE = 24,
  JP2_iccLUM_SPACE = 100,
  JP2_iccRGB_SPACE = 101,
  JP2_iccANY_SPACE = 102,
  JP2_vendor_SPACE = 200
};

const QX_UINT32 jp2_illuminant_D50 = 0x00443530;
const QX_UINT32 jp2_illuminant_D65 = 0x00443635;
const QX_UINT32 jp2_illuminant_D75 = 0x00443735;
const QX_UINT32 jp2_illuminant_CT = 0x43540000;

// Colour description box (colr).
class jp2_colour {
 public:
  jp2_colour() = default;
  jp2_colour(const jp2_colour&) = delete;
  jp2_colour& operator=(const jp2_colour&) = delete;
  ~jp2_colour();

  // True when the box was taken; false when its enumerated space is not one this decoder reads.
  bool load_colr(jp2_input_box& box);
  void finalize(const j2_channels& channels);

  bool is_read() const { return read_box_; }
  QX_INT32 get_space() const { return space_; }
  QX_INT32 get_num_colours() const { return num_colours_; }
  const j2_embedded_icc* get_icc() const { return icc_; }
  QX_INT32 get_precision(int c) const { return precision[c]; }
  QX_INT32 get_range(int c) const { return range_[c]; }
  QX_INT32 get_offset(int c) const { return offset_[c]; }
  QX_UINT32 get_illuminant() const { return illuminant_; }
  QX_WORD get_temperature() const { return temperature_; }
  QX_INT32 get_precedence() const { return precedence_; }

 private:
  bool read_box_ = false;
  QX_INT32 space_ = 0;
  QX_INT32 num_colours_ = 0;
  QX_INT32 precision[3] = {-1, -1, -1};
  j2_embedded_icc* icc_ = nullptr;
  QX_BYTE vendor_uuid_[16] = {};
  jp2_buffer<QX_BYTE> vendor_bytes_;
  QX_INT32 range_[3] = {-1, -1, -1};
  QX_INT32 offset_[3] = {-1, -1, -1};
  QX_UINT32 illuminant_ = 0;
  QX_WORD temperature_ = 0;
  QX_INT8 precedence_ = 0;
  QX_INT8 approximation_ = 0;
};

// Resolution box.
class jp2_resolution_info {
 public:
  void load_res(jp2_input_box& box);
  void finalize();
  // Display (true) or capture (false) vertical resolution; 0 when not given.
  float vertical_resolution(bool display) const { return display ? display_res_ : capture_res_; }
  float aspect_ratio(bool display) const { return display ? display_ratio_ : capture_ratio_; }

 private:
  bool read_box_ = false;
  float display_ratio_ = 0;
  float capture_ratio_ = 0;
  float display_res_ = 0;
  float capture_res_ = 0;
};

// The header state of a JP2 source: reads one jp2h box into its parts.
class jp2_header_boxes : public jp2_input_box {
 public:
  // Reads the sub-boxes of the open jp2h box and completes the header; the caller closes jp2h.
  bool read_jp2h(jp2_input_box& jp2h);

  jp2_dimensions dimensions;
  jp2_colour colour;
  jp2_palette palette;
  j2_component_map component_map;
  j2_channels channels;
  jp2_resolution_info resolution;
};

#endif  // JPX_JP2_HEADER_BOXES_H_

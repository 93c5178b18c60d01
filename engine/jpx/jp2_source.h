#ifndef JPX_JP2_SOURCE_H_
#define JPX_JP2_SOURCE_H_

#include "base/base_types.h"
#include "jpx/jp2_family_src.h"
#include "jpx/jp2_header_boxes.h"

// A JP2 file: walks the top-level boxes up to the contiguous code-stream box and then reads that
// box's contents as the code-stream.
class jp2_source : public jp2_input_box {
 public:
  jp2_source() = default;
  ~jp2_source() override;

  using jp2_input_box::open;
  bool open(jp2_family_src* family, jp2_locator locator) override;
  // True once the header is complete and the source stands on the code-stream box.
  bool read_header();

  // Null until the JP2 header box has been read.
  const jp2_dimensions* access_dimensions() const {
    return header_ready() ? &header_->dimensions : nullptr;
  }
  const jp2_colour* access_colour() const { return header_ready() ? &header_->colour : nullptr; }
  const jp2_palette* access_palette() const { return header_ready() ? &header_->palette : nullptr; }
  const j2_channels* access_channels() const {
    return header_ready() ? &header_->channels : nullptr;
  }
  const jp2_resolution_info* access_resolution() const {
    return header_ready() ? &header_->resolution : nullptr;
  }
  bool header_complete() const { return header_complete_; }

 private:
  bool header_ready() const { return header_ && header_read_; }
  void drop_header_state();

  bool signature_read_ = false;
  bool file_type_read_ = false;
  bool header_read_ = false;
  bool codestream_found_ = false;
  bool header_complete_ = false;
  jp2_header_boxes* header_ = nullptr;
  QX_INT32 bytes_before_codestream_ = 0;
  jp2_family_src* last_family_ = nullptr;
  QX_INT32 family_open_count_ = 0;
};

#endif  // JPX_JP2_SOURCE_H_

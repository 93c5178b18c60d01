#ifndef JPX_JP2_FAMILY_SRC_H_
#define JPX_JP2_FAMILY_SRC_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/j2k_compressed_source.h"

// Four-character box types, big-endian.
#define JP2_BOX_TYPE(a, b, c, d)                                           \
  ((static_cast<QX_UINT32>(a) << 24) | (static_cast<QX_UINT32>(b) << 16) | \
   (static_cast<QX_UINT32>(c) << 8) | static_cast<QX_UINT32>(d))

const QX_UINT32 jp2_signature_4cc = JP2_BOX_TYPE('j', 'P', ' ', ' ');
const QX_UINT32 jp2_file_type_4cc = JP2_BOX_TYPE('f', 't', 'y', 'p');
const QX_UINT32 jp2_header_4cc = JP2_BOX_TYPE('j', 'p', '2', 'h');
const QX_UINT32 jp2_image_header_4cc = JP2_BOX_TYPE('i', 'h', 'd', 'r');
const QX_UINT32 jp2_bits_per_component_4cc = JP2_BOX_TYPE('b', 'p', 'c', 'c');
const QX_UINT32 jp2_colour_4cc = JP2_BOX_TYPE('c', 'o', 'l', 'r');
const QX_UINT32 jp2_palette_4cc = JP2_BOX_TYPE('p', 'c', 'l', 'r');
const QX_UINT32 jp2_component_mapping_4cc = JP2_BOX_TYPE('c', 'm', 'a', 'p');
const QX_UINT32 jp2_channel_definition_4cc = JP2_BOX_TYPE('c', 'd', 'e', 'f');
const QX_UINT32 jp2_opacity_4cc = JP2_BOX_TYPE('o', 'p', 'c', 't');
const QX_UINT32 jp2_resolution_4cc = JP2_BOX_TYPE('r', 'e', 's', ' ');
const QX_UINT32 jp2_capture_resolution_4cc = JP2_BOX_TYPE('r', 'e', 's', 'c');
const QX_UINT32 jp2_display_resolution_4cc = JP2_BOX_TYPE('r', 'e', 's', 'd');
const QX_UINT32 jp2_codestream_4cc = JP2_BOX_TYPE('j', 'p', '2', 'c');
const QX_UINT32 jp2_placeholder_4cc = JP2_BOX_TYPE('p', 'h', 'l', 'd');

// The box types that hold sub-boxes; filled at program start-up.
extern QX_UINT32 super_box_types[16];

// Where a box header lies in the file (the data-bin fields serve caches only).
struct jp2_locator {
  QX_INT32 file_pos = 0;
  QX_INT32 bin_id = -1;
  QX_INT32 bin_pos = 0;
};

// Binds a JP2-family file to a compressed source and keeps the read position its boxes share.
class jp2_family_src : public CQX_Object {
 public:
  jp2_family_src() = default;
  jp2_family_src(const jp2_family_src&) = delete;
  jp2_family_src& operator=(const jp2_family_src&) = delete;
  virtual ~jp2_family_src() { close(); }
  // One thread uses a family source, so the lock does nothing.
  virtual void acquire_lock() {}
  virtual void release_lock() {}

  void open(j2k_compressed_source* source);
  void close();
  bool is_open() const { return source_ != nullptr; }
  bool is_seekable() const { return seekable_; }
  QX_INT32 get_open_count() const { return open_count_; }

 private:
  friend class jp2_input_box;
  QX_BYTE* buffer_ = nullptr;
  void* file_ = nullptr;
  j2k_compressed_source* source_ = nullptr;
  void* cache_ = nullptr;
  QX_INT32 last_read_pos_ = 0;
  QX_INT32 last_bin_id_ = -1;
  QX_INT32 last_stream_id_ = -1;
  QX_INT32 last_bin_class_ = -1;
  bool seekable_ = false;
  QX_INT32 open_count_ = 0;
};

// One box of a JP2-family file, read as a bounded byte stream.
class jp2_input_box : public j2k_compressed_source {
 public:
  jp2_input_box() = default;
  ~jp2_input_box() override;

  bool close() override;
  int capabilities() override { return caps_; }
  QX_INT32 read(QX_BYTE* destination, QX_INT32 count) override;
  bool seek(QX_INT32 offset) override;
  QX_INT32 position() override { return read_pos_ - contents_start_ - scratch_count_; }

  // Opens the first sub-box of an open super-box.
  virtual bool open(jp2_input_box* super_box);
  // Opens the box whose header lies at the locator.
  virtual bool open(jp2_family_src* family, jp2_locator locator);
  // After a box was closed, opens the next box at the same level.
  virtual bool open_next();
  // Takes over the open donor's state; the donor is closed and its close result returned.
  virtual bool transplant(jp2_input_box& donor);
  virtual bool select_codestream(QX_INT32 index) {
    (void)index;
    return false;
  }

  bool read_u32(QX_UINT32& value);
  bool read_u16(QX_WORD& value);
  bool read_u8(QX_BYTE& value);
  // -1 for a box that runs to the end of its container.
  QX_INT32 remaining_bytes() const;
  QX_INT32 total_bytes() const;
  bool is_available() const { return is_open_; }

  bool is_open() const { return is_open_; }
  QX_UINT32 get_box_type() const { return box_type_; }
  QX_INT32 get_box_length() const { return box_length_; }
  QX_INT32 get_header_length() const { return header_length_; }
  jp2_locator get_locator() const { return locator_; }

 protected:
  jp2_family_src* family_ = nullptr;

 private:
  bool read_box_header();
  void read_placeholder_fields();
  void set_capabilities();
  QX_INT32 read_into_scratch(QX_INT32 wanted);

  jp2_locator locator_;
  jp2_input_box* super_box_ = nullptr;
  QX_UINT32 box_type_ = 0;
  QX_INT32 box_length_ = 0;
  QX_INT32 header_length_ = 0;
  QX_INT32 box_bytes_ = 0;
  QX_INT32 contents_start_ = 0;
  QX_INT32 contents_limit_ = 0x7FFFFFFF;
  QX_INT32 bin_id_ = -1, stream_range_ = -1, bin_class_ = -1;
  bool locator_usable_ = false;
  bool runs_to_end_ = false;
  bool end_found_by_reading_ = false;  // a box of length 0 whose end a short read revealed
  bool is_open_ = false;
  bool locked_ = false;
  int caps_ = 0;
  QX_INT32 read_pos_ = 0;
  QX_INT32 stream_id_ = -1;
  QX_BYTE scratch_[24] = {};
  QX_INT32 scratch_count_ = 0;
};

#endif  // JPX_JP2_FAMILY_SRC_H_

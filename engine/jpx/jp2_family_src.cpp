/*
 * Reads the boxes of a JP2-family file from a compressed source. jp2_family_src holds the source,
 * whether it can seek, and the last read position shared by all boxes. Each jp2_input_box parses
 * one box header and bounds its reads to the box contents. A sub-box is opened from an open
 * container, which stays locked until the sub-box closes; closing then moves the container's read
 * position past the sub-box. Reads seek on seekable sources and otherwise skip forward, raising an
 * error when a read would go backwards; boxes of header type 0 are passed over when opening
 * sub-boxes or the next box.
 */
#include "jpx/jp2_family_src.h"

#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"

// Filled with the sixteen container box types by the static initializer below, before main runs.
QX_UINT32 super_box_types[16];

namespace {

// Marks an unbounded contents limit and caps 32-bit positions.
const QX_INT32 kUnbounded = 0x7FFFFFFF;

const QX_UINT32 kSuperBoxTypes[16] = {
    JP2_BOX_TYPE('j', 'p', '2', 'h'), JP2_BOX_TYPE('j', 'p', 'c', 'h'),
    JP2_BOX_TYPE('f', 't', 'b', 'l'), JP2_BOX_TYPE('d', 'r', 'e', 'p'),
    JP2_BOX_TYPE('j', 'p', 'l', 'h'), JP2_BOX_TYPE('a', 's', 'o', 'c'),
    JP2_BOX_TYPE('u', 'i', 'n', 'f'), JP2_BOX_TYPE('r', 'e', 's', ' '),
    JP2_BOX_TYPE('c', 'g', 'r', 'p'), JP2_BOX_TYPE('c', 'o', 'm', 'p'),
    JP2_BOX_TYPE('m', 'o', 'o', 'v'), JP2_BOX_TYPE('t', 'r', 'a', 'k'),
    JP2_BOX_TYPE('m', 'd', 'i', 'a'), JP2_BOX_TYPE('m', 'i', 'n', 'f'),
    JP2_BOX_TYPE('d', 'i', 'n', 'f'), JP2_BOX_TYPE('s', 't', 'b', 'l')};

struct SuperBoxListInit {
  SuperBoxListInit() { QX_MemCopy(super_box_types, kSuperBoxTypes, sizeof(kSuperBoxTypes)); }
} super_box_list_init;

// Assembles four bytes, most significant first; b must point to four readable bytes.
QX_UINT32 big_endian32(const QX_BYTE* b) {
  return (static_cast<QX_UINT32>(b[0]) << 24) | (static_cast<QX_UINT32>(b[1]) << 16) |
         (static_cast<QX_UINT32>(b[2]) << 8) | b[3];
}

// Never returns, so callers need no code after a call.
[[noreturn]] void format_error(const char* text) { j2k_raise(J2K_FORMAT_ERROR, text); }

const char kIllegalLength[] = "Illegal box length field encountered in JP2 file.";

}  // namespace

// Raises an error if any of file_, source_ or cache_ is already set, or if the source cannot be
// read sequentially. open_count_ is incremented before the capability check. A recorded last read
// position of 0 places the source at offset 0.
void jp2_family_src::open(j2k_compressed_source* source) {
  if (file_ || source_ || cache_)
    format_error("Attempting to open a `jp2_family_src' object which is already open.");
  ++open_count_;
  if (!source || !(source->capabilities() & J2K_SOURCE_CAP_SEQUENTIAL))
    format_error(
        "The `j2k_compressed_source' object supplied to `jp2_family_src::open' must support "
        "sequential reading.");
  source_ = source;
  last_read_pos_ = 0;
  last_bin_id_ = last_stream_id_ = last_bin_class_ = -1;
  seekable_ = (source->capabilities() & J2K_SOURCE_CAP_SEEKABLE) != 0;
}

// Frees the buffer and clears every source and recorded position, so the object can be opened
// again.
void jp2_family_src::close() {
  if (buffer_) QX_Free(buffer_, 0);
  buffer_ = nullptr;
  file_ = nullptr;
  source_ = nullptr;
  cache_ = nullptr;
  last_read_pos_ = -1;
  last_bin_id_ = last_stream_id_ = last_bin_class_ = -1;
}

jp2_input_box::~jp2_input_box() { close(); }

// Sequential reading is always offered; seeking is offered only when the family's source can seek.
void jp2_input_box::set_capabilities() {
  caps_ = J2K_SOURCE_CAP_SEQUENTIAL;
  if (family_ && family_->seekable_) caps_ |= J2K_SOURCE_CAP_SEEKABLE;
}

// Reads an 8-byte header at read_pos_, or 16 bytes when the length field is 1 and an extended
// length follows. A length of 0 means the box runs to the end of its container or source. If the
// header cannot be read, the box is left closed with type 0 and the method returns false.
bool jp2_input_box::read_box_header() {
  contents_start_ = read_pos_;
  // These limits are set before the header is read so that the header reads stay inside the
  // container.
  contents_limit_ =
      (super_box_ && !super_box_->runs_to_end_) ? super_box_->contents_limit_ : kUnbounded;
  runs_to_end_ = false;
  end_found_by_reading_ = false;
  scratch_count_ = 0;
  header_length_ = 0;
  box_type_ = 1;  // a read needs a non-closed type while the header is read
  QX_BYTE header[8];
  if (read(header, 8) < 8) {
    is_open_ = false;
    box_type_ = 0;
    return false;
  }
  QX_UINT32 length = big_endian32(header);
  box_type_ = big_endian32(header + 4);
  header_length_ = 8;
  // A placeholder needs 8 header bytes plus the 20 fixed fields read in read_placeholder_fields,
  // hence the minimum of 28.
  if (box_type_ == jp2_placeholder_4cc) {
    if (length < 28)
      format_error(
          "Illegal placeholder box encountered.  Placeholders must not use the extended length "
          "field and must have a length of at least 28 bytes!");
  }
  if (length == 1) {
    if (read(header, 8) < 8) {
      is_open_ = false;
      box_type_ = 0;
      return false;
    }
    header_length_ = 16;
    length = big_endian32(header + 4);  // the high word is ignored
  }
  if (length == 0) {
    runs_to_end_ = true;
  } else if (length > 0x7FFFFFFFu || static_cast<QX_INT32>(length) < header_length_) {
    format_error(kIllegalLength);
  }
  box_length_ = static_cast<QX_INT32>(length);
  box_bytes_ = box_length_;
  contents_start_ = read_pos_;
  if (runs_to_end_) {
    contents_limit_ = kUnbounded;
  } else {
    // The sum may pass 31 bits, and a sub-box may claim more than its container holds.
    QX_INT64 limit = static_cast<QX_INT64>(contents_start_) + box_length_ - header_length_;
    QX_INT64 outer =
        (super_box_ && !super_box_->runs_to_end_) ? super_box_->contents_limit_ : kUnbounded;
    // For example, contents starting at 100 in a 50-byte box with an 8-byte header end at 142,
    // unless the container's limit is lower, say 130, in which case 130 is used.
    contents_limit_ = static_cast<QX_INT32>(limit < outer ? limit : outer);
  }
  if (box_type_ == jp2_placeholder_4cc) read_placeholder_fields();
  return true;
}

// Only validates the lengths it finds. A short read returns quietly and leaves the remaining
// fields unread.
void jp2_input_box::read_placeholder_fields() {
  // Flags, the original box's data-bin and header; then optional equivalent header or range.
  QX_BYTE fields[20];
  if (read(fields, 20) < 20) return;
  QX_UINT32 flags = big_endian32(fields);
  // Bytes 12 to 15 hold the original box's length, after 4 bytes of flags and 8 of data-bin.
  QX_UINT32 original_length = big_endian32(fields + 12);
  QX_INT32 original_header = 8;
  QX_BYTE extra[16];
  if (original_length == 1) {
    if (read(extra, 8) < 8) return;
    original_header = 16;
    original_length = big_endian32(extra + 4);
  }
  if (original_length != 0 &&
      (original_length > 0x7FFFFFFFu || static_cast<QX_INT32>(original_length) < original_header))
    format_error(kIllegalLength);
  if (flags & 2) {
    // Equivalent box: its data-bin (8 bytes) and header.
    if (read(extra, 16) < 16) return;
    QX_UINT32 equivalent_length = big_endian32(extra + 8);
    QX_INT32 equivalent_header = 8;
    if (equivalent_length == 1) {
      if (read(extra, 8) < 8) return;
      equivalent_header = 16;
      equivalent_length = big_endian32(extra + 4);
    }
    if (equivalent_length != 0 && (equivalent_length > 0x7FFFFFFFu ||
                                   static_cast<QX_INT32>(equivalent_length) < equivalent_header))
      format_error(
          "Illegal box length field encountered in stream equivalent box header embedded within a "
          "JP2 placeholder box.");
  }
}

// Opens the box whose header is at locator.file_pos, reading from 0 when that position is
// negative. locator_usable_ records whether a position was given, so that sub-boxes can derive
// their own. Returns false when the header cannot be read; a header of type 0 raises a format
// error.
bool jp2_input_box::open(jp2_family_src* family, jp2_locator locator) {
  if (is_open_)
    format_error("Attempting to call `jp2_input_box::open' without first closing the box.");
  locator_ = locator;
  family_ = family;
  super_box_ = nullptr;
  locked_ = false;
  locator_usable_ = locator.file_pos >= 0;
  bin_id_ = stream_range_ = bin_class_ = stream_id_ = -1;
  read_pos_ = locator.file_pos < 0 ? 0 : locator.file_pos;
  is_open_ = true;
  caps_ = J2K_SOURCE_CAP_SEQUENTIAL;
  if (!read_box_header()) return false;
  if (box_type_ == 0)
    format_error(
        "Unable to open the box identified by the `jp2_locator' object supplied to "
        "`jp2_input_box::open'.  The server is deliberately preventing access to the the box or "
        "any stream equivalent.");
  set_capabilities();
  return true;
}

// The sub-box starts at the container's read pointer. Its locator position is the container's
// position plus its header length plus the contents already read. A type-0 sub-box is closed,
// which moves the container past it, and the next header is read. The loop returns false once that
// close has also closed the container. On success the container is locked, so its own reads and
// seeks fail until this box closes.
bool jp2_input_box::open(jp2_input_box* super_box) {
  if (is_open_)
    format_error("Attempting to call `jp2_input_box::open' without first closing the box.");
  if (!super_box || !super_box->is_open_ || super_box->locked_)
    format_error(
        "Attempting to open a sub-box of a box which is not itself open, or which has already "
        "been locked by another open sub-box which has not yet been closed.");
  super_box_ = super_box;
  family_ = super_box->family_;
  locked_ = false;
  bin_id_ = stream_range_ = bin_class_ = stream_id_ = -1;
  locator_usable_ = super_box->locator_usable_;
  locator_.file_pos = locator_usable_ ? super_box->locator_.file_pos + super_box->header_length_ +
                                            (super_box->read_pos_ - super_box->contents_start_)
                                      : -1;
  for (;;) {
    read_pos_ = super_box->read_pos_;
    is_open_ = true;
    caps_ = J2K_SOURCE_CAP_SEQUENTIAL;
    if (!read_box_header()) return false;
    if (box_type_ != 0) break;
    is_open_ = true;
    close();  // a sub-box of type 0 stands for nothing: try the next one
    if (!super_box->is_open_) return false;
  }
  set_capabilities();
  super_box->locked_ = true;
  return true;
}

// Requires a box that was opened and then closed. A sub-box reopens from its container. A
// top-level box steps forward from the last locator position by the box length. It stops when the
// last box ran to the end, when its end was found by a short read, or when the next position would
// pass 2^31-1. Type-0 boxes are closed and skipped.
bool jp2_input_box::open_next() {
  if (!family_ || is_open_)
    format_error(
        "You may not use `jp2_input_box::open_next' unless the object has been previously used "
        "to open and then close a box within the source.");
  if (super_box_) return open(super_box_);
  for (;;) {
    if (runs_to_end_ || end_found_by_reading_) return false;
    QX_INT64 next = static_cast<QX_INT64>(locator_.file_pos) + box_length_;
    if (next > 0x7FFFFFFF) return false;
    locator_.file_pos = static_cast<QX_INT32>(next);
    read_pos_ = locator_.file_pos;
    is_open_ = true;
    caps_ = J2K_SOURCE_CAP_SEQUENTIAL;
    if (!read_box_header()) return false;
    if (box_type_ != 0) break;
    close();
  }
  set_capabilities();
  return true;
}

// Copies every field of an open donor into this closed box, then closes the donor. The donor's
// container, if any, moves past the box by its byte count. Returns the result of the donor's
// close.
bool jp2_input_box::transplant(jp2_input_box& donor) {
  if (is_open_ || !donor.is_open_)
    format_error(
        "Attempting to invoke `jp2_input_box::transplant' on a box which is currently open, or "
        "using a donor which is not currently open.");
  locator_ = donor.locator_;
  super_box_ = donor.super_box_;
  family_ = donor.family_;
  box_type_ = donor.box_type_;
  box_length_ = donor.box_length_;
  header_length_ = donor.header_length_;
  box_bytes_ = donor.box_bytes_;
  contents_start_ = donor.contents_start_;
  contents_limit_ = donor.contents_limit_;
  bin_id_ = donor.bin_id_;
  stream_range_ = donor.stream_range_;
  bin_class_ = donor.bin_class_;
  locator_usable_ = donor.locator_usable_;
  runs_to_end_ = donor.runs_to_end_;
  end_found_by_reading_ = donor.end_found_by_reading_;
  is_open_ = true;
  locked_ = false;
  caps_ = donor.caps_;
  read_pos_ = donor.read_pos_;
  stream_id_ = donor.stream_id_;
  scratch_count_ = donor.scratch_count_;
  QX_MemCopy(scratch_, donor.scratch_, sizeof(scratch_));
  // The donor's container moves past the box; this box keeps reading the contents on its own.
  super_box_ = nullptr;
  return donor.close();
}

// Unread contents are skipped by moving read_pos_ to the limit, and the method then returns false;
// it returns true when everything was read or the box runs to the end. The container is unlocked
// and its read pointer advances by box_bytes_, capped at 2^31-1. A sub-box that ran to the end, or
// whose end was found by a short read, instead passes its position to the container and closes the
// container too, returning that result.
bool jp2_input_box::close() {
  if (!is_open_) return true;
  is_open_ = false;
  box_type_ = 0;
  caps_ = 0;
  bool complete = true;
  if (!runs_to_end_ && read_pos_ < contents_limit_) {
    read_pos_ = contents_limit_;
    complete = false;
  }
  scratch_count_ = 0;
  if (super_box_) {
    jp2_input_box* outer = super_box_;
    outer->locked_ = false;
    if (runs_to_end_ || end_found_by_reading_) {
      outer->read_pos_ = read_pos_;
      return outer->close();
    }
    QX_INT64 moved = static_cast<QX_INT64>(outer->read_pos_) + box_bytes_;
    outer->read_pos_ = static_cast<QX_INT32>(moved > kUnbounded ? kUnbounded : moved);
  }
  return complete;
}

// Reads up to count bytes, cut to what is left before contents_limit_ unless the box runs to the
// end. Returns 0 when nothing is left or the family has no source. The family lock is held while
// positioning and reading because last_read_pos_ is shared by every box in the family.
QX_INT32 jp2_input_box::read(QX_BYTE* destination, QX_INT32 count) {
  if (!family_ || !is_open_ || locked_ || box_type_ == 0)
    format_error(
        "Illegal attempt to read from a JP2 box which is either not open or else has an open "
        "sub-box.");
  QX_INT32 n = count;
  if (!runs_to_end_) {
    QX_INT64 left = static_cast<QX_INT64>(contents_limit_) - read_pos_;
    if (left < n) n = static_cast<QX_INT32>(left < 0 ? 0 : left);
  }
  if (n < 1) return 0;
  j2k_compressed_source* source = family_->source_;
  if (!source) return 0;
  family_->acquire_lock();
  if (family_->seekable_) {
    if (family_->last_read_pos_ != read_pos_) {
      source->seek(read_pos_);
      family_->last_read_pos_ = read_pos_;
    }
  } else {
    // Without seeking, the source is advanced by reading and discarding at most 24 bytes at a time
    // until it reaches read_pos_. If the target is behind the source's position, or the source
    // ends early, the lock is released and an error is raised.
    QX_BYTE skipped[24];
    while (family_->last_read_pos_ >= 0 && family_->last_read_pos_ < read_pos_) {
      QX_INT32 step = read_pos_ - family_->last_read_pos_;
      if (step > 24) step = 24;
      QX_INT32 got = source->read(skipped, step);
      if (got <= 0) break;
      family_->last_read_pos_ += got;
    }
    if (family_->last_read_pos_ != read_pos_) {
      family_->release_lock();
      format_error(
          "Non-seekable JP2 sources must be read sequentially.  You are attempting to read from "
          "multiple boxes simultaneously.");
    }
  }
  QX_INT32 got = source->read(destination, n);
  if (got < 0) got = 0;
  read_pos_ += got;
  family_->last_read_pos_ = read_pos_;
  family_->release_lock();
  // A short read in a box that runs to the end fixes the end at the current position. Later reads
  // then return 0, and close and open_next treat the box as ended.
  if (got < n && runs_to_end_ && header_length_ != 0) {
    contents_limit_ = read_pos_;
    runs_to_end_ = false;
    end_found_by_reading_ = true;
  }
  return got;
}

// Offsets count from the start of the contents and are clamped to the range from contents_start_
// to contents_limit_, so an offset of -5 lands at the start. Returns false without moving when the
// source cannot seek. Any partly gathered word in scratch is dropped.
bool jp2_input_box::seek(QX_INT32 offset) {
  if (!is_open_ || locked_)
    format_error(
        "Attempting to seek inside a JP2 box which is not open, or is sharing its read pointer "
        "with an open sub-box.");
  if (!family_ || !family_->seekable_) return false;
  QX_INT64 target = static_cast<QX_INT64>(contents_start_) + offset;
  if (target < contents_start_) target = contents_start_;
  if (target > contents_limit_) target = contents_limit_;
  read_pos_ = static_cast<QX_INT32>(target);
  scratch_count_ = 0;
  return true;
}

// Tops up scratch_ until it holds wanted bytes or a read comes up short. Bytes kept from an
// earlier short call are reused, so a word split across reads is not lost.
QX_INT32 jp2_input_box::read_into_scratch(QX_INT32 wanted) {
  if (scratch_count_ < wanted)
    scratch_count_ += read(scratch_ + scratch_count_, wanted - scratch_count_);
  return scratch_count_;
}

bool jp2_input_box::read_u32(QX_UINT32& value) {
  if (read_into_scratch(4) < 4) return false;
  value = big_endian32(scratch_);
  scratch_count_ = 0;
  return true;
}

bool jp2_input_box::read_u16(QX_WORD& value) {
  // More than one byte in scratch means a 4-byte word was partly gathered, and those bytes cannot
  // start a 2-byte word.
  if (scratch_count_ > 1)
    format_error(
        "Attempting to read a 2-byte word from a JP2 box, after first reading a partial 4-byte "
        "word!");
  if (read_into_scratch(2) < 2) return false;
  value = static_cast<QX_WORD>((scratch_[0] << 8) | scratch_[1]);
  scratch_count_ = 0;
  return true;
}

bool jp2_input_box::read_u8(QX_BYTE& value) { return read(&value, 1) == 1; }

// Returns -1 when the end is unknown; bytes held in scratch still count as unread.
QX_INT32 jp2_input_box::remaining_bytes() const {
  if (runs_to_end_) return -1;
  return contents_limit_ - read_pos_ + scratch_count_;
}

// Returns 0 once closed. When the box runs to the end, the total is the header plus the contents
// read so far; otherwise it is the header plus the whole bounded contents.
QX_INT32 jp2_input_box::total_bytes() const {
  if (!is_open_) return 0;
  if (runs_to_end_) return header_length_ + (read_pos_ - contents_start_);
  return header_length_ + (contents_limit_ - contents_start_);
}

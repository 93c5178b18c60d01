/*
 * Reads a JP2 file's leading boxes. It checks the signature box, skips the file-type box and hands
 * the first jp2h box to jp2_header_boxes. It stops with a contiguous code-stream box left open.
 * The flags keep their values between calls, so read_header can be called again after returning
 * false and resumes the walk. open clears them only when the family or its open count changes.
 */
#include "jpx/jp2_source.h"

#include "jpx/j2k_messages.h"

namespace {
[[noreturn]] void format_error(const char* text) { j2k_raise(J2K_FORMAT_ERROR, text); }
}  // namespace

jp2_source::~jp2_source() {
  close();
  drop_header_state();
}

void jp2_source::drop_header_state() {
  delete header_;
  header_ = nullptr;
}

bool jp2_source::open(jp2_family_src* family, jp2_locator locator) {
  // Opening the same family again, with an unchanged open count, keeps the parsed header. A
  // different family or a reopened one starts from scratch.
  if (family != last_family_ || (family && family->get_open_count() != family_open_count_)) {
    drop_header_state();
    signature_read_ = file_type_read_ = header_read_ = codestream_found_ = header_complete_ = false;
    bytes_before_codestream_ = 0;
    last_family_ = family;
    family_open_count_ = family ? family->get_open_count() : 0;
  }
  return jp2_input_box::open(family, locator);
}

bool jp2_source::read_header() {
  if (header_complete_) return true;
  if (!signature_read_) {
    if (!is_open())
      format_error(
          "Unable to open JP2 file.  Perhaps the file contains no box headers, or perhaps you "
          "forgot to call or check the return value from `jp2_source::open' before invoking "
          "`jp2_source::read_header'.");
    if (get_box_type() != jp2_signature_4cc) {
      j2k_error error(J2K_FORMAT_ERROR);
      error.write_text(
          "Source supplied to `jp2_source::open' does not contain a valid JP2 header.");
      error.write_text("sig: ");
      error.write_number(static_cast<int>(jp2_signature_4cc));
      error.write_text("box type: ");
      error.write_number(static_cast<int>(get_box_type()));
    }
    QX_UINT32 word = 0;
    // The signature box must hold exactly 4 bytes, and they must be this fixed word.
    if (remaining_bytes() != 4 || !read_u32(word) || word != 0x0D0A870Au)
      format_error("JP2 source does not commence with a valid signature box.");
    // Accumulates the total size of every box consumed ahead of the code-stream.
    bytes_before_codestream_ += total_bytes();
    jp2_input_box::close();
    signature_read_ = true;
    // The header state is allocated only after a valid signature and lives until open or the
    // destructor drops it.
    header_ = new jp2_header_boxes;
    if (!header_) format_error("Unable to allocate memory for the JP2 header.");
  }
  while (!codestream_found_) {
    if (!is_open() && !open_next()) return false;
    QX_UINT32 type = get_box_type();
    if (type == jp2_file_type_4cc && !file_type_read_) {
      QX_UINT32 word = 0;
      // Brand, minor version, then compatibility entries; none of them is checked.
      while (read_u32(word)) {
      }
      bytes_before_codestream_ += total_bytes();
      if (!jp2_input_box::close()) format_error("JP2 source contains a malformed file type box.");
      file_type_read_ = true;
    } else if (type == jp2_header_4cc && !header_read_) {
      bytes_before_codestream_ += total_bytes();
      // On failure header_read_ stays false, so a later call tries again.
      if (!header_->read_jp2h(*this)) return false;
      jp2_input_box::close();
      header_read_ = true;
    } else if (type == jp2_codestream_4cc) {
      if (!file_type_read_ || !header_read_)
        format_error(
            "A contiguous codestream box has been encountered within the JP2 source without first "
            "finding both the file-type box and the image header box.");
      // The box is left open so the source goes on to read its contents.
      codestream_found_ = true;
    } else {
      // Any other box is skipped, including a second file-type or jp2h box.
      jp2_input_box::close();
    }
  }
  header_complete_ = true;
  return true;
}

/*
 * Reads an ICC profile embedded in a JP2 colour description box into an owned copy, and checks
 * only what a matrix/TRC colour model needs. parse validates the header, the tag table and the
 * tone-curve and colorant tags, and stores each tag's data offset. It raises a format error
 * through j2k_raise on anything it cannot use, and it may be called again, freeing the previous
 * copy. tone_curve and colorant_matrix then read through those stored offsets. Both answer false
 * unless usable_for_matrix_model holds.
 */
#include "jpx/j2_embedded_icc.h"

#include <cmath>

#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"
#include "jpx/jp2_family_src.h"

namespace {

[[noreturn]] void icc_error(const char* text) { j2k_raise(J2K_FORMAT_ERROR, text); }

// Big-endian 32-bit read; every ICC field used here is stored this way.
QX_UINT32 be32(const QX_BYTE* b) {
  return (static_cast<QX_UINT32>(b[0]) << 24) | (static_cast<QX_UINT32>(b[1]) << 16) |
         (static_cast<QX_UINT32>(b[2]) << 8) | b[3];
}

// Colour count for an ICC colour-space signature; 0 for an unknown one, which parse rejects.
QX_INT32 colours_of_space(QX_UINT32 space) {
  switch (space) {
    case JP2_BOX_TYPE('X', 'Y', 'Z', ' '):
    case JP2_BOX_TYPE('L', 'a', 'b', ' '):
    case JP2_BOX_TYPE('L', 'u', 'v', ' '):
    case JP2_BOX_TYPE('Y', 'C', 'b', 'r'):
    case JP2_BOX_TYPE('Y', 'x', 'y', ' '):
    case JP2_BOX_TYPE('R', 'G', 'B', ' '):
    case JP2_BOX_TYPE('H', 'S', 'V', ' '):
    case JP2_BOX_TYPE('H', 'L', 'S', ' '):
    case JP2_BOX_TYPE('C', 'M', 'Y', ' '):
    case JP2_BOX_TYPE('3', 'C', 'L', 'R'): return 3;
    case JP2_BOX_TYPE('G', 'R', 'A', 'Y'): return 1;
    case JP2_BOX_TYPE('C', 'M', 'Y', 'K'):
    case JP2_BOX_TYPE('4', 'C', 'L', 'R'): return 4;
    case JP2_BOX_TYPE('2', 'C', 'L', 'R'): return 2;
    default: break;
  }
  // 5CLR..9CLR and ACLR..FCLR give 5 to 15 colours.
  if ((space & 0xFFFFFF) == (JP2_BOX_TYPE(0, 'C', 'L', 'R'))) {
    QX_UINT32 digit = space >> 24;
    if (digit >= '5' && digit <= '9') return static_cast<QX_INT32>(digit - '0');
    if (digit >= 'A' && digit <= 'F') return static_cast<QX_INT32>(digit - 'A' + 10);
  }
  return 0;
}

}  // namespace

j2_embedded_icc::~j2_embedded_icc() {
  if (profile_) QX_Free(profile_, 0);
}

// A header that declares fewer bytes than were supplied trims the copy: declared 500 with 600
// supplied keeps 500, while declared 1000 keeps 600. At least 132 bytes are needed, which is the
// 128-byte header plus the 4-byte tag count.
void j2_embedded_icc::parse(const QX_BYTE* bytes, QX_INT32 length) {
  const char kIncomplete[] =
      "Embedded ICC profile in JP2 colour description box does not have a complete header.";
  if (length < 4) icc_error(kIncomplete);
  QX_UINT32 declared = be32(bytes);
  if (declared < static_cast<QX_UINT32>(length)) length = static_cast<QX_INT32>(declared);
  if (length <= 131) icc_error(kIncomplete);
  if (profile_) QX_Free(profile_, 0);
  profile_ = static_cast<QX_BYTE*>(QX_Allocate(static_cast<QX_SIZE>(length), QX_ALLOC_QUIET));
  if (!profile_) icc_error("Unable to allocate memory for an embedded ICC profile.");
  QX_MemCopy(profile_, bytes, static_cast<QX_SIZE>(length));
  length_ = length;

  // Header fields: the device class at byte 12, the colour space at 16 and the connection space at
  // 20.
  QX_UINT32 device_class = be32(profile_ + 12);
  input_profile_ = device_class == JP2_BOX_TYPE('s', 'c', 'n', 'r');
  display_profile_ = device_class == JP2_BOX_TYPE('m', 'n', 't', 'r');
  output_profile_ = device_class == JP2_BOX_TYPE('p', 'r', 't', 'r');
  num_colours_ = colours_of_space(be32(profile_ + 16));
  if (num_colours_ == 0)
    icc_error(
        "Unknown colour space signature found in embedded ICC profile within a JP2-family data "
        "source's colour description (colr) box.");
  QX_UINT32 pcs = be32(profile_ + 20);
  if (pcs != JP2_BOX_TYPE('X', 'Y', 'Z', ' ') && pcs != JP2_BOX_TYPE('L', 'a', 'b', ' '))
    icc_error(
        "Unknown PCS signature found in embedded ICC profile within a JP2-family data source's "
        "colour description (colr) box.");
  pcs_xyz_ = pcs == JP2_BOX_TYPE('X', 'Y', 'Z', ' ');

  // Tag entries and offsets are checked in 64 bits so that no sum wraps past the profile's end.
  QX_UINT64 count = be32(profile_ + 128);
  // Each tag entry takes 12 bytes from byte 132 on, so 10 tags need at least 252 bytes.
  if (132 + count * 12 > static_cast<QX_UINT64>(length_))
    icc_error("Embedded ICC profile in JP2 colour description box appears to have been truncated!");
  tag_count_ = static_cast<QX_INT32>(count);
  QX_UINT32 previous_end = 0;
  for (QX_INT32 t = 0; t < tag_count_; ++t) {
    // An entry holds its signature, data offset and data size, 4 bytes each.
    const QX_BYTE* entry = profile_ + 132 + 12 * t;
    QX_UINT32 signature = be32(entry);
    QX_UINT32 offset = be32(entry + 4);
    QX_UINT32 size = be32(entry + 8);
    switch (signature) {
      case JP2_BOX_TYPE('k', 'T', 'R', 'C'):
      // A gray profile's kTRC shares slot 0 with rTRC.
      case JP2_BOX_TYPE('r', 'T', 'R', 'C'): trc_offsets_[0] = check_curv(offset, size); break;
      case JP2_BOX_TYPE('g', 'T', 'R', 'C'): trc_offsets_[1] = check_curv(offset, size); break;
      case JP2_BOX_TYPE('b', 'T', 'R', 'C'): trc_offsets_[2] = check_curv(offset, size); break;
      case JP2_BOX_TYPE('r', 'X', 'Y', 'Z'):
      case JP2_BOX_TYPE('g', 'X', 'Y', 'Z'):
      case JP2_BOX_TYPE('b', 'X', 'Y', 'Z'): {
        int which = signature == JP2_BOX_TYPE('r', 'X', 'Y', 'Z')   ? 0
                    : signature == JP2_BOX_TYPE('g', 'X', 'Y', 'Z') ? 1
                                                                    : 2;
        // Some writers give colorant tags a bad offset; their data then follows the previous tag.
        if (static_cast<QX_UINT64>(offset) + size > static_cast<QX_UINT64>(length_))
          offset = previous_end;
        colorant_offsets_[which] = check_xyz(offset, size);
        break;
      }
      default: break;
    }
    // Saturated at 0xFFFFFFFF so it cannot wrap; it is the fallback offset for a later colorant
    // tag.
    QX_UINT64 end = static_cast<QX_UINT64>(offset) + size;
    previous_end = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<QX_UINT32>(end);
  }

  // Only the first min(num_colours, 3) curves are checked. A missing curve makes an input profile
  // need tables and is an error in a display profile, while output profiles pass unchecked.
  int curves = num_colours_ < 3 ? num_colours_ : 3;
  for (int c = 0; c < curves; ++c) {
    if (trc_offsets_[c] != 0) continue;
    if (input_profile_) needs_lut_ = true;
    if (display_profile_)
      icc_error(
          "Embedded ICC profile in JP2 colour description box specifies a display profile, but "
          "does not contain a complete set of tone reproduction curves!  This condition is not "
          "compatible with any legal ICC profile.");
  }
  if (num_colours_ == 3) {
    for (int c = 0; c < 3; ++c) {
      if (colorant_offsets_[c] != 0) continue;
      if (input_profile_) needs_lut_ = true;
      if (display_profile_)
        icc_error(
            "Embedded ICC profile in JP2 colour description box specifies a 3 colour display "
            "profile, but does not contain a complete set of primary colorant descriptions.");
    }
  }
}

// A tag of the given type and least size, wholly inside the profile; the offset of its data.
QX_UINT32 j2_embedded_icc::check_tag(QX_UINT32 offset, QX_UINT32 size, QX_UINT32 type,
                                     QX_UINT32 least_size, const char* outside,
                                     const char* wrong_type) const {
  // Returns offset + 8, past the 4-byte type signature and 4 reserved bytes, where the tag's data
  // starts. That is never 0, so a stored offset of 0 always means the tag was not found.
  if (static_cast<QX_UINT64>(offset) + size > static_cast<QX_UINT64>(length_)) icc_error(outside);
  if (size < least_size || be32(profile_ + offset) != type) icc_error(wrong_type);
  return offset + 8;
}

QX_UINT32 j2_embedded_icc::check_curv(QX_UINT32 offset, QX_UINT32 size) const {
  QX_UINT32 data = check_tag(
      offset, size, JP2_BOX_TYPE('c', 'u', 'r', 'v'), 12,
      "Illegal tag offset or length value supplied in the JP2 embedded icc profile.",
      "Did not find a valid `curv' data type in the embedded ICC profile's tone reproduction "
      "curve tag.");
  // curv data is a 4-byte entry count followed by 2-byte entries, so the size must be exactly 12 +
  // 2 * count; 256 entries need 524 bytes.
  QX_UINT64 entries = be32(profile_ + data);
  if (static_cast<QX_UINT64>(size) != 12 + 2 * entries)
    icc_error(
        "The `curv' data type used to represent an embedded ICC profile's tone reproduction "
        "curve appears to have been truncated.");
  return data;
}

QX_UINT32 j2_embedded_icc::check_xyz(QX_UINT32 offset, QX_UINT32 size) const {
  return check_tag(offset, size, JP2_BOX_TYPE('X', 'Y', 'Z', ' '), 20,
                   "Illegal tag offset or length value supplied in JP2 embedded icc profile.",
                   "Did not find a valid `XYZ ' data type in the embedded ICC profile's colorant "
                   "description tag.");
}

// Output profiles, a Lab connection space, or an input profile missing a needed tag rule out the
// matrix model.
bool j2_embedded_icc::usable_for_matrix_model() const {
  return (input_profile_ || display_profile_) && !needs_lut_ && pcs_xyz_;
}

// A count of 0 gives the identity ramp. A count of 1 holds one gamma as an 8.8 fixed value, so
// bytes 0x01 0xCD give 461/256, about 1.80. Larger counts are linearly interpolated.
bool j2_embedded_icc::tone_curve(int colour, float* table, int index_bits) const {
  if (colour < 0 || colour >= num_colours_ || colour > 2) return false;
  if (num_colours_ != 1 && num_colours_ != 3) return false;
  if (!usable_for_matrix_model() || trc_offsets_[colour] == 0) return false;
  if (index_bits < 1 || index_bits > 20) return false;
  const QX_BYTE* curve = profile_ + trc_offsets_[colour];
  QX_UINT32 count = be32(curve);
  int n = 1 << index_bits;
  if (count == 0) {
    for (int i = 0; i < n; ++i) table[i] = static_cast<float>(i) / static_cast<float>(n - 1);
  } else if (count == 1) {
    float gamma = static_cast<float>((curve[4] << 8) | curve[5]) / 256.0f;
    for (int i = 0; i < n; ++i)
      table[i] = std::pow(static_cast<float>(i) / static_cast<float>(n - 1), gamma);
  } else {
    const QX_BYTE* points = curve + 4;
    auto point = [points](QX_UINT32 k) {
      return static_cast<float>((points[2 * k] << 8) | points[2 * k + 1]) / 65535.0f;
    };
    // step is the curve distance between table entries: count 3 and n 4 give 2/3, sampling curve
    // positions 0, 2/3, 4/3 and 2. k stops at count - 2, so next never reads past the last point.
    float step = static_cast<float>(count - 1) / static_cast<float>(n - 1);
    float t = 0.0f;
    QX_UINT32 k = 0;
    float previous = point(0), next = point(1);
    for (int i = 0; i < n; ++i) {
      while (t > 1.0f) {
        t -= 1.0f;
        if (k + 2 < count) {
          ++k;
          previous = next;
          next = point(k + 1);
        }
      }
      table[i] = next * t + previous * (1.0f - t);
      t += step;
    }
  }
  return true;
}

bool j2_embedded_icc::colorant_matrix(float matrix[9]) const {
  if (num_colours_ != 3 || !usable_for_matrix_model()) return false;
  for (int c = 0; c < 3; ++c) {
    if (colorant_offsets_[c] == 0) return false;
    // The offset already points past the tag's 8-byte header. Each value is a signed 16.16 fixed
    // number, so 0x00010000 is 1.0, and column c holds colorant c's X, Y and Z.
    const QX_BYTE* xyz = profile_ + colorant_offsets_[c];
    for (int r = 0; r < 3; ++r)
      matrix[3 * r + c] = static_cast<float>(static_cast<QX_INT32>(be32(xyz + 4 * r))) / 65536.0f;
  }
  return true;
}

#ifndef JPX_J2_EMBEDDED_ICC_H_
#define JPX_J2_EMBEDDED_ICC_H_

#include "base/base_types.h"
#include "base/memory_manager.h"

// An ICC profile from a colour description box, parsed just far enough for the matrix/TRC model.
class j2_embedded_icc : public CQX_Object {
 public:
  j2_embedded_icc() = default;
  j2_embedded_icc(const j2_embedded_icc&) = delete;
  j2_embedded_icc& operator=(const j2_embedded_icc&) = delete;
  ~j2_embedded_icc();

  // Takes a copy of the bytes; raises an error for a profile it cannot read.
  void parse(const QX_BYTE* bytes, QX_INT32 length);

  QX_INT32 get_num_colours() const { return num_colours_; }
  bool is_input() const { return input_profile_; }
  bool is_display() const { return display_profile_; }
  bool is_output() const { return output_profile_; }
  bool pcs_is_xyz() const { return pcs_xyz_; }
  bool needs_tables() const { return needs_lut_; }
  const QX_BYTE* get_bytes() const { return profile_; }
  QX_INT32 get_length() const { return length_; }

  // Table of 2^index_bits entries in 0..1 sampling the colour's tone curve; false when the
  // profile has none to give.
  bool tone_curve(int colour, float* table, int index_bits) const;
  // Colorant X, Y, Z values by columns (row 0 the X values); false when unavailable.
  bool colorant_matrix(float matrix[9]) const;

 private:
  QX_UINT32 check_tag(QX_UINT32 offset, QX_UINT32 size, QX_UINT32 type, QX_UINT32 least_size,
                      const char* outside, const char* wrong_type) const;
  QX_UINT32 check_curv(QX_UINT32 offset, QX_UINT32 size) const;
  QX_UINT32 check_xyz(QX_UINT32 offset, QX_UINT32 size) const;
  bool usable_for_matrix_model() const;

  QX_BYTE* profile_ = nullptr;
  QX_INT32 length_ = 0;
  bool input_profile_ = false;
  bool display_profile_ = false;
  bool output_profile_ = false;
  QX_INT32 num_colours_ = 0;
  bool pcs_xyz_ = false;
  QX_INT32 tag_count_ = 0;
  bool needs_lut_ = false;
  QX_UINT32 trc_offsets_[3] = {0, 0, 0};
  QX_UINT32 colorant_offsets_[3] = {0, 0, 0};
};

#endif  // JPX_J2_EMBEDDED_ICC_H_

#ifndef JPX_J2K_COD_PARAMS_H_
#define JPX_J2K_COD_PARAMS_H_

#include "jpx/j2k_params.h"

// Coding style of the COD and COC marker segments; vertical first in every pair.
class cod_params : public j2k_params {
 public:
  cod_params();
  j2k_params* new_object() override { return new cod_params; }
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) override;
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override;
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) override;
  // Fills in the defaults of a partial coding style.
  void finalize() override;
};

// Progression order changes of the POC marker segment, one instance per tile-part that has one.
class poc_params : public j2k_params {
 public:
  poc_params();
  j2k_params* new_object() override { return new poc_params; }
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) override;
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override;
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) override;
};

// Width in bytes of a component index in COC, QCC, RGN and POC segments for a code-stream with
// `components` components.
int j2k_component_field_bytes(int components);
// Writes a component index in that width.
void j2k_put_component_index(jk_segment_builder& segment, int comp, int components);

// Warns that a main-header-only marker segment appeared in a tile-part header of a profile-0
// code-stream; `family` is "COD/COC" or "QCD/QCC".
void j2k_warn_profile0_tile_marker(j2k_params& params, const char* family);

#endif  // JPX_J2K_COD_PARAMS_H_

#ifndef JPX_J2K_SIZ_PARAMS_H_
#define JPX_J2K_SIZ_PARAMS_H_

#include "jpx/j2k_params.h"

// Image and tiling geometry (SIZ marker segment); vertical first in every pair.
class siz_params : public j2k_params {
 public:
  siz_params();
  j2k_params* new_object() override { return nullptr; }
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override;
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) override;
  // Derives what a partial description leaves open and checks that the geometry is consistent.
  void finalize() override;
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) override;

 private:
  [[noreturn]] void raise_with_info(const char* text);
  void find_canvas_from_sampling(int direction, int comps, const int* dims, const int* factors,
                                 int origin);
  void find_canvas_from_dims(int direction, int comps, const int* dims, int origin);
};

// Component registration offsets (CRG marker segment).
class crg_params : public j2k_params {
 public:
  crg_params();
  j2k_params* new_object() override { return new crg_params; }
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) override;
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override;
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) override;
};

// Code-stream organisation options; no marker segment.
class org_params : public j2k_params {
 public:
  org_params();
  j2k_params* new_object() override { return new org_params; }
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  bool owns_marker(int, QX_INT32, const QX_BYTE*, int& comp) override {
    comp = -1;
    return false;
  }
  bool read_marker(int, QX_INT32, const QX_BYTE*, int) override { return false; }
};

// Ceiling and floor of a / b for b > 0 and a of either sign.
QX_INT64 j2k_ceil_div(QX_INT64 a, QX_INT64 b);
QX_INT64 j2k_floor_div(QX_INT64 a, QX_INT64 b);

#endif  // JPX_J2K_SIZ_PARAMS_H_

#ifndef JPX_J2K_QCD_PARAMS_H_
#define JPX_J2K_QCD_PARAMS_H_

#include "jpx/j2k_params.h"

// Quantisation of the QCD and QCC marker segments. Subbands run LL_D, HL_D, LH_D, HH_D, HL_(D-1),
// ..., HH_1.
class qcd_params : public j2k_params {
 public:
  qcd_params();
  j2k_params* new_object() override { return new qcd_params; }
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) override;
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override;
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) override;
  // Derives missing ranges or step sizes from the coding style and image bit-depths.
  void finalize() override;

 private:
  void derive_steps(int levels, int kernels, float base, bool derived);
};

// Region-of-interest shift of the RGN marker segment (component objects only).
class rgn_params : public j2k_params {
 public:
  rgn_params();
  j2k_params* new_object() override { return new rgn_params; }
  void copy_transformed(j2k_params* source, int skip_components, int discard_levels, bool transpose,
                        bool vflip, bool hflip) override;
  int write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) override;
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override;
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) override;
  void finalize() override;
};

// Exponent and 11-bit mantissa of a step size, step = (1 + m/2048) / 2^e, saturating at both ends.
void j2k_quantise_step(float step, int& exponent, int& mantissa);
// The step size that a 16-bit exponent/mantissa value signals.
float j2k_step_from_bits(int value);

#endif  // JPX_J2K_QCD_PARAMS_H_

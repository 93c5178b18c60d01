#ifndef JPX_J2K_KERNELS_H_
#define JPX_J2K_KERNELS_H_

#include "base/base_types.h"

// Kernel identifiers as used by the coding-style parameters.
#define J2K_KERNEL_W9X7 0
#define J2K_KERNEL_W5X3 1

// Which impulse response get_impulse_response and get_energy_gain refer to.
#define J2K_LOW_ANALYSIS 0
#define J2K_HIGH_ANALYSIS 1
#define J2K_LOW_SYNTHESIS 2
#define J2K_HIGH_SYNTHESIS 3

// A wavelet kernel as lifting steps, with its impulse responses, scaling factors and gains.
class j2k_kernels {
 public:
  // Raises an error for W9X7 with reversible and for an unknown id.
  j2k_kernels(int kernel_id, bool reversible);
  ~j2k_kernels();
  j2k_kernels(const j2k_kernels&) = delete;
  j2k_kernels& operator=(const j2k_kernels&) = delete;

  const float* get_lifting_factors(int& num_steps_out, float& low_scale_out,
                                   float& high_scale_out) const;
  // Downshifts of the reversible steps, null for an irreversible kernel.
  const int* get_lifting_downshifts() const { return lifting_downshifts; }
  // Taps centred on the returned pointer (valid from -half_length to +half_length), or null.
  const float* get_impulse_response(int which, int& half_length) const;
  // Energy of the synthesis response of a low (2) or high (3) band `depth` levels down.
  double get_energy_gain(int which, int depth) const;
  // Bounded-input bounded-output gains after `depth` levels; the per-step array holds
  // num_steps entries for the last level (null for depth 0).
  const double* get_bibo_gains(int depth, double& low_gain, double& high_gain) const;

  int get_kernel_id() const { return kernel_id; }
  int get_num_steps() const { return num_steps; }

 private:
  static const int kMaxExpansionLevels = 4;
  void release();

  int kernel_id = 0;
  int num_steps = 0;
  float* lifting_factors = nullptr;
  int* lifting_downshifts = nullptr;
  float low_scale = 1.0f;
  float high_scale = 1.0f;
  int low_analysis_half = 0, high_analysis_half = 0;
  int low_synthesis_half = 0, high_synthesis_half = 0;
  float* low_analysis = nullptr;  // each points at tap 0 of its own allocation
  float* high_analysis = nullptr;
  float* low_synthesis = nullptr;
  float* high_synthesis = nullptr;
  int max_expansion_levels = kMaxExpansionLevels;
  int work_half = 0;
  float* work1 = nullptr;  // centred work arrays of work_half each side
  float* work2 = nullptr;
  double* step_gains = nullptr;
};

#endif  // JPX_J2K_KERNELS_H_

/*
 * Builds the lifting description and derived filter tables for the W9X7 and W5X3 wavelet kernels.
 * The constructor fills the lifting factors, then runs unit impulses through the steps in reverse
 * to get synthesis impulse responses. It turns those into analysis responses by sign modulation
 * and, for irreversible use, normalises the band gains. All tables are centred arrays indexed from
 * -half to half and are freed through release. The energy and BIBO gain queries reuse the two work
 * arrays and step_gains, so they write shared scratch even though they are const.
 */
#include "jpx/j2k_kernels.h"

#include <cmath>

#include "base/memory_manager.h"
#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"

namespace {

// Allocates 2*half_length+1 zeroed floats and returns the middle one, so indices
// -half_length..half_length are valid; half_length 2 gives five slots, with the returned pointer
// at the third.
float* alloc_centred(int half_length) {
  auto* block = static_cast<float*>(QX_AllocateArray(2 * half_length + 1, sizeof(float), 0));
  if (!block) j2k_raise_core("Out of memory building wavelet kernel tables.");
  for (int i = 0; i < 2 * half_length + 1; ++i) block[i] = 0.0f;
  return block + half_length;
}

// Needs the same half_length that alloc_centred was given, to recover the block start; a null
// centre is skipped.
void free_centred(float* centre, int half_length) {
  if (centre) QX_Free(centre - half_length, 0);
}

// One synthesis lifting step on a centred array: positions of `parity` within [-extent, extent].
void synthesis_step(float* x, int extent, int parity, float lambda) {
  // Neighbours outside [-extent, extent] count as zero, and the double modulo gives the parity of
  // negative n as well: n=-3 yields 1.
  for (int n = -extent; n <= extent; ++n) {
    if (((n % 2) + 2) % 2 != parity) continue;
    float left = n - 1 >= -extent ? x[n - 1] : 0.0f;
    float right = n + 1 <= extent ? x[n + 1] : 0.0f;
    x[n] -= lambda * (left + right);
  }
}

}  // namespace

// Only W9X7 and W5X3 are accepted, and W9X7 must be irreversible; the step count fixes every table
// half-length below.
j2k_kernels::j2k_kernels(int id, bool reversible) {
  if (id == J2K_KERNEL_W9X7) {
    if (reversible) j2k_raise_core("The W9X7 kernel may not be used for reversible compression!");
    num_steps = 4;
  } else if (id == J2K_KERNEL_W5X3) {
    num_steps = 2;
  } else {
    j2k_raise_core("Illegal DWT kernel ID used to construct a `j2k_kernels' object.");
  }
  kernel_id = id;
  // Tables are built one by one; a failure part-way frees what was made so far.
  try {
    lifting_factors = static_cast<float*>(QX_AllocateArray(num_steps, sizeof(float), 0));
    step_gains = static_cast<double*>(QX_AllocateArray(num_steps, sizeof(double), 0));
    if (!lifting_factors || !step_gains)
      j2k_raise_core("Out of memory building wavelet kernel tables.");
    for (int k = 0; k < num_steps; ++k) step_gains[k] = 0.0;
    if (id == J2K_KERNEL_W9X7) {
      lifting_factors[0] = -1.586134342f;
      lifting_factors[1] = -0.052980118f;
      lifting_factors[2] = 0.882911076f;
      lifting_factors[3] = 0.443506852f;
    } else {
      lifting_factors[0] = -0.5f;
      lifting_factors[1] = 0.25f;
      // Only the reversible W5X3 gets integer downshifts, one per lifting step.
      if (reversible) {
        lifting_downshifts = static_cast<int*>(QX_AllocateArray(2, sizeof(int), 0));
        if (!lifting_downshifts) j2k_raise_core("Out of memory building wavelet kernel tables.");
        lifting_downshifts[0] = 1;
        lifting_downshifts[1] = 2;
      }
    }

    // Starts at num_steps+1 and applies num_steps + 2*previous three times: 2 steps give 3, 8, 18,
    // 38; 4 steps give 5, 14, 32, 68.
    work_half = num_steps + 1;
    for (int i = 0; i < 3; ++i) work_half = num_steps + 2 * work_half;
    work1 = alloc_centred(work_half);
    work2 = alloc_centred(work_half);

    // For W5X3 the synthesis half-lengths are 1 and 2 (three and five taps); for W9X7 they are 3
    // and 4. The analysis halves are the same pair, swapped.
    low_synthesis_half = num_steps - 1;
    high_synthesis_half = num_steps;
    low_analysis_half = num_steps;
    high_analysis_half = num_steps - 1;
    low_synthesis = alloc_centred(low_synthesis_half);
    high_synthesis = alloc_centred(high_synthesis_half);
    low_analysis = alloc_centred(low_analysis_half);
    high_analysis = alloc_centred(high_analysis_half);

    // Synthesis responses: an impulse in the low (position 0) or high (position 1) band run
    // through the lifting steps in reverse order.
    for (int band = 0; band < 2; ++band) {
      for (int i = -work_half; i <= work_half; ++i) work1[i] = 0.0f;
      work1[band] = 1.0f;
      int extent = num_steps + 1;
      // Step k updates positions of parity (k+1)%2. For W5X3, step 1 changes the even positions
      // first, then step 0 changes the odd ones.
      for (int k = num_steps - 1; k >= 0; --k)
        synthesis_step(work1, extent, (k + 1) % 2, lifting_factors[k]);
      if (band == 0) {
        for (int n = -low_synthesis_half; n <= low_synthesis_half; ++n) low_synthesis[n] = work1[n];
      } else {
        // The high impulse sat at position 1, so reading work1[n+1] recentres its response on 0.
        for (int n = -high_synthesis_half; n <= high_synthesis_half; ++n)
          high_synthesis[n] = work1[n + 1];
      }
    }
    // Each analysis response is the other band's synthesis response with every odd tap negated.
    for (int n = -low_analysis_half; n <= low_analysis_half; ++n)
      low_analysis[n] = (n & 1) ? -high_synthesis[n] : high_synthesis[n];
    for (int n = -high_analysis_half; n <= high_analysis_half; ++n)
      high_analysis[n] = (n & 1) ? -low_synthesis[n] : low_synthesis[n];

    if (!reversible) {
      // The sum treats the taps as symmetric: the centre plus twice each one-sided tap. Analysis
      // is divided by this gain and synthesis multiplied by it, so their product stays the same.
      float dc_gain = low_analysis[0];
      for (int n = 1; n <= low_analysis_half; ++n) dc_gain += 2.0f * low_analysis[n];
      low_scale = 1.0f / dc_gain;
      for (int n = -low_analysis_half; n <= low_analysis_half; ++n) low_analysis[n] *= low_scale;
      for (int n = -low_synthesis_half; n <= low_synthesis_half; ++n) low_synthesis[n] *= dc_gain;
      // The high-pass gain is taken at Nyquist, as the alternating sum with odd taps negated, and
      // is normalised the same way into high_scale.
      float nyquist_gain = high_analysis[0];
      for (int n = 1; n <= high_analysis_half; ++n)
        nyquist_gain += 2.0f * ((n & 1) ? -high_analysis[n] : high_analysis[n]);
      high_scale = 1.0f / nyquist_gain;
      for (int n = -high_analysis_half; n <= high_analysis_half; ++n)
        high_analysis[n] *= high_scale;
      for (int n = -high_synthesis_half; n <= high_synthesis_half; ++n)
        high_synthesis[n] *= nyquist_gain;
    }
  } catch (int) {
    release();
    throw;
  }
}

j2k_kernels::~j2k_kernels() { release(); }

// Pointers are nulled after freeing, so a later call, such as the destructor after an explicit
// release, frees nothing twice.
void j2k_kernels::release() {
  if (lifting_factors) QX_Free(lifting_factors, 0);
  if (lifting_downshifts) QX_Free(lifting_downshifts, 0);
  if (step_gains) QX_Free(step_gains, 0);
  free_centred(low_analysis, low_analysis_half);
  free_centred(high_analysis, high_analysis_half);
  free_centred(low_synthesis, low_synthesis_half);
  free_centred(high_synthesis, high_synthesis_half);
  free_centred(work1, work_half);
  free_centred(work2, work_half);
  lifting_factors = nullptr;
  lifting_downshifts = nullptr;
  step_gains = nullptr;
  low_analysis = high_analysis = low_synthesis = high_synthesis = work1 = work2 = nullptr;
}

// Returns the object's own factor array, which stays valid until release.
const float* j2k_kernels::get_lifting_factors(int& num_steps_out, float& low_scale_out,
                                              float& high_scale_out) const {
  num_steps_out = num_steps;
  low_scale_out = low_scale;
  high_scale_out = high_scale;
  return lifting_factors;
}

// An unknown selector gives null and half-length 0.
const float* j2k_kernels::get_impulse_response(int which, int& half_length) const {
  switch (which) {
    case J2K_LOW_ANALYSIS: half_length = low_analysis_half; return low_analysis;
    case J2K_HIGH_ANALYSIS: half_length = high_analysis_half; return high_analysis;
    case J2K_LOW_SYNTHESIS: half_length = low_synthesis_half; return low_synthesis;
    case J2K_HIGH_SYNTHESIS: half_length = high_synthesis_half; return high_synthesis;
    default: half_length = 0; return nullptr;
  }
}

double j2k_kernels::get_energy_gain(int which, int depth) const {
  bool low = which == J2K_LOW_SYNTHESIS;
  // Depth 0 means no transform: the low band passes unchanged with energy 1, and the high band is
  // absent.
  if (depth <= 0) return low ? 1.0 : 0.0;
  const float* start = low ? low_synthesis : high_synthesis;
  int half = low ? low_synthesis_half : high_synthesis_half;
  // The work arrays are scratch space: a kernel object serves one caller at a time.
  float* old_response = work1;
  float* new_response = work2;
  for (int i = -work_half; i <= work_half; ++i) old_response[i] = 0.0f;
  for (int n = -half; n <= half; ++n) old_response[n] = start[n];
  // Each further level upsamples the response by two and convolves it with the low synthesis taps,
  // so the half-length grows as 2*half + low half; for W5X3 low this gives 1, 3, 7, 15.
  int levels = depth < max_expansion_levels ? depth : max_expansion_levels;
  for (int level = 1; level < levels; ++level) {
    int new_half = 2 * half + low_synthesis_half;
    for (int i = -work_half; i <= work_half; ++i) new_response[i] = 0.0f;
    for (int i = -half; i <= half; ++i)
      for (int k = -low_synthesis_half; k <= low_synthesis_half; ++k)
        new_response[2 * i + k] += low_synthesis[k] * old_response[i];
    float* swap = old_response;
    old_response = new_response;
    new_response = swap;
    half = new_half;
  }
  double energy = 0.0;
  for (int n = -half; n <= half; ++n)
    energy += static_cast<double>(old_response[n]) * old_response[n];
  // Levels beyond max_expansion_levels are not expanded; each one doubles the computed energy
  // instead.
  for (int level = max_expansion_levels; level < depth; ++level) energy *= 2.0;
  return energy;
}

const double* j2k_kernels::get_bibo_gains(int depth, double& low_gain, double& high_gain) const {
  low_gain = 1.0;
  high_gain = 0.0;
  if (depth <= 0) return nullptr;
  high_gain = 1.0;
  // Starts from a unit sample in a and runs the lifting steps in pairs at the current spacing:
  // step k spreads a into b, and step k+1 spreads b back into a.
  float* a = work1;
  float* b = work2;
  for (int i = -work_half; i <= work_half; ++i) a[i] = b[i] = 0.0f;
  a[0] = 1.0f;
  int spacing = 1;
  int levels = depth < max_expansion_levels ? depth : max_expansion_levels;
  for (int level = 0; level < levels; ++level) {
    for (int i = -work_half; i <= work_half; ++i) b[i] = a[i];
    // high_gain restarts from the low gain reached so far; the absolute sum after each step is
    // recorded in step_gains and kept as the running gain.
    high_gain = low_gain;
    for (int k = 0; k < num_steps; k += 2) {
      for (int i = -work_half; i <= work_half; ++i) {
        if (a[i] == 0.0f) continue;
        if (i - spacing >= -work_half) b[i - spacing] += lifting_factors[k] * a[i];
        if (i + spacing <= work_half) b[i + spacing] += lifting_factors[k] * a[i];
      }
      double sum = 0.0;
      for (int i = -work_half; i <= work_half; ++i) sum += std::fabs(b[i]);
      step_gains[k] = high_gain = sum;
      if (k + 1 < num_steps) {
        for (int i = -work_half; i <= work_half; ++i) {
          if (b[i] == 0.0f) continue;
          if (i - spacing >= -work_half) a[i - spacing] += lifting_factors[k + 1] * b[i];
          if (i + spacing <= work_half) a[i + spacing] += lifting_factors[k + 1] * b[i];
        }
        sum = 0.0;
        for (int i = -work_half; i <= work_half; ++i) sum += std::fabs(a[i]);
        step_gains[k + 1] = low_gain = sum;
      }
    }
    // After the steps, both arrays take their band scales, and spacing doubles for the next,
    // coarser level.
    for (int i = -work_half; i <= work_half; ++i) {
      b[i] *= high_scale;
      a[i] *= low_scale;
    }
    high_gain *= high_scale;
    low_gain *= low_scale;
    spacing *= 2;
  }
  // The returned array holds the per-step gains of the last level computed and is overwritten on
  // each call.
  return step_gains;
}

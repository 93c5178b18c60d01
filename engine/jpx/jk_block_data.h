#ifndef JPX_JK_BLOCK_DATA_H_
#define JPX_JK_BLOCK_DATA_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/jk_geometry.h"

// Block-coder mode switches ("Cmodes").
#define J2K_MODE_BYPASS 1
#define J2K_MODE_RESET 2
#define J2K_MODE_RESTART 4
#define J2K_MODE_CAUSAL 8
#define J2K_MODE_ERTERM 16
#define J2K_MODE_SEGMARK 32

// Band orientations.
#define J2K_BAND_LL 0
#define J2K_BAND_HL 1
#define J2K_BAND_LH 2
#define J2K_BAND_HH 3

// One code-block's coding passes and the buffers its decoding uses. The code-stream lends the
// single instance it owns to one block at a time.
struct jk_block_data {
  jk_block_data() = default;
  jk_block_data(const jk_block_data&) = delete;
  jk_block_data& operator=(const jk_block_data&) = delete;
  // Frees the sample and state buffers, which the block decoder grows as needed; the pass and
  // byte arrays belong to whoever fills them.
  ~jk_block_data();

  jk_point size;     // rows (y) and columns (x) after clipping to the band
  jk_region region;  // part of the block that meets the band's region of interest
  int modes = 0;
  int orientation = J2K_BAND_LL;
  int K_max_prime = 0;
  int missing_msbs = 0;
  int num_passes = 0;
  // Bytes of the codeword segment that starts at each pass (0 for passes that continue one);
  // pass_capacity entries.
  QX_INT32* pass_lengths = nullptr;
  QX_INT32* pass_slopes = nullptr;
  int pass_capacity = 0;
  // Coded bytes; at least two bytes past the data must be writable. byte_capacity counts from
  // byte_buffer.
  QX_BYTE* byte_buffer = nullptr;
  QX_INT32 byte_capacity = 0;
  // Sign-magnitude sample words and state words of the block decoder, and their capacities.
  QX_INT32* sample_buffer = nullptr;
  QX_INT32 sample_capacity = 0;
  QX_INT32* context_buffer = nullptr;
  QX_INT32 context_capacity = 0;
  bool resilient = false;
  bool fussy = false;
  bool errors_reported = false;
};

inline jk_block_data::~jk_block_data() {
  if (sample_buffer) QX_Free(sample_buffer, 0);
  if (context_buffer) QX_Free(context_buffer, 0);
}

#endif  // JPX_JK_BLOCK_DATA_H_

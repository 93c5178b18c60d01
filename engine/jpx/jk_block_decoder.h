#ifndef JPX_JK_BLOCK_DECODER_H_
#define JPX_JK_BLOCK_DECODER_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/jk_block_data.h"
#include "jpx/jk_mq_decoder.h"

// Decodes one code-block's coding passes into sign-magnitude sample words.
class j2k_block_decoder_base : public CQX_Object {
 public:
  virtual ~j2k_block_decoder_base() {}
  virtual bool decode(jk_block_data& block) = 0;
};

// The bit-plane coder's decoder. Sample words: bit 31 sign, bits 30-0 magnitude, the first plane
// decoded being bit 30 - missing MSBs, with half a step of the last plane decoded added.
// Raises an error when the block's sizes or lengths are inconsistent with its buffers.
class jk_block_decoder : public j2k_block_decoder_base {
 public:
  bool decode(jk_block_data& block) override;

 private:
  void reset_contexts();
  void significance_pass(jk_block_data& block, int p, bool raw);
  void refinement_pass(jk_block_data& block, int p, bool raw);
  void cleanup_pass(jk_block_data& block, int p);
  // The same passes for MQ segments, with the coder's registers held in locals.
  void significance_pass_mq(jk_block_data& block, int p);
  void refinement_pass_mq(jk_block_data& block, int p);

  jk_mq_decoder coder;
  jk_mq_state contexts[18];
  const QX_BYTE* sig_table = nullptr;
  QX_INT32 stride = 0;   // state words per stripe row
  QX_INT32 columns = 0;  // samples per row
  bool causal = false;
};

// Start-up tables, exposed for tests: significance contexts for LL/LH, HL and HH bands indexed by
// the nine neighbourhood bits, and the sign table indexed by the (sigma, sign) pairs above, left,
// right and below.
extern const QX_BYTE* const jk_sig_lut[3];
extern const QX_BYTE* const jk_sign_lut;

#endif  // JPX_JK_BLOCK_DECODER_H_

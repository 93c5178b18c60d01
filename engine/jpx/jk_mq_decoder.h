#ifndef JPX_JK_MQ_DECODER_H_
#define JPX_JK_MQ_DECODER_H_

#include "base/base_types.h"

struct jk_mq_transition;

// A context: Qe of its state shifted left 8 bits with the MPS in bit 0, and its transitions.
struct jk_mq_state {
  QX_INT32 p_bar_mps;
  const jk_mq_transition* transition;
  // State index 0 to 46 of the standard's probability table, MPS 0 or 1.
  void init(int state, int mps);
};

// Where a context goes after an MPS or an LPS renormalisation.
struct jk_mq_transition {
  jk_mq_state mps;
  jk_mq_state lps;
};

// Entries for state s and MPS m at index 2 s + m.
extern const jk_mq_transition* const jk_mq_transition_table;

// The MQ arithmetic decoder and the raw (bypass) bit reader over one codeword segment. The two
// bytes behind the segment must be addressable: they are set to 0xFF while the segment is
// decoded (so that running past its end meets a marker) and put back by finish.
class jk_mq_decoder {
 public:
  void start(QX_BYTE* data, QX_INT32 length, bool mq_segment);
  int decode(jk_mq_state& context);
  // Two symbols of the uniform context, first one most significant: 0 to 3.
  int decode_uniform2();
  int decode_uniform();
  int raw_decode();
  // Restores the bytes behind the segment and ends it. (Termination checks belong to a
  // resilient mode that this decoder does not offer.)
  void finish();
  bool is_active() const { return active; }
  QX_INT32 markers_met() const { return marker_count; }

 private:
  // The block decoder's passes keep these registers in locals while they run.
  friend class jk_block_decoder;
  void byte_in();

  // A, and C with its 16 bits compared against A in bits 48 to 63 and t bits taken in below
  // them (raw: the bits of the current byte in the low part). The wide C lets the passes take in
  // several bytes at a time.
  QX_UINT32 a = 0;
  QX_UINT64 c = 0;
  int t = 0;
  QX_BYTE last_byte = 0;
  QX_BYTE* current = nullptr;
  QX_BYTE* start_ptr = nullptr;
  QX_INT32 segment_length = 0;
  QX_INT32 marker_count = 0;
  bool active = false;
  bool mq = true;
  QX_BYTE saved[2] = {0, 0};
};

// Decoding is inline: the coding passes call it once per symbol.
inline void jk_mq_decoder::byte_in() {
  if (*current == 0xFF) {
    if (current[1] > 0x8F) {
      c += QX_UINT64{0xFF} << 40;  // a marker: feed ones and stay on it
      t = 8;
      ++marker_count;
    } else {
      ++current;
      c += static_cast<QX_UINT64>(*current) << 41;
      t = 7;
    }
  } else {
    ++current;
    c += static_cast<QX_UINT64>(*current) << 40;
    t = 8;
  }
}

// The decision of a symbol that needs renormalisation, A already less Qe: the interval test
// with the conditional exchange, moving the context on. A and C are left for renormalising.
inline int jk_mq_decide(jk_mq_state& context, QX_UINT32& a, QX_UINT64& c, QX_UINT32 qe) {
  int mps = context.p_bar_mps & 1;
  if ((c >> 48) >= qe) {
    c -= static_cast<QX_UINT64>(qe) << 48;
    if (a < qe) {
      context = context.transition->lps;
      return 1 - mps;
    }
    context = context.transition->mps;
    return mps;
  }
  const bool exchange = a < qe;
  a = qe;
  if (exchange) {
    context = context.transition->mps;
    return mps;
  }
  context = context.transition->lps;
  return 1 - mps;
}

inline int jk_mq_decoder::decode(jk_mq_state& context) {
  QX_UINT32 qe = static_cast<QX_UINT32>(context.p_bar_mps) >> 8;
  a -= qe;
  if ((c >> 48) >= qe && (a & 0x8000)) {
    c -= static_cast<QX_UINT64>(qe) << 48;
    return context.p_bar_mps & 1;
  }
  int symbol = jk_mq_decide(context, a, c, qe);
  do {
    if (t == 0) byte_in();
    a <<= 1;
    c <<= 1;
    --t;
  } while ((a & 0x8000) == 0);
  return symbol;
}

#endif  // JPX_JK_MQ_DECODER_H_

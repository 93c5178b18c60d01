/*
 * Builds the table of context transitions from the 47-row Qe table before first use, and
 * implements segment start, the uniform-context helpers, the raw bit reader and finish. start
 * overwrites the two bytes behind the segment with 0xFF so that reading past the end meets a
 * marker, and finish must run before those bytes are used again.
 */
#include "jpx/jk_mq_decoder.h"

namespace {

// Qe, NMPS, NLPS and SWITCH of the 47 probability states.
struct qe_row {
  QX_UINT32 qe;
  int nmps, nlps, swap;
};
const qe_row kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

struct transition_table {
  jk_mq_transition entries[94];
  transition_table() {
    for (int s = 0; s < 47; ++s) {
      for (int mps = 0; mps < 2; ++mps) {
        // Each entry holds the complete next state after an MPS and after an LPS, so decode moves
        // a context by copying one jk_mq_state.
        jk_mq_transition& e = entries[2 * s + mps];
        int next = kQeTable[s].nmps;
        e.mps.p_bar_mps = static_cast<QX_INT32>((kQeTable[next].qe << 8) | mps);
        e.mps.transition = &entries[2 * next + mps];
        next = kQeTable[s].nlps;
        // When SWITCH is set, an LPS flips the MPS. For example, state 0 with MPS 0 goes on an LPS
        // to state 1 with MPS 1, which is entry 3.
        int lps_mps = kQeTable[s].swap ? 1 - mps : mps;
        e.lps.p_bar_mps = static_cast<QX_INT32>((kQeTable[next].qe << 8) | lps_mps);
        e.lps.transition = &entries[2 * next + lps_mps];
      }
    }
  }
};

const transition_table kTransitions;

}  // namespace

const jk_mq_transition* const jk_mq_transition_table = kTransitions.entries;

void jk_mq_state::init(int state, int mps) {
  p_bar_mps = static_cast<QX_INT32>((kQeTable[state].qe << 8) | static_cast<QX_UINT32>(mps));
  transition = &kTransitions.entries[2 * state + mps];
}

void jk_mq_decoder::start(QX_BYTE* data, QX_INT32 length, bool mq_segment) {
  // A negative length becomes an empty segment whose first byte is the patched 0xFF.
  if (length < 0) length = 0;
  start_ptr = current = data;
  segment_length = length;
  // The originals are saved before the patch so that finish can put them back.
  saved[0] = data[length];
  saved[1] = data[length + 1];
  data[length] = 0xFF;
  data[length + 1] = 0xFF;
  marker_count = 0;
  active = true;
  mq = mq_segment;
  last_byte = 0;
  // Raw segments start with t at zero, so the first raw_decode loads a byte.
  if (!mq) {
    c = 0;
    t = 0;
    return;
  }
  // INITDEC with the standard's 16-bit interval register.
  c = static_cast<QX_UINT64>(*current) << 48;
  byte_in();
  c <<= 7;
  t -= 7;
  a = 0x8000;
}

int jk_mq_decoder::decode_uniform() {
  jk_mq_state uniform;
  // State 46 returns to itself on both MPS and LPS, so its probability never adapts.
  uniform.init(46, 0);
  return decode(uniform);
}

int jk_mq_decoder::decode_uniform2() {
  int first = decode_uniform();
  return (first << 1) | decode_uniform();
}

int jk_mq_decoder::raw_decode() {
  if (t == 0) {
    // After 0xFF, a byte of 0x90 or more is a marker: ones are fed without advancing. A smaller
    // byte has a stuffed top bit, so only its low 7 bits are delivered.
    if (last_byte == 0xFF) {
      if (*current >= 0x90) {
        c = 0xFF;  // a marker: deliver ones without moving
        t = 8;
        ++marker_count;
      } else {
        last_byte = *current++;
        c = last_byte;
        t = 7;
      }
    } else {
      last_byte = *current++;
      c = last_byte;
      t = 8;
    }
  }
  --t;
  return static_cast<int>((c >> t) & 1);
}

void jk_mq_decoder::finish() {
  // Repeated calls do nothing, so the saved bytes are restored only once.
  if (!active) return;
  start_ptr[segment_length] = saved[0];
  start_ptr[segment_length + 1] = saved[1];
  active = false;
}

#include "jpx/jk_block_decoder.h"

#include "base/memory_primitives.h"
#include "jpx/j2k_messages.h"

namespace {

// Context records: 0-8 significance, 9 run-length, 10-14 sign, 15-17 refinement.
const int kRunContext = 9;
const int kSignContext = 10;
const int kFirstRefineContext = 15;
const int kRefineContext = 17;

// Padding words after each stripe row, and the sign bits that mark rows missing from a short
// last stripe: such samples are never coded.
const QX_UINT32 kPaddingWord = 0x49200000u;
const QX_UINT32 kMissingRows[4] = {0, 0x49000000u, 0x48000000u, 0x40000000u};

const QX_UINT32 kNeighbourMask = 0x1EF;

struct context_tables {
  QX_BYTE sig[3][512];
  QX_BYTE sign[256];
  context_tables() {
    for (int idx = 0; idx < 512; ++idx) {
      int h = ((idx >> 3) & 1) + ((idx >> 5) & 1);
      int v = ((idx >> 1) & 1) + ((idx >> 7) & 1);
      int d = (idx & 1) + ((idx >> 2) & 1) + ((idx >> 6) & 1) + ((idx >> 8) & 1);
      sig[0][idx] = primary_context(h, v, d);
      sig[1][idx] = primary_context(v, h, d);
      int hv = h + v, cx;
      if (d >= 3) cx = 8;
      else if (d == 2) cx = hv >= 1 ? 7 : 6;
      else if (d == 1) cx = hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
      else cx = hv >= 2 ? 2 : hv;
      sig[2][idx] = static_cast<QX_BYTE>(cx);
    }
    for (int idx = 0; idx < 256; ++idx) {
      // Pairs (sigma, sign): above bits 0-1, left 2-3, right 4-5, below 6-7.
      auto contribution = [idx](int pair) {
        int bits = (idx >> (2 * pair)) & 3;
        if (!(bits & 1)) return 0;
        return (bits & 2) ? -1 : 1;
      };
      int hh = contribution(1) + contribution(2);
      int vv = contribution(0) + contribution(3);
      hh = hh < -1 ? -1 : (hh > 1 ? 1 : hh);
      vv = vv < -1 ? -1 : (vv > 1 ? 1 : vv);
      int offset, flip;
      if (hh != 0) {
        offset = (hh < 0 ? -vv : vv) + 3;
        flip = hh < 0;
      } else {
        offset = vv < 0 ? -vv : vv;
        flip = vv < 0;
      }
      sign[idx] = static_cast<QX_BYTE>(2 * offset + flip);
    }
  }
  static QX_BYTE primary_context(int h, int v, int d) {
    int cx;
    if (h == 2) cx = 8;
    else if (h == 1) cx = v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    else if (v >= 1) cx = v + 2;
    else cx = d >= 2 ? 2 : d;
    return static_cast<QX_BYTE>(cx);
  }
};

const context_tables kTables;

inline QX_UINT32 bit(int n) { return 1u << n; }

}  // namespace

const QX_BYTE* const jk_sig_lut[3] = {kTables.sig[0], kTables.sig[1], kTables.sig[2]};
const QX_BYTE* const jk_sign_lut = kTables.sign;

void jk_block_decoder::reset_contexts() {
  for (int i = 0; i < 18; ++i) contexts[i].init(0, 0);
  contexts[0].init(4, 0);
  contexts[kRunContext].init(3, 0);
}

namespace {

#if defined(__GNUC__)
#define JK_ALWAYS_INLINE inline __attribute__((always_inline))
#define JK_LAMBDA_INLINE __attribute__((always_inline))
#define JK_NOINLINE __attribute__((noinline))
#else
#define JK_NOINLINE
#define JK_ALWAYS_INLINE inline
#define JK_LAMBDA_INLINE
#endif

// Index into the sign table for sample r of the column with state word w[0]: (sigma, sign) of
// the samples above, left, right and below. The four sigma bits sit 2 apart from bit 3r + 1 on
// (3r + 1 above, 3r + 3 left, 3r + 5 right, 3r + 7 below) and land on the even bits with one
// shift; the signs above (3r + 18) and below (3r + 24, bit 31 for row 3) are also 6 apart.
JK_ALWAYS_INLINE int sign_lut_index(const QX_UINT32* w, QX_UINT32 wv, int r) {
  QX_UINT32 idx = (wv >> (3 * r + 1)) & 0x55u;
  if (r < 3) {
    idx |= (wv >> (3 * r + 17)) & 0x82u;
  } else {
    idx |= ((wv >> (3 * r + 17)) & 0x02u) | ((wv >> 24) & 0x80u);
  }
  idx |= (w[-1] >> (3 * r + 18)) & 0x08u;
  idx |= (w[1] >> (3 * r + 16)) & 0x20u;
  return static_cast<int>(idx);
}

// Makes sample r significant with `sign` in its column's word, held in `wv` while the column is
// coded, and tells the neighbouring words. `mask` is all ones, or 0 to leave every word as it is
// (for passes that decide without branching whether the sample became significant).
JK_ALWAYS_INLINE void mark_significant(QX_UINT32* w, QX_UINT32& wv, int r, QX_UINT32 sign,
                                       bool causal, QX_INT32 stride, QX_UINT32 mask = ~0u) {
  w[-1] |= bit(3 * r + 5) & mask;
  w[1] |= bit(3 * r + 3) & mask;
  if (r == 0 && !causal) {
    QX_UINT32* up = w - stride;
    up[-1] |= bit(17) & mask;
    up[0] |= (bit(16) | (sign << 31)) & mask;
    up[1] |= bit(15) & mask;
  } else if (r == 3) {
    QX_UINT32* down = w + stride;
    down[-1] |= bit(2) & mask;
    down[0] |= (bit(1) | (sign << 18)) & mask;
    down[1] |= bit(0) & mask;
  }
  wv |= (bit(3 * r + 4) | (sign << (21 + 3 * r))) & mask;
}

}  // namespace

namespace {

// The MQ coder's registers as locals of a pass (T.800 C.3.2 to C.3.4, as jk_mq_decoder): A
// shifted to the top of a 64-bit word, so that it lines up with C's 16 compared bits and Qe takes
// one shift for both, C, the bits taken in below C's compared bits and the data pointer. A pass
// loads them from the coder, keeps them in registers while it runs and stores them back at its end.
struct mq_registers {
  QX_UINT64 a;  // A << 48
  QX_UINT64 c;
  int t;
  QX_BYTE* cur;
};

// Qe of a context record, at the top of a 64-bit word like the registers' A and C.
JK_ALWAYS_INLINE QX_UINT64 qe_high(QX_UINT32 p_bar_mps) {
  return static_cast<QX_UINT64>(p_bar_mps >> 8) << 48;
}

// C with the bits taken in below its compared bits and the data pointer, for mq_fill.
struct mq_input {
  QX_UINT64 c;
  int t;
  QX_BYTE* cur;
};

// Takes in bytes (BYTEIN) while at most 40 bits are left below C's compared bits, so that the
// symbols' test for enough bits fails once in many symbols; each byte lands right below the bits
// left, where BYTEIN would put it once they were used up. Kept out of line: it runs so seldom
// that the passes are better off without eight copies of it.
JK_NOINLINE mq_input mq_fill(mq_input in) {
  while (in.t <= 40) {
    if (*in.cur == 0xFF) {
      if (in.cur[1] > 0x8F) {
        in.c += QX_UINT64{0xFF} << (40 - in.t);  // a marker: feed ones and stay on it
        in.t += 8;
      } else {
        ++in.cur;
        in.c += static_cast<QX_UINT64>(*in.cur) << (41 - in.t);
        in.t += 7;
      }
    } else {
      ++in.cur;
      in.c += static_cast<QX_UINT64>(*in.cur) << (40 - in.t);
      in.t += 8;
    }
  }
  return in;
}

// Selects `if_set` where `mask` is all ones and `if_clear` where it is 0, through arithmetic, so
// that the compiler cannot turn the choice back into a branch.
template <typename Word>
JK_ALWAYS_INLINE Word select_bits(Word mask, Word if_set, Word if_clear) {
  return if_clear ^ ((if_clear ^ if_set) & mask);
}

// One symbol without branches on the interval tests, for symbols close to even odds
// (significance, sign and refinement in the lower planes above all), where the tests would be
// mispredicted half the time.
JK_ALWAYS_INLINE int mq_decode_even(jk_mq_state& context, mq_registers& m) {
  const QX_UINT32 p = static_cast<QX_UINT32>(context.p_bar_mps);
  const QX_UINT64 qe = qe_high(p);
  const QX_UINT64 a_upper = m.a - qe;
  const QX_UINT32 lower = m.c < qe;  // C lies in the LPS sub-interval
  const QX_UINT64 lower_mask = QX_UINT64{0} - lower;
  const QX_UINT32 lps = lower ^ static_cast<QX_UINT32>(a_upper < qe);  // with the exchange
  const QX_UINT64 c = m.c - (qe & ~lower_mask);
  const QX_UINT64 a = select_bits(lower_mask, qe, a_upper);
  // Qe is below half the interval, so the lower sub-interval always renormalises.
  const QX_UINT32 renormalise = static_cast<QX_UINT32>(a >> 63) ^ 1u;
  const auto here = reinterpret_cast<QX_UINTPTR>(&context);
  const auto next = reinterpret_cast<QX_UINTPTR>(&context.transition->mps + lps);
  const QX_UINTPTR pick = here ^ ((here ^ next) & (QX_UINTPTR{0} - renormalise));
  context = *reinterpret_cast<const jk_mq_state*>(pick);
  const int n = __builtin_clzll(a);
  if (__builtin_expect(n <= m.t, 1)) {
    m.a = a << n;
    m.c = c << n;
    m.t -= n;
  } else {
    // n is at most 15 (A is never 0), and more than 40 bits are left after the fill.
    const mq_input in = mq_fill({c, m.t, m.cur});
    m.a = a << n;
    m.c = in.c << n;
    m.t = in.t - n;
    m.cur = in.cur;
  }
  return static_cast<int>((p & 1) ^ lps);
}

// The symbols of skewed contexts (run lengths, significance in the upper planes) are mostly
// MPS without renormalisation: that case is tested first and costs a subtraction and two tests.
JK_ALWAYS_INLINE int mq_decode_likely_mps(jk_mq_state& context, mq_registers& m) {
  const QX_UINT32 p = static_cast<QX_UINT32>(context.p_bar_mps);
  const QX_UINT64 qe = qe_high(p);
  const QX_UINT64 a = m.a - qe;
  if (__builtin_expect((a >> 63) != 0 && m.c >= qe, 1)) {
    m.a = a;
    m.c -= qe;
    return static_cast<int>(p & 1);
  }
  return mq_decode_even(context, m);
}

// Decodes the sign of sample r of the column with state word w (MQ) and makes it significant,
// telling the neighbouring words.
JK_ALWAYS_INLINE void mq_make_significant(QX_UINT32* w, QX_UINT32& wv, QX_INT32* sample, int r,
                                          int p, bool causal, QX_INT32 stride,
                                          jk_mq_state* contexts, mq_registers& m) {
  int entry = jk_sign_lut[sign_lut_index(w, wv, r)];
  QX_UINT32 sign = static_cast<QX_UINT32>(mq_decode_even(contexts[kSignContext + (entry >> 1)], m) ^
                                          (entry & 1));
  *sample = static_cast<QX_INT32>((sign << 31) | (3u << (p - 1)));
  mark_significant(w, wv, r, sign, causal, stride);
}

// The column scans shared by the MQ and raw passes; `code` codes one sample.
// Significance: every sample with a significant neighbour that is neither significant nor
// missing gets code(w, wv, sample, r, neighbourhood), then its visited bit. The column's word is
// held in wv while its rows are coded (no other word written aliases it).
template <typename Code>
JK_ALWAYS_INLINE void scan_significance(QX_UINT32* states, QX_INT32* samples, int stripes,
                                        QX_INT32 cols, QX_INT32 st, Code code) {
  for (int s = 0; s < stripes; ++s) {
    QX_UINT32* wrow = states + s * st;
    QX_INT32* srow = samples + 4 * s * cols;
    for (QX_INT32 c = 0; c < cols; ++c) {
      QX_UINT32* w = wrow + c;
      QX_UINT32 first = *w;
      if (first == 0) continue;  // no significant neighbour anywhere in the column
      // Rows already significant, or missing from a short stripe, are never coded here.
      if ((((first >> 4) | (first >> 21)) & 0x249u) == 0x249u) continue;
      QX_UINT32 wv = first;
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) {
        QX_UINT32 nbr = (wv >> (3 * r)) & kNeighbourMask;
        if (!nbr || (wv & (bit(3 * r + 4) | bit(21 + 3 * r)))) continue;
        code(w, wv, srow + r * cols + c, r, nbr);
        wv |= bit(20 + 3 * r);
      }
      *w = wv;
    }
  }
}

// Refinement: every sample due for refinement takes the bit code(wv, magnitude, r) in plane p.
// Columns whose four samples are all due (most of them in the lower planes) take the four bits
// without testing each row.
template <typename Code>
JK_ALWAYS_INLINE void scan_refinement(const QX_UINT32* states, QX_INT32* samples, int stripes,
                                      QX_INT32 cols, QX_INT32 st, int p, Code code) {
  const QX_UINT32 half = bit(p - 1);
  const QX_UINT32 all_due = bit(19) | bit(22) | bit(25) | bit(28);
  auto refine = [&](QX_UINT32 wv, QX_UINT32* sample, int r) JK_LAMBDA_INLINE {
    QX_UINT32 v = *sample;
    const QX_UINT32 b = static_cast<QX_UINT32>(code(wv, v & 0x7FFFFFFFu, r));
    *sample = (v & ~((b ^ 1u) << p)) | half;
  };
  for (int s = 0; s < stripes; ++s) {
    const QX_UINT32* wrow = states + s * st;
    auto* srow = reinterpret_cast<QX_UINT32*>(samples + 4 * s * cols);
    for (QX_INT32 c = 0; c < cols; ++c) {
      const QX_UINT32 wv = wrow[c];
      const QX_UINT32 due = wv & all_due;
      if (!due) continue;
      QX_UINT32* sample = srow + c;
      if (due == all_due) {
        refine(wv, sample, 0);
        refine(wv, sample + cols, 1);
        refine(wv, sample + 2 * cols, 2);
        refine(wv, sample + 3 * cols, 3);
        continue;
      }
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r)
        if (wv & bit(19 + 3 * r)) refine(wv, sample + r * cols, r);
    }
  }
}

}  // namespace

void jk_block_decoder::significance_pass_mq(jk_block_data& block, int p) {
  mq_registers m{static_cast<QX_UINT64>(coder.a) << 48, coder.c, coder.t, coder.current};
  const QX_INT32 st = stride;
  const QX_BYTE* sig = sig_table;
  const bool is_causal = causal;
  jk_mq_state* cx = contexts;
  scan_significance(reinterpret_cast<QX_UINT32*>(block.context_buffer + 1 + stride),
                    block.sample_buffer, (block.size.y + 3) >> 2, columns, st,
                    [&](QX_UINT32* w, QX_UINT32& wv, QX_INT32* sample, int r, QX_UINT32 nbr)
                        JK_LAMBDA_INLINE {
                          if (mq_decode_even(cx[sig[nbr]], m))
                            mq_make_significant(w, wv, sample, r, p, is_causal, st, cx, m);
                        });
  coder.a = static_cast<QX_UINT32>(m.a >> 48);
  coder.c = m.c;
  coder.t = m.t;
  coder.current = m.cur;
}

void jk_block_decoder::refinement_pass_mq(jk_block_data& block, int p) {
  mq_registers m{static_cast<QX_UINT64>(coder.a) << 48, coder.c, coder.t, coder.current};
  jk_mq_state* cx = contexts;
  const QX_UINT32 refined_before = 4u << p;  // refinement planes lie below 30
  scan_refinement(reinterpret_cast<const QX_UINT32*>(block.context_buffer + 1 + stride),
                  block.sample_buffer, (block.size.y + 3) >> 2, columns, stride, p,
                  [&](QX_UINT32 wv, QX_UINT32 magnitude, int r) JK_LAMBDA_INLINE {
                    // 15 or 16 (with significant neighbours) the first time, 17 after that;
                    // computed, since the choice is as good as random in the lower planes.
                    // Refined before when the magnitude has a bit above plane p + 1.
                    const int neighbours = ((wv >> (3 * r)) & kNeighbourMask) != 0;
                    const int later = magnitude >= refined_before;
                    static_assert(kRefineContext == kFirstRefineContext + 2, "later refinements");
                    const int k = kFirstRefineContext + (neighbours | later) + later;
                    return mq_decode_even(cx[k], m);
                  });
  coder.a = static_cast<QX_UINT32>(m.a >> 48);
  coder.c = m.c;
  coder.t = m.t;
  coder.current = m.cur;
}

namespace {

// The raw (bypass) reader's state as locals of a pass (T.800 D.6, as jk_mq_decoder::raw_decode):
// the bits not yet delivered are the low t bits of c, the next one the highest of them.
struct raw_locals {
  QX_UINT32 c;
  int t;
  QX_BYTE* cur;
  QX_BYTE last;
};

// Appends bytes to c while there is room for one: 8 bits a byte, 7 after a 0xFF, and ones
// without moving when 0xFF is followed by a marker (byte of 0x90 or more).
JK_ALWAYS_INLINE void raw_fill(raw_locals& m) {
  while (m.t <= 24) {
    if (m.last == 0xFF) {
      if (*m.cur >= 0x90) {
        m.c = (m.c << 8) | 0xFFu;
        m.t += 8;
      } else {
        m.last = *m.cur++;
        m.c = (m.c << 7) | (m.last & 0x7Fu);
        m.t += 7;
      }
    } else {
      m.last = *m.cur++;
      m.c = (m.c << 8) | m.last;
      m.t += 8;
    }
  }
}

}  // namespace

void jk_block_decoder::significance_pass(jk_block_data& block, int p, bool raw) {
  if (!raw) {
    significance_pass_mq(block, p);
    return;
  }
  raw_locals m{static_cast<QX_UINT32>(coder.c), coder.t, coder.current, coder.last_byte};
  const QX_INT32 st = stride;
  const bool is_causal = causal;
  scan_significance(reinterpret_cast<QX_UINT32*>(block.context_buffer + 1 + stride),
                    block.sample_buffer, (block.size.y + 3) >> 2, columns, st,
                    [&](QX_UINT32* w, QX_UINT32& wv, QX_INT32* sample, int r, QX_UINT32)
                        JK_LAMBDA_INLINE {
                          // The significance bit, and the sign bit after it when it is 1, taken
                          // without a branch on the bit (as good as random in these planes). The
                          // sample is still 0 here, so it may be written either way.
                          if (m.t < 2) raw_fill(m);
                          const QX_UINT32 b = (m.c >> (m.t - 1)) & 1u;
                          const QX_UINT32 sign = (m.c >> (m.t - 2)) & b;
                          m.t -= static_cast<int>(1 + b);
                          const QX_UINT32 mask = 0u - b;
                          *sample = static_cast<QX_INT32>(((sign << 31) | (3u << (p - 1))) & mask);
                          mark_significant(w, wv, r, sign, is_causal, st, mask);
                        });
  coder.c = m.c;
  coder.t = m.t;
  coder.current = m.cur;
  coder.last_byte = m.last;
}

void jk_block_decoder::refinement_pass(jk_block_data& block, int p, bool raw) {
  if (!raw) {
    refinement_pass_mq(block, p);
    return;
  }
  raw_locals m{static_cast<QX_UINT32>(coder.c), coder.t, coder.current, coder.last_byte};
  const auto* states = reinterpret_cast<const QX_UINT32*>(block.context_buffer + 1 + stride);
  auto* samples = reinterpret_cast<QX_UINT32*>(block.sample_buffer);
  const int stripes = (block.size.y + 3) >> 2;
  const QX_INT32 cols = columns, st = stride;
  const QX_UINT32 half = bit(p - 1);
  const QX_UINT32 all_due = bit(19) | bit(22) | bit(25) | bit(28);
  // The rows of a column take their bits without a branch on which rows are due; a row not due
  // takes no bit and keeps its sample.
  auto row = [&](QX_UINT32 wv, QX_UINT32* sample, int r) JK_LAMBDA_INLINE {
    const QX_UINT32 due = (wv >> (19 + 3 * r)) & 1u;
    const QX_UINT32 b = static_cast<QX_UINT32>(m.c >> (m.t - 1)) & 1u;
    m.t -= static_cast<int>(due);
    const QX_UINT32 v = *sample;
    const QX_UINT32 refined = (v & ~((b ^ 1u) << p)) | half;
    *sample = v ^ ((v ^ refined) & (0u - due));
  };
  for (int s = 0; s < stripes; ++s) {
    const QX_UINT32* wrow = states + s * st;
    QX_UINT32* srow = samples + 4 * s * cols;
    for (QX_INT32 c = 0; c < cols; ++c) {
      const QX_UINT32 wv = wrow[c];
      if (!(wv & all_due)) continue;
      if (m.t < 4) raw_fill(m);
      QX_UINT32* sample = srow + c;
      row(wv, sample, 0);
      row(wv, sample + cols, 1);
      row(wv, sample + 2 * cols, 2);
      row(wv, sample + 3 * cols, 3);
    }
  }
  coder.c = m.c;
  coder.t = m.t;
  coder.current = m.cur;
  coder.last_byte = m.last;
}

namespace {

// True when every sample of a column is significant, visited by this plane's significance
// pass, or missing: the visited and sign bits of row r shifted onto its sigma bit 3r + 4.
JK_ALWAYS_INLINE bool all_rows_coded(QX_UINT32 w) {
  return ((w | (w >> 16) | (w >> 17)) & 0x2490u) == 0x2490u;
}

// A column's word after the cleanup pass: significant samples are due for refinement and the
// visited bits are cleared.
JK_ALWAYS_INLINE QX_UINT32 end_of_cleanup(QX_UINT32 w) {
  return (w | ((w & 0x2490u) << 15)) & 0xDB6FFFFFu;
}

}  // namespace

void jk_block_decoder::cleanup_pass(jk_block_data& block, int p) {
  mq_registers m{static_cast<QX_UINT64>(coder.a) << 48, coder.c, coder.t, coder.current};
  auto* states = reinterpret_cast<QX_UINT32*>(block.context_buffer + 1 + stride);
  const int stripes = (block.size.y + 3) >> 2;
  const QX_INT32 cols = columns, st = stride;
  const QX_BYTE* sig = sig_table;
  const bool is_causal = causal;
  jk_mq_state uniform_start;
  uniform_start.init(46, 0);
  for (int s = 0; s < stripes; ++s) {
    QX_UINT32* wrow = states + s * st;
    QX_INT32* column = block.sample_buffer + 4 * s * cols;
    for (QX_INT32 c = 0; c < cols; ++c, ++column) {
      QX_UINT32* w = wrow + c;
      QX_UINT32 wv = *w;  // written back once the column is coded
      int r = 0;
      if (wv == 0) {
        // Four empty columns in a row (words c and c + 3 zero imply c + 1 and c + 2 are too)
        // take four MPS decisions of 0 at once when no renormalisation can fall among them.
        jk_mq_state& run = contexts[kRunContext];
        if (c + 3 < cols && w[3] == 0 && !(run.p_bar_mps & 1)) {
          const QX_UINT32 four = (static_cast<QX_UINT32>(run.p_bar_mps) >> 8) * 4;
          const QX_UINT32 room = static_cast<QX_UINT32>(m.a >> 48) - 0x8000u;
          const QX_UINT32 high = static_cast<QX_UINT32>(m.c >> 48);
          if ((room < high ? room : high) >= four) {
            m.a -= static_cast<QX_UINT64>(four) << 48;
            m.c -= static_cast<QX_UINT64>(four) << 48;
            c += 3;
            column += 3;
            continue;
          }
        }
        if (!mq_decode_likely_mps(run, m)) continue;
        // The run position comes from a fresh uniform record each time.
        jk_mq_state uniform = uniform_start;
        r = mq_decode_even(uniform, m) << 1;
        uniform = uniform_start;
        r |= mq_decode_even(uniform, m);
        mq_make_significant(w, wv, column + r * cols, r, p, is_causal, st, contexts, m);
        ++r;
      } else if (all_rows_coded(wv)) {
        // Nothing left to code in this column (most columns of the lower planes).
        *w = end_of_cleanup(wv);
        continue;
      }
      for (; r < 4; ++r) {
        if (wv & (bit(3 * r + 4) | bit(20 + 3 * r) | bit(21 + 3 * r))) continue;
        QX_UINT32 nbr = (wv >> (3 * r)) & kNeighbourMask;
        if (mq_decode_likely_mps(contexts[sig[nbr]], m))
          mq_make_significant(w, wv, column + r * cols, r, p, is_causal, st, contexts, m);
      }
      *w = end_of_cleanup(wv);
    }
  }
  coder.a = static_cast<QX_UINT32>(m.a >> 48);
  coder.c = m.c;
  coder.t = m.t;
  coder.current = m.cur;
}

namespace {

// Replaces a word buffer that is smaller than `need` (its contents are not kept) by one of at
// least `minimum` words, so that buffers settle at a size that serves most blocks.
void grow_words(QX_INT32*& buffer, QX_INT32& capacity, QX_INT64 need, QX_INT32 minimum) {
  if (capacity >= need && buffer) return;
  if (buffer) QX_Free(buffer, 0);
  buffer = nullptr;
  capacity = 0;
  const QX_INT32 words = need > minimum ? static_cast<QX_INT32>(need) : minimum;
  buffer = static_cast<QX_INT32*>(QX_AllocateArray(words, 4, 0));
  if (!buffer) j2k_raise_core("Out of memory decoding a code-block.");
  capacity = words;
}

}  // namespace

bool jk_block_decoder::decode(jk_block_data& block) {
  const QX_INT32 rows = block.size.y;
  columns = block.size.x;
  if (rows < 0 || columns < 0 || rows > 0xFFFF || columns > 0xFFFF)
    j2k_raise_core("Illegal code-block dimensions.");
  QX_INT64 sample_need = static_cast<QX_INT64>((rows + 3) & ~3) * columns;
  stride = columns + 3;
  QX_INT64 context_need = static_cast<QX_INT64>(stride) * (((rows + 3) >> 2) + 2) + 1;
  if (sample_need > 0x1FFFFFFF || context_need > 0x1FFFFFFF)
    j2k_raise_core("Illegal code-block dimensions.");
  grow_words(block.sample_buffer, block.sample_capacity, sample_need, 4096);
  grow_words(block.context_buffer, block.context_capacity, context_need, 1600);
  QX_MemFill32(block.sample_buffer, 0, static_cast<QX_SIZE>(sample_need) * 4);
  QX_MemFill32(block.context_buffer, 0, static_cast<QX_SIZE>(context_need) * 4);
  int stripes = (rows + 3) >> 2;
  QX_INT32* states = block.context_buffer + 1 + stride;
  for (int s = 0; s < stripes; ++s)
    for (int k = 0; k < 3; ++k)
      states[s * stride + columns + k] = static_cast<QX_INT32>(kPaddingWord);
  if ((rows & 3) && stripes > 0) {
    QX_INT32* last = states + (stripes - 1) * stride;
    for (int c = 0; c < columns; ++c) last[c] = static_cast<QX_INT32>(kMissingRows[rows & 3]);
  }

  const int z = block.missing_msbs;
  if (z < 0 || block.num_passes < 0) j2k_raise_core("Illegal code-block header values.");
  if (3 * (block.K_max_prime - z) - 2 <= 0 || z >= 30 || rows == 0 || columns == 0) return true;
  int num_passes = block.num_passes;
  if (num_passes > 3 * (30 - z) - 2) num_passes = 3 * (30 - z) - 2;
  if (num_passes > block.pass_capacity || (num_passes > 0 && !block.pass_lengths))
    j2k_raise_core("Code-block holds more coding passes than its pass table.");

  switch (block.orientation) {
    case J2K_BAND_HL: sig_table = jk_sig_lut[1]; break;
    case J2K_BAND_HH: sig_table = jk_sig_lut[2]; break;
    default: sig_table = jk_sig_lut[0]; break;
  }
  causal = (block.modes & J2K_MODE_CAUSAL) != 0;
  const bool bypass = (block.modes & J2K_MODE_BYPASS) != 0;
  const bool restart = (block.modes & J2K_MODE_RESTART) != 0;
  const int p0 = 30 - z;

  QX_INT64 position = 0;
  int segment_end = 0;
  bool raw = false;
  // Any error leaves the decoder inactive and the bytes behind the segment as they were.
  try {
    for (int i = 0; i < num_passes; ++i) {
      const int type = (i + 2) % 3;  // 0 significance, 1 refinement, 2 cleanup
      const int p = p0 - (i + 2) / 3;
      if (i == segment_end) {
        coder.finish();
        int passes;
        if (restart) passes = 1;
        else if (bypass) passes = i < 10 ? 10 - i : (type == 0 ? 2 : 1);
        else passes = num_passes - i;
        if (i + passes > num_passes) passes = num_passes - i;
        raw = bypass && i >= 10 && type != 2;
        QX_INT64 bytes = 0;
        for (int k = i; k < i + passes; ++k) {
          if (block.pass_lengths[k] < 0) j2k_raise_core("Illegal code-block pass length.");
          bytes += block.pass_lengths[k];
        }
        if (!block.byte_buffer || position + bytes + 2 > block.byte_capacity)
          j2k_raise_core("Code-block pass lengths exceed the block's data.");
        coder.start(block.byte_buffer + position, static_cast<QX_INT32>(bytes), !raw);
        position += bytes;
        segment_end = i + passes;
      }
      if (i == 0 || (block.modes & J2K_MODE_RESET)) reset_contexts();
      if (type == 0) significance_pass(block, p, raw);
      else if (type == 1) refinement_pass(block, p, raw);
      else {
        cleanup_pass(block, p);
        if (block.modes & J2K_MODE_SEGMARK)
          for (int k = 0; k < 4; ++k) coder.decode_uniform();
      }
    }
  } catch (...) {
    coder.finish();
    throw;
  }
  coder.finish();
  return true;
}

// The arithmetic (MQ) decoder of JBIG2 and the integer and symbol ID decoders built on it.
#ifndef CODEC_JBIG2_JBIG2_ARITH_H_
#define CODEC_JBIG2_JBIG2_ARITH_H_

#include <cstdint>

#include "base/base_types.h"

#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_module_interface.h"

#if defined(__GNUC__)
#define JBIG2_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define JBIG2_LIKELY(condition) (condition)
#endif

// One adaptive context; arrays of them start cleared (MPS 0, state 0). The state index and the
// MPS share one byte, (I << 1) | MPS, so that a single table entry gives Qe and both successors
// and the 65536 contexts of a template-0 region take 64 KiB.
struct JBig2ArithCtx {
  uint8_t state = 0;
  int MPS() const { return state & 1; }
  int I() const { return state >> 1; }
};

// Qe of the MQ coder's 47 probability states.
inline constexpr uint16_t kJBig2Qe[47] = {
    0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
    0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
    0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
    0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};

// Next states after a more and a less probable symbol, and whether the latter swaps the symbols.
struct JBig2NextStates {
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switch_mps;
};
inline constexpr JBig2NextStates kJBig2NextStates[47] = {
    {1, 1, 1},   {2, 6, 0},   {3, 9, 0},   {4, 12, 0},  {5, 29, 0},  {38, 33, 0}, {7, 6, 1},
    {8, 14, 0},  {9, 14, 0},  {10, 14, 0}, {11, 17, 0}, {12, 18, 0}, {13, 20, 0}, {29, 21, 0},
    {15, 14, 1}, {16, 14, 0}, {17, 15, 0}, {18, 16, 0}, {19, 17, 0}, {20, 18, 0}, {21, 19, 0},
    {22, 19, 0}, {23, 20, 0}, {24, 21, 0}, {25, 22, 0}, {26, 23, 0}, {27, 24, 0}, {28, 25, 0},
    {29, 26, 0}, {30, 27, 0}, {31, 28, 0}, {32, 29, 0}, {33, 30, 0}, {34, 31, 0}, {35, 32, 0},
    {36, 33, 0}, {37, 34, 0}, {38, 35, 0}, {39, 36, 0}, {40, 37, 0}, {41, 38, 0}, {42, 39, 0},
    {43, 40, 0}, {44, 41, 0}, {45, 42, 0}, {45, 43, 0}, {46, 46, 0},
};

// What decoding in a context state needs: Qe (shifted to compare with C directly) and the
// context's next byte after either exchange.
struct JBig2Transition {
  uint32_t qe;
  uint8_t after[2];  // after a more probable, a less probable symbol
};
struct JBig2TransitionTable {
  JBig2Transition entries[256];
};
constexpr JBig2TransitionTable JBig2MakeTransitions() {
  JBig2TransitionTable table = {};
  for (int state = 0; state < 256; ++state) {
    // A byte that no decoding wrote (outside 0..93) behaves as state 0 with its MPS.
    const int index = state < 94 ? state >> 1 : 0;
    const int mps = state & 1;
    const JBig2NextStates& next = kJBig2NextStates[index];
    table.entries[state].qe = static_cast<uint32_t>(kJBig2Qe[index]) << 16;
    table.entries[state].after[0] = static_cast<uint8_t>(next.nmps << 1 | mps);
    table.entries[state].after[1] = static_cast<uint8_t>(next.nlps << 1 | (mps ^ next.switch_mps));
  }
  return table;
}
// Internal linkage: every user reaches the table at a fixed offset, not through a symbol table.
static constexpr JBig2TransitionTable kJBig2Transitions = JBig2MakeTransitions();

// The decoder's registers. A loop that decodes many pixels copies them into a local, where they
// stay in processor registers, and stores them back when it stops.
struct JBig2MQRegisters {
  uint32_t C;
  uint32_t A;  // A << 16, compared with C as it stands
  int32_t CT;
  uint32_t B;
  uint32_t position;  // of B in the data
  uint32_t size;
  const uint8_t* data;

  QX_ALWAYS_INLINE int Decode(JBig2ArithCtx* context) { return Decode(context->state, context); }

  // With the context's state already loaded: a caller that loads the states of both contexts
  // that the next pixel can have, before that pixel's neighbour is decoded, takes the load off
  // the path from one decision to the next. The state is stored only by an exchange.
  QX_ALWAYS_INLINE int Decode(uint32_t state, JBig2ArithCtx* context) {
    return Decode(state, kJBig2Transitions.entries[state].qe, context);
  }
  // And with its Qe loaded as well.
  QX_ALWAYS_INLINE int Decode(uint32_t state, uint32_t qe, JBig2ArithCtx* context) {
    const JBig2Transition& transition = kJBig2Transitions.entries[state];
    A -= qe;
    if (JBIG2_LIKELY((A & 0x80000000u) && C < A)) return static_cast<int>(state & 1);
    // An exchange: the less probable symbol is decoded when the comparisons agree. Both halves are
    // computed and selected, since the outcome is what the data cannot predict.
    const bool below = C < A;
    const bool lps = below == (A < qe);
    // Masks, not conditions: the compiler would turn a selection back into a branch.
    const uint32_t keep = 0u - static_cast<uint32_t>(below);
    C -= A & ~keep;
    A = (A & keep) | (qe & ~keep);
    context->state = transition.after[lps];
    const int shifts = __builtin_clz(A);  // A is at least Qe, so 1 to 15
    if (JBIG2_LIKELY(shifts <= CT)) {
      A <<= shifts;
      C <<= shifts;
      CT -= shifts;
    } else {
      RenormWithByteIn(shifts);
    }
    return static_cast<int>(state & 1) ^ static_cast<int>(lps);
  }

  // The shifts of RENORMD when they outrun CT: a byte comes in on the way.
  QX_ALWAYS_INLINE void RenormWithByteIn(int shifts) {
    do {
      if (CT == 0) ByteIn();
      const int step = shifts < CT ? shifts : CT;
      A <<= step;
      C <<= step;
      CT -= step;
      shifts -= step;
    } while (shifts > 0);
  }

  QX_ALWAYS_INLINE void ByteIn() {
    if (B == 0xFF) {
      // A byte after 0xFF carries 7 bits; 0x90 and above make a marker, which stops the input.
      if (position + 1 < size && data[position + 1] < 0x90) {
        ++position;
        B = data[position];
        C += 0xFE00 - (B << 9);
        CT = 7;
      } else {
        CT = 8;
      }
    } else {
      if (position < size) ++position;
      B = position < size ? data[position] : 0xFF;
      C += 0xFF00 - (B << 8);
      CT = 8;
    }
  }
};

class CJBig2_MQDecoder {
 public:
  // Runs INITDEC at the stream's byte position; decoding advances that position.
  CJBig2_MQDecoder(CJBig2_Module* module, CJBig2_DataStream* stream);

  CJBig2_Module* module() const { return module_; }
  int Decode(JBig2ArithCtx* context) {
    JBig2MQRegisters registers = Load();
    const int bit = registers.Decode(context);
    Store(registers);
    return bit;
  }

  // A loop that decodes many pixels loads the registers into a local and stores them when it
  // stops; the stream's position follows at the store.
  JBig2MQRegisters Load() const {
    return {C_, A_, CT_, B_, stream_->byte_position(), stream_->size(), stream_->data()};
  }
  void Store(const JBig2MQRegisters& registers) {
    C_ = registers.C;
    A_ = registers.A;
    CT_ = registers.CT;
    B_ = registers.B;
    if (registers.position != stream_->byte_position()) {
      stream_->Skip(registers.position - stream_->byte_position());
    }
  }

 private:
  CJBig2_Module* module_;
  uint32_t B_ = 0;
  uint32_t C_ = 0;
  uint32_t A_ = 0;
  int32_t CT_ = 0;
  CJBig2_DataStream* stream_;
};

class CJBig2_IntegerDecoder {
 public:
  explicit CJBig2_IntegerDecoder(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  // 0 with the value, 1 for out-of-band (the value is then 0).
  int Decode(CJBig2_MQDecoder* decoder, int32_t* value);

 private:
  CJBig2_Module* module_;
  JBig2ArithCtx contexts_[512];
};

class CJBig2_SymbolIdDecoder {
 public:
  // Without contexts (an allocation failure) every decode fails.
  CJBig2_SymbolIdDecoder(CJBig2_Module* module, uint8_t code_length);
  ~CJBig2_SymbolIdDecoder();
  CJBig2_SymbolIdDecoder(const CJBig2_SymbolIdDecoder&) = delete;
  CJBig2_SymbolIdDecoder& operator=(const CJBig2_SymbolIdDecoder&) = delete;
  CJBig2_Module* module() const { return module_; }
  int Decode(CJBig2_MQDecoder* decoder, uint32_t* value);

 private:
  CJBig2_Module* module_;
  JBig2ArithCtx* contexts_;
  uint8_t code_length_;
};

#endif  // CODEC_JBIG2_JBIG2_ARITH_H_

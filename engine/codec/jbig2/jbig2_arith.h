// The arithmetic (MQ) decoder of JBIG2 and the integer and symbol ID decoders built on it.
#ifndef CODEC_JBIG2_JBIG2_ARITH_H_
#define CODEC_JBIG2_JBIG2_ARITH_H_

#include <cstdint>

#include "base/base_types.h"

#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_module_interface.h"

// One adaptive context; arrays of them start cleared (MPS 0, state 0). Two bytes, so that the
// 65536 contexts of a template-0 region stay close in the cache.
struct JBig2ArithCtx {
  uint8_t MPS = 0;
  uint8_t I = 0;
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

class CJBig2_MQDecoder {
 public:
  // Runs INITDEC at the stream's byte position; decoding advances that position.
  CJBig2_MQDecoder(CJBig2_Module* module, CJBig2_DataStream* stream);

  CJBig2_Module* module() const { return module_; }
  // Every step is inline: a region decoder copies the decoder into a local for a row, where its
  // registers stay in the processor's while the row's pixels and contexts are written.
  QX_ALWAYS_INLINE int Decode(JBig2ArithCtx* context) {
    if (context->I >= 47) context->I = 0;
    const uint32_t qe = kJBig2Qe[context->I];
    A_ -= qe;
    if ((C_ >> 16) < A_ && (A_ & 0x8000)) return context->MPS;
    return DecodeRest(context, qe);
  }

 private:
  int DecodeRest(JBig2ArithCtx* context, uint32_t qe);
  void ByteIn();
  void RenormD();

  CJBig2_Module* module_;
  uint8_t B_ = 0;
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

// The decision after A has been reduced by Qe, where the common case did not apply.
QX_ALWAYS_INLINE int CJBig2_MQDecoder::DecodeRest(JBig2ArithCtx* context, uint32_t qe) {
  const JBig2NextStates& next = kJBig2NextStates[context->I];
  int D;
  if ((C_ >> 16) < A_) {
    if (A_ < qe) {
      D = 1 - context->MPS;
      if (next.switch_mps) context->MPS = static_cast<uint8_t>(1 - context->MPS);
      context->I = next.nlps;
    } else {
      D = context->MPS;
      context->I = next.nmps;
    }
  } else {
    C_ -= A_ << 16;
    if (A_ < qe) {
      A_ = qe;
      D = context->MPS;
      context->I = next.nmps;
    } else {
      A_ = qe;
      D = 1 - context->MPS;
      if (next.switch_mps) context->MPS = static_cast<uint8_t>(1 - context->MPS);
      context->I = next.nlps;
    }
  }
  RenormD();
  return D;
}

QX_ALWAYS_INLINE void CJBig2_MQDecoder::ByteIn() {
  if (B_ == 0xFF) {
    uint8_t next = stream_->NextByteOr0xFF();
    if (stream_->HasNextByte() && next < 0x90) {
      stream_->Skip(1);
      B_ = next;
      C_ += 0xFE00 - (static_cast<uint32_t>(B_) << 9);
      CT_ = 7;
    } else {
      CT_ = 8;
    }
  } else {
    stream_->Skip(1);
    B_ = stream_->CurrentByteOr0xFF();
    C_ += 0xFF00 - (static_cast<uint32_t>(B_) << 8);
    CT_ = 8;
  }
}

// Shifts until A's top bit is set, taking in a byte whenever the bit count runs out: the shifts
// between two byte inputs are made at once.
QX_ALWAYS_INLINE void CJBig2_MQDecoder::RenormD() {
  int shifts = 0;
  while (shifts < 16 && !((A_ << shifts) & 0x8000)) ++shifts;
  do {
    if (CT_ == 0) ByteIn();
    const int step = shifts < CT_ ? shifts : CT_;
    A_ <<= step;
    C_ <<= step;
    CT_ -= step;
    shifts -= step;
  } while (shifts > 0);
}

#endif  // CODEC_JBIG2_JBIG2_ARITH_H_

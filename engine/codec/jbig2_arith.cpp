/*
 * Implements the MQ arithmetic decoder and the integer and symbol ID decoders built on it. The
 * decoder keeps the interval A, the code register C, the count CT of bits left in C and the last
 * byte B; ByteIn refills C from the stream and RenormD shifts until A's top bit is set. Each
 * context holds its more probable symbol and a state index into kNextStates and kJBig2Qe.
 */
#include "codec/jbig2_arith.h"

#include "codec/jbig2_data_stream.h"

namespace {

// Next states after a more and a less probable symbol, and whether the latter swaps the symbols;
// Qe is kJBig2Qe.
struct NextStates {
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switch_mps;
};

// Indexed by a context's I, like kJBig2Qe; every next state stays within 0 to 46.
constexpr NextStates kNextStates[47] = {
    {1, 1, 1},   {2, 6, 0},   {3, 9, 0},   {4, 12, 0},  {5, 29, 0},  {38, 33, 0}, {7, 6, 1},
    {8, 14, 0},  {9, 14, 0},  {10, 14, 0}, {11, 17, 0}, {12, 18, 0}, {13, 20, 0}, {29, 21, 0},
    {15, 14, 1}, {16, 14, 0}, {17, 15, 0}, {18, 16, 0}, {19, 17, 0}, {20, 18, 0}, {21, 19, 0},
    {22, 19, 0}, {23, 20, 0}, {24, 21, 0}, {25, 22, 0}, {26, 23, 0}, {27, 24, 0}, {28, 25, 0},
    {29, 26, 0}, {30, 27, 0}, {31, 28, 0}, {32, 29, 0}, {33, 30, 0}, {34, 31, 0}, {35, 32, 0},
    {36, 33, 0}, {37, 34, 0}, {38, 35, 0}, {39, 36, 0}, {40, 37, 0}, {41, 38, 0}, {42, 39, 0},
    {43, 40, 0}, {44, 41, 0}, {45, 42, 0}, {45, 43, 0}, {46, 46, 0},
};

}  // namespace

CJBig2_MQDecoder::CJBig2_MQDecoder(CJBig2_Module* module, CJBig2_DataStream* stream)
    : module_(module), stream_(stream) {
  B_ = stream_->CurrentByteOr0xFF();
  C_ = static_cast<uint32_t>(B_ ^ 0xFF) << 16;
  ByteIn();
  C_ <<= 7;
  CT_ -= 7;
  A_ = 0x8000;
}

void CJBig2_MQDecoder::ByteIn() {
  // After 0xFF, a next byte below 0x90 is taken with 7 bits; otherwise, or at the end, the stream
  // stays put and CT becomes 8 without new bits.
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
void CJBig2_MQDecoder::RenormD() {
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

// The decision after A has been reduced by Qe, where the inline case did not apply.
int CJBig2_MQDecoder::DecodeRest(JBig2ArithCtx* context, uint32_t qe) {
  const NextStates& next = kNextStates[context->I];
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

// The context index starts at 1 and holds the bits read so far; once above 256 it keeps bit 8 plus
// the low 8 bits, staying below 512.
int CJBig2_IntegerDecoder::Decode(CJBig2_MQDecoder* decoder, int32_t* value) {
  uint32_t prev = 1;
  auto next_bit = [&]() {
    int d = decoder->Decode(&contexts_[prev]);
    prev = prev < 256 ? ((prev << 1) | static_cast<uint32_t>(d))
                      : ((((prev << 1) | static_cast<uint32_t>(d)) & 511) | 256);
    return d;
  };
  int sign = next_bit();
  int bits;
  uint32_t offset;
  if (!next_bit()) {
    // Each offset is the previous one plus the previous range's size: 0+4=4, 4+16=20, 20+64=84,
    // 84+256=340, 340+4096=4436.
    bits = 2; offset = 0;
  } else if (!next_bit()) {
    bits = 4; offset = 4;
  } else if (!next_bit()) {
    bits = 6; offset = 20;
  } else if (!next_bit()) {
    bits = 8; offset = 84;
  } else if (!next_bit()) {
    bits = 12; offset = 340;
  } else {
    bits = 32; offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint32_t>(next_bit());
  // A 32-bit field can only carry values that fit an int32 once the offset is added.
  v += offset;
  // A negative zero is the out-of-band value.
  if (sign && v == 0) {
    *value = 0;
    return 1;
  }
  int32_t magnitude = static_cast<int32_t>(v & 0x7FFFFFFF);
  *value = sign ? -magnitude : magnitude;
  return 0;
}

CJBig2_SymbolIdDecoder::CJBig2_SymbolIdDecoder(CJBig2_Module* module, uint8_t code_length)
    : module_(module), code_length_(code_length) {
  contexts_ = code_length <= 30
                  ? JBig2_NewArray<JBig2ArithCtx>(module, uint32_t{1} << code_length)
                  : nullptr;
}

CJBig2_SymbolIdDecoder::~CJBig2_SymbolIdDecoder() {
  if (contexts_) module_->JBig2_Free(contexts_);
}

int CJBig2_SymbolIdDecoder::Decode(CJBig2_MQDecoder* decoder, uint32_t* value) {
  if (!contexts_) return -1;
  uint32_t prev = 1;
  for (uint8_t i = 0; i < code_length_; ++i) {
    prev = (prev << 1) | static_cast<uint32_t>(decoder->Decode(&contexts_[prev]));
  }
  *value = prev - (uint32_t{1} << code_length_);
  return 0;
}

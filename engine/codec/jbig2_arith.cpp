#include "codec/jbig2_arith.h"

#include "codec/jbig2_data_stream.h"

namespace {

struct QeEntry {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t switch_mps;
};

// The probability estimation table of the MQ coder.
constexpr QeEntry kQeTable[47] = {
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
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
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

void CJBig2_MQDecoder::RenormD() {
  do {
    if (CT_ == 0) ByteIn();
    A_ <<= 1;
    C_ <<= 1;
    --CT_;
  } while ((A_ & 0x8000) == 0);
}

int CJBig2_MQDecoder::Decode(JBig2ArithCtx* context) {
  if (context->I >= 47) context->I = 0;
  const QeEntry& entry = kQeTable[context->I];
  int D;
  A_ -= entry.qe;
  if ((C_ >> 16) < A_) {
    if (A_ & 0x8000) return static_cast<int>(context->MPS);
    if (A_ < entry.qe) {
      D = 1 - static_cast<int>(context->MPS);
      if (entry.switch_mps) context->MPS = 1 - context->MPS;
      context->I = entry.nlps;
    } else {
      D = static_cast<int>(context->MPS);
      context->I = entry.nmps;
    }
  } else {
    C_ -= A_ << 16;
    if (A_ < entry.qe) {
      A_ = entry.qe;
      D = static_cast<int>(context->MPS);
      context->I = entry.nmps;
    } else {
      A_ = entry.qe;
      D = 1 - static_cast<int>(context->MPS);
      if (entry.switch_mps) context->MPS = 1 - context->MPS;
      context->I = entry.nlps;
    }
  }
  RenormD();
  return D;
}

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

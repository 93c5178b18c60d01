/*
 * Implements the MQ decoder's start-up and the two decoders built on it. CJBig2_MQDecoder keeps
 * its registers in members and decodes on a loaded copy. The integer and symbol ID decoders each
 * own adaptive contexts and call the MQ decoder once per bit, using the bits read so far as the
 * context index.
 */
#include "codec/jbig2/jbig2_arith.h"

#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_result.h"

CJBig2_MQDecoder::CJBig2_MQDecoder(CJBig2_Module* module, CJBig2_DataStream* stream)
    : module_(module), stream_(stream) {
  JBig2MQRegisters registers = Load();
  registers.B = stream_->CurrentByteOr0xFF();
  registers.C = (registers.B ^ 0xFF) << 16;
  registers.CT = 0;
  registers.ByteIn();
  registers.C <<= 7;
  registers.CT -= 7;
  // A is kept shifted left by 16, as the register comparisons with C expect.
  registers.A = 0x8000u << 16;
  Store(registers);
}

int CJBig2_IntegerDecoder::Decode(CJBig2_MQDecoder* decoder, int32_t* value) {
  uint32_t prev = 1;
  auto next_bit = [&]() {
    int d = decoder->Decode(&contexts_[prev]);
    // Past 256 the index keeps its low eight bits with bit 8 set, so it stays within the 512
    // contexts.
    prev = prev < 256 ? ((prev << 1) | static_cast<uint32_t>(d))
                      : ((((prev << 1) | static_cast<uint32_t>(d)) & 511) | 256);
    return d;
  };
  int sign = next_bit();
  int bits;
  uint32_t offset;
  // The prefixes give abutting ranges: 0 gives 0..3, 10 gives 4..19, 110 gives 20..83, then
  // 84..339 and 340..4435, and finally a 32-bit field from 4436.
  if (!next_bit()) {
    bits = 2;
    offset = 0;
  } else if (!next_bit()) {
    bits = 4;
    offset = 4;
  } else if (!next_bit()) {
    bits = 6;
    offset = 20;
  } else if (!next_bit()) {
    bits = 8;
    offset = 84;
  } else if (!next_bit()) {
    bits = 12;
    offset = 340;
  } else {
    bits = 32;
    offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | static_cast<uint32_t>(next_bit());
  // A 32-bit field can only carry values that fit an int32 once the offset is added.
  v += offset;
  // A negative zero is the out-of-band result.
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
  contexts_ = code_length <= 30 ? JBig2_NewArray<JBig2ArithCtx>(module, uint32_t{1} << code_length)
                                : nullptr;
}

CJBig2_SymbolIdDecoder::~CJBig2_SymbolIdDecoder() {
  if (contexts_) module_->JBig2_Free(contexts_);
}

int CJBig2_SymbolIdDecoder::Decode(CJBig2_MQDecoder* decoder, uint32_t* value) {
  if (!contexts_) return JBIG2_ERROR_FAILED;
  uint32_t prev = 1;
  for (uint8_t i = 0; i < code_length_; ++i) {
    prev = (prev << 1) | static_cast<uint32_t>(decoder->Decode(&contexts_[prev]));
  }
  *value = prev - (uint32_t{1} << code_length_);
  return 0;
}

// The arithmetic (MQ) decoder of JBIG2 and the integer and symbol ID decoders built on it.
#ifndef CODEC_JBIG2_ARITH_H_
#define CODEC_JBIG2_ARITH_H_

#include <cstdint>

#include "codec/jbig2_module_interface.h"

class CJBig2_DataStream;

// One adaptive context; arrays of them start cleared (MPS 0, state 0).
struct JBig2ArithCtx {
  uint32_t MPS = 0;
  uint32_t I = 0;
};

class CJBig2_MQDecoder {
 public:
  // Runs INITDEC at the stream's byte position; decoding advances that position.
  CJBig2_MQDecoder(CJBig2_Module* module, CJBig2_DataStream* stream);

  CJBig2_Module* module() const { return module_; }
  int Decode(JBig2ArithCtx* context);

 private:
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

#endif  // CODEC_JBIG2_ARITH_H_

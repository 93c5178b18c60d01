// The arithmetic (MQ) decoder of JBIG2 and the integer and symbol ID decoders built on it.
#ifndef CODEC_JBIG2_ARITH_H_
#define CODEC_JBIG2_ARITH_H_

#include <cstdint>

#include "codec/jbig2_module_interface.h"

class CJBig2_DataStream;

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

class CJBig2_MQDecoder {
 public:
  // Runs INITDEC at the stream's byte position; decoding advances that position.
  CJBig2_MQDecoder(CJBig2_Module* module, CJBig2_DataStream* stream);

  CJBig2_Module* module() const { return module_; }
  // The decision's common case (a more probable symbol without renormalisation) is inline: it is
  // taken for most pixels of a region.
  int Decode(JBig2ArithCtx* context) {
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

#endif  // CODEC_JBIG2_ARITH_H_

// The JBIG2 fuzz targets' module: it refuses any one allocation above a cap, as the other image
// harnesses cap pixels. A huge legal bitmap only costs time (the decoder bounds what a file may
// declare by its page and by one bitmap's size); the failure paths it takes instead are fuzzed too.
#ifndef FUZZ_JBIG2_FUZZ_MODULE_H_
#define FUZZ_JBIG2_FUZZ_MODULE_H_

#include <cstdint>

#include "codec/jbig2_module.h"

class CappedJbig2Module : public CCodec_Jbig2Module {
 public:
  static constexpr uint64_t kMaxBlock = 1u << 18;

  void* JBig2_Malloc(uint32_t size) override {
    return size > kMaxBlock ? nullptr : CCodec_Jbig2Module::JBig2_Malloc(size);
  }
  void* JBig2_Malloc2(uint32_t a, uint32_t b) override {
    return uint64_t{a} * b > kMaxBlock ? nullptr : CCodec_Jbig2Module::JBig2_Malloc2(a, b);
  }
  void* JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) override {
    return uint64_t{a} * b * c > kMaxBlock ? nullptr : CCodec_Jbig2Module::JBig2_Malloc3(a, b, c);
  }
  void* JBig2_Realloc(void* pointer, uint32_t size) override {
    return size > kMaxBlock ? nullptr : CCodec_Jbig2Module::JBig2_Realloc(pointer, size);
  }
};

#endif  // FUZZ_JBIG2_FUZZ_MODULE_H_

// The JBIG2 fuzz targets' module: it refuses allocations above a cap, one at a time and all of a
// decode together, as the other image harnesses cap pixels. A huge legal bitmap only costs time
// (the decoder bounds what a file may declare by its page and by one bitmap's size); the failure
// paths taken instead are fuzzed too.
#ifndef FUZZ_JBIG2_FUZZ_MODULE_H_
#define FUZZ_JBIG2_FUZZ_MODULE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/stream_interfaces.h"
#include "codec/jbig2/jbig2_module.h"

// The fuzz input as the file a JBIG2 file decode reads.
class FuzzFile final : public IQX_FileRead {
 public:
  FuzzFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void Release() override {}
  bool AtEnd() override { return true; }
  int Position() override { return 0; }
  int ReadNext(void*, int) override { return 0; }
  int Size() override { return static_cast<int>(size_); }
  bool SetRange(int, int) override { return false; }
  void ClearRange() override {}
  bool ReadAt(void* buffer, int offset, int n) override {
    if (offset < 0 || n < 0 || static_cast<size_t>(offset) + n > size_) return false;
    std::memcpy(buffer, data_ + offset, n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class CappedJbig2Module : public CCodec_Jbig2Module {
 public:
  // Any one block, and all blocks of one decode together (every decoded pixel lives in one).
  static constexpr uint64_t kMaxBlock = 1u << 15;
  static constexpr uint64_t kMaxTotal = 1u << 17;

  void* JBig2_Malloc(uint32_t size) override {
    return Take(size) ? CCodec_Jbig2Module::JBig2_Malloc(size) : nullptr;
  }
  void* JBig2_Malloc2(uint32_t a, uint32_t b) override {
    return Take(uint64_t{a} * b) ? CCodec_Jbig2Module::JBig2_Malloc2(a, b) : nullptr;
  }
  void* JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) override {
    return Take(uint64_t{a} * b * c) ? CCodec_Jbig2Module::JBig2_Malloc3(a, b, c) : nullptr;
  }
  void* JBig2_Realloc(void* pointer, uint32_t size) override {
    return Take(size) ? CCodec_Jbig2Module::JBig2_Realloc(pointer, size) : nullptr;
  }

 private:
  bool Take(uint64_t bytes) {
    if (bytes > kMaxBlock || total_ + bytes > kMaxTotal) return false;
    total_ += bytes;
    return true;
  }
  uint64_t total_ = 0;
};

#endif  // FUZZ_JBIG2_FUZZ_MODULE_H_

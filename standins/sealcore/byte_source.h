// Read access to a document's bytes, in memory or in a file, so that the inspection reads only the
// parts it needs and a large file is never held whole.
#ifndef SEALSUITE_SEALCORE_BYTE_SOURCE_H
#define SEALSUITE_SEALCORE_BYTE_SOURCE_H

#include <algorithm>
#include <cstdint>
#include <string>

namespace sealcore {

constexpr uint64_t kNotFound = ~uint64_t{0};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // The count bytes at offset, fewer only where the source ends; false when they cannot be read.
  virtual bool Read(uint64_t offset, size_t count, std::string& out) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, size_t count, std::string& out) const override {
    out =
        offset < bytes_.size() ? bytes_.substr(static_cast<size_t>(offset), count) : std::string();
    return true;
  }

 private:
  const std::string& bytes_;
};

}  // namespace sealcore

#endif

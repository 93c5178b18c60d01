// Shared pieces of the JBIG2 tests: a module to allocate through, segment builders and the
// fixtures written by make_jbig2_fixtures.py.
#ifndef CODEC_TESTS_JBIG2_TEST_SUPPORT_H_
#define CODEC_TESTS_JBIG2_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/stream_interfaces.h"
#include "codec/jbig2/jbig2_module.h"

namespace jbig2_test {

using Bytes = std::vector<uint8_t>;

// A module whose allocations are counted, so that tests can see that nothing leaks.
class CountingModule : public CCodec_Jbig2Module {
 public:
  void* JBig2_Malloc(uint32_t size) override;
  void* JBig2_Malloc2(uint32_t a, uint32_t b) override;
  void* JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) override;
  void JBig2_Free(void* pointer) override;
  void JBig2_Error(const char* format, ...) override;
  int live = 0;
  std::string last_error;
};

class BytesFile final : public IQX_FileRead {
 public:
  explicit BytesFile(Bytes data) : data_(std::move(data)) {}
  void Release() override {}
  bool AtEnd() override { return position_ >= data_.size(); }
  int Position() override { return static_cast<int>(position_); }
  int ReadNext(void* buffer, int n) override;
  int Size() override { return static_cast<int>(data_.size()); }
  bool SetRange(int, int) override { return false; }
  void ClearRange() override {}
  bool ReadAt(void* buffer, int offset, int n) override;

 private:
  Bytes data_;
  size_t position_ = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // one per pixel, 1 = black
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct GenericFixture {
  std::string name;
  int width = 0;
  int height = 0;
  int gbtemplate = 0;
  int tpgdon = 0;
};

std::vector<GenericFixture> GenericFixtures();
std::string FixturePath(const std::string& name);
bool ReadFile(const std::string& path, Bytes* data);
// Binary PBM (P4) as written by Pillow.
bool ReadPbm(const std::string& path, Image* image);
// Rows with 1 = black or (inverted) 1 = white.
Image FromRows(const uint8_t* rows, int width, int height, int pitch, bool ones_are_white);

// Segment header with 1-byte page association and no referred-to segments.
Bytes Segment(uint32_t number, uint8_t type, const Bytes& data, uint8_t page = 1);
Bytes PageInfo(uint32_t width, uint32_t height, bool default_black = false, uint16_t striping = 0);
void Append(Bytes* to, const Bytes& more);
void Put32(Bytes* to, uint32_t value);

}  // namespace jbig2_test

#endif  // CODEC_TESTS_JBIG2_TEST_SUPPORT_H_

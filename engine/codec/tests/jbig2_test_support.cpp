/*
 * Helpers for the JBIG2 tests: a module subclass that counts live allocations and keeps the last
 * error message, and an in-memory file the decoder reads from. It also provides loaders for the
 * fixture manifest and binary PBM reference images, and a converter from packed bit rows to one
 * byte per pixel. Byte builders emit big-endian segment headers and page information data, so
 * tests can assemble JBIG2 streams by hand.
 */
#include "jbig2_test_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace jbig2_test {

void* CountingModule::JBig2_Malloc(uint32_t size) {
  // Only successful allocations are counted, so a null return leaves live unchanged. A matching
  // JBig2_Free brings the count back to zero.
  void* p = CCodec_Jbig2Module::JBig2_Malloc(size);
  if (p) ++live;
  return p;
}

void* CountingModule::JBig2_Malloc2(uint32_t a, uint32_t b) {
  void* p = CCodec_Jbig2Module::JBig2_Malloc2(a, b);
  if (p) ++live;
  return p;
}

void* CountingModule::JBig2_Malloc3(uint32_t a, uint32_t b, uint32_t c) {
  void* p = CCodec_Jbig2Module::JBig2_Malloc3(a, b, c);
  if (p) ++live;
  return p;
}

void CountingModule::JBig2_Free(void* pointer) {
  // Freeing null is not counted, matching the allocation side where null results are not counted
  // either.
  if (pointer) --live;
  CCodec_Jbig2Module::JBig2_Free(pointer);
}

void CountingModule::JBig2_Error(const char* format, ...) {
  // vsnprintf truncates messages longer than 511 characters. last_error keeps only the most recent
  // message.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  last_error = text;
}

int BytesFile::ReadNext(void* buffer, int n) {
  // The inner min clamps the position so the subtraction cannot wrap. At or past the end the count
  // is 0. Example: 10 bytes, position 8, n 5 gives 2 bytes.
  size_t count = std::min(static_cast<size_t>(n), data_.size() - std::min(position_, data_.size()));
  std::memcpy(buffer, data_.data() + position_, count);
  position_ += count;
  return static_cast<int>(count);
}

bool BytesFile::ReadAt(void* buffer, int offset, int n) {
  // Reads that would end past the data are rejected, for example offset 8 with n 5 on 10 bytes.
  // ReadAt does not move the position used by ReadNext.
  if (offset < 0 || n < 0 || static_cast<size_t>(offset) + n > data_.size()) return false;
  std::memcpy(buffer, data_.data() + offset, n);
  return true;
}

std::string FixturePath(const std::string& name) {
  return std::string(JBIG2_FIXTURE_DIR) + "/" + name;
}

bool ReadFile(const std::string& path, Bytes* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<GenericFixture> GenericFixtures() {
  std::vector<GenericFixture> fixtures;
  // Each record is a name, width, height, template and TPGDON value separated by whitespace.
  // Reading stops at the first record that fails to parse.
  std::ifstream in(FixturePath("manifest.txt"));
  GenericFixture f;
  while (in >> f.name >> f.width >> f.height >> f.gbtemplate >> f.tpgdon) fixtures.push_back(f);
  return fixtures;
}

bool ReadPbm(const std::string& path, Image* image) {
  Bytes data;
  if (!ReadFile(path, &data)) return false;
  size_t pos = 0;
  // token skips '#' comments up to the end of the line, then skips whitespace. It returns the next
  // run of non-space bytes, or an empty string at the end of the data.
  auto token = [&]() {
    std::string t;
    while (pos < data.size()) {
      char c = static_cast<char>(data[pos]);
      if (c == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  if (token() != "P4") return false;
  image->width = std::stoi(token());
  image->height = std::stoi(token());
  ++pos;  // the single whitespace byte before the raster
  // Rows are padded to whole bytes: width 10 gives 2 bytes per row.
  int row_bytes = (image->width + 7) / 8;
  if (data.size() < pos + static_cast<size_t>(row_bytes) * image->height) return false;
  image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      uint8_t byte = data[pos + static_cast<size_t>(y) * row_bytes + x / 8];
      // Bits are taken most significant first, so pixel x is bit 7 - x%8 of byte x/8. In PBM a 1
      // bit already means black.
      image->pixels[static_cast<size_t>(y) * image->width + x] = (byte >> (7 - x % 8)) & 1;
    }
  }
  return true;
}

Image FromRows(const uint8_t* rows, int width, int height, int pitch, bool ones_are_white) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // pitch may exceed the packed row width. With ones_are_white each bit is inverted, so the
      // result still uses 1 = black.
      int bit = (rows[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1;
      image.pixels[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(ones_are_white ? !bit : bit);
    }
  }
  return image;
}

void Append(Bytes* to, const Bytes& more) { to->insert(to->end(), more.begin(), more.end()); }

void Put32(Bytes* to, uint32_t value) {
  // Big-endian: 0x01020304 is pushed as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) to->push_back(static_cast<uint8_t>(value >> shift));
}

// The layout is a 4-byte number, the type byte, a zero byte for no referred-to segments, the
// 1-byte page, a 4-byte data length, then the data itself.
Bytes Segment(uint32_t number, uint8_t type, const Bytes& data, uint8_t page) {
  Bytes out;
  Put32(&out, number);
  out.push_back(type);
  out.push_back(0);
  out.push_back(page);
  Put32(&out, static_cast<uint32_t>(data.size()));
  Append(&out, data);
  return out;
}

// The data is width, height, two zero 4-byte fields, a flags byte where 4 marks default black,
// then the 2-byte striping field: 19 bytes in all.
Bytes PageInfo(uint32_t width, uint32_t height, bool default_black, uint16_t striping) {
  Bytes out;
  Put32(&out, width);
  Put32(&out, height);
  Put32(&out, 0);
  Put32(&out, 0);
  out.push_back(default_black ? 4 : 0);
  out.push_back(static_cast<uint8_t>(striping >> 8));
  out.push_back(static_cast<uint8_t>(striping));
  return out;
}

}  // namespace jbig2_test

// Builders of JP2 boxes for the tests, and a reader that runs a JP2 header box through the decoder.
#ifndef JPX_TESTS_JP2_TEST_BOXES_H_
#define JPX_TESTS_JP2_TEST_BOXES_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "jpx/j2k_compressed_source.h"
#include "jpx/jp2_family_src.h"
#include "jpx/jp2_header_boxes.h"

namespace jp2test {

using Bytes = std::vector<uint8_t>;

// Writes big-endian, so 0x0102 becomes 00 00 01 02.
inline void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// Writes only the low 16 bits, big-endian; higher bits are dropped.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The length field counts the 8-byte box header, so a 4-byte payload gives length 12; type must
// point at 4 readable characters.
inline Bytes Box(const char* type, const Bytes& payload) {
  Bytes b;
  Put32(b, static_cast<uint32_t>(payload.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// Payload is height, width, a 16-bit component count, the depth byte, the compression byte (7
// unless given) and two zero flag bytes: 14 bytes, 22 with the box header.
inline Bytes Ihdr(uint32_t h, uint32_t w, uint32_t nc, uint8_t bpc, uint8_t c = 7) {
  Bytes p;
  Put32(p, h);
  Put32(p, w);
  Put16(p, nc);
  p.push_back(bpc);
  p.push_back(c);
  p.push_back(0);
  p.push_back(0);
  return Box("ihdr", p);
}
// Method byte 1 (enumerated), then two zero bytes for precedence and approximation, the space, and
// any extra parameter words in order.
inline Bytes ColrEnum(uint32_t space, std::initializer_list<uint32_t> ep = {}) {
  Bytes p = {1, 0, 0};
  Put32(p, space);
  for (uint32_t v : ep) Put32(p, v);
  return Box("colr", p);
}
// The method byte is whatever the caller passes (2 by default), followed by the profile bytes
// unchanged.
inline Bytes ColrIcc(const Bytes& profile, uint8_t meth = 2) {
  Bytes p = {meth, 0, 0};
  p.insert(p.end(), profile.begin(), profile.end());
  return Box("colr", p);
}
inline Bytes Signature() { return Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}); }
inline Bytes Ftyp() {
  // Brand, a zero minor version, and a single compatibility entry.
  Bytes p = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  return Box("ftyp", p);
}

// A matrix/TRC ICC profile; tags are (signature, body) and may be given raw offsets.
struct IccTag {
  std::string signature;
  Bytes body;
  // A negative value means the computed offset is written; any non-negative value is written
  // instead, so a tag can point anywhere.
  int64_t offset_override = -1;
  // Same rule for the size: -1 writes the body's real length.
  int64_t size_override = -1;
};
inline Bytes XyzTag(double x, double y, double z) {
  Bytes b = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
  // Each value becomes 16.16 fixed point rounded half up, so 0.5 becomes 32768.
  for (double v : {x, y, z}) Put32(b, static_cast<uint32_t>(static_cast<int32_t>(v * 65536 + 0.5)));
  return b;
}
inline Bytes CurvGamma(double g) {
  Bytes b = {'c', 'u', 'r', 'v', 0, 0, 0, 0};
  Put32(b, 1);
  // One-entry curve holding gamma in 8.8 fixed point: 2.2 gives 563.
  Put16(b, static_cast<uint32_t>(g * 256 + 0.5));
  return b;
}
// The header takes 128 bytes, the tag count 4, and each tag entry 12, so six tags put the first
// body at 204. Each body starts on a 4-byte boundary from the profile's start, with padding placed
// before it.
inline Bytes Icc(const char* device_class, const char* space, const std::vector<IccTag>& tags) {
  Bytes data;
  size_t table_end = 128 + 4 + 12 * tags.size();
  Bytes table;
  Put32(table, static_cast<uint32_t>(tags.size()));
  for (const IccTag& t : tags) {
    while ((table_end + data.size()) % 4) data.push_back(0);
    uint32_t offset = static_cast<uint32_t>(table_end + data.size());
    table.insert(table.end(), t.signature.begin(), t.signature.end());
    Put32(table, t.offset_override >= 0 ? static_cast<uint32_t>(t.offset_override) : offset);
    Put32(table, t.size_override >= 0 ? static_cast<uint32_t>(t.size_override)
                                      : static_cast<uint32_t>(t.body.size()));
    data.insert(data.end(), t.body.begin(), t.body.end());
  }
  Bytes header;
  // The size field covers header, table and bodies; the remaining header bytes after the PCS field
  // are zero-filled up to 128.
  Put32(header, static_cast<uint32_t>(table_end + data.size()));
  header.insert(header.end(), {'n', 'o', 'n', 'e'});
  Put32(header, 0x02100000);
  header.insert(header.end(), device_class, device_class + 4);
  header.insert(header.end(), space, space + 4);
  header.insert(header.end(), {'X', 'Y', 'Z', ' '});
  header.resize(128, 0);
  return Cat({header, table, data});
}
inline std::vector<IccTag> DisplayRgbTags() {
  return {{"rXYZ", XyzTag(0.4361, 0.2225, 0.0139)},
          {"gXYZ", XyzTag(0.3851, 0.7169, 0.0971)},
          {"bXYZ", XyzTag(0.1431, 0.0606, 0.7141)},
          {"rTRC", CurvGamma(2.2)},
          {"gTRC", CurvGamma(2.2)},
          {"bTRC", CurvGamma(2.2)}};
}

// Runs a jp2h payload (its sub-boxes) through the header reader; false when an error was raised.
struct HeaderRead {
  // file is declared before source, so it is built first and source can point at its bytes;
  // reordering the members would break this.
  explicit HeaderRead(const Bytes& sub_boxes)
      : file(Box("jp2h", sub_boxes)), source(file.data(), static_cast<QX_INT32>(file.size())) {}
  // Decoder errors arrive as thrown ints and become false, as does a file whose first box does not
  // open.
  bool Run() {
    try {
      family.open(&source);
      jp2_locator at;
      if (!box.open(&family, at)) return false;
      return header.read_jp2h(box);
    } catch (int) {
      return false;
    }
  }
  Bytes file;
  j2k_simple_mem_source source;
  jp2_family_src family;
  jp2_input_box box;
  jp2_header_boxes header;
};

}  // namespace jp2test

#endif  // JPX_TESTS_JP2_TEST_BOXES_H_

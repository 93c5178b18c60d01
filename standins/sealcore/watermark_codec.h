// Watermark profiles as data and in their stored forms: the profile XML (UTF-16LE), and the encoded
// value that templates carry (base64 of a zlib stream of that XML). Portable, so that the parser is
// tested and fuzzed natively.
#ifndef SEALSUITE_SEALCORE_WATERMARK_CODEC_H
#define SEALSUITE_SEALCORE_WATERMARK_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

namespace sealcore {

using Text16 = std::u16string;

struct WatermarkNodeData {
  Text16 name;
  Text16 content;  // may hold CR LF
  Text16 fontName = u"Arial";
  int32_t fontSize = 36;
  int32_t underline = 0;
  uint32_t color = 0x000000;  // COLORREF: red in the low byte
  int32_t align = 0;          // 0 left, 1 centre, 2 right
  int32_t rotation = 0;
  int32_t opacity = 100;
  int32_t scale = 0;  // 0 = not scaled
  float horizontalDistance = 0;
  int32_t horizontalUnit = 0;
  int32_t horizontalAnchor = 1;
  float verticalDistance = 0;
  int32_t verticalUnit = 0;
  int32_t verticalAnchor = 1;
  // Pages: type 0 all, 1 first..last, 2 the page list; subset 0 all, 1 even, 2 odd.
  int32_t pageType = 0;
  int32_t firstPage = 1;
  int32_t lastPage = 1;
  int32_t subset = 0;
  Text16 pageList;
};

struct WatermarkProfileData {
  Text16 name;
  std::vector<WatermarkNodeData> nodes;
};

// Limits that a stored profile must keep.
constexpr size_t kMaxWatermarkNodes = 1000;
constexpr size_t kMaxWatermarkXmlBytes = 8u << 20;

// The stored file carries the profile's name too; the encoded value does not (it travels beside
// it).
Text16 ProfileToXml(const WatermarkProfileData& profile, bool withName = false);
// The nodes of a profile XML, and its name when the XML has one; false for anything else.
bool ProfileFromXml(const Text16& xml, WatermarkProfileData& profile);

std::string ToUtf16LeBytes(const Text16& text);
// A leading byte-order mark is skipped; an odd byte count is refused.
bool FromUtf16LeBytes(const std::string& bytes, Text16& text);

std::string Base64Encode(const std::string& bytes);
// Whitespace is skipped; anything else outside the alphabet is refused.
bool Base64Decode(const std::string& text, std::string& bytes);

// The encoded value of a profile (ASCII) and back.
bool EncodeWatermarkValue(const WatermarkProfileData& profile, std::string& value);
bool DecodeWatermarkValue(const std::string& value, WatermarkProfileData& profile);

// Page lists: comma-separated pages or ranges, "1-3,5,9-*" (pages from 1, "*" = the last page).
bool ValidPageList(const Text16& list);

// Validity of the node fields that setters take.
bool ValidNodeFields(const WatermarkNodeData& node);

}  // namespace sealcore

#endif

/*
 * Turns watermark profiles into a fixed XML form and parses that form back with a small tag reader
 * that accepts only the elements the writer emits. EncodeWatermarkValue runs ProfileToXml,
 * ToUtf16LeBytes, zlib compress2 and Base64Encode; DecodeWatermarkValue reverses each step,
 * capping the inflated size before ProfileFromXml reads it. ProfileFromXml walks the root, then
 * each TextMarkup through ReadTextMarkup and ReadChild, all sharing one position index that each
 * reader advances past what it consumed. Any deviation makes the whole parse return false.
 */
#include "watermark_codec.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace sealcore {
namespace {

// Widens each byte to one UTF-16 unit, which is only a faithful conversion for ASCII text such as
// the digits of a number.
Text16 Ascii(const char* text) {
  Text16 result;
  for (; *text; ++text) result += static_cast<char16_t>(*text);
  return result;
}

Text16 Number(long long value) { return Ascii(std::to_string(value).c_str()); }

// to_chars without a format writes the shortest text that reads back to the same float, so
// FloatText recovers the exact distance; one byte is held back for the terminator.
Text16 Number(float value) {
  char buffer[32];
  const auto done = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value);
  *done.ptr = '\0';
  return Ascii(buffer);
}

// Apostrophes stay as they are, because every attribute this file writes is in double quotes.
Text16 EscapeXml(const Text16& text) {
  Text16 out;
  for (char16_t ch : text) {
    switch (ch) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Node texts keep their line breaks as character references inside the XML text.
Text16 EncodeNodeText(const Text16& text) {
  // Escapes on two levels: '&' and line breaks become references first, then EscapeXml escapes the
  // '&' of those. A CR is stored as "&amp;#x0D;" and a literal '&' as "&amp;amp;", and
  // DecodeNodeText undoes both levels in turn.
  Text16 out;
  for (char16_t ch : text) {
    if (ch == u'&') out += u"&amp;";
    else if (ch == u'\r') out += u"&#x0D;";
    else if (ch == u'\n') out += u"&#x0A;";
    else out += ch;
  }
  return EscapeXml(out);
}

// at must not exceed text.size(); compare clips the length at the end, so a tail shorter than the
// prefix simply does not match.
bool StartsWith(const Text16& text, size_t at, const char16_t* prefix) {
  const size_t length = std::char_traits<char16_t>::length(prefix);
  return text.compare(at, length, prefix) == 0;
}

// Entity and character references of XML; false for a malformed one.
bool UnescapeXml(const Text16& text, Text16& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
      continue;
    }
    const size_t end = text.find(u';', i);
    // At most nine characters may sit between '&' and ';', which is enough for every accepted
    // reference and stops a stray '&' from reaching a far-off ';'.
    if (end == Text16::npos || end - i > 10) return false;
    const Text16 name = text.substr(i + 1, end - i - 1);
    if (name == u"amp") out += u'&';
    else if (name == u"lt") out += u'<';
    else if (name == u"gt") out += u'>';
    else if (name == u"quot") out += u'"';
    else if (name == u"apos") out += u'\'';
    else if (name.size() >= 2 && name[0] == u'#') {
      // "&#65;" and "&#x41;" both give 'A'. A reference with no digits, like "&#x;", fails the
      // check below.
      const bool hex = name[1] == u'x' || name[1] == u'X';
      uint32_t value = 0;
      const size_t first = hex ? 2 : 1;
      if (first >= name.size()) return false;
      for (size_t k = first; k < name.size(); ++k) {
        const char16_t c = name[k];
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return false;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        // The check after every digit keeps the value within one UTF-16 unit and the uint32 from
        // overflowing; code points above 0xFFFF are refused.
        if (value > 0xFFFF) return false;
      }
      out += static_cast<char16_t>(value);
    } else {
      return false;
    }
    // The loop's ++i then resumes right after the ';'.
    i = end;
  }
  return true;
}

// The first pass undoes EscapeXml, and the second turns "&#x0D;", "&#x0A;" and "&amp;" back into
// CR, LF and '&', mirroring EncodeNodeText.
bool DecodeNodeText(const Text16& xmlText, Text16& text) {
  Text16 level;
  return UnescapeXml(xmlText, level) && UnescapeXml(level, text);
}

bool IsSpace(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

// One parsed tag: closing for "</Name>", selfClosing for "<Name .../>", otherwise a start tag;
// attribute values are already unescaped.
struct Element {
  Text16 name;
  std::vector<std::pair<Text16, Text16>> attributes;
  bool selfClosing = false;
  bool closing = false;
};

// One tag at pos ("<...>"); pos moves past it.
bool ReadTag(const Text16& xml, size_t& pos, Element& element) {
  // Resetting first keeps attributes or flags of a previously read tag from leaking into this one.
  element = Element();
  if (pos >= xml.size() || xml[pos] != u'<') return false;
  ++pos;
  if (pos < xml.size() && xml[pos] == u'/') element.closing = true, ++pos;
  while (pos < xml.size() && !IsSpace(xml[pos]) && xml[pos] != u'>' && xml[pos] != u'/')
    element.name += xml[pos++];
  if (element.name.empty()) return false;
  for (;;) {
    while (pos < xml.size() && IsSpace(xml[pos])) ++pos;
    if (pos >= xml.size()) return false;
    if (xml[pos] == u'>') {
      ++pos;
      return true;
    }
    if (xml[pos] == u'/') {
      // A tag that is both closing and self-closing, such as "</Font/>", is refused.
      if (pos + 1 >= xml.size() || xml[pos + 1] != u'>' || element.closing) return false;
      element.selfClosing = true;
      pos += 2;
      return true;
    }
    Text16 name;
    while (pos < xml.size() && !IsSpace(xml[pos]) && xml[pos] != u'=' && xml[pos] != u'>' &&
           xml[pos] != u'/')
      name += xml[pos++];
    while (pos < xml.size() && IsSpace(xml[pos])) ++pos;
    if (name.empty() || pos >= xml.size() || xml[pos] != u'=') return false;
    ++pos;
    while (pos < xml.size() && IsSpace(xml[pos])) ++pos;
    if (pos >= xml.size() || (xml[pos] != u'"' && xml[pos] != u'\'')) return false;
    const char16_t quote = xml[pos++];
    // The value runs to the next quote of the same kind, so the other kind may appear inside it
    // unescaped.
    const size_t end = xml.find(quote, pos);
    if (end == Text16::npos) return false;
    Text16 value;
    if (!UnescapeXml(xml.substr(pos, end - pos), value)) return false;
    // Duplicate attribute names are all kept; Attribute returns the first.
    element.attributes.emplace_back(name, value);
    pos = end + 1;
  }
}

const Text16* Attribute(const Element& element, const char16_t* name) {
  for (const auto& [key, value] : element.attributes)
    if (key == name) return &value;
  return nullptr;
}

// Number texts are ASCII; anything else is no number.
bool ToAscii(const Text16& text, std::string& ascii) {
  ascii.clear();
  for (char16_t ch : text) {
    if (ch > 0x7F) return false;
    ascii += static_cast<char>(ch);
  }
  return true;
}

bool ParseLong(const Text16& text, long long low, long long high, long long& value) {
  std::string ascii;
  if (!ToAscii(text, ascii)) return false;
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  // from_chars takes an optional '-' but no '+' or whitespace, and the ptr check refuses trailing
  // text, so " 5" and "5x" both fail.
  const auto done = std::from_chars(begin, end, value);
  return done.ec == std::errc() && done.ptr == end && value >= low && value <= high;
}

bool IntAttribute(const Element& element, const char16_t* name, long long low, long long high,
                  int32_t& out) {
  const Text16* text = Attribute(element, name);
  long long value = 0;
  if (!text || !ParseLong(*text, low, high, value)) return false;
  // Every range the callers pass fits in int32, so the narrowing keeps the value.
  out = static_cast<int32_t>(value);
  return true;
}

bool FloatText(const Text16& text, float& out) {
  std::string ascii;
  if (!ToAscii(text, ascii)) return false;
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  const auto done = std::from_chars(begin, end, out);
  // from_chars accepts spellings of infinity and NaN; isfinite refuses them so distances are
  // always real numbers.
  return done.ec == std::errc() && done.ptr == end && std::isfinite(out);
}

// The text of a "<Name>value</Name>" element whose start tag was just read.
bool ReadSimpleValue(const Text16& xml, size_t& pos, const Element& start, long long low,
                     long long high, int32_t& out) {
  // The value is all text up to the next '<', so whitespace around the number makes ParseLong
  // fail; ProfileToXml writes none there.
  const size_t end = xml.find(u'<', pos);
  if (end == Text16::npos) return false;
  long long value = 0;
  if (!ParseLong(xml.substr(pos, end - pos), low, high, value)) return false;
  pos = end;
  Element closing;
  if (!ReadTag(xml, pos, closing) || !closing.closing || closing.name != start.name) return false;
  out = static_cast<int32_t>(value);
  return true;
}

void SkipSpace(const Text16& xml, size_t& pos) {
  while (pos < xml.size() && IsSpace(xml[pos])) ++pos;
}

// Self-closing Font, Color, PageRange and Location carry their values in attributes, while
// TextAlign, Rotation, Opacity and Scale carry a number as text. An unknown name, or a known one
// in the wrong form, fails the parse. A repeated child overwrites the earlier value.
bool ReadChild(const Text16& xml, size_t& pos, const Element& child, WatermarkNodeData& node) {
  const Text16& name = child.name;
  if (name == u"Font" && child.selfClosing) {
    const Text16* face = Attribute(child, u"name");
    if (!face) return false;
    node.fontName = *face;
    // underline and size are required; the face is already stored, but a failing node is discarded
    // by ProfileFromXml.
    return IntAttribute(child, u"underline", 0, 1, node.underline) &&
           IntAttribute(child, u"size", 1, 1000, node.fontSize);
  }
  if (name == u"Color" && child.selfClosing) {
    int32_t r = 0, g = 0, b = 0;
    if (!IntAttribute(child, u"r", 0, 255, r) || !IntAttribute(child, u"g", 0, 255, g) ||
        !IntAttribute(child, u"b", 0, 255, b))
      return false;
    // COLORREF layout: r=255, g=128, b=0 gives 0x0080FF.
    node.color =
        static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
    return true;
  }
  if (name == u"PageRange" && child.selfClosing) {
    if (!IntAttribute(child, u"type", 0, 2, node.pageType) ||
        !IntAttribute(child, u"subtype", 0, 2, node.subset) ||
        !IntAttribute(child, u"from", 0, 0x7FFFFFFF, node.firstPage) ||
        !IntAttribute(child, u"to", 0, 0x7FFFFFFF, node.lastPage))
      return false;
    // pages is optional and checked only when type is 2; ProfileToXml writes it only for that type
    // as well.
    if (const Text16* pages = Attribute(child, u"pages")) node.pageList = *pages;
    return node.pageType != 2 || ValidPageList(node.pageList);
  }
  if (name == u"Location" && child.selfClosing) {
    int32_t type = 0;
    const Text16* horizontal = Attribute(child, u"horizvalue");
    const Text16* vertical = Attribute(child, u"vertvalue");
    if (!IntAttribute(child, u"type", 0, 8, type) ||
        !IntAttribute(child, u"unit", 0, 5, node.horizontalUnit) || !horizontal || !vertical ||
        !FloatText(*horizontal, node.horizontalDistance) ||
        !FloatText(*vertical, node.verticalDistance))
      return false;
    // A missing vertunit means the vertical distance uses the horizontal unit.
    node.verticalUnit = node.horizontalUnit;
    if (Attribute(child, u"vertunit") && !IntAttribute(child, u"vertunit", 0, 5, node.verticalUnit))
      return false;
    // The type numbers the nine anchor points row by row from the top left.
    node.verticalAnchor = type / 3;
    // type 5 gives verticalAnchor 1 and horizontalAnchor 2; ProfileToXml writes back 1 * 3 + 2 =
    // 5.
    node.horizontalAnchor = type % 3;
    return true;
  }
  // Past the four attribute-only elements, a self-closing tag has no value text and is refused.
  if (child.selfClosing) return false;
  if (name == u"TextAlign") return ReadSimpleValue(xml, pos, child, 0, 2, node.align);
  if (name == u"Rotation") return ReadSimpleValue(xml, pos, child, -360, 360, node.rotation);
  if (name == u"Opacity") return ReadSimpleValue(xml, pos, child, 0, 100, node.opacity);
  if (name == u"Scale") return ReadSimpleValue(xml, pos, child, 0, 100, node.scale);
  return false;
}

bool ReadTextMarkup(const Text16& xml, size_t& pos, const Element& start, WatermarkNodeData& node) {
  // Starting from defaults means a child left out keeps its default, for example the Arial font
  // name.
  node = WatermarkNodeData();
  const Text16* name = Attribute(start, u"name");
  if (!name || name->empty()) return false;
  node.name = *name;
  // Content runs from the start tag to the first '<'. EscapeXml made sure the encoded content
  // holds none.
  const size_t textEnd = xml.find(u'<', pos);
  if (textEnd == Text16::npos || !DecodeNodeText(xml.substr(pos, textEnd - pos), node.content))
    return false;
  pos = textEnd;
  for (;;) {
    SkipSpace(xml, pos);
    Element child;
    if (!ReadTag(xml, pos, child)) return false;
    // The first closing tag ends the node, and it must be TextMarkup's own.
    if (child.closing) return child.name == u"TextMarkup";
    if (!ReadChild(xml, pos, child, node)) return false;
  }
}

}  // namespace

// Children are written in one fixed order, each followed by CR LF, which ReadTextMarkup skips as
// whitespace. The content sits directly after the start tag with nothing added, so it reads back
// unchanged.
Text16 ProfileToXml(const WatermarkProfileData& profile, bool withName) {
  Text16 xml = u"<?xml version=\"1.0\"?><WatermarkSettings version=\"1\"";
  if (withName) xml += u" name=\"" + EscapeXml(profile.name) + u"\"";
  xml += u">";
  for (const WatermarkNodeData& node : profile.nodes) {
    xml += u"<TextMarkup name=\"" + EscapeXml(node.name) + u"\">" + EncodeNodeText(node.content);
    xml += u"<Font underline=\"" + Number(static_cast<long long>(node.underline)) + u"\" size=\"" +
           Number(static_cast<long long>(node.fontSize)) + u"\" name=\"" +
           EscapeXml(node.fontName) + u"\"/>\r\n";
    xml += u"<Color r=\"" + Number(static_cast<long long>(node.color & 0xFF)) + u"\" g=\"" +
           Number(static_cast<long long>((node.color >> 8) & 0xFF)) + u"\" b=\"" +
           Number(static_cast<long long>((node.color >> 16) & 0xFF)) + u"\"/>\r\n";
    xml += u"<TextAlign>" + Number(static_cast<long long>(node.align)) + u"</TextAlign>\r\n";
    xml += u"<Rotation>" + Number(static_cast<long long>(node.rotation)) + u"</Rotation>\r\n";
    xml += u"<Opacity>" + Number(static_cast<long long>(node.opacity)) + u"</Opacity>\r\n";
    xml += u"<Scale>" + Number(static_cast<long long>(node.scale)) + u"</Scale>\r\n";
    xml += u"<PageRange type=\"" + Number(static_cast<long long>(node.pageType)) +
           u"\" subtype=\"" + Number(static_cast<long long>(node.subset)) + u"\" from=\"" +
           Number(static_cast<long long>(node.firstPage)) + u"\" to=\"" +
           Number(static_cast<long long>(node.lastPage)) + u"\"";
    // A page list is written only for type 2, matching where ReadChild validates it.
    if (node.pageType == 2) xml += u" pages=\"" + EscapeXml(node.pageList) + u"\"";
    xml += u"/>\r\n";
    // The two anchors fold into one Location type, vertical row times three plus horizontal
    // column.
    xml += u"<Location type=\"" +
           Number(static_cast<long long>(node.verticalAnchor * 3 + node.horizontalAnchor)) +
           u"\" unit=\"" + Number(static_cast<long long>(node.horizontalUnit)) +
           u"\" horizvalue=\"" + Number(node.horizontalDistance) + u"\" vertvalue=\"" +
           Number(node.verticalDistance) + u"\" vertunit=\"" +
           Number(static_cast<long long>(node.verticalUnit)) + u"\"/>\r\n";
    xml += u"</TextMarkup>\r\n";
  }
  xml += u"</WatermarkSettings>";
  return xml;
}

bool ProfileFromXml(const Text16& input, WatermarkProfileData& profile) {
  // A terminating zero after the document is part of the stored form.
  Text16 xml = input;
  while (!xml.empty() && xml.back() == u'\0') xml.pop_back();
  // The limit is on UTF-16 bytes, the same measure DecodeWatermarkValue applies to the inflated
  // data.
  if (xml.size() * 2 > kMaxWatermarkXmlBytes) return false;
  size_t pos = 0;
  SkipSpace(xml, pos);
  // An XML declaration is skipped without looking at what it says.
  if (StartsWith(xml, pos, u"<?")) {
    const size_t end = xml.find(u"?>", pos);
    if (end == Text16::npos) return false;
    pos = end + 2;
  }
  SkipSpace(xml, pos);
  Element root;
  if (!ReadTag(xml, pos, root) || root.closing || root.selfClosing ||
      root.name != u"WatermarkSettings")
    return false;
  std::vector<WatermarkNodeData> nodes;
  // The name is copied as soon as the root tag is read; profile.nodes is replaced only once the
  // closing tag and trailing whitespace check out.
  if (const Text16* name = Attribute(root, u"name")) profile.name = *name;
  for (;;) {
    SkipSpace(xml, pos);
    Element element;
    if (!ReadTag(xml, pos, element)) return false;
    if (element.closing) {
      if (element.name != u"WatermarkSettings") return false;
      break;
    }
    // The node cap is checked before each further node is read, so at most kMaxWatermarkNodes are
    // accepted.
    if (element.name != u"TextMarkup" || element.selfClosing || nodes.size() >= kMaxWatermarkNodes)
      return false;
    WatermarkNodeData node;
    if (!ReadTextMarkup(xml, pos, element, node)) return false;
    nodes.push_back(std::move(node));
  }
  SkipSpace(xml, pos);
  // Anything but whitespace after the root's closing tag rejects the document.
  if (pos != xml.size()) return false;
  profile.nodes = std::move(nodes);
  return true;
}

// Writes low byte then high byte of each unit, with no byte-order mark.
std::string ToUtf16LeBytes(const Text16& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t ch : text) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>(ch >> 8);
  }
  return bytes;
}

bool FromUtf16LeBytes(const std::string& bytes, Text16& text) {
  if (bytes.size() % 2 != 0) return false;
  size_t start = 0;
  // Only the little-endian mark FF FE is recognised; without it every byte pair is taken as text.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    start = 2;
  text.clear();
  text.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  return true;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Each three bytes become four characters. A final single byte gives two characters plus "==", and
// a final pair gives three plus "=".
std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t b0 = static_cast<unsigned char>(bytes[i]);
    const uint32_t b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const uint32_t triple = b0 << 16 | b1 << 8 | b2;
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
  bytes.clear();
  uint32_t buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (char ch : text) {
    if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t') continue;
    if (ch == '=') {
      if (++padding > 2) return false;
      continue;
    }
    if (padding) return false;  // data after padding
    // strchr would find the alphabet's own terminator for a NUL, so NUL is refused explicitly.
    const char* found = ch ? std::strchr(kAlphabet, ch) : nullptr;
    if (!found) return false;
    // Bits above the low thirteen are never needed, since at most bits + 6 are pending and the
    // byte is masked with 0xFF.
    buffer = buffer << 6 | static_cast<uint32_t>(found - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // After one lone character six bits remain and the text is refused; after two or three, four or
  // two leftover bits are dropped, so the '=' padding is optional.
  return bits < 6;
}

bool EncodeWatermarkValue(const WatermarkProfileData& profile, std::string& value) {
  Text16 xml = ProfileToXml(profile);
  // The appended zero is the terminator of the stored form that ProfileFromXml strips again.
  xml += u'\0';
  const std::string raw = ToUtf16LeBytes(xml);
  // compressBound gives the worst-case output size; compress2 then updates size to the bytes
  // actually written.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return false;
  packed.resize(size);
  value = Base64Encode(packed);
  return true;
}

bool DecodeWatermarkValue(const std::string& value, WatermarkProfileData& profile) {
  std::string packed;
  if (!Base64Decode(value, packed) || packed.empty()) return false;
  // Inflate in steps, never beyond the size a profile may have.
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(&packed[0]);
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string raw;
  char chunk[16384];
  int status = Z_OK;
  // Each pass inflates up to 16 KiB into chunk and appends what was produced, until the stream
  // ends or an error occurs.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    raw.append(chunk, sizeof(chunk) - stream.avail_out);
    // The second check treats input used up with output space left but no stream end as a
    // truncated stream.
    if (raw.size() > kMaxWatermarkXmlBytes) status = Z_DATA_ERROR;
    else if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;
  }
  inflateEnd(&stream);
  Text16 xml;
  // Only a complete zlib stream is accepted, then the bytes go through FromUtf16LeBytes and the
  // full XML parser.
  return status == Z_STREAM_END && FromUtf16LeBytes(raw, xml) && ProfileFromXml(xml, profile);
}

// Page numbers start at 1; a range's end is either a number not below its start or '*'.
// "1-3,5,9-*" passes, while "3-1", "0", "1," and any space fail.
bool ValidPageList(const Text16& list) {
  if (list.empty() || list.size() > 4096) return false;
  size_t pos = 0;
  auto number = [&](long long& value) {
    const size_t start = pos;
    value = 0;
    while (pos < list.size() && list[pos] >= u'0' && list[pos] <= u'9') {
      value = value * 10 + (list[pos] - u'0');
      // Stopping once the value passes the int32 maximum keeps the long long from overflowing on
      // long digit runs.
      if (value > 0x7FFFFFFF) return false;
      ++pos;
    }
    return pos > start && value >= 1;
  };
  for (;;) {
    long long first = 0;
    if (!number(first)) return false;
    if (pos < list.size() && list[pos] == u'-') {
      ++pos;
      if (pos < list.size() && list[pos] == u'*') {
        ++pos;
      } else {
        long long last = 0;
        if (!number(last) || last < first) return false;
      }
    }
    if (pos == list.size()) return true;
    if (list[pos] != u',') return false;
    ++pos;
  }
}

// The bounds match those ReadChild applies when parsing and those of the NODE_INT setters; colour,
// position and pages are not checked here.
bool ValidNodeFields(const WatermarkNodeData& node) {
  return node.fontSize >= 1 && node.fontSize <= 1000 &&
         (node.underline == 0 || node.underline == 1) && node.align >= 0 && node.align <= 2 &&
         node.rotation >= -360 && node.rotation <= 360 && node.opacity >= 0 &&
         node.opacity <= 100 && node.scale >= 0 && node.scale <= 100;
}

}  // namespace sealcore

// Watermark profile forms: the XML, the encoded value, base64 and page lists.
#include "watermark_codec.h"

#include "default_watermark_profile.inc"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#ifdef SEALCORE_VALUE_CHECK
#include <unistd.h>
#include <cstdio>
#endif

namespace {

using sealcore::Text16;
using sealcore::WatermarkNodeData;
using sealcore::WatermarkProfileData;

// Widens each byte to one UTF-16 unit without decoding. The cast through unsigned char stops bytes
// 0x80 to 0xFF from turning into negative values, so the result matches the input only for ASCII
// text.
Text16 U(const char* text) {
  Text16 out;
  for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

// A node with every field set away from its default, and with content that needs escaping: CR LF,
// '&', '<', '>' and double quotes.
WatermarkNodeData SampleNode() {
  WatermarkNodeData node;
  node.name = u"Open time";
  node.content = u"$DATE$\r\n$TIME$ & <more> \"quoted\"";
  node.fontName = u"Tahoma";
  node.fontSize = 24;
  node.underline = 1;
  node.color = 0x00336699;
  node.align = 2;
  node.rotation = -45;
  node.opacity = 20;
  node.scale = 50;
  node.horizontalDistance = 3.43f;
  node.horizontalUnit = 1;
  node.horizontalAnchor = 2;
  node.verticalDistance = 0.8f;
  node.verticalUnit = 3;
  node.verticalAnchor = 2;
  node.pageType = 2;
  node.pageList = u"1-3,5,9-*";
  node.subset = 1;
  return node;
}

// Compares every field. The floats use EXPECT_EQ, so a round trip must give back exactly the same
// float.
void ExpectSameNode(const WatermarkNodeData& a, const WatermarkNodeData& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.content, b.content);
  EXPECT_EQ(a.fontName, b.fontName);
  EXPECT_EQ(a.fontSize, b.fontSize);
  EXPECT_EQ(a.underline, b.underline);
  EXPECT_EQ(a.color, b.color);
  EXPECT_EQ(a.align, b.align);
  EXPECT_EQ(a.rotation, b.rotation);
  EXPECT_EQ(a.opacity, b.opacity);
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.horizontalDistance, b.horizontalDistance);
  EXPECT_EQ(a.horizontalUnit, b.horizontalUnit);
  EXPECT_EQ(a.horizontalAnchor, b.horizontalAnchor);
  EXPECT_EQ(a.verticalDistance, b.verticalDistance);
  EXPECT_EQ(a.verticalUnit, b.verticalUnit);
  EXPECT_EQ(a.verticalAnchor, b.verticalAnchor);
  EXPECT_EQ(a.pageType, b.pageType);
  EXPECT_EQ(a.pageList, b.pageList);
  EXPECT_EQ(a.subset, b.subset);
}

// The encoded value keeps the nodes but drops the profile name, while the XML file form keeps the
// name. The second node sets only name and content, so default fields must survive the round trip
// too.
TEST(WatermarkCodec, ProfileSurvivesTheEncodedValueAndTheFileForm) {
  WatermarkProfileData profile;
  profile.name = u"Weekly report";
  profile.nodes.push_back(SampleNode());
  WatermarkNodeData second;
  second.name = u"Plain";
  second.content = u"CONFIDENTIAL";
  profile.nodes.push_back(second);

  std::string value;
  ASSERT_TRUE(sealcore::EncodeWatermarkValue(profile, value));
  WatermarkProfileData decoded;
  ASSERT_TRUE(sealcore::DecodeWatermarkValue(value, decoded));
  ASSERT_EQ(decoded.nodes.size(), 2u);
  EXPECT_TRUE(decoded.name.empty());  // the value travels without its name
  ExpectSameNode(decoded.nodes[0], profile.nodes[0]);
  ExpectSameNode(decoded.nodes[1], profile.nodes[1]);

  WatermarkProfileData fromFile;
  ASSERT_TRUE(sealcore::ProfileFromXml(sealcore::ProfileToXml(profile, true), fromFile));
  EXPECT_EQ(fromFile.name, profile.name);
  ExpectSameNode(fromFile.nodes[0], profile.nodes[0]);
}

// The stored form of the default profile: a terminating zero, line breaks of node texts as
// escaped character references, anchors numbered from the top left.
#ifdef SEALCORE_VALUE_CHECK
TEST(WatermarkCodec, PythonReadsTheEncodedValue) {
  WatermarkProfileData profile;
  profile.nodes.push_back(SampleNode());
  std::string value;
  ASSERT_TRUE(sealcore::EncodeWatermarkValue(profile, value));
  char path[] = "/tmp/watermark_value_XXXXXX";
  // mkstemp replaces XXXXXX with a unique name and opens the file, so parallel runs do not
  // collide.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, value.data(), value.size()), static_cast<ssize_t>(value.size()));
  close(fd);
  FILE* pipe = popen((std::string(SEALCORE_VALUE_CHECK) + " " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512] = {};
  std::string output;
  while (fgets(line, sizeof(line), pipe)) output += line;
  // pclose returns the command's wait status, and zero means the command exited with 0.
  EXPECT_EQ(pclose(pipe), 0);
  unlink(path);
  EXPECT_EQ(output, "Open time|$DATE$\\r\\n$TIME$ & <more> \"quoted\"|24|20\n");
}
#endif

// A hand-written profile in the stored form. After XML unescaping, &amp;#x0D; leaves a character
// reference that the reader must turn into CR as well. The text ends with a zero unit the reader
// must accept. Location type 8 with unit 1 must give both anchors the value 2 and both units the
// value 1.
TEST(WatermarkCodec, ReadsTheStoredFormWithItsConventions) {
  const Text16 xml =
      U("<?xml version=\"1.0\"?><WatermarkSettings version=\"1\">"
        "<TextMarkup name=\"Open time\">$DATE$&amp;#x0D;&amp;#x0A;$TIME$<Font underline=\"0\" "
        "size=\"24\" name=\"System\"/>\r\n"
        "<Color r=\"0\" g=\"0\" b=\"0\"/>\r\n<TextAlign>0</TextAlign>\r\n<Rotation>0</Rotation>\r\n"
        "<Opacity>20</Opacity>\r\n<Scale>20</Scale>\r\n<PageRange type=\"0\" subtype=\"0\" "
        "from=\"1\" to=\"1\"/>\r\n"
        "<Location type=\"8\" unit=\"1\" horizvalue=\"3.43\" "
        "vertvalue=\"0.8\"/>\r\n</TextMarkup>\r\n"
        "</WatermarkSettings>") +
      Text16(1, u'\0');
  WatermarkProfileData profile;
  ASSERT_TRUE(sealcore::ProfileFromXml(xml, profile));
  ASSERT_EQ(profile.nodes.size(), 1u);
  const WatermarkNodeData& node = profile.nodes[0];
  EXPECT_EQ(node.content, u"$DATE$\r\n$TIME$");
  EXPECT_EQ(node.fontName, u"System");
  EXPECT_EQ(node.opacity, 20);
  EXPECT_EQ(node.verticalAnchor, 2);
  EXPECT_EQ(node.horizontalAnchor, 2);
  EXPECT_EQ(node.verticalUnit, 1);  // one unit for both when the file names one
  EXPECT_FLOAT_EQ(node.horizontalDistance, 3.43f);
}

// The value comes from default_watermark_profile.inc. The checks pick fields from each of its
// three nodes.
TEST(WatermarkCodec, DefaultProfileDecodesToItsThreeNodes) {
  WatermarkProfileData profile;
  ASSERT_TRUE(sealcore::DecodeWatermarkValue(SEALCORE_DEFAULT_PROFILE_VALUE, profile));
  ASSERT_EQ(profile.nodes.size(), 3u);
  EXPECT_EQ(profile.nodes[0].name, u"Highly Confidential");
  EXPECT_EQ(profile.nodes[0].rotation, 45);
  EXPECT_EQ(profile.nodes[0].fontSize, 48);
  EXPECT_EQ(profile.nodes[0].verticalAnchor, 1);
  EXPECT_EQ(profile.nodes[1].content, u"$DATE$\r\n$TIME$");
  EXPECT_FLOAT_EQ(profile.nodes[2].verticalDistance, 1.97f);
  EXPECT_EQ(profile.nodes[2].content, u"$CURRENTUSER_EMAIL$");
}

// Each text breaks one rule: it is empty, has an unclosed root or the wrong root, has markup
// without a name, has underline 2, opacity 101, a rotation beyond any integer, an unknown entity,
// location type 9, a NaN distance, a descending page range, or text after the root.
TEST(WatermarkCodec, RefusesMalformedProfiles) {
  const char* const cases[] = {
      "",
      "<WatermarkSettings version=\"1\">",  // never closed
      "<Other/>",
      "<WatermarkSettings><TextMarkup>no name</TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup name=\"a\">x<Font underline=\"2\" size=\"9\" "
      "name=\"A\"/></TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup "
      "name=\"a\">x<Opacity>101</Opacity></TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup "
      "name=\"a\">x<Rotation>9999999999999999999</Rotation></TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup name=\"a\">x&bogus;</TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup name=\"a\">x<Location type=\"9\" unit=\"0\" horizvalue=\"0\" "
      "vertvalue=\"0\"/></TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup name=\"a\">x<Location type=\"0\" unit=\"0\" "
      "horizvalue=\"nan\" vertvalue=\"0\"/></TextMarkup></WatermarkSettings>",
      "<WatermarkSettings><TextMarkup name=\"a\">x<PageRange type=\"2\" subtype=\"0\" from=\"1\" "
      "to=\"1\" pages=\"3-1\"/></TextMarkup></WatermarkSettings>",
      "<WatermarkSettings></WatermarkSettings>trailing",
  };
  for (const char* text : cases) {
    WatermarkProfileData profile;
    EXPECT_FALSE(sealcore::ProfileFromXml(U(text), profile)) << text;
  }
}

TEST(WatermarkCodec, Base64MatchesTheStandardVectors) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(sealcore::Base64Encode(plain), encoded);
    std::string decoded;
    ASSERT_TRUE(sealcore::Base64Decode(encoded, decoded));
    EXPECT_EQ(decoded, plain);
  }
  std::string decoded;
  // CR LF inside the encoded text is skipped while decoding.
  EXPECT_TRUE(sealcore::Base64Decode("Zm9v\r\nYmFy", decoded));
  EXPECT_EQ(decoded, "foobar");
  // Refused: a character outside the alphabet, data after padding, three padding characters, and a
  // lone character that cannot form a byte.
  for (const char* bad : {"Zm9v!", "Zg==Zg", "Zg===", "Z"})
    EXPECT_FALSE(sealcore::Base64Decode(bad, decoded)) << bad;
}

TEST(WatermarkCodec, RefusesValuesThatAreNotProfiles) {
  WatermarkProfileData profile;
  EXPECT_FALSE(sealcore::DecodeWatermarkValue("", profile));
  EXPECT_FALSE(sealcore::DecodeWatermarkValue("bm90IHpsaWI=", profile));  // "not zlib"
  // A zlib stream that inflates beyond any profile's size is cut off, not inflated to the end.
  std::string big(sealcore::kMaxWatermarkXmlBytes + 1024, 'A');
  // compressBound gives the worst-case output size; compress then stores the real size, which the
  // resize applies.
  uLongf size = compressBound(static_cast<uLong>(big.size()));
  std::string packed(size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &size,
                     reinterpret_cast<const Bytef*>(big.data()), static_cast<uLong>(big.size())),
            Z_OK);
  packed.resize(size);
  EXPECT_FALSE(sealcore::DecodeWatermarkValue(sealcore::Base64Encode(packed), profile));
}

// Valid lists are page numbers from 1 up, or ascending ranges, joined by commas, with '*' allowed
// only as a range end. Zero, empty items, spaces, a bare '*' and numbers too large are refused.
TEST(WatermarkCodec, PageListSyntax) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"1", true},   {u"1-3,5,9-*", true}, {u"2-2", true},    {u"", false},
      {u"0", false},  {u"3-1", false},      {u"1,", false},    {u",1", false},
      {u"1-", false}, {u"*", false},        {u"1 - 3", false}, {u"99999999999", false}};
  for (const auto& [list, valid] : cases) EXPECT_EQ(sealcore::ValidPageList(list), valid);
}

}  // namespace

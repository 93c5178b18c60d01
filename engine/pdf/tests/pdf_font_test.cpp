/*
 * Checks font loading against fixture cases and hand-written font dictionaries. Each '.case'
 * fixture has one 'key value' line per field: a font dictionary whose '@stream' entries pull in
 * font programs, the hex bytes that are shown, UTF-16 hex text as pdftotext and pdfminer extract
 * it, and code-to-glyph pairs as fontTools reads them. PdfFontTest makes fonts with no document
 * and, in TearDown, frees them before their dictionaries; FakeGlyphParser replaces the Type 3
 * glyph parser to count builds and freed forms. PageModelFontTest runs fonts inside the page
 * model, through the font store and the document caches.
 */
#include "pdf/pdf_font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec_module_manager.h"
#include "graphics/graphics_module.h"
#include "pdf/cid_font.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/font_resources.h"
#include "pdf/font_store.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"
#include "pdf/rotated_glyph_table.h"
#include "pdf/simple_font.h"
#include "pdf/tests/test_support.h"
#include "pdf/type3_font.h"

namespace {

std::string FontFixture(const std::string& name) {
  return std::string(FONT_FIXTURE_DIR) + "/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // A missing file gives an empty vector rather than an error, so a stream built from it has
  // length 0.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Reads two digits at a time and drops a trailing odd digit: '0A1' gives {0x0A}.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::u16string Utf16FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes = FromHex(hex);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
  return text;
}

std::u16string Text(const CQX_WideStr& text) {
  // Units are copied as char16_t up to the string's length, without a terminator.
  return std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), text.GetLength());
}

CQX_ByteStr Bytes(const std::vector<uint8_t>& bytes) {
  return CQX_ByteStr(bytes.data(), static_cast<int>(bytes.size()));
}

// A Japan1 composite font that is not embedded, with Identity-H codes and the given ToUnicode
// map; the caller owns the dictionary.
CPDF_DictObject* JapaneseFont(const std::string& to_unicode, const char* descriptor) {
  // The descriptor text is spliced in as the descendant's FontDescriptor; the ToUnicode text is
  // then copied into a stream that the dictionary holds.
  CPDF_DictObject* dict = CPDF_Object::GetDict(ParseObject(
      std::string("<</Type/Font/Subtype/Type0/BaseFont/Ryumin-Light/Encoding/Identity-H"
                  "/DescendantFonts[<</Type/Font/Subtype/CIDFontType0/BaseFont/Ryumin-Light"
                  "/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 2>>"
                  "/FontDescriptor") +
      descriptor + ">>]>>"));
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(to_unicode.size(), 0));
  std::memcpy(bytes, to_unicode.data(), to_unicode.size());
  dict->SetAt("ToUnicode",
              CPDF_StreamObject::Create(bytes, static_cast<uint32_t>(to_unicode.size()),
                                        CPDF_DictObject::Create()));
  return dict;
}

// Dictionaries with an "@stream" entry become streams holding that fixture file.
CPDF_Object* AttachStreams(CPDF_Object* object) {
  // Arrays are walked in place, and each item is replaced by whatever its own walk returns.
  if (CPDF_ArrayObject* array = CPDF_Object::AsArray(object)) {
    for (int i = 0; i < array->GetCount(); ++i) {
      CPDF_Object* item = array->GetRaw(i);
      CPDF_Object* replaced = AttachStreams(item);
      if (replaced != item) array->SetAt(i, replaced);
    }
    return object;
  }
  if (!object || object->GetType() != PDFOBJ_DICTIONARY) return object;
  auto* dict = static_cast<CPDF_DictObject*>(object);
  // Keys are gathered first and replaced afterwards, so the position walk is over before any entry
  // changes.
  std::vector<std::string> keys;
  QX_Position position = dict->FirstPosition();
  while (position) {
    CQX_ByteStr key;
    dict->NextEntry(position, key);
    keys.push_back(key.c_str());
  }
  for (const std::string& key : keys) {
    CPDF_Object* item = dict->GetRaw(key.c_str());
    CPDF_Object* replaced = AttachStreams(item);
    if (replaced != item) dict->SetAt(key.c_str(), replaced);
  }
  // Children are handled first, so nested '@stream' dictionaries are already streams inside the
  // clone below.
  if (!dict->HasKey("@stream")) return object;
  std::vector<uint8_t> data = ReadBytes(FontFixture(dict->GetString("@stream").c_str()));
  // The deep clone becomes the stream's dictionary with Length set to the file's size, and the
  // caller swaps the returned stream in for the dictionary.
  CPDF_DictObject* stream_dict = static_cast<CPDF_DictObject*>(CPDF_Object::Clone(dict, true));
  stream_dict->RemoveAt("@stream");
  stream_dict->SetInteger("Length", static_cast<int>(data.size()));
  auto* buffer = static_cast<uint8_t*>(QX_Allocate(data.size(), 0));
  std::memcpy(buffer, data.data(), data.size());
  return CPDF_StreamObject::Create(buffer, static_cast<uint32_t>(data.size()), stream_dict);
}

// One fixture case: dict stays null when the file has no 'dict' line, and in glyphs a repeated
// code keeps its last line.
struct FontCase {
  CPDF_DictObject* dict = nullptr;
  std::vector<uint8_t> shown;
  std::u16string pdftotext;
  std::u16string pdfminer;
  std::map<uint32_t, int> glyphs;
};

FontCase ReadCase(const std::string& name) {
  FontCase result;
  // An absent file yields no lines, so every field keeps its default.
  std::ifstream in(FontFixture(name + ".case"));
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (key == "dict") {
      result.dict = CPDF_Object::GetDict(AttachStreams(ParseObject(value)));
    } else if (key == "shown") {
      result.shown = FromHex(value);
    } else if (key == "pdftotext") {
      result.pdftotext = Utf16FromHex(value);
    } else if (key == "pdfminer") {
      result.pdfminer = Utf16FromHex(value);
    } else if (key == "glyph") {
      std::istringstream numbers(value);
      uint32_t code;
      int glyph;
      // Each 'glyph' line holds a code and a glyph index separated by whitespace.
      numbers >> code >> glyph;
      result.glyphs[code] = glyph;
    }
  }
  return result;
}

class PdfFontTest : public ::testing::Test {
 protected:
  void SetUp() override { CQX_GraphicsModule::Create(); }
  void TearDown() override {
    // Fonts are deleted before their dictionaries are released, because each font was built from
    // one of them.
    for (CPDF_Font* font : fonts_) delete font;
    for (CPDF_DictObject* dict : dicts_) CPDF_Object::Release(dict);
    CQX_GraphicsModule::Destroy();
  }
  CPDF_Font* Make(CPDF_DictObject* dict) {
    // The dictionary is recorded even when creation fails, so TearDown still releases it.
    dicts_.push_back(dict);
    CPDF_Font* font = CPDF_Font::Create(nullptr, dict);
    if (font) fonts_.push_back(font);
    return font;
  }
  CPDF_Font* MakeFromText(const std::string& text) {
    return Make(CPDF_Object::GetDict(ParseObject(text)));
  }

  std::vector<CPDF_Font*> fonts_;
  std::vector<CPDF_DictObject*> dicts_;
};

TEST_F(PdfFontTest, SimpleFontGlyphsMatchFontTools) {
  for (const char* name : {"tt_differences", "tt_symbol_30", "tt_mac_10"}) {
    FontCase c = ReadCase(name);
    ASSERT_NE(c.dict, nullptr) << name;
    CPDF_Font* font = Make(c.dict);
    ASSERT_NE(font, nullptr) << name;
    EXPECT_EQ(font->GetFontType(), CPDF_Font::kTrueType);
    EXPECT_TRUE(font->IsEmbeddedOrType3()) << name;
    for (const auto& [code, glyph] : c.glyphs) {
      int vertical = -1;
      EXPECT_EQ(font->GlyphIndexOfCode(code, &vertical), glyph) << name << " code " << code;
      // For these simple fonts the vertical output is set to 0.
      EXPECT_EQ(vertical, 0);
    }
  }
}

TEST_F(PdfFontTest, EmbeddedType1GlyphsByNameMatchFontTools) {
  FontCase c = ReadCase("t1_embedded_cff");
  CPDF_Font* font = Make(c.dict);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetFontType(), CPDF_Font::kType1);
  // A seven-letter tag and "+" are dropped.
  EXPECT_EQ(std::string(font->GetBaseFont().c_str()), "NimbusSans");
  for (const auto& [code, glyph] : c.glyphs)
    EXPECT_EQ(font->GlyphIndexOfCode(code, nullptr), glyph);
  // Both tools agree on this case, so one expected string serves for both.
  EXPECT_EQ(c.pdftotext, c.pdfminer);
  EXPECT_EQ(Text(font->DecodeString(Bytes(c.shown))), c.pdftotext);
  // Without "Widths" the program's advances are the widths.
  EXPECT_EQ(font->CharWidth(0x61), 556);
}

TEST_F(PdfFontTest, EmbeddedNamesLoseTheirSubsetTagOnlyWhenSevenLetters) {
  FontCase c = ReadCase("tt_differences");
  CPDF_Font* font = Make(c.dict);
  ASSERT_NE(font, nullptr);
  // "ABCDEF+Fixture" has the six-letter tag of the PDF standard and keeps it.
  EXPECT_EQ(std::string(font->GetBaseFont().c_str()), "ABCDEF+Fixture");
  // Widths come from the dictionary; the known ones match the program's advances.
  EXPECT_EQ(font->CharWidth('A'), 560);
  // Code 300 lies past 255, so it has no width.
  EXPECT_EQ(font->CharWidth(300), 0);
}

TEST_F(PdfFontTest, DecodedTextMatchesPdftotextAndPdfminer) {
  // pdfminer does not apply the Symbol font's built-in encoding; pdftotext does.
  const struct {
    const char* name;
    bool pdfminer_agrees;
  } cases[] = {{"tt_differences", true}, {"cid_identity", true}, {"t1_embedded_cff", true},
               {"text_macroman", true},  {"text_winansi", true}, {"text_differences", true},
               {"text_symbol", false}};
  for (const auto& item : cases) {
    FontCase c = ReadCase(item.name);
    CPDF_Font* font = Make(c.dict);
    ASSERT_NE(font, nullptr) << item.name;
    const std::u16string text = Text(font->DecodeString(Bytes(c.shown)));
    EXPECT_EQ(text, c.pdftotext) << item.name;
    if (item.pdfminer_agrees) {
      EXPECT_EQ(text, c.pdfminer) << item.name;
    }
  }
}

TEST_F(PdfFontTest, ToUnicodeWinsAndEncodesBack) {
  FontCase c = ReadCase("cid_identity");
  CPDF_Font* font = Make(c.dict);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetFontType(), CPDF_Font::kCIDFont);
  // One code can map to several units: code 4 gives the three letters 'ffl'.
  EXPECT_EQ(Text(font->UnicodeTextOfCode(4)), u"ffl");
  EXPECT_EQ(font->CodeOfUnicodeUnit(u'b'), 6u);
  const QX_WCHAR kAb[] = {'a', 'b', 0};
  const CQX_ByteStr encoded = font->EncodeString(CQX_WideStr(kAb));
  ASSERT_EQ(encoded.GetLength(), 4);
  // Identity-H encodes each character as its two-byte code, so 'a' becomes 0x0005 and 'b' becomes
  // 0x0006.
  EXPECT_EQ(std::string(encoded.c_str(), 4), std::string("\0\5\0\6", 4));
  for (const auto& [code, glyph] : c.glyphs)
    EXPECT_EQ(font->GlyphIndexOfCode(code, nullptr), glyph);
  // "W" [1 [500 600] 3 7 700] and "DW" 1000.
  auto* cid = static_cast<CPDF_CIDFont*>(font);
  // CIDs 1 and 2 take the bracketed list, 3 through 7 take the range value, and 8 and 0 fall back
  // to DW.
  const int widths[][2] = {{1, 500}, {2, 600}, {3, 700}, {7, 700}, {8, 1000}, {0, 1000}};
  for (const auto& w : widths) EXPECT_EQ(cid->CharWidth(static_cast<uint32_t>(w[0])), w[1]) << w[0];
  EXPECT_FALSE(cid->IsVertical());
}

TEST_F(PdfFontTest, StandardFontWidthsMatchTheUrwMetrics) {
  for (const char* base : {"Helvetica", "Times-Bold", "Courier", "Symbol", "ZapfDingbats"}) {
    CPDF_Font* font = MakeFromText(std::string("<</Type/Font/Subtype/Type1/BaseFont/") + base +
                                   "/Encoding/WinAnsiEncoding>>");
    ASSERT_NE(font, nullptr) << base;
    std::ifstream in(FontFixture(std::string("widths_") + base + ".txt"));
    uint32_t code;
    int width;
    int checked = 0;
    // The fixture lists code and width pairs, and the loop stops at the first unreadable pair.
    while (in >> code >> width) {
      EXPECT_EQ(font->CharWidth(code), width) << base << " code " << code;
      ++checked;
    }
    // Requiring more than 90 checked pairs keeps a missing or short fixture from passing with no
    // checks.
    EXPECT_GT(checked, 90) << base;
  }
}

TEST_F(PdfFontTest, CourierIsFixedAndItsBoxesFollowTheWidth) {
  CPDF_Font* font = MakeFromText("<</Type/Font/Subtype/Type1/BaseFont/CourierNew>>");
  ASSERT_NE(font, nullptr);
  auto* type1 = static_cast<CPDF_Type1Font*>(font);
  // CourierNew resolves to the standard font at index 0, and with no Widths every code, 0 and 255
  // included, is 600 wide.
  EXPECT_EQ(type1->GetStandardIndex(), 0);
  EXPECT_TRUE(type1->HasNoWidths());
  for (uint32_t code : {0u, 65u, 200u, 255u}) EXPECT_EQ(font->CharWidth(code), 600);
  QX_IntRect box;
  font->CharBBox('M', &box);
  EXPECT_GT(box.right, box.left);
  // The 'M' box is not empty, and its right edge does not go past the 600 advance.
  EXPECT_LE(box.right, 600);
}

TEST_F(PdfFontTest, WidthsAndDifferencesStayInsideTheirTables) {
  // Three widths from 65 with LastChar 0 set 65..67; a negative FirstChar and negative codes in
  // Differences name nothing before code 0.
  CPDF_Font* font = MakeFromText(
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FirstChar 65/LastChar 0/Widths[111 222 333]"
      "/Encoding<</Differences[24/a/b 100/c]>>>>");
  ASSERT_NE(font, nullptr);
  // FirstChar 65 with three widths covers 65 to 67, even though LastChar 0 lies below FirstChar.
  EXPECT_EQ(font->CharWidth(65), 111);
  EXPECT_EQ(font->CharWidth(67), 333);
  EXPECT_EQ(font->UnicodeOfCode(24), u'a');
  EXPECT_EQ(font->UnicodeOfCode(25), u'b');
  EXPECT_EQ(font->UnicodeOfCode(100), u'c');
  CPDF_Font* negative = MakeFromText(
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FirstChar -2/Widths[1 2 3 4]"
      "/Encoding<</Differences[-3/a/b/c/d]>>>>");
  ASSERT_NE(negative, nullptr);
  // FirstChar -2 puts widths 1 and 2 at codes -2 and -1, leaving 3 and 4 for codes 0 and 1;
  // likewise, Differences from -3 puts d at code 0.
  EXPECT_EQ(negative->CharWidth(0), 3);
  EXPECT_EQ(negative->CharWidth(1), 4);
  EXPECT_EQ(negative->UnicodeOfCode(0), u'd');
  // A run from 254 names 254 and 255 and nothing past the table: it stops there rather than
  // wrapping to code 0, so codes 0, 1 and 2 keep what their base encoding gives them (no name:
  // Unicode 0 in a Type 1 font, the code itself in a Type 3 font), the same as in the font
  // without Differences.
  struct EndCase {
    const char* subtype;
    char16_t low_unicode[3];
  } end_cases[] = {{"Type1/BaseFont/Helvetica", {0, 0, 0}}, {"Type3/CharProcs<<>>", {0, 1, 2}}};
  for (const EndCase& c : end_cases) {
    const std::string head = std::string("<</Type/Font/Subtype/") + c.subtype +
                             "/Encoding<</BaseEncoding/WinAnsiEncoding";
    CPDF_Font* end = MakeFromText(head + "/Differences[254/a/b/c/d/e/f/g/h]>>>>");
    CPDF_Font* base = MakeFromText(head + ">>>>");
    ASSERT_NE(end, nullptr) << c.subtype;
    ASSERT_NE(base, nullptr) << c.subtype;
    EXPECT_EQ(end->UnicodeOfCode(254), u'a') << c.subtype;
    EXPECT_EQ(end->UnicodeOfCode(255), u'b') << c.subtype;
    for (uint32_t code = 0; code < 3; ++code) {
      EXPECT_EQ(end->UnicodeOfCode(code), c.low_unicode[code]) << c.subtype << " code " << code;
      EXPECT_EQ(end->UnicodeOfCode(code), base->UnicodeOfCode(code))
          << c.subtype << " code " << code;
      EXPECT_EQ(end->GlyphIndexOfCode(code, nullptr), base->GlyphIndexOfCode(code, nullptr))
          << c.subtype << " code " << code;
    }
  }
  CPDF_Font* huge = MakeFromText(
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding<</Differences[2147483647/a/b]>>>>");
  ASSERT_NE(huge, nullptr);
  // A start of 2147483647 names no code in the table, so code 0 stays unnamed rather than
  // wrapping.
  EXPECT_EQ(huge->UnicodeOfCode(0), 0);
  CPDF_Font* type3 = MakeFromText(
      "<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/FontBBox[0 0 750 750]"
      "/FirstChar -1/Widths[100 200 300]/CharProcs<<>>/Encoding<</Differences[-1/x/y 65/A]>>>>");
  ASSERT_NE(type3, nullptr);
  // FirstChar -1 puts 100 at code -1, so codes 0 and 1 get 200 and 300, and code 2, past the three
  // widths, gets 0.
  EXPECT_EQ(type3->CharWidth(0), 200);
  EXPECT_EQ(type3->CharWidth(1), 300);
  EXPECT_EQ(type3->CharWidth(2), 0);
  EXPECT_EQ(type3->UnicodeOfCode(0), u'y');
  EXPECT_EQ(type3->UnicodeOfCode(65), u'A');
  // Code 66 has no Differences name and takes the code itself, 'B'.
  EXPECT_EQ(type3->UnicodeOfCode(66), u'B');
  EXPECT_EQ(type3->GetFontBox().right, 750);
  // Glyph procedures wait for the content loader; nesting past four levels is refused anyway.
  auto* t3 = static_cast<CPDF_Type3Font*>(type3);
  EXPECT_EQ(t3->LoadGlyph(65, 0), nullptr);
  EXPECT_EQ(t3->LoadGlyph(65, CPDF_Type3Font::kMaxGlyphLevel), nullptr);
}

// Stands in for the content loader: 'A' has a d1 box, 'B' an empty one and a form box, 'C' is
// coloured, 'S' and 'T' (coloured) show themselves as often as "Shows" says; every parse is
// counted.
struct FakeGlyphParser {
  // Each test resets both counters: parses counts every call to Parse, and deleted_forms counts
  // every call to DeleteForm.
  static int parses;
  static int deleted_forms;
  // A non-null placeholder form: the address of parses, which these hooks never dereference.
  static CPDF_Form* Form() { return reinterpret_cast<CPDF_Form*>(&parses); }
  static bool Parse(CPDF_Type3Font* font, CPDF_Type3Glyph* glyph, CPDF_StreamObject* procedure,
                    CPDF_DictObject*, int level) {
    ++parses;
    const int code = procedure->GetDict()->GetInteger("Code");
    // A glyph shows itself by asking the font for this same code's box at the level Parse was
    // given, which loads the glyph again.
    for (int i = 0; i < procedure->GetDict()->GetInteger("Shows"); ++i) {
      QX_IntRect box;
      font->CharBBox(static_cast<uint32_t>(code), &box, level);
    }
    glyph->form = Form();
    // Widths and boxes are in glyph space; the 0.001 font matrix turns 500 × 1000 into 500.
    glyph->width = 500 * 1000;
    // Only 'A' sets a box, like a d1 operator, and the other glyphs leave it to the form box.
    if (code == 'A') glyph->box = QX_IntRect(0, 700 * 1000, 400 * 1000, 0);
    glyph->coloured = code == 'C' || code == 'T';
    return true;
  }
  static void DeleteForm(CPDF_Form*) { ++deleted_forms; }
  static bool FormBox(CPDF_Form*, CQX_RealRect* box) {
    *box = CQX_RealRect(10, 20, -100, 300);
    return true;
  }
  static bool FormIsEmpty(CPDF_Form*) { return false; }
};
int FakeGlyphParser::parses = 0;
int FakeGlyphParser::deleted_forms = 0;

TEST_F(PdfFontTest, Type3GlyphsAreParsedOnceAndMappedByTheFontMatrix) {
  // Installs the fake for this test; the last step installs nulls so later tests see no parser.
  PDF_SetType3GlyphParser({&FakeGlyphParser::Parse, &FakeGlyphParser::DeleteForm,
                           &FakeGlyphParser::FormBox, &FakeGlyphParser::FormIsEmpty});
  FakeGlyphParser::parses = 0;
  FakeGlyphParser::deleted_forms = 0;
  CPDF_DictObject* dict = CPDF_Object::GetDict(ParseObject(
      "<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/FontBBox[0 0 1000 1000]"
      "/FirstChar 65/Widths[0 250]/Encoding<</Differences[65/A/B/C]>>/CharProcs<<>>>>"));
  CPDF_DictObject* procs = dict->GetDict("CharProcs");
  for (char name : {'A', 'B', 'C'}) {
    CPDF_DictObject* stream_dict = CPDF_DictObject::Create();
    stream_dict->SetInteger("Code", name);
    // Each procedure is an empty stream whose dictionary carries the code that Parse reads.
    procs->SetAt(std::string(1, name).c_str(), CPDF_StreamObject::Create(nullptr, 0, stream_dict));
  }
  auto* font = static_cast<CPDF_Type3Font*>(Make(dict));
  ASSERT_NE(font, nullptr);
  CPDF_Type3Glyph* a = font->LoadGlyph('A', 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 500);
  EXPECT_EQ(a->box, QX_IntRect(0, 700, 400, 0));
  // A second load, even at level 1, returns the cached glyph without parsing again.
  EXPECT_EQ(font->LoadGlyph('A', 1), a);
  EXPECT_EQ(FakeGlyphParser::parses, 1);
  // No stored width: the glyph's; a stored width wins.
  EXPECT_EQ(font->CharWidth('A'), 500);
  // Widths[0 250] from 65 gives 'A' a stored 0, so it takes the glyph's 500, and gives 'B' a
  // stored 250.
  EXPECT_EQ(font->CharWidth('B'), 250);
  QX_IntRect box;
  font->CharBBox('B', &box);
  // 'B' has no d1 box, so its box comes from the form's box.
  EXPECT_EQ(box, QX_IntRect(10, 300, 20, -100));
  // A coloured glyph is made again once the page that shows it is known.
  CPDF_Type3Glyph* c = font->LoadGlyph('C', 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(font->LoadGlyph('C', 0), c);
  const int before = FakeGlyphParser::parses;
  CPDF_DictObject* page_resources = CPDF_DictObject::Create();
  // Setting page resources makes the coloured 'C' stale, so the next load parses it again and
  // frees the old form.
  font->SetPageResources(page_resources);
  EXPECT_NE(font->LoadGlyph('C', 0), nullptr);
  EXPECT_EQ(FakeGlyphParser::parses, before + 1);
  EXPECT_EQ(FakeGlyphParser::deleted_forms, 1);
  // The same page showing it again uses it as it is.
  const int rebuilt = FakeGlyphParser::parses;
  for (int i = 0; i < 3; ++i) EXPECT_NE(font->LoadGlyph('C', 0), nullptr);
  EXPECT_EQ(FakeGlyphParser::parses, rebuilt);
  // Code 'D' lies past the names in Differences, so there is no procedure to load.
  EXPECT_EQ(font->LoadGlyph('D', 0), nullptr);
  // At the maximum level the load is refused even though 'A' is cached.
  EXPECT_EQ(font->LoadGlyph('A', CPDF_Type3Font::kMaxGlyphLevel), nullptr);
  PDF_SetType3GlyphParser({nullptr, nullptr, nullptr, nullptr});
  CPDF_Object::Release(page_resources);
}

TEST_F(PdfFontTest, Type3GlyphsThatShowThemselvesAreFreedOnce) {
  PDF_SetType3GlyphParser({&FakeGlyphParser::Parse, &FakeGlyphParser::DeleteForm,
                           &FakeGlyphParser::FormBox, &FakeGlyphParser::FormIsEmpty});
  CPDF_DictObject* page_resources = CPDF_DictObject::Create();
  for (const char name : {'S', 'T'}) {
    FakeGlyphParser::parses = 0;
    FakeGlyphParser::deleted_forms = 0;
    // A fresh font each round, made directly rather than through Make, so the test can delete it
    // and count freed forms before TearDown.
    CPDF_DictObject* dict = CPDF_Object::GetDict(ParseObject(
        "<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]/FontBBox[0 0 1000 1000]"
        "/Encoding<</Differences[83/S/T]>>/CharProcs<<>>>>"));
    CPDF_DictObject* stream_dict = CPDF_DictObject::Create();
    stream_dict->SetInteger("Code", name);
    // Each build asks for five showings; the nesting limit, not this count, bounds the number of
    // builds.
    stream_dict->SetInteger("Shows", 5);
    dict->GetDict("CharProcs")
        ->SetAt(std::string(1, name).c_str(), CPDF_StreamObject::Create(nullptr, 0, stream_dict));
    auto* font = static_cast<CPDF_Type3Font*>(CPDF_Font::Create(nullptr, dict));
    ASSERT_NE(font, nullptr);
    font->SetPageResources(page_resources);
    CPDF_Type3Glyph* glyph = font->LoadGlyph(name, 0);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(font->LoadGlyph(name, 0), glyph);
    // One build per nesting level, whatever the glyph's colour, and no build for later showings.
    EXPECT_EQ(FakeGlyphParser::parses, CPDF_Type3Font::kMaxGlyphLevel) << name;
    // Every glyph that was built is freed once: the nested ones when the outer one replaced them,
    // the last with the font.
    delete font;
    EXPECT_EQ(FakeGlyphParser::deleted_forms, FakeGlyphParser::parses) << name;
    CPDF_Object::Release(dict);
  }
  PDF_SetType3GlyphParser({nullptr, nullptr, nullptr, nullptr});
  CPDF_Object::Release(page_resources);
}

TEST_F(PdfFontTest, FactoryRejectsBrokenCompositeFonts) {
  // Missing, empty or non-dictionary DescendantFonts, a missing Encoding and a numeric Encoding
  // are each refused.
  for (const char* text :
       {"<</Subtype/Type0/Encoding/Identity-H>>",
        "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[]>>",
        "<</Subtype/Type0/Encoding/Identity-H/DescendantFonts[1]>>",
        "<</Subtype/Type0/DescendantFonts[<</Subtype/CIDFontType2>>]>>",
        "<</Subtype/Type0/Encoding 5/DescendantFonts[<</Subtype/CIDFontType2>>]>>"})
    EXPECT_EQ(MakeFromText(text), nullptr) << text;
  EXPECT_EQ(CPDF_Font::Create(nullptr, nullptr), nullptr);
}

TEST_F(PdfFontTest, GbkTrueTypeBecomesACompositeFont) {
  CPDF_Font* font = MakeFromText("<</Type/Font/Subtype/TrueType/BaseFont<CBCECCE5>>>");
  ASSERT_NE(font, nullptr);
  // Without an Encoding, this BaseFont makes the TrueType dictionary a CID font, where a
  // single-byte code measures 500 and a two-byte code 1000.
  EXPECT_EQ(font->GetFontType(), CPDF_Font::kCIDFont);
  EXPECT_EQ(font->CharWidth(65), 500);
  EXPECT_EQ(font->CharWidth(0xB0A1), 1000);
  // The WinAnsi encoding of a non-symbolic font keeps it a simple TrueType font.
  CPDF_Font* simple = MakeFromText(
      "<</Type/Font/Subtype/TrueType/BaseFont<CBCECCE5>/Encoding/WinAnsiEncoding"
      "/FontDescriptor<</Flags 32>>>>");
  ASSERT_NE(simple, nullptr);
  EXPECT_EQ(simple->GetFontType(), CPDF_Font::kTrueType);
}

TEST_F(PdfFontTest, JapaneseSubstitutesSwapBackslashAndYen) {
  // Not embedded; the Unicode values come from ToUnicode: 1 -> U+005C, 2 -> U+00A5, 3 -> U+002F.
  const std::string cmap = "beginbfchar <0001> <005C> <0002> <00A5> <0003> <002F> endbfchar";
  CPDF_DictObject* dict = JapaneseFont(cmap, "<</Flags 32/StemV 80>>");
  CPDF_Font* font = Make(dict);
  ASSERT_NE(font, nullptr);
  auto* cid = static_cast<CPDF_CIDFont*>(font);
  EXPECT_EQ(cid->GetCollection(), 3);
  ASSERT_NE(font->GetFace(), nullptr);
  const int slash = static_cast<int>(FT_Get_Char_Index(font->GetFace(), 0x2F));
  const int backslash = static_cast<int>(FT_Get_Char_Index(font->GetFace(), 0x5C));
  ASSERT_NE(slash, 0);
  ASSERT_NE(backslash, 0);
  // Code 1 (U+005C) draws the face's U+002F glyph and code 2 (U+00A5) its U+005C glyph, while text
  // extraction still yields U+00A5.
  EXPECT_EQ(font->GlyphIndexOfCode(1, nullptr), slash);
  EXPECT_EQ(font->GlyphIndexOfCode(2, nullptr), backslash);
  EXPECT_EQ(font->GlyphIndexOfCode(3, nullptr), slash);
  EXPECT_EQ(Text(font->UnicodeTextOfCode(2)), u"\u00A5");
}

TEST_F(PdfFontTest, TheMostFrequentRotatedRowCoversItsGlyphs) {
  // The row most CIDs share, and the CIDs that have it.
  std::map<std::vector<int>, std::vector<uint16_t>> by_row;
  // Rows are grouped by their six coefficients, and the loop also checks that the table is sorted
  // by strictly rising CID.
  for (int i = 0; i < kPdfRotatedGlyphCount; ++i) {
    const CPDF_RotatedGlyph& row = kPdfRotatedGlyphs[i];
    by_row[{row.a, row.b, row.c, row.d, row.e, row.f}].push_back(row.cid);
    if (i > 0) {
      EXPECT_LT(kPdfRotatedGlyphs[i - 1].cid, row.cid);
    }
  }
  auto most = by_row.begin();
  for (auto it = by_row.begin(); it != by_row.end(); ++it) {
    // The strict '>' keeps the first row in map order when counts tie.
    if (it->second.size() > most->second.size()) most = it;
  }
  EXPECT_EQ(most->first, (std::vector<int>{0, 129, 127, 0, 19, 102}));
  const std::vector<uint16_t>& turned = most->second;
  // The dashes, brackets and leaders of vertical writing, and the pre-rotated digit.
  for (uint16_t cid : {7891, 7894, 7897, 7899, 7916, 8742}) {
    EXPECT_NE(std::find(turned.begin(), turned.end(), cid), turned.end()) << cid;
  }
  EXPECT_GT(turned.size(), 30u);
  // Every such CID, and CID 674 without a row, shows "A" in a non-embedded Japan1 font: the
  // box of each is the box of 674 turned a quarter and moved by the row's offsets.
  std::string cmap = "beginbfchar <02A2> <0041> ";
  char entry[32];
  for (uint16_t cid : turned) {
    std::snprintf(entry, sizeof entry, "<%04X> <0041> ", cid);
    cmap += entry;
  }
  cmap += "endbfchar";
  CPDF_DictObject* dict = JapaneseFont(cmap, "<</Flags 32/StemV 80>>");
  CPDF_Font* font = Make(dict);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->GetFace(), nullptr);
  ASSERT_EQ(PDF_FindRotatedGlyph(674), nullptr);
  QX_IntRect upright;
  font->CharBBox(674, &upright);
  ASSERT_GT(upright.right, upright.left);
  // b = -126/127, c = 1, e = 19/127 and f = 102/127 of a thousand.
  const CQX_Matrix2x3 turn(0, -126 / 127.0f, 1, 0, 19 / 127.0f * 1000, 102 / 127.0f * 1000);
  float left = static_cast<float>(upright.left), right = static_cast<float>(upright.right);
  float top = static_cast<float>(upright.top), bottom = static_cast<float>(upright.bottom);
  // The expected box is the upright box put through the same transform, and the tolerance of 1
  // absorbs the integer rounding of the font's boxes.
  turn.TransformRect(left, right, top, bottom);
  for (uint16_t cid : turned) {
    QX_IntRect box;
    font->CharBBox(cid, &box);
    EXPECT_NEAR(box.left, left, 1) << cid;
    EXPECT_NEAR(box.right, right, 1) << cid;
    EXPECT_NEAR(box.top, top, 1) << cid;
    EXPECT_NEAR(box.bottom, bottom, 1) << cid;
  }
}

TEST_F(PdfFontTest, VerticalMetricsMapsAndForms) {
  FontCase c = ReadCase("cid_vertical");
  CPDF_Font* font = Make(c.dict);
  ASSERT_NE(font, nullptr);
  auto* cid = static_cast<CPDF_CIDFont*>(font);
  EXPECT_TRUE(cid->IsVertical());
  // "CIDToGIDMap" of 10 bytes: CID 4 reads bytes 8-9, CID 5 lies past the end.
  EXPECT_EQ(cid->GlyphIndexOfCode(4, nullptr), 2);
  EXPECT_EQ(cid->GlyphIndexOfCode(1, nullptr), 1);
  EXPECT_EQ(cid->GlyphIndexOfCode(5, nullptr), -1);
  // "W2" [2 [-1000 250 880] 3 4 -900 300 800], no "DW2".
  int16_t x;
  int16_t y;
  EXPECT_EQ(cid->VertAdvance(2), -1000);
  cid->VertOrigin(2, &x, &y);
  EXPECT_EQ(x, 250);
  EXPECT_EQ(y, 880);
  EXPECT_EQ(cid->VertAdvance(4), -900);
  cid->VertOrigin(4, &x, &y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 800);
  // CID 9, outside W2, takes the default vertical metrics: an advance of -1000 and an origin of
  // (500, 880).
  EXPECT_EQ(cid->VertAdvance(9), -1000);
  cid->VertOrigin(9, &x, &y);
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y, 880);
  // Vertical forms through the font's "vert" feature, as fontTools reads it.
  for (const auto& [key, glyph] : c.glyphs) {
    int substituted = 0;
    // Vertical-form keys sit 0x10000 above their charmap codes, so they do not clash with the
    // case's code-to-glyph entries.
    EXPECT_EQ(cid->VerticalGlyphOfCharmapCode(key - 0x10000, &substituted), glyph) << key - 0x10000;
  }
}

// The page model as the application starts it, with the real fonts behind the caches.
class PageModelFontTest : public ::testing::Test {
 protected:
  // SetUp runs after engine_ is built, so the store already exists.
  void SetUp() override { store_ = PDF_GetFontStore(); }

  RunningPageModel engine_{false};
  CPDF_FontStore* store_ = nullptr;
};

TEST_F(PageModelFontTest, StandardFontsAreMadeOncePerDocumentAndName) {
  ASSERT_NE(store_, nullptr);
  CPDF_Document first;
  CPDF_Document second;
  // An alias spelling such as 'arialmt,bold' resolves to the standard name Helvetica-Bold.
  CPDF_Font* font = store_->GetStandardFont(&first, "arialmt,bold");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(font->GetBaseFont().c_str()), "Helvetica-Bold");
  // Standard fonts belong to no document, yet the store keeps one per document and also returns
  // this one by number 5 for 'first'.
  EXPECT_EQ(font->GetDocument(), nullptr);
  EXPECT_EQ(store_->GetStandardFont(&first, "Helvetica-Bold"), font);
  EXPECT_EQ(store_->Get(&first, 5), font);
  CPDF_Font* other = store_->GetStandardFont(&second, "Helvetica-Bold");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, font);
  // A name that resolves to no standard font yields null.
  EXPECT_EQ(store_->GetStandardFont(&first, "ArialNarrow"), nullptr);
  // WinAnsi widths of the standard face.
  EXPECT_EQ(font->CharWidth(0x80), 556);
  // Releasing one document's standard fonts leaves the other document's in place.
  CPDF_ModuleManager::Get()->GetPageModule()->ReleaseDocStandardFonts(&first);
  EXPECT_EQ(store_->Get(&first, 5), nullptr);
  EXPECT_EQ(store_->Get(&second, 5), other);
}

TEST_F(PageModelFontTest, DocumentFontsReadTheirProgramsThroughTheCache) {
  CPDF_Document document;
  FontCase c = ReadCase("tt_differences");
  CPDF_StreamObject* file = c.dict->GetDict("FontDescriptor")->GetStream("FontFile2");
  CPDF_Font* font = document.LoadFont(c.dict);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsEmbeddedOrType3());
  EXPECT_EQ(font->GetDocument(), &document);
  CPDF_DocResourceCache* cache = document.GetDocResourceCache();
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(cache->FindFontFileEntry(file), nullptr);
  // The program is counted twice, once by the cache and once by the font.
  EXPECT_EQ(cache->FindFontFileEntry(file)->count, 2);
  EXPECT_EQ(document.LoadFont(c.dict), font);
  EXPECT_EQ(font->GlyphIndexOfCode(0x41, nullptr), c.glyphs[0x41]);
  // Deleting the font gives its program back to the cache, which keeps it until cleared.
  cache->ReleaseFont(c.dict, true);
  ASSERT_NE(cache->FindFontFileEntry(file), nullptr);
  EXPECT_EQ(cache->FindFontFileEntry(file)->count, 1);
  // Clearing then drops the entry that only the cache held.
  cache->Clear(true);
  EXPECT_EQ(cache->FindFontFileEntry(file), nullptr);
  CPDF_Object::Release(c.dict);
}

TEST_F(PageModelFontTest, CollectionTablesServeCodesTheToUnicodeMapLacks) {
  // A CID-to-Unicode table registered for Japan1: CID 4 is U+3042.
  static const uint16_t kJapan1[] = {0, 0x41, 0x5C, 0xA5, 0x3042};
  CPDF_RegisteredTables* tables = store_->GetRegisteredTables();
  // The table is registered globally, so the test removes it at the end, and static storage keeps
  // it valid until then.
  tables->unicode[kCollectionJapan1] = kJapan1;
  tables->unicode_counts[kCollectionJapan1] = 5;
  const std::string cmap = "/CMapName /Adobe-Japan1-UCS2 def 1 beginbfchar <0001> <0058> endbfchar";
  CPDF_DictObject* dict = JapaneseFont(cmap, "<</Flags 32>>");
  CPDF_Font* font = CPDF_Font::Create(nullptr, dict);
  ASSERT_NE(font, nullptr);
  // ToUnicode answers for code 1, while code 4, absent from it, falls back to the registered
  // Japan1 table.
  EXPECT_EQ(Text(font->UnicodeTextOfCode(1)), u"X");
  EXPECT_EQ(Text(font->UnicodeTextOfCode(4)), u"\u3042");
  // Identity codes are CIDs: the collection's table answers for the font itself too.
  EXPECT_EQ(font->UnicodeOfCode(4), 0x3042);
  EXPECT_EQ(font->CodeOfUnicode(0x3042), 4);
  EXPECT_EQ(font->HasUnicodeMapping(), 1);
  delete font;
  CPDF_Object::Release(dict);
  tables->unicode[kCollectionJapan1] = nullptr;
  tables->unicode_counts[kCollectionJapan1] = 0;
}

TEST_F(PageModelFontTest, CompositeFontsTakeCMapsFromTheStore) {
  FontCase c = ReadCase("cid_identity");
  CPDF_Font* font = CPDF_Font::Create(nullptr, c.dict);
  ASSERT_NE(font, nullptr);
  auto* cid = static_cast<CPDF_CIDFont*>(font);
  // The CMap is the store's cached Identity-H object, the same pointer that the cache returns.
  EXPECT_EQ(cid->GetCMap(), store_->GetCMapCache()->GetCMap("Identity-H", false));
  EXPECT_EQ(Text(font->DecodeString(Bytes(c.shown))), c.pdftotext);
  delete font;
  CPDF_Object::Release(c.dict);
}

}  // namespace

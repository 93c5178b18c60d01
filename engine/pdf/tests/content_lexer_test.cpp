/*
 * Tests the content-stream lexer by turning text into prefixed tokens and comparing them with
 * fixture files and hand-written cases. Tokenize drives ParseNextElement and writes each element
 * as a token: N for numbers, bare words for names, O plus the Canon form for objects, and K for
 * keywords. When it meets BI it collects the Name/value pairs into a dictionary, expands the short
 * keys and reads the data with ReadInlineStream, then skips ahead to EI. InlineImageTest repeats
 * that inline-image read with its own fixture so that filters can be decoded or kept. The other
 * tests cover string escapes, length caps, nesting depth, and whether cut or randomly damaged
 * content is read through to its end.
 */
#include "pdf/content_lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pdf/codec_access.h"
#include "pdf/inline_image.h"
#include "test_support.h"

namespace {

// Deleting the rvalue overload makes passing a temporary string a compile error, because the
// returned lexer keeps pointers into the text's buffer, and that buffer dies with the temporary.
CPDF_ContentLexer LexerOf(std::string&& text) = delete;
CPDF_ContentLexer LexerOf(const std::string& text) {
  return CPDF_ContentLexer(reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<uint32_t>(text.size()));
}

// Device colour spaces by name, as the document would load them.
class DeviceSpaces : public IPDF_ColorSpaceSource {
 public:
  // Only the device names and their abbreviations are known here; any other name gives 0
  // components.
  int CountComponents(CPDF_Object* color_space) override {
    const CQX_ByteStr name = CPDF_Object::GetString(color_space);
    if (name == "G" || name == "DeviceGray") return 1;
    if (name == "RGB" || name == "DeviceRGB") return 3;
    if (name == "CMYK" || name == "DeviceCMYK") return 4;
    return 0;
  }
};

// The inline-image keys ghostscript abbreviates, in their full form.
void ExpandNames(CPDF_DictObject* dict) {
  // Each row is {short, full}. Both callers rename before ReadInlineStream, so the stream's
  // dictionary carries the full keys, for example Filter after "/F /AHx".
  const char* names[][2] = {{"W", "Width"},       {"H", "Height"}, {"BPC", "BitsPerComponent"},
                            {"CS", "ColorSpace"}, {"F", "Filter"}, {"DP", "DecodeParms"},
                            {"IM", "ImageMask"}};
  for (const auto& n : names) dict->RenameKey(n[0], n[1]);
}

// The lexer reads the caller's bytes in place: the text must outlive it.
// Tokens in the form the fixture script writes them.
std::vector<std::string> Tokenize(const std::string& content) {
  std::vector<std::string> tokens;
  CPDF_ContentLexer lexer = LexerOf(content);
  DeviceSpaces spaces;
  for (;;) {
    const CPDF_ContentElement element = lexer.ParseNextElement();
    // The word is built before the EndOfData check, and the pointer can be null there, so an empty
    // string stands in for it.
    const std::string word(lexer.GetWord().GetPtr() ? lexer.GetWord().GetPtr() : "",
                           lexer.GetWordLength());
    if (element == CPDF_ContentElement::EndOfData) break;
    if (element == CPDF_ContentElement::Number) tokens.push_back("N" + word);
    if (element == CPDF_ContentElement::Name) tokens.push_back(word);
    if (element == CPDF_ContentElement::Object)
      tokens.push_back("O" + Canon(lexer.GetLastObject()));
    // Element kinds other than the four handled above add no token.
    if (element != CPDF_ContentElement::Keyword) continue;
    // BI opens an inline image, which becomes a single "I" token instead of a keyword token.
    if (word != "BI") {
      tokens.push_back("K" + word);
      continue;
    }
    CPDF_DictObject* dict = CPDF_DictObject::Create();
    for (;;) {
      const CPDF_ContentElement e = lexer.ParseNextElement();
      // Both the ID keyword and any other non-name element end the key list; the image data is
      // then read from where the lexer stands.
      if (e == CPDF_ContentElement::Keyword) break;  // ID
      if (e != CPDF_ContentElement::Name) break;
      // A Name word keeps its leading slash, as the "/a" case shows, so skipping one byte gives
      // the key; for example "/W" becomes "W".
      const std::string key(lexer.GetWord().GetPtr() + 1, lexer.GetWordLength() - 1);
      dict->SetAt(CQX_ByteSpan(key.data(), static_cast<int>(key.size())),
                  lexer.ReadNextObject(false, false));
    }
    ExpandNames(dict);
    CPDF_StreamObject* stream =
        lexer.ReadInlineStream(&spaces, dict, dict->GetRaw("ColorSpace"), false);
    // On failure this function still owns the dictionary. On success only the stream is released
    // later, so the dictionary is not released separately.
    if (!stream) {
      CPDF_Object::Release(dict);
      tokens.push_back("I<failed>");
      continue;
    }
    tokens.push_back("I" + Canon(stream->GetDict()) + " " +
                     Hex(stream->GetInMemoryData(), stream->GetRawSize()));
    CPDF_Object::Release(stream);
    // Everything up to EI is consumed without producing tokens; if EI never comes, the rest of the
    // content is swallowed.
    while (lexer.ParseNextElement() != CPDF_ContentElement::EndOfData) {
      if (lexer.GetWord() == "EI") break;
    }
  }
  return tokens;
}

// Content streams that ps2pdf wrote, against the tokens of an independent reader.
TEST(ContentLexer, TokenizesGhostscriptContent) {
  // The manifest lists base names, and each has a .content input and a .tokens expectation.
  const auto names = FixtureLines("content/manifest.txt");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::vector<std::string> expected = FixtureLines("content/" + name + ".tokens");
    const std::vector<std::string> tokens = Tokenize(ReadFixture("content/" + name + ".content"));
    // More than 20 expected tokens guards against an empty or truncated expectation file passing
    // trivially.
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(tokens, expected) << name;
  }
}

// The cases record lexer rules. Words like "1.5.2", "-" and "+" count as numbers. "<< 1 2 >>"
// fails at the non-name key and resumes at "2". Names keep their "#20" escape in the word. An
// empty name "/" can be a key. Bytes 0x80 and 0xFF separate numbers.
TEST(ContentLexer, WordsAndElements) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"/a/b", {"/a", "/b"}},
      {"1.5.2 - +", {"N1.5.2", "N-", "N+"}},
      {"q 1 0 0 1 72 720 cm", {"Kq", "N1", "N0", "N0", "N1", "N72", "N720", "Kcm"}},
      {"% comment\n(a(b)c)Tj",
       {"Os61286229"
        "63",
        "KTj"}},
      {"<41 4 2>", {"Os4142"}},
      {"<4>", {"Os40"}},
      {"<>", {"Os"}},
      {"true false null", {"Otrue", "Ofalse", "Onull"}},
      {"[1 [2 3] 4]", {"O[i1 i2 i3 i4]"}},
      {"<< /A [1 [2 3]] >>", {"O<<n41 [i1 [i2 i3]]>>"}},
      {"<< /A 1 /B >>", {"O<none>"}},
      {"<< 1 2 >>", {"O<none>", "N2", "O<none>"}},
      {") ] }", {"O<none>", "O<none>", "O<none>"}},
      {"abc%x\rdef", {"Kabc", "Kdef"}},
      {"/N#20x", {"/N#20x"}},
      {"1\x80"
       "2\xFF"
       "3",
       {"N1", "N2", "N3"}},
      {"<< / 5 /K 6 >>", {"O<<n4b i6>>"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tokens = Tokenize(c.text);
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }
}

// Nested parentheses balance. A backslash before CR, LF or CRLF drops the line break. Octal
// escapes take up to three digits modulo 256, so "\777" is 511 and gives 0xFF. An unknown escape
// like "\q" keeps the letter. An unclosed string returns what was read, minus a pending escape. An
// embedded NUL is kept.
TEST(ContentLexer, LiteralStrings) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"(a(b)c)", "a(b)c"},
      {"(x\\\r\ny)", "xy"},
      {"(x\\\ny)", "xy"},
      {"(x\\\ry)", "xy"},
      {"(\\0053)",
       "\x05"
       "3"},
      {"(\\777)", "\xFF"},
      {"(\\5x)", "\x05x"},
      {"(\\12)", "\x0A"},
      {"(\\n\\r\\t\\b\\f\\q\\\\\\(\\))", "\n\r\t\b\fq\\()"},
      {"(open", "open"},
      {"(pending\\12", "pending"},
      {std::string("(\0)", 3), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    CPDF_ContentLexer lexer = LexerOf(c.text);
    ASSERT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Object) << c.text;
    EXPECT_EQ(CPDF_Object::GetString(lexer.GetLastObject()),
              CQX_ByteStr(c.bytes.data(), static_cast<int>(c.bytes.size())))
        << c.text;
  }
}

TEST(ContentLexer, LengthLimits) {
  // 40000 bytes are cut to 32767, and the rest of the string is still skipped, so the next element
  // is Tj.
  const std::string long_string = "(" + std::string(40000, 'x') + ")";
  const std::string with_operator = long_string + " Tj";
  CPDF_ContentLexer lexer = LexerOf(with_operator);
  ASSERT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Object);
  EXPECT_EQ(CPDF_Object::GetString(lexer.GetLastObject()).GetLength(), 32767);
  ASSERT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Keyword);
  EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan("Tj"));

  // A 257-byte keyword yields a 256-byte word, and the next element is Q, so the extra byte is
  // dropped rather than returned as a keyword of its own.
  const std::string keyword(257, 'k');
  const std::string keyword_content = keyword + " Q";
  CPDF_ContentLexer words = LexerOf(keyword_content);
  ASSERT_EQ(words.ParseNextElement(), CPDF_ContentElement::Keyword);
  EXPECT_EQ(words.GetWordLength(), 256u);
  ASSERT_EQ(words.ParseNextElement(), CPDF_ContentElement::Keyword);
  EXPECT_EQ(words.GetWord(), CQX_ByteSpan("Q"));

  // 70000 hex digits would make 35000 bytes; the string is capped at the same 32767.
  const std::string hex = "<" + std::string(70000, 'a') + ">";
  CPDF_ContentLexer hexes = LexerOf(hex);
  ASSERT_EQ(hexes.ParseNextElement(), CPDF_ContentElement::Object);
  EXPECT_EQ(CPDF_Object::GetString(hexes.GetLastObject()).GetLength(), 32767);
}

// GetNextWord splits words only: "<<" and ">>" are two-byte words, while a lone "<" is one byte.
TEST(ContentLexer, WordsKeepDelimitersApart) {
  const std::string text = "<<>>/x<";
  CPDF_ContentLexer lexer = LexerOf(text);
  bool is_number = true;
  lexer.GetNextWord(&is_number);
  EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan("<<"));
  EXPECT_FALSE(is_number);
  lexer.GetNextWord(&is_number);
  EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan(">>"));
  lexer.GetNextWord(&is_number);
  EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan("/x"));
  lexer.GetNextWord(&is_number);
  EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan("<"));
  // At end of data the word is empty yet is_number reads true, so callers must check the length
  // rather than the flag.
  lexer.GetNextWord(&is_number);
  EXPECT_EQ(lexer.GetWordLength(), 0u);
  EXPECT_TRUE(is_number);
}

// 100000 nested dictionaries give an Object element with a null object, while 100 levels parse, so
// the depth limit lies between those two counts.
TEST(ContentLexer, DeepNestingEndsInNull) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<</A ";
  deep += "1 Q";
  CPDF_ContentLexer lexer = LexerOf(deep);
  ASSERT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Object);
  EXPECT_EQ(lexer.GetLastObject(), nullptr);
  while (lexer.ParseNextElement() != CPDF_ContentElement::EndOfData) {
  }
  // Even after the failed object, draining the elements moves the position to the very end of the
  // input.
  EXPECT_EQ(lexer.GetPosition(), deep.size());

  std::string shallow;
  for (int i = 0; i < 100; ++i) shallow += "<</A ";
  shallow += "1";
  for (int i = 0; i < 100; ++i) shallow += ">>";
  CPDF_ContentLexer fine = LexerOf(shallow);
  ASSERT_EQ(fine.ParseNextElement(), CPDF_ContentElement::Object);
  EXPECT_NE(fine.GetLastObject(), nullptr);
}

class InlineImageTest : public CodecManagerTest {
 protected:
  // Reads "BI ... ID" and returns the stream; the lexer stays after it.
  CPDF_StreamObject* Read(CPDF_ContentLexer& lexer, bool decode) {
    CPDF_DictObject* dict = CPDF_DictObject::Create();
    // The first element must be BI. Unlike Tokenize, the loop below ends on any non-name and
    // consumes it, normally ID.
    EXPECT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Keyword);  // BI
    while (lexer.ParseNextElement() == CPDF_ContentElement::Name) {
      const std::string key(lexer.GetWord().GetPtr() + 1, lexer.GetWordLength() - 1);
      dict->SetAt(CQX_ByteSpan(key.data(), static_cast<int>(key.size())),
                  lexer.ReadNextObject(false, false));
    }
    ExpandNames(dict);
    CPDF_StreamObject* stream =
        lexer.ReadInlineStream(&spaces_, dict, dict->GetRaw("ColorSpace"), decode);
    // The dictionary is released only when no stream was made; otherwise the stream holds it.
    if (!stream) CPDF_Object::Release(dict);
    return stream;
  }
  // Supplies component counts to ReadInlineStream for each Read call.
  DeviceSpaces spaces_;
};

TEST_F(InlineImageTest, FilteredDataDecodedOrKept) {
  // The same AHx image is read twice. When decoded, it gives four bytes and loses its Filter
  // entry. When kept, it holds the nine raw bytes up to and including ">" and keeps Filter. In
  // both cases Length matches the stored size.
  const std::string content = "BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 01020304> EI Q";
  for (bool decode : {true, false}) {
    CPDF_ContentLexer lexer = LexerOf(content);
    CPDF_StreamObject* stream = Read(lexer, decode);
    ASSERT_NE(stream, nullptr);
    const std::string data(reinterpret_cast<const char*>(stream->GetInMemoryData()),
                           stream->GetRawSize());
    if (decode) {
      EXPECT_EQ(data, "\x01\x02\x03\x04");
      EXPECT_FALSE(stream->GetDict()->HasKey("Filter"));
    } else {
      EXPECT_EQ(data, "01020304>");
      EXPECT_EQ(stream->GetDict()->GetString("Filter"), "AHx");
    }
    EXPECT_EQ(stream->GetDict()->GetInteger("Length"), static_cast<int>(data.size()));
    CPDF_Object::Release(stream);
    // EI comes next in both modes, so the lexer stops right after the image data.
    ASSERT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Keyword);
    EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan("EI"));
    ASSERT_EQ(lexer.ParseNextElement(), CPDF_ContentElement::Keyword);
    EXPECT_EQ(lexer.GetWord(), CQX_ByteSpan("Q"));
  }
}

TEST_F(InlineImageTest, FilterArraysLoseTheirFirstElementWhenDecoded) {
  // The A85 "z" expands to four zero bytes, so the size is 4 even though a 1×1 RGB image needs 3.
  // Decoding removes the one filter from the array.
  const std::string content = "BI /W 1 /H 1 /BPC 8 /CS /RGB /F [/A85] /DP [null] ID z~> EI";
  CPDF_ContentLexer lexer = LexerOf(content);
  CPDF_StreamObject* stream = Read(lexer, true);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetRawSize(), 4u);
  EXPECT_EQ(stream->GetDict()->GetArray("Filter")->GetCount(), 0);
  CPDF_Object::Release(stream);
}

// 3×2 RGB at 8 bits is 3·3·2 = 18 bytes. Short data keeps the 4 bytes present. A 9-wide mask needs
// (9+7)/8 = 2 bytes a row, so 4 in all. Huge, negative or unknown-filter images and an image with
// no data after ID are refused.
TEST_F(InlineImageTest, SizesAreChecked) {
  const struct {
    const char* content;
    bool made;
    uint32_t size;
  } cases[] = {
      {"BI /W 3 /H 2 /BPC 8 /CS /RGB ID 123456789012345678 EI", true, 18},
      {"BI /W 3 /H 2 /BPC 8 /CS /RGB ID 1234", true, 4},  // data ends first
      {"BI /W 9 /H 2 /IM true ID abcd EI", true, 4},      // a mask: one bit a pixel
      {"BI /W 100000 /H 100000 /BPC 8 /CS /CMYK ID x", false, 0},
      {"BI /W 1073741824 /H 1 /BPC 8 /CS /G ID x", false, 0},
      {"BI /W -4 /H 2 /BPC 8 /CS /G ID x", false, 0},
      {"BI /W 2 /H 2 /BPC 8 /CS /G /F /Unknown ID xxxx EI", false, 0},
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID", false, 0},
  };
  for (const auto& c : cases) {
    const std::string content = c.content;
    CPDF_ContentLexer lexer = LexerOf(content);
    CPDF_StreamObject* stream = Read(lexer, false);
    EXPECT_EQ(stream != nullptr, c.made) << c.content;
    if (stream) {
      EXPECT_EQ(stream->GetRawSize(), c.size) << c.content;
    }
    CPDF_Object::Release(stream);
  }
}

TEST_F(InlineImageTest, FaxDataIsDecodedLineByLine) {
  // Two all-white Group 4 rows of 8 pixels are two vertical-mode codes "1" "1": 0xC0.
  const std::string content =
      std::string("BI /W 8 /H 2 /IM true /F /CCF /DP << /K -1 /Columns 8 >> ID ") + "\xC0\x00" +
      " EI";
  CPDF_ContentLexer lexer = LexerOf(content);
  CPDF_StreamObject* stream = Read(lexer, true);
  ASSERT_NE(stream, nullptr);
  // Decoded at 1 bit per pixel, each 8-pixel row takes one byte, so two rows give 2.
  EXPECT_EQ(stream->GetRawSize(), 2u);
  CPDF_Object::Release(stream);
}

// Cut and damaged content streams are read to the end without a fault.
TEST(ContentLexer, DamagedContentNeverCrashes) {
  // The manager is installed for the Flate image below, and it is unset before being destroyed so
  // that the global never points at a freed manager.
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  PDF_SetCodecModuleManager(manager);
  std::string content;
  for (const std::string& name : FixtureLines("content/manifest.txt"))
    content += ReadFixture("content/" + name + ".content");
  // The tail adds an inline image with bad Flate data and an unclosed dictionary, array, string
  // and hex string, so the cuts stop inside many unfinished constructs.
  content += "BI /W 4 /H 4 /BPC 8 /CS /G /F /Fl ID xyz EI << /A [1 (b\\) <4";
  // Every seventh prefix, including the whole text, is read and its tokens discarded; only
  // reaching the end matters.
  for (size_t cut = 0; cut <= content.size(); cut += 7) Tokenize(content.substr(0, cut));
  // The fixed seed makes the damage repeatable. Each round overwrites 8 random bytes with one of
  // the 17 delimiter and keyword characters.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = content;
    for (int i = 0; i < 8; ++i)
      damaged[random() % damaged.size()] = static_cast<char>("()<>[]{}/%\\ BIDE0"[random() % 17]);
    Tokenize(damaged);
  }
  PDF_SetCodecModuleManager(nullptr);
  CCodec_ModuleManager::Destroy(manager);
}

}  // namespace

/*
 * Tests the code page mappers and the CQX_WideStr and CQX_ByteStr conversions that use them. A
 * table of cases gives UTF-16 units and the matching bytes as hex text. The helpers turn that hex
 * into strings and the results back into hex, so a mismatch prints readably. Every case is decoded
 * and encoded and both results are compared. Further tests cover the system code page entry
 * points, a null mapper, pages without a mapper, empty input and replacement of unmappable
 * characters.
 */
#include "base/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_string.h"
#include "base/wide_string.h"

namespace {

struct CodePageCase {
  int code_page;
  const char* units;  // UTF-16 units in hex, separated by blanks
  const char* bytes;  // the code page's bytes in hex
};

const CodePageCase kCases[] = {
#include "code_page_cases.inc"
};

// Reads four hex digits per unit, skipping one blank after each, as in the table's units format.
CQX_WideStr Units(const char* hex) {
  CQX_WideStr text;
  for (const char* p = hex; *p;) {
    text += static_cast<QX_WCHAR>(std::stoul(std::string(p, 4), nullptr, 16));
    p += 4;
    if (*p == ' ') ++p;
  }
  return text;
}

// Two hex digits per byte, with no separators.
CQX_ByteStr Bytes(const char* hex) {
  CQX_ByteStr bytes;
  for (const char* p = hex; *p; p += 2)
    bytes += static_cast<char>(std::stoul(std::string(p, 2), nullptr, 16));
  return bytes;
}

std::string Hex(const CQX_ByteStr& s) {
  std::string out;
  char digits[3];
  for (int i = 0; i < s.GetLength(); ++i) {
    snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(s[i]));
    out += digits;
  }
  return out;
}

std::string Hex(const CQX_WideStr& s) {
  std::string out;
  // Six characters hold a blank, four digits and the terminator; the blank is left out before the
  // first unit so the output matches the table.
  char digits[6];
  for (int i = 0; i < s.GetLength(); ++i) {
    snprintf(digits, sizeof digits, "%s%04X", i ? " " : "", static_cast<unsigned>(s[i]));
    out += digits;
  }
  return out;
}

// Both directions against Python's codecs.
TEST(CodePage, AgreesWithPythonCodecs) {
  for (const auto& c : kCases) {
    const QX_CodePageMapper* mapper = QX_GetCodePageMapper(c.code_page);
    ASSERT_NE(mapper, nullptr) << c.code_page;
    // Page 0's mapper has no GetCodePage, so only the other pages check that they report their own
    // number.
    if (c.code_page != 0) {
      ASSERT_NE(mapper->GetCodePage, nullptr);
      EXPECT_EQ(mapper->GetCodePage(), c.code_page);
    }
    EXPECT_EQ(Hex(CQX_WideStr::Decode(Bytes(c.bytes), mapper)), c.units) << c.code_page;
    EXPECT_EQ(Hex(CQX_ByteStr::Encode(Units(c.units), mapper)), c.bytes) << c.code_page;
  }
}

TEST(CodePage, AnsiEntryPoints) {
  const CQX_WideStr hello = CQX_WideStr::FromSystemCodePage("hello", -1);
  ASSERT_EQ(hello.GetLength(), 5);
  EXPECT_EQ(hello[4], 'o');
  // A length of 2 converts only the first two bytes, while -1 measures up to the terminator.
  EXPECT_EQ(CQX_WideStr::FromSystemCodePage("hello", 2).GetLength(), 2);
  EXPECT_TRUE(CQX_WideStr::FromSystemCodePage(nullptr, -1).IsEmpty());
  // With a null mapper, "AZ" decodes to the units 0041 005A.
  EXPECT_EQ(Hex(CQX_WideStr::Decode(CQX_ByteStr("AZ"), nullptr)), "0041 005A");
  const QX_WCHAR text[] = {'a', 'b', 'c', 0};
  EXPECT_EQ(std::string(CQX_ByteStr::FromWideChars(text, -1).c_str()), "abc");
  EXPECT_EQ(std::string(CQX_ByteStr::FromWideChars(text, 1).c_str()), "a");
  EXPECT_EQ(std::string(CQX_ByteStr::FromWide(CQX_WideStr(text)).c_str()), "abc");
  EXPECT_EQ(std::string(CQX_ByteStr::Encode(CQX_WideStr(text), nullptr).c_str()), "abc");
}

TEST(CodePage, UnknownPagesAndEmptyInput) {
  // Pages 1252 and 65001 get no mapper, while page 0 gets one without a GetCodePage.
  EXPECT_EQ(QX_GetCodePageMapper(1252), nullptr);
  EXPECT_EQ(QX_GetCodePageMapper(65001), nullptr);
  EXPECT_EQ(QX_GetCodePageMapper(0)->GetCodePage, nullptr);
  EXPECT_TRUE(CQX_WideStr::Decode(CQX_ByteStr(), QX_GetCodePageMapper(932)).IsEmpty());
  EXPECT_TRUE(CQX_ByteStr::Encode(CQX_WideStr(), QX_GetCodePageMapper(936)).IsEmpty());
}

// Characters a code page lacks are replaced, never dropped with what follows them.
TEST(CodePage, UnmappableCharactersAreReplaced) {
  const QX_WCHAR text[] = {'a', 0x0E01 /* Thai */, 'b', 0};
  const CQX_ByteStr bytes = CQX_ByteStr::Encode(CQX_WideStr(text), QX_GetCodePageMapper(932));
  EXPECT_EQ(std::string(bytes.c_str()), "a?b");
}

}  // namespace

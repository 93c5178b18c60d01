/*
 * Tests CPDF_ToUnicodeTable by loading small CMap texts and checking forward lookups, reverse
 * lookups, the collection read from the CMap name, and behaviour on truncated or malformed input.
 * Each test builds a ToUnicodeFixture, which loads the table once in its constructor, and compares
 * results as UTF-16 strings.
 */
#include "pdf/to_unicode_table.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Copies GetLength() units starting at c_str() into a std::u16string so results compare directly
// against u-literals; an unmapped code compares equal to u"".
std::u16string Text(const CQX_WideStr& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), text.GetLength());
}

struct ToUnicodeFixture {
  explicit ToUnicodeFixture(const std::string& cmap) {
    table.Load(reinterpret_cast<const uint8_t*>(cmap.data()), static_cast<uint32_t>(cmap.size()),
               nullptr);
  }
  CPDF_ToUnicodeTable table;
};

TEST(ToUnicodeTableTest, CharsAndRanges) {
  ToUnicodeFixture fixture(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "2 beginbfchar <01> <0041> 2 <00660066006C> endbfchar\n"
      "3 beginbfrange <1000> <20FF> <0041>\n"
      "<0300> <0302> [<0061> <00620063> <0064>]\n"
      "<0400> <0402> <D83DDE00> endbfrange\n"
      "1 beginbfrange <00FF> <0102> <0041> endbfrange\n"
      "1 beginbfchar <05> <00410> endbfchar endcmap\n");
  const CPDF_ToUnicodeTable& table = fixture.table;
  EXPECT_EQ(Text(table.Lookup(1)), u"A");
  EXPECT_EQ(Text(table.Lookup(2)), u"ffl");
  // The high code keeps the low code's upper byte: 0x1000..0x10FF.
  EXPECT_EQ(Text(table.Lookup(0x1000)), u"A");
  // 0x10FF lies 0xFF past the range start, so its destination is 0x0041 + 0xFF = 0x0140.
  EXPECT_EQ(Text(table.Lookup(0x10FF)), std::u16string(1, char16_t(0x41 + 0xFF)));
  EXPECT_EQ(Text(table.Lookup(0x1100)), u"");
  // With an array destination, each element maps exactly one code as written: 0x0300 to "a",
  // 0x0301 to "bc", 0x0302 to "d".
  EXPECT_EQ(Text(table.Lookup(0x0301)), u"bc");
  EXPECT_EQ(Text(table.Lookup(0x0302)), u"d");
  // 0x0402 is two past 0x0400, so the last unit of D83D DE00 rises by 2 to DE02, the surrogate
  // pair of U+1F602.
  EXPECT_EQ(Text(table.Lookup(0x0402)), u"\U0001F602");
  // <00FF> <0102> has the high code 0x0002 and maps nothing.
  EXPECT_EQ(Text(table.Lookup(0x0100)), u"");
  EXPECT_EQ(Text(table.Lookup(0x00FF)), u"");
  // A fifth digit after the last group of four is dropped.
  EXPECT_EQ(Text(table.Lookup(5)), u"A");
  // 'A' is the target of codes 1, 5 and 0x1000, and code 1 is expected; 'z' is 0x39 past 'A', so
  // it maps back to 0x1000 + 0x39 = 0x1039; an unmapped character gives 0.
  EXPECT_EQ(table.ReverseLookup(u'A'), 1u);
  EXPECT_EQ(table.ReverseLookup(u'z'), 0x1039u);
  EXPECT_EQ(table.ReverseLookup(u'\u4E00'), 0u);
}

TEST(ToUnicodeTableTest, IncrementCarriesIntoEarlierUnits) {
  ToUnicodeFixture fixture("beginbfrange <10> <12> <0041FFFF> <20> <21> <FFFF> endbfrange");
  EXPECT_EQ(Text(fixture.table.Lookup(0x10)), std::u16string({u'A', char16_t(0xFFFF)}));
  // 0041 FFFF plus one carries into the first unit, giving 0042 0000, "B" followed by a zero unit;
  // plus two gives 0042 0001.
  EXPECT_EQ(Text(fixture.table.Lookup(0x11)), std::u16string({u'B', char16_t(0)}));
  EXPECT_EQ(Text(fixture.table.Lookup(0x12)), std::u16string({u'B', char16_t(1)}));
  // One unit wraps as a 16-bit value.
  EXPECT_EQ(Text(fixture.table.Lookup(0x21)), std::u16string(1, char16_t(0)));
}

TEST(ToUnicodeTableTest, CollectionsAndBrokenInput) {
  ToUnicodeFixture named("/CIDSystemInfo << /Registry (Adobe) >> /CMapName /Adobe-Japan1-UCS2 def");
  // The collection comes from the /CMapName; Adobe-Japan1-UCS2 is expected to give 3.
  EXPECT_EQ(named.table.GetCollection(), 3);
  // Each input stops early or spans only the top code; loading must not fail, and code 2 must stay
  // unmapped.
  for (const char* text :
       {"beginbfchar <01>", "beginbfrange <01> <02>", "beginbfrange <01> <05> [", "beginbfchar <",
        "beginbfrange <FFFFFFFF> <FFFFFFFF> <0041> endbfrange"}) {
    ToUnicodeFixture broken(text);
    EXPECT_EQ(Text(broken.table.Lookup(0x02)), u"") << text;
  }
  // A range ending at 0xFFFFFFFF still maps its last code: 0xFFFFFFFF is 0xFF past 0xFFFFFF00, so
  // the result is 0x41 + 0xFF.
  ToUnicodeFixture top("beginbfrange <FFFFFF00> <FFFFFFFF> <0041> endbfrange");
  EXPECT_EQ(Text(top.table.Lookup(0xFFFFFFFF)), std::u16string(1, char16_t(0x41 + 0xFF)));
}

}  // namespace

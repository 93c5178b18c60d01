// The watermark editor's window-free rules: the four classifiers, the typing filter with its
// prediction, the values read from the edits, unique profile names, the export bytes and the
// macros.
#include "watermark_rules.h"

#include <gtest/gtest.h>

#include <set>

using namespace watermark_rules;

namespace {

// Test texts are plain ASCII, so widening each byte through FromAscii gives the same code units
// the edits would hold.
WatermarkText T(const char* text) { return FromAscii(text); }
// Appends kDegreeMark to the digits. An Integer edit reaches kComplete only with this mark at the
// end, for example "45" plus the mark, while "12" alone stays kPartial.
WatermarkText Degrees(const char* digits) {
  return T(digits) + static_cast<WatermarkText::value_type>(kDegreeMark);
}

// One classifier row: the edit kind, its whole text and the state the table must give.
struct ClassifyCase {
  EditKind kind;
  WatermarkText text;
  TextState expected;
};

// The suffix rows show the rules: Integer needs a trailing degree mark and UInteger a trailing "%"
// to be complete. Float is complete once it has a digit after any sign or dot, so ".5" is complete
// and "5." is partial. In PageList, "*" only ends a range, and a trailing comma still counts as
// complete.
TEST(WatermarkRules, ClassifiersFollowTheirStateTables) {
  const ClassifyCase cases[] = {
      {EditKind::Float, T(""), kInvalid},
      {EditKind::Float, T("-"), kPartial},
      {EditKind::Float, T("."), kPartial},
      {EditKind::Float, T("5."), kPartial},
      {EditKind::Float, T("-."), kPartial},
      {EditKind::Float, T("5"), kComplete},
      {EditKind::Float, T("-5"), kComplete},
      {EditKind::Float, T(".5"), kComplete},
      {EditKind::Float, T("-0.25"), kComplete},
      {EditKind::Float, T("1.2.3"), kInvalid},
      {EditKind::Float, T("1-2"), kInvalid},
      {EditKind::Float, T("--1"), kInvalid},
      {EditKind::Integer, T(""), kInvalid},
      {EditKind::Integer, T("-"), kPartial},
      {EditKind::Integer, T("12"), kPartial},
      {EditKind::Integer, Degrees("45"), kComplete},
      {EditKind::Integer, Degrees("-10"), kComplete},
      {EditKind::Integer, Degrees("4") + T("5"), kInvalid},
      {EditKind::Integer, Degrees(""), kInvalid},
      {EditKind::Integer, Degrees("-"), kComplete},  // the table lets a lone sign take the mark
      {EditKind::Integer, T("1-"), kInvalid},
      {EditKind::UInteger, T("75"), kPartial},
      {EditKind::UInteger, T("75%"), kComplete},
      {EditKind::UInteger, T("%"), kInvalid},
      {EditKind::UInteger, T("-5"), kInvalid},
      {EditKind::UInteger, T("5%%"), kInvalid},
      {EditKind::PageList, T("1"), kComplete},
      {EditKind::PageList, T("1-3,5,9-*"), kComplete},
      {EditKind::PageList, T("4,"), kComplete},
      {EditKind::PageList, T("1-"), kPartial},
      {EditKind::PageList, T(",1"), kInvalid},
      {EditKind::PageList, T("1,,2"), kInvalid},
      {EditKind::PageList, T("1-2-3"), kInvalid},
      {EditKind::PageList, T("*"), kInvalid},
      {EditKind::PageList, T("1-*5"), kInvalid},
      {EditKind::PageList, T("1, 2"), kInvalid},
      {EditKind::PageList, T("9-*,2"), kComplete},
  };
  // The message narrows each code unit to char, which is readable because every text here is
  // ASCII.
  for (const ClassifyCase& c : cases)
    EXPECT_EQ(ClassifyText(c.kind, c.text), c.expected)
        << static_cast<int>(c.kind) << " " << std::string(c.text.begin(), c.text.end());
}

// The text before the key, the selection [start, end) that the key acts on, and the character
// code. Code 8 is backspace, which deletes the selection and leaves the text unchanged when
// nothing is selected.
struct TypingCase {
  EditKind kind;
  const char* text;
  int start, end;
  unsigned character;
  CharDecision expected;
};

// One rule for the node dialog and the extended policy page: what the classifier calls complete,
// less the items that name no page.
TEST(WatermarkRules, PageListsAreAcceptedWhenEveryItemNamesAPage) {
  // Leading zeros inside a range end ("1-0010") and pages up to 2147483647 are accepted.
  for (const char* good : {"1", "1-3,5,9-*", "2-*", "10-20,30", "4,", "2-2", "9-*,2", "1-0010",
                           "2147483647", "1-2147483647"})
    EXPECT_TRUE(PageListAccepted(T(good))) << good;
  // The classifier may call these complete, but they are still refused: page 0, a range that runs
  // backwards ("9-2"), a number past 2147483647, or an empty or dangling item.
  for (const char* bad : {"", "1-", ",1", "1,,2", "-3", "0", "a", "1-b", "*", "1, 2", "1-0", "9-2",
                          "3,9-2,4", "0-3", "5,0", "2147483648", "1-99999999999999999999"})
    EXPECT_FALSE(PageListAccepted(T(bad))) << bad;
  // The trailing comma that typing may leave is removed before the list goes to the library.
  EXPECT_EQ(LibraryPageList(T("4,")), T("4"));
  EXPECT_EQ(LibraryPageList(T("1-3,5,9-*")), T("1-3,5,9-*"));
}

// In these rows, Beep means the character is outside the kind's set, such as 'a', '/' or code 3 in
// Float. Drop means the character belongs to the set but the predicted text is refused, as in
// "1.2" becoming "1.2.". Emptying the text is dropped for Float but passes for Integer, UInteger
// and PageList.
TEST(WatermarkRules, TypingIsPredictedBeforeItIsLetThrough) {
  const TypingCase cases[] = {
      {EditKind::Float, "1.2", 3, 3, '.', CharDecision::Drop},
      {EditKind::Float, "1.2", 3, 3, '5', CharDecision::Pass},
      {EditKind::Float, "1.2", 0, 3, 8, CharDecision::Drop},  // the whole text removed
      {EditKind::Float, "1.2", 3, 3, 8, CharDecision::Pass},  // no selection: text unchanged
      {EditKind::Float, "12", 1, 1, '-', CharDecision::Drop},
      {EditKind::Float, "", 0, 0, 'a', CharDecision::Beep},
      {EditKind::Float, "", 0, 0, 3, CharDecision::Beep},  // copy shortcut
      {EditKind::Float, "", 0, 0, '/', CharDecision::Beep},
      {EditKind::Integer, "12", 0, 2, 8, CharDecision::Pass},
      {EditKind::Integer, "12", 2, 2, 'x', CharDecision::Beep},
      {EditKind::Integer, "12", 1, 1, '-', CharDecision::Drop},
      {EditKind::Integer, "", 0, 0, '-', CharDecision::Pass},
      {EditKind::UInteger, "", 0, 0, '%', CharDecision::Drop},
      {EditKind::UInteger, "75", 2, 2, '%', CharDecision::Pass},
      {EditKind::UInteger, "75", 2, 2, '-', CharDecision::Beep},
      {EditKind::UInteger, "7", 0, 1, 8, CharDecision::Pass},
      {EditKind::PageList, "", 0, 0, '0', CharDecision::Drop},
      {EditKind::PageList, "1,", 2, 2, '0', CharDecision::Drop},
      {EditKind::PageList, "1-", 2, 2, '0', CharDecision::Pass},
      {EditKind::PageList, "10", 1, 1, '0', CharDecision::Pass},
      {EditKind::PageList, "", 0, 0, '*', CharDecision::Drop},
      {EditKind::PageList, "1", 1, 1, ' ', CharDecision::Beep},
      {EditKind::PageList, "9-*", 3, 3, '5', CharDecision::Drop},
      {EditKind::PageList, "", 0, 0, 8, CharDecision::Pass},
  };
  for (const TypingCase& c : cases)
    EXPECT_EQ(FilterTypedChar(c.kind, T(c.text), c.start, c.end, c.character), c.expected)
        << c.text << " [" << c.start << "," << c.end << ") " << c.character;
}

// Every prefix of the list ("1", "1-", "1-3", "1-3,", ...) must pass when typed at the end.
// PredictText builds the next prefix exactly as the edit would.
TEST(WatermarkRules, TypingAPageListCharacterByCharacterIsAccepted) {
  const std::string typed = "1-3,5,9-*";
  WatermarkText text;
  for (char ch : typed) {
    const int end = static_cast<int>(text.size());
    ASSERT_EQ(FilterTypedChar(EditKind::PageList, text, end, end, static_cast<unsigned>(ch)),
              CharDecision::Pass)
        << ch;
    text = PredictText(text, end, end, static_cast<unsigned>(ch));
  }
  EXPECT_EQ(text, T("1-3,5,9-*"));
  // A character replaces the selection [1,3): "abcd" becomes "axd". Backspace (8) only deletes
  // that selection: "abcd" becomes "ad".
  EXPECT_EQ(PredictText(T("abcd"), 1, 3, 'x'), T("axd"));
  EXPECT_EQ(PredictText(T("abcd"), 1, 3, 8), T("ad"));
}

// Two decimals are kept, yet the sign matters: 1.236 shows as 1.24 while -1.236 shows as -1.23.
// Partial texts such as "1." and "-" read as 0.
TEST(WatermarkRules, ValuesAreReadAsTheEditsShowThem) {
  EXPECT_EQ(FormatDistance(FloatValue(T("1.236"))), T("1.24"));
  EXPECT_EQ(FormatDistance(FloatValue(T("1.234"))), T("1.23"));
  EXPECT_EQ(FormatDistance(FloatValue(T("3.43"))), T("3.43"));
  EXPECT_EQ(FloatValue(T("1.")), 0.0f);
  EXPECT_EQ(FloatValue(T("-")), 0.0f);
  EXPECT_EQ(FormatDistance(FloatValue(T("-1.236"))), T("-1.23"));  // cut toward zero
  EXPECT_EQ(IntegerValue(EditKind::Integer, T("12")), 12);
  EXPECT_EQ(IntegerValue(EditKind::Integer, Degrees("-12")), -12);
  EXPECT_EQ(IntegerValue(EditKind::Integer, T("-")), 0);
  EXPECT_EQ(IntegerValue(EditKind::UInteger, T("75%")), 75);
  EXPECT_EQ(IntegerValue(EditKind::UInteger, T("x")), 0);
  // An overflowing UInteger is capped at 0x7FFFFFFF rather than wrapping around.
  EXPECT_EQ(IntegerValue(EditKind::UInteger, T("99999999999")), 0x7FFFFFFF);
}

// Candidates are built as folder + name + ".xml", first without a suffix, then "(1)", "(2)" and so
// on. Here the first two names are taken, so "(2)" wins, and in folder G the bare name is free.
TEST(WatermarkRules, UniqueProfileNamesCountFromOne) {
  const std::set<WatermarkText> files = {T("F\\New Profile.xml"), T("F\\New Profile(1).xml")};
  const auto exists = [&](const WatermarkText& path) { return files.count(path) != 0; };
  WatermarkText path;
  EXPECT_EQ(MakeUniqueProfileName(T("F\\"), T("New Profile"), exists, &path), T("New Profile(2)"));
  EXPECT_EQ(path, T("F\\New Profile(2).xml"));
  EXPECT_EQ(MakeUniqueProfileName(T("G\\"), T("New Profile"), exists, &path), T("New Profile"));
  EXPECT_EQ(path, T("G\\New Profile.xml"));
}

// The layout is the FF FE mark, then UTF-16LE of the fixed "Name:" line, the fixed prefix and the
// profile name, then the "Value:" line and the value, with no terminating zero.
TEST(WatermarkRules, ExportBytesAreUtf16WithMarkAndNoTerminator) {
  const std::string bytes = ExportFileBytes(T("A"), T("eN=="));
  const std::string text = "Name:\r\nQXRMSDWM-A\r\nValue:\r\neN==";
  ASSERT_EQ(bytes.size(), 2 + text.size() * 2);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(bytes[2 + 2 * i], text[i]);
    EXPECT_EQ(bytes[3 + 2 * i], '\0');
  }
  // A profile name outside ASCII keeps both bytes of its code unit.
  WatermarkText name;
  name += static_cast<WatermarkText::value_type>(0x00E9);
  name += static_cast<WatermarkText::value_type>(0x4E2D);
  const std::string wide = ExportFileBytes(name, T(""));
  // The offset 2 + 2*16 skips the mark and the 16 characters before the name ("Name:\r\n" is 7,
  // the prefix is 9). Each code unit is written low byte first, so 0x4E2D becomes 2D 4E.
  EXPECT_EQ(wide.substr(2 + 2 * 16, 4), std::string("\xE9\x00\x2D\x4E", 4));
  // An empty value writes nothing after the final CRLF.
  EXPECT_EQ(ExportFileBytes(T("B"), T("")).size(),
            2 + 2 * std::string("Name:\r\nQXRMSDWM-B\r\nValue:\r\n").size());
}

// Indices 0 to 11 map to these macros in this order. Anything outside that range, on either side,
// gives an empty text.
TEST(WatermarkRules, DynamicTextMacros) {
  const char* expected[] = {
      "$CONTENTID$", "$DOCUMENTTITLE$", "$AUTHOR_EMAIL$", "$CURRENTUSER_EMAIL$",
      "$DATE$",      "$DAY$",           "$MONTH$",        "$YEAR$",
      "$TIME$",      "$HOUR$",          "$MINUTE$",       "$SECOND$"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(DynamicTextMacro(i), T(expected[i])) << i;
  EXPECT_TRUE(DynamicTextMacro(12).empty());
  EXPECT_TRUE(DynamicTextMacro(-1).empty());
}

}  // namespace

/*
 * Tests the engine's printf-style formatter through the byte and wide string Format calls and the
 * length estimate QX_EstimateFormatLength. Widths or precisions out of range replace the whole
 * result with an error text, and the estimate never falls below the real output. It checks the
 * Windows text-width rules for %s, %S, %c and %C, integer and float conversions with three-digit
 * exponents and halves rounded away from zero, %p, the ignored %n, and formatting a string from
 * its own text.
 */
#include "base/text_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include <climits>
#include <cstdio>
#include <string>

#include "base/byte_string.h"
#include "base/wide_string.h"

namespace {

std::string Std(const CQX_ByteStr& s) { return std::string(s.c_str(), s.GetLength()); }
// Reads the wide string's units as char16_t so results compare with u"" literals; W does the
// reverse for arguments.
std::u16string Std(const CQX_WideStr& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()), s.GetLength());
}
const QX_WCHAR* W(const char16_t* text) { return reinterpret_cast<const QX_WCHAR*>(text); }

template <typename... Args>
std::string FormatBytes(const char* format, Args... args) {
  CQX_ByteStr s;
  s.Format(format, args...);
  return Std(s);
}

template <typename... Args>
std::u16string FormatWide(const char16_t* format, Args... args) {
  CQX_WideStr s;
  s.Format(W(format), args...);
  return Std(s);
}

// Packs its arguments into a va_list, the form in which the estimate receives them.
QX_INT64 Estimate(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const QX_INT64 result = QX_EstimateFormatLength(format, arguments);
  va_end(arguments);
  return result;
}

TEST(Format, CommonCases) {
  EXPECT_EQ(FormatBytes("%d-%s", 5, "ab"), "5-ab");
  EXPECT_EQ(FormatBytes("%.2f", 3.14159), "3.14");
  EXPECT_EQ(FormatBytes("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(FormatBytes(""), "");
  EXPECT_EQ(FormatBytes("100%%"), "100%");
  // A lone '%' at the end of the format is dropped.
  EXPECT_EQ(FormatBytes("tail %"), "tail ");
  EXPECT_EQ(FormatWide(u"%d-%s", 5, W(u"\u00E9t\u00E9")), u"5-\u00E9t\u00E9");
}

TEST(Format, FieldLimits) {
  // Negative values, and values above 0x20000 whether written in the format or passed through *,
  // are refused. 0x20000 itself is allowed and gives a field of that many characters.
  EXPECT_EQ(FormatBytes("%*d", -1, 5), "Bad width");
  EXPECT_EQ(FormatBytes("%.*f", 0x20001, 1.0), "Bad precision");
  EXPECT_EQ(FormatBytes("%200000d", 1), "Bad width");
  EXPECT_EQ(FormatWide(u"%*d", 0x20001, 5), u"Bad width");
  EXPECT_EQ(FormatBytes("%*d", 0x20000, 5).size(), 0x20000u);
  // The error replaces whatever the string held.
  CQX_ByteStr s("previous");
  s.Format("%.*s", -2, "x");
  EXPECT_EQ(Std(s), "Bad precision");
}

TEST(Format, EstimateCoversTheText) {
  // The estimate is an upper bound, not the exact length: %90.20f of 1.5 prints far fewer than 238
  // characters.
  EXPECT_EQ(Estimate("%90.20f", 1.5), 238);
  // A null text is counted as 6, the length of "(null)".
  EXPECT_EQ(Estimate("%s", static_cast<const char*>(nullptr)), 6);
  // Errors come back as the sentinel codes rather than as lengths.
  EXPECT_EQ(Estimate("%*d", -1, 1), QX_FORMAT_BAD_WIDTH);
  EXPECT_EQ(Estimate("%.*d", 0x20001, 1), QX_FORMAT_BAD_PRECISION);
  // A very large %f: the estimate is at least the real length, with or without a width.
  char reference[400];
  const int real = snprintf(reference, sizeof reference, "%f", 1e300);
  EXPECT_GE(Estimate("%f", 1e300), real);
  // Precision 20 instead of the default 6 adds 14 digits, which the estimate must cover even with
  // a width.
  EXPECT_GE(Estimate("%90.20f", 1e300), real + 20 - 6);
  EXPECT_EQ(FormatBytes("%f", 1e300), reference);
  snprintf(reference, sizeof reference, "%90.20f", 1e300);
  EXPECT_EQ(FormatBytes("%90.20f", 1e300), reference);
  // The sign and the two brackets add exactly 3 characters to the plain length.
  EXPECT_EQ(FormatBytes("[%f]", -1e300).size(), static_cast<size_t>(real) + 3);
  // Literal text counts once per character, so a long format does not reserve its square.
  const std::string literal(5000, 'x');
  EXPECT_EQ(Estimate(literal.c_str()), 5000);
}

TEST(Format, LongOutputsComeOutWhole) {
  // Characters and integers with large fields exceed their fixed estimates.
  EXPECT_EQ(FormatBytes("%300c", 'x'), std::string(299, ' ') + "x");
  // Precision 40 counts digits only, so the sign comes on top of 39 zeros and the 7.
  EXPECT_EQ(FormatBytes("%+.40d", 7), "+" + std::string(39, '0') + "7");
  // "1." plus 200 digits plus the 5 characters of "e+000".
  EXPECT_EQ(FormatBytes("%.200e", 1.0).size(), std::string("1.").size() + 200 + 5);
  const std::string long_text(1000, 'q');
  EXPECT_EQ(FormatBytes("<%s>", long_text.c_str()), "<" + long_text + ">");
}

TEST(Format, TextWidthsFollowWindows) {
  // In a byte format %s and %hs take bytes while %S and %ls take wide text; a wide format swaps %s
  // and %S.
  EXPECT_EQ(FormatBytes("%s|%S|%hs|%ls", "a", W(u"b"), "c", W(u"d")), "a|b|c|d");
  EXPECT_EQ(FormatWide(u"%s|%S|%hs|%ls", W(u"a"), "b", "c", W(u"d")), u"a|b|c|d");
  EXPECT_EQ(FormatBytes("%c%C%hc%lc", 'a', 0x62, 'c', 0x64), "abcd");
  EXPECT_EQ(FormatWide(u"%c%C%hc%lc", 0x3042, 'b', 'c', 0x3044), u"\u3042bc\u3044");
  EXPECT_EQ(FormatBytes("%S", W(u"\u3042x")), "?x");  // not representable in bytes
  EXPECT_EQ(FormatWide(u"%S", "\xE9"), u"\u00E9");    // bytes widen unchanged
  EXPECT_EQ(FormatWide(u"%S", static_cast<const char*>(nullptr)), u"(null)");
  EXPECT_EQ(FormatBytes("%.3s|%5s|%-5s|", "abcdef", "ab", "ab"), "abc|   ab|ab   |");
  // One wider than the text: a single blank.
  EXPECT_EQ(FormatBytes("%5s|%-5s|", "abcd", "abcd"), " abcd|abcd |");
  EXPECT_EQ(FormatWide(u"%3s|", u"ab"), u" ab|");
}

TEST(Format, IntegerConversions) {
  struct Case {
    const char* format;
    int value;
    const char* expected;
  } cases[] = {
      {"%d", INT_MIN, "-2147483648"},
      {"%u", -1, "4294967295"},
      {"%x", 255, "ff"},
      {"%X", 0xABCDEF, "ABCDEF"},
      {"%#x", 255, "0xff"},
      {"%#x", 0, "0"},
      {"%#o", 8, "010"},
      {"%o", 0, "0"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%+d", 7, "+7"},
      {"% d", 7, " 7"},
      {"%.3d", 5, "005"},
      {"%.0d", 0, ""},
      {"%08.3d", 5, "     005"},
      {"%hd", 70000, "4464"},
      {"%hu", -1, "65535"},
      {"%ld", -5, "-5"},
      {"%i", 12, "12"},
  };
  // "%.0d" of 0 prints nothing, "%08.3d" pads with blanks because a precision overrides the 0
  // flag, and "%hd" keeps the low 16 bits: 70000 - 65536 = 4464.
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.format, c.value), c.expected) << c.format;
  EXPECT_EQ(FormatBytes("%I64d", -1234567890123LL), "-1234567890123");
  EXPECT_EQ(FormatBytes("%I64u", 18446744073709551615ULL), "18446744073709551615");
  EXPECT_EQ(FormatBytes("%I64X|%d", 0x123456789ABCLL, 9), "123456789ABC|9");
  EXPECT_EQ(FormatBytes("%lld", -9000000000LL), "-9000000000");
  EXPECT_EQ(FormatWide(u"%I64d", -1LL), u"-1");
}

TEST(Format, FloatConversions) {
  // Exponents have at least three digits, as in the Windows runtime.
  EXPECT_EQ(FormatBytes("%e", 1234.5), "1.234500e+003");
  EXPECT_EQ(FormatBytes("%E", 1e-10), "1.000000E-010");
  EXPECT_EQ(FormatBytes("%g|%G", 1e20, 1e-20), "1e+020|1E-020");
  EXPECT_EQ(FormatBytes("%g", 0.0001), "0.0001");
  EXPECT_EQ(FormatBytes("%12.3e|", -2.5), " -2.500e+000|");
  EXPECT_EQ(FormatBytes("%-13.3e|", 2.5), "2.500e+000   |");
  EXPECT_EQ(FormatBytes("%013.3e", -2.5), "-002.500e+000");
  EXPECT_EQ(FormatBytes("%10.2f|%-10.2f|", 3.14159, 3.14159), "      3.14|3.14      |");
  EXPECT_EQ(FormatBytes("%010.2f", -3.14159), "-000003.14");
  EXPECT_EQ(FormatBytes("%+f", 1.0), "+1.000000");
  EXPECT_EQ(FormatBytes("%e", 1e300), "1.000000e+300");
  // 0.25 to one place rounds up to 0.3, and 1e100 already has a three-digit exponent.
  EXPECT_EQ(FormatWide(u"%.1f|%g", 0.25, 1e100), u"0.3|1e+100");
  // %a writes hexadecimal digits and its default precision is not the six of %f.
  EXPECT_EQ(FormatBytes("%a", 1.5).substr(0, 5), "0x1.8");  // not cut to six digits
}

// Exact halves round away from zero, as the Windows runtime rounds them.
TEST(Format, ExactHalvesRoundAwayFromZero) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"%.0f", 0.5, "1"},
      {"%.0f", -2.5, "-3"},
      {"%.0f", 9.5, "10"},
      {"%.1f", 0.25, "0.3"},
      {"%.3f", 1.0625, "1.063"},
      {"%.2f", 1.005, "1.00"},
      {"%.0f", 3.5, "4"},
      {"%+.0f", 0.5, "+1"},
      {"%#.0f", 2.5, "3."},
      {"%.1f", 1125899906842624.25, "1125899906842624.3"},
      {"%.0e", 2.5, "3e+000"},
      {"%.1e", 0.125, "1.3e-001"},
      {"%.0e", 9.5, "1e+001"},
      {"%.1E", -0.125, "-1.3E-001"},
      {"%.2e", 1.0625, "1.06e+000"},
      {"%.3e", 25050000000.0, "2.505e+010"},
      {"%.2g", 0.125, "0.13"},
      {"%.1g", 0.25, "0.3"},
      {"%.3g", 25050000000.0, "2.51e+010"},
      {"%.2g", 10.5, "11"},
      {"%.1g", 9.5, "1e+001"},
      {"%#.3g", 0.125, "0.125"},
      {"%.2G", 0.00000762939453125, "7.6E-006"},
      {"%g", 0.5, "0.5"},
      {"%12.1f|", 0.25, "         0.3|"},
      {"%-6.1f|", -0.25, "-0.3  |"},
      {"%06.1f", 0.25, "0000.3"},
      // A '#' text ending in '.' is still a finite number: zeros, as the runtime pads it.
      {"%#020.0f", 289.0, "0000000000000000289."},
      {"%0#20.3G", 289.0, "0000000000000000289."},
      {"%0#20.5G", 289.0, "00000000000000289.00"},
      {"%010f", -HUGE_VAL, "      -inf"},
  };
  // Only exact binary halves round up: 1.005 is stored just below the half and stays 1.00.
  // Negative infinity is padded with blanks despite the 0 flag.
  for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.format, c.value), c.expected) << c.format;
}

TEST(Format, PointersAndCounts) {
  const void* pointer = reinterpret_cast<void*>(static_cast<QX_UINTPTR>(0xABCDEF));
  // %p prints every hex digit of the pointer width in uppercase with zero fill: 16 digits on
  // 64-bit, 8 on 32-bit.
  const std::string expected = sizeof(void*) == 8 ? "0000000000ABCDEF" : "00ABCDEF";
  EXPECT_EQ(FormatBytes("%p", pointer), expected);
  int count = 1234;
  // %n consumes its pointer argument but writes no text.
  EXPECT_EQ(FormatBytes("ab%ncd", &count), "abcd");
  EXPECT_EQ(count, 1234);  // never written back
}

TEST(Format, ArgumentsMayBeTheTargetsOwnText) {
  CQX_ByteStr s("abc");
  // The arguments point into the buffer being rewritten, so the result must still be built from
  // the old text.
  s.Format("%s-%s", s.c_str(), s.c_str());
  EXPECT_EQ(Std(s), "abc-abc");
  CQX_WideStr w(W(u"xy"));
  w.Format(W(u"[%s]"), w.c_str());
  EXPECT_EQ(Std(w), u"[xy]");
}

}  // namespace

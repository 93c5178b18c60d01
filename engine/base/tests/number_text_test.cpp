/*
 * Tests integer formatting by flags, the short float-to-text form and its round trip, and parsing
 * of integers, floats and mixed numbers. Both the raw functions and their CQX_ByteStr wrappers are
 * checked against the same expected text.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "base/byte_string.h"
#include "base/geometry.h"

namespace {

std::string IntegerText(QX_DWORD flags, int value) {
  char buffer[32];
  // FormatInteger returns the number of characters written, so the string is built from that
  // length without relying on a terminator.
  return std::string(buffer, QX_FormatInteger(flags, value, buffer));
}

std::string FloatText(float value) {
  char buffer[32];
  return std::string(buffer, QX_FloatToText(value, buffer));
}

TEST(FormatInteger, FlagsSelectSignAndBase) {
  struct Case {
    QX_DWORD flags;
    int value;
    const char* expected;
  } cases[] = {
      {3, -255, "-ff"}, {6, 255, "FF"}, {0, -1, "4294967295"}, {1, INT_MIN, "-2147483648"},
      {0, 0, "0"},      {1, 0, "0"},    {2, -1, "ffffffff"},   {1, 123456789, "123456789"}};
  for (const auto& c : cases) {
    EXPECT_EQ(IntegerText(c.flags, c.value), c.expected);
    // The wrapper takes value and flags in the opposite order but yields the same text.
    EXPECT_EQ(std::string(CQX_ByteStr::FormatInteger(c.value, c.flags).c_str()), c.expected);
  }
}

TEST(FloatToText, EngineNumberForm) {
  struct Case {
    float value;
    const char* expected;
  } cases[] = {{0.0f, "0"},
               {-0.0f, "0"},
               {1.05f, "1.05"},
               {0.5f, "0.5"},
               {-2.0f, "-2"},
               {1e-7f, "0"},
               {-1e-7f, "0"},
               {0.1f, "0.1"},
               {1234567.0f, "1234567"},
               {123456.7f, "123457"},
               {0.000001f, "0.000001"},
               {0.0000005f, "0.000001"},
               {12.0625f, "12.0625"},
               {-0.05f, "-0.05"},
               {99999.99f, "100000"},
               {3.14159265f, "3.14159"}};
  // Negative zero and values that round to zero print as "0" with no sign; trailing zeros and the
  // decimal point are dropped, and 99999.99 rounds up to 100000.
  for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), c.expected) << c.value;
  EXPECT_EQ(std::string(CQX_ByteStr::FromFloat(0.25f).c_str()), "0.25");
  // Beyond the int range the rounding saturates instead of overflowing.
  EXPECT_EQ(FloatText(3e9f), "2147483647");
  // NaN prints as "0".
  EXPECT_EQ(FloatText(std::nanf("")), "0");
}

// The text must read back within the precision the form keeps: six decimals or six digits.
TEST(FloatToText, RoundTripsWithinItsPrecision) {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> exponent(-5.0f, 6.0f);
  for (int i = 0; i < 2000; ++i) {
    // Magnitudes run from 1e-5 to 1e6 with random signs.
    const float value = std::pow(10.0f, exponent(random)) * ((random() & 1) ? -1.0f : 1.0f);
    const std::string text = FloatText(value);
    ASSERT_LE(text.size(), 32u);
    const double back = strtod(text.c_str(), nullptr);
    // The tolerance is half the sixth decimal for small values and relative for large ones; for
    // example, 123456.7 allows about 0.74, which covers "123457".
    const double tolerance = std::max(0.5e-6, std::fabs(value) * 6e-6);
    ASSERT_NEAR(back, value, tolerance) << text;
    // No text with a decimal point may end in '0'.
    ASSERT_EQ(text.find('.') != std::string::npos && text.back() == '0', false) << text;
  }
}

TEST(ParseInt, SignAndDigits) {
  EXPECT_EQ(QX_ParseInt(nullptr), 0);
  EXPECT_EQ(QX_ParseInt("-12x"), -12);
  // A leading '+' is not a sign here, so parsing stops at once and yields 0.
  EXPECT_EQ(QX_ParseInt("+5"), 0);  // no '+'
  EXPECT_EQ(QX_ParseInt("2147483647"), INT_MAX);
  // 4294967297 is 2^32 + 1, so the value wraps to 1.
  EXPECT_EQ(QX_ParseInt("4294967297"), 1);  // wraps rather than overflowing
  const QX_WCHAR wide[] = {'-', '4', '2', 0};
  EXPECT_EQ(QX_ParseIntW(wide), -42);
  EXPECT_EQ(QX_ParseIntW(nullptr), 0);
}

TEST(ParseFloat, SignsAndFractions) {
  EXPECT_EQ(QX_ParseFloat(""), 0.0f);
  // The first sign character decides the sign and any signs after it are skipped, as all four
  // signed cases show.
  EXPECT_EQ(QX_ParseFloat("--3.25"), -3.25f);
  EXPECT_EQ(QX_ParseFloat("+.5"), 0.5f);
  EXPECT_EQ(QX_ParseFloat("-+2"), -2.0f);
  EXPECT_EQ(QX_ParseFloat("+-2"), 2.0f);
  EXPECT_EQ(QX_ParseFloat("12"), 12.0f);
  // Digits beyond float precision do not disturb the result.
  EXPECT_FLOAT_EQ(QX_ParseFloat("0.123456789012345"), 0.12345678901f);
  // The span's length of 3 limits parsing to "1.5", and the expected value is built as 1 plus 5 ×
  // 0.1f and compared exactly.
  EXPECT_EQ(QX_ParseFloat(CQX_ByteSpan("1.55", 3)), 1.0f + 5 * 0.1f);
}

TEST(ParseNumber, IntegerOrFloat) {
  struct Case {
    const char* text;
    bool is_integer;
    int int_value;
    float float_value;
  } cases[] = {{"-12", true, -12, 0}, {"1.5", false, 0, 1.5f},  {"12a", true, 12, 0},
               {"+7", true, 7, 0},    {"-.5", false, 0, -0.5f}, {"", true, 0, 0}};
  for (const auto& c : cases) {
    // The flag starts opposite to the expected value, so the test proves that ParseNumber sets it.
    bool is_integer = !c.is_integer;
    unsigned char value[4];
    // The 4 bytes hold either an int or a float, as the flag says; unlike ParseInt, "+7" parses as
    // 7 here, and a '.' makes the result a float.
    QX_ParseNumber(c.text, &is_integer, value);
    EXPECT_EQ(is_integer, c.is_integer) << c.text;
    if (c.is_integer) {
      int v;
      memcpy(&v, value, 4);
      EXPECT_EQ(v, c.int_value) << c.text;
    } else {
      float v;
      memcpy(&v, value, 4);
      EXPECT_EQ(v, c.float_value) << c.text;
    }
  }
}

}  // namespace

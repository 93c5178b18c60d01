/*
 * Converts between numbers and their text. Integers in decimal or hex, and floats in a short
 * fixed-point form, go out through caller buffers with no terminator; decimal text comes back as
 * an int or a float. The CQX_ByteStr factories at the end build strings from 32-byte stack buffers
 * filled by the formatters.
 */
#include "base/number_text.h"

#include <cstring>

#include "base/byte_string.h"
#include "base/geometry.h"

int QX_FormatInteger(QX_DWORD flags, int value, char* buffer) {
  if (value == 0) {
    buffer[0] = '0';
    return 1;
  }
  const bool negative = (flags & QX_INTEGER_SIGNED) && value < 0;
  QX_DWORD magnitude = static_cast<QX_DWORD>(value);
  // Unsigned negation yields the magnitude even for the most negative int: -2147483648 gives
  // 2147483648, which a signed negate could not hold.
  if (negative) magnitude = 0u - magnitude;
  const QX_DWORD base = (flags & QX_INTEGER_HEX) ? 16 : 10;
  const char* digits = (flags & QX_INTEGER_UPPER_HEX) ? "0123456789ABCDEF" : "0123456789abcdef";
  char scratch[32];
  int start = 32;
  // Digits come out least significant first, so they fill scratch from its end backwards; 255 in
  // hex puts 'f' at index 31 and again at 30.
  for (; magnitude; magnitude /= base) scratch[--start] = digits[magnitude % base];
  if (negative) scratch[--start] = '-';
  const int length = 32 - start;
  memcpy(buffer, scratch + start, static_cast<QX_SIZE>(length));
  return length;
}

int QX_FloatToText(float value, char* buffer) {
  if (value == 0) {
    buffer[0] = '0';
    return 1;
  }
  const bool negative = value < 0;
  const float magnitude = negative ? -value : value;
  int scale = 1;
  int rounded = QX_Round(magnitude);
  // Scales by ten until the rounded value has six digits or six decimals are reached. For example,
  // 3.14159 passes rounded values 3, 31, 314, 3142 and 31416, then stops at scale 100000 with
  // 314159 and prints 3.14159.
  while (rounded < 100000 && scale != 1000000) {
    scale *= 10;
    rounded = QX_Round(magnitude * static_cast<float>(scale));
  }
  // A magnitude below half a millionth rounds to 0 even at the largest scale and prints as an
  // unsigned 0.
  if (rounded == 0) {
    buffer[0] = '0';
    return 1;
  }
  int length = 0;
  if (negative) buffer[length++] = '-';
  length += QX_FormatInteger(0, rounded / scale, buffer + length);
  int fraction = rounded % scale;
  if (fraction != 0) {
    buffer[length++] = '.';
    // Leading fraction zeros come out as '0' digits, and the loop stops once the remainder is
    // zero, which drops trailing zeros. For example, 0.005 ends at scale 1000000 with rounded 5000
    // and prints 0.005.
    for (int weight = scale / 10; fraction != 0 && weight > 0; weight /= 10) {
      buffer[length++] = static_cast<char>('0' + fraction / weight);
      fraction %= weight;
    }
  }
  return length;
}

namespace {

template <typename CharT>
int ParseInt(const CharT* text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  QX_DWORD value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = value * 10 + static_cast<QX_DWORD>(*text - '0');
  // Unsigned accumulation lets long inputs wrap instead of overflowing a signed int.
  return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace

int QX_ParseInt(const char* text) { return ParseInt(text); }

int QX_ParseIntW(const QX_WCHAR* text) { return ParseInt(text); }

float QX_ParseFloat(const CQX_ByteSpan& text) {
  static const float kFractionWeights[11] = {0.1f,     0.01f,     0.001f,     0.0001f,
                                             0.00001f, 0.000001f, 0.0000001f, 0.00000001f,
                                             1e-9f,    1e-10f,    1e-11f};
  const int length = text.GetLength();
  if (length == 0) return 0;
  const bool negative = text[0] == '-';
  int i = 0;
  while (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  float sum = 0;
  // Any byte other than '.' counts as a digit by its distance from '0', so only a numeric token
  // gives a meaningful sum.
  for (; i < length && text[i] != '.'; ++i) sum = sum * 10 + static_cast<float>(text[i] - '0');
  if (i < length) {
    ++i;  // the '.'
    // Fraction digits beyond the eleventh are ignored.
    for (int digit = 0; digit < 11 && i < length; ++digit, ++i) {
      sum += static_cast<float>(text[i] - '0') * kFractionWeights[digit];
    }
  }
  return negative ? -sum : sum;
}

void QX_ParseNumber(const CQX_ByteSpan& text, bool* is_integer, void* value) {
  const int length = text.GetLength();
  for (int i = 0; i < length; ++i) {
    if (text[i] == '.') {
      const float result = QX_ParseFloat(text);
      *is_integer = false;
      memcpy(value, &result, sizeof result);
      return;
    }
  }
  int i = 0;
  bool negative = false;
  if (length > 0 && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  QX_DWORD magnitude = 0;
  // Parsing stops at the first non-digit, so trailing text is ignored.
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<QX_DWORD>(text[i] - '0');
  }
  const int result = static_cast<int>(negative ? 0u - magnitude : magnitude);
  *is_integer = true;
  memcpy(value, &result, sizeof result);
}

CQX_ByteStr CQX_ByteStr::FormatInteger(int value, QX_DWORD flags) {
  char buffer[32];
  return CQX_ByteStr(buffer, QX_FormatInteger(flags, value, buffer));
}

CQX_ByteStr CQX_ByteStr::FromFloat(float value) {
  char buffer[32];
  return CQX_ByteStr(buffer, QX_FloatToText(value, buffer));
}

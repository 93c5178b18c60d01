#ifndef BASE_NUMBER_TEXT_H_
#define BASE_NUMBER_TEXT_H_

#include "base/base_types.h"
#include "base/string_span.h"

// QX_FormatInteger flags.
enum : QX_DWORD {
  QX_INTEGER_SIGNED = 0x1,
  QX_INTEGER_HEX = 0x2,
  QX_INTEGER_UPPER_HEX = 0x4,
};

// Writes the digits of value without a terminator and returns their count; 32 bytes always
// suffice. Without QX_INTEGER_SIGNED the value is taken as unsigned.
int QX_FormatInteger(QX_DWORD flags, int value, char* buffer);

// The engine's compact number form (PDF and PostScript output): at most six decimals, no trailing
// zeros, about six significant digits; 0 for magnitudes that round to nothing. Needs 32 bytes;
// no terminator is written or counted.
int QX_FloatToText(float value, char* buffer);

// Decimal integer with one optional leading '-'; stops at the first other character; null is 0.
// Values beyond 32 bits wrap.
int QX_ParseInt(const char* text);
int QX_ParseIntW(const QX_WCHAR* text);

// Numeric token to float: leading signs skipped (negative when the first is '-'), up to 11
// fraction digits, single-precision accumulation.
float QX_ParseFloat(const CQX_ByteSpan& text);

// A '.' anywhere makes the text a float (written as a float to *value); otherwise an integer
// with one optional sign (written as an int). value points to 4 bytes.
void QX_ParseNumber(const CQX_ByteSpan& text, bool* is_integer, void* value);

#endif  // BASE_NUMBER_TEXT_H_

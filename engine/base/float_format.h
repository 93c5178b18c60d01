#ifndef BASE_FLOAT_FORMAT_H_
#define BASE_FLOAT_FORMAT_H_

#include "base/base_types.h"

// Flags of a floating conversion.
enum : unsigned {
  QX_FLOAT_PLUS = 0x1,       // '+'
  QX_FLOAT_SPACE = 0x2,      // ' '
  QX_FLOAT_ALTERNATE = 0x4,  // '#'
};

// The text of one floating conversion (e, E, f, g, G, a, A) without its width, as the Windows
// runtime writes it: a value exactly halfway between two results rounds away from zero, and
// exponents have at least three digits. precision < 0 means the conversion's default. Writes at
// most size characters and a terminator when text is not null; returns the full length.
int QX_FormatFloatConversion(char type, unsigned flags, int precision, double value, char* text,
                             QX_SIZE size);

#endif  // BASE_FLOAT_FORMAT_H_

#ifndef BASE_TEXT_FORMAT_H_
#define BASE_TEXT_FORMAT_H_

#include <cstdarg>

#include "base/base_types.h"

// The engine's printf family, with the Windows runtime's semantics on every platform so that all
// builds produce the same text:
// - "%s" is a text of the format's own width, "%S" of the other width; "%hs" is always bytes and
//   "%ls" always UTF-16 (the same for c and C);
// - "I64" and "ll" take 64-bit integers; "l" and no prefix take 32-bit ones (as Windows' long);
// - "%p" prints the pointer in upper-case hex at full pointer width; "%n" writes nothing;
// - exponents have at least three digits; a null text prints "(null)".
// Texts of the other width convert unit by unit: bytes widen unchanged, UTF-16 units above 0xFF
// become '?'.

// Formats into out, which has room for capacity characters and a terminator; returns the length
// of the complete text, which may exceed capacity (nothing is written beyond it).
QX_SIZE QX_FormatText(char* out, QX_SIZE capacity, const char* format, va_list arguments);
QX_SIZE QX_FormatText(QX_WCHAR* out, QX_SIZE capacity, const QX_WCHAR* format, va_list arguments);

// The length estimate the strings reserve before formatting; walks the arguments as the
// formatter will. Negative results: QX_FORMAT_BAD_WIDTH or QX_FORMAT_BAD_PRECISION.
enum : int { QX_FORMAT_BAD_WIDTH = -1, QX_FORMAT_BAD_PRECISION = -2 };
constexpr int QX_FORMAT_MAX_FIELD = 0x20000;
QX_INT64 QX_EstimateFormatLength(const char* format, va_list arguments);
QX_INT64 QX_EstimateFormatLength(const QX_WCHAR* format, va_list arguments);

#endif  // BASE_TEXT_FORMAT_H_

#include "base/float_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bounded_text.h"
#include "base/memory_manager.h"

namespace {

// Enough digits to hold every significant digit of a double exactly.
constexpr int kExactDigits = 800;

// A decimal number 0.d1d2d3... times 10^(exponent + 1), i.e. d1 is the digit of 10^exponent.
struct Decimal {
  char digits[kExactDigits + 2];
  int count;
  int exponent;

  char Digit(QX_INT64 index) const { return index >= 0 && index < count ? digits[index] : '0'; }
};

// Reads "d.ddd...e+X" as written by the runtime's %e.
bool ParseScientific(const char* text, Decimal& out) {
  out.count = 0;
  const char* p = text;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && out.count < kExactDigits + 1) out.digits[out.count++] = *p;
  }
  if (*p != 'e') return false;
  out.exponent = atoi(p + 1);
  return true;
}

// The number of significant digits the conversion keeps, which may be 0 or less.
QX_INT64 KeptDigits(char type, int precision, int exponent) {
  if (type == 'f') return static_cast<QX_INT64>(exponent) + 1 + precision;
  if (type == 'e' || type == 'E') return static_cast<QX_INT64>(precision) + 1;
  return precision == 0 ? 1 : precision;  // g, G
}

// When |value| lies exactly halfway at the rounding position, fills rounded with the digits
// rounded away from zero and returns true. The runtime's own text rounds such halves to even.
bool RoundHalfAway(char type, int precision, double magnitude, Decimal& rounded) {
  char sample[64];
  snprintf(sample, sizeof sample, "%.40e", magnitude);
  Decimal shown;
  if (!ParseScientific(sample, shown)) return false;
  const QX_INT64 kept = KeptDigits(type, precision, shown.exponent);
  if (kept < 0 || kept >= kExactDigits) return false;
  if (kept < 40) {
    // Cheap test first: a half shows as a 5 followed by zeros.
    if (shown.digits[kept] != '5') return false;
    for (int i = static_cast<int>(kept) + 1; i < shown.count; ++i) {
      if (shown.digits[i] != '0') return false;
    }
  }
  char exact_text[kExactDigits + 16];
  snprintf(exact_text, sizeof exact_text, "%.*e", kExactDigits, magnitude);
  if (!ParseScientific(exact_text, rounded)) return false;
  if (rounded.digits[kept] != '5') return false;
  for (int i = static_cast<int>(kept) + 1; i < rounded.count; ++i) {
    if (rounded.digits[i] != '0') return false;
  }
  rounded.count = static_cast<int>(kept);
  int i = rounded.count - 1;
  while (i >= 0 && rounded.digits[i] == '9') rounded.digits[i--] = '0';
  if (i >= 0) {
    ++rounded.digits[i];
  } else {
    // All nines, or nothing kept: the result is the next power of ten.
    rounded.digits[0] = '1';
    if (rounded.count == 0) rounded.count = 1;
    ++rounded.exponent;
  }
  return true;
}

void PutFixed(QX_BoundedText<char>& out, const Decimal& d, QX_INT64 fraction_digits, bool point) {
  if (d.exponent >= 0) {
    for (QX_INT64 i = 0; i <= d.exponent; ++i) out.Put(d.Digit(i));
  } else {
    out.Put('0');
  }
  if (fraction_digits > 0 || point) out.Put('.');
  for (QX_INT64 j = 1; j <= fraction_digits; ++j) out.Put(d.Digit(d.exponent + j));
}

void PutScientific(QX_BoundedText<char>& out, const Decimal& d, QX_INT64 fraction_digits,
                   bool point, char e) {
  out.Put(d.Digit(0));
  if (fraction_digits > 0 || point) out.Put('.');
  for (QX_INT64 j = 1; j <= fraction_digits; ++j) out.Put(d.Digit(j));
  out.Put(e);
  out.Put(d.exponent < 0 ? '-' : '+');
  char digits[8];
  const int n = snprintf(digits, sizeof digits, "%03d", d.exponent < 0 ? -d.exponent : d.exponent);
  for (int i = 0; i < n; ++i) out.Put(digits[i]);
}

int PutHalfAway(char type, unsigned flags, int precision, bool negative, const Decimal& d,
                char* text, QX_SIZE size) {
  QX_BoundedText<char> out(text, size);
  if (negative) out.Put('-');
  else if (flags & QX_FLOAT_PLUS) out.Put('+');
  else if (flags & QX_FLOAT_SPACE) out.Put(' ');
  const bool alternate = (flags & QX_FLOAT_ALTERNATE) != 0;
  if (type == 'f') {
    PutFixed(out, d, precision, alternate);
  } else if (type == 'e' || type == 'E') {
    PutScientific(out, d, precision, alternate, type);
  } else {
    const int significant = precision == 0 ? 1 : precision;
    const QX_SIZE start = out.length();
    if (d.exponent < -4 || d.exponent >= significant) {
      PutScientific(out, d, significant - 1, alternate, type == 'G' ? 'E' : 'e');
    } else {
      PutFixed(out, d, significant - 1 - d.exponent, alternate);
    }
    if (!alternate && text) {
      // %g drops the fraction's trailing zeros, and the point when nothing follows it.
      QX_SIZE mantissa_end = out.length();
      for (QX_SIZE i = start; i < out.length(); ++i) {
        if (out.At(i) == 'e' || out.At(i) == 'E') mantissa_end = i;
      }
      bool has_point = false;
      for (QX_SIZE i = start; i < mantissa_end; ++i) has_point |= out.At(i) == '.';
      if (has_point && out.length() <= size) {
        QX_SIZE end = mantissa_end;
        while (end > start && text[end - 1] == '0') --end;
        if (end > start && text[end - 1] == '.') --end;
        const QX_SIZE tail = out.length() - mantissa_end;
        memmove(text + end, text + mantissa_end, tail);
        out.Truncate(end + tail);
      }
    }
  }
  return static_cast<int>(out.Finish());
}

}  // namespace

int QX_FormatFloatConversion(char type, unsigned flags, int precision, double value, char* text,
                             QX_SIZE size) {
  const bool hexadecimal = type == 'a' || type == 'A';
  if (!hexadecimal && precision < 0) precision = 6;

  if (!hexadecimal && std::isfinite(value) && value != 0) {
    Decimal rounded;
    if (RoundHalfAway(type, precision, std::fabs(value), rounded)) {
      const bool negative = std::signbit(value);
      const int length = PutHalfAway(type, flags, precision, negative, rounded, text, size);
      if (!text || static_cast<QX_SIZE>(length) <= size) return length;
      // %g trims its zeros only with the whole text in hand; report the full length for a retry.
      return PutHalfAway(type, flags, precision, negative, rounded, nullptr, 0);
    }
  }

  char spec[16];
  int n = 0;
  spec[n++] = '%';
  if (flags & QX_FLOAT_PLUS) spec[n++] = '+';
  if (flags & QX_FLOAT_SPACE) spec[n++] = ' ';
  if (flags & QX_FLOAT_ALTERNATE) spec[n++] = '#';
  if (precision >= 0) {
    spec[n++] = '.';
    spec[n++] = '*';
  }
  spec[n++] = type;
  spec[n] = 0;
  int length;
  if (precision >= 0) {
    length = text ? snprintf(text, size + 1, spec, precision, value)
                  : snprintf(nullptr, 0, spec, precision, value);
  } else {
    length = text ? snprintf(text, size + 1, spec, value) : snprintf(nullptr, 0, spec, value);
  }
  if (length < 0) return 0;
  if (type == 'f' || hexadecimal) return length;
  if (!text || static_cast<QX_SIZE>(length) + 1 > size)
    return length + 1;  // room for a wider exponent
  char* e = nullptr;
  for (char* q = text; *q; ++q) {
    if (*q == 'e' || *q == 'E') e = q;
  }
  if (e && (e[1] == '+' || e[1] == '-') && e[2] && e[3] && !e[4]) {
    memmove(e + 3, e + 2, 3);
    e[2] = '0';
    ++length;
  }
  return length;
}

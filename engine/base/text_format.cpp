/*
 * Implements the engine's printf-style formatting for byte and UTF-16 texts, using one template
 * body per step for both widths. Formatting takes two passes over the same arguments. Estimate
 * walks the format and computes a length to reserve. Format then writes the text through a
 * QX_BoundedText, which yields the full length even when the buffer was too small. FormatInto ties
 * the passes together for CQX_ByteStr and CQX_WideStr. It estimates, formats into a buffer of the
 * estimated size, and formats once more into an exact buffer when the text came out longer. Both
 * passes call ParseConversion and must consume arguments of the same types in the same order. Each
 * pass works on its own va_copy, so the caller's list can be walked again.
 */
#include "base/text_format.h"
#include <cmath>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/bounded_text.h"
#include "base/byte_string.h"
#include "base/float_format.h"
#include "base/memory_manager.h"
#include "base/string_core.h"
#include "base/wide_string.h"

namespace {

// A va_list inside a struct can be handed down by reference on every ABI.
struct Arguments {
  va_list list;
};

enum class SizePrefix { kDefault, kShort, kLong, kLongLong, kPointer, kWide };

template <typename CharT>
struct Conversion {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  int precision = 0;
  bool has_precision = false;
  SizePrefix size = SizePrefix::kDefault;
  CharT type = 0;
};

template <typename CharT>
int ReadNumber(const CharT*& p) {
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    // Accumulation stops once the value exceeds the limit, but digits are still consumed. The
    // result therefore cannot overflow int, and an over-long number still arrives above the limit
    // for the caller to reject.
    if (value <= QX_FORMAT_MAX_FIELD) value = value * 10 + (*p - '0');
    ++p;
  }
  return value;
}

// Reads flags, width, precision and size prefixes after a '%'; p ends on the conversion
// character. Returns 0, or QX_FORMAT_BAD_WIDTH / QX_FORMAT_BAD_PRECISION.
template <typename CharT>
int ParseConversion(const CharT*& p, Arguments& args, Conversion<CharT>& c) {
  // Flags may come in any order and repeat. Each one only sets its boolean.
  for (;; ++p) {
    if (*p == '-') c.left = true;
    else if (*p == '+') c.plus = true;
    else if (*p == ' ') c.space = true;
    else if (*p == '#') c.alternate = true;
    else if (*p == '0') c.zero = true;
    else break;
  }
  if (*p == '*') {
    c.width = va_arg(args.list, int);
    ++p;
  }
  // Digits are read only when there was no '*' or the '*' argument was 0.
  if (c.width == 0) c.width = ReadNumber(p);
  // A negative width from '*' is rejected here as well. Format stops its output at this point, and
  // Estimate returns the error code.
  if (c.width < 0 || c.width > QX_FORMAT_MAX_FIELD) return QX_FORMAT_BAD_WIDTH;
  if (*p == '.') {
    ++p;
    c.has_precision = true;
    if (*p == '*') {
      c.precision = va_arg(args.list, int);
      ++p;
    } else {
      c.precision = ReadNumber(p);
    }
    if (c.precision < 0 || c.precision > QX_FORMAT_MAX_FIELD) return QX_FORMAT_BAD_PRECISION;
  }
  for (;;) {
    // "I64" means 64-bit, "I32" means 32-bit, and a bare "I" takes the pointer size. A second 'l'
    // upgrades long to long long. 'F', 'L' and 'N' are skipped with no effect, so "%Lf" still
    // reads a double.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      c.size = SizePrefix::kLongLong;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      c.size = SizePrefix::kDefault;
      p += 3;
    } else if (*p == 'I') {
      c.size = sizeof(void*) == 8 ? SizePrefix::kLongLong : SizePrefix::kDefault;
      ++p;
    } else if (*p == 'h') {
      c.size = SizePrefix::kShort;
      ++p;
    } else if (*p == 'l') {
      c.size = (c.size == SizePrefix::kLong) ? SizePrefix::kLongLong : SizePrefix::kLong;
      ++p;
    } else if (*p == 'w') {
      c.size = SizePrefix::kWide;
      ++p;
    } else if (*p == 'F' || *p == 'L' || *p == 'N') {
      ++p;
    } else {
      break;
    }
  }
  // The type is 0 when the format ends in the middle of a conversion. Both callers treat that as
  // the end of the format.
  c.type = *p;
  return 0;
}

// Whether a text or character conversion reads bytes (rather than UTF-16 units).
template <typename CharT>
bool TakesBytes(const Conversion<CharT>& c) {
  // An explicit 'h' forces bytes, and 'l', 'll' or 'w' force UTF-16. With no prefix, lower-case
  // 's' and 'c' take the formatter's own width and upper-case 'S' and 'C' take the other. For
  // example, in the wide formatter "%S" is not own, and sizeof(CharT) is not 1, so false == false
  // and the conversion reads bytes.
  if (c.size == SizePrefix::kShort) return true;
  if (c.size == SizePrefix::kLong || c.size == SizePrefix::kLongLong || c.size == SizePrefix::kWide)
    return false;
  const bool own = c.type == 's' || c.type == 'c';
  return own == (sizeof(CharT) == 1);
}

bool IsFloatType(int type) {
  return type == 'e' || type == 'E' || type == 'f' || type == 'g' || type == 'G' || type == 'a' ||
         type == 'A';
}

template <typename CharT>
int FloatText(const Conversion<CharT>& c, double value, char* text, QX_SIZE size) {
  unsigned flags = 0;
  if (c.plus) flags |= QX_FLOAT_PLUS;
  if (c.space) flags |= QX_FLOAT_SPACE;
  if (c.alternate) flags |= QX_FLOAT_ALTERNATE;
  // A precision of -1 asks for the default. Estimate calls this with a null buffer and a size of 0
  // to obtain only the length.
  return QX_FormatFloatConversion(static_cast<char>(c.type), flags,
                                  c.has_precision ? c.precision : -1, value, text, size);
}

// The length of a %s or %S argument that is not null, in its own units.
QX_INT64 ArgumentTextLength(const void* text, bool bytes) {
  if (bytes) return static_cast<QX_INT64>(strlen(static_cast<const char*>(text)));
  return static_cast<QX_INT64>(qx_string_core::TextLength(static_cast<const QX_WCHAR*>(text)));
}

template <typename CharT>
QX_INT64 Estimate(const CharT* format, Arguments& args) {
  // Counts one unit per literal character and per "%%". A '%' at the very end ends the walk. A
  // negative result is an error code from ParseConversion, passed straight through.
  QX_INT64 total = 0;
  for (const CharT* p = format; *p; ++p) {
    if (*p != '%') {
      ++total;
      continue;
    }
    ++p;
    if (*p == 0) break;
    if (*p == '%') {
      ++total;
      continue;
    }
    Conversion<CharT> c;
    const int error = ParseConversion(p, args, c);
    if (error) return error;
    // Allows room for a "0x" or "0X" prefix.
    if (c.alternate) total += 2;
    const QX_INT64 fields = static_cast<QX_INT64>(c.width) + c.precision;
    switch (c.type) {
      case 'c':
      case 'C':
        // A char argument arrives promoted to int. Two units are always counted for it.
        va_arg(args.list, int);
        total += 2;
        break;
      case 's':
      case 'S': {
        const void* text = va_arg(args.list, const void*);
        // A null text is counted as 6, the length of "(null)". Every text counts as at least 1,
        // and a precision of 0 leaves the count uncapped. For example, "%10s" with "abc" counts
        // 10.
        QX_INT64 count = 6;
        if (text) {
          count = ArgumentTextLength(text, TakesBytes(c));
        }
        if (count < 1) count = 1;
        if (c.precision != 0 && c.precision < count) count = c.precision;
        total += count > c.width ? count : c.width;
        break;
      }
      case 'a':
      case 'e':
      case 'g':
      case 'A':
      case 'E':
      case 'G':
      case 'f': {
        const double value = va_arg(args.list, double);
        QX_INT64 add =
            c.type == 'f' ? (fields <= 100 ? 0 : fields + 128) : (fields > 128 ? fields : 128);
        if (c.type == 'f' && fields <= 100) {
          // A %f with small fields is measured exactly, using 6 extra digits of precision as a
          // margin. With no precision given, c.precision is 0, so the measurement uses 6 digits.
          add = snprintf(nullptr, 0, "%*.*f", c.width, c.precision + 6, value);
        }
        // Never below the real length: a very large %f must fit whatever its width. Only the
        // cases the fixed amounts may not cover are measured.
        const bool may_outgrow = c.type == 'f' ? fields > 100 : c.precision > 100;
        if (may_outgrow) {
          const QX_INT64 real =
              static_cast<QX_INT64>(c.width) + 1 + FloatText(c, value, nullptr, 0);
          if (real > add) add = real;
        }
        total += add;
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (c.size == SizePrefix::kLongLong) {
          va_arg(args.list, long long);
        } else {
          va_arg(args.list, int);
        }
        // Integers take long long only with the 64-bit prefix and int otherwise, the same choice
        // PutInteger makes, so both passes stay aligned.
        total += fields > 32 ? fields : 32;
        break;
      case 'p':
        va_arg(args.list, void*);
        total += fields > 32 ? fields : 32;
        break;
      // %n consumes its pointer argument but adds no text.
      case 'n': va_arg(args.list, void*); break;
      case 0: return total;
      // An unknown conversion character consumes no argument here and none in Format, which prints
      // the character itself.
      default: break;
    }
  }
  return total;
}

// Text of a string or character conversion: the unit i of a byte or UTF-16 source.
template <typename CharT>
CharT ConvertUnit(QX_WORD unit, bool from_bytes) {
  // Only a UTF-16 unit written into byte output can lose information: anything above 0xFF becomes
  // '?'. Bytes widen unchanged.
  if (sizeof(CharT) == 1 && !from_bytes) return static_cast<CharT>(unit > 0xFF ? '?' : unit);
  return static_cast<CharT>(unit);
}

template <typename CharT>
void PadAndPut(QX_BoundedText<CharT>& out, const Conversion<CharT>& c, QX_INT64 length,
               const void* text, bool from_bytes) {
  // The zero flag pads with '0' only on the left. Left-justified output is always padded with
  // blanks.
  const QX_INT64 pad = c.width > length ? c.width - length : 0;
  if (!c.left) out.Repeat(c.zero ? '0' : ' ', pad);
  for (QX_INT64 i = 0; i < length; ++i) {
    // Bytes are read through QX_BYTE so that values of 0x80 and above widen without sign
    // extension.
    const QX_WORD unit = from_bytes ? static_cast<QX_BYTE>(static_cast<const char*>(text)[i])
                                    : static_cast<QX_WORD>(static_cast<const QX_WCHAR*>(text)[i]);
    out.Put(ConvertUnit<CharT>(unit, from_bytes));
  }
  if (c.left) out.Repeat(' ', pad);
}

template <typename CharT>
void PutInteger(QX_BoundedText<CharT>& out, const Conversion<CharT>& c, Arguments& args) {
  const bool is_signed = c.type == 'd' || c.type == 'i';
  QX_UINT64 magnitude;
  bool negative = false;
  if (c.size == SizePrefix::kLongLong) {
    const long long v = va_arg(args.list, long long);
    negative = is_signed && v < 0;
    // Negating in unsigned arithmetic also gives the magnitude of the most negative long long,
    // which cannot be negated as a signed value.
    magnitude = negative ? 0 - static_cast<QX_UINT64>(v) : static_cast<QX_UINT64>(v);
  } else {
    const int v = va_arg(args.list, int);
    if (is_signed) {
      // With 'h', the int argument is cut down to short or unsigned short before its sign or
      // magnitude is taken.
      const int value = c.size == SizePrefix::kShort ? static_cast<short>(v) : v;
      negative = value < 0;
      magnitude = negative ? 0 - static_cast<QX_UINT64>(static_cast<QX_INT64>(value))
                           : static_cast<QX_UINT64>(value);
    } else {
      magnitude = c.size == SizePrefix::kShort ? static_cast<unsigned short>(v)
                                               : static_cast<QX_UINT64>(static_cast<unsigned>(v));
    }
  }
  const unsigned base = c.type == 'o' ? 8 : (c.type == 'x' || c.type == 'X') ? 16 : 10;
  const char* digits_of = c.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[32];
  int count = 0;
  // Digits are stored least significant first. The 32 slots cover the 22 octal digits of a 64-bit
  // value.
  for (QX_UINT64 v = magnitude; v; v /= base) digits[count++] = digits_of[v % base];
  // A zero printed with an explicit precision of 0 gives no digits at all.
  if (magnitude == 0 && !(c.has_precision && c.precision == 0)) digits[count++] = '0';

  char prefix[3] = {0, 0, 0};
  int prefix_length = 0;
  if (is_signed) {
    if (negative) prefix[prefix_length++] = '-';
    else if (c.plus) prefix[prefix_length++] = '+';
    else if (c.space) prefix[prefix_length++] = ' ';
  } else if (c.alternate && base == 16 && magnitude != 0) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = static_cast<char>(c.type);
  }
  QX_INT64 zeros = c.has_precision && c.precision > count ? c.precision - count : 0;
  // With '#', octal output must begin with '0'. One zero is added unless the precision already
  // supplies zeros or the value is 0 itself.
  if (c.alternate && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0')) zeros = 1;
  QX_INT64 length = prefix_length + zeros + count;
  // The zero flag applies only without a precision and without '-'. The zeros go after the prefix.
  // For example, "%+06d" of 42 gives prefix "+", 3 zeros and the digits "42", making "+00042".
  if (!c.left && c.zero && !c.has_precision && c.width > length) {
    zeros += c.width - length;
    length = c.width;
  }
  const QX_INT64 pad = c.width > length ? c.width - length : 0;
  if (!c.left) out.Repeat(' ', pad);
  for (int i = 0; i < prefix_length; ++i) out.Put(static_cast<CharT>(prefix[i]));
  out.Repeat('0', zeros);
  while (count) out.Put(static_cast<CharT>(digits[--count]));
  if (c.left) out.Repeat(' ', pad);
}

template <typename CharT>
void PutFloat(QX_BoundedText<CharT>& out, const Conversion<CharT>& c, double value) {
  char small[512];
  char* text = small;
  // The length is that of the complete text. At 511 or more it may have been cut off, so the text
  // is formatted again into a heap buffer of exactly that length plus room for the terminator. If
  // allocation fails, this conversion writes nothing.
  int length = FloatText(c, value, small, sizeof small - 1);
  if (length >= static_cast<int>(sizeof small) - 1) {
    text = static_cast<char*>(QX_AllocateArray(static_cast<QX_SIZE>(length) + 2, 1, 0));
    if (!text) return;
    length = FloatText(c, value, text, static_cast<QX_SIZE>(length) + 1);
  }
  const QX_INT64 pad = c.width > length ? c.width - length : 0;
  // Infinities and NaNs are padded with blanks; any finite number with zeros, even "289." of '#'.
  const bool finite = std::isfinite(value);
  int start = 0;
  // For example, "%08.2f" of -1.5 yields "-1.50": the sign is written first, then 3 padding zeros,
  // then "1.50".
  if (!c.left && c.zero && finite) {
    // Zeros go after the sign and any hexadecimal prefix.
    if (text[0] == '-' || text[0] == '+' || text[0] == ' ')
      out.Put(static_cast<CharT>(text[start++]));
    if (text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
      out.Put('0');
      out.Put(static_cast<CharT>(text[start + 1]));
      start += 2;
    }
    out.Repeat('0', pad);
  } else if (!c.left) {
    out.Repeat(' ', pad);
  }
  for (int i = start; i < length; ++i) out.Put(static_cast<CharT>(text[i]));
  if (c.left) out.Repeat(' ', pad);
  if (text != small) QX_Free(text, 0);
}

template <typename CharT>
QX_SIZE Format(CharT* destination, QX_SIZE capacity, const CharT* format, Arguments& args) {
  // A null format produces an empty text.
  QX_BoundedText<CharT> out(destination, capacity);
  if (!format) return out.Finish();
  for (const CharT* p = format; *p; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    ++p;
    if (*p == 0) break;
    if (*p == '%') {
      out.Put('%');
      continue;
    }
    Conversion<CharT> c;
    // A bad width or precision ends the output at this conversion. What was written so far is
    // kept.
    if (ParseConversion(p, args, c) != 0) break;
    switch (c.type) {
      case 'c':
      case 'C': {
        const QX_WORD unit = static_cast<QX_WORD>(va_arg(args.list, int));
        const bool bytes = TakesBytes(c);
        if (bytes) {
          const char ch = static_cast<char>(unit);
          PadAndPut(out, c, 1, &ch, true);
        } else {
          const QX_WCHAR ch = static_cast<QX_WCHAR>(unit);
          PadAndPut(out, c, 1, &ch, false);
        }
        break;
      }
      case 's':
      case 'S': {
        const void* text = va_arg(args.list, const void*);
        bool bytes = TakesBytes(c);
        if (!text) {
          text = "(null)";
          // A null text prints "(null)" as bytes, whichever width the conversion asked for.
          bytes = true;
        }
        QX_INT64 length = ArgumentTextLength(text, bytes);
        // Precision cuts the text short. The width then pads the cut text.
        if (c.has_precision && c.precision < length) length = c.precision;
        PadAndPut(out, c, length, text, bytes);
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X': PutInteger(out, c, args); break;
      case 'p': {
        const QX_UINTPTR value = reinterpret_cast<QX_UINTPTR>(va_arg(args.list, void*));
        char digits[2 * sizeof(void*)];
        for (int i = 0; i < static_cast<int>(sizeof digits); ++i) {
          // Always prints every hex digit of the pointer in upper case, for example 16 digits for
          // an 8-byte pointer.
          digits[i] = "0123456789ABCDEF"[(value >> (4 * (sizeof digits - 1 - i))) & 0xF];
        }
        Conversion<CharT> plain = c;
        // The padding for %p is blanks even with the zero flag.
        plain.zero = false;
        PadAndPut(out, plain, static_cast<QX_INT64>(sizeof digits), digits, true);
        break;
      }
      case 'n':
        va_arg(args.list, void*);  // counts are never written back
        break;
      case 0: return out.Finish();
      default:
        if (IsFloatType(c.type)) {
          PutFloat(out, c, va_arg(args.list, double));
        } else {
          out.Put(c.type);
        }
        break;
    }
  }
  // Finish yields the length of the complete text even when it went past the capacity. FormatInto
  // relies on that to size its second attempt.
  return out.Finish();
}

template <typename CharT>
QX_INT64 EstimateList(const CharT* format, va_list arguments) {
  // A null format estimates to 0, matching Format, which produces an empty text for it.
  if (!format) return 0;
  Arguments args;
  // Each pass copies the list, so the same arguments can be estimated and then formatted once or
  // twice.
  va_copy(args.list, arguments);
  const QX_INT64 result = Estimate(format, args);
  va_end(args.list);
  return result;
}

template <typename CharT>
QX_SIZE FormatList(CharT* out, QX_SIZE capacity, const CharT* format, va_list arguments) {
  Arguments args;
  va_copy(args.list, arguments);
  const QX_SIZE result = Format(out, capacity, format, args);
  va_end(args.list);
  return result;
}

// Replaces the string by the formatted text: the estimate reserves the buffer, and a text that
// still comes out longer is formatted again into a buffer of its exact size.
template <typename Str, typename CharT>
void FormatInto(Str& target, const CharT* format, va_list arguments) {
  static const char kBadWidth[] = "Bad width";
  static const char kBadPrecision[] = "Bad precision";
  const QX_INT64 estimate = EstimateList(format, arguments);
  if (estimate < 0) {
    const char* message = estimate == QX_FORMAT_BAD_WIDTH ? kBadWidth : kBadPrecision;
    CharT text[16];
    int i = 0;
    // Both messages fit in the 16 units of text, terminator included.
    for (; message[i]; ++i) text[i] = static_cast<CharT>(message[i]);
    text[i] = 0;
    target = text;
    return;
  }
  // Built apart from the target: the arguments may be the target's own text.
  Str result;
  // An estimate above INT_MAX leaves the result empty.
  if (estimate <= INT_MAX) {
    int size = static_cast<int>(estimate);
    // An estimate of 0 gives no buffer, so the formatter gets a capacity of 0, and a text that
    // turns out empty leaves the result empty.
    CharT* buffer = result.WritableBuffer(size);
    const QX_SIZE length =
        FormatList(buffer, buffer ? static_cast<QX_SIZE>(size) : 0, format, arguments);
    // When the text came out longer than the estimate, it is formatted again into a buffer of
    // exactly the reported length.
    if (length > static_cast<QX_SIZE>(size) && length <= static_cast<QX_SIZE>(INT_MAX)) {
      size = static_cast<int>(length);
      buffer = result.WritableBuffer(size);
      if (buffer) FormatList(buffer, static_cast<QX_SIZE>(size), format, arguments);
    }
    if (buffer && length <= static_cast<QX_SIZE>(INT_MAX)) {
      // -1 takes the length from the terminator, as CommitLength does for any WritableBuffer fill.
      result.CommitLength(-1);
    } else {
      result.Empty();
    }
  }
  // The move releases the target's old block only now, after formatting has finished reading any
  // arguments that point into it.
  target = static_cast<Str&&>(result);
}

}  // namespace

// The narrow and wide entry points below are named apart; each only forwards to a template above.
QX_SIZE QX_FormatText(char* out, QX_SIZE capacity, const char* format, va_list arguments) {
  return FormatList(out, capacity, format, arguments);
}

QX_SIZE QX_FormatText(QX_WCHAR* out, QX_SIZE capacity, const QX_WCHAR* format, va_list arguments) {
  return FormatList(out, capacity, format, arguments);
}

QX_INT64 QX_EstimateFormatLength(const char* format, va_list arguments) {
  return EstimateList(format, arguments);
}

QX_INT64 QX_EstimateFormatLength(const QX_WCHAR* format, va_list arguments) {
  return EstimateList(format, arguments);
}

void CQX_ByteStr::FormatV(const char* format, va_list arguments) {
  FormatInto(*this, format, arguments);
}

void CQX_ByteStr::Format(const char* format, ...) {
  va_list arguments;
  // The variadic forms only wrap FormatV between va_start and va_end.
  va_start(arguments, format);
  FormatV(format, arguments);
  va_end(arguments);
}

void CQX_WideStr::FormatV(const QX_WCHAR* format, va_list arguments) {
  FormatInto(*this, format, arguments);
}

void CQX_WideStr::Format(const QX_WCHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatV(format, arguments);
  va_end(arguments);
}

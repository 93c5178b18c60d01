#include <errno.h>
#include <iconv.h>

#include <cstring>

#include "base/memory_manager.h"
#include "base/platform/platform_code_page.h"

namespace {

// The ANSI code page of these systems is taken to be Windows' Western one.
const char* CharsetName(int code_page) {
  switch (code_page) {
    case 0: return "CP1252";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
  }
}

// Converts the whole input with iconv into a scratch buffer of max_output bytes. An input
// sequence that cannot be converted becomes the replacement (as Windows substitutes its default
// characters) and conversion goes on after it. Returns the bytes produced, or -1.
long Convert(const char* to, const char* from, const char* input, size_t input_size, char* output,
             size_t max_output, const char* replacement, size_t replacement_size,
             size_t input_unit) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char* in = const_cast<char*>(input);
  size_t in_left = input_size;
  char* out = output;
  size_t out_left = max_output;
  long result = 0;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    if ((errno == EILSEQ || errno == EINVAL) && out_left >= replacement_size) {
      memcpy(out, replacement, replacement_size);
      out += replacement_size;
      out_left -= replacement_size;
      const size_t skip = in_left < input_unit ? in_left : input_unit;
      in += skip;
      in_left -= skip;
      continue;
    }
    result = -1;
    break;
  }
  if (result == 0) {
    iconv(cd, nullptr, nullptr, &out, &out_left);
    result = static_cast<long>(out - output);
  }
  iconv_close(cd);
  return result;
}

}  // namespace

int QX_PlatformMultiByteToWide(int code_page, const char* bytes, int length, QX_WCHAR* out,
                               int out_length) {
  const char* charset = CharsetName(code_page);
  if (!charset || !bytes || length <= 0) return 0;
  // Every character of these code pages takes at least one byte and at most one UTF-16 unit.
  const size_t max_units = static_cast<size_t>(length);
  auto* scratch = static_cast<QX_WCHAR*>(QX_AllocateArray(max_units, sizeof(QX_WCHAR), 0));
  if (!scratch) return 0;
  const unsigned char replacement[2] = {0xFD, 0xFF};  // U+FFFD, little-endian
  const long produced = Convert("UTF-16LE", charset, bytes, static_cast<size_t>(length),
                                reinterpret_cast<char*>(scratch), max_units * sizeof(QX_WCHAR),
                                reinterpret_cast<const char*>(replacement), 2, 1);
  int units = produced < 0 ? 0 : static_cast<int>(produced / 2);
  if (out) {
    if (units > out_length) {
      units = 0;
    } else {
      memcpy(out, scratch, static_cast<size_t>(units) * sizeof(QX_WCHAR));
    }
  }
  QX_Free(scratch, 0);
  return units;
}

int QX_PlatformWideToMultiByte(int code_page, const QX_WCHAR* text, int length, char* out,
                               int out_length) {
  const char* charset = CharsetName(code_page);
  if (!charset || !text || length <= 0) return 0;
  // At most two bytes per UTF-16 unit in these code pages.
  const size_t max_bytes = static_cast<size_t>(length) * 2;
  auto* scratch = static_cast<char*>(QX_AllocateArray(max_bytes, 1, 0));
  if (!scratch) return 0;
  const long produced =
      Convert(charset, "UTF-16LE", reinterpret_cast<const char*>(text),
              static_cast<size_t>(length) * sizeof(QX_WCHAR), scratch, max_bytes, "?", 1, 2);
  int bytes = produced < 0 ? 0 : static_cast<int>(produced);
  if (out) {
    if (bytes > out_length) {
      bytes = 0;
    } else {
      memcpy(out, scratch, static_cast<size_t>(bytes));
    }
  }
  QX_Free(scratch, 0);
  return bytes;
}

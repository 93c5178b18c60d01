/*
 * Routes libpng's errors and memory through the engine and copies PNG metadata into the engine's
 * image attributes. ErrorFunction writes the message into the buffer registered as libpng's error
 * pointer and then long-jumps, so every libpng call must run under a setjmp of the caller. Raise
 * reaches the same path through png_error.
 */
#include "codec/png_common.h"

#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"

namespace codec_png {

void SetErrorText(char* error_text, const char* message) {
  if (!error_text) return;
  // The buffer is taken to hold 256 bytes; zeroing it and copying at most 255 keeps it
  // NUL-terminated, and a null message leaves it empty.
  std::memset(error_text, 0, 256);
  if (message) std::strncpy(error_text, message, 255);
}

void ErrorFunction(png_structp png, png_const_charp message) {
  SetErrorText(static_cast<char*>(png_get_error_ptr(png)), message);
  png_longjmp(png, 1);
}

void WarningFunction(png_structp, png_const_charp) {}

png_voidp Allocate(png_structp, png_alloc_size_t size) {
  // A request over 16 MiB gets null, which libpng treats as running out of memory.
  if (size > kLibpngBlockMax) return nullptr;
  return QX_AllocateArray(size, 1, 0);
}

void Free(png_structp, png_voidp block) { QX_Free(block, 0); }

void Raise(png_structp png, const char* message) { png_error(png, message); }

bool KeyMatches(const char* key, const char* name) {
  size_t n = std::strlen(key);
  size_t name_length = std::strlen(name);
  // Compares only the shorter length, so "Timestamp" matches "Time" and an empty key matches every
  // name.
  if (name_length < n) n = name_length;
  return std::strncmp(key, name, n) == 0;
}

namespace {

// Replaces the date field with text, cut to the field (which need not end in a NUL).
void SetDateTime(CCodec_ImageAttributes* attributes, const char* text, size_t length) {
  const size_t field = sizeof(attributes->date_time);
  std::memset(attributes->date_time, 0, field);
  // No terminator is added when the text fills the whole field.
  std::memcpy(attributes->date_time, text, length < field ? length : field);
}

}  // namespace

void ReadAttributes(png_structp png, png_infop info, CCodec_ImageAttributes* attributes) {
  if (!attributes) return;
  attributes->x_resolution = static_cast<int32_t>(png_get_x_pixels_per_meter(png, info));
  attributes->y_resolution = static_cast<int32_t>(png_get_y_pixels_per_meter(png, info));
  png_uint_32 res_x = 0;
  png_uint_32 res_y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  png_get_pHYs(png, info, &res_x, &res_y, &unit);
  // libpng's per-meter getters give 0 unless pHYs is present in meters, so the resolutions are 0
  // whenever the unit is 0.
  attributes->resolution_unit = unit == PNG_RESOLUTION_METER ? 3 : 0;

  png_timep time = nullptr;
  bool have_time = png_get_tIME(png, info, &time) != 0 && time;
  if (have_time) {
    // Formatted apart and cut to the field: a five-digit year cannot write past it.
    char text[64] = {};
    // %2d pads with a space, not a zero, so a month below ten becomes a space followed by one
    // digit.
    std::snprintf(text, sizeof(text), "%4d:%2d:%2d %2d:%2d:%2d", time->year, time->month, time->day,
                  time->hour, time->minute, time->second);
    SetDateTime(attributes, text, std::strlen(text));
  }
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  for (int i = 0; i < count; ++i) {
    // A null key becomes empty, which KeyMatches pairs with "Time" first.
    const char* key = texts[i].key ? texts[i].key : "";
    const char* value = texts[i].text ? texts[i].text : "";
    size_t length = texts[i].text ? texts[i].text_length : 0;
    if (KeyMatches(key, "Time")) {
      // A tIME chunk takes priority over a Time text entry.
      if (!have_time) SetDateTime(attributes, value, length);
    } else if (KeyMatches(key, "Author")) {
      // Lengths above INT_MAX are clamped to fit the string's int length.
      attributes->author =
          CQX_ByteStr(value, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length));
    }
  }
}

}  // namespace codec_png

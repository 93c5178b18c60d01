// Calls one function of each static Windows library and prints its version; exits 1
// when the code linked in does not match the header it was compiled against, or lacks
// a codec that the build was meant to include.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include <png.h>

// jpeglib.h expects size_t and FILE to be declared already.
#include <jpeglib.h>
#include <cstddef>

#include <tiffio.h>

#include <lcms2.h>

#include <ft2build.h>
#include FT_FREETYPE_H

static_assert(JPEG_LIB_VERSION == 62, "libjpeg must offer the version 6b interface");

// libtiff is built without its memory functions: the program supplies them (the engine through
// its memory manager, this check through the runtime's heap). Counted, to show libtiff uses them.
namespace {
int tiff_allocations = 0;
}  // namespace

extern "C" {
void* _TIFFmalloc(tmsize_t size) {
  ++tiff_allocations;
  return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
}
void* _TIFFcalloc(tmsize_t count, tmsize_t unit) {
  ++tiff_allocations;
  return count > 0 && unit > 0 ? std::calloc(static_cast<size_t>(count), static_cast<size_t>(unit))
                               : nullptr;
}
void* _TIFFrealloc(void* pointer, tmsize_t size) {
  return std::realloc(pointer, static_cast<size_t>(size));
}
void _TIFFfree(void* pointer) { std::free(pointer); }
void _TIFFmemset(void* pointer, int value, tmsize_t size) {
  std::memset(pointer, value, static_cast<size_t>(size));
}
void _TIFFmemcpy(void* destination, const void* source, tmsize_t size) {
  std::memcpy(destination, source, static_cast<size_t>(size));
}
int _TIFFmemcmp(const void* a, const void* b, tmsize_t size) {
  return std::memcmp(a, b, static_cast<size_t>(size));
}
}  // extern "C"

namespace {

int failures = 0;

void report(const char* library, bool consistent, const char* detail) {
  std::printf("%-8s %s%s\n", library, detail, consistent ? "" : "  <-- mismatch");
  if (!consistent) ++failures;
}

void check_zlib() {
  const char* version = zlibVersion();
  report("zlib", std::strcmp(version, ZLIB_VERSION) == 0, version);
}

void check_png() {
  const png_uint_32 version = png_access_version_number();
  char text[64];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(version));
  report("libpng", version == PNG_LIBPNG_VER, text);
}

void check_jpeg() {
  jpeg_error_mgr errors;
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&errors);
  // Creation checks the struct size and version against the library's own.
  jpeg_create_decompress(&info);
  jpeg_destroy_decompress(&info);
  char text[64];
  std::snprintf(text, sizeof text, "JPEG_LIB_VERSION %d", JPEG_LIB_VERSION);
  report("libjpeg", errors.msg_code == 0, text);
}

void check_tiff() {
  const char* version = TIFFGetVersion();
  // Only the first line: the rest is the copyright notice.
  const std::size_t length = std::strcspn(version, "\n");
  const bool codecs = TIFFIsCODECConfigured(COMPRESSION_JPEG) != 0 &&
                      TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) != 0;
  char text[160];
  // Opening an empty source allocates the handle before the header is found missing.
  TIFF* empty = TIFFClientOpen(
      "empty", "r", nullptr, [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; },
      [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; },
      [](thandle_t, toff_t, int) -> toff_t { return 0; }, [](thandle_t) { return 0; },
      [](thandle_t) -> toff_t { return 0; }, nullptr, nullptr);
  if (empty) TIFFClose(empty);
  const bool own_memory = tiff_allocations > 0;
  std::snprintf(text, sizeof text, "%.*s, JPEG and Deflate codecs %s, program's memory %s",
                static_cast<int>(length < 60 ? length : 60), version,
                codecs ? "present" : "MISSING", own_memory ? "used" : "UNUSED");
  report("libtiff", std::strcmp(version, TIFFLIB_VERSION_STR) == 0 && codecs && own_memory, text);
}

void check_lcms2() {
  const int version = cmsGetEncodedCMMversion();
  char text[64];
  std::snprintf(text, sizeof text, "%d", version);
  report("lcms2", version == LCMS_VERSION, text);
}

void check_freetype() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    report("freetype", false, "FT_Init_FreeType failed");
    return;
  }
  FT_Int major = 0;
  FT_Int minor = 0;
  FT_Int patch = 0;
  FT_Library_Version(library, &major, &minor, &patch);
  FT_Done_FreeType(library);
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, patch);
  report("freetype", major == FREETYPE_MAJOR && minor == FREETYPE_MINOR && patch == FREETYPE_PATCH,
         text);
}

}  // namespace

int main() {
  check_zlib();
  check_png();
  check_jpeg();
  check_tiff();
  check_lcms2();
  check_freetype();
  return failures == 0 ? 0 : 1;
}

/*
 * Wraps libtiff to read TIFF images into engine bitmaps and write engine bitmaps as single- or
 * multi-page TIFF files. A context joins the engine stream to libtiff: the client callbacks read,
 * write and seek on that stream through the context's shared 32-bit position. Decoding needs
 * CreateDecoder, then LoadFrameInfo to select a directory, then Decode on a bitmap of exactly that
 * directory's size. Decode chooses libtiff's RGBA reader, with a CMYK hook, for 32-bit bitmaps
 * whose rows are packed, and otherwise the module's own strip readers for 1-, 8- and 24-bit
 * bitmaps. Encoding writes one directory per EncodeFrame call, and a failed frame destroys the
 * context.
 */
#include "codec/tiff_module.h"

#include <tiffio.h>

#include <climits>
#include <cstring>

#include "base/memory_primitives.h"
#include "base/stream_interfaces.h"
#include "codec/exif_store.h"
#include "codec/icc_module.h"
#include "graphics/dib_bitmap.h"

// Shared between the module's methods and libtiff's callbacks, which get it back as the client
// handle.
struct CCodec_TiffContext : public CQX_Object {
  IQX_FileRead* reader = nullptr;    // reading
  IQX_FileStream* stream = nullptr;  // writing
  // Current offset for ClientRead, ClientWrite and ClientSeek, kept as 32 bits.
  uint32_t position = 0;
  TIFF* tiff = nullptr;
  // Built from an embedded profile in LoadFrameInfo, replaced for each frame and destroyed with
  // the context.
  CCodec_IccTransform* icc = nullptr;
  // Set by GetFrameCount when reading and by CreateEncoder when writing, where WritePageNumber
  // uses it as the page total.
  int page_count = 0;
  int pages_written = 0;
  // Selects which stream the callbacks use: the read stream when 1, the write stream otherwise.
  int reading = 0;
};

namespace {

CCodec_TiffContext* ContextOf(thandle_t handle) { return static_cast<CCodec_TiffContext*>(handle); }

int StreamSize(CCodec_TiffContext* context) {
  // When writing, the write stream is read as a file too, so sizes and reads see what has been
  // written.
  return context->reading ? context->reader->Size()
                          : static_cast<IQX_FileRead*>(context->stream)->Size();
}

tmsize_t ClientRead(thandle_t handle, void* buffer, tmsize_t n) {
  CCodec_TiffContext* context = ContextOf(handle);
  // The stream takes int offsets and lengths, so anything beyond INT_MAX fails as a zero-byte
  // read.
  if (n < 0 || n > INT_MAX || context->position > static_cast<uint32_t>(INT_MAX)) return 0;
  IQX_FileRead* reader =
      context->reading ? context->reader : static_cast<IQX_FileRead*>(context->stream);
  if (!reader->ReadAt(buffer, static_cast<int>(context->position), static_cast<int>(n))) return 0;
  // Advances only after a complete read, so a failed read leaves the position unchanged.
  context->position += static_cast<uint32_t>(n);
  return n;
}

tmsize_t ClientWrite(thandle_t handle, void* buffer, tmsize_t n) {
  CCodec_TiffContext* context = ContextOf(handle);
  // A read-only context has no write stream, and every write then fails with 0.
  if (!context->stream || n < 0 || n > INT_MAX ||
      context->position > static_cast<uint32_t>(INT_MAX))
    return 0;
  if (!context->stream->WriteAt(buffer, static_cast<int>(context->position), static_cast<int>(n)))
    return 0;
  context->position += static_cast<uint32_t>(n);
  return n;
}

toff_t ClientSeek(thandle_t handle, toff_t offset, int whence) {
  CCodec_TiffContext* context = ContextOf(handle);
  // Offsets are cut to 32 bits, matching the context's position.
  const uint32_t low = static_cast<uint32_t>(offset);
  switch (whence) {
    case 0: context->position = low; break;
    case 1: context->position += low; break;
    // An offset of 0 puts the position at the stream's size; an offset beyond the size, or a
    // negative size, gives -1, libtiff's failure value.
    case 2: {
      const int size = StreamSize(context);
      if (size < 0 || low > static_cast<uint32_t>(size)) return static_cast<toff_t>(-1);
      context->position = static_cast<uint32_t>(size) - low;
      break;
    }
    default: return static_cast<toff_t>(-1);
  }
  return context->position;
}

// The streams are not released here; their owners release them.
int ClientClose(thandle_t) { return 0; }

toff_t ClientSize(thandle_t handle) {
  const int size = StreamSize(ContextOf(handle));
  // A negative size from the stream is reported as an empty file.
  return size < 0 ? 0 : static_cast<toff_t>(size);
}

// No memory mapping: returning 0 makes libtiff read through ClientRead.
int ClientMap(thandle_t, void**, toff_t*) { return 0; }
void ClientUnmap(thandle_t, void*, toff_t) {}

// The most libtiff may ask for in one allocation: a damaged header of a few hundred bytes can
// describe a strip of gigabytes (thousands of samples per pixel), which libtiff would allocate.
constexpr tmsize_t kTiffLargestAllocation = tmsize_t{256} << 20;

// Mode "r" opens an existing file and "a" appends, reading back what the write stream already
// holds. The options only carry the allocation cap and are freed once the open has finished,
// successful or not.
bool OpenTiff(CCodec_TiffContext* context, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffLargestAllocation);
  context->tiff =
      TIFFClientOpenExt("Tiff Image", mode, context, ClientRead, ClientWrite, ClientSeek,
                        ClientClose, ClientSize, ClientMap, ClientUnmap, options);
  TIFFOpenOptionsFree(options);
  return context->tiff != nullptr;
}

// Accepts null; frees the ICC transform and libtiff's handle before the context itself, for
// decoders and encoders alike.
void DestroyContext(CCodec_TiffContext* context) {
  if (!context) return;
  Codec_DestroyIccTransform(context->icc);
  context->icc = nullptr;
  if (context->tiff) TIFFClose(context->tiff);
  delete context;
}

// Stores a copy of `size` bytes under `tag` in the store's TIFF tag map.
void StoreTag(CCodec_ExifStore* store, uint32_t tag, const void* value, size_t size) {
  // An allocation failure drops the tag without reporting it.
  void* block = QX_AllocateArray(size, 1, QX_ALLOC_QUIET);
  if (!block) return;
  QX_MemCopy(block, value, size);
  // The key is the tag number itself held in a pointer; an earlier value under the same tag is
  // freed and replaced.
  void*& slot = store->TiffTags()[reinterpret_cast<void*>(static_cast<uintptr_t>(tag))];
  QX_Free(slot, 0);
  slot = block;
}

void StoreTextTag(CCodec_ExifStore* store, TIFF* tiff, ttag_t tag) {
  char* text = nullptr;
  // Copies the terminating zero too, so the store holds a C string.
  if (TIFFGetField(tiff, tag, &text) && text) StoreTag(store, tag, text, strlen(text) + 1);
}

// A resolution that no int can hold, or that is not a number, stays "not given".
void SetResolution(float value, int32_t* out) {
  // Rounds by adding 0.5 and truncating, so 150.4 becomes 150. 2147483520 is the largest float
  // below 2^31, and a NaN fails both comparisons, leaving the output unchanged.
  const float rounded = value + 0.5f;
  if (rounded >= 0 && rounded < 2147483520.0f) *out = static_cast<int32_t>(rounded);
}

// Red in the low byte and opaque alpha in the top byte, the layout libtiff's RGBA raster uses;
// Decode later swaps red and blue.
inline uint32_t Pack(int r, int g, int b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         0xFF000000u;
}

// Replacements for libtiff's CMYK put routines, so that CMYK pixels go through our hook.
void PutCmykContig(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h,
                   int32_t fromskew, int32_t toskew, unsigned char* in) {
  // The client data is the context, so the hook can reach its ICC transform.
  CCodec_TiffContext* context = ContextOf(TIFFClientdata(image->tif));
  const int samples = image->samplesperpixel;
  // Converts the skew from pixels to bytes; pixels with more than four samples have their extra
  // samples stepped over.
  fromskew *= samples;
  for (; h > 0; --h) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      Codec_TiffCmykToRgb(context, in[0], in[1], in[2], in[3], &r, &g, &b);
      *out++ = Pack(r, g, b);
      in += samples;
    }
    // The skews carry the pointers past the parts of rows libtiff does not want filled.
    out += toskew;
    in += fromskew;
  }
}

void PutCmykSeparate(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w,
                     uint32_t h, int32_t fromskew, int32_t toskew, unsigned char* c,
                     unsigned char* m, unsigned char* y, unsigned char* k) {
  // Each plane holds one byte per pixel, so all four pointers advance together.
  CCodec_TiffContext* context = ContextOf(TIFFClientdata(image->tif));
  for (; h > 0; --h) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      Codec_TiffCmykToRgb(context, *c++, *m++, *y++, *k++, &r, &g, &b);
      *out++ = Pack(r, g, b);
    }
    // In separate planes the skew is already in bytes, one per pixel.
    c += fromskew;
    m += fromskew;
    y += fromskew;
    k += fromskew;
    out += toskew;
  }
}

// TIFFReadRGBAImageOriented with our CMYK conversion in place of libtiff's.
bool ReadRgbaOriented(TIFF* tiff, uint32_t width, uint32_t height, uint32_t* raster,
                      int orientation) {
  char message[1024];
  TIFFRGBAImage image;
  // Stops at the first error (the 1), and writes libtiff's reason into the message buffer.
  if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 1, message))
    return false;
  // Makes libtiff flip rows and columns so the raster comes out in the file's declared
  // orientation.
  image.req_orientation = static_cast<uint16_t>(orientation);
  // Only 8-bit separated images with at least four samples get the module's CMYK routines; every
  // other kind keeps libtiff's.
  if (image.photometric == PHOTOMETRIC_SEPARATED && image.bitspersample == 8 &&
      image.samplesperpixel >= 4) {
    if (image.isContig) image.put.contig = PutCmykContig;
    else image.put.separate = PutCmykSeparate;
  }
  // Fills width × height 32-bit pixels, so the raster must be tightly packed; Decode checks this
  // before calling.
  const bool ok = TIFFRGBAImageGet(&image, raster, width, height) != 0;
  // Releases the state Begin set up, on success and failure alike.
  TIFFRGBAImageEnd(&image);
  return ok;
}

bool PrepareReader(TIFF* tiff, CQX_DIBitmap* bitmap, tmsize_t* line_size) {
  // The own readers read strips by scanline and take no tiles.
  if (TIFFIsTiled(tiff)) return false;
  uint16_t photometric = 0;
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  const int bpp = bitmap->GetBPP();
  // A 1-bit bitmap accepts any photometric tag and skips the planar check; Read1Bit has already
  // required one sample.
  if (bpp != 1) {
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (bpp == 8) {
      if (photometric != PHOTOMETRIC_PALETTE) return false;
    } else if (bpp == 24) {
      if (photometric != PHOTOMETRIC_RGB) return false;
    } else {
      return false;
    }
    // Separate planes would give one plane per scanline call, which the row converters do not
    // expect.
    if (planar == PLANARCONFIG_SEPARATE) return false;
  }
  *line_size = TIFFScanlineSize(tiff);
  // libtiff gives 0 when the scanline size cannot be computed, which counts as refusal.
  return *line_size > 0;
}

uint8_t* AllocateLine(TIFF* tiff, tmsize_t size) {
  auto* line = static_cast<uint8_t*>(Codec_TiffMalloc(static_cast<size_t>(size)));
  // Reports through libtiff's error handler, as libtiff does for its own buffer failures.
  if (!line) TIFFErrorExt(TIFFClientdata(tiff), TIFFFileName(tiff), "No space for scanline buffer");
  return line;
}

// Reads every row of the image into a line buffer and hands it to convert(row, line).
template <typename ConvertRow>
int ReadRows(TIFF* tiff, CQX_DIBitmap* bitmap, tmsize_t line_size, ConvertRow convert) {
  uint8_t* line = AllocateLine(tiff, line_size);
  if (!line) return 0;
  int result = 1;
  // The row count comes from the bitmap, which Decode has checked against the image height.
  for (int row = 0; row < bitmap->GetHeight(); ++row) {
    // Reads sample plane 0; a failure stops at that row, leaving earlier rows filled, and the call
    // returns 0.
    if (TIFFReadScanline(tiff, line, static_cast<uint32_t>(row), 0) < 0) {
      result = 0;
      break;
    }
    convert(bitmap->GetScanline(row), line);
  }
  // Freed on success and failure alike.
  Codec_TiffFree(line);
  return result;
}

int Read1Bit(TIFF* tiff, CQX_DIBitmap* bitmap, uint16_t bits, uint16_t samples) {
  // Only one 1-bit sample per pixel fits a 1-bit bitmap.
  if (bitmap->GetBPP() != 1 || bits != 1 || samples != 1) return 0;
  tmsize_t line_size = 0;
  if (!PrepareReader(tiff, bitmap, &line_size)) return 0;
  uint16_t photometric = 0;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool min_is_white = photometric == PHOTOMETRIC_MINISWHITE;
  // The palette is chosen so the file's bits are copied unchanged: with min-is-white, index 0 is
  // white.
  bitmap->SetPaletteEntry(0, min_is_white ? 0xFFFFFFFFu : 0xFF000000u);
  bitmap->SetPaletteEntry(1, min_is_white ? 0xFF000000u : 0xFFFFFFFFu);
  // Copies the shorter of the scanline and the bitmap row, so neither is overrun; an 8-pixel row
  // is 1 byte.
  const size_t copy = static_cast<size_t>(
      line_size < bitmap->GetPitch() ? line_size : static_cast<tmsize_t>(bitmap->GetPitch()));
  return ReadRows(tiff, bitmap, line_size,
                  [&](uint8_t* out, const uint8_t* line) { QX_MemCopy(out, line, copy); });
}

int ReadPalette(TIFF* tiff, CQX_DIBitmap* bitmap, uint16_t bits, uint16_t samples) {
  // 4- and 8-bit single-sample indexes only; other depths up to 8 are refused.
  if (bitmap->GetBPP() != 8 || samples != 1 || (bits != 4 && bits != 8)) return 0;
  tmsize_t line_size = 0;
  if (!PrepareReader(tiff, bitmap, &line_size)) return 0;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return 0;
  // 16 or 256 entries, the size of the file's colour map for that depth.
  const int entries = 1 << bits;
  for (int i = 0; i < entries; ++i) {
    // Each 16-bit map entry keeps its high byte, so 0xEE00 becomes 0xEE.
    bitmap->SetPaletteEntry(i, 0xFF000000u | static_cast<uint32_t>(red[i] >> 8) << 16 |
                                   static_cast<uint32_t>(green[i] >> 8) << 8 | (blue[i] >> 8));
  }
  const int width = bitmap->GetWidth();
  return ReadRows(tiff, bitmap, line_size, [&](uint8_t* out, const uint8_t* line) {
    if (bits == 8) {
      // 8-bit indexes are copied, bounded by both the scanline and the bitmap width.
      const int n = line_size < width ? static_cast<int>(line_size) : width;
      QX_MemCopy(out, line, static_cast<size_t>(n));
    } else {
      // 4-bit indexes are unpacked high nibble first: byte 0x12 gives 1 at x = 0 and 2 at x = 1.
      for (int x = 0; x < width && x / 2 < line_size; ++x)
        out[x] = (x & 1) ? (line[x / 2] & 0x0F) : (line[x / 2] >> 4);
    }
  });
}

int ReadRgb(TIFF* tiff, CQX_DIBitmap* bitmap) {
  if (bitmap->GetBPP() != 24) return 0;
  tmsize_t line_size = 0;
  if (!PrepareReader(tiff, bitmap, &line_size)) return 0;
  const int width = bitmap->GetWidth();
  // Pixels that both the scanline (3 bytes each) and the bitmap row hold.
  const int pixels = line_size / 3 < width ? static_cast<int>(line_size / 3) : width;
  return ReadRows(tiff, bitmap, line_size, [&](uint8_t* out, const uint8_t* line) {
    for (int x = 0; x < pixels; ++x) {
      // TIFF stores red, green, blue; the bitmap wants blue, green, red.
      out[3 * x] = line[3 * x + 2];
      out[3 * x + 1] = line[3 * x + 1];
      out[3 * x + 2] = line[3 * x];
    }
  });
}

}  // namespace

// Returns 0 only for a null context; otherwise fills the three outputs and returns 1.
int Codec_TiffCmykToRgb(CCodec_TiffContext* context, uint8_t c, uint8_t m, uint8_t y, uint8_t k,
                        uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (!context) return 0;
  if (context->icc) {
    const uint8_t cmyk[4] = {c, m, y, k};
    uint8_t bgr[3] = {};
    // The transform writes blue, green, red, so red is taken from the third byte.
    Codec_TranslateIccScanline(context->icc, bgr, cmyk, 1);
    *red = bgr[2];
    *green = bgr[1];
    *blue = bgr[0];
  } else {
    Codec_CmykToSrgbBytes(c, m, y, k, red, green, blue);
  }
  return 1;
}

CCodec_TiffContext* CCodec_TiffModule::CreateDecoder(IQX_FileRead* stream) {
  if (!stream) return nullptr;
  // Context fields start at their defaults; only a decoder sets reading.
  auto* context = new CCodec_TiffContext;
  if (!context) return nullptr;
  context->reader = stream;
  context->reading = 1;
  // libtiff reads the header here, so an empty or unreadable stream fails at creation.
  if (!OpenTiff(context, "r")) {
    // There is no libtiff handle or transform yet, so deleting the context is all that is needed.
    delete context;
    return nullptr;
  }
  return context;
}

int CCodec_TiffModule::GetFrameCount(CCodec_TiffContext* context, int* count) {
  if (!context || !context->tiff) return 0;
  // libtiff walks the whole directory chain to count the frames.
  const int n = static_cast<int>(TIFFNumberOfDirectories(context->tiff));
  context->page_count = n;
  if (count) *count = n;
  return n;
}

int CCodec_TiffModule::LoadFrameInfo(CCodec_TiffContext* context, int frame, uint32_t* width,
                                     uint32_t* height, uint32_t* components,
                                     uint16_t* bits_per_component,
                                     CCodec_ImageAttributes* attributes) {
  if (!context || !context->tiff || frame < 0) return 0;
  TIFF* tiff = context->tiff;
  // On failure, for a missing or unreadable directory, the outputs are left as they were.
  if (!TIFFSetDirectory(tiff, static_cast<tdir_t>(frame))) return 0;
  *width = 0;
  *height = 0;
  *components = 0;
  *bits_per_component = 0;
  // A previous frame's profile must not convert this frame's pixels.
  Codec_DestroyIccTransform(context->icc);
  context->icc = nullptr;

  uint32_t w = 0, h = 0, rows_per_strip = 0, profile_size = 0;
  // TIFF's defaults for absent tags, the same that Decode applies.
  uint16_t samples = 1, bits = 1, photometric = 0, compression = 0;
  void* profile = nullptr;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  // Untouched when the tag is absent, so the null profile skips the transform below.
  TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profile_size, &profile);
  *width = w;
  *height = h;
  *components = samples;
  *bits_per_component = bits;

  if (attributes) {
    uint16_t unit = 0;
    attributes->resolution_unit =
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit) ? static_cast<int16_t>(unit - 1) : 1;
    CCodec_ExifStore* store = attributes->exif;
    if (store) {
      // Cleared for each frame, so tags of an earlier frame never remain.
      store->Clear();
      uint16_t orientation = 0;
      // Orientation 0 and resolutions of 0 are treated as absent: neither stored nor given as
      // numbers.
      if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) && orientation)
        StoreTag(store, TIFFTAG_ORIENTATION, &orientation, sizeof(orientation));
      float resolution = 0;
      if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution) && resolution != 0) {
        StoreTag(store, TIFFTAG_XRESOLUTION, &resolution, sizeof(resolution));
        SetResolution(resolution, &attributes->x_resolution);
      }
      resolution = 0;
      if (TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolution) && resolution != 0) {
        StoreTag(store, TIFFTAG_YRESOLUTION, &resolution, sizeof(resolution));
        SetResolution(resolution, &attributes->y_resolution);
      }
      StoreTextTag(store, tiff, TIFFTAG_IMAGEDESCRIPTION);
      StoreTextTag(store, tiff, TIFFTAG_MAKE);
      StoreTextTag(store, tiff, TIFFTAG_MODEL);
    }
  }
  // Only four-sample images get a transform, the one the CMYK hook uses.
  if (profile && profile_size && samples == 4) {
    context->icc = Codec_CreateIccTransform(static_cast<const uint8_t*>(profile), profile_size, 4,
                                            nullptr, 0, 3, 0, 0, 0);
  }
  // Lowers RowsPerStrip to the height, so a strip never claims more rows than the image has: a
  // 2-row image declaring 1000 rows per strip is read as 2.
  if (h < rows_per_strip) TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
  return 1;
}

int CCodec_TiffModule::Decode(CCodec_TiffContext* context, CQX_DIBitmap* bitmap) {
  if (!context || !context->tiff || !bitmap || !bitmap->GetBuffer()) return 0;
  TIFF* tiff = context->tiff;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // The bitmap must match the directory selected last, so LoadFrameInfo must come first for any
  // directory but the current one.
  if (width != static_cast<uint32_t>(bitmap->GetWidth()) ||
      height != static_cast<uint32_t>(bitmap->GetHeight()))
    return 0;
  // libtiff's RGBA reader needs rows of exactly width × 4 bytes; other 32-bit bitmaps, and any
  // failure here, fall to the own readers, which take no 32-bit bitmaps.
  if (bitmap->GetBPP() == 32 && static_cast<uint64_t>(bitmap->GetPitch()) == width * 4ull) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    auto* raster = reinterpret_cast<uint32_t*>(bitmap->GetBuffer());
    if (ReadRgbaOriented(tiff, width, height, raster, orientation)) {
      uint8_t* bytes = bitmap->GetBuffer();
      const size_t total = static_cast<size_t>(width) * height;
      // libtiff's raster is red, green, blue, alpha; swapping bytes 0 and 2 gives the bitmap's
      // blue, green, red, alpha.
      for (size_t i = 0; i < total; ++i) {
        const uint8_t red = bytes[4 * i];
        bytes[4 * i] = bytes[4 * i + 2];
        bytes[4 * i + 2] = red;
      }
      return 1;
    }
  }
  uint16_t samples = 1, bits = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  // Both counts come from the file: their product can exceed an int.
  const uint32_t depth = uint32_t{samples} * bits;
  // The depth picks the reader: 1 × 1 is bilevel, 1 × 4 or 1 × 8 indexed, 3 × 8 RGB; each reader
  // checks the bitmap and tags again and returns 0 when they do not fit.
  if (depth == 1) return Read1Bit(tiff, bitmap, bits, samples);
  if (depth <= 8) return ReadPalette(tiff, bitmap, bits, samples);
  if (depth <= 24) return ReadRgb(tiff, bitmap);
  return 0;
}

void CCodec_TiffModule::DestroyDecoder(CCodec_TiffContext* context) { DestroyContext(context); }

CCodec_TiffContext* CCodec_TiffModule::CreateEncoder(IQX_FileStream* stream, int page_count) {
  if (!stream) return nullptr;
  auto* context = new CCodec_TiffContext;
  if (!context) return nullptr;
  context->stream = stream;
  // WritePageNumber uses this total; a count of 1 makes a plain single image.
  context->page_count = page_count;
  context->reading = 0;
  // Append mode on the write stream; ClientRead reads that stream back while writing.
  if (!OpenTiff(context, "a")) {
    delete context;
    return nullptr;
  }
  return context;
}

namespace {

uint32_t LookupWord(CCodec_ExifStore* store, uint32_t tag, bool* found) {
  void* block = nullptr;
  *found = store && store->Lookup(tag, &block) && block;
  uint32_t value = 0;
  // Copies the bytes, so a stored float comes back with its bits intact.
  if (*found) QX_MemCopy(&value, block, 4);
  return value;
}

// Short tags are stored as 16-bit values.
uint16_t LookupShort(CCodec_ExifStore* store, uint32_t tag, bool* found) {
  void* block = nullptr;
  *found = store && store->Lookup(tag, &block) && block;
  uint16_t value = 0;
  if (*found) QX_MemCopy(&value, block, 2);
  return value;
}

// The resolution (given, or taken from the EXIF store), software and date tags.
void WriteAttributes(TIFF* tiff, const CCodec_ImageAttributes& attributes) {
  // -1 in either resolution means "not given", and the EXIF store's values are used in its place.
  if (attributes.x_resolution != -1 && attributes.y_resolution != -1) {
    uint16_t unit = RESUNIT_INCH;
    float scale = 1;
    switch (attributes.resolution_unit) {
      case 0: unit = RESUNIT_NONE; break;
      case 2: unit = RESUNIT_CENTIMETER; break;
      // TIFF has no metre unit: metres become centimetres.
      case 3:
        unit = RESUNIT_CENTIMETER;
        scale = 0.01f;
        break;
      // The engine's 1 and any unknown unit are written as inches.
      default: unit = RESUNIT_INCH; break;
    }
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, attributes.x_resolution * scale);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, attributes.y_resolution * scale);
  } else {
    bool found = false;
    const uint16_t unit = LookupShort(attributes.exif, TIFFTAG_RESOLUTIONUNIT, &found);
    // The store holds the unit minus one, as LoadFrameInfo stored it, so one is added back.
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT,
                 found ? static_cast<uint16_t>(unit + 1) : RESUNIT_INCH);
    // Without a stored value 72 is written, for each axis on its own.
    float resolution = 72.0f;
    uint32_t word = LookupWord(attributes.exif, TIFFTAG_XRESOLUTION, &found);
    if (found) QX_MemCopy(&resolution, &word, 4);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution);
    resolution = 72.0f;
    word = LookupWord(attributes.exif, TIFFTAG_YRESOLUTION, &found);
    if (found) QX_MemCopy(&resolution, &word, 4);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution);
  }
  if (!attributes.author.IsEmpty()) TIFFSetField(tiff, TIFFTAG_SOFTWARE, attributes.author.c_str());
  char date_time[21];
  // Always written: 20 bytes copied and a terminator added.
  QX_MemCopy(date_time, attributes.date_time, 20);
  date_time[20] = 0;
  TIFFSetField(tiff, TIFFTAG_DATETIME, date_time);
}

// TIFF colour maps hold 16-bit red, green and blue planes.
void WriteColormap(TIFF* tiff, const uint32_t* palette, int entries) {
  uint16_t map[3][256];
  for (int i = 0; i < entries; ++i) {
    const uint32_t argb = palette[i];
    // Each 8-bit channel goes to the high byte: 0xEE becomes 0xEE00, which the reader shifts back
    // to 0xEE.
    map[0][i] = static_cast<uint16_t>(((argb >> 16) & 0xFF) * 256);
    map[1][i] = static_cast<uint16_t>(((argb >> 8) & 0xFF) * 256);
    map[2][i] = static_cast<uint16_t>((argb & 0xFF) * 256);
  }
  TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
}

// A single page is a plain image; pages of a multi-page file are numbered.
void WritePageNumber(CCodec_TiffContext* context) {
  TIFF* tiff = context->tiff;
  // A page count of 1 writes subfile type 0 and no page number.
  if (context->page_count == 1) {
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
  } else {
    // Pages are numbered from 1 in the order they are written.
    ++context->pages_written;
    // Frames past the declared total get no page tags.
    if (context->pages_written <= context->page_count) {
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(context->pages_written),
                   static_cast<uint16_t>(context->page_count));
    }
  }
}

// The rows, with blue-green-red pixels turned into the red-green-blue order TIFF stores.
bool WriteRows(TIFF* tiff, const CQX_DIBitmap* bitmap, bool swap_red_blue) {
  const int bpp = bitmap->GetBPP();
  const uint32_t width = static_cast<uint32_t>(bitmap->GetWidth());
  const uint32_t height = static_cast<uint32_t>(bitmap->GetHeight());
  const int pitch = bitmap->GetPitch();
  // A scratch line, so swapping red and blue leaves the caller's bitmap untouched.
  auto* line = static_cast<uint8_t*>(Codec_TiffMalloc(static_cast<size_t>(pitch)));
  if (!line) return false;
  // Bytes per pixel, 3 or 4 when swapping; a fourth byte keeps its place.
  const int step = bpp / 8;
  bool ok = true;
  for (uint32_t row = 0; row < height && ok; ++row) {
    QX_MemCopy(line, bitmap->GetScanline(static_cast<int>(row)), static_cast<size_t>(pitch));
    if (swap_red_blue) {
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* pixel = line + x * step;
        const uint8_t first = pixel[0];
        pixel[0] = pixel[2];
        pixel[2] = first;
      }
    }
    // Rows are written in order from 0; the first failure ends the loop.
    ok = TIFFWriteScanline(tiff, line, row, 0) >= 0;
  }
  Codec_TiffFree(line);
  return ok;
}

bool WriteFrame(CCodec_TiffContext* context, CQX_DIBitmap* bitmap,
                CCodec_ImageAttributes* attributes) {
  TIFF* tiff = context->tiff;
  // Alpha masks have no TIFF form here and are refused.
  if (!bitmap || !bitmap->GetBuffer() || bitmap->IsAlphaMask()) return false;
  const int bpp = bitmap->GetBPP();
  // The CMYK flag sits in the format's high byte.
  const bool cmyk = (bitmap->GetFormat() & (QX_DIBFLAG_CMYK << 8)) != 0;
  // CMYK is written as separated four-sample pixels only.
  if (cmyk && bpp != 32) return false;
  // 1-bit bitmaps give one 1-bit sample; the rest give 8-bit samples: 8 bpp is 1 sample, 24 is 3,
  // 32 is 4.
  const uint16_t bits = bpp == 1 ? 1 : 8;
  const uint16_t samples = static_cast<uint16_t>(bpp / bits);
  const uint32_t width = static_cast<uint32_t>(bitmap->GetWidth());
  const uint32_t height = static_cast<uint32_t>(bitmap->GetHeight());
  // Only 1- and 8-bit bitmaps with a palette are written as palette images; without one they
  // become min-is-black gray.
  const bool palette = (bpp == 1 || bpp == 8) && bitmap->GetPalette() != nullptr && !cmyk;
  uint16_t photometric = PHOTOMETRIC_RGB;
  if (cmyk) photometric = PHOTOMETRIC_SEPARATED;
  else if (bpp == 1 || bpp == 8)
    photometric = palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK;

  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  if (bpp == 32 && !cmyk) {
    // A fourth sample must be declared; without alpha it carries nothing.
    // The engine's alpha is straight: labelled associated, readers would divide colours by it.
    const uint16_t extra = bitmap->HasAlpha() || bitmap->GetFormat() == QX_DIB_Argb
                               ? EXTRASAMPLE_UNASSALPHA
                               : EXTRASAMPLE_UNSPECIFIED;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // -1 asks libtiff to choose its own default rows per strip.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, static_cast<uint32_t>(-1)));

  if (attributes) WriteAttributes(tiff, *attributes);
  // 2 entries for 1-bit and 256 for 8-bit images.
  if (palette) WriteColormap(tiff, bitmap->GetPalette(), 1 << bits);
  WritePageNumber(context);

  // PackBits for 1-bit images; everything else, CMYK included, uses LZW with horizontal
  // prediction.
  if (bpp == 1) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  } else {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }

  // Only 24- and 32-bit non-CMYK rows hold blue, green, red and need swapping; CMYK bytes are
  // already in ink order.
  const bool ok = WriteRows(tiff, bitmap, bpp > 8 && !cmyk);
  // Each frame ends its own directory, so the next frame starts a new one.
  return ok && TIFFWriteDirectory(tiff);
}

}  // namespace

int CCodec_TiffModule::EncodeFrame(CCodec_TiffContext* context, CQX_DIBitmap* bitmap,
                                   CCodec_ImageAttributes* attributes) {
  if (!context) return 0;
  // On any failure the context is destroyed here, and the caller must not use it or destroy it
  // again.
  if (!context->tiff || !WriteFrame(context, bitmap, attributes)) {
    DestroyContext(context);
    return 0;
  }
  return 1;
}

void CCodec_TiffModule::DestroyEncoder(CCodec_TiffContext* context) { DestroyContext(context); }

int CCodec_TiffModule::EncodeFrames(IQX_FileStream* stream, CQX_DIBitmap** bitmaps, int count,
                                    CCodec_ImageAttributes** attributes) {
  if (!bitmaps || count <= 0) return 0;
  // The number of bitmaps is the page total the pages are numbered against.
  CCodec_TiffContext* context = CreateEncoder(stream, count);
  if (!context) return 0;
  for (int i = 0; i < count; ++i) {
    // A failed frame has already destroyed the context, so nothing is left to free here.
    if (!EncodeFrame(context, bitmaps[i], attributes ? attributes[i] : nullptr)) return 0;
  }
  // Closing libtiff's handle completes the file, which is left in the stream.
  DestroyContext(context);
  return 1;
}

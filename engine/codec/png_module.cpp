/*
 * Reads and writes PNG images through libpng for the codec layer. Pull decoding goes through
 * CCodec_PngDecoder, which each CreateDecoder entry point builds over a stream and opens before
 * handing it out. Push decoding runs on a PushContext: StartProgressive creates it, InputData
 * feeds bytes to libpng, and libpng calls PushHeader and PushRow, which pass the work to the
 * client callbacks stored on the module. WritePng encodes a DIB into an IQX_FileWrite, and the
 * EncodeTo entry points differ only in where that sink comes from and who releases it. Every path
 * reports failures through the module's one error_text_ buffer.
 */
#include "codec/png_module.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "base/file_stream.h"
#include "base/memory_manager.h"
#include "base/memory_stream.h"
#include "base/stream_interfaces.h"
#include "codec/png_common.h"
#include "codec/png_decoder.h"
#include "graphics/dib_bitmap.h"

namespace {

// Used as the file gamma unless the image has a gAMA chunk and no sRGB chunk.
constexpr double kDefaultFileGamma = 0.45455;

// libpng's write callback. Append takes an int length, so a block longer than 0x7FFFFFFF raises
// instead of being truncated.
void WriteToStream(png_structp png, png_bytep bytes, size_t length) {
  auto* stream = static_cast<IQX_FileWrite*>(png_get_io_ptr(png));
  if (length > 0x7FFFFFFF || !stream->Append(bytes, static_cast<int>(length)))
    codec_png::Raise(png, "Write Error, Not Enough Buffer");
}

void FlushStream(png_structp png) {
  auto* stream = static_cast<IQX_FileWrite*>(png_get_io_ptr(png));
  if (!stream->Flush()) codec_png::Raise(png, "Flush Error");
}

// Allocated by StartProgressive and freed by FinishProgressive; libpng returns it as the
// progressive pointer to both push callbacks.
struct PushContext {
  png_structp png;
  png_infop info;
  CCodec_PngModule* module;
  void* client;
  void* (*allocate)(QX_SIZE count, QX_SIZE unit, QX_DWORD flags);
  void (*free)(void* block, QX_DWORD flags);
};

// libpng calls this once the header chunks are read. It brings every sample to 8 bits, asks the
// client which output it wants and at what gamma, sets up the colour conversion, and then
// refreshes libpng's row layout.
void PushHeader(png_structp png, png_infop info) {
  auto* context = static_cast<PushContext*>(png_get_progressive_ptr(png));
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  // These three steps make every row reach the client at 8 bits per sample, which is why 8 is
  // passed to the header callback as the bit depth.
  if (bit_depth == 16) png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Returns 7 for an Adam7 image and 1 otherwise; the client needs this to expect the same line
  // several times.
  int passes = png_set_interlace_handling(png);
  int wanted_type = color_type;
  double screen_gamma = 1.0;
  // The client may rewrite wanted_type and screen_gamma. A false return raises an error whose text
  // InputData recognises.
  if (!context->module->header_callback()(context->client, static_cast<int>(width),
                                          static_cast<int>(height), 8, passes, &wanted_type,
                                          &screen_gamma)) {
    codec_png::Raise(png, "Read Header Callback Error");
  }
  double file_gamma = kDefaultFileGamma;
  // An sRGB chunk keeps the default gamma even when a gAMA chunk is also present.
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_valid(png, info, PNG_INFO_gAMA))
    png_get_gAMA(png, info, &file_gamma);
  png_set_gamma(png, screen_gamma, file_gamma);
  bool image_is_gray = (color_type & PNG_COLOR_MASK_COLOR) == 0;
  switch (wanted_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // Weights are 0.299 for red and 0.587 for green, and libpng uses the rest for blue;
      // ERROR_ACTION_NONE converts coloured pixels without any warning.
      if (!image_is_gray) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, 0.299, 0.587);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      // Palette output is allowed only from a palette source; it then shares the colour-output
      // steps below.
      if (color_type != PNG_COLOR_TYPE_PALETTE)
        codec_png::Raise(png, "Not Support Output Palette Now");
      [[fallthrough]];
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (image_is_gray) png_set_gray_to_rgb(png);
      // Colour output reaches the client blue-first.
      png_set_bgr(png);
      break;
    default: break;
  }
  bool image_has_alpha =
      (color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
      (color_type == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS));
  // Example: an RGBA source with wanted RGB strips alpha, while an RGB source with wanted
  // RGB_ALPHA gets an 0xFF byte after each pixel, which gives 4 opaque bytes per pixel.
  if ((wanted_type & PNG_COLOR_MASK_ALPHA) == 0) {
    png_set_strip_alpha(png);
  } else if (!image_has_alpha) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // This must come after all the set_ calls so libpng recomputes channels and row bytes with every
  // transform in place.
  png_read_update_info(png, info);
}

// Called for each decoded row of each pass. A null buffer from the client skips the combine, but
// line_done is still reported.
void PushRow(png_structp png, png_bytep row, png_uint_32 line, int pass) {
  auto* context = static_cast<PushContext*>(png_get_progressive_ptr(png));
  uint8_t* buffer = nullptr;
  if (!context->module->ask_buffer_callback()(context->client, static_cast<int>(line), &buffer))
    codec_png::Raise(png, "Ask Scanline buffer Callback Error");
  // For interlaced images this merges only the pixels of the current pass into the buffer, so the
  // buffer's earlier contents matter.
  if (buffer) png_progressive_combine_row(png, buffer, row);
  context->module->line_done_callback()(context->client, pass, static_cast<int>(line));
}

}  // namespace

// Zeroed so GetLastError returns a terminated string before any failure.
CCodec_PngModule::CCodec_PngModule() { std::memset(error_text_, 0, sizeof(error_text_)); }

// Ownership: when Open fails, deleting the decoder is what releases the stream if release_stream
// was set.
ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromStream(IQX_FileRead* stream,
                                                             bool release_stream,
                                                             CCodec_ImageAttributes* attributes) {
  if (!stream) return nullptr;
  auto* decoder = new CCodec_PngDecoder(stream, release_stream, error_text_);
  if (!decoder) {
    if (release_stream) stream->Release();
    return nullptr;
  }
  if (!decoder->Open(attributes)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoder(const uint8_t* data, size_t size,
                                                   CCodec_ImageAttributes* attributes) {
  // The memory stream takes an int size, so anything above 0x7FFFFFFF is refused.
  if (!data || size > 0x7FFFFFFF) return nullptr;
  // The stream reads the caller's bytes in place and never writes them.
  IQX_MemoryStream* stream =
      QX_NewMemoryStreamOver(const_cast<uint8_t*>(data), static_cast<int>(size), false);
  // The data is read in place, so the caller must keep it alive until the decoder is deleted.
  return CreateDecoderFromStream(stream, true, attributes);
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromOpenedFile(
    IQX_FileRead* file, CCodec_ImageAttributes* attributes) {
  if (!file) {
    codec_png::SetErrorText(error_text_, "File Open Failed!");
    return nullptr;
  }
  return CreateDecoderFromStream(file, true, attributes);
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromFileW(const QX_WCHAR* path,
                                                            CCodec_ImageAttributes* attributes) {
  // A null path, or a file that cannot be opened, ends in the "File Open Failed!" text.
  return CreateDecoderFromOpenedFile(path ? QX_OpenReadableFile(path) : nullptr, attributes);
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromFile(const char* path,
                                                           CCodec_ImageAttributes* attributes) {
  return CreateDecoderFromOpenedFile(path ? QX_OpenReadableFile(path) : nullptr, attributes);
}

namespace {

// Writes the image into the sink; false after an error, with the text in error_text.
bool WritePng(const CQX_DIBSource& image, IQX_FileWrite* stream, bool interlace,
              CCodec_ImageAttributes* attributes, char* error_text) {
  // error_text is given to libpng as its error pointer, so libpng errors land in the module's
  // buffer.
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, error_text,
                                              codec_png::ErrorFunction, codec_png::WarningFunction,
                                              nullptr, codec_png::Allocate, codec_png::Free);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // volatile makes the value assigned before an error the one the setjmp handler frees after
  // longjmp.
  png_colorp volatile palette = nullptr;
  // Every Raise and every libpng error in the rest of this function returns here, and both structs
  // are destroyed.
  if (setjmp(png_jmpbuf(png))) {
    QX_Free(palette, 0);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, stream, WriteToStream, FlushStream);
  const int bpp = image.GetBPP();
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  const bool has_alpha = image.GetFormat() == QX_DIB_Argb;
  const bool is_mask = image.IsAlphaMask();
  const uint32_t* image_palette = image.GetPalette();
  // Example: 32 bpp gives 4 channels at depth 8, 24 bpp gives 3 at 8, 8 bpp gives 1 at 8, and 1
  // bpp gives 1 at 1.
  const int channels = bpp == 32 ? 4 : (bpp < 9 ? 1 : 3);
  const int bit_depth = bpp / channels;
  if (width <= 0 || height <= 0) codec_png::Raise(png, "Source DIB Format Error");
  png_color_16 background = {};
  background.red = background.green = background.blue = background.gray = 255;
  int color_type = PNG_COLOR_TYPE_GRAY;
  // Only 1- and 8-bpp images that have a palette and are not alpha masks are written as PNG
  // palettes.
  const bool use_palette = (bpp == 1 || bpp == 8) && image_palette && !is_mask;
  switch (image.GetFormat()) {
    case QX_DIB_1bppRgb:
    case QX_DIB_8bppRgb:
      color_type = use_palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
      // At depth 1 the white gray level is 1, not 255.
      if (bpp == 1 && !image_palette) background.gray = 1;
      break;
    case QX_DIB_Rgb:
    case QX_DIB_Rgb32: color_type = PNG_COLOR_TYPE_RGB; break;
    case QX_DIB_BitMask:
    case QX_DIB_ByteMask: color_type = PNG_COLOR_TYPE_GRAY; break;
    case QX_DIB_Argb: color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: codec_png::Raise(png, "Source DIB Format Error");
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bit_depth, color_type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (use_palette) {
    // The DIB palette is read for 2 or 256 entries, so it must hold that many.
    int entries = bpp == 1 ? 2 : 256;
    palette = static_cast<png_colorp>(QX_AllocateArray(entries, sizeof(png_color), 0));
    if (!palette) codec_png::Raise(png, "Not Enough Memory");
    for (int i = 0; i < entries; ++i) {
      uint32_t argb = image_palette[i];
      // The palette is unpacked from ARGB, and the alpha byte is dropped.
      palette[i].red = static_cast<png_byte>(argb >> 16);
      palette[i].green = static_cast<png_byte>(argb >> 8);
      palette[i].blue = static_cast<png_byte>(argb);
    }
    png_set_PLTE(png, info, palette, entries);
  }
  png_set_bKGD(png, info, &background);
  if (attributes) {
    // pHYs is written only when both resolutions are non-negative; unit 3 maps to per-meter and
    // any other unit to unknown.
    if (attributes->x_resolution >= 0 && attributes->y_resolution >= 0) {
      png_set_pHYs(
          png, info, static_cast<png_uint_32>(attributes->x_resolution),
          static_cast<png_uint_32>(attributes->y_resolution),
          attributes->resolution_unit == 3 ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    }
    // The buffer is one byte longer and zeroed, so the text stays terminated even when the date
    // field is full.
    char date_time[sizeof(attributes->date_time) + 1] = {};
    std::memcpy(date_time, attributes->date_time, sizeof(attributes->date_time));
    png_text texts[2] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Time");
    texts[0].text = date_time;
    texts[0].text_length = std::strlen(date_time);
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Author");
    texts[1].text = const_cast<char*>(attributes->author.c_str());
    texts[1].text_length = static_cast<size_t>(attributes->author.GetLength());
    png_set_text(png, info, texts, 2);
  }
  png_write_info(png, info);
  // Rgb32 rows carry an unused fourth byte; on write, filler tells libpng to drop it and store 3
  // samples.
  if (bpp == 32 && !has_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  // Tells libpng that input pixels are blue-first; it writes them red-first.
  png_set_bgr(png);
  if (height > 0x3FFFFFFF) codec_png::Raise(png, "Image Too Large");
  // With Adam7 this is 7, and each pass feeds every row again; libpng keeps only the pixels that
  // pass needs.
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = image.GetScanline(y);
      if (!row) codec_png::Raise(png, "Source DIB Format Error");
      png_write_row(png, const_cast<png_bytep>(row));
    }
  }
  png_write_end(png, info);
  QX_Free(palette, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The stream is released when asked, even when encoding fails or bitmap is null; a null stream
// returns 0 at once.
int CCodec_PngModule::EncodeToStream(CQX_DIBSource* bitmap, IQX_FileWrite* stream, bool interlace,
                                     bool release_stream, CCodec_ImageAttributes* attributes) {
  if (!stream) return 0;
  bool ok = bitmap && WritePng(*bitmap, stream, interlace, attributes, error_text_);
  if (release_stream) stream->Release();
  return ok ? 1 : 0;
}

int CCodec_PngModule::EncodeToMemory(CQX_DIBSource* bitmap, uint8_t** out_buffer,
                                     uint32_t* out_size, bool interlace,
                                     CCodec_ImageAttributes* attributes) {
  if (!out_buffer || !out_size) return 0;
  *out_buffer = nullptr;
  *out_size = 0;
  IQX_MemoryStream* stream = QX_NewMemoryStream(true);
  if (!stream) return 0;
  // release_stream is false so the stream outlives encoding and its buffer can be taken.
  int ok = EncodeToStream(bitmap, stream, interlace, false, attributes);
  if (ok) {
    *out_buffer = static_cast<uint8_t*>(stream->BufferPointer());
    *out_size = static_cast<uint32_t>(stream->Size());
    // Pointer and size are read before DetachBuffer; from then on the caller owns the bytes.
    stream->DetachBuffer();
  }
  stream->Release();
  return ok;
}

int CCodec_PngModule::EncodeToOpenedFile(CQX_DIBSource* bitmap, IQX_FileWrite* file, bool interlace,
                                         CCodec_ImageAttributes* attributes) {
  if (!file) {
    codec_png::SetErrorText(error_text_, "File Open Failed!");
    return 0;
  }
  return EncodeToStream(bitmap, file, interlace, true, attributes);
}

int CCodec_PngModule::EncodeToFileW(CQX_DIBSource* bitmap, const QX_WCHAR* path, bool interlace,
                                    CCodec_ImageAttributes* attributes) {
  return EncodeToOpenedFile(bitmap, path ? QX_OpenWritableFile(path) : nullptr, interlace,
                            attributes);
}

int CCodec_PngModule::EncodeToFile(CQX_DIBSource* bitmap, const char* path, bool interlace,
                                   CCodec_ImageAttributes* attributes) {
  return EncodeToOpenedFile(bitmap, path ? QX_OpenWritableFile(path) : nullptr, interlace,
                            attributes);
}

// Contexts already started use the new callbacks too, since PushHeader and PushRow fetch them
// through the module at every call.
void CCodec_PngModule::SetCallbacks(CodecPngHeaderCallback header,
                                    CodecPngAskBufferCallback ask_buffer,
                                    CodecPngLineDoneCallback line_done) {
  header_callback_ = header;
  ask_buffer_callback_ = ask_buffer;
  line_done_callback_ = line_done;
}

void* CCodec_PngModule::StartProgressive(void* client) {
  // A push decode calls all three callbacks; without them it cannot run.
  if (!header_callback_ || !ask_buffer_callback_ || !line_done_callback_) return nullptr;
  auto* context = static_cast<PushContext*>(QX_AllocateArray(1, sizeof(PushContext), 0));
  if (!context) return nullptr;
  context->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, error_text_,
                                          codec_png::ErrorFunction, codec_png::WarningFunction,
                                          nullptr, codec_png::Allocate, codec_png::Free);
  context->info = context->png ? png_create_info_struct(context->png) : nullptr;
  if (!context->info) {
    if (context->png) png_destroy_read_struct(&context->png, nullptr, nullptr);
    QX_Free(context, 0);
    return nullptr;
  }
  context->module = this;
  context->client = client;
  context->allocate = QX_AllocateArray;
  context->free = QX_Free;
  // Caps how much memory libpng will allocate for one chunk.
  png_set_chunk_malloc_max(context->png, codec_png::kChunkMallocMax);
  // No end-of-image callback is registered; the decode finishes when the client stops feeding
  // data.
  png_set_progressive_read_fn(context->png, context, PushHeader, PushRow, nullptr);
  return context;
}

// Frees the context with the free function it recorded at creation.
void CCodec_PngModule::FinishProgressive(void* handle) {
  auto* context = static_cast<PushContext*>(handle);
  if (!context) return;
  png_destroy_read_struct(&context->png, &context->info, nullptr);
  context->free(context, 0);
}

int CCodec_PngModule::InputData(void* handle, const uint8_t* data, uint32_t size,
                                CCodec_ImageAttributes* attributes) {
  auto* context = static_cast<PushContext*>(handle);
  // Null data is accepted only with size 0.
  if (!context || (!data && size)) return 0;
  // libpng errors inside png_process_data, and Raise from the push callbacks, jump here and make
  // the call return 0.
  if (setjmp(png_jmpbuf(context->png))) {
    // The client may stop after the header; it still gets what the header said.
    if (std::strcmp(error_text_, "Read Header Callback Error") == 0)
      codec_png::ReadAttributes(context->png, context->info, attributes);
    return 0;
  }
  // data may be any slice of the file; libpng buffers partial chunks and calls the callbacks as
  // enough bytes arrive.
  png_process_data(context->png, context->info, const_cast<png_bytep>(data), size);
  return 1;
}

#include "codec/png_module.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "codec/codec_base_shim.h"
#include "codec/png_common.h"
#include "codec/png_decoder.h"

namespace {

constexpr double kDefaultFileGamma = 0.45455;

// A growing output buffer from the engine's heap.
struct MemorySink {
  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t capacity = 0;
};

void WriteToSink(png_structp png, png_bytep bytes, size_t length) {
  auto* sink = static_cast<MemorySink*>(png_get_io_ptr(png));
  if (length > sink->capacity - sink->size) {
    uint64_t wanted = sink->size + length;
    uint64_t grown = sink->capacity ? sink->capacity * 2 : 4096;
    if (grown < wanted) grown = wanted;
    auto* bigger = wanted > 0x7FFFFFFF
                       ? nullptr
                       : static_cast<uint8_t*>(codec_shim::ReallocateArray(
                             sink->data, grown > 0x7FFFFFFF ? wanted : grown, 1));
    if (!bigger) codec_png::Raise(png, "Write Error, Not Enough Buffer");
    sink->data = bigger;
    sink->capacity = grown > 0x7FFFFFFF ? wanted : grown;
  }
  std::memcpy(sink->data + sink->size, bytes, length);
  sink->size += length;
}

void FlushSink(png_structp) {}

struct PushContext {
  png_structp png;
  png_infop info;
  CCodec_PngModule* module;
  void* client;
  void* (*allocate)(size_t count, size_t unit);
  void (*free)(void* block);
};

void PushHeader(png_structp png, png_infop info) {
  auto* context = static_cast<PushContext*>(png_get_progressive_ptr(png));
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  if (bit_depth == 16) png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  int passes = png_set_interlace_handling(png);
  int wanted_type = color_type;
  double screen_gamma = 1.0;
  if (!context->module->header_callback()(context->client, static_cast<int>(width),
                                          static_cast<int>(height), 8, passes, &wanted_type,
                                          &screen_gamma)) {
    codec_png::Raise(png, "Read Header Callback Error");
  }
  double file_gamma = kDefaultFileGamma;
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_valid(png, info, PNG_INFO_gAMA))
    png_get_gAMA(png, info, &file_gamma);
  png_set_gamma(png, screen_gamma, file_gamma);
  bool image_is_gray = (color_type & PNG_COLOR_MASK_COLOR) == 0;
  switch (wanted_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (!image_is_gray) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, 0.299, 0.587);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (color_type != PNG_COLOR_TYPE_PALETTE)
        codec_png::Raise(png, "Not Support Output Palette Now");
      [[fallthrough]];
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (image_is_gray) png_set_gray_to_rgb(png);
      png_set_bgr(png);
      break;
    default:
      break;
  }
  bool image_has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                         (color_type == PNG_COLOR_TYPE_PALETTE &&
                          png_get_valid(png, info, PNG_INFO_tRNS));
  if ((wanted_type & PNG_COLOR_MASK_ALPHA) == 0) {
    png_set_strip_alpha(png);
  } else if (!image_has_alpha) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png, info);
}

void PushRow(png_structp png, png_bytep row, png_uint_32 line, int pass) {
  auto* context = static_cast<PushContext*>(png_get_progressive_ptr(png));
  uint8_t* buffer = nullptr;
  if (!context->module->ask_buffer_callback()(context->client, static_cast<int>(line), &buffer))
    codec_png::Raise(png, "Ask Scanline buffer Callback Error");
  if (buffer) png_progressive_combine_row(png, buffer, row);
  context->module->line_done_callback()(context->client, pass, static_cast<int>(line));
}

}  // namespace

CCodec_PngModule::CCodec_PngModule() { std::memset(error_text_, 0, sizeof(error_text_)); }

ICodec_PngDecoder* CCodec_PngModule::CreateDecoder(const uint8_t* data, size_t size,
                                                   CCodec_ImageAttributes* attributes) {
  if (!data) return nullptr;
  auto* source = new (std::nothrow) CCodec_PngMemorySource(data, size);
  if (!source) return nullptr;
  auto* decoder = new (std::nothrow) CCodec_PngDecoder(source, true, error_text_);
  if (!decoder) {
    delete source;
    return nullptr;
  }
  if (!decoder->Open(attributes)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

// The stream, file and bitmap forms wait for the engine's streams, file access and bitmaps.
ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromStream(IQX_FileRead*, bool,
                                                             CCodec_ImageAttributes*) {
  return nullptr;
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromFileW(const wchar_t*,
                                                            CCodec_ImageAttributes*) {
  codec_png::SetErrorText(error_text_, "File Open Failed!");
  return nullptr;
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoderFromFile(const char*,
                                                           CCodec_ImageAttributes*) {
  codec_png::SetErrorText(error_text_, "File Open Failed!");
  return nullptr;
}

int CCodec_PngModule::EncodeToStream(CQX_DIBSource*, IQX_FileWrite*, bool, bool,
                                     CCodec_ImageAttributes*) {
  return 0;
}

int CCodec_PngModule::EncodeToMemory(CQX_DIBSource*, uint8_t** out_buffer, uint32_t* out_size,
                                     bool, CCodec_ImageAttributes*) {
  if (out_buffer) *out_buffer = nullptr;
  if (out_size) *out_size = 0;
  return 0;
}

int CCodec_PngModule::EncodeToFileW(CQX_DIBSource*, const wchar_t*, bool,
                                    CCodec_ImageAttributes*) {
  codec_png::SetErrorText(error_text_, "File Open Failed!");
  return 0;
}

int CCodec_PngModule::EncodeToFile(CQX_DIBSource*, const char*, bool, CCodec_ImageAttributes*) {
  codec_png::SetErrorText(error_text_, "File Open Failed!");
  return 0;
}

namespace {

// Writes the image into the sink; false after an error, with the text in error_text.
bool WritePng(const CodecPngImage& image, MemorySink* sink, bool interlace,
              CCodec_ImageAttributes* attributes, char* error_text) {
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, error_text,
                                              codec_png::ErrorFunction,
                                              codec_png::WarningFunction, nullptr,
                                              codec_png::Allocate, codec_png::Free);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  png_colorp volatile palette = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    codec_shim::Free(palette);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, WriteToSink, FlushSink);
  const int bpp = image.bits_per_pixel;
  const int channels = bpp == 32 ? 4 : (bpp < 9 ? 1 : 3);
  const int bit_depth = bpp / channels;
  if (image.width <= 0 || image.height <= 0 || !image.buffer || image.pitch <= 0 ||
      static_cast<uint64_t>(image.pitch) <
          (static_cast<uint64_t>(image.width) * static_cast<uint64_t>(bpp) + 7) / 8) {
    codec_png::Raise(png, "Source DIB Format Error");
  }
  if (image.height > 0x3FFFFFFF) codec_png::Raise(png, "Image Too Large");
  png_color_16 background = {};
  background.red = background.green = background.blue = background.gray = 255;
  int color_type;
  bool use_palette = (bpp == 1 || bpp == 8) && image.palette && !image.is_mask;
  if (bpp == 1 || bpp == 8) {
    color_type = use_palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
    if (bpp == 1 && !image.palette) background.gray = 1;
  } else if (bpp == 24 || (bpp == 32 && !image.has_alpha)) {
    color_type = PNG_COLOR_TYPE_RGB;
  } else if (bpp == 32) {
    color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  } else {
    codec_png::Raise(png, "Source DIB Format Error");
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), bit_depth, color_type,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (use_palette) {
    int entries = bpp == 1 ? 2 : 256;
    palette = static_cast<png_colorp>(codec_shim::AllocateArray(entries, sizeof(png_color)));
    if (!palette) codec_png::Raise(png, "Not Enough Memory");
    for (int i = 0; i < entries; ++i) {
      uint32_t argb = image.palette[i];
      palette[i].red = static_cast<png_byte>(argb >> 16);
      palette[i].green = static_cast<png_byte>(argb >> 8);
      palette[i].blue = static_cast<png_byte>(argb);
    }
    png_set_PLTE(png, info, palette, entries);
  }
  png_set_bKGD(png, info, &background);
  if (attributes) {
    if (attributes->x_resolution >= 0 && attributes->y_resolution >= 0) {
      png_set_pHYs(png, info, static_cast<png_uint_32>(attributes->x_resolution),
                   static_cast<png_uint_32>(attributes->y_resolution),
                   attributes->resolution_unit == 3 ? PNG_RESOLUTION_METER
                                                    : PNG_RESOLUTION_UNKNOWN);
    }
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
    texts[1].text_length = attributes->author.size();
    png_set_text(png, info, texts, 2);
  }
  png_write_info(png, info);
  if (bpp == 32 && !image.has_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_set_bgr(png);
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < image.height; ++y) {
      png_write_row(png, const_cast<png_bytep>(image.buffer) +
                             static_cast<size_t>(y) * static_cast<size_t>(image.pitch));
    }
  }
  png_write_end(png, info);
  codec_shim::Free(palette);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int CCodec_PngModule::EncodeImageToMemory(const CodecPngImage& image, uint8_t** out_buffer,
                                          uint32_t* out_size, bool interlace,
                                          CCodec_ImageAttributes* attributes) {
  if (!out_buffer || !out_size) return 0;
  *out_buffer = nullptr;
  *out_size = 0;
  MemorySink sink;
  if (!WritePng(image, &sink, interlace, attributes, error_text_)) {
    codec_shim::Free(sink.data);
    return 0;
  }
  *out_buffer = sink.data;
  *out_size = static_cast<uint32_t>(sink.size);
  return 1;
}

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
  auto* context =
      static_cast<PushContext*>(codec_shim::AllocateArray(1, sizeof(PushContext)));
  if (!context) return nullptr;
  context->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, error_text_,
                                          codec_png::ErrorFunction, codec_png::WarningFunction,
                                          nullptr, codec_png::Allocate, codec_png::Free);
  context->info = context->png ? png_create_info_struct(context->png) : nullptr;
  if (!context->info) {
    if (context->png) png_destroy_read_struct(&context->png, nullptr, nullptr);
    codec_shim::Free(context);
    return nullptr;
  }
  context->module = this;
  context->client = client;
  context->allocate = codec_shim::AllocateArray;
  context->free = codec_shim::Free;
  png_set_progressive_read_fn(context->png, context, PushHeader, PushRow, nullptr);
  return context;
}

void CCodec_PngModule::FinishProgressive(void* handle) {
  auto* context = static_cast<PushContext*>(handle);
  if (!context) return;
  png_destroy_read_struct(&context->png, &context->info, nullptr);
  context->free(context);
}

int CCodec_PngModule::InputData(void* handle, const uint8_t* data, uint32_t size,
                                CCodec_ImageAttributes* attributes) {
  auto* context = static_cast<PushContext*>(handle);
  if (!context || (!data && size)) return 0;
  if (setjmp(png_jmpbuf(context->png))) {
    // The client may stop after the header; it still gets what the header said.
    if (std::strcmp(error_text_, "Read Header Callback Error") == 0)
      codec_png::ReadAttributes(context->png, context->info, attributes);
    return 0;
  }
  png_process_data(context->png, context->info, const_cast<png_bytep>(data), size);
  return 1;
}

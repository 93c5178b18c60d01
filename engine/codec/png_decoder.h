// The pull PNG decoder over a byte source; backward reads start the image again.
#ifndef CODEC_PNG_DECODER_H_
#define CODEC_PNG_DECODER_H_

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "base/stream_interfaces.h"
#include "codec/png_module.h"

// A pull decoder: the caller creates it over a readable stream, opens it, and then reads rows or
// the whole image through the ICodec_PngDecoder interface.
class CCodec_PngDecoder : public ICodec_PngDecoder, public CQX_Object {
 public:
  // Releases the stream when deleted if release_stream is set.
  CCodec_PngDecoder(IQX_FileRead* stream, bool release_stream, char* error_text);
  ~CCodec_PngDecoder() override;
  CCodec_PngDecoder(const CCodec_PngDecoder&) = delete;
  CCodec_PngDecoder& operator=(const CCodec_PngDecoder&) = delete;

  // CreateDecoderFromStream calls this right after construction and deletes the decoder if it
  // fails, so a decoder handed to callers has been opened.
  bool Open(CCodec_ImageAttributes* attributes);

  int ReadScanline(int pass, int line, uint8_t* destination) override;
  uint8_t* ReadImage() override;
  int GetPassCount() override;
  int GetWidth() override { return width_; }
  int GetHeight() override { return height_; }
  int GetChannels() override { return channels_; }
  int GetBitDepth() override { return bit_depth_; }
  size_t GetRowBytes() override { return row_bytes_; }
  int GetColorType() override { return color_type_; }
  // These setters only record a flag or value in the fields below; none of them calls libpng.
  void SetScreenGamma(double gamma) override { screen_gamma_ = gamma; }
  void SetStrip16() override { strip16_ = true; }
  void SetStripAlpha() override { strip_alpha_ = true; }
  void SetExpandGray() override { expand_gray_ = true; }
  void SetPaletteToRgb() override { palette_to_rgb_ = true; }
  void SetGrayToRgb() override { gray_to_rgb_ = true; }
  void SetBgrOrder() override { bgr_ = true; }
  void SetSwapAlpha() override { swap_alpha_ = true; }
  void SetSwapBytes() override { swap_bytes_ = true; }
  void SetFiller(int position, int value) override;
  void SetTrnsToAlpha() override { trns_to_alpha_ = true; }
  void SetBackground(uint32_t packed) override;
  int ApplyTransforms() override;

 private:
  // Has the signature libpng expects of a read callback.
  static void ReadFunction(png_structp png, png_bytep data, size_t length);
  bool ReadBlock(void* buffer, uint64_t offset, size_t size);

  bool CreateReader();
  void DestroyReader();
  bool OpenReader(CCodec_ImageAttributes* attributes);
  void ReadHeaderFields();
  void ApplyTransformsUnguarded();
  bool PrepareRead();
  bool ReopenWithTransforms();

  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
  int passes_ = -1;
  int color_type_ = 0;
  int bit_depth_ = 0;
  size_t row_bytes_ = 0;
  uint8_t* image_ = nullptr;
  // Points at the module's error buffer, which all decoders of one module share; the decoder does
  // not own it.
  char* error_text_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int64_t rows_read_ = -1;
  bool read_started_ = false;
  bool transforms_applied_ = false;
  uint64_t offset_ = 8;
  // Whether the decoder owns this stream depends on release_stream_.
  IQX_FileRead* stream_;
  bool release_stream_;
  uint8_t* scratch_row_ = nullptr;

  bool strip16_ = false;
  bool strip_alpha_ = false;
  bool expand_gray_ = false;
  bool gray_to_rgb_ = false;
  bool palette_to_rgb_ = false;
  bool bgr_ = false;
  bool swap_alpha_ = false;
  bool swap_bytes_ = false;
  bool trns_to_alpha_ = false;
  bool filler_ = false;
  int filler_position_ = 0;
  int filler_value_ = 0;
  bool background_ = false;
  png_color_16 background_color_ = {};
  double screen_gamma_ = 1.0;
};

#endif  // CODEC_PNG_DECODER_H_

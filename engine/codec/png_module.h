// PNG reading (pull and push) and writing through libpng.
#ifndef CODEC_PNG_MODULE_H_
#define CODEC_PNG_MODULE_H_

#include <cstddef>
#include <cstdint>

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "codec/image_attributes.h"

class IQX_FileRead;
class IQX_FileWrite;
class CQX_DIBSource;

// A pull decoder: inspect the header, request transforms, apply them, then read lines.
class ICodec_PngDecoder {
 public:
  virtual ~ICodec_PngDecoder() = default;
  virtual int ReadScanline(int pass, int line, uint8_t* destination) = 0;
  virtual uint8_t* ReadImage() = 0;
  virtual int GetPassCount() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual int GetChannels() = 0;
  virtual int GetBitDepth() = 0;
  virtual size_t GetRowBytes() = 0;
  virtual int GetColorType() = 0;
  virtual void SetScreenGamma(double gamma) = 0;
  virtual void SetStrip16() = 0;
  virtual void SetStripAlpha() = 0;
  virtual void SetExpandGray() = 0;
  virtual void SetPaletteToRgb() = 0;
  virtual void SetGrayToRgb() = 0;
  virtual void SetBgrOrder() = 0;
  virtual void SetSwapAlpha() = 0;
  virtual void SetSwapBytes() = 0;
  virtual void SetFiller(int position, int value) = 0;
  virtual void SetTrnsToAlpha() = 0;
  // packed = blue << 24 | green << 16 | red << 8 | gray.
  virtual void SetBackground(uint32_t packed) = 0;
  virtual int ApplyTransforms() = 0;
};

// Push-decoding client callbacks. The header callback may change the colour type and screen
// gamma it is given; returning false from either of the first two stops the decode.
using CodecPngHeaderCallback = bool (*)(void* client, int width, int height, int bits_per_component,
                                        int passes, int* color_type, double* gamma);
using CodecPngAskBufferCallback = bool (*)(void* client, int line, uint8_t** buffer);
using CodecPngLineDoneCallback = void (*)(void* client, int pass, int line);

class ICodec_PngModule {
 public:
  virtual ~ICodec_PngModule() = default;
  virtual ICodec_PngDecoder* CreateDecoderFromStream(IQX_FileRead* stream, bool release_stream,
                                                     CCodec_ImageAttributes* attributes) = 0;
  virtual ICodec_PngDecoder* CreateDecoder(const uint8_t* data, size_t size,
                                           CCodec_ImageAttributes* attributes) = 0;
  virtual ICodec_PngDecoder* CreateDecoderFromFileW(const QX_WCHAR* path,
                                                    CCodec_ImageAttributes* attributes) = 0;
  virtual ICodec_PngDecoder* CreateDecoderFromFile(const char* path,
                                                   CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToStream(CQX_DIBSource* bitmap, IQX_FileWrite* stream, bool interlace,
                             bool release_stream, CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToMemory(CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                             bool interlace, CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToFileW(CQX_DIBSource* bitmap, const QX_WCHAR* path, bool interlace,
                            CCodec_ImageAttributes* attributes) = 0;
  virtual int EncodeToFile(CQX_DIBSource* bitmap, const char* path, bool interlace,
                           CCodec_ImageAttributes* attributes) = 0;
  virtual const char* GetLastError() = 0;
  // Null while the client callbacks are unset.
  virtual void* StartProgressive(void* client) = 0;
  virtual void FinishProgressive(void* context) = 0;
  virtual int InputData(void* context, const uint8_t* data, uint32_t size,
                        CCodec_ImageAttributes* attributes) = 0;
  virtual void SetCallbacks(CodecPngHeaderCallback header, CodecPngAskBufferCallback ask_buffer,
                            CodecPngLineDoneCallback line_done) = 0;
};

class CCodec_PngModule : public ICodec_PngModule, public CQX_Object {
 public:
  CCodec_PngModule();

  ICodec_PngDecoder* CreateDecoderFromStream(IQX_FileRead* stream, bool release_stream,
                                             CCodec_ImageAttributes* attributes) override;
  ICodec_PngDecoder* CreateDecoder(const uint8_t* data, size_t size,
                                   CCodec_ImageAttributes* attributes) override;
  ICodec_PngDecoder* CreateDecoderFromFileW(const QX_WCHAR* path,
                                            CCodec_ImageAttributes* attributes) override;
  ICodec_PngDecoder* CreateDecoderFromFile(const char* path,
                                           CCodec_ImageAttributes* attributes) override;
  int EncodeToStream(CQX_DIBSource* bitmap, IQX_FileWrite* stream, bool interlace,
                     bool release_stream, CCodec_ImageAttributes* attributes) override;
  int EncodeToMemory(CQX_DIBSource* bitmap, uint8_t** out_buffer, uint32_t* out_size,
                     bool interlace, CCodec_ImageAttributes* attributes) override;
  int EncodeToFileW(CQX_DIBSource* bitmap, const QX_WCHAR* path, bool interlace,
                    CCodec_ImageAttributes* attributes) override;
  int EncodeToFile(CQX_DIBSource* bitmap, const char* path, bool interlace,
                   CCodec_ImageAttributes* attributes) override;
  const char* GetLastError() override { return error_text_; }
  void* StartProgressive(void* client) override;
  void FinishProgressive(void* context) override;
  int InputData(void* context, const uint8_t* data, uint32_t size,
                CCodec_ImageAttributes* attributes) override;
  void SetCallbacks(CodecPngHeaderCallback header, CodecPngAskBufferCallback ask_buffer,
                    CodecPngLineDoneCallback line_done) override;

  CodecPngHeaderCallback header_callback() const { return header_callback_; }
  CodecPngAskBufferCallback ask_buffer_callback() const { return ask_buffer_callback_; }
  CodecPngLineDoneCallback line_done_callback() const { return line_done_callback_; }
  char* error_text() { return error_text_; }

 private:
  // The file-path entry points after opening: a null file records "File Open Failed!".
  ICodec_PngDecoder* CreateDecoderFromOpenedFile(IQX_FileRead* file,
                                                 CCodec_ImageAttributes* attributes);
  int EncodeToOpenedFile(CQX_DIBSource* bitmap, IQX_FileWrite* file, bool interlace,
                         CCodec_ImageAttributes* attributes);

  CodecPngHeaderCallback header_callback_ = nullptr;
  CodecPngAskBufferCallback ask_buffer_callback_ = nullptr;
  CodecPngLineDoneCallback line_done_callback_ = nullptr;
  char error_text_[256];
};

#endif  // CODEC_PNG_MODULE_H_

// PNG reading (pull and push) and writing through libpng.
#ifndef CODEC_PNG_MODULE_H_
#define CODEC_PNG_MODULE_H_

#include <cstddef>
#include <cstdint>

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "codec/codec_interfaces.h"
#include "codec/image_attributes.h"

// Forward declarations are enough because this header uses these types only through pointers.
class IQX_FileRead;
class IQX_FileWrite;
class CQX_DIBSource;

// Holds the three push-decode callbacks and one error buffer that every read, write and push
// operation of this module reports into.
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
  // Returns the module's own buffer, so its contents change with the next failure.
  const char* GetLastError() override { return error_text_; }
  void* StartProgressive(void* client) override;
  void FinishProgressive(void* context) override;
  int InputData(void* context, const uint8_t* data, uint32_t size,
                CCodec_ImageAttributes* attributes) override;
  void SetCallbacks(CodecPngHeaderCallback header, CodecPngAskBufferCallback ask_buffer,
                    CodecPngLineDoneCallback line_done) override;

  // The push-decode callbacks in png_module.cpp reach the client's functions through these, by way
  // of the context's module pointer.
  CodecPngHeaderCallback header_callback() const { return header_callback_; }
  CodecPngAskBufferCallback ask_buffer_callback() const { return ask_buffer_callback_; }
  CodecPngLineDoneCallback line_done_callback() const { return line_done_callback_; }
  char* error_text() { return error_text_; }

 private:
  // The file-path entry points after opening: a null file records "File Open Failed!".
  ICodec_PngDecoder* CreateDecoderFromOpenedFile(IQX_FileRead* file,
                                                 CCodec_ImageAttributes* attributes);
  // A null file records "File Open Failed!" and returns 0; otherwise it encodes and releases the
  // file.
  int EncodeToOpenedFile(CQX_DIBSource* bitmap, IQX_FileWrite* file, bool interlace,
                         CCodec_ImageAttributes* attributes);

  // All three are null until SetCallbacks; StartProgressive returns null while any of them is
  // null.
  CodecPngHeaderCallback header_callback_ = nullptr;
  CodecPngAskBufferCallback ask_buffer_callback_ = nullptr;
  CodecPngLineDoneCallback line_done_callback_ = nullptr;
  // Zeroed by the constructor. It is given to libpng as its error pointer and to each decoder, so
  // GetLastError shows whichever operation failed last.
  char error_text_[256];
};

#endif  // CODEC_PNG_MODULE_H_

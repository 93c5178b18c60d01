// BMP push decoding: a client starts a context, feeds input, reads the header and then the image,
// and receives the rows through its callbacks.
#ifndef CODEC_BMP_MODULE_H_
#define CODEC_BMP_MODULE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "codec/image_attributes.h"

// Client callbacks; each receives the client pointer given to Start first.
// The client feeds input from that stream offset next (it may do so from here); false stops.
using CodecBmpSeekCallback = bool (*)(void* client, uint32_t offset);
// One row: palette indices (up to 8 bits per pixel), blue-green-red bytes (16 and 24 bits) or
// the file's 4-byte pixels (32 bits).
using CodecBmpRowCallback = void (*)(void* client, int row_index, uint8_t* row);

// Step results: 0 error (text in GetLastError), 1 done, 2 more input needed.
class ICodec_BmpModule {
 public:
  virtual ~ICodec_BmpModule() = default;
  virtual const char* GetLastError() = 0;
  // Null when the allocation fails or while the client callbacks are unset.
  virtual void* Start(void* client) = 0;
  virtual void Finish(void* context) = 0;
  virtual uint32_t GetAvailInput(void* context, const uint8_t** available) = 0;
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  // The palette holds 0x00RRGGBB entries owned by the context; null without one.
  virtual int ReadHeader(void* context, int* width, int* height, bool* top_down, int* components,
                         int* palette_count, uint32_t** palette,
                         CCodec_ImageAttributes* attributes) = 0;
  virtual int LoadImage(void* context) = 0;
  virtual void SetCallbacks(CodecBmpSeekCallback seek, CodecBmpRowCallback row) = 0;
};

class CCodec_BmpModule : public ICodec_BmpModule, public CQX_Object {
 public:
  CCodec_BmpModule();

  const char* GetLastError() override { return error_text_; }
  void* Start(void* client) override;
  void Finish(void* context) override;
  uint32_t GetAvailInput(void* context, const uint8_t** available) override;
  void InputData(void* context, const uint8_t* data, uint32_t size) override;
  int ReadHeader(void* context, int* width, int* height, bool* top_down, int* components,
                 int* palette_count, uint32_t** palette,
                 CCodec_ImageAttributes* attributes) override;
  int LoadImage(void* context) override;
  void SetCallbacks(CodecBmpSeekCallback seek, CodecBmpRowCallback row) override;

  CodecBmpSeekCallback seek_callback() const { return seek_callback_; }
  CodecBmpRowCallback row_callback() const { return row_callback_; }
  char* error_text() { return error_text_; }

 private:
  CodecBmpSeekCallback seek_callback_ = nullptr;
  CodecBmpRowCallback row_callback_ = nullptr;
  char error_text_[256];
};

#endif  // CODEC_BMP_MODULE_H_

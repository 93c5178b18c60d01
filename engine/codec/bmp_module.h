// BMP push decoding: a client starts a context, feeds input, reads the header and then the image,
// and receives the rows through its callbacks.
#ifndef CODEC_BMP_MODULE_H_
#define CODEC_BMP_MODULE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "codec/codec_interfaces.h"
#include "codec/image_attributes.h"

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

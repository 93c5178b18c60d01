// GIF push decoding: a client starts a context, feeds input, reads the header, the records and
// then the frames it wants, and receives palettes, frame geometry and rows through its callbacks.
#ifndef CODEC_GIF_MODULE_H_
#define CODEC_GIF_MODULE_H_

#include <cstdint>

#include "base/geometry.h"
#include "base/memory_manager.h"
#include "codec/codec_interfaces.h"
#include "codec/image_attributes.h"

// Holds the client's four callbacks and one error text, which is shared by every context it
// starts.
class CCodec_GifModule : public ICodec_GifModule, public CQX_Object {
 public:
  CCodec_GifModule();

  // Gives the text written by the last reader or decoder error, or an empty string before any.
  const char* GetLastError() override { return error_text_; }
  void* Start(void* client) override;
  void Finish(void* context) override;
  uint32_t GetAvailInput(void* context, const uint8_t** available) override;
  void InputData(void* context, const uint8_t* data, uint32_t size) override;
  int ReadHeader(void* context, int* width, int* height, int* global_palette_count,
                 uint8_t** global_palette, int* background_index) override;
  int LoadFrameInfo(void* context, int* frame_count) override;
  int LoadFrame(void* context, int frame_index, CCodec_ImageAttributes* attributes) override;
  void SetCallbacks(CodecGifPositionCallback position, CodecGifPaletteBufferCallback palette_buffer,
                    CodecGifFrameStartCallback frame_start, CodecGifRowCallback row) override;

  // Read by the forwarders that turn reader callbacks into client calls.
  CodecGifPositionCallback position_callback() const { return position_callback_; }
  CodecGifPaletteBufferCallback palette_buffer_callback() const { return palette_buffer_callback_; }
  CodecGifFrameStartCallback frame_start_callback() const { return frame_start_callback_; }
  CodecGifRowCallback row_callback() const { return row_callback_; }
  // Writable, since reader errors and the LZW decoder's messages are copied straight into it.
  char* error_text() { return error_text_; }

 private:
  // Null until SetCallbacks, and Start refuses to run while any of the four is null.
  CodecGifPositionCallback position_callback_ = nullptr;
  CodecGifPaletteBufferCallback palette_buffer_callback_ = nullptr;
  CodecGifFrameStartCallback frame_start_callback_ = nullptr;
  CodecGifRowCallback row_callback_ = nullptr;
  // Every writer caps its text at 255 bytes plus the terminator.
  char error_text_[256];
};

#endif  // CODEC_GIF_MODULE_H_

// GIF push decoding: a client starts a context, feeds input, reads the header, the records and
// then the frames it wants, and receives palettes, frame geometry and rows through its callbacks.
#ifndef CODEC_GIF_MODULE_H_
#define CODEC_GIF_MODULE_H_

#include <cstdint>

#include "base/geometry.h"
#include "base/memory_manager.h"
#include "codec/image_attributes.h"

// Client callbacks; each receives the client pointer given to Start first.
// Stores the stream offset of the first uncommitted input byte (the start that GetAvailInput
// reports).
using CodecGifPositionCallback = void (*)(void* client, uint32_t* offset);
// A buffer for a frame's local palette. It must come from QX_AllocateArray (or be null): the
// decoder frees it.
using CodecGifPaletteBufferCallback = uint8_t* (*)(void* client, int frame_index, int byte_size);
// The frame's geometry and controls; the client repositions its source to data_position (it may
// feed that input from here). False stops the frame.
using CodecGifFrameStartCallback = bool (*)(void* client, uint32_t data_position,
                                            const QX_IntRect& frame, int local_palette_count,
                                            uint8_t* local_palette, int delay, bool user_input,
                                            int transparent_index, int disposal_method,
                                            bool interlaced);
// One row of palette indices, frame width bytes.
using CodecGifRowCallback = void (*)(void* client, int row_number, uint8_t* row);

// Step results: 0 error (text in GetLastError), 1 done, 2 more input needed.
class ICodec_GifModule {
 public:
  virtual ~ICodec_GifModule() = default;
  virtual const char* GetLastError() = 0;
  // Null when the allocation fails or while the client callbacks are unset.
  virtual void* Start(void* client) = 0;
  virtual void Finish(void* context) = 0;
  virtual uint32_t GetAvailInput(void* context, const uint8_t** available) = 0;
  virtual void InputData(void* context, const uint8_t* data, uint32_t size) = 0;
  // The palette is 3-byte red, green, blue entries owned by the context.
  virtual int ReadHeader(void* context, int* width, int* height, int* global_palette_count,
                         uint8_t** global_palette, int* background_index) = 0;
  virtual int LoadFrameInfo(void* context, int* frame_count) = 0;
  virtual int LoadFrame(void* context, int frame_index, CCodec_ImageAttributes* attributes) = 0;
  virtual void SetCallbacks(CodecGifPositionCallback position,
                            CodecGifPaletteBufferCallback palette_buffer,
                            CodecGifFrameStartCallback frame_start, CodecGifRowCallback row) = 0;
};

class CCodec_GifModule : public ICodec_GifModule, public CQX_Object {
 public:
  CCodec_GifModule();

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

  CodecGifPositionCallback position_callback() const { return position_callback_; }
  CodecGifPaletteBufferCallback palette_buffer_callback() const { return palette_buffer_callback_; }
  CodecGifFrameStartCallback frame_start_callback() const { return frame_start_callback_; }
  CodecGifRowCallback row_callback() const { return row_callback_; }
  char* error_text() { return error_text_; }

 private:
  CodecGifPositionCallback position_callback_ = nullptr;
  CodecGifPaletteBufferCallback palette_buffer_callback_ = nullptr;
  CodecGifFrameStartCallback frame_start_callback_ = nullptr;
  CodecGifRowCallback row_callback_ = nullptr;
  char error_text_[256];
};

#endif  // CODEC_GIF_MODULE_H_

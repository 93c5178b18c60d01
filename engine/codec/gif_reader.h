// A restartable reader of GIF87a and GIF89a files. It works on a window of input that the caller
// supplies and reports through callbacks; a step that runs short of input leaves the reader as it
// was and answers 2, and the caller feeds the uncommitted rest followed by new bytes. Frames are
// decoded by random access: the records pass skips each frame's data and notes its stream offset.
#ifndef CODEC_GIF_READER_H_
#define CODEC_GIF_READER_H_

#include <cstdint>

#include "base/byte_string.h"
#include "base/memory_manager.h"
#include "base/raw_array.h"
#include "codec/push_input.h"

class CCodec_GifLzwDecoder;
class CCodec_GifReader;

// The graphic control extension's first five bytes.
struct Codec_GifGraphicControl {
  uint8_t block_size = 0;
  uint8_t packed = 0;  // bit 0 transparency, bit 1 user input, bits 2-4 disposal method
  uint16_t delay = 0;  // hundredths of a second
  uint8_t transparent_index = 0;
};

struct Codec_GifImageDescriptor {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t packed = 0;  // bit 7 local palette, bit 6 interlace, bits 0-2 palette size
};

struct Codec_GifFrame : public CQX_Object {
  bool has_graphic_control = false;
  Codec_GifGraphicControl graphic_control;
  uint8_t* local_palette = nullptr;  // from the palette-buffer callback; owned by the reader
  Codec_GifImageDescriptor descriptor;
  uint8_t code_size = 0;
  uint32_t data_position = 0;  // stream offset of the first image data sub-block
  uint8_t* row_buffer = nullptr;
  int32_t row_number = 0;
};

// Kept until the reader goes; nothing reads them.
struct Codec_GifPlainText : public CQX_Object {
  bool has_graphic_control = false;
  Codec_GifGraphicControl graphic_control;
  uint8_t header[13] = {};  // as in the file: block size, grid, cell size, colours
  CQX_ByteStr text;
};

// What the reader calls. Every function receives the reader; its client pointer is
// reader->client().
struct CCodec_GifReaderCallbacks {
  void* client = nullptr;
  char* error_text = nullptr;  // 256 bytes; the LZW decoder writes its messages here
  void (*error)(CCodec_GifReader* reader, const char* message) = nullptr;
  // Must return a block from QX_AllocateArray (or null): the reader frees it.
  uint8_t* (*palette_buffer)(CCodec_GifReader* reader, int byte_size) = nullptr;
  // Stores the stream offset of the window start.
  void (*position)(CCodec_GifReader* reader, uint32_t* offset) = nullptr;
  // Expected to reposition the caller's source to data_position; false stops the frame.
  bool (*frame_start)(CCodec_GifReader* reader, uint32_t data_position, int left, int top,
                      int width, int height, int palette_count, uint8_t* palette, int delay,
                      bool user_input, int transparent_index, int disposal,
                      bool interlace) = nullptr;
  // One row of palette indices, frame width bytes.
  void (*row)(CCodec_GifReader* reader, int row_number, uint8_t* row) = nullptr;
};

class CCodec_GifReader : public CQX_Object, public CCodec_PushInput {
 public:
  enum : int { kError = 0, kDone = 1, kNeedInput = 2 };

  // Null when an allocation fails.
  static CCodec_GifReader* Create();
  static void Destroy(CCodec_GifReader* reader);

  void SetCallbacks(const CCodec_GifReaderCallbacks& callbacks) { callbacks_ = callbacks; }
  void* client() const { return callbacks_.client; }

  int ReadHeader();
  int ReadRecords();
  int GetFrameCount() const { return frames_.GetSize(); }
  int LoadFrame(int index);

  int screen_width() const { return screen_width_; }
  int screen_height() const { return screen_height_; }
  uint8_t* global_palette() const { return global_palette_; }
  int global_palette_count() const { return global_palette_count_; }
  uint8_t background_index() const { return background_index_; }
  uint8_t pixel_aspect_ratio() const { return pixel_aspect_ratio_; }
  const CQX_ByteStr& comment() const { return comment_; }
  const Codec_GifFrame* GetFrame(int index) const;

 private:
  CCodec_GifReader() : frames_(), plain_texts_() {}
  ~CCodec_GifReader();

  int Error(const char* message);

  int ReadExtension();
  int ReadComment();
  int ReadGraphicControl();
  int ReadPlainText();
  int SkipExtension();
  int ReadImageDescriptor();
  int SkipImageData();

  int BeginFrame(int index);
  int DecodeFrameData();
  void DeliverRow();
  void EndFrame();
  static void FreeFrame(Codec_GifFrame* frame, const uint8_t* global_palette);

  CCodec_GifReaderCallbacks callbacks_;
  int32_t screen_width_ = 0;
  int32_t screen_height_ = 0;
  uint8_t* global_palette_ = nullptr;
  int32_t global_palette_count_ = 0;
  uint8_t sort_flag_ = 0;
  uint8_t colour_resolution_ = 0;
  uint8_t background_index_ = 0;
  uint8_t pixel_aspect_ratio_ = 0;
  CCodec_GifLzwDecoder* lzw_ = nullptr;
  int32_t row_offset_ = 0;
  int32_t row_room_ = 0;
  uint8_t interlace_pass_ = 0;
  bool frame_has_data_ = false;  // a data block of the frame under way has been decoded
  CQX_TypedArray<Codec_GifFrame*> frames_;
  Codec_GifFrame* current_frame_ = nullptr;  // the frame under way in status 10, else null
  int current_index_ = -1;
  CQX_ByteStr comment_;
  bool has_pending_control_ = false;
  Codec_GifGraphicControl pending_control_;
  CQX_TypedArray<Codec_GifPlainText*> plain_texts_;
};

#endif  // CODEC_GIF_READER_H_

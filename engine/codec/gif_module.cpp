/*
 * Adapts the GIF reader to the module interface. Start wraps a reader in a push context, and the
 * reader keeps that context as its client pointer. Small forwarders turn each reader callback into
 * the matching module callback, called with the client pointer given to Start. The caller then
 * drives ReadHeader, LoadFrameInfo and LoadFrame on the returned handle. Each passes the reader's
 * result codes through and fills only the outputs it was given, while reader and decoder errors
 * land in the module's 256-byte text.
 */
#include "codec/gif_module.h"

#include <cstring>

#include "codec/gif_reader.h"
#include "codec/push_context.h"

namespace {

using GifContext = CCodec_PushContext<CCodec_GifReader, CCodec_GifModule>;

// Valid only for readers set up by Start, whose callbacks carry the context as their client.
GifContext* ContextOf(CCodec_GifReader* reader) {
  return static_cast<GifContext*>(reader->client());
}

// Copies at most 255 bytes and always writes the terminator at index 255, so a longer message is
// cut to fit the 256-byte buffer.
void CopyError(char* error_text, const char* message) {
  std::strncpy(error_text, message, 255);
  error_text[255] = '\0';
}

void OnError(CCodec_GifReader* reader, const char* message) {
  CopyError(ContextOf(reader)->module->error_text(), message);
}

// The frame count is taken before the new frame joins the list, so it equals the index that frame
// will get: the first local palette is asked for with 0.
uint8_t* OnPaletteBuffer(CCodec_GifReader* reader, int byte_size) {
  GifContext* context = ContextOf(reader);
  return context->module->palette_buffer_callback()(context->client, reader->GetFrameCount(),
                                                    byte_size);
}

void OnPosition(CCodec_GifReader* reader, uint32_t* offset) {
  GifContext* context = ContextOf(reader);
  context->module->position_callback()(context->client, offset);
}

// Width and height become a right and bottom edge: left 10 and width 20 give a rectangle from 10
// to 30. The callback's answer is returned, and false makes the reader stop the frame.
bool OnFrameStart(CCodec_GifReader* reader, uint32_t data_position, int left, int top, int width,
                  int height, int palette_count, uint8_t* palette, int delay, bool user_input,
                  int transparent_index, int disposal, bool interlace) {
  GifContext* context = ContextOf(reader);
  const QX_IntRect frame(left, top, left + width, top + height);
  return context->module->frame_start_callback()(context->client, data_position, frame,
                                                 palette_count, palette, delay, user_input,
                                                 transparent_index, disposal, interlace);
}

void OnRow(CCodec_GifReader* reader, int row_number, uint8_t* row) {
  GifContext* context = ContextOf(reader);
  context->module->row_callback()(context->client, row_number, row);
}

// A comment of more than 21 bytes carries the author and date-time in the layout that the JPEG
// module writes: a length byte n, n author bytes, the byte 20 and 20 date-time bytes. Only bytes
// inside the comment are read: a length that points past its end is no author at all.
void ReadAuthorComment(const CQX_ByteStr& comment, CCodec_ImageAttributes* attributes) {
  const int length = comment.GetLength();
  if (length <= 21) return;
  const uint8_t* bytes = comment.GetBytes();
  const int author_length = bytes[0];
  // An author length that runs past the comment's end leaves both author and date-time untouched.
  if (1 + author_length > length) return;
  if (author_length == 0) {
    attributes->author.Empty();
  } else {
    attributes->author = CQX_ByteStr(bytes + 1, author_length);
  }
  // Example: in a 26-byte comment whose first byte is 4, the author is bytes 1-4, the marker 20 is
  // byte 5 and the date-time is bytes 6-25. Since marker + 21 equals 26, both are taken.
  const int marker = 1 + author_length;
  // Without the marker, or with fewer than 20 bytes after it, the author is still set while
  // date_time keeps whatever it held.
  if (marker < length && bytes[marker] == 20 && marker + 1 + 20 <= length)
    std::memcpy(attributes->date_time, bytes + marker + 1, 20);
}

}  // namespace

// Zeroed so that GetLastError gives an empty string before any error.
CCodec_GifModule::CCodec_GifModule() { std::memset(error_text_, 0, sizeof(error_text_)); }

void CCodec_GifModule::SetCallbacks(CodecGifPositionCallback position,
                                    CodecGifPaletteBufferCallback palette_buffer,
                                    CodecGifFrameStartCallback frame_start,
                                    CodecGifRowCallback row) {
  position_callback_ = position;
  palette_buffer_callback_ = palette_buffer;
  frame_start_callback_ = frame_start;
  row_callback_ = row;
}

// The returned context is the handle every other method takes. The reader gets the module's error
// text, so its LZW decoder writes messages there as well.
void* CCodec_GifModule::Start(void* client) {
  // Decoding calls all four callbacks; without them it cannot run.
  if (!position_callback_ || !palette_buffer_callback_ || !frame_start_callback_ || !row_callback_)
    return nullptr;
  GifContext* context = GifContext::Create(this, client);
  if (!context) return nullptr;
  // The context becomes the reader's client, which the forwarders recover through ContextOf.
  CCodec_GifReaderCallbacks callbacks;
  callbacks.client = context;
  callbacks.error_text = error_text_;
  callbacks.error = OnError;
  callbacks.palette_buffer = OnPaletteBuffer;
  callbacks.position = OnPosition;
  callbacks.frame_start = OnFrameStart;
  callbacks.row = OnRow;
  context->reader->SetCallbacks(callbacks);
  return context;
}

void CCodec_GifModule::Finish(void* handle) { GifContext::Finish(handle); }

uint32_t CCodec_GifModule::GetAvailInput(void* handle, const uint8_t** available) {
  return GifContext::GetAvailInput(handle, available);
}

void CCodec_GifModule::InputData(void* handle, const uint8_t* data, uint32_t size) {
  GifContext::InputData(handle, data, size);
}

// Any result but 1 (0 for an error, 2 for more input) is returned as it is, with the outputs
// untouched. Each null output is skipped.
int CCodec_GifModule::ReadHeader(void* handle, int* width, int* height, int* global_palette_count,
                                 uint8_t** global_palette, int* background_index) {
  auto* context = static_cast<GifContext*>(handle);
  if (!context) return 0;
  CCodec_GifReader* reader = context->reader;
  const int result = reader->ReadHeader();
  if (result != 1) return result;
  if (width) *width = reader->screen_width();
  if (height) *height = reader->screen_height();
  if (global_palette_count) *global_palette_count = reader->global_palette_count();
  if (global_palette) *global_palette = reader->global_palette();
  if (background_index) *background_index = reader->background_index();
  return 1;
}

// The frame count is stored only once the records pass has reached the trailer and answered 1.
int CCodec_GifModule::LoadFrameInfo(void* handle, int* frame_count) {
  auto* context = static_cast<GifContext*>(handle);
  if (!context) return 0;
  const int result = context->reader->ReadRecords();
  if (result != 1) return result;
  if (frame_count) *frame_count = context->reader->GetFrameCount();
  return 1;
}

int CCodec_GifModule::LoadFrame(void* handle, int frame_index, CCodec_ImageAttributes* attributes) {
  auto* context = static_cast<GifContext*>(handle);
  if (!context) return 0;
  CCodec_GifReader* reader = context->reader;
  const int result = reader->LoadFrame(frame_index);
  // A null attributes pointer still decodes the frame and only skips the copying below.
  if (result != 1 || !attributes) return result;
  // The index is known to be valid here, since the reader answers 1 only for an index within its
  // frame list.
  const Codec_GifFrame* frame = reader->GetFrame(frame_index);
  attributes->frame_left = frame->descriptor.left;
  attributes->frame_top = frame->descriptor.top;
  // The raw aspect byte of the screen descriptor, converted to float without any scaling.
  attributes->aspect_ratio = static_cast<float>(reader->pixel_aspect_ratio());
  // This is the last comment the records pass met, not one tied to this frame.
  ReadAuthorComment(reader->comment(), attributes);
  return 1;
}

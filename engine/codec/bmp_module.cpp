/*
 * Adapts a BMP reader to the module's push interface. Start builds a context holding the module, a
 * reader and the caller's client pointer. It points the reader's error, seek and row callbacks at
 * the functions here. These find the context through the reader's client and pass the caller's
 * pointer on to the module's own callbacks. Input, header reading and image loading on a handle go
 * to the context or its reader. Errors from every context land in the module's single text buffer,
 * so only the latest message is kept.
 */
#include "codec/bmp_module.h"

#include <cstring>

#include "codec/bmp_reader.h"
#include "codec/push_context.h"

namespace {

using BmpContext = CCodec_PushContext<CCodec_BmpReader, CCodec_BmpModule>;

BmpContext* ContextOf(CCodec_BmpReader* reader) {
  return static_cast<BmpContext*>(reader->client());
}

void OnError(CCodec_BmpReader* reader, const char* message) {
  char* error_text = ContextOf(reader)->module->error_text();
  // Long messages are cut to 255 characters and always terminated.
  std::strncpy(error_text, message, 255);
  error_text[255] = '\0';
}

bool OnSeek(CCodec_BmpReader* reader, uint32_t offset) {
  BmpContext* context = ContextOf(reader);
  return context->module->seek_callback()(context->client, offset);
}

void OnRow(CCodec_BmpReader* reader, int row_index, uint8_t* row) {
  BmpContext* context = ContextOf(reader);
  context->module->row_callback()(context->client, row_index, row);
}

}  // namespace

CCodec_BmpModule::CCodec_BmpModule() { std::memset(error_text_, 0, sizeof(error_text_)); }

void CCodec_BmpModule::SetCallbacks(CodecBmpSeekCallback seek, CodecBmpRowCallback row) {
  seek_callback_ = seek;
  row_callback_ = row;
}

void* CCodec_BmpModule::Start(void* client) {
  // Decoding calls both callbacks; without them it cannot run.
  if (!seek_callback_ || !row_callback_) return nullptr;
  BmpContext* context = BmpContext::Create(this, client);
  if (!context) return nullptr;
  CCodec_BmpReaderCallbacks callbacks;
  callbacks.client = context;
  callbacks.error = OnError;
  callbacks.seek = OnSeek;
  callbacks.row = OnRow;
  // The reader's callbacks get the context as their client, and the caller's own pointer reaches
  // the module callbacks only through it.
  context->reader->SetCallbacks(callbacks);
  return context;
}

void CCodec_BmpModule::Finish(void* handle) { BmpContext::Finish(handle); }

uint32_t CCodec_BmpModule::GetAvailInput(void* handle, const uint8_t** available) {
  return BmpContext::GetAvailInput(handle, available);
}

void CCodec_BmpModule::InputData(void* handle, const uint8_t* data, uint32_t size) {
  BmpContext::InputData(handle, data, size);
}

int CCodec_BmpModule::ReadHeader(void* handle, int* width, int* height, bool* top_down,
                                 int* components, int* palette_count, uint32_t** palette,
                                 CCodec_ImageAttributes* attributes) {
  auto* context = static_cast<BmpContext*>(handle);
  if (!context) return 0;
  CCodec_BmpReader* reader = context->reader;
  const int result = reader->ReadHeader();
  // Any result other than 1, such as a need for more input, leaves the outputs untouched so that
  // the call can be repeated.
  if (result != 1) return result;
  if (width) *width = reader->width();
  if (height) *height = reader->height();
  if (top_down) *top_down = reader->top_down();
  if (components) *components = reader->components();
  if (palette_count) *palette_count = reader->palette_count();
  if (palette) *palette = reader->palette();
  // The resolution unit is a fixed value. The resolutions and the compression code are the
  // header's values as read.
  if (attributes) {
    attributes->resolution_unit = 3;
    attributes->x_resolution = static_cast<int32_t>(reader->horizontal_resolution());
    attributes->y_resolution = static_cast<int32_t>(reader->vertical_resolution());
    attributes->bmp_compression = static_cast<int32_t>(reader->compression());
  }
  return 1;
}

int CCodec_BmpModule::LoadImage(void* handle) {
  auto* context = static_cast<BmpContext*>(handle);
  if (!context) return 0;
  return context->reader->LoadImage();
}

#include "codec/bmp_module.h"

#include <cstring>

#include "codec/bmp_reader.h"

namespace {

struct BmpContext {
  CCodec_BmpReader* reader;
  CCodec_BmpModule* module;
  void* client;
  void* (*allocate)(QX_SIZE count, QX_SIZE unit, QX_DWORD flags);
  void (*free)(void* block, QX_DWORD flags);
};

BmpContext* ContextOf(CCodec_BmpReader* reader) {
  return static_cast<BmpContext*>(reader->client());
}

void OnError(CCodec_BmpReader* reader, const char* message) {
  char* error_text = ContextOf(reader)->module->error_text();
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
  auto* context = static_cast<BmpContext*>(QX_AllocateArray(1, sizeof(BmpContext), 0));
  if (!context) return nullptr;
  std::memset(context, 0, sizeof(BmpContext));
  context->reader = CCodec_BmpReader::Create();
  if (!context->reader) {
    QX_Free(context, 0);
    return nullptr;
  }
  context->module = this;
  context->client = client;
  context->allocate = QX_AllocateArray;
  context->free = QX_Free;
  CCodec_BmpReaderCallbacks callbacks;
  callbacks.client = context;
  callbacks.error = OnError;
  callbacks.seek = OnSeek;
  callbacks.row = OnRow;
  context->reader->SetCallbacks(callbacks);
  return context;
}

void CCodec_BmpModule::Finish(void* handle) {
  auto* context = static_cast<BmpContext*>(handle);
  if (!context) return;
  CCodec_BmpReader::Destroy(context->reader);
  context->free(context, 0);
}

uint32_t CCodec_BmpModule::GetAvailInput(void* handle, const uint8_t** available) {
  auto* context = static_cast<BmpContext*>(handle);
  if (!context) {
    if (available) *available = nullptr;
    return 0;
  }
  return context->reader->GetAvailInput(available);
}

void CCodec_BmpModule::InputData(void* handle, const uint8_t* data, uint32_t size) {
  auto* context = static_cast<BmpContext*>(handle);
  if (context) context->reader->InputData(data, size);
}

int CCodec_BmpModule::ReadHeader(void* handle, int* width, int* height, bool* top_down,
                                 int* components, int* palette_count, uint32_t** palette,
                                 CCodec_ImageAttributes* attributes) {
  auto* context = static_cast<BmpContext*>(handle);
  if (!context) return 0;
  CCodec_BmpReader* reader = context->reader;
  const int result = reader->ReadHeader();
  if (result != 1) return result;
  if (width) *width = reader->width();
  if (height) *height = reader->height();
  if (top_down) *top_down = reader->top_down();
  if (components) *components = reader->components();
  if (palette_count) *palette_count = reader->palette_count();
  if (palette) *palette = reader->palette();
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

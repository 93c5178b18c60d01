// The per-decode record that the GIF and BMP modules hand their clients as an opaque handle,
// and the steps both modules take on it alike.
#ifndef CODEC_PUSH_CONTEXT_H_
#define CODEC_PUSH_CONTEXT_H_

#include <cstdint>

#include "base/memory_manager.h"

template <typename Reader, typename Module>
struct CCodec_PushContext {
  Reader* reader;
  Module* module;
  void* client;
  void* (*allocate)(QX_SIZE count, QX_SIZE unit, QX_DWORD flags);
  void (*free)(void* block, QX_DWORD flags);

  // Null when the record or its reader cannot be made.
  static CCodec_PushContext* Create(Module* owner, void* client_data) {
    auto* context =
        static_cast<CCodec_PushContext*>(QX_AllocateArray(1, sizeof(CCodec_PushContext), 0));
    if (!context) return nullptr;
    context->reader = Reader::Create();
    if (!context->reader) {
      QX_Free(context, 0);
      return nullptr;
    }
    context->module = owner;
    context->client = client_data;
    context->allocate = QX_AllocateArray;
    context->free = QX_Free;
    return context;
  }

  static void Finish(void* handle) {
    auto* context = static_cast<CCodec_PushContext*>(handle);
    if (!context) return;
    Reader::Destroy(context->reader);
    context->free(context, 0);
  }

  static uint32_t GetAvailInput(void* handle, const uint8_t** available) {
    auto* context = static_cast<CCodec_PushContext*>(handle);
    if (!context) {
      if (available) *available = nullptr;
      return 0;
    }
    return context->reader->GetAvailInput(available);
  }

  static void InputData(void* handle, const uint8_t* data, uint32_t size) {
    auto* context = static_cast<CCodec_PushContext*>(handle);
    if (context) context->reader->InputData(data, size);
  }
};

#endif  // CODEC_PUSH_CONTEXT_H_

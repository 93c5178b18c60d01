/*
 * Adapts the JBIG2 decoder to the codec interface: embedded streams decode straight into the
 * caller's buffer, and files decode into a page bitmap whose rows are then handed to the caller.
 * The whole-image calls create, run and destroy a decode context in one go. The progressive calls
 * keep the decode context, page bitmap and file data in a CCodec_Jbig2Context from StartDecode or
 * StartDecodeFile, through ContinueDecode while the status is paused, to DestroyContext. file_mode
 * decides whether that context owns page_data and page_bitmap.
 */
#include "codec/jbig2/jbig2_module.h"

#include <cstring>

#include "base/stream_interfaces.h"
#include "codec/jbig2/jbig2_bitmap.h"
#include "codec/jbig2/jbig2_context.h"
#include "codec/jbig2/jbig2_result.h"

namespace {

// The decoder writes 1 = black; the module's callers want 1 = white.
void InvertRows(uint8_t* rows, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) rows[i] = static_cast<uint8_t>(~rows[i]);
}

// A caller's buffer must hold height rows of pitch bytes, each wide enough for the width.
bool BufferFits(uint32_t width, uint32_t height, uint32_t pitch) {
  // The limits keep width, height and pitch inside int32_t for the casts passed to GetFirstPage. A
  // row needs pitch x 8 bits: width 100 needs pitch 13, since 13 x 8 = 104 covers it and 12 x 8 =
  // 96 does not.
  if (width == 0 || height == 0 || width > 0x7FFFFFE0 || height > 0x7FFFFFFF) return false;
  if (pitch > 0x7FFFFFFF || static_cast<uint64_t>(pitch) * 8 < width) return false;
  // Keeping pitch x height within uint32_t means the 32-bit byte count given to InvertRows cannot
  // wrap.
  return static_cast<uint64_t>(pitch) * height <= 0xFFFFFFFFu;
}

}  // namespace

// The buffer comes from the module and the caller frees it with JBig2_Free. *size is written only
// on success, and a size of zero or less gives null.
uint8_t* CCodec_Jbig2Module::ReadWholeFile(IQX_FileRead* file, uint32_t* size) {
  int file_size = file->Size();
  if (file_size <= 0) return nullptr;
  uint8_t* data = static_cast<uint8_t*>(JBig2_Malloc(static_cast<uint32_t>(file_size)));
  if (!data) return nullptr;
  if (!file->ReadAt(data, 0, file_size)) {
    JBig2_Free(data);
    return nullptr;
  }
  *size = static_cast<uint32_t>(file_size);
  return data;
}

// Only the rows move to the caller; the bitmap object stays with the caller, who must still delete
// it.
bool CCodec_Jbig2Module::HandOverPage(CJBig2_Bitmap* page, uint32_t* width, uint32_t* height,
                                      uint32_t* pitch, uint8_t** rows) {
  if (!page || !page->HasRows()) return false;
  *width = static_cast<uint32_t>(page->width());
  *height = static_cast<uint32_t>(page->height());
  *pitch = static_cast<uint32_t>(page->stride());
  *rows = page->DetachRows();
  return true;
}

int CCodec_Jbig2Module::Decode(uint32_t width, uint32_t height, const uint8_t* page_data,
                               uint32_t page_size, const uint8_t* global_data, uint32_t global_size,
                               uint8_t* destination, uint32_t pitch, int) {
  if (!destination || !BufferFits(width, height, pitch)) return 0;
  // Cleared first so pixels the decoder never writes stay 0 and turn white when the rows are
  // inverted.
  std::memset(destination, 0, static_cast<size_t>(pitch) * height);
  CJBig2_DecodeContext* context = CJBig2_DecodeContext::Create(
      jbig2(), global_data, global_size, page_data, page_size, JBIG2_EMBED_STREAM, nullptr);
  if (!context) return 0;
  int32_t result =
      context->GetFirstPage(destination, static_cast<int32_t>(width), static_cast<int32_t>(height),
                            static_cast<int32_t>(pitch), nullptr);
  CJBig2_DecodeContext::Destroy(context);
  if (result != 0) return 0;
  // Only a successful decode is inverted; pitch x height fits in 32 bits by BufferFits.
  InvertRows(destination, pitch * height);
  return 1;
}

int CCodec_Jbig2Module::DecodeFile(IQX_FileRead* file, uint32_t* width, uint32_t* height,
                                   uint32_t* pitch, uint8_t** rows, int) {
  if (!file) return 0;
  uint32_t size = 0;
  uint8_t* data = ReadWholeFile(file, &size);
  if (!data) return 0;
  CJBig2_DecodeContext* context =
      CJBig2_DecodeContext::Create(jbig2(), nullptr, 0, data, size, JBIG2_FILE_STREAM, nullptr);
  int ok = 0;
  if (context) {
    CJBig2_Bitmap* page = nullptr;
    // After this call the page belongs to this function, not the context, so it outlives Destroy
    // and is deleted below whether or not its rows were taken.
    int32_t result = context->GetFirstPage(&page, nullptr);
    CJBig2_DecodeContext::Destroy(context);
    if (result == 0 && HandOverPage(page, width, height, pitch, rows)) ok = 1;
    JBig2_Delete(page);
  }
  // Freed last because the decode context reads from this data until it is destroyed.
  JBig2_Free(data);
  return ok;
}

CCodec_Jbig2Context* CCodec_Jbig2Module::CreateContext() {
  void* block = JBig2_Malloc(sizeof(CCodec_Jbig2Context));
  if (!block) return nullptr;
  // No constructor runs: every pointer starts null and file_mode 0 until a Start call fills them
  // in.
  std::memset(block, 0, sizeof(CCodec_Jbig2Context));
  return static_cast<CCodec_Jbig2Context*>(block);
}

int CCodec_Jbig2Module::StartDecodeFile(CCodec_Jbig2Context* context, IQX_FileRead* file,
                                        uint32_t* width, uint32_t* height, uint32_t* pitch,
                                        uint8_t** rows, IQX_PauseCheck* pause, int) {
  if (!context) return JBIG2_DECODE_NO_CONTEXT;
  if (!file) return JBIG2_DECODE_ERROR;
  // In file mode the context owns page_data and page_bitmap, and ContinueDecode or DestroyContext
  // frees them.
  context->file_mode = 1;
  context->pause = pause;
  uint32_t size = 0;
  context->page_data = ReadWholeFile(file, &size);
  if (!context->page_data) {
    return file->Size() > 0 ? JBIG2_DECODE_OUT_OF_MEMORY : JBIG2_DECODE_ERROR;
  }
  context->page_size = size;
  context->decode_context = CJBig2_DecodeContext::Create(jbig2(), nullptr, 0, context->page_data,
                                                         size, JBIG2_FILE_STREAM, pause);
  if (!context->decode_context) {
    JBig2_Free(context->page_data);
    context->page_data = nullptr;
    return JBIG2_DECODE_ERROR;
  }
  int32_t result = context->decode_context->GetFirstPage(&context->page_bitmap, pause);
  // A pause before any page exists leaves nothing to hand over: go on to the first page (each
  // call consumes at least one segment).
  while (context->decode_context->status() == JBIG2_STATUS_PAUSED &&
         !context->decode_context->page()) {
    result = context->decode_context->Continue(pause);
  }
  // The current page is taken from the decode context, whatever GetFirstPage stored.
  context->page_bitmap = context->decode_context->page();
  if (context->decode_context->status() == JBIG2_STATUS_PAUSED) {
    // The caller owns the rows from now on and watches them fill.
    if (HandOverPage(context->page_bitmap, width, height, pitch, rows)) {
      return JBIG2_DECODE_PAUSED;
    }
    // A page without rows cannot be followed.
    result = JBIG2_ERROR_FAILED;
  }
  // A finished or failed decode is torn down here; rows reach the caller only when the result is
  // 0.
  CJBig2_DecodeContext::Destroy(context->decode_context);
  context->decode_context = nullptr;
  bool ok = result == 0 && HandOverPage(context->page_bitmap, width, height, pitch, rows);
  JBig2_Delete(context->page_bitmap);
  context->page_bitmap = nullptr;
  JBig2_Free(context->page_data);
  context->page_data = nullptr;
  return ok ? JBIG2_DECODE_FINISHED : JBIG2_DECODE_ERROR;
}

int CCodec_Jbig2Module::StartDecode(CCodec_Jbig2Context* context, uint32_t width, uint32_t height,
                                    const uint8_t* page_data, uint32_t page_size,
                                    const uint8_t* global_data, uint32_t global_size,
                                    uint8_t* destination, uint32_t pitch, IQX_PauseCheck* pause,
                                    uint32_t extra_argument) {
  if (!context) return JBIG2_DECODE_NO_CONTEXT;
  if (!destination || !BufferFits(width, height, pitch)) return JBIG2_DECODE_ERROR;
  context->width = width;
  context->height = height;
  // The data stays the caller's; file_mode 0 keeps DestroyContext from freeing it.
  context->page_data = const_cast<uint8_t*>(page_data);
  context->page_size = page_size;
  context->global_data = global_data;
  context->global_size = global_size;
  context->destination = destination;
  context->pitch = pitch;
  context->pause = pause;
  context->extra_argument = extra_argument;
  context->file_mode = 0;
  // Cleared for the same reason as in Decode, so unwritten pixels end up white.
  std::memset(destination, 0, static_cast<size_t>(pitch) * height);
  context->decode_context = CJBig2_DecodeContext::Create(
      jbig2(), global_data, global_size, page_data, page_size, JBIG2_EMBED_STREAM, pause);
  if (!context->decode_context) return JBIG2_DECODE_ERROR;
  int32_t result = context->decode_context->GetFirstPage(destination, static_cast<int32_t>(width),
                                                         static_cast<int32_t>(height),
                                                         static_cast<int32_t>(pitch), pause);
  // A paused or other unfinished status goes back to the caller as the return value, and
  // decode_context stays alive for ContinueDecode.
  if (context->decode_context->status() != JBIG2_STATUS_FINISHED &&
      context->decode_context->status() != JBIG2_STATUS_ERROR) {
    return context->decode_context->status();
  }
  CJBig2_DecodeContext::Destroy(context->decode_context);
  context->decode_context = nullptr;
  if (result != 0) return JBIG2_DECODE_ERROR;
  InvertRows(destination, pitch * height);
  return JBIG2_DECODE_FINISHED;
}

int CCodec_Jbig2Module::ContinueDecode(CCodec_Jbig2Context* context, IQX_PauseCheck* pause) {
  if (!context) return JBIG2_DECODE_NO_CONTEXT;
  if (!context->decode_context) return JBIG2_DECODE_ERROR;
  int32_t result = context->decode_context->Continue(pause);
  int32_t status = context->decode_context->status();
  if (status != JBIG2_STATUS_FINISHED && status != JBIG2_STATUS_ERROR) return status;
  // The page must be taken before Destroy drops the decode context.
  if (context->file_mode) context->page_bitmap = context->decode_context->page();
  CJBig2_DecodeContext::Destroy(context->decode_context);
  context->decode_context = nullptr;
  if (context->file_mode) {
    // The rows were handed over when decoding paused; only the bitmap object remains.
    JBig2_Delete(context->page_bitmap);
    context->page_bitmap = nullptr;
    JBig2_Free(context->page_data);
    context->page_data = nullptr;
    return result == 0 ? JBIG2_DECODE_FINISHED : JBIG2_DECODE_ERROR;
  }
  if (result != 0) return JBIG2_DECODE_ERROR;
  // Embedded mode inverts only at the end, so a buffer watched while paused still holds 1 = black.
  InvertRows(context->destination, context->pitch * context->height);
  return JBIG2_DECODE_FINISHED;
}

void CCodec_Jbig2Module::DestroyContext(CCodec_Jbig2Context* context) {
  if (!context) return;
  // Tears down whatever a pause left behind. Only file mode frees the bitmap and file data; in
  // embedded mode those buffers belong to the caller.
  CJBig2_DecodeContext::Destroy(context->decode_context);
  if (context->file_mode) {
    JBig2_Delete(context->page_bitmap);
    if (context->page_data) JBig2_Free(context->page_data);
  }
  JBig2_Free(context);
}

// Shared by the PDF object fuzz targets: the input is a dictionary in PDF syntax followed by the
// bytes of the stream it describes, as a document would hold them.
#ifndef FUZZ_PDF_FUZZ_INPUT_H_
#define FUZZ_PDF_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/memory_manager.h"
#include "pdf/codec_access.h"
#include "pdf/content_lexer.h"
#include "pdf/pdf_object.h"

namespace pdf_fuzz {

// The codecs that the filters decode through, installed once per process.
inline void InstallCodecs() {
  static CCodec_ModuleManager* manager = [] {
    CCodec_ModuleManager* m = CCodec_ModuleManager::Create();
    PDF_SetCodecModuleManager(m);
    return m;
  }();
  (void)manager;
}

// The dictionary with the rest of the input as its stream's data; null when no dictionary leads.
// The caller releases the stream with CPDF_Object::Destroy.
inline CPDF_StreamObject* ReadStream(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return nullptr;
  CPDF_ContentLexer lexer(data, static_cast<uint32_t>(size));
  CPDF_Object* object = lexer.ReadNextObject(true, false);
  CPDF_DictObject* dict = object && object->GetType() == PDFOBJ_DICTIONARY
                              ? static_cast<CPDF_DictObject*>(object)
                              : nullptr;
  if (!dict) {
    CPDF_Object::Release(object);
    return nullptr;
  }
  uint32_t start = lexer.GetPosition();
  // Like a document's "stream" keyword and its end of line, which are optional here.
  static const char kKeyword[] = "stream";
  while (start < size && CPDF_ContentLexer::IsWhitespace(data[start])) ++start;
  if (size - start >= 6 && std::memcmp(data + start, kKeyword, 6) == 0) start += 6;
  if (start < size && data[start] == '\r') ++start;
  if (start < size && data[start] == '\n') ++start;
  const uint32_t length = static_cast<uint32_t>(size - start);
  auto* bytes = static_cast<uint8_t*>(QX_Allocate(length ? length : 1, 0));
  if (length) std::memcpy(bytes, data + start, length);
  return CPDF_StreamObject::Create(bytes, length, dict);
}

}  // namespace pdf_fuzz

#endif  // FUZZ_PDF_FUZZ_INPUT_H_

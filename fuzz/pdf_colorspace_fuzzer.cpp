// Colour spaces come from documents: build one from object text and convert colours and a row
// through it. Each line of the input is one indirect object (the first is object 1, the space);
// "/@n" inside a line refers to object n and a dictionary with "/@data (bytes)" becomes a stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/codec_module_manager.h"
#include "object_text.h"
#include "pdf/color_space.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"

namespace {

constexpr int kMaxObjects = 32;
constexpr int kRowPixels = 16;

void Convert(CPDF_ColorSpace* space, const uint8_t* data, size_t size) {
  const int n = space->CountComponents();
  float components[64] = {};
  for (int i = 0; i < 64; ++i) components[i] = size ? (data[i % size] - 64) / 96.0f : 0;
  float r, g, b;
  if (space->GetFamily() != PDFCS_PATTERN && n <= 64) {
    space->ToRGB(components, r, g, b);
    space->FromRGB(components, 0.2f, 0.4f, 0.6f);
  }
  if (n <= 0 || n > 64) return;
  uint8_t source[kRowPixels * 64];
  for (int i = 0; i < kRowPixels * n; ++i) source[i] = size ? data[(i * 7) % size] : 0;
  uint8_t row[kRowPixels * 3];
  space->ConvertImageRow(row, source, kRowPixels, kRowPixels, 1, (size & 1) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CCodec_ModuleManager* codecs = [] {
    CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
    CPDF_ModuleManager::Create();
    CPDF_ModuleManager::Get()->SetCodecModule(manager);
    CPDF_ModuleManager::Get()->InstallPageModule();
    return manager;
  }();
  (void)codecs;
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TextObjectLoader loader;
  size_t start = 0;
  for (uint32_t number = 1; number <= kMaxObjects && start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    loader.Set(number, text.substr(start, end - start));
    start = end + 1;
  }
  {
    CPDF_Document document(&loader);
    CPDF_Object* object = document.GetObjectTable()->Lookup(1, nullptr);
    CPDF_DictObject* resources =
        CPDF_Object::GetDict(document.GetObjectTable()->Lookup(2, nullptr));
    CPDF_ColorSpace* space = document.LoadColorSpace(object, resources);
    if (space) {
      Convert(space, data, size);
      if (space->GetArray()) document.ReleaseColorSpace(space->GetArray());
    }
    CPDF_DocResourceCache* cache = document.PeekDocResourceCache();
    if (cache) cache->Clear(false);
  }
  return 0;
}

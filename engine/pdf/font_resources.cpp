/*
 * Gives fonts their decoded font programs and the page module's font store. Programs are shared
 * through the document's cache when there is a document and owned by the caller otherwise, so
 * acquire and release must be passed the same document.
 */
#include "pdf/font_resources.h"

#include <new>

#include "pdf/doc_resource_cache.h"
#include "pdf/font_store.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"
#include "pdf/stream_contents.h"

namespace {

// Font programs are read whole; the sizes the dictionary gives make a good first buffer.
uint32_t EstimatedSize(const CPDF_StreamObject* stream) {
  const CPDF_DictObject* dict = stream->GetDict();
  // The sum is taken as long long so that three large lengths cannot overflow; a negative sum or
  // one above 0x7FFFFFFF gives 0.
  const long long sum = static_cast<long long>(dict->GetInteger("Length1")) +
                        dict->GetInteger("Length2") + dict->GetInteger("Length3");
  return sum < 0 || sum > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(sum);
}

}  // namespace

CPDF_StreamContents* PDF_AcquireFontFile(CPDF_Document* document, CPDF_StreamObject* stream) {
  if (!stream) return nullptr;
  if (document) return document->LoadFontFile(stream);
  auto* contents = new (std::nothrow) CPDF_StreamContents;
  if (!contents) return nullptr;
  contents->Load(stream, false, EstimatedSize(stream), false);
  return contents;
}

void PDF_ReleaseFontFile(CPDF_Document* document, CPDF_StreamObject* stream,
                         CPDF_StreamContents* contents) {
  // Without a document, the caller's contents are deleted. With one, contents goes unused and the
  // cache's count for the stream drops without force; nothing happens when no cache exists.
  if (!document) {
    delete contents;
    return;
  }
  CPDF_DocResourceCache* cache = document->PeekDocResourceCache();
  if (cache) cache->ReleaseFontFile(stream, false);
}

CPDF_FontStore* PDF_GetFontStore() {
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  CPDF_PageModuleDef* page_module = manager ? manager->GetPageModule() : nullptr;
  return page_module ? page_module->GetFontStore() : nullptr;
}

CPDF_CMapCache* PDF_GetFontCMapCache() {
  CPDF_FontStore* store = PDF_GetFontStore();
  return store ? store->GetCMapCache() : nullptr;
}

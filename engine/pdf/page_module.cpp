/*
 * The working page-module definition that InstallPageModule puts in the manager. Its constructor
 * installs the font resource hooks and gives the font store's CMap cache two callbacks that go
 * through the manager for module file paths and module requests. It creates, clears and destroys
 * each document's resource cache. The stock device and pattern colour spaces are members, so
 * pointers to them stay valid for as long as the module exists.
 */
#include "pdf/page_module.h"

#include "pdf/doc_resource_cache.h"
#include "pdf/font_resources.h"
#include "pdf/pdf_document.h"

namespace {

// The CMap cache reaches the resource module's folder and the client through the manager.
bool ModuleFilePath(void* context, const char* module, const char* file, CQX_ByteStr* path) {
  (void)context;
  // Without a manager the lookup fails, and an empty joined path also counts as failure.
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  if (!manager) return false;
  *path = manager->GetModuleFilePath(module, file);
  return path->GetLength() > 0;
}

int RequestModule(void* context, const char* module) {
  (void)context;
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  return manager ? manager->RequestModule(module) : 0;
}

}  // namespace

CPDF_PageModule::CPDF_PageModule() {
  PDF_InstallFontResourceHooks();
  font_store_.GetCMapCache()->SetModuleAccess({&ModuleFilePath, &RequestModule, nullptr});
}

CPDF_PageModule::~CPDF_PageModule() = default;

CPDF_DocResourceCache* CPDF_PageModule::CreateDocCache(CPDF_Document* document) {
  return new CPDF_DocResourceCache(document);
}

// Deleting a null cache does nothing, so a document without one is only detached.
void CPDF_PageModule::DestroyDocCache(CPDF_Document* document) {
  if (!document) return;
  CPDF_DocResourceCache* cache = document->GetDocResourceCache();
  delete cache;
  document->DetachDocResourceCache();
}

void CPDF_PageModule::ClearDocCache(CPDF_Document* document) {
  if (!document) return;
  CPDF_DocResourceCache* cache = document->GetDocResourceCache();
  // The cache is emptied in place and stays attached to the document.
  if (cache) cache->Clear(false);
}

void CPDF_PageModule::ReleaseDocStandardFonts(CPDF_Document* document) {
  font_store_.ReleaseDocument(document);
}

void CPDF_PageModule::ReloadCMaps() { font_store_.GetCMapCache()->Reload(true); }

// Families other than DeviceGray, DeviceRGB, DeviceCMYK and Pattern get null.
CPDF_ColorSpace* CPDF_PageModule::GetStockColorSpace(int family) {
  switch (family) {
    case PDFCS_DEVICEGRAY: return &stock_gray_;
    case PDFCS_DEVICERGB: return &stock_rgb_;
    case PDFCS_DEVICECMYK: return &stock_cmyk_;
    case PDFCS_PATTERN: return &stock_pattern_;
    default: return nullptr;
  }
}

/*
 * Builds a document's resource and render caches on first request and routes every resource load
 * through the resource cache. The page and render module definitions, found through the module
 * manager, make the caches, each under its own mutex. The destructor hands both caches back to
 * those definitions and then frees whatever the page module left attached. Load calls create the
 * resource cache when it is needed, while find and release calls use only a cache that exists.
 */
#include "pdf/pdf_document.h"

#include "pdf/color_space.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_pattern.h"
#include "pdf/render_module.h"

// Teardown runs in a fixed order: the render cache goes first through the render module, then the
// resource cache through the page module, then the document's standard fonts. The render pointer
// is cleared even when no render module is left to destroy it.
CPDF_Document::~CPDF_Document() {
  CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
  CPDF_PageModuleDef* page_module = manager ? manager->GetPageModule() : nullptr;
  CPDF_RenderModuleDef* render_module = manager ? manager->GetRenderModule() : nullptr;
  if (render_cache_) {
    if (render_module) render_module->DestroyDocRenderCache(render_cache_);
    render_cache_ = nullptr;
  }
  // If DestroyDocCache detaches the cache through DetachDocResourceCache, the delete below sees
  // null and does nothing. With no page module, the cache is deleted directly.
  if (resource_cache_ && page_module) page_module->DestroyDocCache(this);
  // A cache whose module is gone is freed here so that nothing it holds leaks.
  delete resource_cache_;
  resource_cache_ = nullptr;
  if (page_module) page_module->ReleaseDocStandardFonts(this);
}

CPDF_DocResourceCache* CPDF_Document::GetDocResourceCache() {
  // The lock makes concurrent first calls build one cache. A failed build leaves the pointer null,
  // so the next call tries again.
  CQX_ScopedLock guard(&resource_cache_lock_);
  if (!resource_cache_) {
    CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
    CPDF_PageModuleDef* module = manager ? manager->GetPageModule() : nullptr;
    if (module) resource_cache_ = module->CreateDocCache(this);
  }
  return resource_cache_;
}

CPDF_DocRenderCache* CPDF_Document::GetDocRenderCache() {
  CQX_ScopedLock guard(&render_cache_lock_);
  if (!render_cache_) {
    CPDF_ModuleManager* manager = CPDF_ModuleManager::Get();
    CPDF_RenderModuleDef* module = manager ? manager->GetRenderModule() : nullptr;
    if (module) render_cache_ = module->CreateDocRenderCache(this);
  }
  return render_cache_;
}

CPDF_Font* CPDF_Document::LoadFont(CPDF_DictObject* dict) {
  if (!dict) return nullptr;
  CPDF_DocResourceCache* cache = GetDocResourceCache();
  return cache ? cache->GetFont(dict, false) : nullptr;
}

CPDF_StreamContents* CPDF_Document::LoadFontFile(CPDF_StreamObject* stream) {
  if (!stream) return nullptr;
  CPDF_DocResourceCache* cache = GetDocResourceCache();
  return cache ? cache->GetFontFileContents(stream) : nullptr;
}

CPDF_ColorSpace* CPDF_Document::LoadColorSpace(CPDF_Object* object,
                                               const CPDF_DictObject* resources) {
  if (!object) return nullptr;
  CPDF_DocResourceCache* cache = GetDocResourceCache();
  return cache ? cache->GetColorSpace(object, resources) : nullptr;
}

CPDF_Pattern* CPDF_Document::LoadPattern(CPDF_Object* object, bool shading,
                                         const CQX_Matrix2x3* matrix) {
  if (!object) return nullptr;
  CPDF_DocResourceCache* cache = GetDocResourceCache();
  return cache ? cache->GetPattern(object, shading, matrix) : nullptr;
}

CPDF_IccData* CPDF_Document::LoadIccProfile(CPDF_StreamObject* stream, int components) {
  if (!stream) return nullptr;
  CPDF_DocResourceCache* cache = GetDocResourceCache();
  return cache ? cache->GetIccProfile(stream, components) : nullptr;
}

CPDF_ImageResource* CPDF_Document::LoadImage(CPDF_StreamObject* stream) {
  if (!stream) return nullptr;
  CPDF_DocResourceCache* cache = GetDocResourceCache();
  return cache ? cache->GetImage(stream) : nullptr;
}

CPDF_CacheEntry* CPDF_Document::FindColorSpaceEntry(const CPDF_Object* object) {
  // Finding and releasing never make a cache: there is nothing in a new one.
  return object && resource_cache_ ? resource_cache_->FindColorSpaceEntry(object) : nullptr;
}

void CPDF_Document::ReleaseColorSpace(const CPDF_Object* object) {
  if (object && resource_cache_) resource_cache_->ReleaseColorSpace(object);
}

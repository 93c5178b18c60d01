/*
 * Sets up a running page model for tests and swaps the font hooks for ones that make counted
 * placeholder fonts. The constructor saves the current resource hooks, resets the counters and
 * installs the test hooks before creating the module managers; the destructor tears the managers
 * down and then restores the saved hooks. PageModelTest tears down its document's render and
 * resource caches before destroying the direct objects it parsed, since the caches refer to those
 * objects.
 */
#include "page_model_env.h"

#include "base/memory_manager.h"
#include "pdf/render_module.h"

namespace {

// Stands in for the fonts of the font family: the cache only makes, counts and deletes them. The
// cache sees it only through the opaque font pointer of the hooks.
class CountedTestFont : public CQX_Object {
 public:
  CountedTestFont(CPDF_Document* document, CPDF_DictObject* dict)
      : document(document), dict(dict) {}
  CPDF_Document* document;
  CPDF_DictObject* dict;
};

// Font pointers handed out by MakeFont are really CountedTestFont objects, and this cast is the
// way back to them.
const CountedTestFont* AsTestFont(const CPDF_Font* font) {
  return reinterpret_cast<const CountedTestFont*>(font);
}

}  // namespace

// Shared by all environments; each PageModelEnv constructor resets both to zero.
int PageModelEnv::fonts_made = 0;
int PageModelEnv::fonts_deleted = 0;

namespace {

CPDF_Font* MakeFont(CPDF_Document* document, CPDF_DictObject* dict) {
  // A dictionary with /Broken true cannot be loaded.
  if (CPDF_DictObject::GetInteger(dict, "Broken", 0)) return nullptr;
  // Refused dictionaries are not counted, so fonts_made counts only fonts that were handed out.
  ++PageModelEnv::fonts_made;
  return reinterpret_cast<CPDF_Font*>(new CountedTestFont(document, dict));
}

void DeleteFont(CPDF_Font* font) {
  ++PageModelEnv::fonts_deleted;
  delete const_cast<CountedTestFont*>(AsTestFont(font));
}

CPDF_Document* FontDocument(const CPDF_Font* font) { return AsTestFont(font)->document; }
CPDF_DictObject* FontDict(const CPDF_Font* font) { return AsTestFont(font)->dict; }

}  // namespace

PageModelEnv::PageModelEnv() : codecs_(CCodec_ModuleManager::Create()) {
  saved_hooks_ = PDF_GetResourceHooks();
  fonts_made = 0;
  fonts_deleted = 0;
  // Starts from the saved hooks, so every hook other than the four font hooks stays as it was.
  CPDF_ResourceHooks hooks = saved_hooks_;
  hooks.create_font = &MakeFont;
  hooks.delete_font = &DeleteFont;
  hooks.font_document = &FontDocument;
  hooks.font_dict = &FontDict;
  PDF_SetResourceHooks(hooks);
  CPDF_ModuleManager::Create();
  CPDF_ModuleManager::Get()->SetCodecModule(codecs_);
  CPDF_ModuleManager::Get()->InstallPageModule();
  CPDF_ModuleManager::Get()->InstallRenderModule();
}

PageModelEnv::~PageModelEnv() {
  // Teardown runs in reverse of construction; the saved hooks are restored only after the managers
  // are gone.
  CPDF_ModuleManager::Destroy();
  CCodec_ModuleManager::Destroy(codecs_);
  PDF_SetResourceHooks(saved_hooks_);
}

PageModelTest::~PageModelTest() {
  // The render cache is destroyed and then detached, so the document keeps no pointer to it; the
  // page module then drops the resource cache.
  env_.manager()->GetRenderModule()->DestroyDocRenderCache(document_.PeekDocRenderCache());
  document_.DetachDocRenderCache();
  env_.manager()->GetPageModule()->DestroyDocCache(&document_);
  for (CPDF_Object* object : direct_) CPDF_Object::Destroy(object);
}

CPDF_Object* PageModelTest::Direct(const std::string& text) {
  // The object is kept even when null and freed by the destructor; references inside it point into
  // the document's table, which loads through loader_.
  CPDF_Object* object = ParseLinkedObject(text, document_.GetObjectTable());
  direct_.push_back(object);
  return object;
}

CPDF_Object* PageModelTest::Indirect(uint32_t number) {
  // The lookup reaches loader_, which answers with null for numbers never given to loader_.Set.
  return document_.GetObjectTable()->Lookup(number, nullptr);
}

CPDF_ColorSpace* PageModelTest::Load(const std::string& text) {
  // The text becomes a direct object owned by the test, so the cache entry keyed by it stays valid
  // until teardown.
  return document_.LoadColorSpace(Direct(text), nullptr);
}

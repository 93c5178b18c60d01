// The page model as the application starts it: a codec module manager, the PDF
// module manager with the page and render modules, and test fonts that count their lives.
#ifndef PDF_TESTS_PAGE_MODEL_ENV_H_
#define PDF_TESTS_PAGE_MODEL_ENV_H_

#include "codec/codec_module_manager.h"
#include "pdf/module_manager.h"
#include "pdf/resource_hooks.h"

class PageModelEnv {
 public:
  PageModelEnv();
  ~PageModelEnv();
  PageModelEnv(const PageModelEnv&) = delete;
  PageModelEnv& operator=(const PageModelEnv&) = delete;

  CPDF_ModuleManager* manager() const { return CPDF_ModuleManager::Get(); }

  // Fonts made by the test hooks since the environment started, and those deleted.
  static int fonts_made;
  static int fonts_deleted;

 private:
  CCodec_ModuleManager* codecs_;
  CPDF_ResourceHooks saved_hooks_;
};

#endif  // PDF_TESTS_PAGE_MODEL_ENV_H_

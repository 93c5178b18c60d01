// The page model as the application starts it: a codec module manager, the PDF
// module manager with the page and render modules, and test fonts that count their lives.
#ifndef PDF_TESTS_PAGE_MODEL_ENV_H_
#define PDF_TESTS_PAGE_MODEL_ENV_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec_module_manager.h"
#include "object_text.h"
#include "pdf/module_manager.h"
#include "pdf/pdf_document.h"
#include "pdf/resource_hooks.h"

class CPDF_ColorSpace;
class CPDF_DocResourceCache;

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

// A document of the running page model whose objects are written as text (see object_text.h).
class PageModelTest : public ::testing::Test {
 protected:
  PageModelTest() : document_(&loader_) {}
  // The caches go before the objects that key them.
  ~PageModelTest() override;

  // A direct object that lives as long as the test.
  CPDF_Object* Direct(const std::string& text);
  CPDF_Object* Indirect(uint32_t number);
  CPDF_ColorSpace* Load(const std::string& text);
  CPDF_DocResourceCache* cache() { return document_.GetDocResourceCache(); }

  PageModelEnv env_;
  TextObjectLoader loader_;
  CPDF_Document document_;
  std::vector<CPDF_Object*> direct_;
};

#endif  // PDF_TESTS_PAGE_MODEL_ENV_H_

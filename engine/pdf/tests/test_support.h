// Shared helpers of the page-model tests: fixture files and a canonical text of objects that the
// fixture script writes the same way.
#ifndef PDF_TESTS_TEST_SUPPORT_H_
#define PDF_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_module_manager.h"
#include "pdf/codec_access.h"
#include "pdf/pdf_object.h"

std::string ReadFixture(const std::string& relative_path);
std::vector<std::string> FixtureLines(const std::string& relative_path);
std::string Hex(const void* data, size_t size);
// Booleans and null as words, i<int>, r<real to 3 places>, s<hex bytes>, n<hex name>, arrays in
// brackets and dictionaries sorted by key.
std::string Canon(const CPDF_Object* object);
// Parses one object written in PDF syntax; the caller releases it.
CPDF_Object* ParseObject(const std::string& text);

// Tests of code that decodes through the codec manager: one is installed for each test.
class CodecManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = CCodec_ModuleManager::Create();
    PDF_SetCodecModuleManager(manager_);
  }
  void TearDown() override {
    PDF_SetCodecModuleManager(nullptr);
    CCodec_ModuleManager::Destroy(manager_);
  }
  CCodec_ModuleManager* manager_ = nullptr;
};

// The engine as the application starts it: the graphics module, a codec manager and the PDF module
// manager with its page module and, when asked, its render module; torn down in reverse order.
class RunningPageModel {
 public:
  explicit RunningPageModel(bool with_render_module);
  ~RunningPageModel();
  RunningPageModel(const RunningPageModel&) = delete;
  RunningPageModel& operator=(const RunningPageModel&) = delete;

 private:
  CCodec_ModuleManager* codecs_;
};

#endif  // PDF_TESTS_TEST_SUPPORT_H_

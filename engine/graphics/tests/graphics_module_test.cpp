/*
 * Tests the graphics module singleton. Create makes the instance that Get returns, and Destroy
 * clears it, even when nothing was made. A fresh module has an identity text gamma table, no codec
 * module, a font manager and an engine mutex its owner can lock twice. SetTextGamma is then
 * checked against tables computed in floating point.
 */
#include "graphics/graphics_module.h"

#include <gtest/gtest.h>

#include "graphics_expected.h"

namespace {

class GraphicsModuleTest : public testing::Test {
 protected:
  // Runs after every test, even one stopped by a failed ASSERT, so each test starts with no
  // module.
  void TearDown() override { CQX_GraphicsModule::Destroy(); }
};

TEST_F(GraphicsModuleTest, CreateGetDestroy) {
  EXPECT_EQ(CQX_GraphicsModule::Get(), nullptr);
  CQX_GraphicsModule::Destroy();  // nothing to destroy: only clears
  EXPECT_EQ(CQX_GraphicsModule::Get(), nullptr);
  CQX_GraphicsModule::Create();
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  ASSERT_NE(module, nullptr);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(module->GetTextGammaTable()[i], i);
  EXPECT_EQ(module->GetSoftAllocThreshold(), 12000000);
  EXPECT_EQ(module->GetCodecModule(), nullptr);
  EXPECT_NE(module->GetFontManager(), nullptr);
  EXPECT_EQ(module->reserved1, 0);
  EXPECT_EQ(module->reserved2, 0);
  EXPECT_NE(QX_MutexLock(module->GetEngineMutex()), 0);
  EXPECT_NE(QX_MutexLock(module->GetEngineMutex()), 0);  // recursive for its owner
  QX_MutexUnlock(module->GetEngineMutex());
  QX_MutexUnlock(module->GetEngineMutex());
  CQX_GraphicsModule::Destroy();
  EXPECT_EQ(CQX_GraphicsModule::Get(), nullptr);
}

TEST_F(GraphicsModuleTest, TextGammaTablesMatchFloatComputation) {
  CQX_GraphicsModule::Create();
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  ASSERT_NE(module, nullptr);
  module->SetTextGamma(1.0f);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(module->GetTextGammaTable()[i], expected::kGamma1_0[i]) << i;
  EXPECT_EQ(module->GetTextGammaTable()[0], 0);
  EXPECT_EQ(module->GetTextGammaTable()[255], 255);
  module->SetTextGamma(1.8f);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(module->GetTextGammaTable()[i], expected::kGamma1_8[i]) << i;
}

}  // namespace

/*
 * Checks that the graphics module owns a Win32 platform state for its whole lifetime: Create makes
 * it reachable through the module, and after Destroy, Get returns null again.
 */
#include "graphics/win/win32_platform_state.h"

#include <gtest/gtest.h>

#include "graphics/graphics_module.h"

namespace {

TEST(Win32PlatformState, LivesWithTheModuleAndChoosesHalftoneOnNewerSystems) {
  CQX_GraphicsModule::Create();
  CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
  ASSERT_NE(module, nullptr);
  CQX_Win32PlatformState* state = module->GetPlatformState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->newer_os, 1);  // every supported Windows reports a major version above 4
  CQX_GraphicsModule::Destroy();
  EXPECT_EQ(CQX_GraphicsModule::Get(), nullptr);
}

}  // namespace

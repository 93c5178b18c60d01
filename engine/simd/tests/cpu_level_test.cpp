#include "simd/cpu_level.h"

#include "simd/blend_kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr unsigned kEdx(int bit) { return 1u << bit; }

TEST(CpuLevel, LevelNeedsEveryEarlierFeature) {
  struct Case {
    unsigned edx, ecx;
    int level;
  };
  const unsigned kSse2 = kEdx(23) | kEdx(25) | kEdx(26);
  const unsigned kSsse3 = 1u << 0 | 1u << 9;
  const Case cases[] = {
      {0, 0, 0},
      {kEdx(23), 0, 1},
      {kSse2, 0, 3},
      {kSse2, 1u << 0, 4},
      {kSse2, kSsse3, 5},
      {kSse2, kSsse3 | 1u << 19, 6},
      {kSse2, kSsse3 | 1u << 19 | 1u << 20, 7},
      {kSse2, kSsse3 | 1u << 19 | 1u << 20 | 1u << 25 | 1u << 28, 9},
      // A later feature without an earlier one grants nothing beyond the gap.
      {0, 1u << 25, 0},
      {kSse2, 1u << 19 | 1u << 20, 3},
      {kEdx(25) | kEdx(26), kSsse3, 0},
      {kSse2, kSsse3 | 1u << 19 | 1u << 20 | 1u << 28, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QXHAL_CpuLevelFromFeatures(c.edx, c.ecx), c.level) << c.edx << " " << c.ecx;
}

TEST(CpuLevel, FlagsDoubleFromLevelTwo) {
  const unsigned flags[10] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};
  for (int level = 0; level < 10; ++level) EXPECT_EQ(QXHAL_CpuLevelFlag(level), flags[level]);
  EXPECT_EQ(QXHAL_CpuLevelFlag(10), 0u);
  EXPECT_EQ(QXHAL_CpuLevelFlag(-1), 0u);
}

TEST(CpuLevel, ThresholdOnThisProcessor) {
  const int level = QXHAL_GetCpuLevel();
  EXPECT_GE(level, 0);
  EXPECT_LE(level, 9);
  EXPECT_EQ(QXHAL_CpuLevelAtLeast(0), 1);
  // The graphics engine's test: SSE4.2 or a later feature.
  EXPECT_EQ(QXHAL_CpuLevelAtLeast(64), level >= 7 ? 1 : 0);
#if defined(__x86_64__)
  EXPECT_GE(level, 3);  // every 64-bit x86 processor has SSE2
#endif
}

// The processor level and the kernel set come from one reading of the feature words.
TEST(CpuLevel, KernelSetFollowsTheOneReading) {
  const QXHAL_CpuFeatures& features = QXHAL_GetCpuFeatures();
  EXPECT_EQ(&features, &QXHAL_GetCpuFeatures());
  const int level = QXHAL_CpuLevelFromFeatures(features.edx, features.ecx);
  EXPECT_EQ(QXHAL_GetCpuLevel(), level);
  const QXHAL_KernelIsa want = level >= 6 && features.avx2 ? QXHAL_ISA_AVX2
                               : level >= 6                ? QXHAL_ISA_SSE41
                               : level >= 3                ? QXHAL_ISA_SSE2
                                                           : QXHAL_ISA_PORTABLE;
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ(QXHAL_DetectKernelIsa(), want);
  // Under an emulated processor the runner names the level and kernel set that processor must
  // get: the reading, not only its consistency, is checked.
  if (const char* level_text = std::getenv("SEALSUITE_EMULATED_CPU_LEVEL")) {
    EXPECT_EQ(level, std::atoi(level_text));
  }
  if (const char* isa_text = std::getenv("SEALSUITE_EMULATED_KERNEL_ISA")) {
    EXPECT_EQ(QXHAL_DetectKernelIsa(), std::atoi(isa_text));
  }
#else
  EXPECT_EQ(QXHAL_DetectKernelIsa(), QXHAL_ISA_PORTABLE);
#endif
}

}  // namespace

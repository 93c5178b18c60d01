// Seeded rows and the list of levels for the compositor tests.
#ifndef SIMD_TESTS_COMPOSITOR_TEST_ROWS_H_
#define SIMD_TESTS_COMPOSITOR_TEST_ROWS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/row_compositors.h"
#include "simd/blend_kernels.h"
#include "simd/compositor_factory.h"

namespace qxhal_test {

// Bytes after every row that nothing may touch.
constexpr int kGuard = 64;
// Aligned (multiples of 16) and unaligned widths, from one pixel to wider than the engine's 640.
const int kWidths[] = {1, 7, 15, 16, 17, 31, 32, 100, 640, 641};
const int kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 23, 24};

// Bytes that favour the values where the rules branch.
inline uint8_t EdgyByte(std::mt19937& rng) {
  const int pick = static_cast<int>(rng() % 8);
  if (pick == 0) return 0;
  if (pick == 1) return 255;
  return static_cast<uint8_t>(rng() & 255);
}

inline std::vector<uint8_t> RandomRow(std::mt19937& rng, size_t bytes) {
  std::vector<uint8_t> row(bytes + kGuard);
  for (uint8_t& b : row) b = EdgyByte(rng);
  return row;
}

inline std::vector<int> RunnableIsas() {
  std::vector<int> isas;
  for (int i = QXHAL_ISA_PORTABLE; i <= QXHAL_ISA_AVX2; ++i)
    if (QXHAL_KernelTableFor(static_cast<QXHAL_KernelIsa>(i))) isas.push_back(i);
  return isas;
}

inline std::string IsaName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"Portable", "Sse2", "Sse41", "Avx2"};
  return kNames[info.param];
}

// Forces one level for the tests of a fixture; level 0 turns the vector paths off.
class LevelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(QXHAL_ForceKernelIsa(GetParam())); }
  void TearDown() override { QXHAL_ForceKernelIsa(-1); }
};

// The graphics engine's member arguments for one row: geometry, blend mode and the rows (null
// where a row is not passed); the other fields keep their defaults.
inline QX_RowArgs MemberArgs(uint8_t* dest, const uint8_t* src, int width, int blend, int src_Bpp,
                             int dest_Bpp, const uint8_t* clip, const uint8_t* src_alpha = nullptr,
                             uint8_t* dest_alpha = nullptr) {
  QX_RowArgs args;
  args.dest = dest;
  args.src = src;
  args.width = width;
  args.blend = blend;
  args.src_Bpp = src_Bpp;
  args.dest_Bpp = dest_Bpp;
  args.clip = clip;
  args.src_alpha = src_alpha;
  args.dest_alpha = dest_alpha;
  return args;
}

// Releases and deletes a compositor at the end of a scope.
struct CompositorHolder {
  explicit CompositorHolder(CQXHAL_SIMDContext* c) : c(c) {}
  ~CompositorHolder() {
    if (c) {
      c->Release();
      delete c;
    }
  }
  CompositorHolder(const CompositorHolder&) = delete;
  CompositorHolder& operator=(const CompositorHolder&) = delete;
  CQXHAL_SIMDContext* c;
};

}  // namespace qxhal_test

#endif  // SIMD_TESTS_COMPOSITOR_TEST_ROWS_H_

/*
 * Checks the wavelet kernel descriptions against reference tables from jpx_expected.h. For
 * reversible 5/3, irreversible 5/3 and irreversible 9/7 it checks the lifting step count and
 * scales, each of the four impulse responses tap by tap, and the synthesis energy gains at depths
 * 1 to 4, all within small tolerances. Further tests pin the 9/7 lifting factors to exact
 * single-precision bit patterns, check the reversible downshifts and the BIBO gains of one 5/3
 * level, and check the int thrown for kernel choices that are not allowed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "jpx/j2k_kernels.h"
#include "jpx_expected.h"

namespace {

// One parameterised case: taps[k] holds 2*halves[k]+1 reference taps for response k, compared
// against the kernel's response centred on tap 0.
struct KernelCase {
  const char* name;
  int id;
  bool reversible;
  const double* taps[4];  // low/high analysis, low/high synthesis
  int halves[4];
  double low_scale, high_scale;
  const double* energy[2];  // low, high; depths 1 to 4
};

// Pastes the tag onto the table names, so w9x7_irr draws on w9x7_irr_low_analysis and the rest;
// low analysis and high synthesis take half nl, the other two nh, so 9/7 with 4 and 3 gives 9, 7,
// 7 and 9 taps.
#define KERNEL_CASE(tag, id, rev, nl, nh)                                                      \
  KernelCase {                                                                                 \
#tag, id, rev,                                                                             \
        {tag##_low_analysis, tag##_high_analysis, tag##_low_synthesis, tag##_high_synthesis }, \
         {nl, nh, nh, nl }, tag##_low_scale, tag##_high_scale, {                               \
      tag##_low_energy, tag##_high_energy                                                      \
    }                                                                                          \
  }

const KernelCase kCases[] = {
    KERNEL_CASE(w5x3_rev, J2K_KERNEL_W5X3, true, 2, 1),
    KERNEL_CASE(w5x3_irr, J2K_KERNEL_W5X3, false, 2, 1),
    KERNEL_CASE(w9x7_irr, J2K_KERNEL_W9X7, false, 4, 3),
};

class KernelsTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelsTest, ResponsesAndScalesMatchLifting) {
  const KernelCase& c = GetParam();
  j2k_kernels kernels(c.id, c.reversible);
  int steps = 0;
  float kl = 0, kh = 0;
  ASSERT_NE(kernels.get_lifting_factors(steps, kl, kh), nullptr);
  // The 9/7 kernel has four lifting steps and 5/3 has two.
  EXPECT_EQ(steps, c.id == J2K_KERNEL_W9X7 ? 4 : 2);
  EXPECT_NEAR(kl, c.low_scale, 1e-6);
  EXPECT_NEAR(kh, c.high_scale, 1e-6);
  for (int which = 0; which < 4; ++which) {
    int half = -1;
    // The returned pointer sits at the centre tap, so taps[n] is read for n from -half to half,
    // and n + half maps it onto the zero-based table.
    const float* taps = kernels.get_impulse_response(which, half);
    ASSERT_NE(taps, nullptr);
    ASSERT_EQ(half, c.halves[which]) << "response " << which;
    for (int n = -half; n <= half; ++n)
      EXPECT_NEAR(taps[n], c.taps[which][n + half], 2e-6) << "response " << which << " tap " << n;
  }
  int half = 0;
  // Only indices 0 to 3 name a response, so 4 yields null.
  EXPECT_EQ(kernels.get_impulse_response(4, half), nullptr);
}

TEST_P(KernelsTest, EnergyGainsMatchMultiLevelSynthesis) {
  const KernelCase& c = GetParam();
  j2k_kernels kernels(c.id, c.reversible);
  // At depth 0 no synthesis has run: the low band is the signal itself (gain 1) and there is no
  // high band (gain 0).
  EXPECT_EQ(kernels.get_energy_gain(J2K_LOW_SYNTHESIS, 0), 1.0);
  EXPECT_EQ(kernels.get_energy_gain(J2K_HIGH_SYNTHESIS, 0), 0.0);
  for (int depth = 1; depth <= 4; ++depth) {
    // The tolerance is relative, 1e-5 of the expected gain, so larger gains at deeper levels get
    // proportionally wider bounds.
    EXPECT_NEAR(kernels.get_energy_gain(J2K_LOW_SYNTHESIS, depth), c.energy[0][depth - 1],
                1e-5 * c.energy[0][depth - 1])
        << "depth " << depth;
    EXPECT_NEAR(kernels.get_energy_gain(J2K_HIGH_SYNTHESIS, depth), c.energy[1][depth - 1],
                1e-5 * c.energy[1][depth - 1])
        << "depth " << depth;
  }
  // Past four levels each further level doubles the energy.
  EXPECT_DOUBLE_EQ(kernels.get_energy_gain(J2K_LOW_SYNTHESIS, 6),
                   4 * kernels.get_energy_gain(J2K_LOW_SYNTHESIS, 4));
}

// Names each instantiation after the case's tag, e.g.
// AllKernels/KernelsTest.ResponsesAndScalesMatchLifting/w9x7_irr.
INSTANTIATE_TEST_SUITE_P(AllKernels, KernelsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(KernelsFactsTest, NineSevenFactorsHaveTheirSinglePrecisionPatterns) {
  j2k_kernels kernels(J2K_KERNEL_W9X7, false);
  int steps = 0;
  float kl, kh;
  const float* factors = kernels.get_lifting_factors(steps, kl, kh);
  // The factors are compared as raw bits copied out with memcpy, so they must be exactly these
  // floats, not merely close.
  const uint32_t expected[4] = {0xBFCB0673u, 0xBD5901AEu, 0x3F620676u, 0x3EE31355u};
  for (int k = 0; k < 4; ++k) {
    uint32_t bits;
    std::memcpy(&bits, &factors[k], 4);
    EXPECT_EQ(bits, expected[k]) << "step " << k;
  }
  // Only the reversible kernel reports downshifts; for 5/3 they are 1 and 2 for its two steps.
  EXPECT_EQ(kernels.get_lifting_downshifts(), nullptr);
  j2k_kernels reversible(J2K_KERNEL_W5X3, true);
  ASSERT_NE(reversible.get_lifting_downshifts(), nullptr);
  EXPECT_EQ(reversible.get_lifting_downshifts()[0], 1);
  EXPECT_EQ(reversible.get_lifting_downshifts()[1], 2);
}

TEST(KernelsFactsTest, BiboGains) {
  j2k_kernels kernels(J2K_KERNEL_W5X3, true);
  double low = 0, high = 0;
  // Depth 0 returns no step array but still sets low to 1 and high to 0.
  EXPECT_EQ(kernels.get_bibo_gains(0, low, high), nullptr);
  EXPECT_EQ(low, 1.0);
  EXPECT_EQ(high, 0.0);
  // One level of 5/3: the high step gives |1| + 2 |-0.5| = 2, the low step the absolute sum of
  // the low analysis taps -1/8, 1/4, 3/4, 1/4, -1/8.
  const double* steps = kernels.get_bibo_gains(1, low, high);
  ASSERT_NE(steps, nullptr);
  EXPECT_DOUBLE_EQ(steps[0], 2.0);
  EXPECT_DOUBLE_EQ(steps[1], 1.5);
  EXPECT_DOUBLE_EQ(high, 2.0);
  EXPECT_DOUBLE_EQ(low, 1.5);
}

TEST(KernelsFactsTest, IllegalKernelsRaiseErrors) {
  int caught = 0;
  try {
    // Asking for 9/7 in reversible form throws the int 1 from the constructor; kernel ids 2 and -1
    // throw an int as well.
    j2k_kernels kernels(J2K_KERNEL_W9X7, true);
  } catch (int value) {
    caught = value;
  }
  EXPECT_EQ(caught, 1);
  EXPECT_THROW(j2k_kernels(2, false), int);
  EXPECT_THROW(j2k_kernels(-1, true), int);
}

}  // namespace

/*
 * Checks the blend kernels of every instruction-set level this build and processor can run against
 * the graphics engine's scalar blends, and checks which level the dispatch selects. Kernels work
 * on QXHAL_Lanes of eight 16-bit lanes: a separable kernel takes source and backdrop as low and
 * high halves, sixteen values a call, while a non-separable one takes three channel lane sets each
 * for source and backdrop. The parameterised tests run once per level from RunnableIsas; the rest
 * check the soft-light table, the mode ranges, forced levels and two lane helpers.
 */
#include "simd/blend_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blend_mode.h"
#include "simd/plane_runs.h"

namespace {

// Every instruction set this build and processor can run.
std::vector<QXHAL_KernelIsa> RunnableIsas() {
  std::vector<QXHAL_KernelIsa> isas;
  // A level is kept only when QXHAL_KernelTableFor returns a table for it, so the loop needs the
  // levels to be contiguous values from QXHAL_ISA_PORTABLE to QXHAL_ISA_AVX2.
  for (int i = QXHAL_ISA_PORTABLE; i <= QXHAL_ISA_AVX2; ++i)
    if (QXHAL_KernelTableFor(static_cast<QXHAL_KernelIsa>(i)))
      isas.push_back(static_cast<QXHAL_KernelIsa>(i));
  return isas;
}

class KernelIsaTest : public ::testing::TestWithParam<QXHAL_KernelIsa> {
 protected:
  // Dereferenced unchecked; only levels from RunnableIsas, whose tables are non-null, reach it.
  const QXHAL_KernelTable& Table() const { return *QXHAL_KernelTableFor(GetParam()); }
};

std::string IsaName(const ::testing::TestParamInfo<QXHAL_KernelIsa>& info) {
  // Indexed by the level's value, so the names must stay in the enum's order.
  static const char* const kNames[] = {"Portable", "Sse2", "Sse41", "Avx2"};
  return kNames[info.param];
}

// All 65536 source and backdrop pairs of every separable mode, sixteen per call, against the
// graphics engine's scalar blend.
TEST_P(KernelIsaTest, SeparableModesMatchScalarOnEveryPair) {
  for (int mode = 0; mode <= 11; ++mode) {
    const QXHAL_SeparableKernel kernel = QXHAL_SeparableKernelFor(Table(), mode);
    ASSERT_NE(kernel, nullptr);
    int mismatches = 0;
    // Stops a mode after five mismatches so one broken kernel does not flood the log; the count
    // restarts for each mode.
    for (int s = 0; s < 256 && mismatches < 5; ++s) {
      // Each call covers backdrops b0 to b0+15 across the two halves, so 16 calls per source value
      // reach all 256 backdrops.
      for (int b0 = 0; b0 < 256; b0 += 16) {
        QXHAL_Lanes s_lo, s_hi, b_lo, b_hi, r_lo, r_hi;
        for (int i = 0; i < 8; ++i) {
          // Sources vary across lanes too, so a lane mix-up cannot hide.
          s_lo.lane[i] = static_cast<uint16_t>(s);
          // With s 200, lane 0 gets 297 & 255 = 41 and lane 1 gets 394 & 255 = 138.
          s_hi.lane[i] = static_cast<uint16_t>((s + 97 * (i + 1)) & 255);
          b_lo.lane[i] = static_cast<uint16_t>(b0 + i);
          b_hi.lane[i] = static_cast<uint16_t>(b0 + 8 + i);
        }
        kernel(&s_lo, &s_hi, &b_lo, &b_hi, &r_lo, &r_hi);
        for (int i = 0; i < 8; ++i) {
          // QX_BlendChannel takes the backdrop before the source, the reverse of the kernel's
          // order.
          const int want_lo = QX_BlendChannel(mode, b_lo.lane[i], s_lo.lane[i]);
          const int want_hi = QX_BlendChannel(mode, b_hi.lane[i], s_hi.lane[i]);
          if (r_lo.lane[i] != want_lo || r_hi.lane[i] != want_hi) {
            ++mismatches;
            ADD_FAILURE() << "mode " << mode << " lane " << i << ": s " << s_lo.lane[i] << "/"
                          << s_hi.lane[i] << " b " << b_lo.lane[i] << "/" << b_hi.lane[i] << " got "
                          << r_lo.lane[i] << "/" << r_hi.lane[i] << " want " << want_lo << "/"
                          << want_hi;
          }
        }
      }
    }
  }
}

TEST_P(KernelIsaTest, SeparableEdgeValues) {
  struct Case {
    int mode, s, b, want;
  };
  // Each expected value is written as the scalar arithmetic it comes from; mode 9 with s 200 and b
  // 16 gives 16 + 145*37/255 = 16 + 21 = 37.
  const Case cases[] = {
      {6, 255, 0, 255},
      {6, 254, 0, 0},
      {7, 0, 255, 0},
      {7, 1, 255, 255},
      {8, 127, 200, 254 * 200 / 255},
      {8, 128, 200, 1 + 200 - 200 / 255},
      {9, 200, 16, 16 + (145 * (53 - 16)) / 255},
      {9, 200, 49, 49 + (145 * (112 - 49)) / 255},
      {9, 0, 100, 100 - 100 * 155 * 255 / 65025},
      {9, 77, 0, 0},
      {9, 200, 255, 255},
      {11, 255, 255, 0},
  };
  for (const Case& c : cases) {
    QXHAL_Lanes s, b, r_lo, r_hi;
    for (int i = 0; i < 8; ++i) {
      s.lane[i] = static_cast<uint16_t>(c.s);
      b.lane[i] = static_cast<uint16_t>(c.b);
    }
    // Both halves read the same lanes, so r_lo and r_hi must each equal the one expected value.
    QXHAL_SeparableKernelFor(Table(), c.mode)(&s, &s, &b, &b, &r_lo, &r_hi);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(r_lo.lane[i], c.want) << "mode " << c.mode << " s " << c.s << " b " << c.b;
      EXPECT_EQ(r_hi.lane[i], c.want) << "mode " << c.mode << " s " << c.s << " b " << c.b;
    }
  }
}

// Random pixels plus the cases that exercise the corners: gray source or backdrop (SetSat gives
// zero), saturated colours that SetLum pushes out of range, black and white.
TEST_P(KernelIsaTest, NonSeparableModesMatchScalar) {
  std::mt19937 rng(0x5eed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> pixels;  // pairs of source, backdrop, blue green red each
  const uint8_t specials[][6] = {
      {128, 128, 128, 0, 0, 255}, {0, 0, 255, 90, 90, 90},     {255, 255, 0, 10, 10, 10},
      {0, 255, 0, 250, 250, 250}, {255, 0, 255, 0, 0, 0},      {0, 0, 0, 255, 255, 255},
      {255, 255, 255, 0, 0, 0},   {0, 0, 255, 255, 255, 0},    {12, 240, 12, 200, 200, 0},
      {255, 0, 0, 0, 255, 255},   {40, 40, 200, 40, 200, 200}, {7, 7, 7, 7, 7, 7},
  };
  for (const auto& p : specials) pixels.insert(pixels.end(), p, p + 6);
  // The 12 specials and 200000 random pixels make 1200072 bytes; the padding loop adds 24, giving
  // 25002 full steps of 48.
  for (int i = 0; i < 200000 * 6; ++i) pixels.push_back(static_cast<uint8_t>(byte(rng)));
  while (pixels.size() % 48) pixels.push_back(static_cast<uint8_t>(byte(rng)));

  for (int mode = 21; mode <= 24; ++mode) {
    const QXHAL_NonSeparableKernel kernel = QXHAL_NonSeparableKernelFor(Table(), mode);
    ASSERT_NE(kernel, nullptr);
    int mismatches = 0;
    // A 48-byte step fills the eight lanes of one call with eight pairs of source and backdrop,
    // three bytes each.
    for (size_t at = 0; at < pixels.size() && mismatches < 5; at += 48) {
      QXHAL_Lanes s[3], b[3], r[3];
      for (int i = 0; i < 8; ++i)
        for (int ch = 0; ch < 3; ++ch) {
          s[ch].lane[i] = pixels[at + i * 6 + ch];
          b[ch].lane[i] = pixels[at + i * 6 + 3 + ch];
        }
      kernel(&s[0], &s[1], &s[2], &b[0], &b[1], &b[2], &r[0], &r[1], &r[2]);
      for (int i = 0; i < 8; ++i) {
        int want[3];
        QX_BlendNonSeparable(mode, &pixels[at + i * 6], &pixels[at + i * 6 + 3], want);
        for (int ch = 0; ch < 3; ++ch) {
          // Lanes are read as signed 16-bit so a negative result shows as negative rather than as
          // a large unsigned value.
          EXPECT_GE(static_cast<int16_t>(r[ch].lane[i]), 0);
          EXPECT_LE(static_cast<int16_t>(r[ch].lane[i]), 255);
          if (static_cast<int16_t>(r[ch].lane[i]) != want[ch]) {
            ++mismatches;
            ADD_FAILURE() << "mode " << mode << " pixel " << (at / 6 + i) << " channel " << ch
                          << " got " << static_cast<int16_t>(r[ch].lane[i]) << " want " << want[ch];
          }
        }
      }
    }
  }
}

TEST_P(KernelIsaTest, NonSeparableGrayInputsGiveLuminance) {
  // Hue of any colour over a gray backdrop: the backdrop's gray in every channel.
  QXHAL_Lanes s[3], b[3], r[3];
  for (int i = 0; i < 8; ++i) {
    s[0].lane[i] = static_cast<uint16_t>(i * 30);
    s[1].lane[i] = static_cast<uint16_t>(255 - i * 20);
    s[2].lane[i] = 17;
    for (int ch = 0; ch < 3; ++ch) b[ch].lane[i] = static_cast<uint16_t>(i * 31 + 3);
  }
  // Backdrop lanes run 3, 34, ..., 220 with all three channels equal, so each result channel must
  // equal that gray.
  QXHAL_NonSeparableKernelFor(Table(), 21)(&s[0], &s[1], &s[2], &b[0], &b[1], &b[2], &r[0], &r[1],
                                           &r[2]);
  for (int i = 0; i < 8; ++i)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(r[ch].lane[i], i * 31 + 3) << i << " " << ch;
}

INSTANTIATE_TEST_SUITE_P(Isa, KernelIsaTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

TEST(BlendKernels, SoftLightTableMatchesGraphics) {
  // The kernels keep their own soft-light table, which must equal the engine's entry for entry.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(QXHAL_SoftLightTable[i], QX_SoftLightTable[i]) << i;
}

TEST(BlendKernels, ModesOutsideTheTableHaveNoKernel) {
  const QXHAL_KernelTable& table = QXHAL_BlendKernels();
  for (int mode : {-1, 12, 20, 21, 24, 25})
    EXPECT_EQ(QXHAL_SeparableKernelFor(table, mode), nullptr) << mode;
  // Modes 12 and 20 have no kernel of either kind; separable ones cover 0 to 11 and non-separable
  // ones 21 to 24.
  for (int mode : {-1, 0, 11, 12, 20, 25})
    EXPECT_EQ(QXHAL_NonSeparableKernelFor(table, mode), nullptr) << mode;
}

// The plane rules of each level, in the order of the levels.
const QXHAL_PlaneRuns* PlaneRunsOf(int isa) {
#if defined(__i386__) || defined(__x86_64__)
  // Indexed by level, so the order must follow the enum.
  static const QXHAL_PlaneRuns* const kRuns[] = {&QXHAL_PlaneRunsPortable, &QXHAL_PlaneRunsSse2,
                                                 &QXHAL_PlaneRunsSse41, &QXHAL_PlaneRunsAvx2};
  return kRuns[isa];
#else
  // Only the portable level exists outside x86, so every other level has no plane rules there.
  return isa == QXHAL_ISA_PORTABLE ? &QXHAL_PlaneRunsPortable : nullptr;
#endif
}

// The kernels and the plane rules both follow the detected level, or the forced one; no level
// above the detected one can be forced.
TEST(BlendKernels, DispatchFollowsForcedLevel) {
  const QXHAL_KernelIsa best = QXHAL_DetectKernelIsa();
  EXPECT_EQ(&QXHAL_BlendKernels(), QXHAL_KernelTableFor(best));
  EXPECT_EQ(&QXHAL_PlaneRunsForCurrentIsa(), PlaneRunsOf(best));
  for (QXHAL_KernelIsa isa : RunnableIsas()) {
    ASSERT_TRUE(QXHAL_ForceKernelIsa(isa));
    EXPECT_EQ(&QXHAL_BlendKernels(), QXHAL_KernelTableFor(isa));
    EXPECT_EQ(&QXHAL_PlaneRunsForCurrentIsa(), PlaneRunsOf(isa));
  }
  for (int above = best + 1; above <= QXHAL_ISA_AVX2; ++above) {
    // Levels above the detected one are refused and have no table.
    EXPECT_FALSE(QXHAL_ForceKernelIsa(above));
    EXPECT_EQ(QXHAL_KernelTableFor(static_cast<QXHAL_KernelIsa>(above)), nullptr);
  }
  // Forcing -1 returns the dispatch to the detected level; the forced level is shared state, so
  // the test restores it before ending.
  EXPECT_TRUE(QXHAL_ForceKernelIsa(-1));
  EXPECT_EQ(&QXHAL_BlendKernels(), QXHAL_KernelTableFor(best));
  EXPECT_EQ(&QXHAL_PlaneRunsForCurrentIsa(), PlaneRunsOf(best));
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline, so such a build always detects at least that level.
  EXPECT_GE(best, QXHAL_ISA_SSE2);
#endif
}

TEST(LaneHelpers, DivideSaturatesAndMarksZeroDivisors) {
  QXHAL_Lanes a, b, c, d, ab, cd;
  const uint16_t num[8] = {0, 65025, 65535, 100, 7, 254, 40000, 1};
  const uint16_t den[8] = {1, 255, 1, 0, 2, 255, 1, 3};
  for (int i = 0; i < 8; ++i) {
    a.lane[i] = num[i];
    b.lane[i] = den[i];
    c.lane[i] = den[i];
    d.lane[i] = num[i];
  }
  // Computes a/b into ab and c/d into cd (passed cd first), truncating: above 32767 saturates to
  // 32767 and a zero divisor yields -32768. Lane 2: 65535/1 gives 32767; lane 3: 100/0 gives
  // -32768. c and d swap a and b, so lane 5 of cd is 255/254 = 1.
  QXHAL_DivideLanes(&a, &b, &c, &d, &cd, &ab);
  const int16_t want_ab[8] = {0, 255, 32767, -32768, 3, 0, 32767, 0};
  const int16_t want_cd[8] = {-32768, 0, 0, 0, 0, 1, 0, 3};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(static_cast<int16_t>(ab.lane[i]), want_ab[i]) << i;
    EXPECT_EQ(static_cast<int16_t>(cd.lane[i]), want_cd[i]) << i;
  }
}

TEST(LaneHelpers, LerpAndLum) {
  QXHAL_Lanes w, x, y, red, green, blue, lum;
  for (int i = 0; i < 8; ++i) {
    w.lane[i] = static_cast<uint16_t>(i * 36);
    x.lane[i] = 200;
    y.lane[i] = 10;
    red.lane[i] = static_cast<uint16_t>(255 - i);
    green.lane[i] = static_cast<uint16_t>(i * 30);
    blue.lane[i] = 255;
  }
  // The weight w moves the result from x toward y: lane 1, w 36, gives (200*219 + 10*36)/255 =
  // 44160/255 = 173.
  const QXHAL_Lanes r = QXHAL_LerpLanes(w, x, y);
  QXHAL_LumLanes(&red, &green, &blue, &lum);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.lane[i], (200 * (255 - i * 36) + 10 * i * 36) / 255) << i;
    // The triple is filled in the same red, green, blue order as the lanes passed to
    // QXHAL_LumLanes.
    const QX_RgbTriple c = {255 - i, i * 30, 255};
    EXPECT_EQ(lum.lane[i], QX_Lum(c)) << i;
  }
}

}  // namespace

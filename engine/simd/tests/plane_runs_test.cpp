// The vector plane rules against the portable ones over every pair of destination alpha and
// cover, in each variant the compositors use.
#include "simd/plane_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "simd/blend_kernels.h"

namespace {

// 65536 = 256 × 256: pixel i has destination alpha i >> 8 and cover i & 255, so each run meets
// every pair once; pixel 300 has alpha 1 and cover 44.
const int kPairs = 65536;  // every (destination alpha, cover) pair, one per pixel

// Only x86 builds list vector variants, and only those whose kernel table the ISA query returns;
// with an empty list the tests compare nothing and pass.
std::vector<const QXHAL_PlaneRuns*> VectorRuns() {
  std::vector<const QXHAL_PlaneRuns*> runs;
#if defined(__i386__) || defined(__x86_64__)
  if (QXHAL_KernelTableFor(QXHAL_ISA_SSE2)) runs.push_back(&QXHAL_PlaneRunsSse2);
  if (QXHAL_KernelTableFor(QXHAL_ISA_SSE41)) runs.push_back(&QXHAL_PlaneRunsSse41);
  if (QXHAL_KernelTableFor(QXHAL_ISA_AVX2)) runs.push_back(&QXHAL_PlaneRunsAvx2);
#endif
  return runs;
}

struct Rows {
  std::vector<uint8_t> src, dest, cover, alpha, select, gray;
  // One seed fixes every row, so copies of a Rows give both passes the same input.
  explicit Rows(uint32_t seed) {
    std::mt19937 rng(seed);
    auto bytes = [&](size_t n) {
      std::vector<uint8_t> v(n);
      for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
      return v;
    };
    src = bytes(kPairs * 4);
    dest = bytes(kPairs * 4);
    gray = bytes(kPairs);
    select = bytes(kPairs);
    // Selection bytes are cut to 0 or 1.
    for (uint8_t& b : select) b &= 1;
    cover.resize(kPairs);
    alpha.resize(kPairs);
    for (int i = 0; i < kPairs; ++i) {
      alpha[i] = static_cast<uint8_t>(i >> 8);
      cover[i] = static_cast<uint8_t>(i);
      // The destination's fourth byte mirrors the alpha plane, so rules reading alpha from the
      // fourth byte see the same pair.
      dest[static_cast<size_t>(i) * 4 + 3] = alpha[i];
    }
  }
};

TEST(PlaneRuns, AlphaRulesMatchThePortableOnesForEveryPair) {
  const QXHAL_KernelTable* portable = QXHAL_KernelTableFor(QXHAL_ISA_PORTABLE);
  for (const QXHAL_PlaneRuns* vector : VectorRuns())
    for (int variant = 0; variant < 16; ++variant) {
      // The four bits of variant switch the kernel, alpha in the fourth byte, a selection row and
      // zero-cover keeping; the 16 variants try every combination.
      const bool kernel = variant & 1, fourth = variant & 2, select = variant & 4,
                 keeps = variant & 8;
      Rows base(7 + variant);
      std::vector<uint8_t> results[2];
      for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 runs the portable rules and pass 1 the vector ones, each on a fresh copy, since
        // both write in place.
        Rows rows = base;
        QXHAL_AlphaRunArgs a = {};
        a.kernel = kernel ? portable->separable[1] : nullptr;
        a.src = rows.src.data();
        a.dest = rows.dest.data();
        a.cover = rows.cover.data();
        a.dest_alpha = rows.alpha.data();
        a.select = select ? rows.select.data() : nullptr;
        a.zero_cover_keeps = keeps;
        a.weigh_backdrop = true;
        a.alpha_in_fourth = fourth;
        a.width = kPairs;
        (pass ? vector : &QXHAL_PlaneRunsPortable)->alpha(a);
        results[pass] = rows.dest;
        // Appending the alpha plane makes a difference in either the pixels or the alpha fail the
        // comparison.
        results[pass].insert(results[pass].end(), rows.alpha.begin(), rows.alpha.end());
      }
      EXPECT_TRUE(results[0] == results[1]) << "variant " << variant;
    }
}

TEST(PlaneRuns, GrayRulesMatchThePortableOnesForEveryPair) {
  const QXHAL_KernelTable* portable = QXHAL_KernelTableFor(QXHAL_ISA_PORTABLE);
  for (const QXHAL_PlaneRuns* vector : VectorRuns())
    for (int rule = QXHAL_GRAY_MERGE; rule <= QXHAL_MASK_UNION; ++rule)
      for (int x_kind = QXHAL_GRAYX_SOURCE; x_kind <= QXHAL_GRAYX_BACKDROP; ++x_kind)
        for (int flags = 0; flags < 4; ++flags) {
          // Selection and painting concern the alpha rules only; the union takes no gray.
          const bool alpha_rule = rule == QXHAL_GRAY_OVER || rule == QXHAL_GRAY_BLEND_OPAQUE;
          // Flags are varied only for the two alpha rules, and the union runs only with x_kind 0.
          if ((!alpha_rule && flags) || (rule == QXHAL_MASK_UNION && x_kind)) continue;
          Rows base(11 + rule * 16 + x_kind * 4 + flags);
          std::vector<uint8_t> results[2];
          for (int pass = 0; pass < 2; ++pass) {
            Rows rows = base;
            // The first kPairs destination bytes become a one-byte-per-pixel gray row copied from
            // src; only those bytes are compared.
            for (int i = 0; i < kPairs; ++i) rows.dest[i] = rows.src[i];  // gray destination
            QXHAL_GrayRunArgs a = {};
            a.rule = rule;
            a.x_kind = x_kind;
            a.kernel = portable->separable[9];
            a.gray = rows.gray.data();
            a.dest = rows.dest.data();
            a.dest_alpha = rows.alpha.data();
            a.cover = rows.cover.data();
            a.select = (flags & 1) ? rows.select.data() : nullptr;
            a.paint_transparent = (flags & 2) != 0;
            a.width = kPairs;
            (pass ? vector : &QXHAL_PlaneRunsPortable)->gray(a);
            results[pass].assign(rows.dest.begin(), rows.dest.begin() + kPairs);
            results[pass].insert(results[pass].end(), rows.alpha.begin(), rows.alpha.end());
          }
          EXPECT_TRUE(results[0] == results[1])
              << "rule " << rule << " x " << x_kind << " flags " << flags;
        }
}

TEST(PlaneRuns, OpaqueRulesMatchThePortableOnes) {
  const QXHAL_KernelTable* portable = QXHAL_KernelTableFor(QXHAL_ISA_PORTABLE);
  for (const QXHAL_PlaneRuns* vector : VectorRuns())
    for (int variant = 0; variant < 64; ++variant) {
      Rows base(3 + variant);
      // Cover: a plane, one value, the source alpha or none; fill sources are constant.
      const int cover_kind = variant & 3;
      if ((variant & 32) && cover_kind != 2) continue;
      // Source alphas of whole 4-pixel groups at 0 or 255, where the rules take shortcuts.
      if (variant & 32)
        for (int i = 0; i < kPairs; ++i) {
          // Groups of four pixels cycle through alpha 0, 255 and unchanged: pixels 0 to 3 get 0, 4
          // to 7 get 255, and 8 to 11 keep their random alpha.
          const int group = (i / 4) % 3;
          if (group < 2) base.src[static_cast<size_t>(i) * 4 + 3] = group ? 255 : 0;
        }
      const bool kernel = variant & 4, keep = variant & 8, constant = variant & 16;
      if (constant)
        for (int i = 4; i < kPairs * 4; ++i) base.src[i] = base.src[i % 4];
      std::vector<uint8_t> results[2];
      for (int pass = 0; pass < 2; ++pass) {
        Rows rows = base;
        QXHAL_OpaqueRunArgs a;
        a.kernel = kernel ? portable->separable[3] : nullptr;
        a.src = rows.src.data();
        a.dest = rows.dest.data();
        a.cover = cover_kind == 0 ? rows.cover.data() : nullptr;
        a.width = kPairs;
        // -1 means no constant cover; 77 is used only when cover_kind is 1.
        a.constant_cover = cover_kind == 1 ? 77 : -1;
        a.cover_is_src_alpha = cover_kind == 2;
        a.constant_source = constant;
        a.keep_fourth = keep;
        // The fourth byte is forced opaque only for constant sources that do not keep it.
        a.opaque_fourth = !keep && constant;
        (pass ? vector : &QXHAL_PlaneRunsPortable)->opaque(a);
        // Only the destination is compared, since these rules take no alpha plane.
        results[pass] = rows.dest;
      }
      EXPECT_TRUE(results[0] == results[1]) << "variant " << variant;
    }
}

}  // namespace

// The compositors that translate colours through an ICC transform, against lcms2 translating the
// same rows followed by the graphics engine's members.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <vector>

#include "graphics/row_compositors.h"
#include "simd/compositor_factory.h"
#include "simd/icc_translate.h"
#include "simd/tests/compositor_test_rows.h"

namespace {

using namespace qxhal_test;

// The handle is the cmsHTRANSFORM itself. cmsDoTransform takes its input before its output, the
// reverse of the translator's dest-then-src order.
void LcmsTranslate(void* transform, uint8_t* dest, const uint8_t* src, int pixels) {
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), src, dest,
                 static_cast<cmsUInt32Number>(pixels));
}

// sRGB into a wide-gamut RGB of gamma 1.8, and into gray of gamma 2.2, both on blue, green, red
// 3-byte pixels as the compositors hand them over.
class IccCompositorTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    // Installed before any compositor is created; NoTranslatorNoCompositor expects creation of
    // these classes to fail without a translator.
    previous_ = QXHAL_SetIccTranslator(LcmsTranslate);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsToneCurve* g18 = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {g18, g18, g18};
    // xyY primaries with Y 1, in red, green, blue order; with the D50 white point they define the
    // wide RGB space.
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsHPROFILE wide = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), g22);
    // Both transforms read TYPE_BGR_8, so packed 3-byte pixels are taken in the compositors' byte
    // order; the gray transform writes one byte per pixel.
    rgb_ = cmsCreateTransform(srgb, TYPE_BGR_8, wide, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    gray_ = cmsCreateTransform(srgb, TYPE_BGR_8, gray, TYPE_GRAY_8, INTENT_PERCEPTUAL, 0);
    // lcms2 transforms do not need their profiles or curves once created, so these are released
    // here and not in TearDown.
    cmsFreeToneCurve(g18);
    cmsFreeToneCurve(g22);
    cmsCloseProfile(srgb);
    cmsCloseProfile(wide);
    cmsCloseProfile(gray);
    // A failed ASSERT in SetUp skips the test body but TearDown still runs, so TearDown checks
    // each transform for null.
    ASSERT_NE(rgb_, nullptr);
    ASSERT_NE(gray_, nullptr);
  }
  void TearDown() override {
    if (rgb_) cmsDeleteTransform(rgb_);
    if (gray_) cmsDeleteTransform(gray_);
    QXHAL_SetIccTranslator(previous_);
    LevelTest::TearDown();
  }

  // lcms2's translation of 4-byte pixels, 3 bytes (or 1) out per pixel.
  std::vector<uint8_t> Translate(cmsHTRANSFORM t, const std::vector<uint8_t>& src, int width,
                                 int out_bytes) {
    // Packs the first three bytes of each 4-byte pixel and drops the fourth, matching the 3-byte
    // pixels the transform is built for.
    std::vector<uint8_t> packed(static_cast<size_t>(width) * 3),
        out(static_cast<size_t>(width) * out_bytes);
    for (int i = 0; i < width; ++i)
      for (int c = 0; c < 3; ++c)
        packed[static_cast<size_t>(i) * 3 + c] = src[static_cast<size_t>(i) * 4 + c];
    // out_bytes must match the transform's output format: 3 for rgb_, 1 for gray_.
    cmsDoTransform(t, packed.data(), out.data(), static_cast<cmsUInt32Number>(width));
    return out;
  }

  QXHAL_IccTranslator previous_ = nullptr;
  cmsHTRANSFORM rgb_ = nullptr;
  cmsHTRANSFORM gray_ = nullptr;
};

// Indices 15, 16 and 17: translated colour, alpha from the fourth bytes.
TEST_P(IccCompositorTest, ColourClassesMatchMembersOnTranslatedRows) {
  // Pairs a factory index with the engine member that composites an already translated row, and
  // records whether that member gets a destination alpha row.
  struct Family {
    int index;
    QX_RowCompositeFunc reference;
    bool dest_alpha;
  };
  const Family families[] = {{15, QX_CompositeRow_Argb2Argb, true},
                             {16, QX_CompositeRow_Argb2Rgb_Blend, false},
                             {17, QX_CompositeRow_Argb2Rgb_NoBlend, false}};
  std::mt19937 rng(2024 + GetParam());
  for (const Family& f : families)
    for (int mode : kModes)
      for (int dest_Bpp : {3, 4})
        for (bool with_clip : {false, true})
          for (int width : {17, 640, 641}) {
            // Index 17 is run only in mode 0.
            if (f.index == 17 && mode != 0) continue;
            // Index 15 serves 3-byte destinations with an alpha row.
            if (f.index == 15 && dest_Bpp != 3) continue;
            const size_t w = static_cast<size_t>(width);
            // All rows are random. want and want_alpha start as copies, so the member and the
            // compositor begin from the same bytes.
            const std::vector<uint8_t> src = RandomRow(rng, w * 4), clip = RandomRow(rng, w);
            std::vector<uint8_t> dest = RandomRow(rng, w * dest_Bpp), alpha = RandomRow(rng, w);
            std::vector<uint8_t> want = dest, want_alpha = alpha;
            // Reference input: the lcms2-translated colour as 3-byte pixels, plus the source's
            // fourth bytes split out into their own alpha row.
            std::vector<uint8_t> translated = Translate(rgb_, src, width, 3), src_alpha(w);
            for (size_t i = 0; i < w; ++i) src_alpha[i] = src[i * 4 + 3];
            const uint8_t* k = with_clip ? clip.data() : nullptr;
            // The member composites the translated 3-byte row with that alpha row. The compositor
            // below gets the raw 4-byte source and must translate and split it itself.
            f.reference(qxhal_test::MemberArgs(want.data(), translated.data(), width, mode, 3,
                                               dest_Bpp, k, src_alpha.data(),
                                               f.dest_alpha ? want_alpha.data() : nullptr));

            // rgb_ is passed as the handle and reaches LcmsTranslate through the installed
            // translator.
            CompositorHolder h(QXHAL_CreateCompositor(f.index, mode, width, 4, dest_Bpp, rgb_));
            ASSERT_NE(h.c, nullptr) << f.index;
            // Index 15 uses the two-alpha entry with a destination alpha row, and 16 and 17 the
            // source-alpha-only entry. Neither passes a source alpha row, because alpha is in the
            // fourth source byte.
            const int ok = f.dest_alpha ? QXHAL_CompositeRowAlphas(h.c, src.data(), dest.data(), k,
                                                                   alpha.data(), nullptr)
                                        : QXHAL_CompositeRowSrcAlphaOnly(h.c, src.data(),
                                                                         dest.data(), k, nullptr);
            const std::string where = "index " + std::to_string(f.index) + " mode " +
                                      std::to_string(mode) + " dest " + std::to_string(dest_Bpp) +
                                      " clip " + std::to_string(with_clip) + " width " +
                                      std::to_string(width);
            EXPECT_EQ(ok, 1) << where;
            ASSERT_EQ(dest, want) << where;
            // For 16 and 17 neither side gets an alpha row, so this compares two untouched copies.
            ASSERT_EQ(alpha, want_alpha) << where;
          }
}

// Indices 27-30 with a gray transform: the gray lcms2 gives is the gray the member sees from a
// source pixel whose three channels hold it (its luminance is itself).
TEST_P(IccCompositorTest, GrayClassesTakeTheTranslatedGray) {
  struct Family {
    int index;
    QX_RowCompositeFunc reference;
    bool src_alpha, dest_alpha;
  };
  // Indices 27 and 28 take source alpha, 27 and 29 a destination alpha row; every destination is
  // one byte per pixel.
  const Family families[] = {{27, QX_CompositeRow_Argb2Graya, true, true},
                             {28, QX_CompositeRow_Argb2Gray, true, false},
                             {29, QX_CompositeRow_Rgb2Graya, false, true},
                             {30, QX_CompositeRow_Rgb2Gray, false, false}};
  std::mt19937 rng(99 + GetParam());
  for (const Family& f : families)
    for (int mode : kModes)
      for (int src_Bpp : {3, 4})
        for (bool with_clip : {false, true})
          for (int width : {17, 640, 641}) {
            const size_t w = static_cast<size_t>(width), bpp = static_cast<size_t>(src_Bpp);
            const std::vector<uint8_t> src = RandomRow(rng, w * bpp), clip = RandomRow(rng, w);
            // 3-byte sources with alpha bring it in a row.
            const std::vector<uint8_t> src_alpha = RandomRow(rng, w);
            // A separate source alpha row is passed only to alpha classes with 3-byte sources;
            // 4-byte sources carry alpha in their fourth byte.
            const uint8_t* sa = f.src_alpha && src_Bpp == 3 ? src_alpha.data() : nullptr;
            std::vector<uint8_t> dest = RandomRow(rng, w), alpha = RandomRow(rng, w);
            std::vector<uint8_t> want = dest, want_alpha = alpha;
            // Whatever the source size, only the first three bytes of each pixel go to lcms2,
            // giving one gray byte per pixel.
            std::vector<uint8_t> packed(w * 3), gray(w);
            for (size_t i = 0; i < w; ++i)
              for (size_t c = 0; c < 3; ++c) packed[i * 3 + c] = src[i * bpp + c];
            cmsDoTransform(gray_, packed.data(), gray.data(), static_cast<cmsUInt32Number>(width));
            // The reference source repeats each gray in its three colour bytes and keeps a 4-byte
            // source's fourth byte, so the member sees the same alpha as the compositor.
            std::vector<uint8_t> grayed(w * bpp);
            for (size_t i = 0; i < w; ++i) {
              grayed[i * bpp] = grayed[i * bpp + 1] = grayed[i * bpp + 2] = gray[i];
              if (bpp == 4) grayed[i * 4 + 3] = src[i * 4 + 3];
            }
            const uint8_t* k = with_clip ? clip.data() : nullptr;
            // The member gets the same clip and sa rows as the compositor, and sa is null for
            // 4-byte sources.
            f.reference(qxhal_test::MemberArgs(want.data(), grayed.data(), width, mode, src_Bpp, 1,
                                               k, sa, f.dest_alpha ? want_alpha.data() : nullptr));

            // With gray_ as the handle the compositor's translation already yields gray, so its
            // result must equal the member's result on the grayed source.
            CompositorHolder h(QXHAL_CreateCompositor(f.index, mode, width, src_Bpp, 1, gray_));
            ASSERT_NE(h.c, nullptr) << f.index;
            uint8_t* da = f.dest_alpha ? alpha.data() : nullptr;
            int ok;
            // The entry called follows the family's alpha flags: both alphas, source only,
            // destination only, or neither.
            if (f.src_alpha && f.dest_alpha)
              ok = QXHAL_CompositeRowAlphas(h.c, src.data(), dest.data(), k, da, sa);
            else if (f.src_alpha)
              ok = QXHAL_CompositeRowSrcAlphaOnly(h.c, src.data(), dest.data(), k, sa);
            else if (f.dest_alpha)
              ok = QXHAL_CompositeRowDestAlphaOnly(h.c, src.data(), dest.data(), k, da);
            else ok = QXHAL_CompositeRow(h.c, src.data(), dest.data(), k);
            const std::string where = "index " + std::to_string(f.index) + " mode " +
                                      std::to_string(mode) + " src " + std::to_string(src_Bpp) +
                                      " clip " + std::to_string(with_clip) + " width " +
                                      std::to_string(width);
            EXPECT_EQ(ok, 1) << where;
            ASSERT_EQ(dest, want) << where;
            ASSERT_EQ(alpha, want_alpha) << where;
          }
}

INSTANTIATE_TEST_SUITE_P(Isa, IccCompositorTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

// With no translator installed, each listed ICC index is expected to give a null compositor even
// though a handle is supplied. The earlier translator is restored afterwards.
TEST(IccCompositors, NoTranslatorNoCompositor) {
  const QXHAL_IccTranslator previous = QXHAL_SetIccTranslator(nullptr);
  int handle = 0;
  for (int index : {15, 16, 17, 27})
    EXPECT_EQ(QXHAL_CreateCompositor(index, 0, 64, 4, 3, &handle), nullptr) << index;
  QXHAL_SetIccTranslator(previous);
}

}  // namespace

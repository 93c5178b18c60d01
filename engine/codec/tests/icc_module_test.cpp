/*
 * Tests the ICC colour module and the CMYK-to-sRGB conversion it installs for graphics. The CMYK
 * profile comes from a fixture file, and the RGB profiles are built at run time with lcms2.
 * Transforms are checked for pixel order, component-count rules, cache keys and the memory lcms2
 * holds through the engine's allocator. Transforms made with CreateTransformToSrgb or
 * CreateTransformToCmyk are released with DestroyTransform. Those returned by
 * CreateCachedTransform are never destroyed here, so the module keeps them until it is destroyed
 * itself.
 */
#include "codec/icc_module.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/memory_stream.h"
#include "codec/codec_module_manager.h"
#include "codec/tests/engine_memory_watch.h"
#include "codec/tests/fixtures.h"
#include "graphics/dib_convert.h"

namespace {

using codec_test::Bytes;

Bytes CmykProfile() {
  Bytes data;
  codec_test::ReadFile(codec_test::FixturePath("cmyk_profile.icc"), &data);
  return data;
}

// An sRGB profile as bytes, from lcms2 itself.
Bytes SrgbProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // The first call passes no buffer, so lcms2 only reports the size it needs; the second call
  // fills a buffer of exactly that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes data(size);
  cmsSaveProfileToMem(profile, data.data(), &size);
  cmsCloseProfile(profile);
  return data;
}

// The first six cases pin corners of the conversion table: no ink gives white 255,255,255 and full
// ink on all four channels gives black 0,0,0.
TEST(CmykToSrgb, TableCornersAndInterpolation) {
  struct Case {
    uint8_t c, m, y, k, r, g, b;
  } cases[] = {
      {0, 0, 0, 0, 255, 255, 255}, {255, 255, 255, 255, 0, 0, 0}, {255, 0, 0, 0, 0, 174, 239},
      {0, 255, 0, 0, 237, 0, 140}, {0, 0, 255, 0, 255, 241, 0},   {128, 128, 128, 128, 82, 74, 71},
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    Codec_CmykToSrgbBytes(c.c, c.m, c.y, c.k, &r, &g, &b);
    EXPECT_EQ(r, c.r) << static_cast<int>(c.c) << " " << static_cast<int>(c.m) << " "
                      << static_cast<int>(c.y) << " " << static_cast<int>(c.k);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
  // Halfway between grid points 0 and 1 of cyan lies halfway between their entries.
  uint8_t r0, g0, b0, r1, g1, b1, r, g, b;
  Codec_CmykToSrgbBytes(0, 0, 0, 0, &r0, &g0, &b0);
  // The halfway check treats cyan 0 and 32 as neighbouring grid points, so 16 lies between them
  // and each channel must be within 1 of the mean of their two results.
  Codec_CmykToSrgbBytes(32, 0, 0, 0, &r1, &g1, &b1);
  Codec_CmykToSrgbBytes(16, 0, 0, 0, &r, &g, &b);
  EXPECT_NEAR(r, (r0 + r1) / 2.0, 1);
  EXPECT_NEAR(g, (g0 + g1) / 2.0, 1);
  EXPECT_NEAR(b, (b0 + b1) / 2.0, 1);
  // More ink never lightens along one axis.
  for (int k = 0; k < 255; k += 5) {
    uint8_t ra, ga, ba, rb, gb, bb;
    Codec_CmykToSrgbBytes(40, 90, 10, static_cast<uint8_t>(k), &ra, &ga, &ba);
    Codec_CmykToSrgbBytes(40, 90, 10, static_cast<uint8_t>(k + 5), &rb, &gb, &bb);
    EXPECT_LE(rb + gb + bb, ra + ga + ba) << k;
  }
  float fr, fg, fb;
  Codec_CmykToSrgb(1.0f, 0, 0, 0, &fr, &fg, &fb);
  // The float entry point must agree with the byte table: full cyan gives green 174 in the case
  // list, so here it must give 174/255.
  EXPECT_FLOAT_EQ(fg, 174 / 255.0f);
}

TEST(CmykToSrgb, ThreadsDoNotShareTheLastColour) {
  // Each thread alternates its own two colours; a shared one-entry cache would hand one thread
  // the other's result.
  std::atomic<int> wrong{0};
  auto worker = [&wrong](uint8_t cyan) {
    uint8_t want_r, want_g, want_b;
    Codec_CmykToSrgbBytes(cyan, 0, 0, 0, &want_r, &want_g, &want_b);
    for (int i = 0; i < 20000; ++i) {
      uint8_t r, g, b;
      Codec_CmykToSrgbBytes(cyan, 0, 0, 0, &r, &g, &b);
      if (r != want_r || g != want_g || b != want_b) ++wrong;
      // The black value changes on every pass because i wraps modulo 256 in the cast, so any
      // one-entry memory of the last colour is overwritten between the thread's checks of its own
      // cyan.
      Codec_CmykToSrgbBytes(0, 0, 0, static_cast<uint8_t>(i), &r, &g, &b);
    }
  };
  // Cyan 255 and cyan 64 give different colours, so a result leaked from one thread into the other
  // would show up as a mismatch.
  std::thread first(worker, 255), second(worker, 64);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CmykToSrgb, ManagerInstallsItForGraphics) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(manager->GetIccModule(), nullptr);
  ASSERT_NE(manager->GetTiffModule(), nullptr);
  uint8_t r, g, b;
  // Once the manager is created, the graphics-side function gives the same green 174 and blue 239
  // for full cyan as Codec_CmykToSrgbBytes does.
  QX_CmykToRgbBytes(255, 0, 0, 0, &r, &g, &b);
  EXPECT_EQ(g, 174);
  EXPECT_EQ(b, 239);
  CCodec_ModuleManager::Destroy(manager);
}

TEST(IccModule, ColorSpacesOfProfiles) {
  CCodec_IccModule module;
  const Bytes cmyk = CmykProfile();
  ASSERT_FALSE(cmyk.empty());
  EXPECT_EQ(module.GetProfileColorSpace(cmyk.data(), static_cast<uint32_t>(cmyk.size())),
            kIccSpaceCmyk);
  const Bytes srgb = SrgbProfile();
  EXPECT_EQ(module.GetProfileColorSpace(srgb.data(), static_cast<uint32_t>(srgb.size())),
            kIccSpaceRgb);
  // Apart from its first three bytes the buffer is all zeros, so it cannot pass as a profile and
  // the colour space comes back as 0.
  const uint8_t junk[200] = {1, 2, 3};
  EXPECT_EQ(module.GetProfileColorSpace(junk, sizeof(junk)), 0u);
  EXPECT_EQ(module.GetProfileColorSpaceFromStream(nullptr), 0u);
  auto* stream = new CQX_MemoryStream(const_cast<uint8_t*>(cmyk.data()),
                                      static_cast<int>(cmyk.size()), false, nullptr);
  EXPECT_EQ(module.GetProfileColorSpaceFromStream(stream), kIccSpaceCmyk);
  stream->Release();
}

TEST(IccModule, CmykProfileToSrgbMatchesPillow) {
  CCodec_IccModule module;
  const Bytes cmyk = CmykProfile();
  Bytes samples, want;
  ASSERT_TRUE(codec_test::ReadFile(codec_test::FixturePath("cmyk.cmyk"), &samples));
  ASSERT_TRUE(codec_test::ReadFile(codec_test::FixturePath("cmyk_icc.rgb"), &want));
  CCodec_IccTransform* transform =
      module.CreateTransformToSrgb(cmyk.data(), static_cast<uint32_t>(cmyk.size()), 4, 0, 0);
  ASSERT_NE(transform, nullptr);
  const int pixels = static_cast<int>(samples.size() / 4);
  Bytes bgr(static_cast<size_t>(pixels) * 3);
  // The scanline output is blue, green, red: in the comparison, i = 0 and c = 0 set bgr[2] against
  // the expected red want[0].
  module.TranslateScanline(transform, bgr.data(), samples.data(), pixels);
  // lcms2's optimised 8-bit pipeline strays a few units from the exact result in deep shadows.
  int worst = 0;
  for (int i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(bgr[3 * i + 2 - c] - want[3 * i + c]));
  EXPECT_LE(worst, 6);
  // One colour through floats comes back red, green, blue.
  float in[4], out[3];
  for (int c = 0; c < 4; ++c) in[c] = samples[c] / 255.0f;
  module.TranslateColor(transform, in, out);
  // TranslateColor writes red, green, blue in order, so out[c] is checked against the reversed
  // scanline byte bgr[2 - c].
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c] * 255, bgr[2 - c], 0.01);
  module.DestroyTransform(transform);
  // Wrong component counts and non-profiles give no transform.
  EXPECT_EQ(module.CreateTransformToSrgb(cmyk.data(), static_cast<uint32_t>(cmyk.size()), 0, 0, 0),
            nullptr);
  const uint8_t junk[64] = {};
  EXPECT_EQ(module.CreateTransformToSrgb(junk, sizeof(junk), 3, 0, 0), nullptr);
  const Bytes srgb = SrgbProfile();
  // Swapping the two profiles, with the CMYK profile as source and sRGB as destination, yields no
  // transform.
  EXPECT_EQ(module.CreateTransformToCmyk(cmyk.data(), static_cast<uint32_t>(cmyk.size()), 4,
                                         srgb.data(), static_cast<uint32_t>(srgb.size()), 0, 0, 0),
            nullptr);
  CCodec_IccTransform* to_cmyk =
      module.CreateTransformToCmyk(srgb.data(), static_cast<uint32_t>(srgb.size()), 3, cmyk.data(),
                                   static_cast<uint32_t>(cmyk.size()), 0, 0, 0);
  ASSERT_NE(to_cmyk, nullptr);
  const float white[3] = {1, 1, 1};
  float inks[4] = {1, 1, 1, 1};
  module.TranslateColor(to_cmyk, white, inks);
  // White in sRGB has to come out with almost no ink on every channel, so each value must stay
  // under 0.02.
  for (float ink : inks) EXPECT_LT(ink, 0.02f);
  module.DestroyTransform(to_cmyk);
}

TEST(IccModule, ComponentCheck) {
  struct Case {
    uint32_t space;
    int components;
    bool destination;
    bool ok;
  } cases[] = {
      {cmsSigCmykData, 7, false, true},  {cmsSigCmykData, 3, true, false},
      {cmsSigGrayData, 2, false, true},  {cmsSigGrayData, 2, true, false},
      {cmsSigRgbData, 4, true, false},   {cmsSigRgbData, 4, false, true},
      {cmsSigLabData, 2, false, false},  {cmsSigXYZData, 4, false, false},
      {cmsSigRgbData, 16, false, false}, {cmsSigCmykData, 0, false, false},
  };
  // As a source, a profile accepts more components than its space has: CMYK with 7, gray with 2,
  // RGB with 4. The same counts are refused for a destination, and 0 or 16 components are refused
  // either way.
  for (const Case& c : cases)
    EXPECT_EQ(Codec_CheckProfileComponents(c.space, c.components, c.destination), c.ok)
        << c.space << " " << c.components;
  EXPECT_EQ(Codec_GetLcmsPixelFormat(cmsSigRgbData, 0), 0x40419u);
  // The pixel format depends on the flag argument as well as on the colour space, and a
  // named-colour space has no format at all.
  EXPECT_EQ(Codec_GetLcmsPixelFormat(cmsSigRgbData, 0x400), 0x40019u);
  EXPECT_EQ(Codec_GetLcmsPixelFormat(cmsSigCmykData, 0x400), 0x60421u);
  EXPECT_EQ(Codec_GetLcmsPixelFormat(cmsSigNamedData, 0), 0u);
}

TEST(IccModule, CachedTransformsAreKeyedByContentNotAddress) {
  CCodec_IccModule module;
  const Bytes cmyk = CmykProfile();
  const Bytes copy = cmyk;
  CCodec_IccProfileInfo source, destination;
  source.color_space = kIccSpaceCmyk;
  source.source_kind = 1;
  source.data = cmyk.data();
  source.size = static_cast<uint32_t>(cmyk.size());
  destination.color_space = kIccSpaceRgb;
  destination.source_kind = 2;
  CCodec_IccTransform* first =
      module.CreateCachedTransform(&source, &destination, nullptr, 0, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->source_components, 4);
  EXPECT_EQ(first->destination_components, 3);
  source.data = copy.data();
  // The copy lives at another address but holds the same bytes, so the lookup has to return the
  // very same transform pointer.
  EXPECT_EQ(module.CreateCachedTransform(&source, &destination, nullptr, 0, 0, 0, 0), first);
  // Another intent is another transform; a proofing profile is another again.
  CCodec_IccTransform* other =
      module.CreateCachedTransform(&source, &destination, nullptr, 1, 0, 0, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  CCodec_IccTransform* proofed =
      module.CreateCachedTransform(&source, &destination, &source, 0, cmsFLAGS_SOFTPROOFING, 0, 0);
  ASSERT_NE(proofed, nullptr);
  EXPECT_NE(proofed, first);

  // Gray profiles whose gammas print alike with "%lf" share their entry.
  CCodec_IccProfileInfo gray;
  gray.color_space = kIccSpaceGray;
  gray.source_kind = 2;
  gray.gamma = 2.2;
  CCodec_IccTransform* g1 = module.CreateCachedTransform(&gray, &destination, nullptr, 0, 0, 0, 0);
  gray.gamma = 2.2000001;
  // Formatted with "%lf" to six decimals, 2.2 and 2.2000001 both print as 2.200000, so the second
  // request finds the first entry.
  CCodec_IccTransform* g2 = module.CreateCachedTransform(&gray, &destination, nullptr, 0, 0, 0, 0);
  gray.gamma = 1.0;
  CCodec_IccTransform* linear =
      module.CreateCachedTransform(&gray, &destination, nullptr, 0, 0, 0, 0);
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(g1, g2);
  ASSERT_NE(linear, nullptr);
  EXPECT_NE(linear, g1);
  // Linear mid-gray in sRGB encoding.
  const float half = 0.5f;
  float rgb[3];
  module.TranslateColor(linear, &half, rgb);
  // Gamma 1.0 makes 0.5 linear light. The sRGB encoding 1.055 * 0.5^(1/2.4) - 0.055 is about
  // 0.7354, and 0.7354 * 255 is about 187.5, hence 188 within 1.5.
  EXPECT_NEAR(rgb[0] * 255, 188, 1.5);

  // No profile, or a profile kind without a pixel format, gives nothing.
  CCodec_IccProfileInfo none;
  // A default-constructed info sets none of its fields here, and a null source pointer also gives
  // no transform.
  EXPECT_EQ(module.CreateCachedTransform(&none, &destination, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(module.CreateCachedTransform(nullptr, &destination, nullptr, 0, 0, 0, 0), nullptr);
}

TEST(IccModule, Md5OfBufferFollowsRfc1321) {
  uint8_t digest[16];
  ASSERT_TRUE(Codec_Md5OfBuffer(reinterpret_cast<const uint8_t*>("abc"), 3, digest));
  const uint8_t want[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                            0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(0, memcmp(digest, want, 16));
  EXPECT_FALSE(Codec_Md5OfBuffer(nullptr, 3, digest));
}

// Writes value big-endian, most significant byte first: PutWord(data, 136, 144) stores 00 00 00 90
// at bytes 136 to 139.
void PutWord(Bytes& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// An RGB input profile whose A2B0 lookup table claims a grid of 255 points on each of three
// inputs (about 100 MB of table) while the file holds a few bytes of it.
Bytes ProfileClaimingAHugeTable() {
  Bytes data(200, 0);
  PutWord(data, 8, 0x02100000);
  std::memcpy(&data[12], "scnrRGB XYZ ", 12);
  std::memcpy(&data[36], "acsp", 4);
  PutWord(data, 68, 0xF6D6);
  PutWord(data, 72, 0x10000);
  PutWord(data, 76, 0xD32D);
  PutWord(data, 128, 1);
  std::memcpy(&data[132], "A2B0", 4);
  PutWord(data, 136, 144);
  PutWord(data, 140, static_cast<uint32_t>(data.size() - 144));
  std::memcpy(&data[144], "mft2", 4);
  data[152] = 3;
  data[153] = 3;
  data[154] = 255;
  for (int i = 0; i < 3; ++i) PutWord(data, 156 + 16 * i, 0x10000);  // identity matrix
  data[192] = 0;  // two entries in each input and output table
  data[193] = 2;
  data[194] = 0;
  data[195] = 2;
  // Written last, once the buffer's length is final.
  PutWord(data, 0, static_cast<uint32_t>(data.size()));
  return data;
}

// An RGB profile of its own gamma, so that each is a profile the module has not seen.
Bytes RgbProfileWithGamma(double gamma) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes data(size);
  cmsSaveProfileToMem(profile, data.data(), &size);
  cmsCloseProfile(profile);
  return data;
}

TEST(IccModuleMemory, TableSizesAreBoundedWhateverTheProfileClaims) {
  const Bytes hostile = ProfileClaimingAHugeTable();
  const Bytes real = SrgbProfile();
  CCodec_IccModule module;
  codec_test::EngineMemoryWatch watch;
  // What lcms2 holds for a transform is engine memory, so that it can be watched and bounded:
  // its copy of the profile's bytes alone is more than the transform's record.
  CCodec_IccTransform* transform =
      module.CreateTransformToSrgb(real.data(), static_cast<uint32_t>(real.size()), 3, 0, 0);
  ASSERT_NE(transform, nullptr);
  // A peak above the profile's own size shows that lcms2's allocations pass through the watched
  // allocator.
  EXPECT_GT(watch.peak(), real.size());
  module.DestroyTransform(transform);
  // The first transform is destroyed and the peak is reset before the hostile profile is tried, so
  // the next readings measure that attempt alone.
  watch.ResetPeak();
  const size_t before = watch.held();
  EXPECT_EQ(
      module.CreateTransformToSrgb(hostile.data(), static_cast<uint32_t>(hostile.size()), 3, 0, 0),
      nullptr);
  // The header still reads as RGB even though no transform can be built from the profile.
  EXPECT_EQ(module.GetProfileColorSpace(hostile.data(), static_cast<uint32_t>(hostile.size())),
            kIccSpaceRgb);
  // 64 << 20 is 67,108,864 bytes, far below the table the profile claims, so a refused profile
  // must not allocate its table first.
  EXPECT_LT(watch.peak() - before, size_t{64} << 20);
  // A failed attempt must give back everything it took.
  EXPECT_EQ(watch.held(), before);
}

TEST(IccModuleMemory, ManyDistinctProfilesLeaveNothingBehind) {
  codec_test::EngineMemoryWatch watch;
  size_t first_peak = 0;
  size_t baseline = 0;
  for (int i = 0; i < 300; ++i) {
    // The gammas run from 1.00 to 3.99 in steps of 0.01, so no two iterations share a profile.
    const Bytes profile = RgbProfileWithGamma(1.0 + i / 100.0);
    const uint32_t size = static_cast<uint32_t>(profile.size());
    {
      // The module is scoped to this block, so its cached transform and everything lcms2 holds for
      // it are freed before the held total is read.
      CCodec_IccModule module;
      CCodec_IccTransform* plain = module.CreateTransformToSrgb(profile.data(), size, 3, 0, 0);
      ASSERT_NE(plain, nullptr) << i;
      module.DestroyTransform(plain);
      CCodec_IccProfileInfo source, srgb;
      source.color_space = kIccSpaceRgb;
      source.source_kind = 1;
      source.data = profile.data();
      source.size = size;
      srgb.color_space = kIccSpaceRgb;
      srgb.source_kind = 2;
      ASSERT_NE(module.CreateCachedTransform(&source, &srgb, nullptr, 0, 0, 0, 0), nullptr) << i;
    }
    if (i == 0) {
      // The first iteration sets both the baseline held total and the reference peak for the later
      // iterations.
      baseline = watch.held();
      first_peak = watch.peak();
      // The watch sees lcms2's memory, not only the module's own.
      EXPECT_GT(first_peak, profile.size());
    }
    // Each profile's memory is given back with its module: the total does not creep up, and no
    // profile of the same kind costs much more than the first.
    EXPECT_EQ(watch.held(), baseline) << i;
  }
  // Every profile is of the same kind, so no iteration may need more than twice the first
  // iteration's peak.
  EXPECT_LE(watch.peak(), 2 * first_peak);
}

}  // namespace

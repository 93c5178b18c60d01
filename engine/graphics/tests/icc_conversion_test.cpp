// Conversions and compositing through colour profiles, checked against lcms2 run on the same rows.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/codec_module_manager.h"
#include "codec/icc_module.h"
#include "graphics/dib_bitmap.h"
#include "graphics/dib_convert.h"
#include "graphics/graphics_module.h"
#include "graphics/postscript_codecs.h"
#include "graphics/scanline_compositor.h"
#include "simd/cpu_level.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole named profile from QX_TEST_ICC_DIR in 4096-byte chunks. The name is appended
// with no separator, so the directory must end with one. A missing file gives an empty vector,
// which SetUp turns into a failed assertion.
Bytes ReadProfile(const char* name) {
  Bytes data;
  const std::string path = std::string(QX_TEST_ICC_DIR) + name;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return data;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    data.insert(data.end(), chunk, chunk + n);
  std::fclose(file);
  return data;
}

// One transform made twice: by the engine's colour management and by lcms2 itself.
struct Pair {
  // Owned by the fixture once Make records the pair; TearDown destroys it with
  // Codec_DestroyIccTransform.
  CCodec_IccTransform* engine = nullptr;
  // The lcms2 transform built from the same profiles, freed in TearDown with cmsDeleteTransform.
  cmsHTRANSFORM reference = nullptr;
};

// SetUp installs a codec module manager on a fresh graphics module and loads three profiles.
// TearDown frees every pair Make recorded, then undoes SetUp in reverse order.
class IccConversionTest : public testing::Test {
 protected:
  void SetUp() override {
    CQX_GraphicsModule::Create();
    manager_ = CCodec_ModuleManager::Create();
    ASSERT_NE(manager_, nullptr);
    CQX_GraphicsModule::Get()->SetCodecModule(manager_);
    rgb_ = ReadProfile("a98.icc");
    cmyk_ = ReadProfile("default_cmyk.icc");
    gray_ = ReadProfile("default_gray.icc");
    ASSERT_FALSE(rgb_.empty() || cmyk_.empty() || gray_.empty()) << "ghostscript's profiles";
  }
  void TearDown() override {
    for (Pair& p : pairs_) {
      Codec_DestroyIccTransform(p.engine);
      cmsDeleteTransform(p.reference);
    }
    // Unhooked before the manager is destroyed, so the graphics module holds no pointer to a freed
    // manager.
    CQX_GraphicsModule::Get()->SetCodecModule(nullptr);
    CCodec_ModuleManager::Destroy(manager_);
    CQX_GraphicsModule::Destroy();
  }

  // Source in the engine's byte order (RGB as blue, green, red), destination as the engine asks.
  Pair Make(const Bytes& src, int src_components, const Bytes* dst, int dst_components) {
    Pair p;
    // A null destination with size 0 asks the engine for its default destination. The reference
    // pairs that case with lcms2's built-in sRGB profile, so every comparison against a null
    // destination treats the engine's default as sRGB.
    p.engine = Codec_CreateIccTransform(
        src.data(), static_cast<uint32_t>(src.size()), src_components, dst ? dst->data() : nullptr,
        dst ? static_cast<uint32_t>(dst->size()) : 0, dst_components, 0, kIccLayoutReversed, 0);
    cmsHPROFILE in = cmsOpenProfileFromMem(src.data(), static_cast<cmsUInt32Number>(src.size()));
    cmsHPROFILE out =
        dst ? cmsOpenProfileFromMem(dst->data(), static_cast<cmsUInt32Number>(dst->size()))
            : cmsCreate_sRGBProfile();
    // The layouts the codec library asks lcms2 for: input channels without a colour-space tag.
    const cmsUInt32Number in_format = src_components == 4
                                          ? CHANNELS_SH(4) | BYTES_SH(1)
                                          : CHANNELS_SH(3) | BYTES_SH(1) | DOSWAP_SH(1);
    // Above, three source components are read as blue, green, red through DOSWAP and four are read
    // in stored order. Here the destination layout follows the component count: 4 gives CMYK, 1
    // gray, anything else blue, green, red.
    const cmsUInt32Number out_format = dst_components == 4   ? TYPE_CMYK_8
                                       : dst_components == 1 ? TYPE_GRAY_8
                                                             : TYPE_BGR_8;
    p.reference = cmsCreateTransform(in, in_format, out, out_format, INTENT_PERCEPTUAL, 0);
    // lcms2 lets the profiles be closed once the transform exists, so only the two transforms need
    // freeing later.
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    EXPECT_NE(p.engine, nullptr);
    EXPECT_NE(p.reference, nullptr);
    // Recorded before returning, so TearDown frees both transforms even when a test stops early.
    // The returned copy shares the handles, so callers never free them.
    pairs_.push_back(p);
    return p;
  }

  // Fills every byte up to the pitch, padding included, with a pattern set by position and seed.
  // For i = 1, y = 0, seed 0: 37 * 13 = 481, which wraps to 225.
  static void Fill(CQX_DIBitmap* bitmap, int seed) {
    for (int y = 0; y < bitmap->GetHeight(); ++y) {
      uint8_t* row = bitmap->GetScanline(y);
      for (int i = 0; i < bitmap->GetPitch(); ++i)
        row[i] = static_cast<uint8_t>((i * 37 + y * 91 + seed) * 13);
    }
  }

  CCodec_ModuleManager* manager_ = nullptr;
  Bytes rgb_, cmyk_, gray_;
  std::vector<Pair> pairs_;
};

// Twenty-three three-byte pixels make 69 bytes, so such rows do not end on a four-byte boundary.
constexpr int kW = 23;
constexpr int kH = 5;

// Each case converts a filled source with ConvertedCopy through the engine transform. Every pixel
// is compared with lcms2 applied to the same source bytes.
TEST_F(IccConversionTest, ConversionsMatchLcmsRowByRow) {
  const Pair to_srgb = Make(rgb_, 3, nullptr, 3);
  const Pair cmyk_to_srgb = Make(cmyk_, 4, nullptr, 3);
  const Pair to_gray = Make(rgb_, 3, &gray_, 1);
  const Pair to_cmyk = Make(rgb_, 3, &cmyk_, 4);
  struct Case {
    const char* name;
    int src_format, dest_format;
    Pair pair;
    // src_Bpp steps through the source, and out_Bpp is how many bytes lcms2 writes and are
    // compared. dest_Bpp steps through the converted copy, so a fourth destination byte beyond
    // out_Bpp is never compared.
    int src_Bpp, out_Bpp, dest_Bpp;
  } cases[] = {
      {"Rgb to Rgb", QX_DIB_Rgb, QX_DIB_Rgb, to_srgb, 3, 3, 3},
      {"Argb to Rgb32", QX_DIB_Argb, QX_DIB_Rgb32, to_srgb, 4, 3, 4},
      {"Rgb32 to Rgb", QX_DIB_Rgb32, QX_DIB_Rgb, to_srgb, 4, 3, 3},
      {"Cmyk to Rgb", QX_DIB_Cmyk, QX_DIB_Rgb, cmyk_to_srgb, 4, 3, 3},
      {"Cmyk to Argb", QX_DIB_Cmyk, QX_DIB_Argb, cmyk_to_srgb, 4, 3, 4},
      {"Rgb to gray mask", QX_DIB_Rgb, QX_DIB_ByteMask, to_gray, 3, 1, 1},
      {"Rgb to Cmyk", QX_DIB_Rgb, QX_DIB_Cmyk, to_cmyk, 3, 4, 4},
      {"Rgb32 to Cmyk", QX_DIB_Rgb32, QX_DIB_Cmyk, to_cmyk, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQX_DIBitmap source;
    ASSERT_TRUE(source.Create(kW, kH, c.src_format));
    // The format value doubles as the seed, so each case gets a different pattern.
    Fill(&source, c.src_format);
    CQX_DIBitmap* converted = source.ConvertedCopy(c.dest_format, nullptr, c.pair.engine);
    ASSERT_NE(converted, nullptr);
    for (int y = 0; y < kH; ++y) {
      // Room for four bytes per pixel, the most any case's out_Bpp needs.
      uint8_t expected[kW * 4];
      // One pixel per call, because the source stride can exceed what the input layout reads: an
      // Rgb32 or Argb pixel is 4 bytes, of which the three-channel layout takes the first 3.
      for (int x = 0; x < kW; ++x)
        cmsDoTransform(c.pair.reference, source.GetScanline(y) + x * c.src_Bpp,
                       expected + x * c.out_Bpp, 1);
      const uint8_t* got = converted->GetScanline(y);
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(std::memcmp(got + x * c.dest_Bpp, expected + x * c.out_Bpp,
                              static_cast<size_t>(c.out_Bpp)),
                  0)
            << "pixel " << x << ", row " << y << ": " << static_cast<int>(got[x * c.dest_Bpp])
            << "," << static_cast<int>(got[x * c.dest_Bpp + 1]) << ","
            << static_cast<int>(got[x * c.dest_Bpp + 2]) << " vs "
            << static_cast<int>(expected[x * c.out_Bpp]) << ","
            << static_cast<int>(expected[x * c.out_Bpp + 1]) << ","
            << static_cast<int>(expected[x * c.out_Bpp + 2]);
    }
    // ConvertedCopy hands back a new bitmap that the caller deletes.
    delete converted;
  }
}

// Converting an 8-bit indexed source to Rgb must give each pixel's palette entry translated by the
// profile. Converting it to 8bppCmyk keeps the indices and translates the palette instead.
TEST_F(IccConversionTest, PaletteEntriesGoThroughTheProfile) {
  const Pair to_srgb = Make(rgb_, 3, nullptr, 3);
  const Pair to_cmyk = Make(rgb_, 3, &cmyk_, 4);
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(kW, kH, QX_DIB_8bppRgb));
  Fill(&source, 3);
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x3A5C17u & 0xFFFFFF);
  source.CopyPalette(palette, 256);

  CQX_DIBitmap* rgb = source.ConvertedCopy(QX_DIB_Rgb, nullptr, to_srgb.engine);
  ASSERT_NE(rgb, nullptr);
  CQX_DIBitmap* indexed_cmyk = source.ConvertedCopy(QX_DIB_8bppCmyk, nullptr, to_cmyk.engine);
  ASSERT_NE(indexed_cmyk, nullptr);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int index = source.GetScanline(y)[x];
      uint8_t bgr[3];
      // lcms2 reads the entry's first three bytes in memory. On a little-endian machine those are
      // blue, green, red, the order DOSWAP expects.
      cmsDoTransform(to_srgb.reference, &palette[index], bgr, 1);
      ASSERT_EQ(std::memcmp(rgb->GetScanline(y) + 3 * x, bgr, 3), 0);
      EXPECT_EQ(indexed_cmyk->GetScanline(y)[x], index);
    }
  }
  uint8_t cmyk[4];
  cmsDoTransform(to_cmyk.reference, &palette[77], cmyk, 1);
  // Entry 77 must hold the lcms2 result packed as C, M, Y, K from the high byte down.
  EXPECT_EQ(indexed_cmyk->GetPalette()[77], static_cast<uint32_t>(cmyk[0]) << 24 |
                                                static_cast<uint32_t>(cmyk[1]) << 16 |
                                                static_cast<uint32_t>(cmyk[2]) << 8 | cmyk[3]);
  delete rgb;
  delete indexed_cmyk;
}

// A copy of `source` translated by lcms2, keeping its alpha: compositing it without a profile is
// what compositing the source through the profile must give.
CQX_DIBitmap* TranslatedByLcms(const CQX_DIBitmap& source, cmsHTRANSFORM reference, int format,
                               int src_Bpp, int out_Bpp, int dest_Bpp) {
  // The caller deletes the copy. Each pixel is translated alone, so src_Bpp and dest_Bpp may
  // differ from the bytes lcms2 reads and writes.
  CQX_DIBitmap* out = QX_NewDIBitmap(source.GetWidth(), source.GetHeight(), format);
  for (int y = 0; y < source.GetHeight(); ++y) {
    for (int x = 0; x < source.GetWidth(); ++x) {
      const uint8_t* s = source.GetScanline(y) + x * src_Bpp;
      uint8_t* d = out->GetScanline(y) + x * dest_Bpp;
      // Zeroed so that a one-byte gray result leaves zeros in the bytes lcms2 does not write.
      uint8_t pixel[4] = {};
      cmsDoTransform(reference, s, pixel, 1);
      if (out_Bpp == 1) pixel[1] = pixel[2] = pixel[0];  // gray as equal blue, green, red
      // Gray fills three bytes; otherwise out_Bpp bytes go in. A four-byte destination pixel with
      // a three-byte result keeps its fourth byte as allocated unless the next line sets it.
      std::memcpy(d, pixel, out_Bpp == 1 ? 3 : static_cast<size_t>(out_Bpp));
      // Only an Argb source copied into an Argb bitmap carries per-pixel alpha in the fourth byte.
      if (source.GetFormat() == QX_DIB_Argb && format == QX_DIB_Argb) d[3] = s[3];
    }
  }
  // A separate alpha mask, when the source has one, is copied whole.
  if (source.GetAlphaMask()) out->CopyAlphaMaskFrom(source.GetAlphaMask());
  return out;
}

// Each case composites a source through the engine transform onto one destination. It composites
// the lcms2-translated copy, with no transform, onto an identical destination. The two must match
// byte for byte across the whole pitch.
TEST_F(IccConversionTest, CompositingThroughAProfileEqualsCompositingTranslatedPixels) {
  const Pair to_srgb = Make(rgb_, 3, nullptr, 3);
  const Pair cmyk_to_srgb = Make(cmyk_, 4, nullptr, 3);
  const Pair to_cmyk = Make(rgb_, 3, &cmyk_, 4);
  const Pair to_gray = Make(rgb_, 3, &gray_, 1);
  struct Case {
    const char* name;
    int src_format, dest_format;
    Pair pair;
    int reference_format, src_Bpp, out_Bpp, ref_Bpp;
    // reference_format is the translated copy's format and ref_Bpp its pixel stride. A gray result
    // (out_Bpp 1) is spread over three colour bytes by TranslatedByLcms, so the copy stays a
    // colour bitmap.
    int blend;
  } cases[] = {
      {"Argb onto Rgb", QX_DIB_Argb, QX_DIB_Rgb, to_srgb, QX_DIB_Argb, 4, 3, 4, 0},
      {"Argb onto Argb, multiply", QX_DIB_Argb, QX_DIB_Argb, to_srgb, QX_DIB_Argb, 4, 3, 4, 3},
      {"Rgb onto Rgb32", QX_DIB_Rgb, QX_DIB_Rgb32, to_srgb, QX_DIB_Rgb, 3, 3, 3, 0},
      {"Rgb32 onto Argb", QX_DIB_Rgb32, QX_DIB_Argb, to_srgb, QX_DIB_Rgb, 4, 3, 3, 0},
      {"Cmyk onto Rgb", QX_DIB_Cmyk, QX_DIB_Rgb, cmyk_to_srgb, QX_DIB_Rgb, 4, 3, 3, 0},
      {"Rgb onto Cmyk", QX_DIB_Rgb, QX_DIB_Cmyk, to_cmyk, QX_DIB_Cmyk, 3, 4, 4, 0},
      {"Argb onto Cmyk", QX_DIB_Argb, QX_DIB_Cmyk, to_cmyk, QX_DIB_Cmyk, 4, 4, 4, 0},
      {"Argb onto gray", QX_DIB_Argb, QX_DIB_8bppRgb, to_gray, QX_DIB_Argb, 4, 1, 4, 0},
      {"Rgb onto gray", QX_DIB_Rgb, QX_DIB_8bppRgb, to_gray, QX_DIB_Rgb, 3, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQX_DIBitmap source;
    ASSERT_TRUE(source.Create(kW, kH, c.src_format));
    Fill(&source, 7);
    CQX_DIBitmap* reference_source = TranslatedByLcms(source, c.pair.reference, c.reference_format,
                                                      c.src_Bpp, c.out_Bpp, c.ref_Bpp);
    // The first copy is discarded and rebuilt as Cmyka with four-byte pixels. Each mask byte comes
    // from byte 4 * x + 3 of the source row.
    if (c.reference_format == QX_DIB_Cmyk && c.src_format == QX_DIB_Argb) {
      // The reference carries the source alpha as its own alpha mask.
      delete reference_source;
      reference_source = TranslatedByLcms(source, c.pair.reference, QX_DIB_Cmyka, 4, 4, 4);
      ASSERT_TRUE(reference_source->CreateAlphaMask());
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          reference_source->GetAlphaMask()->GetScanline(y)[x] = source.GetScanline(y)[4 * x + 3];
    }
    CQX_DIBitmap through, expected;
    ASSERT_TRUE(through.Create(kW, kH, c.dest_format));
    ASSERT_TRUE(expected.Create(kW, kH, c.dest_format));
    // Same seed for both, so any byte the compositing leaves alone matches too.
    Fill(&through, 11);
    Fill(&expected, 11);
    ASSERT_TRUE(through.CompositeBitmap(0, 0, kW, kH, &source, 0, 0, c.blend, nullptr, false,
                                        c.pair.engine));
    ASSERT_TRUE(expected.CompositeBitmap(0, 0, kW, kH, reference_source, 0, 0, c.blend, nullptr,
                                         false, nullptr));
    // The full pitch is compared, so padding bytes must end up alike in both destinations.
    for (int y = 0; y < kH; ++y)
      ASSERT_EQ(std::memcmp(through.GetScanline(y), expected.GetScanline(y),
                            static_cast<size_t>(through.GetPitch())),
                0)
          << "row " << y;
    delete reference_source;
  }
}

// A mask's colour and an indexed source's palette both go through the profile. Compositing them
// with the transform must equal compositing pre-translated values without it.
TEST_F(IccConversionTest, MaskColoursAndPalettesAreTranslatedOnce) {
  const Pair to_srgb = Make(rgb_, 3, nullptr, 3);
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(kW, kH, QX_DIB_ByteMask));
  Fill(&mask, 5);
  const uint32_t color = 0xC0336699;
  uint8_t bgr[3];
  // lcms2 reads the colour's low three bytes, 0x99, 0x66, 0x33 on a little-endian machine, as
  // blue, green, red.
  cmsDoTransform(to_srgb.reference, &color, bgr, 1);
  // The alpha byte 0xC0 is kept, and the translated red, green, blue are repacked into the same
  // positions.
  const uint32_t translated = 0xC0000000u | static_cast<uint32_t>(bgr[2]) << 16 |
                              static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
  CQX_DIBitmap through, expected;
  ASSERT_TRUE(through.Create(kW, kH, QX_DIB_Rgb));
  ASSERT_TRUE(expected.Create(kW, kH, QX_DIB_Rgb));
  Fill(&through, 2);
  Fill(&expected, 2);
  ASSERT_TRUE(through.CompositeMask(0, 0, kW, kH, &mask, color, 0, 0, 0, nullptr, false, 0,
                                    to_srgb.engine));
  ASSERT_TRUE(
      expected.CompositeMask(0, 0, kW, kH, &mask, translated, 0, 0, 0, nullptr, false, 0, nullptr));
  // Only the kW * 3 pixel bytes are compared, not row padding.
  for (int y = 0; y < kH; ++y)
    ASSERT_EQ(std::memcmp(through.GetScanline(y), expected.GetScanline(y), kW * 3), 0);

  CQX_DIBitmap indexed;
  ASSERT_TRUE(indexed.Create(kW, kH, QX_DIB_8bppRgb));
  Fill(&indexed, 9);
  uint32_t palette[256], palette_translated[256];
  for (int i = 0; i < 256; ++i) {
    palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x1B3D59u & 0xFFFFFF);
    cmsDoTransform(to_srgb.reference, &palette[i], bgr, 1);
    palette_translated[i] = 0xFF000000u | static_cast<uint32_t>(bgr[2]) << 16 |
                            static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
  }
  indexed.CopyPalette(palette, 256);
  CQX_DIBitmap reference_indexed;
  ASSERT_TRUE(reference_indexed.Create(kW, kH, QX_DIB_8bppRgb));
  // Same indices as the source; only the palette differs, being pre-translated.
  for (int y = 0; y < kH; ++y)
    std::memcpy(reference_indexed.GetScanline(y), indexed.GetScanline(y), kW);
  reference_indexed.CopyPalette(palette_translated, 256);
  // Composited onto the result of the mask step, so this check covers both steps in turn.
  ASSERT_TRUE(
      through.CompositeBitmap(0, 0, kW, kH, &indexed, 0, 0, 0, nullptr, false, to_srgb.engine));
  ASSERT_TRUE(
      expected.CompositeBitmap(0, 0, kW, kH, &reference_indexed, 0, 0, 0, nullptr, false, nullptr));
  for (int y = 0; y < kH; ++y)
    ASSERT_EQ(std::memcmp(through.GetScanline(y), expected.GetScanline(y), kW * 3), 0);
}

// With the codec module unset, ConvertedCopy must copy the pixels unchanged even when handed a
// transform.
TEST_F(IccConversionTest, WithoutColourManagementTheTransformIsIgnored) {
  const Pair to_srgb = Make(rgb_, 3, nullptr, 3);
  CQX_DIBitmap source;
  ASSERT_TRUE(source.Create(kW, kH, QX_DIB_Rgb));
  Fill(&source, 1);
  CQX_GraphicsModule::Get()->SetCodecModule(nullptr);
  CQX_DIBitmap* copy = source.ConvertedCopy(QX_DIB_Rgb, nullptr, to_srgb.engine);
  ASSERT_NE(copy, nullptr);
  for (int y = 0; y < kH; ++y)
    EXPECT_EQ(std::memcmp(copy->GetScanline(y), source.GetScanline(y), kW * 3), 0);
  delete copy;
  CQX_GraphicsModule::Get()->SetCodecModule(manager_);
}

// Wide rows through a profile: the vectorised compositors that translate the source themselves
// must give the members' bytes, and must really have been asked for.
int g_vectors_made = 0;
// Set to make CountingMaker refuse every context, so compositing must run with no vector context.
bool g_refuse_vectors = false;
// The maker installed before CountingMaker, as returned by QX_SetVectorCompositorMaker; every
// request that is not refused goes to it.
QX_VectorCompositorMaker g_real_maker = nullptr;
// Counts only contexts actually made whose index lies from 15 to 17. Requests with other indices
// pass through uncounted.
CQXHAL_SIMDContext* CountingMaker(int index, int blend, int width, int src_Bpp, int dest_Bpp,
                                  void* icc) {
  if (g_refuse_vectors) return nullptr;
  CQXHAL_SIMDContext* c = g_real_maker(index, blend, width, src_Bpp, dest_Bpp, icc);
  if (c && index >= 15 && index <= 17) ++g_vectors_made;
  return c;
}

// Each case composites 700-pixel rows through the profile twice onto identical destinations. The
// first pass lets vector contexts be made and the second refuses them, and both must give the same
// pixel and alpha-mask bytes.
TEST_F(IccConversionTest, WideTranslatedRowsMatchWithAndWithoutVectors) {
  const Pair to_srgb = Make(rgb_, 3, nullptr, 3);
  g_real_maker = QX_SetVectorCompositorMaker(CountingMaker);
  struct Case {
    const char* name;
    int src_format, dest_format, blend;
  } cases[] = {
      {"Argb onto Rgba", QX_DIB_Argb, QX_DIB_Rgba, 0},
      {"Argb onto Rgba, screen", QX_DIB_Argb, QX_DIB_Rgba, 2},
      {"Argb onto Rgb", QX_DIB_Argb, QX_DIB_Rgb, 0},
      {"Argb onto Rgb32, multiply", QX_DIB_Argb, QX_DIB_Rgb32, 1},
      {"Argb onto Rgb, hue", QX_DIB_Argb, QX_DIB_Rgb, 21},
      {"Rgb onto Argb", QX_DIB_Rgb, QX_DIB_Argb, 0},
  };
  constexpr int kWide = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQX_DIBitmap source;
    ASSERT_TRUE(source.Create(kWide, 2, c.src_format));
    Fill(&source, 5);
    CQX_DIBitmap fast, plain;
    ASSERT_TRUE(fast.Create(kWide, 2, c.dest_format));
    ASSERT_TRUE(plain.Create(kWide, 2, c.dest_format));
    // Rgba destinations carry a separate alpha mask, filled the same in both so it can be compared
    // too.
    if (c.dest_format == QX_DIB_Rgba) {
      ASSERT_TRUE(fast.CreateAlphaMask());
      ASSERT_TRUE(plain.CreateAlphaMask());
      Fill(fast.GetAlphaMask(), 3);
      Fill(plain.GetAlphaMask(), 3);
    }
    Fill(&fast, 9);
    Fill(&plain, 9);
    g_vectors_made = 0;
    g_refuse_vectors = false;
    ASSERT_TRUE(fast.CompositeBitmap(0, 0, kWide, 2, &source, 0, 0, c.blend, nullptr, false,
                                     to_srgb.engine));
    // Checked only where the CPU level is at least 64 and the source is Argb; there exactly one
    // counted context must have been made.
    if (QXHAL_CpuLevelAtLeast(64) && c.src_format == QX_DIB_Argb) {
      EXPECT_EQ(g_vectors_made, 1);
    }
    g_refuse_vectors = true;
    ASSERT_TRUE(plain.CompositeBitmap(0, 0, kWide, 2, &source, 0, 0, c.blend, nullptr, false,
                                      to_srgb.engine));
    for (int y = 0; y < 2; ++y) {
      ASSERT_EQ(std::memcmp(fast.GetScanline(y), plain.GetScanline(y),
                            static_cast<size_t>(fast.GetPitch())),
                0)
          << "row " << y;
      if (fast.GetAlphaMask()) {
        ASSERT_EQ(std::memcmp(fast.GetAlphaMask()->GetScanline(y),
                              plain.GetAlphaMask()->GetScanline(y), kWide),
                  0)
            << "alpha row " << y;
      }
    }
  }
  QX_SetVectorCompositorMaker(nullptr);
}

// The PostScript writer sends a CMYK colour through the profile before writing it.
TEST_F(IccConversionTest, PostScriptColoursGoThroughTheProfile) {
  // QX_PSTranslateColor rewrites the four bytes in place, and its first three must equal lcms2's
  // blue, green, red output. The cases cover no ink, a single full ink and mixed values.
  const Pair cmyk_to_srgb = Make(cmyk_, 4, nullptr, 3);
  const uint8_t colours[][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 255, 32}, {10, 20, 30, 250}};
  for (const auto& cmyk : colours) {
    uint8_t engine[4];
    std::memcpy(engine, cmyk, 4);
    ASSERT_TRUE(QX_PSTranslateColor(cmyk_to_srgb.engine, engine));
    uint8_t reference[3];
    cmsDoTransform(cmyk_to_srgb.reference, cmyk, reference, 1);
    EXPECT_EQ(std::vector<uint8_t>(engine, engine + 3),
              std::vector<uint8_t>(reference, reference + 3));
  }
}

}  // namespace

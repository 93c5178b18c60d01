/*
 * Tests the compositing entry points CompositeBitmap and CompositeMask of CQX_DIBitmap, along with
 * CQX_RowCompositor and the vector-compositor chooser. Each test builds small bitmaps, fills them
 * with known bytes and checks the pixels that result. Fill and Pixel treat a pixel as bpp/8 bytes
 * from the start of its scanline, so they suit only byte-aligned formats. Several tests compare
 * against results computed another way: a direct row-function call, the CMYK and gray helpers, or
 * reference tables loaded through LoadFromRgba. Pixels are stored blue first, so a colour such as
 * 0xFF102030 appears as the bytes 0x30, 0x20, 0x10.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/blend_mode.h"
#include "graphics/dib_bitmap.h"
#include "graphics/dib_convert.h"
#include "graphics/scanline_compositor.h"

namespace {

// Writes the listed bytes at the start of every pixel. Bytes past the end of the list are left as
// they were, and a list longer than bpp/8 would run into the next pixel.
void Fill(CQX_DIBitmap& bitmap, std::initializer_list<uint8_t> pixel) {
  const int bpp = bitmap.GetBPP() / 8;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      int c = 0;
      for (uint8_t v : pixel) row[x * bpp + c++] = v;
    }
  }
}

// Copies the bpp/8 bytes of pixel (x, y) so whole pixels can be compared as vectors. There is no
// bounds check, so callers must pass in-range coordinates.
std::vector<uint8_t> Pixel(const CQX_DIBitmap& bitmap, int x, int y) {
  const int bpp = bitmap.GetBPP() / 8;
  const uint8_t* p = bitmap.GetScanline(y) + x * bpp;
  return std::vector<uint8_t>(p, p + bpp);
}

TEST(DibCompositeTest, ArgbIconOverRgbBlendsByAlpha) {
  CQX_DIBitmap dest, icon;
  ASSERT_TRUE(dest.Create(3, 2, QX_DIB_Rgb));
  ASSERT_TRUE(icon.Create(2, 2, QX_DIB_Argb));
  Fill(dest, {100, 100, 100});
  Fill(icon, {200, 0, 255, 128});
  // Placed at x = 1, the icon covers columns 1 and 2. Blue is (100 x 127 + 200 x 128) / 255 =
  // 38300 / 255, truncated to 150. Red is (12700 + 255 x 128) / 255 = 45340 / 255, truncated to
  // 177.
  ASSERT_TRUE(dest.CompositeBitmap(1, 0, 2, 2, &icon, 0, 0, 0, nullptr, false, nullptr));
  // merge(100, s, 128) = (100 x 127 + s x 128) / 255.
  EXPECT_EQ(Pixel(dest, 1, 1), (std::vector<uint8_t>{150, 49, 177}));
  // Column 0 lies to the left of the icon and keeps its fill.
  EXPECT_EQ(Pixel(dest, 0, 1), (std::vector<uint8_t>{100, 100, 100}));

  CQX_RowCompositor normal, multiply;
  // The two compositors take the same formats and width and differ only in the blend argument. The
  // test pins the case code each one picks, so any change in case selection shows up here.
  ASSERT_TRUE(normal.Init(QX_DIB_Rgb, QX_DIB_Argb, 2, nullptr, 0, 0, false, false, 0, nullptr));
  ASSERT_TRUE(multiply.Init(QX_DIB_Rgb, QX_DIB_Argb, 2, nullptr, 0, QX_BLEND_MULTIPLY, false, false,
                            0, nullptr));
  EXPECT_EQ(normal.GetCaseCode(), 6);
  EXPECT_EQ(multiply.GetCaseCode(), 2);

  // Multiply with alpha 255: the product of the channels.
  Fill(dest, {100, 200, 50});
  // With full alpha only the blend is left, and each channel becomes dest x src / 255. For
  // example, 100 x 128 / 255 = 50.19 truncates to 50, 200 x 255 / 255 = 200, and 50 x 0 = 0.
  Fill(icon, {128, 255, 0, 255});
  ASSERT_TRUE(
      dest.CompositeBitmap(0, 0, 3, 2, &icon, 0, 0, QX_BLEND_MULTIPLY, nullptr, false, nullptr));
  EXPECT_EQ(Pixel(dest, 0, 0), (std::vector<uint8_t>{50, 200, 0}));
  // The rectangle is 3 pixels wide but the icon only 2, so column 2 lies beyond the source and
  // keeps its fill.
  EXPECT_EQ(Pixel(dest, 2, 0), (std::vector<uint8_t>{100, 200, 50}));
}

TEST(DibCompositeTest, RefusalsAndEmptyRectangles) {
  CQX_DIBitmap dest, argb, mask, bits;
  ASSERT_TRUE(dest.Create(4, 4, QX_DIB_Rgb));
  ASSERT_TRUE(argb.Create(2, 2, QX_DIB_Argb));
  ASSERT_TRUE(mask.Create(2, 2, QX_DIB_ByteMask));
  ASSERT_TRUE(bits.Create(4, 4, QX_DIB_1bppRgb));
  Fill(dest, {1, 2, 3});
  Fill(argb, {9, 9, 9, 255});
  // A byte mask is not accepted as a CompositeBitmap source, an Argb bitmap is not accepted as the
  // mask of CompositeMask, and a 1-bit destination refuses any source.
  EXPECT_FALSE(dest.CompositeBitmap(0, 0, 2, 2, &mask, 0, 0, 0, nullptr, false, nullptr));
  EXPECT_FALSE(
      dest.CompositeMask(0, 0, 2, 2, &argb, 0xFF000000, 0, 0, 0, nullptr, false, 0, nullptr));
  EXPECT_FALSE(bits.CompositeBitmap(0, 0, 2, 2, &argb, 0, 0, 0, nullptr, false, nullptr));
  // Entirely outside the destination, or beyond the source: nothing happens, and that is fine.
  EXPECT_TRUE(dest.CompositeBitmap(10, 10, 2, 2, &argb, 0, 0, 0, nullptr, false, nullptr));
  // Source origin (5, 5) lies beyond the 2x2 source, so nothing is left after clipping. As with
  // the off-destination case, the call returns true.
  EXPECT_TRUE(dest.CompositeBitmap(0, 0, 2, 2, &argb, 5, 5, 0, nullptr, false, nullptr));
  // A colour whose alpha is 0 draws nothing.
  std::memset(mask.GetBuffer(), 255, static_cast<size_t>(mask.GetPitch()) * 2);
  EXPECT_TRUE(
      dest.CompositeMask(0, 0, 2, 2, &mask, 0x00FFFFFF, 0, 0, 0, nullptr, false, 0, nullptr));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(dest, x, y), (std::vector<uint8_t>{1, 2, 3}));

  // RGB onto CMYK needs a colour transform.
  CQX_DIBitmap cmyk;
  ASSERT_TRUE(cmyk.Create(2, 2, QX_DIB_Cmyk));
  EXPECT_FALSE(cmyk.CompositeBitmap(0, 0, 2, 2, &argb, 0, 0, 0, nullptr, false, nullptr));
  // The mask path is held to the same rule as the bitmap path: an RGB colour onto CMYK fails as
  // well.
  EXPECT_FALSE(
      cmyk.CompositeMask(0, 0, 2, 2, &mask, 0xFF102030, 0, 0, 0, nullptr, false, 0, nullptr));
}

// A destination whose alpha should live in a separate mask but has none is refused rather than
// stepped as 4-byte pixels.
TEST(DibCompositeTest, MissingAlphaMaskIsRefused) {
  CQX_DIBitmap dest, src;
  ASSERT_TRUE(dest.Create(2, 2, QX_DIB_Rgba));
  ASSERT_TRUE(src.Create(2, 2, QX_DIB_Rgba));
  // With both alpha masks present the Rgba-to-Rgba call succeeds, so the refusals below come only
  // from the removed masks.
  ASSERT_TRUE(dest.CompositeBitmap(0, 0, 2, 2, &src, 0, 0, 0, nullptr, false, nullptr));
  // Deletes the mask and clears the pointer, leaving the source in Rgba format with no alpha
  // storage.
  delete src.alpha_mask;
  src.alpha_mask = nullptr;
  EXPECT_FALSE(dest.CompositeBitmap(0, 0, 2, 2, &src, 0, 0, 0, nullptr, false, nullptr));
  // Now the destination lacks its mask, and an Rgb source is used so the source side cannot be the
  // cause of the refusal.
  delete dest.alpha_mask;
  dest.alpha_mask = nullptr;
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 2, QX_DIB_Rgb));
  EXPECT_FALSE(dest.CompositeBitmap(0, 0, 2, 2, &rgb, 0, 0, 0, nullptr, false, nullptr));
}

TEST(DibCompositeTest, ClipMaskGivesEachRowItsCoverage) {
  CQX_DIBitmap dest, src;
  // A white source over a black destination of the same size, so each result channel equals the
  // coverage applied.
  ASSERT_TRUE(dest.Create(4, 3, QX_DIB_Rgb));
  ASSERT_TRUE(src.Create(4, 3, QX_DIB_Rgb));
  Fill(dest, {0, 0, 0});
  Fill(src, {255, 255, 255});
  CQX_ClipRegion clip;
  clip.kind = CQX_ClipRegion::kMask;
  // The box spans columns 1 to 2 and rows 1 to 2, matching the 2x2 mask below. Pixels outside the
  // box get zero coverage, as (0, 0) and (3, 2) show.
  clip.box = {1, 1, 3, 3};
  // The mask is handed to clip.mask through CQX_CountedBitmapRef, and the test never deletes it.
  CQX_CountedBitmap* mask = new CQX_CountedBitmap;
  ASSERT_TRUE(mask->Create(2, 2, QX_DIB_ByteMask));
  mask->GetScanline(0)[0] = 0;
  mask->GetScanline(0)[1] = 128;
  mask->GetScanline(1)[0] = 255;
  mask->GetScanline(1)[1] = 64;
  clip.mask = CQX_CountedBitmapRef(mask);
  ASSERT_TRUE(dest.CompositeBitmap(0, 0, 4, 3, &src, 0, 0, 0, &clip, false, nullptr));
  EXPECT_EQ(Pixel(dest, 0, 0)[0], 0);
  EXPECT_EQ(Pixel(dest, 3, 2)[0], 0);
  // Mask row 0 maps to destination row 1 and mask column 0 to destination column 1. So (1, 1)
  // reads coverage 0, (2, 1) reads 128, (1, 2) reads 255 and (2, 2) reads 64.
  EXPECT_EQ(Pixel(dest, 1, 1)[0], 0);
  EXPECT_EQ(Pixel(dest, 2, 1)[0], 128);
  EXPECT_EQ(Pixel(dest, 1, 2)[0], 255);
  EXPECT_EQ(Pixel(dest, 2, 2)[0], 64);

  // A mask smaller than its box would be read past its end: refused.
  clip.box = {0, 0, 4, 3};
  // The box is now 4x3 while the mask stays 2x2.
  EXPECT_FALSE(dest.CompositeBitmap(0, 0, 4, 3, &src, 0, 0, 0, &clip, false, nullptr));
}

// Rows of 640 pixels would take a vectorised compositor; without one they take the members.
TEST(DibCompositeTest, WideRowsTakeTheMembersWithoutAVectorCompositor) {
  // The widths 639 and 640 sit on either side of that threshold, and both must match the scalar
  // row function byte for byte.
  for (int width : {639, 640}) {
    CQX_DIBitmap dest, src;
    ASSERT_TRUE(dest.Create(width, 1, QX_DIB_Rgb));
    ASSERT_TRUE(src.Create(width, 1, QX_DIB_Argb));
    std::vector<uint8_t> want(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
      // The uint8_t cast wraps the byte values, giving varied colours and, in the source, varied
      // alphas along the row.
      for (int c = 0; c < 3; ++c) dest.GetScanline(0)[3 * x + c] = static_cast<uint8_t>(x * 7 + c);
      for (int c = 0; c < 4; ++c)
        src.GetScanline(0)[4 * x + c] = static_cast<uint8_t>(x * 13 + c * 50);
    }
    // The expected row is a copy of the destination composited by QX_CompositeRow_Argb2Rgb_NoBlend
    // before CompositeBitmap runs on the bitmap itself.
    std::memcpy(want.data(), dest.GetScanline(0), want.size());
    QX_RowArgs a;
    a.dest = want.data();
    a.src = src.GetScanline(0);
    a.width = width;
    QX_CompositeRow_Argb2Rgb_NoBlend(a);
    ASSERT_TRUE(dest.CompositeBitmap(0, 0, width, 1, &src, 0, 0, 0, nullptr, false, nullptr));
    EXPECT_EQ(0, std::memcmp(want.data(), dest.GetScanline(0), want.size())) << width;
  }
}

TEST(DibCompositeTest, VectorCompositorChoice) {
  // Each row gives the case code, the destination and source formats, the source and destination
  // mask flags and the bpp passed in. It then gives the index and the source bytes per pixel that
  // the chooser must return.
  struct Case {
    int code, dest, src;
    bool src_mask, dest_mask;
    int bpp;
    int index, want_bpp;
  } cases[] = {
      {6, QX_DIB_Rgb, QX_DIB_Argb, false, false, 4, 9, 4},
      {0, QX_DIB_Argb, QX_DIB_Argb, false, false, 4, 1, 4},
      {5, QX_DIB_Argb, QX_DIB_Rgb, false, false, 3, -1, 3},
      {7, QX_DIB_Rgb, QX_DIB_Rgb, false, false, 3, -1, 3},
      {15, QX_DIB_Rgb, QX_DIB_Rgb, false, false, 3, 14, 3},
      {0, QX_DIB_ByteMask, QX_DIB_Argb, false, false, 4, 3, 4},
      {0, QX_DIB_ByteMask, QX_DIB_Rgba, true, false, 3, 4, 3},
      {0, QX_DIB_ByteMask, QX_DIB_Rgb, false, false, 3, 5, 3},
      {0, QX_DIB_8bppRgba, QX_DIB_Argb, false, true, 4, 27, 4},
      {0, QX_DIB_8bppRgb, QX_DIB_Argb, false, false, 4, 28, 4},
      {0, QX_DIB_8bppRgba, QX_DIB_Rgb, false, true, 3, 29, 3},
      {0, QX_DIB_8bppRgb, QX_DIB_Rgb, false, false, 3, 30, 3},
      {64, QX_DIB_Rgba, QX_DIB_Rgba, true, false, 3, 1, 4},
      {64, QX_DIB_Rgba, QX_DIB_Argb, false, true, 4, 15, 4},
      {66, QX_DIB_Rgb, QX_DIB_Rgba, true, false, 3, 11, 3},
      {70, QX_DIB_Rgb, QX_DIB_Argb, false, false, 4, 17, 4},
      {65, QX_DIB_Argb, QX_DIB_Rgb32, false, false, 4, 6, 3},
      {16, QX_DIB_Argb, QX_DIB_Cmyka, true, false, 4, -1, 4},
  };
  // Some rows expect a src_Bpp different from the bpp passed in. For example, code 64 with bpp 3
  // returns 4, and code 65 with bpp 4 returns 3.
  for (const Case& c : cases) {
    const QX_VectorChoice choice =
        QX_ChooseVectorCompositor(c.code, c.dest, c.src, c.src_mask, c.dest_mask, c.bpp);
    EXPECT_EQ(choice.index, c.index) << "code " << c.code << " dest " << c.dest;
    EXPECT_EQ(choice.src_Bpp, c.want_bpp) << "code " << c.code << " dest " << c.dest;
  }
}

TEST(DibCompositeTest, PalettedSources) {
  // A paletted source onto a mask destination covers every pixel, with no palette table.
  CQX_DIBitmap mask_dest, pal;
  ASSERT_TRUE(mask_dest.Create(3, 1, QX_DIB_ByteMask));
  ASSERT_TRUE(pal.Create(3, 1, QX_DIB_8bppRgb));
  // The source pixels are never written here, yet every destination byte must still become 255.
  ASSERT_TRUE(mask_dest.CompositeBitmap(0, 0, 3, 1, &pal, 0, 0, 0, nullptr, false, nullptr));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(mask_dest.GetScanline(0)[x], 255);

  // Onto RGB a Multiply blend composites as Normal.
  pal.SetPaletteEntry(7, 0xFF102030);
  pal.GetScanline(0)[0] = 7;
  pal.GetScanline(0)[1] = 7;
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(2, 1, QX_DIB_Rgb));
  Fill(rgb, {200, 200, 200});
  ASSERT_TRUE(
      rgb.CompositeBitmap(0, 0, 2, 1, &pal, 1, 0, QX_BLEND_MULTIPLY, nullptr, false, nullptr));
  EXPECT_EQ(Pixel(rgb, 0, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10}));
  EXPECT_EQ(Pixel(rgb, 1, 0), (std::vector<uint8_t>{0, 0, 0}));  // entry 0 of the ramp

  // A 1-bit source starting at a bit inside its first byte.
  CQX_DIBitmap one;
  ASSERT_TRUE(one.Create(10, 1, QX_DIB_1bppRgb));
  // Bits are read from the most significant end. Pixel 7 is the low bit of byte 0, which is clear,
  // and pixel 8 is the top bit of byte 1, which is set.
  one.GetScanline(0)[0] = 0x00;
  one.GetScanline(0)[1] = 0x80;  // pixel 8 set
  CQX_DIBitmap argb;
  ASSERT_TRUE(argb.Create(2, 1, QX_DIB_Argb));
  Fill(argb, {5, 5, 5, 0});
  ASSERT_TRUE(argb.CompositeBitmap(0, 0, 2, 1, &one, 7, 0, 0, nullptr, false, nullptr));
  // The destination starts fully transparent and ends opaque, so the 1-bit source is composited as
  // opaque black and white.
  EXPECT_EQ(Pixel(argb, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(Pixel(argb, 1, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(DibCompositeTest, MasksWithOneColour) {
  CQX_DIBitmap dest, bytes, bits;
  ASSERT_TRUE(dest.Create(3, 1, QX_DIB_Argb));
  ASSERT_TRUE(bytes.Create(4, 1, QX_DIB_ByteMask));
  ASSERT_TRUE(bits.Create(12, 1, QX_DIB_BitMask));
  Fill(dest, {0, 0, 0, 0});
  const uint8_t coverage[4] = {9, 255, 128, 0};
  std::memcpy(bytes.GetScanline(0), coverage, 4);
  // Mask origin x = 1 skips the coverage 9, so destination pixels 0, 1 and 2 get coverage 255, 128
  // and 0.
  ASSERT_TRUE(
      dest.CompositeMask(0, 0, 3, 1, &bytes, 0xFF102030, 1, 0, 0, nullptr, false, 0, nullptr));
  EXPECT_EQ(Pixel(dest, 0, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10, 255}));
  // Over a transparent destination the colour comes through at full strength, and only the alpha
  // follows the coverage of 128.
  EXPECT_EQ(Pixel(dest, 1, 0), (std::vector<uint8_t>{0x30, 0x20, 0x10, 128}));
  EXPECT_EQ(Pixel(dest, 2, 0)[3], 0);

  // Bit mask from bit 9 onto 24-bit RGB: bits 9 and 11 set.
  CQX_DIBitmap rgb;
  ASSERT_TRUE(rgb.Create(3, 1, QX_DIB_Rgb));
  Fill(rgb, {1, 1, 1});
  // 0x50 is 0101 0000. Byte 1 holds pixels 8 to 15, so bits 9 and 11 are set, and from bit 9 the
  // destination sees set, clear, set.
  bits.GetScanline(0)[1] = 0x50;
  ASSERT_TRUE(
      rgb.CompositeMask(0, 0, 3, 1, &bits, 0xFF804020, 9, 0, 0, nullptr, false, 0, nullptr));
  // Colour 0xFF804020 lands as bytes 0x20, 0x40, 0x80, while pixel 1 keeps its fill.
  EXPECT_EQ(Pixel(rgb, 0, 0), (std::vector<uint8_t>{0x20, 0x40, 0x80}));
  EXPECT_EQ(Pixel(rgb, 1, 0), (std::vector<uint8_t>{1, 1, 1}));
  EXPECT_EQ(Pixel(rgb, 2, 0), (std::vector<uint8_t>{0x20, 0x40, 0x80}));

  // A CMYK colour (alpha in the flags) onto a CMYK destination.
  CQX_DIBitmap cmyk;
  ASSERT_TRUE(cmyk.Create(1, 1, QX_DIB_Cmyk));
  Fill(cmyk, {0, 0, 0, 0});
  ASSERT_TRUE(
      cmyk.CompositeMask(0, 0, 1, 1, &bytes, 0x11223344, 1, 0, 0, nullptr, false, 0x01FF, nullptr));
  // Unlike the ARGB colours above, the CMYK value is written most significant byte first.
  EXPECT_EQ(Pixel(cmyk, 0, 0), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));

  // Onto an 8-bit CMYK destination the gray is complemented.
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(1, 1, QX_DIB_8bppCmyk));
  gray.GetScanline(0)[0] = 0;
  // Mask origin x = 1 gives this single pixel coverage 255, so the gray replaces the 0 completely.
  ASSERT_TRUE(
      gray.CompositeMask(0, 0, 1, 1, &bytes, 0xFFC89664, 1, 0, 0, nullptr, false, 0, nullptr));
  // Gray of red 200, green 150, blue 100 is 159.
  EXPECT_EQ(gray.GetScanline(0)[0], 255 - 159);
}

TEST(DibCompositeTest, CmykAndGrayDestinations) {
  // A CMYK source onto RGB goes through the CMYK-to-RGB conversion.
  CQX_DIBitmap cmyk, rgb;
  ASSERT_TRUE(cmyk.Create(1, 1, QX_DIB_Cmyk));
  ASSERT_TRUE(rgb.Create(1, 1, QX_DIB_Rgb));
  Fill(cmyk, {10, 100, 200, 30});
  ASSERT_TRUE(rgb.CompositeBitmap(0, 0, 1, 1, &cmyk, 0, 0, 0, nullptr, false, nullptr));
  uint8_t r, g, b;
  QX_CmykToRgbBytes(10, 100, 200, 30, &r, &g, &b);
  // The expectation comes from QX_CmykToRgbBytes itself and is laid out blue first.
  EXPECT_EQ(Pixel(rgb, 0, 0), (std::vector<uint8_t>{b, g, r}));

  // A CMYK source onto an 8-bit CMYK destination: the complemented gray; an RGB source there
  // needs a colour transform.
  CQX_DIBitmap gray, src;
  ASSERT_TRUE(gray.Create(1, 1, QX_DIB_8bppCmyk));
  ASSERT_TRUE(src.Create(1, 1, QX_DIB_Rgb));
  gray.GetScanline(0)[0] = 17;
  // The RGB source is refused first; the CMYK call then fully replaces the starting byte 17.
  EXPECT_FALSE(gray.CompositeBitmap(0, 0, 1, 1, &src, 0, 0, 0, nullptr, false, nullptr));
  ASSERT_TRUE(gray.CompositeBitmap(0, 0, 1, 1, &cmyk, 0, 0, 0, nullptr, false, nullptr));
  // r, g and b are reused from the conversion above, so this is the gray of the converted CMYK
  // pixel.
  EXPECT_EQ(gray.GetScanline(0)[0], 255 - QX_GrayOfRgb(r, g, b));
}

TEST(DibCompositeTest, RgbByteOrderStoresRedFirst) {
  CQX_DIBitmap dest, src;
  ASSERT_TRUE(dest.Create(1, 1, QX_DIB_Rgb));
  ASSERT_TRUE(src.Create(1, 1, QX_DIB_Rgb));
  Fill(src, {10, 20, 30});
  // The true argument makes the source read red first, so 10, 20, 30 reaches the blue-first
  // destination reversed.
  ASSERT_TRUE(dest.CompositeBitmap(0, 0, 1, 1, &src, 0, 0, 0, nullptr, true, nullptr));
  EXPECT_EQ(Pixel(dest, 0, 0), (std::vector<uint8_t>{30, 20, 10}));

  // An Rgba source keeps its alpha in a row; byte order still reads it from there.
  CQX_DIBitmap rgba, argb_dest;
  ASSERT_TRUE(rgba.Create(2, 1, QX_DIB_Rgba));
  ASSERT_TRUE(argb_dest.Create(2, 1, QX_DIB_Argb));
  Fill(rgba, {10, 20, 30});
  Fill(argb_dest, {0, 0, 0, 255});
  rgba.alpha_mask->GetScanline(0)[0] = 255;
  rgba.alpha_mask->GetScanline(0)[1] = 0;
  // Pixel 0 is opaque and is copied reversed. Pixel 1 has alpha 0 and leaves the destination's
  // opaque black.
  ASSERT_TRUE(argb_dest.CompositeBitmap(0, 0, 2, 1, &rgba, 0, 0, 0, nullptr, true, nullptr));
  EXPECT_EQ(Pixel(argb_dest, 0, 0), (std::vector<uint8_t>{30, 20, 10, 255}));
  EXPECT_EQ(Pixel(argb_dest, 1, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
}

}  // namespace

#include "blend_expected.h"

namespace {

// Pillow keeps red first; the engine stores blue first.
void LoadFromRgba(CQX_DIBitmap& bitmap, const uint8_t* rgba, int channels) {
  // The reference tables always hold 4 bytes per pixel. channels only decides whether the fourth
  // byte is written, so an Rgb bitmap gets the colour alone.
  const int bpp = bitmap.GetBPP() / 8;
  for (int y = 0; y < kPillowH; ++y) {
    for (int x = 0; x < kPillowW; ++x) {
      const uint8_t* p = rgba + 4 * (y * kPillowW + x);
      uint8_t* q = bitmap.GetScanline(y) + bpp * x;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      if (channels == 4) q[3] = p[3];
    }
  }
}

// Normal compositing of Argb over Argb agrees with Pillow's alpha compositing up to the
// truncations of the integer rule.
TEST(DibCompositeTest, ArgbOverArgbAgreesWithPillow) {
  CQX_DIBitmap dest, src;
  ASSERT_TRUE(dest.Create(kPillowW, kPillowH, QX_DIB_Argb));
  ASSERT_TRUE(src.Create(kPillowW, kPillowH, QX_DIB_Argb));
  LoadFromRgba(dest, kPillowDestRgba, 4);
  LoadFromRgba(src, kPillowSrcRgba, 4);
  ASSERT_TRUE(
      dest.CompositeBitmap(0, 0, kPillowW, kPillowH, &src, 0, 0, 0, nullptr, false, nullptr));
  for (int y = 0; y < kPillowH; ++y) {
    for (int x = 0; x < kPillowW; ++x) {
      const uint8_t* want = kPillowAlphaComposite + 4 * (y * kPillowW + x);
      const uint8_t* got = dest.GetScanline(y) + 4 * x;
      // Alpha may differ by 1 and colour by 3. Colour is skipped where the expected alpha is 0,
      // and got[2 - c] undoes the blue-first order.
      ASSERT_NEAR(got[3], want[3], 1) << x << "," << y;
      if (want[3] == 0) continue;
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[2 - c], want[c], 3) << x << "," << y << " " << c;
    }
  }
}

TEST(DibCompositeTest, MultiplyOfRgbAgreesWithPillow) {
  CQX_DIBitmap dest, src;
  ASSERT_TRUE(dest.Create(kPillowW, kPillowH, QX_DIB_Rgb));
  ASSERT_TRUE(src.Create(kPillowW, kPillowH, QX_DIB_Rgb));
  LoadFromRgba(dest, kPillowDestRgba, 3);
  LoadFromRgba(src, kPillowSrcRgba, 3);
  ASSERT_TRUE(dest.CompositeBitmap(0, 0, kPillowW, kPillowH, &src, 0, 0, QX_BLEND_MULTIPLY, nullptr,
                                   false, nullptr));
  for (int y = 0; y < kPillowH; ++y) {
    for (int x = 0; x < kPillowW; ++x) {
      const uint8_t* want = kPillowMultiplyRgb + 3 * (y * kPillowW + x);
      const uint8_t* got = dest.GetScanline(y) + 3 * x;
      // Multiply must match within 1 per channel, with the same reversal of channel order.
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[2 - c], want[c], 1) << x << "," << y << " " << c;
    }
  }
}

}  // namespace

namespace {

TEST(DibCompositeTest, PaletteTables) {
  // A 1-bit CMYK source without a palette: black (K = 255) and white, converted to RGB.
  CQX_DIBitmap one, rgb;
  ASSERT_TRUE(one.Create(2, 1, QX_DIB_1bppCmyk));
  ASSERT_TRUE(rgb.Create(2, 1, QX_DIB_Rgb));
  // 0x40 clears pixel 0 and sets pixel 1. So bit 0 expects the conversion of K = 255, and bit 1
  // that of all-zero CMYK.
  one.GetScanline(0)[0] = 0x40;
  Fill(rgb, {7, 7, 7});
  ASSERT_TRUE(rgb.CompositeBitmap(0, 0, 2, 1, &one, 0, 0, 0, nullptr, false, nullptr));
  uint8_t r, g, b;
  QX_CmykToRgbBytes(0, 0, 0, 255, &r, &g, &b);
  EXPECT_EQ(Pixel(rgb, 0, 0), (std::vector<uint8_t>{b, g, r}));
  QX_CmykToRgbBytes(0, 0, 0, 0, &r, &g, &b);
  EXPECT_EQ(Pixel(rgb, 1, 0), (std::vector<uint8_t>{b, g, r}));

  // An 8-bit paletted source onto a gray destination takes each entry's gray.
  CQX_DIBitmap pal, gray;
  ASSERT_TRUE(pal.Create(1, 1, QX_DIB_8bppRgb));
  ASSERT_TRUE(gray.Create(1, 1, QX_DIB_8bppRgb));
  // 0xFFC89664 is red 200, green 150, blue 100, so the gray destination expects 159, the same gray
  // as in the mask test.
  pal.SetPaletteEntry(3, 0xFFC89664);
  pal.GetScanline(0)[0] = 3;
  ASSERT_TRUE(gray.CompositeBitmap(0, 0, 1, 1, &pal, 0, 0, 0, nullptr, false, nullptr));
  EXPECT_EQ(gray.GetScanline(0)[0], 159);

  // A CMYK palette onto a CMYK destination is copied as it stands.
  CQX_DIBitmap cpal, cmyk;
  ASSERT_TRUE(cpal.Create(1, 1, QX_DIB_8bppCmyk));
  ASSERT_TRUE(cmyk.Create(1, 1, QX_DIB_Cmyk));
  cpal.SetPaletteEntry(5, 0x11223344);
  cpal.GetScanline(0)[0] = 5;
  // The entry 0x11223344 reaches the 32-bit CMYK destination as bytes 0x11, 0x22, 0x33, 0x44 with
  // no conversion.
  ASSERT_TRUE(cmyk.CompositeBitmap(0, 0, 1, 1, &cpal, 0, 0, 0, nullptr, false, nullptr));
  EXPECT_EQ(Pixel(cmyk, 0, 0), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));

  CQX_RowCompositor onto_one_bit;
  // A 1-bit destination is already refused at Init.
  EXPECT_FALSE(
      onto_one_bit.Init(QX_DIB_1bppRgb, QX_DIB_Argb, 1, nullptr, 0, 0, false, false, 0, nullptr));
}

// A CMYK source is converted through the compositor's cache row; when that row cannot be had the
// call fails and the destination keeps every pixel, rather than skipping rows and succeeding.
TEST(DibCompositeTest, CacheRowThatCannotGrowFailsTheCall) {
  CQX_DIBitmap dest, cmyk;
  // Each Rgb32 destination row is 64 x 4 bytes, and the check below walks all of them.
  ASSERT_TRUE(dest.Create(64, 3, QX_DIB_Rgb32));
  ASSERT_TRUE(cmyk.Create(64, 3, QX_DIB_Cmyk));
  std::memset(dest.GetBuffer(), 0x11, static_cast<size_t>(dest.GetPitch()) * 3);
  std::memset(cmyk.GetBuffer(), 0x80, static_cast<size_t>(cmyk.GetPitch()) * 3);
  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  QX_SystemAllocator* saved = manager->system;
  // A copy of the current allocator whose Allocate and Reallocate always return nullptr, so any
  // attempt to grow the cache row fails.
  QX_SystemAllocator refusing = *saved;
  refusing.Allocate = [](QX_SystemAllocator*, QX_SIZE, QX_DWORD) -> void* { return nullptr; };
  refusing.Reallocate = [](QX_SystemAllocator*, void*, QX_SIZE, QX_DWORD) -> void* {
    return nullptr;
  };
  manager->system = &refusing;
  const bool composited =
      dest.CompositeBitmap(0, 0, 64, 3, &cmyk, 0, 0, QX_BLEND_NORMAL, nullptr, false, nullptr);
  // The saved allocator goes back before any expectation runs, so a failing check cannot leave the
  // manager refusing memory.
  manager->system = saved;
  EXPECT_FALSE(composited);
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 64 * 4; ++i) ASSERT_EQ(dest.GetScanline(y)[i], 0x11) << y << "," << i;
  // With memory to be had, the same call converts every row.
  EXPECT_TRUE(
      dest.CompositeBitmap(0, 0, 64, 3, &cmyk, 0, 0, QX_BLEND_NORMAL, nullptr, false, nullptr));
  // Row 2 is the last row, so a changed byte there shows the conversion reached it.
  EXPECT_NE(dest.GetScanline(2)[0], 0x11);
}

}  // namespace

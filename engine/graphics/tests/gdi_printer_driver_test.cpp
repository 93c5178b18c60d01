// The GDI printer driver drawing into a memory DC, and the PostScript driver's device answers.
#include "graphics/win/gdi_printer_driver.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/dib_bitmap.h"
#include "graphics/graphics_module.h"
#include "graphics/win/ps_printer_driver.h"
#include "memory_dc.h"

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr uint32_t kBackground = 0x00808080;  // blue, green, red, unused bytes of each pixel

class GdiPrinterDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    CQX_GraphicsModule::Create();
    dc_ = device_.dc();
    pixels_ = reinterpret_cast<uint32_t*>(device_.pixels());
    ASSERT_NE(pixels_, nullptr);
    for (int i = 0; i < kWidth * kHeight; ++i) pixels_[i] = kBackground;
    GdiFlush();
  }
  void TearDown() override { CQX_GraphicsModule::Destroy(); }
  uint32_t Pixel(int x, int y) {
    GdiFlush();
    return pixels_[y * kWidth + x] & 0xFFFFFF;
  }

  MemoryDC device_{kWidth, kHeight};
  HDC dc_ = nullptr;
  uint32_t* pixels_ = nullptr;
};

// An 8 x 6 mask whose set bits form the left half and the top row.
void MakeMask(CQX_DIBitmap* mask) {
  ASSERT_TRUE(mask->Create(8, 6, QX_DIB_BitMask));
  for (int y = 0; y < 6; ++y) mask->GetScanline(y)[0] = y == 0 ? 0xFF : 0xF0;
}

TEST_F(GdiPrinterDriverTest, MasksPaintTheBrushWhereSetAndMirrorWithNegativeSizes) {
  CGdiPrinterDriver driver(dc_);
  EXPECT_EQ(driver.GetCapability(QX_CAP_DEVICE_CLASS), QX_DEVICE_CLASS_PRINTER);
  EXPECT_EQ(driver.GetCapability(QX_CAP_RENDER_CAPS), 2);
  EXPECT_EQ(driver.GetCapability(QX_CAP_HORZ_SIZE), GetDeviceCaps(dc_, HORZSIZE));
  CQX_DIBitmap mask;
  MakeMask(&mask);
  // Red at full alpha: 0xFFFF0000 is blue 00, green 00, red FF as a DIB pixel 0x00FF0000.
  ASSERT_EQ(driver.DrawStretchedBitmap(&mask, 0xFFFF0000, 2, 3, 8, 6, nullptr, 0, 0, nullptr, 0),
            1);
  EXPECT_EQ(Pixel(2, 4), 0xFF0000u);    // left half
  EXPECT_EQ(Pixel(7, 4), kBackground);  // right half left alone
  EXPECT_EQ(Pixel(7, 3), 0xFF0000u);    // top row
  // Mirrored: drawn at left + width, its left half now on the right.
  ASSERT_EQ(driver.DrawStretchedBitmap(&mask, 0xFF0000FF, 30, 20, -8, 6, nullptr, 0, 0, nullptr, 0),
            1);
  EXPECT_EQ(Pixel(29, 22), 0x0000FFu);
  EXPECT_EQ(Pixel(22, 22), kBackground);
  // Translucent masks and alpha bitmaps are left to the caller.
  EXPECT_EQ(driver.DrawStretchedBitmap(&mask, 0x80FF0000, 2, 3, 8, 6, nullptr, 0, 0, nullptr, 0),
            0);
  CQX_DIBitmap argb;
  ASSERT_TRUE(argb.Create(4, 4, QX_DIB_Argb));
  EXPECT_EQ(driver.DrawBitmap(&argb, 0, nullptr, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(driver.DrawStretchedBitmap(&mask, 0xFFFF0000, 2, 3, 8, 6, nullptr, 0, 0, nullptr, 1),
            0);
}

TEST_F(GdiPrinterDriverTest, TransformedBitmaps) {
  CGdiPrinterDriver driver(dc_);
  CQX_DIBitmap color;
  ASSERT_TRUE(color.Create(8, 6, QX_DIB_Rgb));
  color.Clear(0xFF00FF00);
  void* handle = reinterpret_cast<void*>(1);
  const CQX_Matrix2x3 rotated(8 * 0.866f, 8 * 0.5f, -6 * 0.5f, 6 * 0.866f, 20, 5);
  EXPECT_EQ(driver.StartTransformedBitmap(&color, 255, 0, &rotated, 0, &handle, 0, nullptr, 0), 0);
  EXPECT_EQ(driver.StartTransformedBitmap(&color, 128, 0, &rotated, 0, &handle, 0, nullptr, 0), 0);
  // Axis-aligned with d < 0: drawn upright into the unit square's image.
  const CQX_Matrix2x3 upright(8, 0, 0, -6, 1, 7);
  ASSERT_EQ(driver.StartTransformedBitmap(&color, 255, 0, &upright, 0, &handle, 0, nullptr, 0), 1);
  EXPECT_EQ(Pixel(1, 1), 0x00FF00u);
  EXPECT_EQ(Pixel(8, 6), 0x00FF00u);
  EXPECT_EQ(Pixel(9, 6), kBackground);
  // A mask under a rotation: a transformed copy clipped to the rotated square.
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(8, 6, QX_DIB_BitMask));
  for (int y = 0; y < 6; ++y) mask.GetScanline(y)[0] = 0xFF;
  ASSERT_EQ(
      driver.StartTransformedBitmap(&mask, 255, 0xFF0000FF, &rotated, 0, &handle, 0, nullptr, 0),
      1);
  EXPECT_EQ(handle, nullptr);
  float cx = 0.5f, cy = 0.5f;
  rotated.TransformPoint(cx, cy);
  EXPECT_EQ(Pixel(static_cast<int>(cx), static_cast<int>(cy)),
            0x0000FFu);  // the centre of the rotated square
  EXPECT_EQ(Pixel(39, 0), kBackground);
}

TEST(PostScriptPrinterDriver, AnswersForItsDeviceAndChoosesNoDriverForDisplays) {
  CQX_GraphicsModule::Create();
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(QX_QueryPostScriptLevel(dc), 0);  // not a printer
  CPSPrinterDriver* driver = new CPSPrinterDriver;
  ASSERT_TRUE(driver->Init(dc, 3, 1));
  EXPECT_EQ(driver->IsPostScript(), 1);
  EXPECT_EQ(driver->GetCapability(QX_CAP_DEVICE_CLASS), QX_DEVICE_CLASS_PRINTER);
  EXPECT_EQ(driver->GetCapability(QX_CAP_RENDER_CAPS), 0x202);
  EXPECT_EQ(driver->GetCapability(QX_CAP_PIXEL_WIDTH), GetDeviceCaps(dc, HORZRES));
  EXPECT_EQ(driver->GetNativeSurface(), dc);
  CQX_PathPoints path;
  path.AppendRect(0, 0, 10, 10);
  EXPECT_EQ(driver->DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 1, 0, nullptr, 1), 0);
  EXPECT_EQ(driver->DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 1, 0, nullptr, 0), 1);
  delete driver;
  DeleteDC(dc);
  CQX_GraphicsModule::Destroy();
}

TEST(PostScriptPrinterDriver, ThePrintersClipRegionHoldsInEveryOutputRun) {
  // The clip region of the HDC is the writer's device clip: it stays the clip box after a run's
  // restore, while the run's own clips end with it.
  CQX_GraphicsModule::Create();
  HDC dc = CreateCompatibleDC(nullptr);
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  ASSERT_NE(region, nullptr);
  SetRectRgn(region, 2, 3, 6, 8);
  ASSERT_NE(SelectClipRgn(dc, region), ERROR);
  DeleteObject(region);
  CPSPrinterDriver driver;
  ASSERT_TRUE(driver.Init(dc, 2, 0));
  QX_IntRect box;
  driver.GetClipBox(&box);
  EXPECT_EQ(box, QX_IntRect(2, 3, 6, 8));
  driver.BeginOutput();
  CQX_PathPoints narrow;
  narrow.AppendRect(4, 7, 5, 4);
  driver.ClipFilledPath(&narrow, nullptr, 2);
  driver.GetClipBox(&box);
  EXPECT_EQ(box, QX_IntRect(4, 4, 5, 7));
  driver.EndOutput();
  driver.GetClipBox(&box);
  EXPECT_EQ(box, QX_IntRect(2, 3, 6, 8));
  DeleteDC(dc);
  CQX_GraphicsModule::Destroy();
}

}  // namespace

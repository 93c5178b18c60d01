// The Windows drivers drawing into a memory DC, compared with the engine's own composition.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/dib_bitmap.h"
#include "graphics/dib_convert.h"
#include "graphics/font_manager.h"
#include "graphics/font_mapper.h"
#include "graphics/graphics_module.h"
#include "graphics/scanline_compositor.h"
#include "graphics/win/directwrite_layer.h"
#include "graphics/win/gdi_device_driver.h"
#include "graphics/win/gdiplus_layer.h"
#include "graphics/win/win32_font_info.h"
#include "graphics/win/win32_platform_state.h"
#include "graphics/win/windows_device.h"
#include "memory_dc.h"

namespace {

// The memory DC is 64 by 48 pixels of four bytes each, and every index below treats rows as packed
// at kWidth * 4 bytes. A 32-bit DIB row never needs padding, so that holds.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A memory DC over a top-down 32-bit DIB section, filled with a pattern.
class GdiDriverTest : public testing::Test {
 protected:
  // The graphics module is created before any device touches the platform state. Every pixel then
  // gets a pattern that stays in byte range: pixel (10, 3) gets blue 40, green 15 and red 187, and
  // the lowest red, at (63, 47), is 200 - 63 - 47 = 90.
  void SetUp() override {
    CQX_GraphicsModule::Create();
    ASSERT_NE(CQX_GraphicsModule::Get(), nullptr);
    dc_ = device_.dc();
    pixels_ = device_.pixels();
    ASSERT_NE(pixels_, nullptr);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = pixels_ + (y * kWidth + x) * 4;
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 5);
        p[2] = static_cast<uint8_t>(200 - x - y);
        p[3] = 0;
      }
    }
    // This empties the thread's GDI batch after the direct byte writes, so no queued GDI call
    // lands on the pattern later.
    GdiFlush();
  }
  // Each test gets a fresh module. The tests that hide GDI+ put the handle back before this runs.
  void TearDown() override { CQX_GraphicsModule::Destroy(); }

  // The device's pixels as an engine bitmap (blue, green, red, unused).
  CQX_DIBitmap* Snapshot() {
    GdiFlush();
    CQX_DIBitmap* copy = QX_NewDIBitmap(kWidth, kHeight, QX_DIB_Rgb32);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(copy->GetScanline(y), pixels_ + y * kWidth * 4, kWidth * 4);
    return copy;
  }

  // Largest channel difference between the device and `expected`, alpha bytes ignored.
  int MaxDifference(const CQX_DIBitmap* expected) {
    GdiFlush();
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = expected->GetScanline(y);
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(row[x * 4 + c] - pixels_[(y * kWidth + x) * 4 + c]);
          if (d > worst) worst = d;
        }
      }
    }
    return worst;
  }

  // Nulling the module handle makes devices created afterwards behave as if GDI+ were absent: the
  // alpha test sees the render caps drop to 0x3. The handle is kept in saved_module_ so
  // RestoreGdiplus can put it back.
  void HideGdiplus() {
    CQX_Win32PlatformState* state = CQX_GraphicsModule::Get()->GetPlatformState();
    saved_module_ = state->gdiplus_layer.module;
    state->gdiplus_layer.module = nullptr;
  }
  void RestoreGdiplus() {
    CQX_GraphicsModule::Get()->GetPlatformState()->gdiplus_layer.module = saved_module_;
  }

  MemoryDC device_{kWidth, kHeight};
  HDC dc_ = nullptr;
  uint8_t* pixels_ = nullptr;
  HMODULE saved_module_ = nullptr;
};

// The caller owns the icon. QX_DIB_Rgb has 3 bytes per pixel and gets no alpha; every other format
// is treated as 4 bytes. For example, (2, 20) has alpha 0, (7, 20) has 128 and (12, 12) has 255.
CQX_DIBitmap* MakeIcon(int format) {
  CQX_DIBitmap* icon = QX_NewDIBitmap(32, 32, format);
  const int bytes = format == QX_DIB_Rgb ? 3 : 4;
  for (int y = 0; y < 32; ++y) {
    uint8_t* row = icon->GetScanline(y);
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = row + x * bytes;
      p[0] = static_cast<uint8_t>(x * 8);
      p[1] = static_cast<uint8_t>(255 - y * 8);
      p[2] = static_cast<uint8_t>((x ^ y) * 8);
      // Transparent corners, a translucent ring and an opaque centre.
      if (bytes == 4)
        p[3] = static_cast<uint8_t>(x < 4 || y < 4 ? 0 : (x < 10 || y < 10) ? 128 : 255);
    }
  }
  return icon;
}

// The expected render caps depend only on whether the GDI+ layer loaded. The driver hands back the
// very HDC it was built on.
TEST_F(GdiDriverTest, WindowsDeviceOverAMemoryDCIsTheDisplayDriverWithTheBitmapsSize) {
  CQX_WindowsDevice device(dc_, 0, 0, 2);
  ASSERT_NE(device.GetDriver(), nullptr);
  EXPECT_NE(dynamic_cast<CGdiDisplayDriver*>(device.GetDriver()), nullptr);
  EXPECT_EQ(device.GetWidth(), kWidth);
  EXPECT_EQ(device.GetHeight(), kHeight);
  EXPECT_EQ(device.GetBPP(), 32);
  EXPECT_EQ(device.GetDeviceClass(), QX_DEVICE_CLASS_DISPLAY);
  const bool gdiplus = QX_GetGdiplusLayer() != nullptr;
  EXPECT_EQ(device.GetRenderCaps(), gdiplus ? 0x33 : 0x3);
  EXPECT_EQ(device.GetClipBox().right, kWidth);
  EXPECT_EQ(device.GetClipBox().bottom, kHeight);
  EXPECT_EQ(device.GetDriver()->GetNativeSurface(), dc_);
}

// The expected image is a plain transfer with no blending, so an opaque draw must match it
// exactly.
TEST_F(GdiDriverTest, OpaqueIconIsWrittenAsItIsAndTheStretchModeFollowsTheArea) {
  CQX_DIBitmap* icon = MakeIcon(QX_DIB_Rgb);
  CQX_DIBitmap* expected = Snapshot();
  // The icon covers x 8 to 39 and y 4 to 35, well inside the 64 by 48 device.
  ASSERT_TRUE(expected->TransferFrom(8, 4, 32, 32, icon, 0, 0));
  {
    CQX_WindowsDevice device(dc_, 0, 0, 2);
    EXPECT_EQ(device.StretchBitmap(icon, 8, 4, 32, 32), 1);
    EXPECT_EQ(GetStretchBltMode(dc_), HALFTONE);
    EXPECT_EQ(MaxDifference(expected), 0);
    // This doubled draw overwrites the area, so the comparison above has to come first. A 1:1 draw
    // leaves HALFTONE set, while this doubled one leaves COLORONCOLOR.
    EXPECT_EQ(device.StretchBitmap(icon, 0, 0, 64, 64), 1);
    EXPECT_EQ(GetStretchBltMode(dc_), COLORONCOLOR);
    // Entirely outside the clip box: nothing drawn, still done.
    EXPECT_EQ(device.StretchBitmap(icon, 100, 100, 32, 32), 1);
  }
  delete expected;
  delete icon;
}

TEST_F(GdiDriverTest, PartOfAnOpaqueBitmapLandsAtTheGivenPoint) {
  CQX_DIBitmap* icon = MakeIcon(QX_DIB_Rgb);
  CQX_DIBitmap* expected = Snapshot();
  ASSERT_TRUE(expected->TransferFrom(30, 20, 16, 12, icon, 4, 3));
  {
    CQX_WindowsDevice device(dc_, 0, 0, 2);
    // As left, top, right, bottom, this is the 16 by 12 part starting at (4, 3). It matches the
    // TransferFrom above and lands at x 30 to 45, y 20 to 31.
    const QX_IntRect part(4, 3, 20, 15);
    EXPECT_EQ(device.GetDriver()->DrawBitmap(icon, 0, &part, 30, 20, 0, 0, nullptr), 1);
  }
  EXPECT_EQ(MaxDifference(expected), 0);
  delete expected;
  delete icon;
}

// With GDI+ hidden, the alpha icon must match the engine's own composite byte for byte.
TEST_F(GdiDriverTest, AlphaIconWithoutGdiplusIsComposedOverTheReadBackPixels) {
  HideGdiplus();
  CQX_DIBitmap* icon = MakeIcon(QX_DIB_Argb);
  CQX_DIBitmap* expected = Snapshot();
  ASSERT_TRUE(expected->CompositeBitmap(20, 10, 32, 32, icon, 0, 0, 0, nullptr, false, nullptr));
  {
    CQX_WindowsDevice device(dc_, 0, 0, 2);
    EXPECT_EQ(device.GetRenderCaps(), 0x3);
    EXPECT_EQ(device.StretchBitmap(icon, 20, 10, 32, 32), 1);
  }
  EXPECT_EQ(MaxDifference(expected), 0);
  RestoreGdiplus();
  delete expected;
  delete icon;
}

// This fails outright if GDI+ did not load, rather than skipping.
TEST_F(GdiDriverTest, AlphaIconThroughGdiplusShowsTheBackgroundWhereTransparent) {
  ASSERT_NE(QX_GetGdiplusLayer(), nullptr);
  CQX_DIBitmap* icon = MakeIcon(QX_DIB_Argb);
  CQX_DIBitmap* expected = Snapshot();
  ASSERT_TRUE(expected->CompositeBitmap(20, 10, 32, 32, icon, 0, 0, 0, nullptr, false, nullptr));
  {
    CQX_WindowsDevice device(dc_, 0, 0, 2);
    EXPECT_EQ(device.StretchBitmap(icon, 20, 10, 32, 32), 1);
  }
  // GDI+ rounds its blend differently from the engine: a level or two.
  EXPECT_LE(MaxDifference(expected), 2);
  delete expected;
  delete icon;
}

// Mask values run up to 23 * 10 + 15 = 245, so none wrap. The colour's alpha byte is FF.
TEST_F(GdiDriverTest, MaskIsPaintedInTheColourOverTheDevice) {
  CQX_DIBitmap mask;
  ASSERT_TRUE(mask.Create(24, 16, QX_DIB_ByteMask));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) mask.GetScanline(y)[x] = static_cast<uint8_t>(x * 10 + y);
  CQX_DIBitmap* expected = Snapshot();
  ASSERT_TRUE(expected->CompositeMask(5, 6, 24, 16, &mask, 0xFF2080C0, 0, 0, 0, nullptr, false, 0,
                                      nullptr));
  {
    CQX_WindowsDevice device(dc_, 0, 0, 2);
    const QX_IntRect src(0, 0, 24, 16);
    EXPECT_EQ(device.GetDriver()->DrawBitmap(&mask, 0xFF2080C0, &src, 5, 6, 0, 0, nullptr), 1);
  }
  EXPECT_EQ(MaxDifference(expected), 0);
  delete expected;
}

// The values go to AppendRect as left, bottom, right, top. The square used below spans x 10 to 30
// and y 5 to 25.
CQX_PathPoints Rectangle(float left, float top, float right, float bottom) {
  CQX_PathPoints path;
  path.AppendRect(left, bottom, right, top);
  return path;
}

// With GDI+ hidden, the driver returns 0 for a translucent fill and for an opaque fill with last
// argument 1. Only the opaque fill with last argument 0 draws.
TEST_F(GdiDriverTest, PathsFillWithGdiAndRefuseTranslucencyWithoutGdiplus) {
  HideGdiplus();
  CQX_WindowsDevice device(dc_, 0, 0, 2);
  IQX_RenderDeviceDriver* driver = device.GetDriver();
  const CQX_PathPoints square = Rectangle(10, 5, 30, 25);
  EXPECT_EQ(driver->DrawPath(&square, nullptr, nullptr, 0x80FF0000, 0, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(driver->DrawPath(&square, nullptr, nullptr, 0xFF0000FF, 0, 1, 0, nullptr, 1), 0);
  EXPECT_EQ(driver->DrawPath(&square, nullptr, nullptr, 0xFF0000FF, 0, 1, 0, nullptr, 0), 1);
  GdiFlush();
  // GDI fills the interior and leaves the right and bottom edges out.
  const uint8_t* inside = pixels_ + (15 * kWidth + 20) * 4;
  EXPECT_EQ(inside[0], 0xFF);
  EXPECT_EQ(inside[1], 0);
  EXPECT_EQ(inside[2], 0);
  const uint8_t* outside = pixels_ + (26 * kWidth + 20) * 4;
  EXPECT_NE(outside[0] | (outside[2] << 8), 0xFF);

  // The rectangle spans x 40 to 50 and y 30 to 40. An alpha of 0 counts as done with nothing
  // drawn, while alpha 0x7F is refused.
  const QX_IntRect rect(40, 30, 50, 40);
  EXPECT_EQ(driver->FillRect(&rect, 0x7F00FF00, 0, nullptr, 0), 0);  // translucent
  EXPECT_EQ(driver->FillRect(&rect, 0x0000FF00, 0, nullptr, 0), 1);  // invisible
  EXPECT_EQ(driver->FillRect(&rect, 0xFF00FF00, 0, nullptr, 0), 1);
  GdiFlush();
  EXPECT_EQ(pixels_[(35 * kWidth + 45) * 4 + 1], 0xFF);
  RestoreGdiplus();
}

// At alpha 128, each byte should be was * 127 / 255 plus the source's share. For blue at x 12 that
// is (48 * 127 + 255 * 128) / 255 = 151. For green at y 8 it is 40 * 127 / 255 = 19.
TEST_F(GdiDriverTest, TranslucentPathsGoThroughGdiplus) {
  ASSERT_NE(QX_GetGdiplusLayer(), nullptr);
  CQX_WindowsDevice device(dc_, 0, 0, 2);
  const CQX_PathPoints square = Rectangle(10, 5, 30, 25);
  CQX_DIBitmap* before = Snapshot();
  ASSERT_EQ(
      device.GetDriver()->DrawPath(&square, nullptr, nullptr, 0x800000FF, 0, 1, 0, nullptr, 0), 1);
  GdiFlush();
  // Half of pure blue over the background, within GDI+'s rounding.
  for (int y = 8; y < 22; y += 3) {
    for (int x = 12; x < 28; x += 3) {
      const uint8_t* was = before->GetScanline(y) + x * 4;
      const uint8_t* now = pixels_ + (y * kWidth + x) * 4;
      EXPECT_NEAR(now[0], (was[0] * 127 + 255 * 128) / 255, 2) << x << "," << y;
      EXPECT_NEAR(now[1], was[1] * 127 / 255, 2);
      EXPECT_NEAR(now[2], was[2] * 127 / 255, 2);
    }
  }
  // Well outside the square nothing changed.
  EXPECT_EQ(std::memcmp(before->GetScanline(40), pixels_ + 40 * kWidth * 4, kWidth * 4), 0);
  delete before;

  // A dashed opaque stroke: dashes and gaps along the line.
  CQX_PathPoints line;
  line.SetPointCount(2);
  line.SetPoint(0, 2, 40.5f, QX_PT_MOVETO);
  line.SetPoint(1, 62, 40.5f, QX_PT_LINETO);
  CQX_StrokeState stroke;
  stroke.line_width = 1;
  float* dashes = stroke.SetDashCount(2);
  dashes[0] = 6;
  dashes[1] = 6;
  ASSERT_EQ(device.GetDriver()->DrawPath(&line, nullptr, &stroke, 0, 0xFFFF0000, 0, 0, nullptr, 0),
            1);
  GdiFlush();
  int red = 0, other = 0;
  for (int x = 4; x < 60; ++x) {
    // The one-pixel line lands on row 40 or 41 depending on GDI+'s pixel grid.
    const uint8_t* p = pixels_ + (40 * kWidth + x) * 4;
    const uint8_t* q = pixels_ + (41 * kWidth + x) * 4;
    if ((p[2] > 200 && p[0] < 60 && p[1] < 60) || (q[2] > 200 && q[0] < 60 && q[1] < 60)) ++red;
    else ++other;
  }
  EXPECT_GT(red, 15);
  EXPECT_GT(other, 15);
}

// Colour bytes are copied from the device at offset (3, 2). Alpha reads as 255 even though SetUp
// wrote 0 into every fourth byte.
TEST_F(GdiDriverTest, ReadPixelsGivesTheDeviceOpaque) {
  CQX_WindowsDevice device(dc_, 0, 0, 2);
  CQX_DIBitmap argb;
  ASSERT_TRUE(argb.Create(8, 6, QX_DIB_Argb));
  ASSERT_EQ(device.GetDriver()->ReadPixels(&argb, 3, 2, nullptr, nullptr), 1);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* got = argb.GetScanline(y) + x * 4;
      const uint8_t* want = pixels_ + ((y + 2) * kWidth + x + 3) * 4;
      ASSERT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
      ASSERT_EQ(got[3], 255);
    }
  }
  CQX_DIBitmap gray;
  ASSERT_TRUE(gray.Create(4, 4, QX_DIB_8bppRgb));
  // For an 8-bit target, each byte is the grey of the device pixel's red, green and blue. At (0,
  // 0) those are 200, 0 and 0.
  ASSERT_EQ(device.GetDriver()->ReadPixels(&gray, 0, 0, nullptr, nullptr), 1);
  const uint8_t* p = pixels_;
  EXPECT_EQ(gray.GetScanline(0)[0], QX_GrayOfRgb(p[2], p[1], p[0]));
}

// ---- GDI+ layer ----

FARPROC HideLastName(HMODULE module, const char* name) {
  // Only this one name is withheld; every other lookup goes to GetProcAddress.
  if (std::strcmp(name, "GdipSetPenTransform") == 0) return nullptr;
  return GetProcAddress(module, name);
}
FARPROC AllNames(HMODULE module, const char* name) { return GetProcAddress(module, name); }

// The library is loaded by full path from the system directory. One missing name makes the layer
// unavailable, while binding with every name makes it available, including
// add_font_mem_resource_ex.
TEST(GdiplusLayer, AnyMissingNameLeavesTheLayerUnavailable) {
  char path[MAX_PATH] = {};
  GetSystemDirectoryA(path, MAX_PATH);
  std::strcat(path, "\\GDIPLUS.DLL");
  HMODULE module = LoadLibraryA(path);
  ASSERT_NE(module, nullptr);
  CQX_GdiplusLayer layer;
  layer.Bind(module, HideLastName);
  EXPECT_FALSE(layer.IsAvailable());
  EXPECT_NE(layer.Function(kGdipCreatePath2), nullptr);  // bound up to the missing name
  CQX_GdiplusLayer complete;
  complete.Bind(module, AllNames);
  EXPECT_TRUE(complete.IsAvailable());
  EXPECT_NE(complete.add_font_mem_resource_ex, nullptr);
  EXPECT_STREQ(QX_GdiplusFunctionName(kGdipSetPenTransform), "GdipSetPenTransform");
}

// ---- DirectWrite font-file loader ----

TEST(DirectWriteLayer, StreamsServeTheKeyBytesWithinBounds) {
  // The key bytes are the whole font file. The stream's fragments point into the key itself:
  // offset 4 returns kFont + 4.
  static const uint8_t kFont[10] = {0, 1, 0, 0, 9, 8, 7, 6, 5, 4};
  CDwFontFileLoader* loader = CDwFontFileLoader::GetLoader();
  ASSERT_NE(loader, nullptr);
  // Repeated GetLoader calls return the same object. The reference taken by the successful
  // QueryInterface is dropped right after.
  EXPECT_EQ(CDwFontFileLoader::GetLoader(), loader);
  void* same = nullptr;
  EXPECT_EQ(loader->QueryInterface(__uuidof(IDWriteFontFileLoader), &same), S_OK);
  EXPECT_EQ(same, loader);
  loader->Release();
  // A failed QueryInterface still writes null to the out pointer.
  EXPECT_EQ(loader->QueryInterface(__uuidof(IDWriteFontFileStream), &same), E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);

  IDWriteFontFileStream* stream = nullptr;
  // A null key is refused even with a nonzero size, and the stream stays null.
  EXPECT_EQ(loader->CreateStreamFromKey(nullptr, 4, &stream), E_FAIL);
  EXPECT_EQ(stream, nullptr);
  ASSERT_EQ(loader->CreateStreamFromKey(kFont, sizeof(kFont), &stream), S_OK);
  UINT64 size = 0;
  EXPECT_EQ(stream->GetFileSize(&size), S_OK);
  EXPECT_EQ(size, sizeof(kFont));
  const void* fragment = nullptr;
  // Presetting the context to 1 shows that ReadFileFragment writes null to it.
  void* context = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->ReadFileFragment(&fragment, 4, 6, &context), S_OK);
  EXPECT_EQ(fragment, kFont + 4);
  EXPECT_EQ(context, nullptr);
  // A zero-length read at offset 10, the end of the file, succeeds, while offset 11 fails and
  // nulls the fragment. Offset 2 with size UINT64_MAX is refused, even though 2 + UINT64_MAX wraps
  // to 1.
  EXPECT_EQ(stream->ReadFileFragment(&fragment, 10, 0, &context), S_OK);
  EXPECT_EQ(stream->ReadFileFragment(&fragment, 11, 0, &context), E_FAIL);
  EXPECT_EQ(fragment, nullptr);
  EXPECT_EQ(stream->ReadFileFragment(&fragment, 2, UINT64_MAX, &context), E_FAIL);
  // Presetting the time to 1 shows the call zeroes it even while returning E_NOTIMPL.
  UINT64 time = 1;
  EXPECT_EQ(stream->GetLastWriteTime(&time), E_NOTIMPL);
  EXPECT_EQ(time, 0u);
  // The stream holds a single reference, so one Release frees it.
  EXPECT_EQ(stream->Release(), 0u);
  // The last release of the loader clears the singleton.
  EXPECT_EQ(loader->Release(), 0u);
  // Once the old loader is gone, GetLoader builds a new one, which is released straight away.
  CDwFontFileLoader* fresh = CDwFontFileLoader::GetLoader();
  ASSERT_NE(fresh, nullptr);
  fresh->Release();

  // Teardown on a layer that was never set up has nothing to release and leaves factory_holder
  // null.
  CQX_DirectWriteLayer empty;
  empty.Teardown();  // nothing to release
  EXPECT_EQ(empty.factory_holder, nullptr);
}

}  // namespace

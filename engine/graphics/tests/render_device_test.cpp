/*
 * Tests CQX_RenderDevice through RecordingDriver, a fake driver that answers capability queries
 * from fixed values and appends each query, clip box request, reset and its own destruction to a
 * string log owned by the test. The same driver also keeps a copy of every stretched-bitmap call
 * it receives. The tests check which queries SetDriver makes and in what order, the properties the
 * device reports, the clip box fallback, and that replaced and final drivers are deleted. They
 * also check how StretchBitmap clips its rectangle and forwards its arguments, and what the base
 * class's default slots return.
 */
#include "graphics/render_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A driver that answers from fixed properties and records what reaches it.
class RecordingDriver : public IQX_RenderDeviceDriver {
 public:
  // Holds a copy of every argument given to DrawStretchedBitmap; the clip rectangle is copied by
  // value so it can still be checked after the device's call has returned.
  struct StretchCall {
    const CQX_DIBSource* bitmap;
    uint32_t argb;
    int left, top, width, height;
    QX_IntRect clip;
    uint32_t flags;
    int alpha_flag;
    void* icc;
    int blend;
  };

  // The log is borrowed and must outlive the driver, because the destructor writes into it;
  // clip_box_ok decides whether GetClipBox succeeds or fails.
  RecordingDriver(int width, int height, bool clip_box_ok, std::vector<std::string>* log)
      : width_(width), height_(height), clip_box_ok_(clip_box_ok), log_(log) {}
  // The "deleted" entry is the only way the tests see when the device frees a driver it was given.
  ~RecordingDriver() override { log_->push_back("deleted"); }

  // Logs "cap N" before answering, so the log keeps both which codes were asked and their order;
  // any code not listed answers 0.
  int GetCapability(int capability) override {
    log_->push_back("cap " + std::to_string(capability));
    switch (capability) {
      case QX_CAP_DEVICE_CLASS: return QX_DEVICE_CLASS_DISPLAY;
      case QX_CAP_PIXEL_WIDTH: return width_;
      case QX_CAP_PIXEL_HEIGHT: return height_;
      case QX_CAP_BITS_PER_PIXEL: return 24;
      case QX_CAP_RENDER_CAPS: return 0x3;
      default: return 0;
    }
  }
  // Drawing slots outside these tests succeed without logging.
  int SaveState() override { return 1; }
  int RestoreState(bool) override { return 1; }
  int ClipFilledPath(const CQX_PathPoints*, const CQX_Matrix2x3*, int) override { return 1; }
  int DrawPath(const CQX_PathPoints*, const CQX_Matrix2x3*, const CQX_StrokeState*, uint32_t,
               uint32_t, int, int, void*, int) override {
    return 1;
  }
  // On failure the rectangle is left untouched and 0 is returned, which the fallback test relies
  // on.
  int GetClipBox(QX_IntRect* rect) override {
    log_->push_back("clipbox");
    if (!clip_box_ok_) return 0;
    *rect = QX_IntRect(10, 20, 60, 70);
    return 1;
  }
  int DrawBitmap(const CQX_DIBSource*, uint32_t, const QX_IntRect*, int, int, int, int,
                 void*) override {
    return 1;
  }
  // Dereferences clip, so the device is expected to pass a non-null clip rectangle; returns answer
  // so a test can make drawing fail.
  int DrawStretchedBitmap(const CQX_DIBSource* bitmap, uint32_t argb, int left, int top, int width,
                          int height, const QX_IntRect* clip, uint32_t flags, int alpha_flag,
                          void* icc, int blend) override {
    stretch_calls.push_back(
        {bitmap, argb, left, top, width, height, *clip, flags, alpha_flag, icc, blend});
    return answer;
  }
  int StartTransformedBitmap(const CQX_DIBSource*, int, uint32_t, const CQX_Matrix2x3*, uint32_t,
                             void**, int, void*, int) override {
    return 1;
  }
  void ResetDriver() override { log_->push_back("reset"); }

  // Public so tests can read what reached the driver through their raw pointer after the device
  // has taken the driver.
  std::vector<StretchCall> stretch_calls;
  int answer = 1;

 private:
  int width_, height_;
  bool clip_box_ok_;
  std::vector<std::string>* log_;
};

// The log is compared right after SetDriver, so this fixes the exact queries made during that
// call: five capability codes, then the clip box, in that order.
TEST(RenderDevice, SetDriverCachesPropertiesAndClipBox) {
  std::vector<std::string> log;
  CQX_RenderDevice device;
  device.SetDriver(new RecordingDriver(100, 80, true, &log));
  const std::vector<std::string> order = {"cap 2", "cap 3", "cap 4", "cap 7", "cap 1", "clipbox"};
  EXPECT_EQ(log, order);
  EXPECT_EQ(device.GetWidth(), 100);
  EXPECT_EQ(device.GetHeight(), 80);
  EXPECT_EQ(device.GetBPP(), 24);
  EXPECT_EQ(device.GetRenderCaps(), 3);
  EXPECT_EQ(device.GetDeviceClass(), QX_DEVICE_CLASS_DISPLAY);
  EXPECT_EQ(device.GetClipBox(), QX_IntRect(10, 20, 60, 70));
}

// With GetClipBox failing, the device is expected to use its whole pixel area, built from the
// queried width 100 and height 80.
TEST(RenderDevice, FailingClipBoxFallsBackToTheWholeDevice) {
  std::vector<std::string> log;
  CQX_RenderDevice device;
  device.SetDriver(new RecordingDriver(100, 80, false, &log));
  EXPECT_EQ(device.GetClipBox(), QX_IntRect(0, 0, 100, 80));
}

// The log is cleared after the first SetDriver so that its front entry after the replacement can
// only be the first driver's deletion.
TEST(RenderDevice, ReplacingAndDestroyingDeleteTheDriver) {
  std::vector<std::string> log;
  {
    CQX_RenderDevice device;
    device.SetDriver(new RecordingDriver(1, 1, true, &log));
    log.clear();
    device.SetDriver(new RecordingDriver(2, 2, true, &log));
    EXPECT_EQ(log.front(), "deleted");
    EXPECT_EQ(device.GetWidth(), 2);
    log.clear();
    // ResetDriver is expected to reach the driver and to log nothing else.
    device.ResetDriver();
    EXPECT_EQ(log, std::vector<std::string>{"reset"});
    log.clear();
  }
  // Leaving the scope must delete the second driver exactly once, and nothing else is logged.
  EXPECT_EQ(log, std::vector<std::string>{"deleted"});
}

// One destination rectangle, whether the driver should be reached, and the clip rectangle it
// should then receive.
struct StretchCase {
  int left, top, width, height;
  bool drawn;
  QX_IntRect visible;
};

class StretchBitmapTest : public testing::TestWithParam<StretchCase> {};

// The device is 100x80 and the clip box is (10, 20, 60, 70). StretchBitmap is expected to return 1
// whether or not it draws. Every argument except the clip should be forwarded unchanged, with
// argb, alpha_flag and blend at 0.
TEST_P(StretchBitmapTest, ClipsToTheClipBoxAndForwardsUnchanged) {
  const StretchCase& c = GetParam();
  std::vector<std::string> log;
  CQX_RenderDevice device;
  RecordingDriver* driver = new RecordingDriver(100, 80, true, &log);
  device.SetDriver(driver);
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 4, QX_DIB_Argb));
  // Only the address matters; the driver must receive this exact pointer.
  int icc_marker = 0;
  EXPECT_EQ(device.StretchBitmap(&bitmap, c.left, c.top, c.width, c.height, 0x20, &icc_marker, 0),
            1);
  if (!c.drawn) {
    EXPECT_TRUE(driver->stretch_calls.empty());
    return;
  }
  ASSERT_EQ(driver->stretch_calls.size(), 1u);
  const RecordingDriver::StretchCall& call = driver->stretch_calls[0];
  EXPECT_EQ(call.bitmap, &bitmap);
  EXPECT_EQ(call.argb, 0u);
  EXPECT_EQ(call.left, c.left);
  EXPECT_EQ(call.top, c.top);
  EXPECT_EQ(call.width, c.width);
  EXPECT_EQ(call.height, c.height);
  EXPECT_EQ(call.clip, c.visible);
  EXPECT_EQ(call.flags, 0x20u);
  EXPECT_EQ(call.alpha_flag, 0);
  EXPECT_EQ(call.icc, &icc_marker);
  EXPECT_EQ(call.blend, 0);
}

// Traced cases: 15,25 with size 10 gives right 25 and bottom 35, inside the clip. 0..100 covers
// the whole box, so the clip is the box. 0..5 ends before left 10. Left 60 equals the clip's right
// edge 60, so nothing is drawn. Left 30 with width -25 spans 5..30, and top 40 with height -30
// spans 10..40; both are cut to (10,20,30,40). 0x7FFFFFF0 twice overflows int. -0x7FFFFFF0 +
// 0x7FFFFFFF = 15, giving (10,30,15,40).
INSTANTIATE_TEST_SUITE_P(
    Rectangles, StretchBitmapTest,
    testing::Values(StretchCase{15, 25, 10, 10, true, QX_IntRect(15, 25, 25, 35)},
                    StretchCase{0, 0, 100, 100, true, QX_IntRect(10, 20, 60, 70)},
                    StretchCase{0, 0, 5, 5, false, {}},
                    StretchCase{60, 20, 10, 10, false, {}},  // touches the right edge only
                    // Mirrored output clips against the normalised rectangle.
                    StretchCase{30, 40, -25, -30, true, QX_IntRect(10, 20, 30, 40)},
                    // Edges past the int range must not wrap into the clip box.
                    StretchCase{0x7FFFFFF0, 30, 0x7FFFFFF0, 10, false, {}},
                    StretchCase{-0x7FFFFFF0, 30, 0x7FFFFFFF, 10, true, QX_IntRect(10, 30, 15, 40)}),
    [](const testing::TestParamInfo<StretchCase>& info) {
      // Cases are named by index, since a rectangle makes no valid test name.
      return "Case" + std::to_string(info.index);
    });

// With no driver set, StretchBitmap returns 0; once a driver answers 0, that answer is passed
// back. The rectangle 20,30,5,5 lies inside the clip box, so the driver is reached.
TEST(RenderDevice, DriverAnswerIsReturnedAndNoDriverDrawsNothing) {
  std::vector<std::string> log;
  CQX_RenderDevice device;
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(1, 1, QX_DIB_Rgb));
  EXPECT_EQ(device.StretchBitmap(&bitmap, 0, 0, 1, 1), 0);
  RecordingDriver* driver = new RecordingDriver(100, 80, true, &log);
  driver->answer = 0;
  device.SetDriver(driver);
  EXPECT_EQ(device.StretchBitmap(&bitmap, 20, 30, 5, 5), 0);
}

// Calls through a base reference to reach the defaults RecordingDriver does not override.
// BeginOutput is expected to return 1 and the others 0 or null. The driver lives on the stack
// here, since no device owns it.
TEST(RenderDriver, BaseSlotsDeclineOrDoNothing) {
  std::vector<std::string> log;
  RecordingDriver driver(1, 1, true, &log);
  IQX_RenderDeviceDriver& base = driver;
  EXPECT_TRUE(base.GetDeviceMatrix().IsIdentity());
  EXPECT_EQ(base.IsPostScript(), 0);
  EXPECT_EQ(base.BeginOutput(), 1);
  EXPECT_EQ(base.ClipStrokedPath(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(base.FillRect(nullptr, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(base.DrawHairline(0, 0, 1, 1, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(base.ReadPixels(nullptr, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(base.ContinueTransformedBitmap(nullptr, nullptr), 0);
  EXPECT_EQ(base.DrawGlyphRun(0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(base.GetNativeSurface(), nullptr);
}

}  // namespace

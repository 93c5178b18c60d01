/*
 * Checks how bitmap creation and in-place format conversion ask the default memory manager for
 * large buffers. The fixture saves the manager's allocator, hooks, handler and user data, then
 * installs three replacements: an allocator that refuses every request from kRefuseFrom bytes up,
 * a hook that records each request of a million bytes or more with its flags, and a handler that
 * counts out-of-memory calls. Each test then checks which requests carried QX_ALLOC_QUIET and
 * whether the handler ran. TearDown puts the saved pointers back before the module is destroyed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/dib_bitmap.h"
#include "graphics/graphics_module.h"

namespace {

// Watches every allocation of the default manager and refuses the large ones, as an exhausted
// heap would, so that the quiet flag can be seen to spare the out-of-memory handler.
class LargeBufferTest : public testing::Test {
 protected:
  // One recorded allocation: the size asked for and the flags it carried.
  struct Request {
    size_t size;
    QX_DWORD flags;
  };

  void SetUp() override {
    CQX_GraphicsModule::Create();
    ASSERT_NE(CQX_GraphicsModule::Get(), nullptr);
    manager_ = QX_GetDefaultMemoryManager();
    saved_system_ = manager_->system;
    saved_hooks_ = manager_->hooks;
    saved_handler_ = manager_->out_of_memory_handler;
    saved_user_data_ = manager_->user_data;
    // The replacement lambdas capture nothing so they can serve as plain function pointers. They
    // reach the running fixture through this static instead.
    current_ = this;
    // Starts from a copy of the saved allocator, so every member except Allocate keeps forwarding
    // to the real one.
    system_ = *saved_system_;
    system_.Allocate = [](QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags) -> void* {
      // 11,000,000 lies below the 12,000,000-byte threshold. The 11,999,996-byte case is therefore
      // refused too, but without the quiet flag, which shows the handler does run for ordinary
      // failures.
      if (size >= kRefuseFrom) return nullptr;
      return current_->saved_system_->Allocate(current_->saved_system_, size, flags);
    };
    hooks_ = {};
    hooks_.AfterAllocate = [](QX_MemoryManager*, void*, QX_SIZE size, QX_DWORD flags) {
      // This hook also runs for refused requests, since each failed Create is expected to leave
      // exactly one entry. Requests under a million bytes are not recorded.
      if (size >= 1000000) current_->requests_.push_back({size, flags});
    };
    manager_->system = &system_;
    manager_->hooks = &hooks_;
    manager_->out_of_memory_handler = [](QX_MemoryManager*, void*) { ++current_->handler_calls_; };
    manager_->user_data = nullptr;
  }

  // Restores only when SetUp got as far as fetching the manager.
  void TearDown() override {
    if (manager_) {
      manager_->system = saved_system_;
      manager_->hooks = saved_hooks_;
      manager_->out_of_memory_handler = saved_handler_;
      manager_->user_data = saved_user_data_;
    }
    CQX_GraphicsModule::Destroy();
  }

  static constexpr QX_SIZE kRefuseFrom = 11000000;
  static LargeBufferTest* current_;
  QX_MemoryManager* manager_ = nullptr;
  QX_SystemAllocator* saved_system_ = nullptr;
  QX_AllocatorHooks* saved_hooks_ = nullptr;
  QX_OutOfMemoryHandler saved_handler_ = nullptr;
  void* saved_user_data_ = nullptr;
  QX_SystemAllocator system_{};
  QX_AllocatorHooks hooks_{};
  std::vector<Request> requests_;
  int handler_calls_ = 0;
};

LargeBufferTest* LargeBufferTest::current_ = nullptr;

TEST_F(LargeBufferTest, BuffersFromTheThresholdUpFailQuietly) {
  struct Case {
    int width, height, format;
    size_t size;
    bool quiet;
  };
  // Sizes are rows * pitch + 4; the threshold is 12,000,000 bytes.
  const Case cases[] = {
      {1, 2999999, QX_DIB_8bppRgb, 12000000, true},
      {3000, 1000, QX_DIB_Argb, 12000004, true},
      {10000, 10000, QX_DIB_Argb, 400000004, true},
      {1, 2999998, QX_DIB_8bppRgb, 11999996, false},
  };
  // Every case is at least kRefuseFrom bytes, so each Create must fail. Only the quiet flag and
  // the handler count differ between cases.
  for (const Case& c : cases) {
    requests_.clear();
    handler_calls_ = 0;
    CQX_DIBitmap bitmap;
    EXPECT_FALSE(bitmap.Create(c.width, c.height, c.format)) << c.size;
    ASSERT_EQ(requests_.size(), 1u) << c.size;
    EXPECT_EQ(requests_[0].size, c.size);
    EXPECT_EQ((requests_[0].flags & QX_ALLOC_QUIET) != 0, c.quiet) << c.size;
    // A quiet refusal skips the handler, while the request just below the threshold reaches it
    // once.
    EXPECT_EQ(handler_calls_, c.quiet ? 0 : 1) << c.size;
    EXPECT_EQ(bitmap.GetBuffer(), nullptr);
    // A failed Create leaves the bitmap with no buffer and a width of 0.
    EXPECT_EQ(bitmap.width, 0);
  }
}

TEST_F(LargeBufferTest, SmallBuffersAreOrdinaryRequests) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(1000, 1000, QX_DIB_Rgb));
  ASSERT_EQ(requests_.size(), 1u);
  // A 1000-pixel RGB row is 3000 bytes, times 1000 rows, plus 4.
  EXPECT_EQ(requests_[0].size, 3000004u);
  EXPECT_EQ(requests_[0].flags & QX_ALLOC_QUIET, 0u);
}

TEST_F(LargeBufferTest, NegativeThresholdDisablesTheRule) {
  // -1 switches the rule off, so the 12,000,004-byte request goes out without the quiet flag and
  // its refusal calls the handler.
  CQX_GraphicsModule::Get()->SetSoftAllocThreshold(-1);
  CQX_DIBitmap bitmap;
  EXPECT_FALSE(bitmap.Create(3000, 1000, QX_DIB_Argb));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].flags & QX_ALLOC_QUIET, 0u);
  EXPECT_EQ(handler_calls_, 1);
}

TEST_F(LargeBufferTest, InPlaceConversionAllocatesQuietlyAndKeepsTheBitmap) {
  CQX_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(1000, 3000, QX_DIB_8bppRgb));  // 3,000,004 bytes
  bitmap.GetScanline(2999)[999] = 0x42;
  requests_.clear();
  // 3000 rows of 4000 bytes plus 4 lies above the threshold, so the request is quiet and the
  // handler stays silent.
  EXPECT_FALSE(bitmap.ConvertFormat(QX_DIB_Argb));  // 12,000,004 bytes: refused
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_NE(requests_[0].flags & QX_ALLOC_QUIET, 0u);
  EXPECT_EQ(handler_calls_, 0);
  // After the failed conversion, the format and the pixel bytes are unchanged, as the marked last
  // byte of the last row shows.
  EXPECT_EQ(bitmap.GetFormat(), QX_DIB_8bppRgb);
  EXPECT_EQ(bitmap.GetScanline(2999)[999], 0x42);
}

// With every allocation refused, Create must leave no singleton behind, and Destroy on the missing
// singleton must leave Get returning null.
TEST_F(LargeBufferTest, ModuleThatCannotBeAllocatedLeavesNoSingleton) {
  CQX_GraphicsModule::Destroy();
  system_.Allocate = [](QX_SystemAllocator*, QX_SIZE, QX_DWORD) -> void* { return nullptr; };
  CQX_GraphicsModule::Create();
  EXPECT_EQ(CQX_GraphicsModule::Get(), nullptr);
  CQX_GraphicsModule::Destroy();
  EXPECT_EQ(CQX_GraphicsModule::Get(), nullptr);
}

}  // namespace

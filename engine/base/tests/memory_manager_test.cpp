/*
 * Tests the default memory manager's allocation entry points by swapping in a system table that
 * can be made to fail, a hook table that logs each call, and an out-of-memory handler, then
 * checking the recorded event sequence. SetUp saves the manager's system table, hooks, handler and
 * user data before installing its own, and TearDown puts them back. The plain-function callbacks
 * reach the running fixture through the static current pointer, and the handler reaches it through
 * user_data. Each test drives the public allocate, reallocate, array and free calls, the embedded
 * default allocator, or new and delete on a CQX_Object subclass, and then reads events_.
 */
#include "base/memory_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Installs a hook table, an out-of-memory handler and a failing system table on the default
// manager for the duration of a test, and records what the manager did.
class HookedManager : public ::testing::Test {
 protected:
  // One recorded callback: which stage ran, the pointer it saw, the requested size (0 for free and
  // out-of-memory events) and the flags passed through.
  struct Event {
    const char* what;
    void* pointer;
    QX_SIZE size;
    QX_DWORD flags;
  };

  // Captureless lambdas cannot hold this, so the installed callbacks find the fixture here; it is
  // set in SetUp and cleared in TearDown, so only one fixture instance can be active at a time.
  static HookedManager* current;

  void SetUp() override {
    current = this;
    manager_ = QX_GetDefaultMemoryManager();
    // The originals are saved before anything is overwritten so TearDown can restore the global
    // manager exactly.
    saved_system_ = manager_->system;
    saved_hooks_ = manager_->hooks;
    saved_handler_ = manager_->out_of_memory_handler;
    saved_user_data_ = manager_->user_data;
    // Starts from a copy of the current system table so that any entries not replaced below keep
    // working; only Allocate, Reallocate and Free are overridden.
    failing_ = *manager_->system;
    // The lambda never clears fail_next_, so every allocation fails for as long as a test leaves
    // it set.
    failing_.Allocate = [](QX_SystemAllocator* table, QX_SIZE size, QX_DWORD flags) -> void* {
      if (current->fail_next_) return nullptr;
      // Forwards to the default system allocator, not to saved_system_, passing the table argument
      // through unchanged.
      return QX_GetDefaultSystemAllocator()->Allocate(table, size, flags);
    };
    failing_.Reallocate = [](QX_SystemAllocator* table, void* p, QX_SIZE size,
                             QX_DWORD flags) -> void* {
      if (current->fail_next_) return nullptr;
      return QX_GetDefaultSystemAllocator()->Reallocate(table, p, size, flags);
    };
    // Logging the system free lets FreeOfNullTouchesNothing check that the before-free hook runs
    // before the memory is actually released.
    failing_.Free = [](QX_SystemAllocator* table, void* p, QX_DWORD flags) {
      current->events_.push_back({"system-free", p, 0, flags});
      QX_GetDefaultSystemAllocator()->Free(table, p, flags);
    };
    // Zeroing first leaves every hook not set below as null.
    hooks_ = {};
    hooks_.AfterAllocate = [](QX_MemoryManager*, void* result, QX_SIZE size, QX_DWORD flags) {
      current->events_.push_back({"after-allocate", result, size, flags});
    };
    hooks_.AfterReallocate = [](QX_MemoryManager*, void*, void* result, QX_SIZE size,
                                QX_DWORD flags) {
      current->events_.push_back({"after-reallocate", result, size, flags});
    };
    hooks_.BeforeFree = [](QX_MemoryManager*, void* p, QX_DWORD flags) {
      current->events_.push_back({"before-free", p, 0, flags});
    };
    manager_->system = &failing_;
    manager_->hooks = &hooks_;
    // The handler gets user_data as its second argument, which is its only route back to this
    // fixture.
    manager_->user_data = this;
    manager_->out_of_memory_handler = [](QX_MemoryManager*, void* user_data) {
      auto* self = static_cast<HookedManager*>(user_data);
      self->events_.push_back({"out-of-memory", nullptr, 0, 0});
    };
  }

  // The global manager outlives the fixture, so without this restore later code would call lambdas
  // that write into a destroyed fixture's members.
  void TearDown() override {
    manager_->system = saved_system_;
    manager_->hooks = saved_hooks_;
    manager_->out_of_memory_handler = saved_handler_;
    manager_->user_data = saved_user_data_;
    current = nullptr;
  }

  int Count(const char* what) const {
    int n = 0;
    // Compares by string content rather than by pointer, since the same literal need not share one
    // address.
    for (const auto& e : events_) n += std::string(e.what) == what;
    return n;
  }

  QX_MemoryManager* manager_ = nullptr;
  QX_SystemAllocator* saved_system_ = nullptr;
  QX_AllocatorHooks* saved_hooks_ = nullptr;
  QX_OutOfMemoryHandler saved_handler_ = nullptr;
  void* saved_user_data_ = nullptr;
  QX_SystemAllocator failing_{};
  QX_AllocatorHooks hooks_{};
  bool fail_next_ = false;
  std::vector<Event> events_;
};

HookedManager* HookedManager::current = nullptr;

TEST_F(HookedManager, ZeroCountOrUnitGivesNullWithoutHandler) {
  // A zero count or zero unit yields null with no events at all: neither the hooks nor the handler
  // run, unlike the overflow case below.
  EXPECT_EQ(QX_AllocateArray(0, 4, 0), nullptr);
  EXPECT_EQ(QX_AllocateArray(4, 0, 0), nullptr);
  EXPECT_TRUE(events_.empty());
}

TEST_F(HookedManager, OverflowingArrayCallsHandlerUnlessQuiet) {
  // 0x10000 × 0x8000 = 0x80000000, one past the largest total that LargestArrayPassesTheSizeCheck
  // accepts, so the request is refused before the system table is reached, and without
  // QX_ALLOC_QUIET the handler still runs once.
  EXPECT_EQ(QX_AllocateArray(0x10000, 0x8000, 0), nullptr);
  EXPECT_EQ(Count("out-of-memory"), 1);
  EXPECT_EQ(Count("after-allocate"), 0);  // nothing reached the heap
  events_.clear();
  EXPECT_EQ(QX_AllocateArray(0x10000, 0x8000, QX_ALLOC_QUIET), nullptr);
  EXPECT_TRUE(events_.empty());
  // A count that only wraps in 32 bits must not slip through on 64-bit either.
  EXPECT_FALSE(QX_CheckArraySize(0x80000001u, 2, QX_ALLOC_QUIET));
}

TEST_F(HookedManager, LargestArrayPassesTheSizeCheck) {
  // The limit is a total of 0x7FFFFFFF bytes: 0x7FFFFFFF × 1 passes, 0x80000000 × 1 fails, and
  // 0x3FFFFFFF × 2 = 0x7FFFFFFE passes; a passing check raises no events.
  EXPECT_TRUE(QX_CheckArraySize(0x7FFFFFFF, 1, 0));
  EXPECT_FALSE(QX_CheckArraySize(0x80000000u, 1, QX_ALLOC_QUIET));
  EXPECT_TRUE(QX_CheckArraySize(0x3FFFFFFF, 2, 0));
  EXPECT_TRUE(events_.empty());
}

TEST_F(HookedManager, FailingAllocationCallsHookBeforeHandler) {
  fail_next_ = true;
  EXPECT_EQ(QX_Allocate(64, 0), nullptr);
  // Exactly two events in order: the hook sees the null result and the requested 64 bytes, and
  // only then does the handler run.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_STREQ(events_[0].what, "after-allocate");
  EXPECT_EQ(events_[0].pointer, nullptr);
  EXPECT_EQ(events_[0].size, 64u);
  EXPECT_STREQ(events_[1].what, "out-of-memory");
}

TEST_F(HookedManager, QuietFailureSkipsHandlerButNotHook) {
  fail_next_ = true;
  EXPECT_EQ(QX_Allocate(64, QX_ALLOC_QUIET), nullptr);
  // The failing table returns null without forwarding the pointer, so the made-up address only has
  // to be non-null to select the reallocate path and its hook.
  EXPECT_EQ(QX_Reallocate(reinterpret_cast<void*>(16), 64, QX_ALLOC_QUIET), nullptr);
  EXPECT_EQ(Count("after-allocate"), 1);
  EXPECT_EQ(Count("after-reallocate"), 1);
  EXPECT_EQ(Count("out-of-memory"), 0);
  EXPECT_EQ(events_[0].flags, QX_ALLOC_QUIET);  // flags reach the hooks unchanged
}

TEST_F(HookedManager, ReallocateOfNullIsAllocate) {
  // A null pointer takes the allocate path, so only the after-allocate hook fires.
  void* p = QX_Reallocate(nullptr, 10, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Count("after-allocate"), 1);
  EXPECT_EQ(Count("after-reallocate"), 0);
  // 3 × 4 gives the 12 bytes checked below.
  void* q = QX_ReallocateArray(nullptr, 3, 4, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Count("after-allocate"), 2);
  EXPECT_EQ(events_.back().size, 12u);
  q = QX_ReallocateArray(q, 8, 4, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Count("after-reallocate"), 1);
  // 0x40000000 × 4 = 0x100000000 exceeds the array limit; q is still freed below, so a refused
  // call must leave the old block in place.
  EXPECT_EQ(QX_ReallocateArray(q, 0x40000000, 4, QX_ALLOC_QUIET), nullptr);
  QX_Free(p, 0);
  QX_Free(q, 0);
}

TEST_F(HookedManager, FreeOfNullTouchesNothing) {
  QX_Free(nullptr, 0);
  EXPECT_TRUE(events_.empty());
  void* p = QX_Allocate(8, 0);
  // Clearing drops the allocate event so that only the free sequence is checked: hook first, then
  // system free.
  events_.clear();
  QX_Free(p, 0);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_STREQ(events_[0].what, "before-free");
  EXPECT_STREQ(events_[1].what, "system-free");
}

TEST_F(HookedManager, DefaultAllocatorForwardsWithFlagsZero) {
  // The manager embeds its default allocator, and that allocator's owner points back to the
  // manager.
  QX_Allocator* allocator = &QX_GetDefaultMemoryManager()->default_allocator;
  EXPECT_EQ(allocator->owner, QX_GetDefaultMemoryManager());
  fail_next_ = true;
  // The allocator interface takes no flags and forwards with flags 0, so this failure is not quiet
  // and reaches the handler.
  EXPECT_EQ(allocator->Allocate(allocator, 32), nullptr);
  EXPECT_EQ(Count("out-of-memory"), 1);  // flags 0: not quiet
  fail_next_ = false;
  void* p = allocator->Allocate(allocator, 32);
  ASSERT_NE(p, nullptr);
  p = allocator->Reallocate(allocator, p, 64);
  ASSERT_NE(p, nullptr);
  allocator->Free(allocator, p);
  EXPECT_EQ(Count("before-free"), 1);
}

// Deriving from CQX_Object routes new and delete through the manager, which the hook counts below
// show.
struct Counted : CQX_Object {
  explicit Counted(int v) : value(v) {}
  virtual ~Counted() = default;
  int value;
};

TEST_F(HookedManager, ObjectsComeFromTheManager) {
  Counted* c = new Counted(7);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Count("after-allocate"), 1);
  delete c;
  EXPECT_EQ(Count("before-free"), 1);
  fail_next_ = true;
  // When the system table fails, new yields null instead of throwing, and the handler still runs
  // once.
  EXPECT_EQ(new Counted(8), nullptr);  // no construction on a null block
  EXPECT_EQ(Count("out-of-memory"), 1);
}

}  // namespace

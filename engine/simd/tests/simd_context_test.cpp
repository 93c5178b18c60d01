/*
 * Tests the shared compositor base and the entry wrappers that drive it. RecordingContext
 * overrides each load, Run and store step to append its name to a log string, and it returns 0 for
 * the one step named at construction. The tests cover the width rounding, the aligned flag set by
 * Init, plane allocation and repeated Release, and the root's default loads returning 0. They also
 * check the order in which each wrapper calls steps and where it stops, which inner class the
 * blend-mode wrapper builds, and the factory giving null for empty indices or for an Init whose
 * allocation fails.
 */
#include "simd/simd_context.h"

#include <gtest/gtest.h>

#include <string>

#include "simd/compositor_factory.h"
#include "simd/icc_translate.h"

namespace {

// A compositor that records its calls and fails the step it is told to.
class RecordingContext : public CQXHAL_SIMDContext_Base {
 public:
  // fail names the step that returns 0. With the default, no step name matches, so every step
  // returns 1.
  explicit RecordingContext(std::string* log, const char* fail = "") : log_(log), fail_(fail) {}
  // SetGeometry fills the working width and aligned flag that the accessors below expose.
  int Init(int blend, int width, int src_Bpp, int dest_Bpp, void*) override {
    SetGeometry(width, src_Bpp, dest_Bpp, blend);
    return Step("init");
  }
  int LoadRow(const uint8_t*, uint8_t*, const uint8_t*) override { return Step("load"); }
  int LoadRowDestAlpha(const uint8_t*, uint8_t*, const uint8_t* clip, uint8_t*) override {
    // The log tells whether the wrapper passed a clip.
    return Step(clip ? "loadda" : "loadda-noclip");
  }
  int LoadRowAlphas(const uint8_t*, uint8_t*, const uint8_t*, uint8_t* da,
                    const uint8_t* sa) override {
    // The logged name records which of destination alpha and source alpha were non-null.
    return Step(da && sa ? "alphas" : (da ? "alphas-da" : (sa ? "alphas-sa" : "alphas-none")));
  }
  int Run() override { return Step("run"); }
  int StoreRow(uint8_t*) override { return Step("store"); }
  int StoreRowDestAlpha(uint8_t*, uint8_t*) override { return Step("storeda"); }

  // These accessors expose protected base members to the tests.
  bool Allocate(uint64_t bytes) { return AllocatePlanes(bytes); }
  int Aligned() const { return aligned_; }
  int Working() const { return working_width_; }
  const uint8_t* Allocation() const { return allocation_; }

 private:
  // The failing step still logs its own name before returning 0, so logs show how far a wrapper
  // got.
  int Step(const char* name) {
    *log_ += name;
    *log_ += ' ';
    return fail_ == name ? 0 : 1;
  }
  std::string* log_;
  std::string fail_;
};

TEST(SimdContext, WorkingWidthRoundsUpToSixteen) {
  // Widths round up to a multiple of sixteen: 17 becomes 32, and 641 becomes 656, which is 41
  // times 16. Zero and negative widths give 0, and so does 0x7FFFFFFF, whose rounded value would
  // not fit in an int.
  const int cases[][2] = {{1, 16},    {15, 16},   {16, 16}, {17, 32}, {32, 32},
                          {640, 640}, {641, 656}, {0, 0},   {-5, 0},  {0x7FFFFFFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(CQXHAL_SIMDContext_Base::WorkingWidth(c[0]), c[1]) << c[0];
}

TEST(SimdContext, InitSetsAlignedFlagAndReleaseFreesPlanes) {
  std::string log;
  for (int width : {16, 17, 640, 641}) {
    RecordingContext c(&log);
    ASSERT_EQ(c.Init(0, width, 4, 4, nullptr), 1);
    // The aligned flag is 1 only for exact multiples of sixteen, such as 16 and 640, and 0 for 17
    // and 641.
    EXPECT_EQ(c.Aligned(), width % 16 == 0 ? 1 : 0) << width;
    EXPECT_EQ(c.Working() % 16, 0);
    // This allocates eleven bytes per working pixel.
    ASSERT_TRUE(c.Allocate(static_cast<uint64_t>(c.Working()) * 11));
    EXPECT_NE(c.Allocation(), nullptr);
    EXPECT_EQ(c.Release(), 1);
    EXPECT_EQ(c.Allocation(), nullptr);
    EXPECT_EQ(c.Release(), 1);  // a second release frees nothing twice
  }
  RecordingContext c(&log);
  // A request of 2^32 bytes makes AllocatePlanes return false.
  EXPECT_FALSE(c.Allocate(0x100000000ull));
}

// The root's default loads return 0 and leave the row untouched, so its bytes still sum to 1+2+3+4
// = 10.
TEST(SimdContext, RootDefaultsReturnZero) {
  std::string log;
  RecordingContext c(&log);
  // The calls go through the root reference to methods RecordingContext does not override.
  CQXHAL_SIMDContext& root = c;
  uint8_t row[4] = {1, 2, 3, 4};
  EXPECT_EQ(root.LoadRowSrcAlpha(row, row, nullptr, nullptr), 0);
  EXPECT_EQ(root.LoadRowNoClip(row, row), 0);
  EXPECT_EQ(root.LoadClipOnlyRow(row, nullptr), 0);
  EXPECT_EQ(root.LoadMaskRow(row, row, nullptr, nullptr, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(root.LoadRectRow(row, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(root.ReservedLoad1(row, row, row, row), 0);
  EXPECT_EQ(root.ReservedLoad2(row, row, row), 0);
  EXPECT_EQ(row[0] + row[1] + row[2] + row[3], 10);
}

// Each wrapper runs load, Run and store in order and stops at the first step that fails.
TEST(EntryWrappers, StepsRunInOrderAndStopAtFailure) {
  uint8_t row[16] = {}, alpha[4] = {}, clip[4] = {};
  struct Case {
    const char* fail;
    // drive adapts each wrapper to one signature taking row, alpha and clip buffers.
    int (*drive)(CQXHAL_SIMDContext*, uint8_t*, uint8_t*, uint8_t*);
    const char* log;
    int result;
  };
  // For example, failing "run" logs "load run " and returns 0, so store is never reached. Failing
  // "storeda" still logs all three steps but returns 0.
  const Case cases[] = {
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t*, uint8_t* k) {
         return QXHAL_CompositeRow(c, r, r, k);
       },
       "load run store ", 1},
      {"run",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t*, uint8_t* k) {
         return QXHAL_CompositeRow(c, r, r, k);
       },
       "load run ", 0},
      {"load",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t*, uint8_t* k) {
         return QXHAL_CompositeRowSourceLast(c, r, k, r);
       },
       "load ", 0},
      {"storeda",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t* k) {
         return QXHAL_CompositeRowDestAlpha(c, r, r, k, a);
       },
       "loadda run storeda ", 0},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t* k) {
         return QXHAL_CompositeRowDestAlphaClipLast(c, r, r, a, k);
       },
       "loadda run storeda ", 1},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t*) {
         return QXHAL_CompositeRowDestAlphaNoClip(c, r, r, a);
       },
       "loadda-noclip run storeda ", 1},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t* k) {
         return QXHAL_CompositeRowAlphas(c, r, r, k, a, a);
       },
       "alphas run storeda ", 1},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t* k) {
         // With only source alpha, the wrapper stores through the plain store and not the
         // destination-alpha one.
         return QXHAL_CompositeRowSrcAlphaOnly(c, r, r, k, a);
       },
       "alphas-sa run store ", 1},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t* k) {
         return QXHAL_CompositeRowDestAlphaOnly(c, r, r, k, a);
       },
       "alphas-da run storeda ", 1},
      // Loads the class does not have keep the root's 0: nothing runs.
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t*, uint8_t*) {
         // RecordingContext has no no-clip, source-alpha or clip-only load, so the root's 0 stops
         // each of these wrappers before Run and nothing is logged.
         return QXHAL_CompositeRowNoClip(c, r, r);
       },
       "", 0},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t* a, uint8_t* k) {
         return QXHAL_CompositeRowSrcAlpha(c, r, r, k, a);
       },
       "", 0},
      {"",
       [](CQXHAL_SIMDContext* c, uint8_t* r, uint8_t*, uint8_t* k) {
         return QXHAL_CompositeClipOnlyRow(c, r, k);
       },
       "", 0},
  };
  for (const Case& c : cases) {
    std::string log;
    RecordingContext context(&log, c.fail);
    EXPECT_EQ(c.drive(&context, row, alpha, clip), c.result) << c.log;
    EXPECT_EQ(log, c.log);
  }
  // A null context makes each wrapper return 0.
  EXPECT_EQ(QXHAL_CompositeRow(nullptr, row, row, clip), 0);
  EXPECT_EQ(QXHAL_CompositeRowAlphas(nullptr, row, row, clip, alpha, alpha), 0);
  EXPECT_EQ(QXHAL_CompositeRowDestAlphaNoClip(nullptr, row, row, alpha), 0);
}

// The constructor logs "separate " into a log shared by both inner classes, so the test can see
// which one the wrapper built.
class SeparateInner : public RecordingContext {
 public:
  SeparateInner() : RecordingContext(&Log()) { Log() += "separate "; }
  static std::string& Log() {
    // This function-local static is the log both inner classes write to. Each case clears it.
    static std::string log;
    return log;
  }
};
// Logs "none " into the same shared log.
class NoneSeparateInner : public RecordingContext {
 public:
  NoneSeparateInner() : RecordingContext(&SeparateInner::Log()) { SeparateInner::Log() += "none "; }
};

TEST(Wrapper, ChoosesInnerByBlendMode) {
  const struct {
    int mode;
    const char* log;
  } cases[] = {
      {-1, "separate "}, {0, "separate "}, {11, "separate "}, {12, "none "}, {21, "none "}};
  for (const auto& c : cases) {
    SeparateInner::Log().clear();
    CQXHAL_SIMDComp_Wrapper<SeparateInner, NoneSeparateInner> wrapper(c.mode);
    EXPECT_EQ(SeparateInner::Log(), c.log) << c.mode;
    // Init, Run and Release all return 1 through whichever inner class was built.
    EXPECT_EQ(wrapper.Init(c.mode, 32, 4, 4, nullptr), 1);
    EXPECT_EQ(wrapper.Run(), 1);
    EXPECT_EQ(wrapper.Release(), 1);
  }
}

TEST(Factory, EmptyAndOutOfRangeIndicesGiveNull) {
  // Index 8 is an empty slot, and 63 and 1000 lie beyond the table.
  for (int index : {-1, 0, 8, 63, 1000})
    EXPECT_EQ(QXHAL_CreateCompositor(index, 0, 640, 4, 4, nullptr), nullptr) << index;
}

// Plane allocations fail while this table is the default manager's; objects still come.
void* SmallOnly(QX_SystemAllocator* table, QX_SIZE size, QX_DWORD flags) {
  // Real allocations go to the default system allocator's own table. Requests over 4096 bytes
  // fail, and the width 8000 used below makes plane buffers larger than that.
  QX_SystemAllocator* real = QX_GetDefaultSystemAllocator();
  (void)table;
  return size > 4096 ? nullptr : real->Allocate(real, size, flags);
}
void* SmallOnlyTagged(QX_SystemAllocator* table, QX_SIZE size, QX_DWORD flags, const char*, int) {
  return SmallOnly(table, size, flags);
}

// These no-op hooks let the classes that need an ICC translator or a CMYK converter be created.
void FakeTranslate(void*, uint8_t*, const uint8_t*, int) {}
void FakeCmyk(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t*, uint8_t*, uint8_t*) {}

// Destination bytes per pixel each index is created with in this test: 1, 3 or 4.
int DestBppOf(int index) {
  if ((index >= 2 && index <= 5) || (index >= 27 && index <= 35) || (index >= 40 && index <= 42) ||
      index == 49 || index == 50 || index == 56 || index == 57)
    return 1;
  if (index == 15 || index == 44 || index == 53 || index == 60) return 3;
  return 4;
}

TEST(Factory, InitThatCannotAllocateGivesNull) {
  // The previous hooks are kept and restored at the end.
  const QXHAL_IccTranslator translator = QXHAL_SetIccTranslator(FakeTranslate);
  const QXHAL_CmykConverter converter = QXHAL_SetCmykConverter(FakeCmyk);
  int handle = 0;
  auto make = [&](int index) {
    // Only indices 15 to 17 get a transform handle, the address of a local int.
    void* icc = index >= 15 && index <= 17 ? &handle : nullptr;
    // Indices 9 and 14 are created with mode -1, and all others with mode 0.
    return QXHAL_CreateCompositor(index, index == 9 || index == 14 ? -1 : 0, 8000, 4,
                                  DestBppOf(index), icc);
  };
  for (int index = 1; index < QXHAL_COMPOSITOR_FACTORY_COUNT; ++index) {
    // Index 8 has no class, so the first loop skips it.
    if (index == 8) continue;
    CQXHAL_SIMDContext* c = make(index);
    EXPECT_NE(c, nullptr) << index;
    if (c) {
      // Release frees the planes before the object is deleted.
      c->Release();
      delete c;
    }
  }
  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  // This is a copy of the default table with only the two allocating entries replaced.
  QX_SystemAllocator failing = *QX_GetDefaultSystemAllocator();
  failing.Allocate = SmallOnly;
  failing.AllocateTagged = SmallOnlyTagged;
  // The manager's table is swapped and then restored, so later tests allocate normally.
  QX_SystemAllocator* saved = manager->system;
  manager->system = &failing;
  // With large allocations failing, every index must give null, including index 8, which gives
  // null anyway.
  for (int index = 1; index < QXHAL_COMPOSITOR_FACTORY_COUNT; ++index)
    EXPECT_EQ(make(index), nullptr) << index;
  manager->system = saved;
  QXHAL_SetIccTranslator(translator);
  QXHAL_SetCmykConverter(converter);
}

}  // namespace

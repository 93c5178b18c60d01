// Every factory index composites rows that end exactly at an inaccessible page: no class may read
// or write a caller's row beyond its first width pixels, whatever the width and level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/dib_convert.h"
#include "simd/compositor_factory.h"
#include "simd/icc_translate.h"
#include "simd/tests/compositor_test_rows.h"
#include "simd/tests/guarded_row.h"

namespace {

using namespace qxhal_test;

// How a class is driven: an entry wrapper, or the load of the mask, rectangle and palette classes.
enum Op {
  // The first eight values name entry wrappers whose result DriveRow returns directly; the rest
  // load the class through its own operations and then run and store.
  kAlphas,
  kSrcAlphaOnly,
  kDestAlphaOnly,
  kRow,
  kSrcAlpha,
  kDestAlpha,
  kNoClip,
  kClipOnly,
  kBitMask,
  kByteMask,
  kRect,
  kPalette1Gray,
  kPalette8Gray,
  kPalette1Rgb,
  kPalette8Rgb,
  kPalette1RgbOrder,
  kPalette8RgbOrder,
};

// Whether an optional row is passed: never, always, or in one run each way.
enum Presence { kNever, kAlways, kEither };

// One case: the factory index to create, how DriveRow calls it, source and destination bytes per
// pixel, which optional rows it gets, and the ICC output size passed to the factory through the
// transform handle.
struct Drive {
  int index;
  Op op;
  int src_Bpp;  // colour sources; 1 for mask and palette sources
  int dest_Bpp;
  Presence src_alpha;  // the rectangle: whether the destination has alpha
  bool dest_alpha;     // a destination alpha row
  Presence clip;
  int icc = 0;  // bytes per pixel the transform writes; 0: no transform
};

// Several entries share an index to cover more than one pixel-size pairing of that class. A
// kEither field doubles the runs per width: index 1 with clip kEither is driven twice per width,
// and four times since it also blends in mode 21.
const Drive kDrives[] = {
    {1, kAlphas, 4, 4, kNever, false, kEither},
    {1, kAlphas, 3, 4, kAlways, false, kEither},
    {1, kAlphas, 4, 3, kNever, true, kEither},
    {1, kAlphas, 3, 3, kAlways, true, kEither},
    {2, kRow, 4, 1, kNever, false, kEither},
    {3, kRow, 4, 1, kNever, false, kEither},
    {4, kRow, 4, 1, kNever, false, kEither},
    {5, kClipOnly, 4, 1, kNever, false, kEither},
    {6, kDestAlpha, 3, 4, kNever, false, kEither},
    {6, kDestAlpha, 4, 3, kNever, true, kEither},
    {7, kDestAlpha, 4, 4, kNever, false, kAlways},
    {7, kDestAlpha, 3, 3, kNever, true, kAlways},
    {9, kSrcAlpha, 4, 3, kNever, false, kEither},
    {9, kSrcAlpha, 3, 4, kAlways, false, kEither},
    {10, kDestAlpha, 3, 4, kNever, false, kAlways},
    {10, kDestAlpha, 4, 3, kNever, true, kAlways},
    {11, kSrcAlpha, 4, 4, kNever, false, kEither},
    {11, kSrcAlpha, 3, 3, kAlways, false, kEither},
    {12, kNoClip, 3, 4, kNever, false, kNever},
    {12, kNoClip, 4, 3, kNever, false, kNever},
    {13, kRow, 3, 3, kNever, false, kAlways},
    {13, kRow, 4, 4, kNever, false, kAlways},
    {14, kRow, 3, 4, kNever, false, kAlways},
    {14, kRow, 4, 3, kNever, false, kAlways},
    {15, kAlphas, 4, 4, kNever, false, kEither, 3},
    {15, kAlphas, 4, 3, kNever, true, kEither, 3},
    {16, kSrcAlphaOnly, 4, 3, kNever, false, kEither, 3},
    {16, kSrcAlphaOnly, 4, 4, kNever, false, kEither, 3},
    {17, kSrcAlphaOnly, 4, 3, kNever, false, kEither, 3},
    {17, kSrcAlphaOnly, 4, 4, kNever, false, kEither, 3},
    {18, kRow, 4, 4, kNever, false, kEither},
    {19, kNoClip, 3, 4, kNever, false, kNever},
    {20, kRow, 4, 3, kNever, false, kEither},
    {21, kNoClip, 3, 3, kNever, false, kNever},
    {22, kRow, 4, 4, kNever, false, kEither},
    {23, kRow, 3, 4, kNever, false, kAlways},
    {24, kRow, 4, 3, kNever, false, kAlways},
    {25, kRow, 3, 4, kNever, false, kAlways},
    {26, kRow, 3, 3, kNever, false, kAlways},
    {27, kAlphas, 4, 1, kNever, true, kEither},
    {27, kAlphas, 3, 1, kAlways, true, kEither, 1},
    {28, kSrcAlphaOnly, 3, 1, kAlways, false, kEither},
    {28, kSrcAlphaOnly, 4, 1, kNever, false, kEither, 1},
    {29, kDestAlphaOnly, 3, 1, kNever, true, kEither},
    {29, kDestAlphaOnly, 4, 1, kNever, true, kEither, 1},
    {30, kRow, 4, 1, kNever, false, kEither},
    {30, kRow, 3, 1, kNever, false, kEither, 1},
    {31, kAlphas, 4, 1, kEither, true, kEither},
    {32, kSrcAlpha, 4, 1, kEither, false, kEither},
    {33, kBitMask, 1, 1, kNever, true, kEither},
    {34, kBitMask, 1, 1, kNever, false, kEither},
    {35, kBitMask, 1, 1, kNever, false, kEither},
    {36, kBitMask, 1, 4, kNever, false, kEither},
    {37, kBitMask, 1, 4, kNever, false, kEither},
    {38, kBitMask, 1, 3, kNever, false, kEither},
    {38, kBitMask, 1, 4, kNever, false, kEither},
    {39, kBitMask, 1, 3, kNever, false, kEither},
    {39, kBitMask, 1, 4, kNever, false, kEither},
    {40, kByteMask, 1, 1, kNever, false, kEither},
    {41, kByteMask, 1, 1, kNever, true, kEither},
    {42, kByteMask, 1, 1, kNever, false, kEither},
    {43, kByteMask, 1, 4, kNever, false, kEither},
    {44, kByteMask, 1, 3, kNever, true, kEither},
    {45, kByteMask, 1, 4, kNever, false, kEither},
    {46, kByteMask, 1, 3, kNever, false, kEither},
    {46, kByteMask, 1, 4, kNever, false, kEither},
    {47, kByteMask, 1, 3, kNever, false, kEither},
    {47, kByteMask, 1, 4, kNever, false, kEither},
    {48, kRect, 1, 4, kEither, false, kNever},
    {48, kRect, 1, 3, kEither, true, kNever},
    {49, kPalette1Gray, 1, 1, kNever, true, kEither},
    {50, kPalette1Gray, 1, 1, kNever, false, kEither},
    {51, kPalette1Rgb, 1, 4, kNever, false, kEither},
    {52, kPalette1RgbOrder, 1, 4, kNever, false, kEither},
    {53, kPalette1Rgb, 1, 3, kNever, true, kEither},
    {54, kPalette1Rgb, 1, 3, kNever, false, kEither},
    {54, kPalette1Rgb, 1, 4, kNever, false, kEither},
    {55, kPalette1RgbOrder, 1, 3, kNever, false, kEither},
    {55, kPalette1RgbOrder, 1, 4, kNever, false, kEither},
    {56, kPalette8Gray, 1, 1, kEither, true, kEither},
    {57, kPalette8Gray, 1, 1, kEither, false, kEither},
    {58, kPalette8Rgb, 1, 4, kEither, false, kEither},
    {59, kPalette8RgbOrder, 1, 4, kNever, false, kEither},
    {60, kPalette8Rgb, 1, 3, kEither, true, kEither},
    {61, kPalette8Rgb, 1, 3, kEither, false, kEither},
    {61, kPalette8Rgb, 1, 4, kEither, false, kEither},
    {62, kPalette8RgbOrder, 1, 3, kNever, false, kEither},
    {62, kPalette8RgbOrder, 1, 4, kNever, false, kEither},
};

// Widths run from 1 to 641, one past 640, which is a multiple of 8, 16, 32 and 64; the guarded
// colour rows hold 641 × 4 = 2564 bytes.
constexpr int kMaxWidth = 641;

// A transform stand-in that reads exactly `pixels` 3-byte pixels and writes as many pixels of the
// size its handle names.
void CopyingTranslator(void* transform, uint8_t* dest, const uint8_t* src, int pixels) {
  // The handle is a pointer to an int holding the output bytes per pixel; each output pixel copies
  // the first `out` bytes of its 3-byte source pixel, so out 1 keeps only the first byte.
  const int out = *static_cast<const int*>(transform);
  for (int i = 0; i < pixels; ++i)
    for (int c = 0; c < out; ++c) dest[i * out + c] = src[i * 3 + c];
}

// Classes whose planes or procedure depend on the blend mode: the wrappers, the gray
// destinations, the colour masks and the gray palettes.
bool Blends(int index) {
  // Linear search over this list; an index absent from it is driven only in mode 1.
  static const int kBlending[] = {1,  6,  7,  11, 12, 13, 15, 16, 18, 19, 20,
                                  21, 23, 24, 27, 28, 29, 30, 31, 32, 36, 37,
                                  38, 39, 43, 44, 45, 46, 47, 49, 50, 56, 57};
  for (int i : kBlending)
    if (i == index) return true;
  return false;
}

// These ops read one bit per source pixel, so the test derives the source byte count and a
// starting bit offset from the width.
bool OneBitSource(Op op) {
  return op == kBitMask || op == kPalette1Gray || op == kPalette1Rgb || op == kPalette1RgbOrder;
}

// kEither yields both false and true, so the caller's loop runs once for each; kNever and kAlways
// yield a single value.
std::vector<bool> Choices(Presence p) {
  if (p == kEither) return {false, true};
  return {p == kAlways};
}

// The caller's rows of one run, each ending at its own inaccessible page.
struct Rows {
  // Sized for the widest case: colour rows hold 641 pixels of up to 4 bytes, clip and alpha rows
  // one byte per pixel. One Rows serves every run, and Place overwrites the bytes each run needs.
  GuardedRow src{kMaxWidth * 4}, dest{kMaxWidth * 4}, clip{kMaxWidth}, src_alpha{kMaxWidth},
      dest_alpha{kMaxWidth};
};

// Fills the last `bytes` bytes before the page from a pool of edgy bytes, at a varying offset.
uint8_t* Place(GuardedRow& row, size_t bytes, std::mt19937& rng) {
  // Built once from its own fixed seed, so its bytes are the same for every run and ISA; its 5128
  // bytes are twice the largest row.
  static const std::vector<uint8_t> pool = [] {
    std::mt19937 seed(7);
    std::vector<uint8_t> v(kMaxWidth * 8);
    for (uint8_t& b : v) b = EdgyByte(seed);
    return v;
  }();
  uint8_t* p = row.End(bytes);
  // The offset rng() % (pool.size() - bytes) keeps the copy inside the pool: a 2564-byte row takes
  // an offset from 0 to 2563. The returned pointer ends exactly at the guard page.
  memcpy(p, pool.data() + rng() % (pool.size() - bytes), bytes);
  return p;
}

// One row through the class's own operations; 1 when every step succeeded.
int DriveRow(CQXHAL_SIMDContext* c, const Drive& d, const uint8_t* src, uint8_t* dest,
             const uint8_t* clip, uint8_t* da, const uint8_t* sa, bool has_alpha, int src_left) {
  // Only the first two entries of each table are set; the other 254 are zero.
  static const uint8_t kGrays[256] = {0, 255};
  static const uint32_t kColours[256] = {0x00102030u, 0x00F0E0D0u};
  int loaded = 0;
  switch (d.op) {
    case kAlphas: return QXHAL_CompositeRowAlphas(c, src, dest, clip, da, sa);
    case kSrcAlphaOnly: return QXHAL_CompositeRowSrcAlphaOnly(c, src, dest, clip, sa);
    case kDestAlphaOnly: return QXHAL_CompositeRowDestAlphaOnly(c, src, dest, clip, da);
    case kRow: return QXHAL_CompositeRow(c, src, dest, clip);
    case kSrcAlpha: return QXHAL_CompositeRowSrcAlpha(c, src, dest, clip, sa);
    case kDestAlpha: return QXHAL_CompositeRowDestAlpha(c, src, dest, clip, da);
    case kNoClip: return QXHAL_CompositeRowNoClip(c, src, dest);
    case kClipOnly: return QXHAL_CompositeClipOnlyRow(c, dest, clip);
    case kBitMask:
    case kByteMask:
      // The mask loads get src_left so a one-bit source can start partway into its first byte; the
      // other numbers are the same in every run.
      loaded = c->LoadMaskRow(src, dest, clip, da, 77, 200, src_left, 10, 20, 30);
      break;
    // The rectangle gets the source-alpha choice as has_alpha and no source alpha row, and its
    // source is 3 bytes whatever the width.
    case kRect: loaded = c->LoadRectRow(src, dest, da, has_alpha, 0, 150); break;
    case kPalette1Gray:
    case kPalette8Gray:
      loaded = c->LoadPaletteGrayRow(src, dest, clip, da, sa, kGrays, src_left);
      break;
    case kPalette1Rgb:
    case kPalette8Rgb:
      loaded = c->LoadPaletteRgbRow(src, dest, clip, da, sa, kColours, src_left);
      break;
    case kPalette1RgbOrder:
    case kPalette8RgbOrder:
      loaded = c->LoadPaletteRgbRowByteOrder(src, dest, clip, kColours, src_left);
      break;
  }
  // If the load or Run fails, nothing is stored and DriveRow returns 0, which the test reports as
  // a failure.
  if (!loaded || !c->Run()) return 0;
  // Entries with a destination alpha row, and every rectangle entry, store through
  // StoreRowDestAlpha with da. All other entries use StoreRow.
  return d.dest_alpha || d.op == kRect ? c->StoreRowDestAlpha(dest, da) : c->StoreRow(dest);
}

// Installs this test's ICC translator and a CMYK converter for each test and puts back whatever
// was installed before, so other suites keep their hooks.
class GuardedRowsTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    // Every transform handle in this test points at an int, which only CopyingTranslator reads, so
    // it must be installed before any compositor is created.
    translator_ = QXHAL_SetIccTranslator(CopyingTranslator);
    converter_ = QXHAL_SetCmykConverter(QX_CmykToRgbBytes);
  }
  void TearDown() override {
    QXHAL_SetIccTranslator(translator_);
    QXHAL_SetCmykConverter(converter_);
    LevelTest::TearDown();
  }
  QXHAL_IccTranslator translator_ = nullptr;
  QXHAL_CmykConverter converter_ = nullptr;
};

TEST_P(GuardedRowsTest, EveryClassStaysWithinTheCallersRows) {
  // Seeded from the ISA parameter, so each ISA's run can be repeated while the rows sit at
  // different pool offsets.
  std::mt19937 rng(4242 + GetParam());
  Rows rows;
  for (const Drive& d : kDrives)
    // A separable and a non-separable mode: the wrappers choose their inner class by it, and the
    // blending classes their procedure.
    for (int mode : {1, 21}) {
      // The second mode runs only for classes in Blends; all others are driven in mode 1 alone.
      if (mode == 21 && !Blends(d.index)) continue;
      for (int width = 1; width <= kMaxWidth; ++width) {
        const size_t w = static_cast<size_t>(width);
        // One-bit sources start at bit offset width % 8, so the offset cycles through 0 to 7 as
        // the width grows: width 13 starts at bit 5.
        const int src_left = OneBitSource(d.op) ? width % 8 : 0;
        size_t src_bytes = w * static_cast<size_t>(d.src_Bpp);
        // The bits from the offset to the last pixel, rounded up to bytes: width 13 at offset 5
        // needs (5 + 13 + 7) / 8 = 3 bytes.
        if (OneBitSource(d.op)) src_bytes = (static_cast<size_t>(src_left) + w + 7) / 8;
        if (d.op == kRect) src_bytes = 3;
        // Declared outside the inner loops so the int behind the handle lives longer than each
        // compositor that uses it.
        int transform = d.icc;
        for (bool with_clip : Choices(d.clip))
          for (bool with_src_alpha : Choices(d.src_alpha)) {
            // The factory gets a null handle when the entry has no transform.
            CompositorHolder h(QXHAL_CreateCompositor(d.index, mode, width, d.src_Bpp, d.dest_Bpp,
                                                      d.icc ? &transform : nullptr));
            const std::string where = "index " + std::to_string(d.index) + " mode " +
                                      std::to_string(mode) + " src " + std::to_string(d.src_Bpp) +
                                      " dest " + std::to_string(d.dest_Bpp) + " width " +
                                      std::to_string(width) + " clip " + std::to_string(with_clip) +
                                      " source alpha " + std::to_string(with_src_alpha);
            // ASSERT ends the whole test at the first failure, and `where` names the exact case.
            ASSERT_NE(h.c, nullptr) << where;
            // Each row is placed so its last byte sits just before a no-access page, so touching
            // one byte past it faults at once.
            const uint8_t* src = Place(rows.src, src_bytes, rng);
            uint8_t* dest = Place(rows.dest, w * static_cast<size_t>(d.dest_Bpp), rng);
            const uint8_t* clip = with_clip ? Place(rows.clip, w, rng) : nullptr;
            // The destination alpha row follows the entry's dest_alpha flag rather than a
            // Presence, so it is never varied.
            uint8_t* da = d.dest_alpha ? Place(rows.dest_alpha, w, rng) : nullptr;
            const uint8_t* sa =
                with_src_alpha && d.op != kRect ? Place(rows.src_alpha, w, rng) : nullptr;
            // Only a result of 1 is required; the written values are not checked here, since the
            // test's aim is that no access faults.
            ASSERT_EQ(DriveRow(h.c, d, src, dest, clip, da, sa, with_src_alpha, src_left), 1)
                << where;
          }
      }
    }
}

// One instantiation for each ISA that RunnableIsas reports, named by IsaName.
INSTANTIATE_TEST_SUITE_P(Isa, GuardedRowsTest, ::testing::ValuesIn(RunnableIsas()), IsaName);

}  // namespace

/*
 * Tests the region decompressor and channel mapping against embedded test files. Opened reads
 * either a raw code-stream or a JP2 file. Each test starts a region with expansion factors and
 * processes it into caller buffers, usually comparing the output with reference pixels. Several
 * tests rewrite sub-sampling bytes of the SIZ segment to exercise refusals and the grey fallback;
 * another checks how the line store reuses its block across tiles. FailingSystem swaps the default
 * memory manager's allocator table so that every allocation after a chosen count fails, and a
 * whole decode is rerun for each such count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/memory_manager.h"
#include "jp2_files.h"
#include "jp2_test_boxes.h"
#include "jpx/j2k_region_decompressor.h"
#include "jpx/jp2_source.h"
#include "jpx/jpx_module.h"

namespace {

using namespace jp2test;

// Finds a test file by name; an unknown name records a failure and returns the first file, so the
// calling test keeps running.
const Jp2File& File(const char* name) {
  for (const Jp2File& f : kJp2Files)
    if (std::strcmp(f.name, name) == 0) return f;
  ADD_FAILURE() << name;
  return kJp2Files[0];
}

// A code-stream over raw bytes or over the contiguous code-stream box of a JP2 file.
struct Opened {
  // Construction never throws: any failure while opening leaves `ok` false, and the destructor
  // destroys the code-stream only if it was created.
  explicit Opened(const std::vector<uint8_t>& b)
      : bytes(b), mem(bytes.data(), static_cast<QX_INT32>(bytes.size())) {
    try {
      // Offset 4 holds the type of the JP2 signature box, so these bytes tell a JP2 file from a
      // raw code-stream.
      if (bytes.size() > 12 && bytes[4] == 'j' && bytes[5] == 'P') {
        family.open(&mem);
        // If the JP2 header cannot be read, the constructor returns before the code-stream is
        // created, so `ok` stays false.
        if (!jp2.open(&family, jp2_locator()) || !jp2.read_header()) return;
        is_jp2 = true;
        cs.create(&jp2);
      } else {
        cs.create(&mem);
      }
      ok = true;
    } catch (int) {
    }
  }
  explicit Opened(const Jp2File& f) : Opened(std::vector<uint8_t>(f.bytes, f.bytes + f.size)) {}
  ~Opened() {
    // The decompressor is released before the code-stream it was started on is destroyed.
    region.reset();
    if (cs.exists()) cs.destroy();
  }
  jk_region Image() {
    jk_region r;
    cs.get_dims(0, r);
    return r;
  }
  // Processes until all of `area` is written to `bufs` (one row of area.size.x per buffer).
  bool ProcessAll(QX_BYTE** bufs, bool expand_monochrome, int num, const jk_region& area,
                  int max_rows = 0) {
    // Each call to process shrinks `incomplete`; a single refused call ends the loop and returns
    // false, even if rows are still missing.
    jk_region incomplete = area, fresh;
    while (!incomplete.is_empty())
      if (!region->process(bufs, expand_monochrome, num, area.pos, area.size.x, max_rows, 0,
                           incomplete, fresh))
        return false;
    return true;
  }
  // `bytes` is declared before `mem`, so the initializer list builds `mem` over the copy held here
  // and not over the caller's vector.
  std::vector<uint8_t> bytes;
  j2k_simple_mem_source mem;
  jp2_family_src family;
  jp2_source jp2;
  bool is_jp2 = false;
  j2k_codestream cs;
  // Held by pointer so the destructor can release it ahead of `cs`.
  std::unique_ptr<j2k_region_decompressor> region{new j2k_region_decompressor};
  bool ok = false;
};

// Builds a point with y first, matching the field order of the canvas coordinates.
jk_point Pt(int y, int x) {
  jk_point p;
  p.y = y;
  p.x = x;
  return p;
}

// Sub-sampling factors of component `c` rewritten in the SIZ segment of a raw code-stream.
std::vector<uint8_t> WithSubsampling(const Jp2File& f, int c, int factor) {
  std::vector<uint8_t> b(f.bytes, f.bytes + f.size);
  // This assumes the SIZ segment directly follows the SOC marker, as it does in a raw code-stream;
  // for c = 0 it writes bytes 43 and 44, the horizontal and vertical factors of the first
  // component.
  b[43 + 3 * c] = static_cast<uint8_t>(factor);
  b[44 + 3 * c] = static_cast<uint8_t>(factor);
  return b;
}

TEST(RegionDecompressorTest, DifferentlySampledComponentsGiveOneGreyChannel) {
  // With component 1 sampled half as densely, the components no longer share a grid, so the
  // mapping falls back to a single grey channel taken from component 0; the unmodified file gives
  // three channels.
  Opened o(WithSubsampling(File("rgba_raw"), 1, 2));
  ASSERT_TRUE(o.ok);
  j2k_channel_mapping mapping;
  ASSERT_TRUE(mapping.configure(o.cs));
  EXPECT_EQ(mapping.num_channels, 1);
  EXPECT_EQ(mapping.num_colour_channels, 1);
  EXPECT_EQ(mapping.source_components[0], 0);
  Opened plain(File("rgba_raw"));
  ASSERT_TRUE(mapping.configure(plain.cs));
  EXPECT_EQ(mapping.num_channels, 3);
}

TEST(RegionDecompressorTest, ColourTransformOverSubsampledChromaIsRefused) {
  // 4:2:0 chroma while the coding style still names the component transform.
  std::vector<uint8_t> bytes = WithSubsampling(File("rgba_raw"), 1, 2);
  bytes[47] = bytes[50] = 2;  // component 2 as well
  bytes[48] = bytes[51] = 2;
  // The decoder is created from the altered bytes, but decoding is then refused.
  CCodec_JpxModule module;
  CCodec_JpxDecoder* d = module.CreateDecoder(bytes.data(), static_cast<QX_INT32>(bytes.size()), 0);
  ASSERT_NE(d, nullptr);
  QX_INT32 w, h, comps, colours;
  module.GetImageInfo(d, &w, &h, &comps, &colours, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
  QX_BYTE offsets[1] = {0};
  EXPECT_EQ(module.Decode(d, out.data(), w, 0, offsets), 0);
  // Even after the refusal, the zero-filled output buffer has 0xFF in its first byte.
  EXPECT_EQ(out[0], 0xFF);
  module.DestroyDecoder(d);
}

TEST(RegionDecompressorTest, StartRefusesBadRegionsAndExpansions) {
  Opened o(File("grey12_raw"));
  ASSERT_TRUE(o.ok);
  j2k_channel_mapping mapping;
  mapping.configure(o.cs);
  jk_region image = o.Image();
  jk_region larger = image;
  larger.size.x += 1;
  // Refused cases: a region one column wider than the image, an expansion with denominator (2, 1)
  // over the unscaled image region, and a zero numerator.
  EXPECT_FALSE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, larger, Pt(1, 1), Pt(1, 1)));
  EXPECT_FALSE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(2, 1)));
  EXPECT_FALSE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(0, 1), Pt(1, 1)));
  j2k_channel_mapping empty;
  // A default-constructed mapping, with no channels configured, is refused as well.
  EXPECT_FALSE(o.region->start(o.cs, &empty, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1)));
  // A mapping that names a component the code-stream lacks.
  j2k_channel_mapping wrong;
  wrong.set_channel_count(1);
  wrong.num_colour_channels = 1;
  wrong.source_components[0] = 3;
  EXPECT_FALSE(o.region->start(o.cs, &wrong, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1)));
}

TEST(RegionDecompressorTest, PackedRowsNeedRoomForOneLine) {
  Opened o(File("grey12_raw"));
  j2k_channel_mapping mapping;
  mapping.configure(o.cs);
  jk_region image = o.Image();
  ASSERT_TRUE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1)));
  std::vector<uint8_t> out(static_cast<size_t>(image.size.x) * image.size.y);
  QX_BYTE* bufs[1] = {out.data()};
  jk_region incomplete = image, fresh;
  // A row gap of zero asks for packed rows, and the last size argument here is one sample short of
  // an image line, so the call is refused; end_decompression then reports failure too.
  EXPECT_FALSE(
      o.region->process(bufs, false, 1, image.pos, 0, 0, image.size.x - 1, incomplete, fresh));
  EXPECT_FALSE(o.region->end_decompression());
}

TEST(RegionDecompressorTest, TileRowsLeaveTheIncompleteRegionOnlyWhenWhole) {
  const Jp2File& f = File("grey_tiled");  // three tiles across
  Opened o(f);
  ASSERT_TRUE(o.ok);
  j2k_channel_mapping mapping;
  ASSERT_TRUE(mapping.configure(&o.jp2, true));
  jk_region image = o.Image();
  ASSERT_TRUE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1)));
  std::vector<uint8_t> out(static_cast<size_t>(image.size.x) * image.size.y);
  QX_BYTE* bufs[1] = {out.data()};
  jk_region incomplete = image, fresh;
  std::vector<int> heights;
  int steps = 0;
  // The step cap ends the loop if `incomplete` stops shrinking, where an endless loop would
  // otherwise hang the test.
  while (!incomplete.is_empty() && steps++ < 100) {
    ASSERT_TRUE(
        o.region->process(bufs, false, 1, image.pos, image.size.x, 1, 0, incomplete, fresh));
    heights.push_back(incomplete.size.y);
  }
  EXPECT_TRUE(incomplete.is_empty());
  // The first tile of the top row writes rows without completing any of them.
  EXPECT_EQ(heights[0], image.size.y);
  EXPECT_TRUE(o.region->end_decompression());
  // Rows produced one call at a time across three tiles must still match the reference image byte
  // for byte.
  EXPECT_EQ(std::memcmp(out.data(), f.pixels, out.size()), 0);
}

TEST(RegionDecompressorTest, GreyChannelFillsThreeBuffersWhenExpanded) {
  const Jp2File& f = File("grey12_raw");
  Opened o(f);
  j2k_channel_mapping mapping;
  mapping.configure(o.cs);
  jk_region image = o.Image();
  ASSERT_TRUE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1)));
  std::vector<uint8_t> out(static_cast<size_t>(image.size.x) * image.size.y * 3);
  // The three buffers point one byte apart, in reverse order, into a single interleaved array;
  // expanding a monochrome source must fill each of them with the grey sample.
  QX_BYTE* bufs[3] = {out.data() + 2, out.data() + 1, out.data()};
  ASSERT_TRUE(o.ProcessAll(bufs, true, 3, image));
  for (int i = 0; i < image.size.x * image.size.y; ++i) {
    EXPECT_EQ(out[3 * i], f.pixels[i]);
    EXPECT_EQ(out[3 * i + 2], f.pixels[i]);
  }
}

// Precise processing keeps irreversible samples as floats and renders from 32-bit channel lines.
TEST(RegionDecompressorTest, PreciseProcessingMatchesTheReference) {
  const Jp2File& f = File("rgb_lossy");
  Opened o(f);
  ASSERT_TRUE(o.ok);
  j2k_channel_mapping mapping;
  ASSERT_TRUE(mapping.configure(&o.jp2, true));
  jk_region image = o.Image();
  // The extra `true` asks for precise processing.
  ASSERT_TRUE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1), true));
  std::vector<uint8_t> out(static_cast<size_t>(image.size.x) * image.size.y * 3);
  QX_BYTE* bufs[3] = {out.data(), out.data() + 1, out.data() + 2};
  // Rows are produced up to 5000 per call, and the largest absolute difference from the reference
  // must stay within the file's tolerance.
  ASSERT_TRUE(o.ProcessAll(bufs, false, 3, image, 5000));
  int worst = 0;
  for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - f.pixels[i]));
  EXPECT_LE(worst, f.tolerance);
}

// Tiles carve their lines from one block, allocated again only when a tile needs more than any
// tile before it; the rows are those of the reference decoder.
TEST(RegionDecompressorTest, TilesShareTheLineBlockWhileItIsLargeEnough) {
  for (const char* name : {"grey_tiled", "rgb_tlm_plt"}) {
    SCOPED_TRACE(name);
    const Jp2File& f = File(name);
    Opened o(f);
    ASSERT_TRUE(o.ok);
    j2k_channel_mapping mapping;
    ASSERT_TRUE(mapping.configure(&o.jp2, true));
    jk_region image = o.Image(), tiles;
    o.cs.get_valid_tiles(tiles);
    ASSERT_TRUE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, image, Pt(1, 1), Pt(1, 1)));
    const int channels = f.channels;
    std::vector<uint8_t> out(static_cast<size_t>(image.size.x) * image.size.y * channels);
    QX_BYTE* bufs[3] = {out.data(), out.data() + 1, out.data() + 2};
    // This reference stays valid across process calls, so the store's counters can be read after
    // each row.
    const jk_sample_store& store = o.region->line_store();
    jk_region incomplete = image, fresh;
    int growths = 0;
    QX_INT32 largest = 0;
    // A row a step: every tile is seen open, with what it reserved.
    while (!incomplete.is_empty()) {
      ASSERT_TRUE(o.region->process(bufs, false, channels, image.pos, image.size.x, 1, 0,
                                    incomplete, fresh));
      // A rise in reserved bytes counts as one growth of the line block; tiles that fit in the
      // current block leave the count unchanged.
      if (store.reserved_bytes() > largest) {
        largest = store.reserved_bytes();
        ++growths;
      }
    }
    // Every block allocation must match one growth, and there must be fewer growths than tiles,
    // which shows that some tiles reused an earlier block.
    EXPECT_EQ(store.blocks_allocated(), growths);
    EXPECT_LT(growths, tiles.size.y * tiles.size.x);
    EXPECT_TRUE(o.region->end_decompression());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), f.pixels));
  }
}

// Expanding by 2/1 replicates every sample into a 2 x 2 block of the rendering grid.
TEST(RegionDecompressorTest, ExpansionByTwoReplicatesSamples) {
  const Jp2File& f = File("grey12_raw");
  Opened o(f);
  j2k_channel_mapping mapping;
  mapping.configure(o.cs);
  jk_region image = o.Image();
  jk_region big;
  // The rendering region is the image region with its position and size both doubled, matching the
  // 2/1 expansion.
  big.pos = Pt(2 * image.pos.y, 2 * image.pos.x);
  big.size = Pt(2 * image.size.y, 2 * image.size.x);
  ASSERT_TRUE(o.region->start(o.cs, &mapping, -1, 0, 0x7FFFFFFF, big, Pt(2, 2), Pt(1, 1)));
  std::vector<uint8_t> out(static_cast<size_t>(big.size.x) * big.size.y);
  QX_BYTE* bufs[1] = {out.data()};
  ASSERT_TRUE(o.ProcessAll(bufs, false, 1, big));
  for (int y = 0; y < big.size.y; ++y)
    for (int x = 0; x < big.size.x; ++x)
      ASSERT_EQ(out[y * big.size.x + x], f.pixels[(y / 2) * image.size.x + x / 2]) << y << "," << x;
}

TEST(RegionDecompressorTest, ShortPalettesRepeatTheirLastEntry) {
  // The palette box holds fewer entries than palette_bits allows.
  Bytes pclr = {0, 3, 1, 7, 10, 20, 30};
  HeaderRead read(
      Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("pclr", pclr), Box("cmap", {0, 0, 1, 0})}));
  ASSERT_TRUE(read.Run());
  j2k_channel_mapping mapping;
  ASSERT_TRUE(mapping.configure(&read.header.colour, &read.header.channels, 0, &read.header.palette,
                                &read.header.dimensions));
  EXPECT_EQ(mapping.palette_bits, 2);
  // Entries past the end of the palette repeat its last entry, so index 3 equals index 2.
  EXPECT_EQ(mapping.palette[0][3], mapping.palette[0][2]);
  EXPECT_EQ(mapping.palette[0][0], (10 * 32) - 4096);
}

// Every allocation of a whole decode may fail; each failure gives a clean refusal.
class FailingSystem {
 public:
  // The allocator table is copied from the current one, so every entry other than the three
  // replaced below keeps its original behaviour.
  FailingSystem() {
    manager_ = QX_GetDefaultMemoryManager();
    saved_ = manager_->system;
    table_ = *saved_;
    // The lambdas capture nothing, so they can convert to the table's function pointers; that is
    // why they reach the real allocator and the budget only through static members.
    table_.Allocate = [](QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags) -> void* {
      return Permit() ? real()->Allocate(real(), size, flags) : nullptr;
    };
    table_.AllocateTagged = [](QX_SystemAllocator* t, QX_SIZE size, QX_DWORD flags, const char* a,
                               int b) -> void* {
      (void)t;
      return Permit() ? real()->AllocateTagged(real(), size, flags, a, b) : nullptr;
    };
    table_.Reallocate = [](QX_SystemAllocator* t, void* p, QX_SIZE size, QX_DWORD flags) -> void* {
      (void)t;
      return Permit() ? real()->Reallocate(real(), p, size, flags) : nullptr;
    };
    // Set before the table is installed, so the first call made through the replacement finds the
    // saved allocator.
    current_saved = saved_;
    manager_->system = &table_;
  }
  // Restores the saved table, so later tests allocate normally.
  ~FailingSystem() { manager_->system = saved_; }
  static int budget;  // allocations still allowed; -1 = all
  // Counts every request since it was last reset, refused ones included.
  static int used;

 private:
  // With a budget of 2, the first two requests succeed and every request after them gets null; -1
  // never refuses.
  static bool Permit() {
    ++used;
    if (budget < 0) return true;
    if (budget == 0) return false;
    --budget;
    return true;
  }
  static QX_SystemAllocator* real() { return current_saved; }
  static QX_SystemAllocator* current_saved;
  QX_MemoryManager* manager_;
  QX_SystemAllocator* saved_;
  QX_SystemAllocator table_;
};
int FailingSystem::budget = -1;
int FailingSystem::used = 0;
QX_SystemAllocator* FailingSystem::current_saved = nullptr;

// Allocations made by opening and by decoding, counted with nothing refused.
struct AllocationCounts {
  int header = 0;  // the memory source and the JP2 header boxes
  int open = 0;    // all of CreateDecoder
  int total = 0;   // CreateDecoder and Decode
};

// Returns Decode's result, or -1 when CreateDecoder fails under the budget.
int DecodeWithBudget(const Jp2File& f, int budget, AllocationCounts* counts = nullptr) {
  FailingSystem failing;
  FailingSystem::budget = budget;
  FailingSystem::used = 0;
  // With counts wanted, the JP2 header is first opened on its own to count its allocations, and
  // `used` is then reset, so the CreateDecoder count starts from zero.
  if (counts) {
    j2k_simple_mem_source* mem = new j2k_simple_mem_source(f.bytes, f.size);
    jp2_family_src family;
    family.open(mem);
    jp2_source jp2;
    if (jp2.open(&family, jp2_locator()) && jp2.read_header()) counts->header = FailingSystem::used;
    jp2.close();
    family.close();
    delete mem;
    FailingSystem::used = 0;
  }
  CCodec_JpxModule module;
  CCodec_JpxDecoder* d = module.CreateDecoder(f.bytes, f.size, 0);
  // `used` is not reset here, so `total` includes the allocations made while opening.
  if (counts) counts->open = FailingSystem::used;
  int result = -1;
  if (d) {
    std::vector<uint8_t> out(static_cast<size_t>(f.width) * f.height * f.channels);
    QX_BYTE offsets[4] = {0, 1, 2, 3};
    result = module.Decode(d, out.data(), f.width * f.channels, 0, offsets);
    module.DestroyDecoder(d);
  }
  if (counts) counts->total = FailingSystem::used;
  return result;
}

// The JP2 header, the code-stream's parameter set-up, the channel mapping, the colour converter
// and the region decompressor refuse cleanly wherever an allocation fails; run under the leak
// checker, nothing partly built is left behind.
TEST(RegionDecompressorTest, SurvivesEveryAllocationFailure) {
  // A run with no limit must decode and count its allocations; the header must make more than two,
  // so that the header path is exercised.
  for (const char* name : {"palette", "icc_rgb", "grey_tiled"}) {
    const Jp2File& f = File(name);
    AllocationCounts counts;
    ASSERT_EQ(DecodeWithBudget(f, -1, &counts), 1) << name;
    ASSERT_GT(counts.header, 2) << name;
    // A budget below the total refuses at least one allocation of the counted sequence, so each
    // such run must end without a successful decode.
    for (int budget = 0; budget < counts.total; ++budget)
      EXPECT_NE(DecodeWithBudget(f, budget), 1) << name << " budget " << budget;
  }
}

}  // namespace

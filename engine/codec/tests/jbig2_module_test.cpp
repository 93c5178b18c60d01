// Whole decodes through the module: streams from the fixture encoder (cross-checked by jbig2dec),
// segment-level edge cases and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/memory_manager.h"
#include "base/pause_check.h"
#include "codec/codec_module_manager.h"
#include "codec/jbig2/jbig2_context.h"
#include "jbig2_test_support.h"

namespace {

using namespace jbig2_test;

// Skips the test when the fixture list is empty; the do/while(0) wrapper lets the macro stand as a
// single statement after an if.
#define REQUIRE_JBIG2_FIXTURES()                                        \
  do {                                                                  \
    if (GenericFixtures().empty()) GTEST_SKIP() << "no JBIG2 fixtures"; \
  } while (0)

// Holds one fixture's three files: the embedded page stream (.emb), the complete file (.jb2) and
// the drawn source image (.pbm).
struct Loaded {
  GenericFixture fixture;
  Bytes embedded;
  Bytes file;
  Image source;
};

// Uses EXPECT rather than ASSERT, so a missing file records a failure but still returns; the
// decode that follows then fails on the empty data.
Loaded Load(const GenericFixture& fixture) {
  Loaded loaded;
  loaded.fixture = fixture;
  EXPECT_TRUE(ReadFile(FixturePath(fixture.name + ".emb"), &loaded.embedded));
  EXPECT_TRUE(ReadFile(FixturePath(fixture.name + ".jb2"), &loaded.file));
  EXPECT_TRUE(ReadPbm(FixturePath(fixture.name + ".pbm"), &loaded.source));
  return loaded;
}

// The sizes are asserted first so that the pixel loop never indexes past want. Differing pixels
// are counted, so a mismatch reports a single number rather than one failure per pixel.
void ExpectSame(const Image& got, const Image& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  size_t differing = 0;
  for (size_t i = 0; i < got.pixels.size(); ++i) differing += got.pixels[i] != want.pixels[i];
  EXPECT_EQ(differing, 0u) << what;
}

// Asks for a pause at every check, so a progressive decode stops at every point where it can
// pause.
class PauseEvery : public IQX_PauseCheck {
 public:
  bool ShouldPause() override { return true; }
};

TEST(Jbig2Module, ManagerOwnsTheModule) {
  CCodec_ModuleManager* manager = CCodec_ModuleManager::Create();
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(manager->GetJbig2Module(), nullptr);
  CCodec_ModuleManager::Destroy(manager);
}

TEST(Jbig2Module, EmbeddedGenericRegionsMatchSourceAndJbig2dec) {
  REQUIRE_JBIG2_FIXTURES();
  CountingModule module;
  for (const GenericFixture& fixture : GenericFixtures()) {
    Loaded l = Load(fixture);
    // Rows are padded to whole 32-bit words, e.g. width 45 gives 8 bytes.
    uint32_t pitch = static_cast<uint32_t>((fixture.width + 31) / 32 * 4);
    Bytes destination(pitch * fixture.height, 0xCD);
    ASSERT_EQ(module.Decode(fixture.width, fixture.height, l.embedded.data(),
                            static_cast<uint32_t>(l.embedded.size()), nullptr, 0,
                            destination.data(), pitch, 0),
              1)
        << fixture.name;
    Image got = FromRows(destination.data(), fixture.width, fixture.height, pitch, true);
    ExpectSame(got, l.source, fixture.name + " against the source");
    Image other;
    if (ReadPbm(FixturePath(fixture.name + ".jbig2dec.pbm"), &other)) {
      ExpectSame(got, other, fixture.name + " against jbig2dec");
    }
  }
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Module, FileDecodeMatchesSource) {
  REQUIRE_JBIG2_FIXTURES();
  CountingModule module;
  for (const GenericFixture& fixture : GenericFixtures()) {
    Loaded l = Load(fixture);
    BytesFile file(l.file);
    uint32_t width = 0, height = 0, pitch = 0;
    uint8_t* rows = nullptr;
    ASSERT_EQ(module.DecodeFile(&file, &width, &height, &pitch, &rows, 0), 1) << fixture.name;
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(width, static_cast<uint32_t>(fixture.width));
    ExpectSame(FromRows(rows, width, height, pitch, false), l.source, fixture.name);
    module.JBig2_Free(rows);
  }
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Module, ProgressiveDecodesPauseAndFinishWithTheSamePixels) {
  REQUIRE_JBIG2_FIXTURES();
  CountingModule module;
  PauseEvery pause;
  for (const GenericFixture& fixture : GenericFixtures()) {
    Loaded l = Load(fixture);
    // Embedded: the context pauses between segments.
    uint32_t pitch = static_cast<uint32_t>((fixture.width + 7) / 8 + 4);
    // This pitch is the row's bytes plus 4 rather than a multiple of 4: width 203 gives 26 + 4 =
    // 30 bytes.
    Bytes destination(pitch * fixture.height, 0);
    CCodec_Jbig2Context* context = module.CreateContext();
    ASSERT_NE(context, nullptr);
    int status = module.StartDecode(context, fixture.width, fixture.height, l.embedded.data(),
                                    static_cast<uint32_t>(l.embedded.size()), nullptr, 0,
                                    destination.data(), pitch, &pause, 0);
    // The 100-round cap turns a decode that never finishes into a failure instead of a hang, and
    // rounds > 0 requires at least one pause to have happened.
    int rounds = 0;
    while (status == JBIG2_DECODE_PAUSED && rounds++ < 100)
      status = module.ContinueDecode(context, &pause);
    EXPECT_EQ(status, JBIG2_DECODE_FINISHED) << fixture.name;
    EXPECT_GT(rounds, 0);
    module.DestroyContext(context);
    ExpectSame(FromRows(destination.data(), fixture.width, fixture.height, pitch, true), l.source,
               fixture.name + " embedded");

    // File: the rows are handed over at the first pause and fill afterwards.
    context = module.CreateContext();
    // The same fixture again, read as a complete file through a fresh context.
    BytesFile file(l.file);
    uint32_t width = 0, height = 0, row_pitch = 0;
    uint8_t* rows = nullptr;
    status = module.StartDecodeFile(context, &file, &width, &height, &row_pitch, &rows, &pause, 0);
    // With a pause requested at every check, the first call must stop before the page is complete.
    ASSERT_EQ(status, JBIG2_DECODE_PAUSED) << fixture.name;
    rounds = 0;
    while (status == JBIG2_DECODE_PAUSED && rounds++ < 100)
      status = module.ContinueDecode(context, &pause);
    EXPECT_EQ(status, JBIG2_DECODE_FINISHED);
    module.DestroyContext(context);
    ExpectSame(FromRows(rows, width, height, row_pitch, false), l.source, fixture.name + " file");
    module.JBig2_Free(rows);
  }
  EXPECT_EQ(module.live, 0);
  // A null context is refused with JBIG2_DECODE_NO_CONTEXT by both StartDecode and ContinueDecode.
  EXPECT_EQ(module.StartDecode(nullptr, 1, 1, nullptr, 0, nullptr, 0, nullptr, 4, nullptr, 0),
            JBIG2_DECODE_NO_CONTEXT);
  EXPECT_EQ(module.ContinueDecode(nullptr, nullptr), JBIG2_DECODE_NO_CONTEXT);
}

TEST(Jbig2Module, TruncatedAndCorruptStreamsFailCleanly) {
  REQUIRE_JBIG2_FIXTURES();
  CountingModule module;
  std::mt19937 random(7);
  for (const GenericFixture& fixture : GenericFixtures()) {
    Loaded l = Load(fixture);
    uint32_t pitch = static_cast<uint32_t>((fixture.width + 31) / 32 * 4);
    Bytes destination(pitch * fixture.height);
    // Lengths run 0 to 16 one by one, then the step grows by a sixteenth of the length; from 160
    // the next length is 171. The full length is never tried.
    for (size_t length = 0; length < l.embedded.size(); length += 1 + length / 16) {
      Bytes cut(l.embedded.begin(), l.embedded.begin() + length);
      module.Decode(fixture.width, fixture.height, cut.data(), static_cast<uint32_t>(cut.size()),
                    nullptr, 0, destination.data(), pitch, 0);
      BytesFile file(Bytes(l.file.begin(), l.file.begin() + length));
      uint32_t w, h, p;
      uint8_t* rows = nullptr;
      // Rows are handed back only when DecodeFile reports success, so only then are they freed.
      if (module.DecodeFile(&file, &w, &h, &p, &rows, 0)) module.JBig2_Free(rows);
    }
    // Damage the coded data only: a damaged region size may legitimately ask for a page of
    // 100 MiB, which is valid but slow to decode.
    // Only the single generic region streams: elsewhere the damaged range holds region sizes.
    if (fixture.name.size() < 3 || fixture.name[0] != 't' || fixture.name[2] != '_') continue;
    // The sum is 80, so every damaged byte lies at index 80 or later, leaving the bytes before it
    // as read.
    const size_t data_start = 13 + 30 + 11 + 26;
    ASSERT_GT(l.file.size(), data_start);
    for (int round = 0; round < 60; ++round) {
      Bytes damaged = l.file;
      for (int k = 0; k < 4; ++k) {
        // The index falls in [data_start, size) and the XOR value is between 1 and 255, so each of
        // the four damaged bytes really changes.
        damaged[data_start + random() % (damaged.size() - data_start)] ^=
            static_cast<uint8_t>(1 + random() % 255);
      }
      BytesFile file(damaged);
      uint32_t w, h, p;
      uint8_t* rows = nullptr;
      if (module.DecodeFile(&file, &w, &h, &p, &rows, 0)) module.JBig2_Free(rows);
    }
  }
  EXPECT_EQ(module.live, 0);
}

// Decodes a hand-built page stream with the context directly.
int32_t DecodeStream(CountingModule* module, const Bytes& data, CJBig2_Bitmap** page) {
  // Decodes an embedded stream with no global data. The context is destroyed before returning,
  // while the page handed back through page stays with the caller, who deletes it.
  CJBig2_DecodeContext* context =
      CJBig2_DecodeContext::Create(module, nullptr, 0, data.data(),
                                   static_cast<uint32_t>(data.size()), JBIG2_EMBED_STREAM, nullptr);
  // The result is GetFirstPage's code: the cases expect 0 for a decoded page and specific negative
  // codes for each refusal.
  int32_t result = context->GetFirstPage(page, nullptr);
  CJBig2_DecodeContext::Destroy(context);
  return result;
}

TEST(Jbig2Context, SegmentHeaderEdgeCases) {
  CountingModule module;
  struct Case {
    const char* what;
    Bytes stream;
    int32_t result;
  };
  // Builds a header in the long referred-segment form: a count field whose top three bits are all
  // set, (count + 8) / 8 retention bytes (9 for a count of 65), count one-byte segment numbers,
  // page 1 and zero data length.
  auto long_form = [](uint32_t number, uint32_t count) {
    Bytes out;
    Put32(&out, number);
    out.push_back(62);  // extension: data skipped
    Put32(&out, 0xE0000000u | count);
    out.insert(out.end(), (count + 8) / 8, 0);
    for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(i));
    out.push_back(1);
    Put32(&out, 0);
    // Twelve trailing zero bytes keep the stream long enough for the segment loop to reach this
    // header.
    out.insert(out.end(), 12, 0);  // padding so that the loop runs
    return out;
  };
  // Segment 5 with a flags byte of 0x20 (one referred segment) names segment 5 itself.
  Bytes self_reference;
  Put32(&self_reference, 5);
  self_reference.push_back(62);
  self_reference.push_back(0x20);
  self_reference.push_back(5);
  self_reference.push_back(1);
  Put32(&self_reference, 0);
  // A type 38 region with no page information segment before it.
  Bytes region_before_page = Segment(0, 38, Bytes(40, 0));
  // Segment type 1 is followed by a page and an end of page, so an unknown type must not stop the
  // decode.
  Bytes unknown_type = Segment(0, 1, Bytes(4, 0));
  Append(&unknown_type, Segment(1, 48, PageInfo(8, 8)));
  Append(&unknown_type, Segment(2, 49, {}));
  const Case cases[] = {
      {"65 referred segments", long_form(100, 65), -6},
      {"64 referred segments", long_form(100, 64), 0},
      {"refers to itself", self_reference, -2},
      {"region before page information", region_before_page, -3},
      {"unknown segment type", unknown_type, 0},
  };
  for (const Case& c : cases) {
    CJBig2_Bitmap* page = nullptr;
    EXPECT_EQ(DecodeStream(&module, c.stream, &page), c.result) << c.what;
    JBig2_Delete(page);
  }
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Context, ShortEmbeddedStreams) {
  CountingModule module;
  // Three rows of 4 bytes: width 20 needs 3 bytes, so each row has one byte of padding.
  Bytes destination(4 * 3, 0);
  const uint8_t few[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten bytes that form no valid segment still return 1, and every destination byte, padding
  // included, ends up 0xFF.
  EXPECT_EQ(module.Decode(20, 3, few, 10, nullptr, 0, destination.data(), 4, 0), 1);
  for (uint8_t byte : destination) EXPECT_EQ(byte, 0xFF);
  // Zero bytes of data return 0.
  EXPECT_EQ(module.Decode(20, 3, few, 0, nullptr, 0, destination.data(), 4, 0), 0);
  // A pitch too small for the width is refused before anything is written.
  EXPECT_EQ(module.Decode(40, 3, few, 10, nullptr, 0, destination.data(), 4, 0), 0);
}

TEST(Jbig2Context, StripedPageGrowsAndTwoPagesReplace) {
  CountingModule module;
  // The page height is 0xFFFFFFFF with striping field 0x8000 | 64, so the page's height comes from
  // the regions placed on it.
  Bytes stream = Segment(0, 48, PageInfo(16, 0xFFFFFFFF, false, 0x8000 | 64));
  // A refinement-free way to put pixels low on the page: an empty generic region far down.
  Bytes region;
  // An 8 × 4 region placed at y = 90 ends at row 90 + 4 = 94, the height the page must grow to.
  Put32(&region, 8);
  Put32(&region, 4);
  Put32(&region, 0);
  Put32(&region, 90);
  region.push_back(0);
  region.push_back(0x04);  // template 2, no typical prediction
  region.push_back(2);
  region.push_back(0xFF);  // AT1 = (2, -1)
  Append(&region, {0x00, 0x00, 0xFF, 0xAC});
  Append(&stream, Segment(1, 38, region));
  Append(&stream, Segment(2, 49, {}));
  CJBig2_Bitmap* page = nullptr;
  ASSERT_EQ(DecodeStream(&module, stream, &page), 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->height(), 94);
  JBig2_Delete(page);

  // A second page information segment replaces the first. The new page is 24 × 5 with its default
  // pixel set, so even the bottom-right pixel (23, 4) reads 1.
  Bytes two = Segment(0, 48, PageInfo(8, 8));
  Append(&two, Segment(1, 48, PageInfo(24, 5, true)));
  Append(&two, Segment(2, 49, {}));
  ASSERT_EQ(DecodeStream(&module, two, &page), 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->width(), 24);
  EXPECT_EQ(page->GetPixel(23, 4), 1);
  JBig2_Delete(page);
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Context, FileHeaderPageCount) {
  CountingModule module;
  // Eight identification bytes, a flags byte, then a 32-bit page count of 3 that page_capacity
  // must report.
  Bytes file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
  Put32(&file, 3);
  Append(&file, Segment(0, 48, PageInfo(8, 8)));
  Append(&file, Segment(1, 49, {}));
  CJBig2_DecodeContext* context =
      CJBig2_DecodeContext::Create(&module, nullptr, 0, file.data(),
                                   static_cast<uint32_t>(file.size()), JBIG2_FILE_STREAM, nullptr);
  CJBig2_Bitmap* page = nullptr;
  EXPECT_EQ(context->GetFirstPage(&page, nullptr), 0);
  EXPECT_EQ(context->page_capacity(), 3u);
  CJBig2_DecodeContext::Destroy(context);
  JBig2_Delete(page);

  Bytes wrong = file;
  // Changing one identification byte makes GetFirstPage fail with -4.
  wrong[3] = 0x33;
  context =
      CJBig2_DecodeContext::Create(&module, nullptr, 0, wrong.data(),
                                   static_cast<uint32_t>(wrong.size()), JBIG2_FILE_STREAM, nullptr);
  page = nullptr;
  EXPECT_EQ(context->GetFirstPage(&page, nullptr), -4);
  CJBig2_DecodeContext::Destroy(context);
  JBig2_Delete(page);
  EXPECT_EQ(module.live, 0);
}

}  // namespace

namespace {

// Builds a short-form header: the referred count sits in the top three bits of the byte, so two
// references give 0x40; then one-byte segment numbers, page 1, and the data length.
Bytes WithReferences(uint32_t number, uint8_t type, const Bytes& data,
                     std::initializer_list<uint8_t> referred) {
  Bytes out;
  Put32(&out, number);
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(referred.size() << 5));
  for (uint8_t r : referred) out.push_back(r);
  out.push_back(1);
  Put32(&out, static_cast<uint32_t>(data.size()));
  Append(&out, data);
  return out;
}

// Pattern dictionary data: a flags byte of 0, patterns 4 × 4, the 32-bit GRAYMAX, then 16 zero
// bytes.
Bytes PatternDictHeader(uint32_t graymax) {
  Bytes out = {0x00, 4, 4};
  Put32(&out, graymax);
  Append(&out, Bytes(16, 0));
  return out;
}

// Halftone data: an 8 × 8 region at 0, 0, the two flag bytes, a 2 × 2 grid at 0, 0, four more
// bytes, then 16 zero bytes. The grid width occupies bytes 18 to 21.
Bytes HalftoneHeader() {
  Bytes out;
  for (uint32_t v : {8u, 8u, 0u, 0u}) Put32(&out, v);
  out.push_back(0);  // region flags
  out.push_back(0);  // halftone flags
  for (uint32_t v : {2u, 2u, 0u, 0u}) Put32(&out, v);
  Append(&out, {0x04, 0x00, 0x00, 0x00});
  Append(&out, Bytes(16, 0));
  return out;
}

// Symbol dictionary data: two flag bytes of 0, eight AT bytes, the exported count, then the
// new-symbol count, followed by 16 zero bytes.
Bytes SymbolDictHeader(uint32_t exported, uint32_t fresh) {
  Bytes out = {0x00, 0x00};
  Append(&out, {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  Put32(&out, exported);
  Put32(&out, fresh);
  Append(&out, Bytes(16, 0));
  return out;
}

TEST(Jbig2Context, DictionaryAndHalftoneLimits) {
  CountingModule module;
  struct Case {
    const char* what;
    Bytes stream;
    int32_t result;
  };
  // Places the given segments between an 8 × 8 page information segment and an end-of-page segment
  // numbered 9.
  auto page = [](std::initializer_list<Bytes> segments) {
    Bytes out = Segment(0, 48, PageInfo(8, 8));
    for (const Bytes& s : segments) Append(&out, s);
    Append(&out, Segment(9, 49, {}));
    return out;
  };
  const Case cases[] = {
      {"GRAYMAX 65536", page({Segment(1, 16, PatternDictHeader(0x10000))}), -6},
      {"GRAYMAX 3", page({Segment(1, 16, PatternDictHeader(3))}), 0},
      // At the very end of the data: handlers read on into the next segment otherwise.
      {"pattern header cut short",
       [] {
         // Without an end-of-page segment, the two-byte pattern header is the last thing in the
         // stream.
         Bytes out = Segment(0, 48, PageInfo(8, 8));
         Append(&out, Segment(1, 16, {0x00, 4}));
         return out;
       }(),
       -2},
      {"halftone with two references",
       page({Segment(1, 16, PatternDictHeader(3)), Segment(2, 16, PatternDictHeader(1)),
             WithReferences(3, 22, HalftoneHeader(), {1, 2})}),
       -3},
      {"halftone on a non-pattern segment",
       page({Segment(1, 62, Bytes(4, 0)), WithReferences(3, 22, HalftoneHeader(), {1})}), -3},
      {"halftone on a pattern dictionary",
       page({Segment(1, 16, PatternDictHeader(3)), WithReferences(3, 22, HalftoneHeader(), {1})}),
       0},
      {"65536 new symbols", page({Segment(1, 0, SymbolDictHeader(0, 0x10000))}), -6},
      {"65536 exported symbols", page({Segment(1, 0, SymbolDictHeader(0x10000, 1))}), -6},
      {"text region referring to a missing segment",
       page({WithReferences(3, 6, Bytes(40, 0), {2})}), -3},
  };
  for (const Case& c : cases) {
    CJBig2_Bitmap* bitmap = nullptr;
    EXPECT_EQ(DecodeStream(&module, c.stream, &bitmap), c.result) << c.what;
    JBig2_Delete(bitmap);
  }
  EXPECT_EQ(module.live, 0);
}

// Region data: four 32-bit fields (width, height, x, y), byte 16 as the combination operator, byte
// 17 as the generic flags, two AT bytes, then four coder bytes.
Bytes GenericRegion(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
  Bytes out;
  for (uint32_t v : {width, height, x, y}) Put32(&out, v);
  out.push_back(0);
  out.push_back(0x04);  // template 2, no typical prediction
  Append(&out, {2, 0xFF});
  Append(&out, {0x00, 0x00, 0xFF, 0xAC});
  return out;
}

TEST(Jbig2Context, RegionsAndPatternsAreHeldToTheLimits) {
  CountingModule module;
  struct Case {
    const char* what;
    Bytes page_info;
    Bytes segment;
    int32_t result;
  };
  const Bytes known = PageInfo(8, 8);
  const Bytes striped = PageInfo(8, 0xFFFFFFFF, false, 0x8000 | 16);
  // 65,536 patterns of 255 × 255: side by side they would span 65,536 × 255 = 16,711,680 pixels in
  // one bitmap.
  Bytes huge_patterns = {0x00, 255, 255};
  Put32(&huge_patterns, 0xFFFF);
  Append(&huge_patterns, Bytes(16, 0));
  // Overflow traces: 0x10000 × 0x10000 is 2³² pixels; 0x7FFFFFF0 + 0x20 and 0x7FFFFFFC + 8 both
  // pass 0x7FFFFFFF.
  const Case cases[] = {
      {"region inside the page", known, Segment(1, 38, GenericRegion(8, 8, 0, 0)), 0},
      // Legal: composing clips them.
      {"region taller than the page", known, Segment(1, 38, GenericRegion(8, 9, 0, 0)), 0},
      {"region wider than the page", known, Segment(1, 38, GenericRegion(9, 8, 0, 0)), 0},
      {"region wider than any bitmap", known, Segment(1, 38, GenericRegion(0x7FFFFFF0, 1, 0, 0)),
       -2},
      {"region of more bytes than any bitmap", known,
       Segment(1, 38, GenericRegion(0x10000, 0x10000, 0, 0)), -2},
      {"striped page grows with a region", striped, Segment(1, 38, GenericRegion(8, 40, 0, 0)), 0},
      {"bottom edge beyond 32 bits", striped, Segment(1, 38, GenericRegion(8, 0x20, 0, 0x7FFFFFF0)),
       -2},
      {"right edge beyond 32 bits", striped, Segment(1, 38, GenericRegion(8, 4, 0x7FFFFFFC, 0)),
       -2},
      {"pattern dictionary larger than one bitmap", known, Segment(1, 16, huge_patterns), -6},
      {"halftone grid far larger than its region", known,
       [] {
         Bytes grid = HalftoneHeader();
         // Byte 20 is the third byte of the grid width, so setting it to 0x10 turns width 2 into
         // 0x1002; byte 24 does the same for the height.
         grid[20] = grid[24] = 0x10;  // 0x1002 by 0x1002 cells for an 8 by 8 region
         Bytes out = Segment(1, 16, PatternDictHeader(3));
         Append(&out, WithReferences(3, 22, grid, {1}));
         return out;
       }(),
       -6},
  };
  // Each case sits on its own page: the page information, the segment under test, then an end of
  // page.
  for (const Case& c : cases) {
    Bytes stream = Segment(0, 48, c.page_info);
    Append(&stream, c.segment);
    Append(&stream, Segment(9, 49, {}));
    CJBig2_Bitmap* bitmap = nullptr;
    EXPECT_EQ(DecodeStream(&module, stream, &bitmap), c.result) << c.what;
    JBig2_Delete(bitmap);
  }
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Context, RegionCombinationOperatorFourReplaces) {
  // A region drawn on a black page with each operator, against the region itself (drawn on a
  // white page): REPLACE gives the region, OR (also for the meaningless 5) leaves black.
  CountingModule module;
  // Writes the operator into byte 16 of the region data and puts the region on a page whose
  // default pixel is black when black is true.
  auto draw = [&](bool black, uint8_t combop, CJBig2_Bitmap** page) {
    Bytes region = GenericRegion(8, 8, 0, 0);
    region[16] = combop;
    Bytes stream = Segment(0, 48, PageInfo(8, 8, black));
    Append(&stream, Segment(1, 38, region));
    Append(&stream, Segment(2, 49, {}));
    return DecodeStream(&module, stream, page);
  };
  CJBig2_Bitmap* alone = nullptr;
  ASSERT_EQ(draw(false, 0, &alone), 0);
  ASSERT_NE(alone, nullptr);
  for (uint8_t combop = 0; combop <= 5; ++combop) {
    CJBig2_Bitmap* page = nullptr;
    ASSERT_EQ(draw(true, combop, &page), 0);
    ASSERT_NE(page, nullptr);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int r = alone->GetPixel(x, y);
        // Indexed by operator. On a black page OR gives 1, AND gives r, XOR gives not r, XNOR
        // gives r, REPLACE gives r, and operator 5 gives 1, the same as OR.
        const int expected[] = {1, r, !r, r, r, 1};
        ASSERT_EQ(page->GetPixel(x, y), expected[combop]) << "operator " << int{combop};
      }
    }
    JBig2_Delete(page);
  }
  JBig2_Delete(alone);
  EXPECT_EQ(module.live, 0);
}

TEST(Jbig2Context, PageInformationInAGlobalStreamLeavesNothingBehind) {
  CountingModule module;
  // The global stream holds page information for 4000 × 4000 and a 64 × 64 region; the page
  // stream's own 8 × 8 page must decode with nothing from the global stream left allocated.
  Bytes global = Segment(0, 48, PageInfo(4000, 4000));
  Append(&global, Segment(1, 38, GenericRegion(64, 64, 0, 0)));
  Bytes page = Segment(2, 48, PageInfo(8, 8));
  Append(&page, Segment(3, 49, {}));
  Bytes destination(4 * 8, 0);
  EXPECT_EQ(module.Decode(8, 8, page.data(), static_cast<uint32_t>(page.size()), global.data(),
                          static_cast<uint32_t>(global.size()), destination.data(), 4, 0),
            1);
  EXPECT_EQ(module.live, 0);
}

}  // namespace

namespace {

TEST(Jbig2Module, GlobalStreamSuppliesTheDictionary) {
  REQUIRE_JBIG2_FIXTURES();
  CountingModule module;
  Bytes global, page;
  Image source;
  // The global file holds the dictionary that the text region in the page file refers to.
  ASSERT_TRUE(ReadFile(FixturePath("text_region.global"), &global));
  ASSERT_TRUE(ReadFile(FixturePath("text_region.page"), &page));
  ASSERT_TRUE(ReadPbm(FixturePath("text_region.pbm"), &source));
  const uint32_t pitch = static_cast<uint32_t>((source.width + 31) / 32 * 4);
  Bytes destination(pitch * source.height);
  ASSERT_EQ(module.Decode(source.width, source.height, page.data(),
                          static_cast<uint32_t>(page.size()), global.data(),
                          static_cast<uint32_t>(global.size()), destination.data(), pitch, 0),
            1);
  ExpectSame(FromRows(destination.data(), source.width, source.height, pitch, true), source,
             "text region with a global dictionary");
  // Without the global stream the text region's reference is missing.
  EXPECT_EQ(
      module.Decode(source.width, source.height, page.data(), static_cast<uint32_t>(page.size()),
                    nullptr, 0, destination.data(), pitch, 0),
      0);
  EXPECT_EQ(module.live, 0);
}

}  // namespace

namespace {

TEST(Jbig2Module, RandomAccessFilesDecodeWholeAndProgressively) {
  REQUIRE_JBIG2_FIXTURES();
  CountingModule module;
  PauseEvery pause;
  int checked = 0;
  for (const GenericFixture& fixture : GenericFixtures()) {
    Bytes data;
    // Fixtures without a .rnd file are skipped, and checked > 0 below makes sure at least one was
    // found.
    if (!ReadFile(FixturePath(fixture.name + ".rnd"), &data)) continue;
    Image source;
    ASSERT_TRUE(ReadPbm(FixturePath(fixture.name + ".pbm"), &source));
    BytesFile file(data);
    uint32_t width = 0, height = 0, pitch = 0;
    uint8_t* rows = nullptr;
    ASSERT_EQ(module.DecodeFile(&file, &width, &height, &pitch, &rows, 0), 1) << fixture.name;
    ExpectSame(FromRows(rows, width, height, pitch, false), source, fixture.name);
    module.JBig2_Free(rows);

    // Pausing after every header still reaches the page and hands it over.
    CCodec_Jbig2Context* context = module.CreateContext();
    rows = nullptr;
    int status = module.StartDecodeFile(context, &file, &width, &height, &pitch, &rows, &pause, 0);
    int rounds = 0;
    while (status == JBIG2_DECODE_PAUSED && rounds++ < 100)
      status = module.ContinueDecode(context, &pause);
    EXPECT_EQ(status, JBIG2_DECODE_FINISHED) << fixture.name;
    module.DestroyContext(context);
    ASSERT_NE(rows, nullptr);
    ExpectSame(FromRows(rows, width, height, pitch, false), source, fixture.name + " progressive");
    module.JBig2_Free(rows);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(module.live, 0);
}

}  // namespace

namespace {

// Dictionaries whose symbols are refinements and aggregates (text regions over earlier symbols),
// decoded independently by poppler; cut short, they fail without leaking.
TEST(Jbig2Module, RefinementAndAggregateSymbolsMatchPoppler) {
  REQUIRE_JBIG2_FIXTURES();
  // Each fixture gets its own module, so live counts only that fixture's allocations.
  for (const char* name : {"huffman_refine", "huffman_aggregate", "arith_aggregate"}) {
    CountingModule module;
    Bytes page;
    Image source, poppler;
    ASSERT_TRUE(ReadFile(FixturePath(std::string(name) + ".emb"), &page)) << name;
    ASSERT_TRUE(ReadPbm(FixturePath(std::string(name) + ".pbm"), &source)) << name;
    ASSERT_TRUE(ReadPbm(FixturePath(std::string(name) + ".poppler.pbm"), &poppler)) << name;
    const uint32_t pitch = static_cast<uint32_t>((source.width + 31) / 32 * 4);
    Bytes destination(pitch * source.height);
    ASSERT_EQ(
        module.Decode(source.width, source.height, page.data(), static_cast<uint32_t>(page.size()),
                      nullptr, 0, destination.data(), pitch, 0),
        1)
        << name;
    Image got = FromRows(destination.data(), source.width, source.height, pitch, true);
    ExpectSame(got, source, std::string(name) + " against the source");
    ExpectSame(got, poppler, std::string(name) + " against poppler");
    // The dictionary is the second segment; every cut inside its data must fail cleanly.
    for (size_t cut = page.size() / 3; cut + 20 < page.size(); cut += 3) {
      Bytes shorter(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(cut));
      module.Decode(source.width, source.height, shorter.data(),
                    static_cast<uint32_t>(shorter.size()), nullptr, 0, destination.data(), pitch,
                    0);
    }
    EXPECT_EQ(module.live, 0) << name;
  }
}

}  // namespace

namespace {

// Decodes a fixture's embedded page stream into a caller's buffer of the page's size, and its
// file into a page of the file's own making; both must equal `want`.
void ExpectFixtureDecodesTo(const std::string& name, const Image& want, const std::string& what) {
  // A fresh module for each call, so live covers only this fixture's two decodes.
  CountingModule module;
  Bytes embedded, file;
  ASSERT_TRUE(ReadFile(FixturePath(name + ".emb"), &embedded)) << name;
  ASSERT_TRUE(ReadFile(FixturePath(name + ".jb2"), &file)) << name;
  // The embedded decode writes into a caller buffer of 32-bit-aligned rows; DecodeFile allocates
  // its own rows, which are released with JBig2_Free.
  const uint32_t pitch = static_cast<uint32_t>((want.width + 31) / 32 * 4);
  Bytes destination(pitch * want.height);
  ASSERT_EQ(module.Decode(want.width, want.height, embedded.data(),
                          static_cast<uint32_t>(embedded.size()), nullptr, 0, destination.data(),
                          pitch, 0),
            1)
      << name << ": " << module.last_error;
  ExpectSame(FromRows(destination.data(), want.width, want.height, pitch, true), want,
             name + " embedded, " + what);
  BytesFile source(file);
  uint32_t width = 0, height = 0, row_pitch = 0;
  uint8_t* rows = nullptr;
  ASSERT_EQ(module.DecodeFile(&source, &width, &height, &row_pitch, &rows, 0), 1) << name;
  ExpectSame(FromRows(rows, width, height, row_pitch, false), want, name + " file, " + what);
  module.JBig2_Free(rows);
  EXPECT_EQ(module.live, 0) << name;
}

// A region wider and taller than its page hangs over the page's right and bottom edges.
TEST(Jbig2Module, RegionLargerThanItsPageIsClippedAsJbig2decClipsIt) {
  REQUIRE_JBIG2_FIXTURES();
  Image source, jbig2dec;
  ASSERT_TRUE(ReadPbm(FixturePath("region_overhang.pbm"), &source));
  ASSERT_TRUE(ReadPbm(FixturePath("region_overhang.jbig2dec.pbm"), &jbig2dec));
  ExpectFixtureDecodesTo("region_overhang", jbig2dec, "against jbig2dec");
  ExpectFixtureDecodesTo("region_overhang", source, "against the drawn page");
}

// Dictionaries that start from the bitmap coding contexts the dictionary they refer to kept, in
// every generic and refinement template. jbig2dec does not reuse contexts and poppler refuses
// these dictionaries, so the drawn page is the reference; from cleared contexts they miss it.
TEST(Jbig2SymbolContexts, ReusingDictionariesStartFromTheKeptContexts) {
  REQUIRE_JBIG2_FIXTURES();
  for (const char* name :
       {"reuse_t0", "reuse_t1", "reuse_t2", "reuse_t3", "reuse_refine_t0", "reuse_refine_t1"}) {
    Image source;
    ASSERT_TRUE(ReadPbm(FixturePath(std::string(name) + ".pbm"), &source)) << name;
    ExpectFixtureDecodesTo(name, source, "against the drawn page");
  }
}

// An arithmetic dictionary without symbols of its own: flags, AT pixels, counts and the coder's
// bytes.
Bytes ContextDictionary(uint16_t flags, uint8_t generic_template, bool refinement,
                        uint8_t refinement_template) {
  // The generic template goes in bits 10–11, the refinement flag in bit 1 and the refinement
  // template in bit 12: template 2 with refinement template 1 gives 0x0800 | 0x0002 | 0x1000 =
  // 0x1802.
  flags |= static_cast<uint16_t>(generic_template << 10 | (refinement ? 2 : 0) |
                                 refinement_template << 12);
  Bytes out = {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)};
  // Template 0 takes eight AT bytes and the other templates two; refinement template 0 adds four
  // more.
  Append(&out, Bytes(generic_template == 0 ? 8 : 2, 0));
  if (refinement && refinement_template == 0) Append(&out, Bytes(4, 0));
  Put32(&out, 0);
  Put32(&out, 0);
  Append(&out, {0x00, 0x00, 0xFF, 0xAC});
  return out;
}

TEST(Jbig2SymbolContexts, ReuseAcrossTemplatesIsRefused) {
  // The two flag bits are named for whether a dictionary keeps its coding contexts and whether it
  // starts from the kept ones of the dictionary it refers to.
  constexpr uint16_t kRetained = 0x0200;
  constexpr uint16_t kUsed = 0x0100;
  struct Case {
    const char* what;
    Bytes kept;
    Bytes reusing;
    int32_t result;
  };
  const Case cases[] = {
      {"template 2 kept 1,024, template 0 reads 65,536", ContextDictionary(kRetained, 2, false, 0),
       ContextDictionary(kUsed, 0, false, 0), -3},
      {"template 3 and template 2: as many, meant otherwise",
       ContextDictionary(kRetained, 3, false, 0), ContextDictionary(kUsed, 2, false, 0), -3},
      {"template 0 kept 65,536, template 1 reads 8,192", ContextDictionary(kRetained, 0, false, 0),
       ContextDictionary(kUsed, 1, false, 0), -3},
      {"refinement template 1 kept 1,024, template 0 reads 8,192",
       ContextDictionary(kRetained, 0, true, 1), ContextDictionary(kUsed, 0, true, 0), -3},
      {"the same templates", ContextDictionary(kRetained, 1, true, 1),
       ContextDictionary(kUsed, 1, true, 1), 0},
      {"nothing kept: cleared contexts", ContextDictionary(0, 2, false, 0),
       ContextDictionary(kUsed, 0, true, 0), 0},
      {"no refinement contexts kept: cleared ones", ContextDictionary(kRetained, 0, false, 0),
       ContextDictionary(kUsed, 0, true, 0), 0},
  };
  // A fresh module for each case, so live and last_error belong to that case alone.
  for (const Case& c : cases) {
    CountingModule module;
    Bytes stream = Segment(0, 48, PageInfo(8, 8));
    Append(&stream, Segment(1, 0, c.kept));
    // The second dictionary refers to segment 1, the dictionary whose contexts may have been kept.
    Append(&stream, WithReferences(2, 0, c.reusing, {1}));
    Append(&stream, Segment(3, 49, {}));
    CJBig2_Bitmap* page = nullptr;
    EXPECT_EQ(DecodeStream(&module, stream, &page), c.result) << c.what;
    if (c.result != 0) {
      // A refusal must come with an error message naming the template mismatch.
      EXPECT_NE(module.last_error.find("another template"), std::string::npos) << c.what;
    }
    JBig2_Delete(page);
    EXPECT_EQ(module.live, 0) << c.what;
  }
}

}  // namespace

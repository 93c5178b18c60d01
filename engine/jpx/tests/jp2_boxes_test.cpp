/*
 * Tests the JP2 box layer and the readers built on it. jp2_input_box is opened on a jp2_family_src
 * over a memory or forward-only source, or inside another box, and the tests check its length
 * rules, sub-box locking, early closing, transplanting and word reads. Header payloads are
 * assembled with the byte builders Box, Cat, Ihdr, ColrEnum and Icc, then run through HeaderRead,
 * whose Run reports acceptance and whose header member holds what was parsed. Later sections cover
 * embedded ICC profiles, jp2_source walking the top-level boxes to the code-stream, opacity boxes
 * read by the channel object, and length fields that claim more than the file holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "jp2_test_boxes.h"
#include "jpx/jp2_source.h"

namespace {

using namespace jp2test;

// A source that can only read forward.
class ForwardOnlySource : public j2k_compressed_source {
 public:
  // Keeps a reference to the caller's bytes, so they must outlive the source. Read hands out up to
  // count bytes from pos and returns fewer at the end. Only read is overridden, and the box later
  // reports this source as sequential.
  explicit ForwardOnlySource(const Bytes& b) : bytes(b) {}
  QX_INT32 read(QX_BYTE* out, QX_INT32 count) override {
    QX_INT32 n = 0;
    while (n < count && pos < bytes.size()) out[n++] = bytes[pos++];
    return n;
  }
  const Bytes& bytes;
  size_t pos = 0;
};

struct FileFixture {
  // bytes is declared before source, so the copy exists when source takes its pointer. The family
  // is opened at once, so every test starts at the first box.
  explicit FileFixture(const Bytes& b)
      : bytes(b), source(bytes.data(), static_cast<QX_INT32>(bytes.size())) {
    family.open(&source);
  }
  Bytes bytes;
  j2k_simple_mem_source source;
  jp2_family_src family;
};

// Returns true only when the call throws the int 1. Any other int is swallowed and counts as not
// raised, and a normal return also gives false. Exceptions of other types pass through.
bool Raises(const std::function<void()>& f) {
  try {
    f();
  } catch (int code) {
    return code == 1;
  }
  return false;
}

TEST(Jp2InputBoxTest, LengthZeroRunsToTheEndOfTheFile) {
  Bytes tail = {1, 2, 3, 4, 5};
  // The first box is 9 bytes long: its 8-byte header plus one content byte. The second header has
  // a length field of 0, so that box runs to the end of the file and the five tail bytes are its
  // contents.
  Bytes file = Cat({Box("abcd", {9}), {0, 0, 0, 0, 'r', 'e', 's', 't'}, tail});
  FileFixture f(file);
  jp2_input_box box;
  ASSERT_TRUE(box.open(&f.family, jp2_locator()));
  EXPECT_FALSE(box.close());  // its byte was not read
  ASSERT_TRUE(box.open_next());
  EXPECT_EQ(box.get_box_type(), JP2_BOX_TYPE('r', 'e', 's', 't'));
  // -1 marks a length not known in advance. total_bytes later counts the 8 header bytes plus the 5
  // read, which makes 13.
  EXPECT_EQ(box.remaining_bytes(), -1);
  QX_BYTE out[16];
  EXPECT_EQ(box.read(out, 16), 5);
  EXPECT_EQ(box.total_bytes(), 13);
  EXPECT_TRUE(box.close());
  EXPECT_FALSE(box.open_next());
}

TEST(Jp2InputBoxTest, ExtendedLengthUsesItsLowWord) {
  // A length field of 1 means an 8-byte length follows the type. Its high word is 7 and its low
  // word is 19; the box takes 19, which leaves 3 content bytes after the 16-byte header.
  Bytes file = {0, 0, 0, 1, 'x', 'l', 'b', 'x', 0, 0, 0, 7, 0, 0, 0, 19, 'a', 'b', 'c'};
  FileFixture f(file);
  jp2_input_box box;
  ASSERT_TRUE(box.open(&f.family, jp2_locator()));
  EXPECT_EQ(box.get_header_length(), 16);
  EXPECT_EQ(box.get_box_length(), 19);
  EXPECT_EQ(box.remaining_bytes(), 3);
}

// Refused: a length shorter than the 8-byte header, a length of 2^31, an extended length shorter
// than its 16-byte header, and a 20-byte phld box. An 8-byte box with no contents is legal.
TEST(Jp2InputBoxTest, IllegalLengthsAndPlaceholdersAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
    bool raises;
  } cases[] = {
      {"length 4", {0, 0, 0, 4, 'a', 'b', 'c', 'd'}, true},
      {"length 2^31", {0x80, 0, 0, 0, 'a', 'b', 'c', 'd'}, true},
      {"extended length 8", {0, 0, 0, 1, 'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 8}, true},
      {"placeholder of 20", Box("phld", Bytes(12, 0)), true},
      {"empty box", {0, 0, 0, 8, 'a', 'b', 'c', 'd'}, false},
  };
  for (const Case& c : cases) {
    FileFixture f(c.file);
    jp2_input_box box;
    EXPECT_EQ(Raises([&] { box.open(&f.family, jp2_locator()); }), c.raises) << c.name;
  }
}

TEST(Jp2InputBoxTest, ClosingASubBoxEarlyMovesTheSuperBoxPastIt) {
  Bytes file = Box("jp2h", Cat({Box("aaaa", {1, 2, 3, 4}), Box("bbbb", {5})}));
  FileFixture f(file);
  jp2_input_box outer, inner;
  ASSERT_TRUE(outer.open(&f.family, jp2_locator()));
  ASSERT_TRUE(inner.open(&outer));
  EXPECT_TRUE(Raises([&] {
    QX_BYTE b;
    outer.read(&b, 1);
  }));  // locked by the sub-box
  QX_BYTE b[2];
  ASSERT_EQ(inner.read(b, 2), 2);
  EXPECT_FALSE(inner.close());  // two bytes left unread
  // Closing inner early moved outer past the two unread bytes, so this open finds bbbb. A third
  // open fails at the end of outer's contents.
  ASSERT_TRUE(inner.open(&outer));
  EXPECT_EQ(inner.get_box_type(), JP2_BOX_TYPE('b', 'b', 'b', 'b'));
  ASSERT_EQ(inner.read(b, 2), 1);
  EXPECT_EQ(b[0], 5);
  EXPECT_TRUE(inner.close());
  EXPECT_FALSE(inner.open(&outer));
  EXPECT_TRUE(outer.close());
}

TEST(Jp2InputBoxTest, SubBoxCannotReachPastItsContainer) {
  // The inner box claims 100 bytes but its container ends after 4 of them.
  Bytes inner = {0, 0, 0, 100, 'i', 'n', 'n', 'r', 1, 2, 3, 4};
  Bytes file = Cat({Box("jp2h", inner), Box("next", {7, 7, 7})});
  FileFixture f(file);
  jp2_input_box outer, sub;
  ASSERT_TRUE(outer.open(&f.family, jp2_locator()));
  ASSERT_TRUE(sub.open(&outer));
  QX_BYTE b[64];
  // jp2h carries 12 bytes, 8 of them inner's header, so only 4 content bytes can be read despite
  // the claimed 100.
  EXPECT_EQ(sub.read(b, 64), 4);
}

TEST(Jp2InputBoxTest, NonSeekableSourcesAreReadInOrder) {
  Bytes file = Cat({Box("aaaa", {1, 2}), Box("bbbb", {3, 4})});
  ForwardOnlySource source(file);
  jp2_family_src family;
  family.open(&source);
  jp2_input_box first;
  ASSERT_TRUE(first.open(&family, jp2_locator()));
  EXPECT_EQ(first.capabilities(), J2K_SOURCE_CAP_SEQUENTIAL);
  first.close();
  ASSERT_TRUE(first.open_next());  // skipping forward is allowed
  QX_BYTE b[2];
  EXPECT_EQ(first.read(b, 2), 2);
  EXPECT_EQ(b[1], 4);
  jp2_input_box again;
  // Opening at the start again would need the forward-only source to go back, so it raises.
  EXPECT_TRUE(Raises([&] { again.open(&family, jp2_locator()); }));
}

TEST(Jp2InputBoxTest, TwoByteWordCompletesAPartialFourByteWord) {
  Bytes file = Box("abcd", {0x12});
  FileFixture f(file);
  jp2_input_box box;
  ASSERT_TRUE(box.open(&f.family, jp2_locator()));
  QX_DWORD word = 0;
  // With a single byte in the box, read_u32 fails without moving position, and remaining_bytes
  // still counts that byte.
  EXPECT_FALSE(box.read_u32(word));
  EXPECT_EQ(box.position(), 0);
  EXPECT_EQ(box.remaining_bytes(), 1);
  QX_WORD half = 0;
  EXPECT_FALSE(box.read_u16(half));  // one byte held, none left
}

TEST(Jp2InputBoxTest, TransplantTakesOverTheOpenBox) {
  Bytes file = Box("jp2h", Cat({Box("aaaa", {1, 2, 3}), Box("bbbb", {4})}));
  FileFixture f(file);
  jp2_input_box outer, donor, taker;
  ASSERT_TRUE(outer.open(&f.family, jp2_locator()));
  ASSERT_TRUE(donor.open(&outer));
  QX_BYTE b[3];
  ASSERT_EQ(donor.read(b, 1), 1);
  // Taker resumes after the one byte donor read, so its read returns the remaining 2 and 3.
  EXPECT_FALSE(taker.transplant(donor));  // the donor closes with bytes unread
  EXPECT_FALSE(donor.is_open());
  ASSERT_EQ(taker.read(b, 3), 2);
  EXPECT_EQ(b[0], 2);
  ASSERT_TRUE(donor.open(&outer));  // the container went on past the box
  EXPECT_EQ(donor.get_box_type(), JP2_BOX_TYPE('b', 'b', 'b', 'b'));
}

// ---- header boxes ----

struct HeaderCase {
  const char* name;
  Bytes jp2h;
  bool accepted;
};

TEST(Jp2HeaderTest, AcceptsAndRefusesHeaders) {
  Bytes srgb = ColrEnum(16);
  // pclr3 is a 3-entry palette with one 8-bit column. cmap1 maps component 0 through palette
  // column 0 with mapping type 1.
  Bytes pclr3 = Box("pclr", {0, 3, 1, 7, 1, 2, 3});
  Bytes cmap1 = Box("cmap", {0, 0, 1, 0});
  // Builds a pclr with ne entries and npc 8-bit columns, followed by ne*npc zero bytes, one per
  // entry per column. For example, 1024 entries of 3 columns give 3072 bytes.
  auto pclr_entries = [](uint32_t ne, uint8_t npc) {
    Bytes p;
    Put16(p, ne);
    p.push_back(npc);
    for (int c = 0; c < npc; ++c) p.push_back(7);
    p.resize(p.size() + ne * npc, 0);
    return Box("pclr", p);
  };
  // Ihdr takes height, width, component count and a depth byte that is the bit count minus one, as
  // the 38- and 39-bit cases show; a depth byte of 255 demands a bpcc box. A palette may hold 1024
  // entries but not 1025. It must come with a cmap whose entries name existing components and
  // columns, and mapping type 2 is refused.
  HeaderCase cases[] = {
      {"plain", Cat({Ihdr(4, 5, 3, 7), srgb}), true},
      {"no components", Cat({Ihdr(4, 5, 0, 7), srgb}), false},
      {"compression type 10", Cat({Ihdr(4, 5, 3, 7, 10), srgb}), false},
      {"39 bits", Cat({Ihdr(4, 5, 1, 38), ColrEnum(17)}), false},
      {"38 bits", Cat({Ihdr(4, 5, 1, 37), ColrEnum(17)}), true},
      {"height 2^31", Cat({Ihdr(0x80000000u, 5, 1, 7), ColrEnum(17)}), false},
      {"ihdr too long", Cat({Box("ihdr", Bytes(15, 0)), ColrEnum(17)}), false},
      {"bpc 255 without bpcc", Cat({Ihdr(4, 5, 1, 255), ColrEnum(17)}), false},
      {"bpc 255 with bpcc", Cat({Ihdr(4, 5, 1, 255), Box("bpcc", {0x8B}), ColrEnum(17)}), true},
      {"no colour box", Ihdr(4, 5, 1, 7), false},
      {"palette of 1025", Cat({Ihdr(4, 5, 1, 7), srgb, pclr_entries(1025, 3), cmap1}), false},
      {"palette of 1024",
       Cat({Ihdr(4, 5, 1, 9), srgb, pclr_entries(1024, 3),
            Box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2})}),
       true},
      {"palette without columns", Cat({Ihdr(4, 5, 1, 7), srgb, Box("pclr", {0, 3, 0}), cmap1}),
       false},
      {"palette 39-bit column",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("pclr", Cat({{0, 1, 1, 38}, Bytes(5, 0)})), cmap1}),
       false},
      {"cmap of 6 bytes",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), pclr3, Box("cmap", {0, 0, 1, 0, 0, 0})}), false},
      {"cmap without pclr", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), cmap1}), false},
      {"cmap names a missing component",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), pclr3, Box("cmap", {0, 1, 1, 0})}), false},
      {"cmap names a missing column",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), pclr3, Box("cmap", {0, 0, 1, 1})}), false},
      {"cmap type 2", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), pclr3, Box("cmap", {0, 0, 2, 0})}),
       false},
      {"palette without cmap", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), pclr3}), false},
      {"cdef duplicate",
       Cat({Ihdr(4, 5, 3, 7), srgb, Box("cdef", {0, 2, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1})}),
       false},
      {"cdef more colours than space",
       Cat({Ihdr(4, 5, 4, 7), srgb,
            Box("cdef", {0, 4, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4})}),
       false},
      {"cdef incomplete", Cat({Ihdr(4, 5, 3, 7), srgb, Box("cdef", {0, 1, 0, 0, 0, 0, 0, 1})}),
       false},
      {"cdef names a missing channel",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("cdef", {0, 1, 0, 4, 0, 0, 0, 1})}), false},
      {"cdef type 3", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("cdef", {0, 1, 0, 0, 0, 3, 0, 1})}),
       false},
      {"unknown sub-box skipped", Cat({Ihdr(4, 5, 1, 7), Box("zzzz", {1, 2}), ColrEnum(17)}), true},
      {"trailing bytes", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), {1, 2, 3}}), false},
      {"colr method 5", Cat({Ihdr(4, 5, 1, 7), Box("colr", {5, 0, 0, 0, 0, 0, 17})}), false},
      {"colr approx 5", Cat({Ihdr(4, 5, 1, 7), Box("colr", {1, 0, 5, 0, 0, 0, 17})}), false},
      {"colr too long", Cat({Ihdr(4, 5, 1, 7), Box("colr", {1, 0, 0, 0, 0, 0, 17, 0})}), false},
      {"Lab with partial EP", Cat({Ihdr(4, 5, 3, 7), ColrEnum(14, {100, 0})}), false},
      {"res without sub-boxes", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("res ", {})}), false},
      {"res zero denominator",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17),
            Box("res ", Box("resd", {0, 1, 0, 0, 0, 1, 0, 1, 0, 0}))}),
       false},
      {"two res boxes",
       Cat({Ihdr(4, 5, 1, 7), ColrEnum(17),
            Box("res ", Box("resd", {0, 1, 0, 1, 0, 1, 0, 1, 0, 0})),
            Box("res ", Box("resd", {0, 1, 0, 1, 0, 1, 0, 1, 0, 0}))}),
       false},
  };
  for (const HeaderCase& c : cases) {
    HeaderRead read(c.jp2h);
    EXPECT_EQ(read.Run(), c.accepted) << c.name;
  }
}

TEST(Jp2HeaderTest, PaletteEntriesAreCentredFixedPoint) {
  // Columns: 8-bit unsigned, 16-bit unsigned, 4-bit signed, 38-bit unsigned.
  Bytes p = {0, 2, 4, 7, 15, 0x83, 37};
  // Each row has 9 bytes: 1, 2, 1 and 5 for the four columns. Row 0 holds 0 in every unsigned
  // column and 0x08, that is -8, in the signed column. Row 1 holds all ones and +7. In the 8-bit
  // column, 0 centres to (0 - 128) * 32 = -4096 and 255 to (255 - 128) * 32 = 4064.
  Bytes rows[2] = {{0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0},
                   {0xFF, 0xFF, 0xFF, 0x07, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Bytes& r : rows) p.insert(p.end(), r.begin(), r.end());
  HeaderRead read(Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("pclr", p),
                       Box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 3})}));
  ASSERT_TRUE(read.Run());
  const jp2_palette& pal = read.header.palette;
  EXPECT_EQ(pal.entry_count(), 2);
  EXPECT_EQ(pal.bit_depth(3), 32);  // deeper columns keep their top 32 bits
  EXPECT_TRUE(pal.is_signed(2));
  EXPECT_EQ(pal.bit_depth(2), 4);
  QX_INT16 lut[2];
  pal.lut_fixed13(0, lut);
  EXPECT_EQ(lut[0], -4096);
  EXPECT_EQ(lut[1], 4064);
  pal.lut_fixed13(1, lut);
  EXPECT_EQ(lut[0], -4096);
  EXPECT_EQ(lut[1], 4096);  // white stays white in the deep columns
  pal.lut_fixed13(3, lut);
  EXPECT_EQ(lut[1], 4096);
  // Signed entries get no offset and are only scaled by 2^(13-4) = 512, so -8 gives -4096 and 7
  // gives 3584.
  pal.lut_fixed13(2, lut);
  EXPECT_EQ(lut[0], -4096);  // -8 of a signed 4-bit column
  EXPECT_EQ(lut[1], 3584);   // +7
}

TEST(Jp2HeaderTest, AllColourOpacityIsSharedAndMayNotBeRepeated) {
  // After the count of 4, each entry is a channel, type and association as 16-bit words. Channels
  // 0 to 2 are colours 1 to 3. Channel 3 has type 1 and association 0, so it is the opacity shared
  // by all three colours.
  Bytes cdef = {0, 4, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 2, 0, 0, 0, 3, 0, 3, 0, 1, 0, 0};
  HeaderRead read(Cat({Ihdr(4, 5, 4, 7), ColrEnum(16), Box("cdef", cdef)}));
  ASSERT_TRUE(read.Run());
  QX_INT32 comp, col, cs;
  for (int c = 0; c < 3; ++c) {
    ASSERT_TRUE(read.header.channels.opacity_source(c, comp, col, cs));
    EXPECT_EQ(comp, 3);
    ASSERT_TRUE(read.header.channels.colour_source(c, comp, col, cs));
    EXPECT_EQ(comp, c);
  }
  Bytes twice = cdef;
  // The count becomes 5, and a second entry for channel 3 is appended with association 2.
  twice[1] = 5;
  twice.insert(twice.end(), {0, 3, 0, 1, 0, 2});
  HeaderRead refused(Cat({Ihdr(4, 5, 4, 7), ColrEnum(16), Box("cdef", twice)}));
  EXPECT_FALSE(refused.Run());
}

TEST(Jp2HeaderTest, FirstAcceptableColourBoxWins) {
  // The box with space 2 is skipped and reading moves on to 17. When both boxes are acceptable,
  // the first one, 16, is kept.
  HeaderRead skip_unknown(Cat({Ihdr(4, 5, 1, 7), ColrEnum(2), ColrEnum(17)}));
  ASSERT_TRUE(skip_unknown.Run());
  EXPECT_EQ(skip_unknown.header.colour.get_space(), 17);
  HeaderRead keep_first(Cat({Ihdr(4, 5, 3, 7), ColrEnum(16), ColrEnum(17)}));
  ASSERT_TRUE(keep_first.Run());
  EXPECT_EQ(keep_first.header.colour.get_space(), 16);
}

TEST(Jp2HeaderTest, LabDefaultsComeFromThePrecisions) {
  HeaderRead read(Cat({Ihdr(4, 5, 3, 7), ColrEnum(14)}));
  ASSERT_TRUE(read.Run());
  const jp2_colour& c = read.header.colour;
  // With no EP bytes in the box, the 8-bit precision comes from the header, and the ranges,
  // offsets and D50 illuminant are the defaults that follow from it.
  EXPECT_EQ(c.get_precision(0), 8);
  EXPECT_EQ(c.get_range(0), 100);
  EXPECT_EQ(c.get_range(1), 170);
  EXPECT_EQ(c.get_range(2), 200);
  EXPECT_EQ(c.get_offset(1), 128);
  EXPECT_EQ(c.get_offset(2), 96);
  EXPECT_EQ(c.get_illuminant(), jp2_illuminant_D50);
  // The last EP word selects a CT illuminant, and its low 16 bits, 0x1964, are read back as the
  // temperature.
  HeaderRead ct(Cat({Ihdr(4, 5, 3, 7), ColrEnum(14, {100, 0, 255, 128, 255, 96, 0x43541964})}));
  ASSERT_TRUE(ct.Run());
  EXPECT_EQ(ct.header.colour.get_illuminant(), jp2_illuminant_CT);
  EXPECT_EQ(ct.header.colour.get_temperature(), 0x1964);
}

TEST(Jp2HeaderTest, ResolutionWithOnlyCaptureSetsBothAspectRatios) {
  Bytes resc = {0, 30, 0, 1, 0, 60, 0, 1, 1, 1};  // 300 vertical, 600 horizontal
  HeaderRead read(Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), Box("res ", Box("resc", resc))}));
  ASSERT_TRUE(read.Run());
  const jp2_resolution_info& r = read.header.resolution;
  EXPECT_FLOAT_EQ(r.vertical_resolution(false), 300.0f);
  EXPECT_FLOAT_EQ(r.vertical_resolution(true), 0.0f);
  // Only capture resolution is present, so the display value is 0 and both aspect ratios come from
  // capture: 600 horizontal over 300 vertical gives 2.
  EXPECT_FLOAT_EQ(r.aspect_ratio(true), 2.0f);
  EXPECT_FLOAT_EQ(r.aspect_ratio(false), 2.0f);
}

// ---- ICC profiles ----

TEST(Jp2IccTest, ReadsMatrixAndCurvesAndRefusesBrokenTags) {
  // Returns a heap-allocated reader that the caller owns through unique_ptr, so the parsed profile
  // stays reachable after the lambda returns.
  auto read_profile = [](const Bytes& profile, bool& accepted) {
    auto* read = new HeaderRead(Cat({Ihdr(4, 5, 3, 7), ColrIcc(profile)}));
    accepted = read->Run();
    return read;
  };
  bool ok = false;
  std::unique_ptr<HeaderRead> good(read_profile(Icc("mntr", "RGB ", DisplayRgbTags()), ok));
  ASSERT_TRUE(ok);
  EXPECT_EQ(good->header.colour.get_space(), JP2_iccRGB_SPACE);
  const j2_embedded_icc* icc = good->header.colour.get_icc();
  ASSERT_NE(icc, nullptr);
  float m[9];
  ASSERT_TRUE(icc->colorant_matrix(m));
  EXPECT_NEAR(m[1], 0.3851f, 1e-4);  // X of green, by columns
  EXPECT_NEAR(m[3], 0.2225f, 1e-4);  // Y of red
  float curve[256];
  // Asking for 8 bits fills 256 samples. The curve of channel 1 is checked against a 2.2 power at
  // sample 128.
  ASSERT_TRUE(icc->tone_curve(1, curve, 8));
  EXPECT_NEAR(curve[128], std::pow(128.0f / 255.0f, 2.2f), 1e-3);

  struct Case {
    const char* name;
    std::vector<IccTag> tags;
    const char* device_class;
    bool accepted;
  };
  std::vector<IccTag> bad_offset = DisplayRgbTags();
  bad_offset[1].offset_override = 0x7FFFFF00;  // gXYZ: its data follows rXYZ's
  bad_offset[1].body = XyzTag(0.3851, 0.7169, 0.0971);
  std::vector<IccTag> wrapping = DisplayRgbTags();
  wrapping[3].offset_override = 0xFFFFFFF0u;  // offset + size wraps in 32 bits
  wrapping[3].size_override = 0x20;
  std::vector<IccTag> short_curve = DisplayRgbTags();
  // A 12-byte curv header whose count claims 2 entries, followed by room for only one 2-byte
  // entry.
  Bytes curv2 = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
  short_curve[4].body = curv2;
  std::vector<IccTag> all_tags = DisplayRgbTags();
  // Keeps only the first three tags and drops the later ones, among them the curve at index 4.
  std::vector<IccTag> no_curves(all_tags.begin(), all_tags.begin() + 3);
  // A display profile needs its curves, while an input profile may do without them. A colorant
  // offset far out of range is still accepted, but an offset whose sum with the size wraps is
  // refused.
  Case cases[] = {
      {"colorant offset past the end", bad_offset, "mntr", true},
      {"tag offset wraps", wrapping, "mntr", false},
      {"curv of 14 bytes with 2 entries", short_curve, "mntr", false},
      {"display profile without curves", no_curves, "mntr", false},
      {"input profile without curves", no_curves, "scnr", true},
  };
  for (const Case& c : cases) {
    bool accepted = false;
    std::unique_ptr<HeaderRead> r(read_profile(Icc(c.device_class, "RGB ", c.tags), accepted));
    EXPECT_EQ(accepted, c.accepted) << c.name;
  }
  // A tag count that points past the profile.
  Bytes huge = Icc("mntr", "RGB ", DisplayRgbTags());
  // Byte 128 is the top byte of the big-endian tag count that follows the 128-byte profile header,
  // so the count becomes huge.
  huge[128] = 0x40;
  std::unique_ptr<HeaderRead> r(read_profile(huge, ok));
  EXPECT_FALSE(ok);
  // 131 bytes fall one short of the 128-byte header plus its 4-byte tag count.
  std::unique_ptr<HeaderRead> tiny(read_profile(Bytes(131, 0), ok));
  EXPECT_FALSE(ok);
}

// ---- JP2 source ----

struct SourceFixture {
  explicit SourceFixture(const Bytes& b)
      : bytes(b), mem(bytes.data(), static_cast<QX_INT32>(bytes.size())) {}
  // Opens the family and the source, then reads the header. A thrown int maps to -1, and a file
  // that ends before the header is complete maps to 0.
  int Read() {  // 1 read, 0 ran out, -1 error
    try {
      family.open(&mem);
      if (!source.open(&family, jp2_locator())) return 0;
      return source.read_header() ? 1 : 0;
    } catch (int) {
      return -1;
    }
  }
  Bytes bytes;
  j2k_simple_mem_source mem;
  jp2_family_src family;
  jp2_source source;
};

TEST(Jp2SourceTest, WalksTopLevelBoxesToTheCodestream) {
  Bytes header = Box("jp2h", Cat({Ihdr(4, 5, 1, 7), ColrEnum(17)}));
  Bytes other_header = Box("jp2h", Cat({Ihdr(9, 9, 3, 7), ColrEnum(16)}));
  Bytes code = Box("jp2c", {0xFF, 0x4F, 0xFF, 0x51});
  // Ends with a 2-byte fragment of a compatibility entry, which the reader tolerates.
  Bytes partial_ftyp = Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p'});
  struct Case {
    const char* name;
    Bytes file;
    int result;
  } cases[] = {
      {"complete", Cat({Signature(), Ftyp(), header, code}), 1},
      {"header before file type", Cat({Signature(), header, Ftyp(), Box("xml ", {1}), code}), 1},
      {"only signature and file type", Cat({Signature(), Ftyp()}), 0},
      {"codestream before header", Cat({Signature(), Ftyp(), code, header}), -1},
      {"partial compatibility entry", Cat({Signature(), partial_ftyp, header, code}), 1},
      {"second header skipped", Cat({Signature(), Ftyp(), header, other_header, code}), 1},
      {"signature of 5 bytes",
       Cat({Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A, 0}), Ftyp(), header, code}), -1},
      {"wrong signature word", Cat({Box("jP  ", {0x0D, 0x0A, 0x87, 0x0B}), Ftyp(), header, code}),
       -1},
      {"not a signature box", Cat({Ftyp(), header, code}), -1},
  };
  // The leading boxes may come in either order, but a code-stream box before the header is an
  // error. A later jp2h is skipped, so the width stays 5. The signature box must hold exactly its
  // 4-byte word.
  for (Case& c : cases) {
    SourceFixture f(c.file);
    EXPECT_EQ(f.Read(), c.result) << c.name;
    if (c.result != 1) continue;
    EXPECT_EQ(f.source.access_dimensions()->get_width(), 5) << c.name;
    EXPECT_TRUE(f.source.read_header());  // again: nothing more is read
    QX_BYTE b[8];
    EXPECT_EQ(f.source.read(b, 8), 4);  // exactly the code-stream box's contents
    EXPECT_EQ(b[1], 0x4F);
  }
}

TEST(Jp2SourceTest, AccessorsAreNullBeforeTheHeader) {
  jp2_source source;
  EXPECT_EQ(source.access_dimensions(), nullptr);
  EXPECT_EQ(source.access_colour(), nullptr);
  EXPECT_EQ(source.access_channels(), nullptr);
}

}  // namespace

namespace {

using namespace jp2test;

// JPX opacity boxes are read by the channel object although the JP2 header reader skips them.
TEST(Jp2ChannelsTest, OpacityBoxesDescribeOpacityAndChromaKeys) {
  // The first opct byte picks the kind. Kinds 0 and 1 need nothing more. Kind 2 is a chroma key
  // followed by a count and one value per channel, so three one-byte values fit exactly while two
  // or four do not. Any other kind, or a missing count, throws.
  struct Case {
    const char* name;
    Bytes opct;
    bool ok;
  } cases[] = {
      {"opacity last", {0}, true},
      {"pre-multiplied", {1}, true},
      {"chroma key", {2, 3, 10, 20, 30}, true},
      {"chroma key too long", {2, 3, 10, 20, 30, 40}, false},
      {"chroma key too short", {2, 3, 10, 20}, false},
      {"type 3", {3}, false},
      {"no count", {2}, false},
  };
  for (const Case& c : cases) {
    Bytes file = Box("opct", c.opct);
    FileFixture f(file);
    jp2_input_box box;
    j2_channels channels;
    jp2_dimensions dims;
    jp2_palette palette;
    j2_component_map map;
    bool ok = true;
    try {
      ASSERT_TRUE(box.open(&f.family, jp2_locator()));
      channels.load_box(box);
      HeaderRead ihdr(Cat({Ihdr(2, 2, 4, 7), ColrEnum(16)}));
      ASSERT_TRUE(ihdr.Run());
      // The map comes from a 4-component header, and the channel object is finalised with 3
      // colours. With kind 0 the last component, 3, therefore becomes the opacity.
      map.finalize(ihdr.header.dimensions, palette);
      channels.finalize(3);
      channels.add_cmap_channels(map, 0);
    } catch (int) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!ok) continue;
    QX_INT32 comp, col, cs;
    EXPECT_EQ(channels.opacity_source(1, comp, col, cs), c.opct[0] == 0) << c.name;
    if (c.opct[0] == 0) {
      EXPECT_EQ(comp, 3);
    }
    if (c.opct[0] == 2) {
      // The third key value, 30, belongs to colour channel 2.
      EXPECT_EQ(channels.record(2).chroma_key, 30);
    }
  }
}

}  // namespace

namespace {

using namespace jp2test;

// Boxes whose lengths claim far more than the file holds: refused without allocating the claim.
TEST(Jp2HeaderTest, LengthClaimsDoNotDriveAllocations) {
  // Writes a box header whose length field is taken as given, whatever the payload size, so a box
  // can claim far more bytes than actually follow.
  auto claimed = [](const char* type, uint32_t length, const Bytes& payload) {
    Bytes b;
    Put32(b, length);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  Bytes pclr = Box("pclr", {0, 2, 1, 7, 1, 2});
  Bytes cases[] = {
      Cat({Ihdr(4, 5, 1, 7), ColrEnum(17), pclr, claimed("cmap", 0x2B000000u, {0, 0, 1, 0})}),
      Cat({Ihdr(4, 5, 3, 7), claimed("colr", 0x2B000000u, {2, 0, 0, 0, 0, 1})}),
  };
  for (const Bytes& jp2h : cases) {
    // The jp2h claims 0x70000000 bytes and the inner cmap or colr claims 0x2B000000. Either a
    // throw or a false result leaves read false.
    Bytes file = claimed("jp2h", 0x70000000u, jp2h);
    j2k_simple_mem_source source(file.data(), static_cast<QX_INT32>(file.size()));
    jp2_family_src family;
    family.open(&source);
    jp2_input_box box;
    jp2_header_boxes header;
    bool read = false;
    try {
      ASSERT_TRUE(box.open(&family, jp2_locator()));
      read = header.read_jp2h(box);
    } catch (int) {
    }
    EXPECT_FALSE(read);
  }
}

}  // namespace

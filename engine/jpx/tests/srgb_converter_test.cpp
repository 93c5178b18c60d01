/*
 * Checks jp2_srgb_converter against expected tables: each colour space in kSrgbCases is read from
 * a colr box, converted on 16-bit lines and compared with the expected output within 2. Enumerated
 * spaces that need no work must give an inactive converter, and spaces that cannot be handled must
 * make create fail. Bi-level and YCC inputs get hand-checked samples. Every converter is built
 * from the colour description read from an ihdr box followed by the colr box.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "jp2_test_boxes.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jp2_srgb_converter.h"
#include "srgb_expected.h"

namespace {

using namespace jp2test;

// Three 16-bit fixed-point lines of one width.
struct Lines {
  explicit Lines(int width) {
    // All lines are declared to the store before it allocates and only created afterwards; each is
    // 16-bit fixed point and not reversible.
    for (jk_line_buffer& l : line) l.pre_create(&store, width, false, true);
    EXPECT_TRUE(store.allocate());
    for (jk_line_buffer& l : line) l.create();
  }
  jk_sample_store store;
  jk_line_buffer line[3];
};

std::unique_ptr<HeaderRead> ReadColour(int colours, int depth, const Bytes& colr) {
  // The ihdr box gets the component count and the bit depth less one, so a depth of 8 goes in as
  // 7.
  std::unique_ptr<HeaderRead> read(new HeaderRead(Cat({Ihdr(4, 5, colours, depth - 1), colr})));
  EXPECT_TRUE(read->Run());
  return read;
}

TEST(SrgbConverterTest, MatchesTheNumpyModelOfEverySpace) {
  for (const SrgbCase& c : kSrgbCases) {
    Bytes colr = Box("colr", Bytes(c.colr, c.colr + c.colr_length));
    // The case named space13 with three colours is read with a header of four components, while
    // only three lines are converted.
    int components = c.colours == 3 && std::string(c.name) == "space13" ? 4 : c.colours;
    auto read = ReadColour(components, c.depth, colr);
    jp2_srgb_converter converter;
    ASSERT_TRUE(converter.create(read->header.colour)) << c.name;
    ASSERT_TRUE(converter.is_active()) << c.name;
    Lines lines(c.count);
    for (int ch = 0; ch < c.colours; ++ch)
      for (int i = 0; i < c.count; ++i) lines.line[ch].get_buf16()[i] = c.in[ch * c.count + i];
    if (c.colours == 1) {
      // A grey converter must refuse the three-line call, and an RGB one the grey call.
      ASSERT_TRUE(converter.convert_grey(lines.line[0], -1));
      EXPECT_FALSE(converter.convert_rgb(lines.line[0], lines.line[1], lines.line[2], -1));
    } else {
      ASSERT_TRUE(converter.convert_rgb(lines.line[0], lines.line[1], lines.line[2], -1));
      EXPECT_FALSE(converter.convert_grey(lines.line[0], -1));
    }
    int worst = 0;
    for (int ch = 0; ch < c.colours; ++ch)
      for (int i = 0; i < c.count; ++i) {
        int diff = std::abs(lines.line[ch].get_buf16()[i] - c.out[ch * c.count + i]);
        if (diff > worst) worst = diff;
      }
    // Tables built in double precision may round an entry the other way than numpy.
    EXPECT_LE(worst, 2) << c.name;
  }
}

TEST(SrgbConverterTest, SpacesThatNeedNoWorkAreInactive) {
  for (uint32_t space : {16u, 17u, 11u, 12u}) {
    // Space 17 is read with one component, 12 with four and the others with three.
    int colours = space == 17 ? 1 : space == 12 ? 4 : 3;
    auto read = ReadColour(colours, 8, ColrEnum(space));
    jp2_srgb_converter converter;
    ASSERT_TRUE(converter.create(read->header.colour)) << space;
    EXPECT_FALSE(converter.is_active()) << space;
  }
}

TEST(SrgbConverterTest, SpacesThatCannotBeConvertedLeaveNoConverter) {
  Bytes input_profile_without_curves =
      Icc("scnr", "RGB ", {DisplayRgbTags()[0], DisplayRgbTags()[1], DisplayRgbTags()[2]});
  struct Case {
    const char* name;
    Bytes colr;
  } cases[] = {
      {"Lab under D75", ColrEnum(14, {100, 0, 255, 128, 255, 96, 0x00443735})},
      {"Lab at 5500K", ColrEnum(14, {100, 0, 255, 128, 255, 96, 0x43540000 | 5500})},
      {"CIEJab", ColrEnum(19)},
      {"input profile without curves", ColrIcc(input_profile_without_curves)},
      {"vendor", Box("colr", Cat({{4, 0, 0}, Bytes(16, 1)}))},
  };
  for (const Case& c : cases) {
    auto read = ReadColour(3, 8, c.colr);
    jp2_srgb_converter converter;
    // A failed create leaves nothing behind, so exists is false as well.
    EXPECT_FALSE(converter.create(read->header.colour)) << c.name;
    EXPECT_FALSE(converter.exists()) << c.name;
  }
}

TEST(SrgbConverterTest, BiLevelZeroIsWhiteAndReflectionsAreOdd) {
  auto read = ReadColour(1, 1, ColrEnum(0));
  jp2_srgb_converter converter;
  ASSERT_TRUE(converter.create(read->header.colour));
  Lines lines(4);
  QX_INT16* s = lines.line[0].get_buf16();
  s[0] = -4096;  // sample 0 of a 1-bit component
  s[1] = 0;      // sample 1
  s[2] = 30000;  // beyond the table: last entry
  s[3] = -8193;  // below: reflected about -4096
  ASSERT_TRUE(converter.convert_grey(lines.line[0], -1));
  // Sample 0 maps to the top of the range and sample 1 to the bottom, so zero reads as white.
  EXPECT_EQ(s[0], 4095);
  EXPECT_EQ(s[1], -4096);
  EXPECT_EQ(s[2], -4096);
  // The expected value -(-4096) - 8192 works out to -4096.
  EXPECT_EQ(s[3], -(-4096) - 8192);
}

TEST(SrgbConverterTest, YccNeutralSampleGivesGrey) {
  auto read = ReadColour(3, 8, ColrEnum(1));
  jp2_srgb_converter converter;
  ASSERT_TRUE(converter.create(read->header.colour));
  Lines lines(1);
  lines.line[0].get_buf16()[0] = 0;
  lines.line[1].get_buf16()[0] = 0;
  lines.line[2].get_buf16()[0] = 0;
  // Width 1 converts the single sample; with zero chroma all three outputs must be equal.
  ASSERT_TRUE(converter.convert_rgb(lines.line[0], lines.line[1], lines.line[2], 1));
  EXPECT_EQ(lines.line[0].get_buf16()[0], lines.line[1].get_buf16()[0]);
  EXPECT_EQ(lines.line[1].get_buf16()[0], lines.line[2].get_buf16()[0]);
}

}  // namespace

/*
 * Tests colour-space conversion across the families the factory builds. These are the device
 * spaces with their clamping and standard CMYK rule, the CIE spaces and the XYZ-to-sRGB table, and
 * Indexed, Separation, DeviceN and Pattern spaces with their limits on malformed input. ICC-based
 * spaces are checked too. Expected values come from literal cases, from tab-separated fixture
 * files read through Cases, and from lcms2 transforms built here on the same profiles. Single
 * colours go through ToRGB and byte rows through ConvertImageRow, whose output is blue, green,
 * red; stock spaces are shared, so every raise of the standard-conversion counter is undone.
 */
#include "pdf/color_space.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "codec/icc_module.h"
#include "lcms_profiles.h"
#include "object_text.h"
#include "page_model_env.h"
#include "pdf/cie_color_spaces.h"
#include "pdf/doc_resource_cache.h"
#include "pdf/icc_color_space.h"
#include "pdf/pdf_document.h"
#include "pdf/special_color_spaces.h"
#include "test_support.h"

namespace {

// Reads whitespace-separated numbers and stops silently at the first token that is not one.
std::vector<float> Floats(const std::string& text) {
  std::vector<float> values;
  std::istringstream in(text);
  float v;
  while (in >> v) values.push_back(v);
  return values;
}

// Splits on tabs and keeps empty fields, so two tabs in a row give an empty part and a line
// without tabs gives one part.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

// Maps 0..1 to 0..255 by adding one half and truncating, with no clamping: 0.5 gives 128 and 1
// gives 255.
int Round255(float v) { return static_cast<int>(v * 255 + 0.5f); }

// One line of a case file: the space, its components and the expected colour.
struct ColorCase {
  std::string line;
  // Never null in a kept case, since Cases drops those.
  CPDF_ColorSpace* space;
  std::vector<float> in;
  std::vector<float> expected;
  float r, g, b;  // the space's ToRGB of the components
};

class ColorSpaceTest : public PageModelTest {
 protected:
  static CPDF_ColorSpace* Stock(int family) { return CPDF_ColorSpace::StockSpace(family); }

  // Loads every case of the fixture file and converts its components.
  std::vector<ColorCase> Cases(const std::string& file) {
    std::vector<ColorCase> cases;
    for (const std::string& line : FixtureLines(file)) {
      const std::vector<std::string> parts = Split(line);
      // A line must have exactly three tab-separated fields; any other line is reported and
      // skipped.
      if (parts.size() != 3) {
        ADD_FAILURE() << line;
        continue;
      }
      // r, g and b start at -1, so a conversion that writes nothing stands out.
      ColorCase c{line, Load(parts[0]), Floats(parts[1]), Floats(parts[2]), -1, -1, -1};
      if (!c.space) {
        ADD_FAILURE() << "no space: " << line;
        continue;
      }
      // ToRGB runs once here, and the tests compare the stored results.
      EXPECT_TRUE(c.space->ToRGB(c.in.data(), c.r, c.g, c.b)) << line;
      cases.push_back(c);
    }
    return cases;
  }
};

TEST_F(ColorSpaceTest, DeviceSpacesClampAndConvert) {
  // std_conversion switches CMYK to the rule r = 1 - min(1, c + k). With c 0.5 and k 0.7 the sum
  // passes 1, giving red 0, while green and blue are 1 - 0.7 = 0.3.
  struct Case {
    int family;
    std::vector<float> in;
    bool std_conversion;
    float r, g, b;
  } cases[] = {
      {PDFCS_DEVICEGRAY, {1.5f}, false, 1, 1, 1},
      {PDFCS_DEVICEGRAY, {-0.2f}, false, 0, 0, 0},
      {PDFCS_DEVICERGB, {0.25f, 2, -1}, false, 0.25f, 1, 0},
      {PDFCS_DEVICECMYK, {0.5f, 0, 0, 0.7f}, true, 0, 0.3f, 0.3f},
      {PDFCS_DEVICECMYK, {0.1f, 0.2f, 0.3f, 0}, true, 0.9f, 0.8f, 0.7f},
  };
  for (const Case& c : cases) {
    CPDF_ColorSpace* space = Stock(c.family);
    // The calls are paired because the stock space is shared and the flag is a counter.
    if (c.std_conversion) space->SetStdConversion(true);
    float r = -1, g = -1, b = -1;
    EXPECT_TRUE(space->ToRGB(c.in.data(), r, g, b));
    if (c.std_conversion) space->SetStdConversion(false);
    EXPECT_NEAR(r, c.r, 1e-6);
    EXPECT_NEAR(g, c.g, 1e-6);
    EXPECT_NEAR(b, c.b, 1e-6);
  }
  // NaN components give black, not an undefined conversion.
  float r0 = -1, g0 = -1, b0 = -1;
  const float nan3[3] = {NAN, NAN, NAN};
  ASSERT_TRUE(Stock(PDFCS_DEVICERGB)->ToRGB(nan3, r0, g0, b0));
  EXPECT_EQ(r0, 0);
  // A CalRGB space maps the negative component to red 0 and still converts with 1e30 in blue.
  CPDF_ColorSpace* calrgb = Load("[/CalRGB << /Gamma [2.2 2.2 2.2] >>]");
  const float negative[3] = {-0.5f, 0.5f, 1e30f};
  ASSERT_TRUE(calrgb->ToRGB(negative, r0, g0, b0));
  EXPECT_EQ(r0, 0);
  // Without standard conversion CMYK goes through the codec's characterisation.
  const float cmyk[4] = {0.2f, 0.4f, 0.6f, 0.1f};
  float r, g, b, er, eg, eb;
  ASSERT_TRUE(Stock(PDFCS_DEVICECMYK)->ToRGB(cmyk, r, g, b));
  // The expected values come from the codec's own function on the same components, so the
  // comparison is exact.
  Codec_CmykToSrgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3], &er, &eg, &eb);
  EXPECT_EQ(r, er);
  EXPECT_EQ(g, eg);
  EXPECT_EQ(b, eb);
  // The counter never goes below zero.
  Stock(PDFCS_DEVICECMYK)->SetStdConversion(false);
  EXPECT_EQ(Stock(PDFCS_DEVICECMYK)->GetStdConversion(), 0);
}

TEST_F(ColorSpaceTest, DeviceSpacesFromRgbAndCmyk) {
  float out[4] = {};
  // Cyan, magenta and yellow come out as 1 minus red, green and blue: (1, 0.5, 0) gives (0, 0.5,
  // 1, 0).
  ASSERT_TRUE(Stock(PDFCS_DEVICECMYK)->FromRGB(out, 1, 0.5f, 0));
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FLOAT_EQ(out[2], 1);
  EXPECT_FLOAT_EQ(out[3], 0);
  // DeviceGray accepts an RGB colour only when red, green and blue are equal, and it refuses CMYK
  // input here.
  EXPECT_FALSE(Stock(PDFCS_DEVICEGRAY)->FromRGB(out, 0.1f, 0.2f, 0.1f));
  ASSERT_TRUE(Stock(PDFCS_DEVICEGRAY)->FromRGB(out, 0.3f, 0.3f, 0.3f));
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_FALSE(Stock(PDFCS_DEVICEGRAY)->FromCMYK(out, 0, 0, 0, 0));
  // ToCMYK on DeviceCMYK copies the components through, and DeviceRGB refuses it.
  ASSERT_TRUE(Stock(PDFCS_DEVICECMYK)
                  ->ToCMYK(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}.data(), out[0], out[1],
                           out[2], out[3]));
  EXPECT_FLOAT_EQ(out[3], 0.4f);
  EXPECT_FALSE(Stock(PDFCS_DEVICERGB)->ToCMYK(out, out[0], out[1], out[2], out[3]));
}

TEST_F(ColorSpaceTest, DeviceRowsConvertToBlueGreenRed) {
  const uint8_t rgb[] = {10, 20, 30, 200, 100, 0};
  uint8_t out[6];
  // Arguments after the source are pixel count, image width, image height and the mask flag. The
  // RGB pixel 10, 20, 30 is written 30, 20, 10.
  Stock(PDFCS_DEVICERGB)->ConvertImageRow(out, rgb, 2, 2, 1, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{30, 20, 10, 0, 100, 200}));
  // Gray expands in place.
  uint8_t gray[9] = {7, 250, 0};
  // Source and destination are the same buffer: three gray bytes grow into nine, each repeated
  // three times.
  Stock(PDFCS_DEVICEGRAY)->ConvertImageRow(gray, gray, 3, 3, 1, false);
  EXPECT_EQ(std::vector<uint8_t>(gray, gray + 9),
            (std::vector<uint8_t>{7, 7, 7, 250, 250, 250, 0, 0, 0}));
  const uint8_t cmyk[] = {0, 51, 102, 0, 200, 10, 90, 60, 255, 255, 255, 255};
  uint8_t row[9];
  Stock(PDFCS_DEVICECMYK)->ConvertImageRow(row, cmyk, 3, 3, 1, false);
  for (int p = 0; p < 3; ++p) {
    uint8_t r, g, b;
    Codec_CmykToSrgbBytes(cmyk[4 * p], cmyk[4 * p + 1], cmyk[4 * p + 2], cmyk[4 * p + 3], &r, &g,
                          &b);
    // Each pixel is compared with the codec's byte conversion in reverse order.
    EXPECT_EQ(row[3 * p], b);
    EXPECT_EQ(row[3 * p + 1], g);
    EXPECT_EQ(row[3 * p + 2], r);
  }
  Stock(PDFCS_DEVICECMYK)->SetStdConversion(true);
  Stock(PDFCS_DEVICECMYK)->ConvertImageRow(row, cmyk, 3, 3, 1, false);
  Stock(PDFCS_DEVICECMYK)->SetStdConversion(false);
  // With the standard rule, pixel 0 (0, 51, 102, 0) gives red 255, green 204 and blue 153, written
  // 153, 204, 255. Pixel 1 (200, 10, 90, 60) gives red 255 - min(255, 260) = 0, green 185 and blue
  // 105.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{153, 204, 255}));
  EXPECT_EQ(std::vector<uint8_t>(row + 3, row + 6), (std::vector<uint8_t>{105, 185, 0}));
  // A mask keeps the source order: (255 - C) * (255 - K) / 255 and so on.
  Stock(PDFCS_DEVICECMYK)->ConvertImageRow(row, cmyk, 2, 2, 1, true);
  // Worked for pixel 1: 55 * 195 / 255 = 42, 245 * 195 / 255 = 187 and 165 * 195 / 255 = 126.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6),
            (std::vector<uint8_t>{255, 204, 153, 42, 187, 126}));
}

TEST_F(ColorSpaceTest, FactoryPicksTheFamilyByItsFirstBytes) {
  // A device space named bare or in an array returns the shared stock object, and the short name
  // CMYK is accepted.
  EXPECT_EQ(Load("[/DeviceRGB]"), Stock(PDFCS_DEVICERGB));
  EXPECT_EQ(Load("/CMYK"), Stock(PDFCS_DEVICECMYK));
  EXPECT_EQ(Load("[/Foo 1]"), nullptr);
  // Passed straight to CreateFromObject, the plain dictionary gives no space, while the one
  // carrying /@data gives stock DeviceGray.
  EXPECT_EQ(CPDF_ColorSpace::CreateFromObject(&document_, Direct("<< /A 1 /B /G /C /RGB >>")),
            nullptr);
  EXPECT_EQ(CPDF_ColorSpace::CreateFromObject(&document_,
                                              Direct("<< /A 1 /B /Foo /C /G /D /RGB /@data <> >>")),
            Stock(PDFCS_DEVICEGRAY));
  // /I is accepted for Indexed, and each family is recognised from the name at the start of the
  // array.
  struct Case {
    const char* text;
    int family;
  } cases[] = {
      {"[/Indexed /DeviceRGB 0 <000000>]", PDFCS_INDEXED},
      {"[/I /DeviceRGB 0 <000000>]", PDFCS_INDEXED},
      {"[/CalGray << >>]", PDFCS_CALGRAY},
      {"[/CalRGB << >>]", PDFCS_CALRGB},
      {"[/Lab << >>]", PDFCS_LAB},
      {"[/Separation /None /DeviceGray]", PDFCS_SEPARATION},
      {"[/DeviceCMYK 1]", PDFCS_DEVICEN},  // any "Devi" name with parameters is DeviceN
      {"[/Pattern /DeviceRGB]", PDFCS_PATTERN},
  };
  for (const Case& c : cases) {
    CPDF_ColorSpace* space = CPDF_ColorSpace::CreateFromObject(&document_, Direct(c.text));
    if (c.family == PDFCS_DEVICEN) {
      // Its parameters are no DeviceN parameters, so the space is refused.
      EXPECT_EQ(space, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(space, nullptr) << c.text;
    EXPECT_EQ(space->GetFamily(), c.family) << c.text;
    // Spaces made here by CreateFromObject are released with Discard.
    CPDF_ColorSpace::Discard(space);
  }
  // A name that begins like Lab but goes on is refused.
  EXPECT_EQ(Load("[/Labx << >>]"), nullptr);
}

TEST_F(ColorSpaceTest, XyzToSrgbFollowsTheTable) {
  float r, g, b;
  PDF_XYZToSRGB(0, 0, 0, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // The D65 white point gives full white.
  PDF_XYZToSRGB(0.9505f, 1.0f, 1.089f, r, g, b);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(b, 1);
  // Small linear values step through the first table entries: 0, 3, 6, 10, 13, 15, 18, 20.
  const int first[] = {0, 3, 6, 10, 13, 15, 18, 20};
  // Worked for i = 0: x = 0.5 / 1023 / 3.241 is about 0.000151, so linear red is 0.5 / 1023, half
  // a step into the first entry, which gives 0.
  for (int i = 0; i < 8; ++i) {
    // Pure X gives R = 3.241 X; aim at the middle of step i.
    const float x = (i + 0.5f) / 1023 / 3.241f;
    PDF_XYZToSRGB(x, 0, 0, r, g, b);
    EXPECT_EQ(Round255(r), first[i]) << i;
  }
}

TEST_F(ColorSpaceTest, CieSpacesMatchTheFormulas) {
  const std::vector<ColorCase> cases = Cases("colors/formulas.txt");
  // Requiring more than twenty cases keeps an empty or truncated fixture from passing.
  ASSERT_GT(cases.size(), 20u);
  for (const ColorCase& c : cases) {
    // Single against double precision may cross one step of the transfer table.
    EXPECT_NEAR(c.r, c.expected[0], 3.5 / 255) << c.line;
    EXPECT_NEAR(c.g, c.expected[1], 3.5 / 255) << c.line;
    EXPECT_NEAR(c.b, c.expected[2], 3.5 / 255) << c.line;
  }
}

TEST_F(ColorSpaceTest, CieParametersAndRows) {
  auto* gray = static_cast<CPDF_CalGray*>(Load("[/CalGray << /Gamma 0 >>]"));
  ASSERT_NE(gray, nullptr);
  // A Gamma of 0 is replaced by 1, so 0.4 converts to gray 0.4.
  EXPECT_EQ(gray->GetGamma(), 1);
  float r, g, b;
  const float v = 0.4f;
  ASSERT_TRUE(gray->ToRGB(&v, r, g, b));
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_FLOAT_EQ(b, 0.4f);

  CPDF_ColorSpace* lab = Load("[/Lab << /Range [-50 60 -70 80] >>]");
  ASSERT_NE(lab, nullptr);
  float value, minimum, maximum;
  // L stays at 0 to 100 whatever Range says, while a and b take their limits from Range.
  lab->DefaultComponentValue(0, value, minimum, maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 100);
  lab->DefaultComponentValue(2, value, minimum, maximum);
  EXPECT_EQ(minimum, -70);
  EXPECT_EQ(maximum, 80);
  // The default is 0 when 0 lies inside the range.
  EXPECT_EQ(value, 0);
  CPDF_ColorSpace* shifted = Load("[/Lab << /Range [10 60 -70 -20] >>]");
  shifted->DefaultComponentValue(1, value, minimum, maximum);
  // Otherwise the default is pulled into the range: 10 for 10..60 and -20 for -70..-20.
  EXPECT_EQ(value, 10);
  shifted->DefaultComponentValue(2, value, minimum, maximum);
  EXPECT_EQ(value, -20);
  // A Lab row: L = byte * 100 / 255, a and b = byte - 128.
  const uint8_t source[] = {255, 128, 128, 0, 128, 128};
  uint8_t row[6];
  lab->ConvertImageRow(row, source, 2, 2, 1, false);
  // Byte 255 is L 100 with a and b at 0, which is white; byte 0 is L 0, which is black.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
}

TEST_F(ColorSpaceTest, SpecialSpacesMatchGhostscript) {
  const std::vector<ColorCase> cases = Cases("colors/ghostscript.txt");
  ASSERT_GT(cases.size(), 20u);
  for (const ColorCase& c : cases) {
    // The tolerance is one level out of 255 per channel.
    EXPECT_NEAR(Round255(c.r), c.expected[0], 1) << c.line;
    EXPECT_NEAR(Round255(c.g), c.expected[1], 1) << c.line;
    EXPECT_NEAR(Round255(c.b), c.expected[2], 1) << c.line;
    CPDF_ColorSpace* space = c.space;
    const std::vector<float>& in = c.in;
    const std::vector<float>& expected = c.expected;
    const std::string& line = c.line;
    if (space->GetFamily() == PDFCS_INDEXED) {
      // An image row carries the index itself.
      const uint8_t index = static_cast<uint8_t>(in[0]);
      uint8_t pixel[3];
      space->ConvertImageRow(pixel, &index, 1, 1, 1, false);
      EXPECT_NEAR(pixel[2], expected[0], 1) << line;
      EXPECT_NEAR(pixel[1], expected[1], 1) << line;
      EXPECT_NEAR(pixel[0], expected[2], 1) << line;
    }
  }
}

TEST_F(ColorSpaceTest, IndexedLookupsStayInsideTheTable) {
  auto* indexed =
      static_cast<CPDF_IndexedCS*>(Load("[/Indexed /DeviceRGB 3 <000000 102030 405060 708090>]"));
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(indexed->BaseSpace(), Stock(PDFCS_DEVICERGB));
  float r = -1, g = -1, b = -1;
  const float three = 3;
  // Index 3 picks the fourth entry, 70 80 90.
  ASSERT_TRUE(indexed->ToRGB(&three, r, g, b));
  EXPECT_FLOAT_EQ(r, 0x70 / 255.0f);
  EXPECT_FLOAT_EQ(b, 0x90 / 255.0f);
  const float almost_zero = -0.5f;
  // -0.5 still selects entry 0, which is black.
  ASSERT_TRUE(indexed->ToRGB(&almost_zero, r, g, b));
  EXPECT_EQ(r, 0);
  // An index past the highest, -1, a huge value or NaN fails and leaves the outputs untouched.
  for (float bad : {4.0f, -1.0f, 1e30f, -1e30f, NAN}) {
    r = g = b = 0.5f;
    EXPECT_FALSE(indexed->ToRGB(&bad, r, g, b)) << bad;
    EXPECT_EQ(r, 0.5f);
  }
  // A lookup shorter than the highest index needs: black and false.
  CPDF_ColorSpace* short_lookup = Load("[/Indexed /DeviceRGB 5 <102030405060>]");
  ASSERT_NE(short_lookup, nullptr);
  const float two = 2;
  r = g = b = 0.5f;
  // A highest index of 5 needs eighteen bytes but only six are given, so index 2 falls beyond them
  // and gives black with false.
  EXPECT_FALSE(short_lookup->ToRGB(&two, r, g, b));
  EXPECT_EQ(r, 0);
  // An Indexed array without a lookup, or with an unknown base, is refused.
  EXPECT_EQ(Load("[/Indexed /DeviceRGB 1]"), nullptr);
  EXPECT_EQ(Load("[/Indexed /NoSuchSpace 1 <00>]"), nullptr);
  // A lookup stream is decoded whole; any other lookup leaves it empty.
  CPDF_ColorSpace* streamed =
      Load("[/Indexed /DeviceGray 1 << /Filter /AHx /@data <383033613e> >>]");
  ASSERT_NE(streamed, nullptr);
  const float one = 1;
  ASSERT_TRUE(streamed->ToRGB(&one, r, g, b));
  EXPECT_FLOAT_EQ(r, 0x3a / 255.0f);
  // The standard-conversion counter reaches the base.
  CPDF_ColorSpace* over_cmyk = Load("[/Indexed [/ICCBased << /N 4 /@data <00> >>] 0 <00000000>]");
  ASSERT_NE(over_cmyk, nullptr);
  over_cmyk->SetStdConversion(true);
  EXPECT_EQ(over_cmyk->BaseSpace()->GetStdConversion(), 1);
  // Lowered again so the shared counter goes back down.
  over_cmyk->SetStdConversion(false);
}

TEST_F(ColorSpaceTest, SeparationAndDeviceNRules) {
  CPDF_ColorSpace* none = Load("[/Separation /None /DeviceRGB]");
  ASSERT_NE(none, nullptr);
  float r, g, b;
  const float tint = 0.5f;
  // The None colorant produces no colour, and its default tint is 1.
  EXPECT_FALSE(none->ToRGB(&tint, r, g, b));
  float value, minimum, maximum;
  none->DefaultComponentValue(0, value, minimum, maximum);
  EXPECT_EQ(value, 1);
  // No function: the tint goes into every alternate component.
  CPDF_ColorSpace* plain = Load("[/Separation /Spot /DeviceCMYK]");
  ASSERT_NE(plain, nullptr);
  // Tint 0.5 goes into all four CMYK components and is compared with DeviceCMYK converting (0.5,
  // 0.5, 0.5, 0.5).
  ASSERT_TRUE(plain->ToRGB(&tint, r, g, b));
  float er, eg, eb;
  const float all[4] = {tint, tint, tint, tint};
  Stock(PDFCS_DEVICECMYK)->ToRGB(all, er, eg, eb);
  EXPECT_EQ(r, er);
  EXPECT_EQ(g, eg);
  // A function with fewer outputs than the alternate has components is dropped.
  auto* narrow = static_cast<CPDF_SeparationCS*>(Load(
      "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>]"));
  ASSERT_NE(narrow, nullptr);
  // The function has one output against three RGB components, so the space is kept but without a
  // function.
  EXPECT_EQ(narrow->GetFunction(), nullptr);
  // A function with two inputs cannot take a tint.
  CPDF_ColorSpace* wide_input = Load(
      "[/Separation /S /DeviceGray << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] "
      "/@data <7b6164647d> >>]");
  ASSERT_NE(wide_input, nullptr);
  // The space loads, but ToRGB fails.
  EXPECT_FALSE(wide_input->ToRGB(&tint, r, g, b));

  // DeviceN needs its names as an array and a function; each of these three is refused.
  EXPECT_EQ(Load("[/DeviceN /A /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]"), nullptr);
  EXPECT_EQ(Load("[/DeviceN [/A]]"), nullptr);
  EXPECT_EQ(Load("[/DeviceN [/A] /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]"), nullptr);
  CPDF_ColorSpace* devicen = Load(
      "[/DeviceN [/A /B /C /D /E] /DeviceGray << /FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1] "
      "/Range [0 1] /@data <7b616464206164642061646420616464207d> >>]");
  ASSERT_NE(devicen, nullptr);
  // Five names make five components, and five tints of 0.1 are expected to reach the gray level
  // 0.5.
  EXPECT_EQ(devicen->CountComponents(), 5);
  const float five[5] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  ASSERT_TRUE(devicen->ToRGB(five, r, g, b));
  EXPECT_NEAR(r, 0.5f, 1e-5);
}

// Colour lists longer than the sixteen values kept on the stack go through allocated room: an
// Indexed lookup and an unmapped tint into a DeviceN of twenty colorants whose function sums them.
TEST_F(ColorSpaceTest, ListsWiderThanTheStackBufferConvert) {
  // program becomes "{ add ... add}" with nineteen adds, so the function sums twenty inputs. It is
  // written as hex because /@data holds hex bytes.
  std::string names, domain, program = "{";
  for (int i = 0; i < 20; ++i) {
    names += " /C" + std::to_string(i);
    domain += " 0 1";
    if (i > 0) program += " add";
  }
  program += "}";
  const std::string sum_of_twenty =
      "[/DeviceN [" + names + "] /DeviceGray << /FunctionType 4 /Domain [" + domain +
      "] /Range [0 1] /@data <" + Hex(program.data(), program.size()) + "> >>]";
  // One lookup entry of twenty bytes, each 0x0C, so index 0 gives twenty components of 12/255.
  const std::vector<uint8_t> lookup(20, 0x0C);
  CPDF_ColorSpace* indexed =
      Load("[/Indexed " + sum_of_twenty + " 0 <" + Hex(lookup.data(), lookup.size()) + ">]");
  ASSERT_NE(indexed, nullptr);
  float r = -1, g = -1, b = -1;
  const float zero = 0;
  ASSERT_TRUE(indexed->ToRGB(&zero, r, g, b));
  // Twenty times 12/255 is 240/255, about 0.941.
  EXPECT_NEAR(r, 20 * 0x0C / 255.0f, 1e-4);
  CPDF_ColorSpace* separation = Load("[/Separation /Spot " + sum_of_twenty + "]");
  ASSERT_NE(separation, nullptr);
  const float tint = 0.04f;
  ASSERT_TRUE(separation->ToRGB(&tint, r, g, b));
  // Without a function, the tint 0.04 goes into all twenty colorants, which sum to 0.8.
  EXPECT_NEAR(g, 0.8f, 1e-4);
}

TEST_F(ColorSpaceTest, FunctionsThatLeadBackToThemselvesAreRefused) {
  // Objects 1 and 2 each list the other as both subfunctions, so loading either leads back to
  // itself.
  loader_.Set(1,
              "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
              "/Functions [/@2 /@2] >>");
  loader_.Set(2,
              "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] "
              "/Functions [/@1 /@1] >>");
  auto* separation = static_cast<CPDF_SeparationCS*>(Load("[/Separation /S /DeviceGray /@1]"));
  ASSERT_NE(separation, nullptr);
  // The Separation space survives without its function, but the DeviceN space, which needs one, is
  // refused.
  EXPECT_EQ(separation->GetFunction(), nullptr);
  EXPECT_EQ(Load("[/DeviceN [/A] /DeviceGray /@2]"), nullptr);
}

TEST_F(ColorSpaceTest, PatternSpaces) {
  float r, g, b;
  // The stock Pattern space gives no colour of its own: ToRGB fails, yet it still writes 0.75 into
  // red.
  EXPECT_FALSE(Stock(PDFCS_PATTERN)->ToRGB(nullptr, r, g, b));
  EXPECT_EQ(r, 0.75f);
  // Its colour buffer holds a CPDF_PatternValue rather than plain components.
  EXPECT_EQ(Stock(PDFCS_PATTERN)->GetBufSize(), static_cast<int>(sizeof(CPDF_PatternValue)));
  CPDF_ColorSpace* uncoloured = Load("[/Pattern /DeviceRGB]");
  ASSERT_NE(uncoloured, nullptr);
  // CountComponents is 4 over the three-component base.
  EXPECT_EQ(uncoloured->CountComponents(), 4);
  EXPECT_EQ(uncoloured->BaseSpace(), Stock(PDFCS_DEVICERGB));
  CPDF_PatternValue value = {};
  value.components[0] = 1;
  value.components[2] = 0.5f;
  // The base components are read from value.components, so red 1 and blue 0.5 come straight
  // through.
  ASSERT_TRUE(uncoloured->ToRGB(reinterpret_cast<float*>(&value), r, g, b));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(b, 0.5f);
  // An image row through a pattern space reads the underlying components of each pixel.
  const uint8_t pixel[4] = {255, 0, 51, 0};
  uint8_t bgr[3];
  // The first three bytes of the pixel are taken as red, green and blue and written back as 51, 0,
  // 255.
  uncoloured->ConvertImageRow(bgr, pixel, 1, 1, 1, false);
  EXPECT_EQ(bgr[2], 255);
  EXPECT_EQ(bgr[1], 0);
  EXPECT_EQ(bgr[0], 51);
  // A pattern space cannot underlie another.
  EXPECT_EQ(Load("[/Pattern [/Pattern /DeviceRGB]]"), nullptr);
  // One level further out the refused middle space leaves an uncoloured pattern space.
  CPDF_ColorSpace* outer = Load("[/Pattern [/Pattern [/Pattern /DeviceCMYK]]]");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->BaseSpace(), nullptr);
  // A sixteen-colorant DeviceN is refused as a pattern base.
  EXPECT_EQ(Load("[/Pattern [/DeviceN [/a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p] "
                 "/DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]]"),
            nullptr);
}

std::vector<uint8_t> GrayProfile() { return ProfileBytes(OpenGrayProfile()); }

// Both sides convert through lcms2, but its 8-bit paths may round one level apart.
void ExpectRowsClose(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int n) {
  // Counts bytes more than one level apart. The difference is taken in int after promotion, so it
  // cannot wrap.
  ASSERT_EQ(ours.size(), theirs.size());
  int mismatches = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (std::abs(ours[i] - theirs[i]) > 1) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0) << n;
}

// lcms2 converting the same bytes to sRGB in blue, green, red order.
std::vector<uint8_t> LcmsRow(const std::vector<uint8_t>& profile, cmsUInt32Number format,
                             const std::vector<uint8_t>& source, int pixels) {
  // Opens the profile from memory and builds a transform into a new sRGB profile with perceptual
  // intent and 8-bit blue, green, red output. The transform and both profiles are freed before
  // returning.
  cmsHPROFILE in =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(in, format, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  std::vector<uint8_t> row(3 * pixels);
  cmsDoTransform(transform, source.data(), row.data(), pixels);
  cmsDeleteTransform(transform);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return row;
}

// Builds an ICCBased array whose stream data is the profile in hex.
std::string ProfileSpace(const std::vector<uint8_t>& profile, int n) {
  return "[/ICCBased << /N " + std::to_string(n) + " /@data <" +
         Hex(profile.data(), profile.size()) + "> >>]";
}

TEST_F(ColorSpaceTest, IccSpacesConvertAsLcmsDoes) {
  struct Case {
    std::vector<uint8_t> profile;
    int n;
    cmsUInt32Number format;
  } cases[] = {{RgbProfile(), 3, TYPE_RGB_8}, {GrayProfile(), 1, TYPE_GRAY_8}};
  for (const Case& c : cases) {
    auto* space = static_cast<CPDF_ICCBasedCS*>(Load(ProfileSpace(c.profile, c.n)));
    ASSERT_NE(space, nullptr);
    ASSERT_NE(space->GetProfile()->GetTransform(), nullptr);
    std::vector<uint8_t> source;
    // 97 pixels with values stepping by 37 modulo 256 spread the bytes over the whole range.
    const int pixels = 97;
    for (int i = 0; i < pixels * c.n; ++i)
      source.push_back(static_cast<uint8_t>((i * 37 + 11) % 256));
    // A small image goes through the transform row by row.
    std::vector<uint8_t> row(3 * pixels);
    // A 1 by 1 image counts as small, so each pixel goes through the transform directly.
    space->ConvertImageRow(row.data(), source.data(), pixels, 1, 1, false);
    ExpectRowsClose(row, LcmsRow(c.profile, c.format, source, pixels), c.n);
    // One colour at a time: the component k + 0.5 over 255 is the byte k.
    for (int p = 0; p < pixels; p += 7) {
      float in[3];
      // Adding one half before dividing centres the value in byte k's interval; byte 37 becomes
      // 37.5/255.
      for (int i = 0; i < c.n; ++i) in[i] = (source[p * c.n + i] + 0.5f) / 255;
      float r, g, b;
      ASSERT_TRUE(space->ToRGB(in, r, g, b));
      EXPECT_NEAR(Round255(r), row[3 * p + 2], 1);
      EXPECT_NEAR(Round255(g), row[3 * p + 1], 1);
      EXPECT_NEAR(Round255(b), row[3 * p], 1);
    }
    // A large image uses the table of every fifth level: lcms2 on the levels gives the same.
    std::vector<uint8_t> levels(source);
    // Each byte is rounded down to a multiple of five, so 37 becomes 35 and 254 becomes 250.
    for (uint8_t& v : levels) v = static_cast<uint8_t>(v / 5 * 5);
    const std::vector<uint8_t> direct = row;
    // The same row, declared as a 1000 by 1000 image, takes the table path.
    space->ConvertImageRow(row.data(), source.data(), pixels, 1000, 1000, false);
    ExpectRowsClose(row, LcmsRow(c.profile, c.format, levels, pixels), c.n);
    // The row must differ from the direct conversion, which shows the table path was taken.
    EXPECT_NE(row, direct);
  }
}

TEST_F(ColorSpaceTest, IccFallbacks) {
  // The sRGB profile is recognised by size and description and copies its components.
  std::vector<uint8_t> srgb(3144, 0);
  // Only the size and this text are set; the rest of the buffer stays zero.
  std::memcpy(&srgb[400], "sRGB IEC61966-2.1", 17);
  auto* copied = static_cast<CPDF_ICCBasedCS*>(Load(ProfileSpace(srgb, 3)));
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->GetProfile()->IsSRGB());
  const float in[3] = {0.2f, 0.4f, 0.6f};
  float r, g, b;
  ASSERT_TRUE(copied->ToRGB(in, r, g, b));
  // The components pass through unchanged: 0.2 stays 0.2 and 0.6 stays 0.6.
  EXPECT_EQ(r, 0.2f);
  EXPECT_EQ(b, 0.6f);
  // An unusable profile of four components falls back to DeviceCMYK, also when its alternate
  // has too many components; a fitting alternate is used.
  const std::string broken = "<< /N 4 /@data <0102> ";
  for (const std::string& text :
       {"[/ICCBased " + broken + ">>]", "[/ICCBased " + broken +
                                            "/Alternate [/DeviceN [/a /b /c /d /e] /DeviceGray "
                                            "<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>]"}) {
    auto* space = static_cast<CPDF_ICCBasedCS*>(Load(text));
    ASSERT_NE(space, nullptr) << text;
    EXPECT_EQ(space->GetAlternate(), Stock(PDFCS_DEVICECMYK)) << text;
    // The component count stays the declared 4.
    EXPECT_EQ(space->CountComponents(), 4);
  }
  auto* lab_alternate = static_cast<CPDF_ICCBasedCS*>(
      Load("[/ICCBased << /N 3 /Alternate [/Lab << >>] /@data <0102> >>]"));
  ASSERT_NE(lab_alternate, nullptr);
  // With three components and an unusable profile, the Lab alternate is kept.
  EXPECT_EQ(lab_alternate->GetAlternate()->GetFamily(), PDFCS_LAB);
  // N of 65537 or -1, or a stream without data, gives no space.
  EXPECT_EQ(Load("[/ICCBased << /N 65537 /@data <00> >>]"), nullptr);
  EXPECT_EQ(Load("[/ICCBased << /N -1 /@data <00> >>]"), nullptr);
  EXPECT_EQ(Load("[/ICCBased << /N 3 >>]"), nullptr);
  // Ranges default to 0 1 per component.
  auto* ranged = static_cast<CPDF_ICCBasedCS*>(Load("[/ICCBased << /N 2 /@data <00> >>]"));
  ASSERT_NE(ranged, nullptr);
  // Ranges hold min and max per component, so indices 2 and 3 are the second component's 0 and 1.
  EXPECT_EQ(ranged->GetRanges()[2], 0);
  EXPECT_EQ(ranged->GetRanges()[3], 1);
  // For N 2 the alternate is stock DeviceGray.
  EXPECT_EQ(ranged->GetAlternate(), Stock(PDFCS_DEVICEGRAY));
}

}  // namespace

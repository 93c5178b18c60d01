/*
 * Checks siz_params against hand-built SIZ segment bodies and against geometry set field by field.
 * It covers reading each header value and the profile, rejecting malformed bodies, and finalize
 * deriving the missing sizes, sampling factors, component count, tile layout and profile.
 * Two-field attributes keep the vertical value in field 0 and the horizontal one in field 1, while
 * the segment itself stores x before y. The last test links crg_params and org_params to a
 * siz_params and feeds registration offsets through the siz object.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "jpx/j2k_siz_params.h"

namespace {

// The body of a SIZ marker segment (after the length field).
std::vector<QX_BYTE> siz_body(int rsiz, QX_UINT32 xsiz, QX_UINT32 ysiz, QX_UINT32 xo, QX_UINT32 yo,
                              QX_UINT32 xt, QX_UINT32 yt, QX_UINT32 xto, QX_UINT32 yto,
                              const std::vector<std::array<int, 3>>& comps) {
  // Layout: Rsiz in 2 bytes, the eight 4-byte sizes and offsets, Csiz in 2 bytes, then 3 bytes per
  // component, so one component makes 2 + 32 + 2 + 3 = 39 bytes.
  std::vector<QX_BYTE> body;
  // Writes the low n bytes of v most significant first, so put(0x1234, 2) appends 0x12 then 0x34.
  auto put = [&body](QX_UINT32 v, int n) {
    for (int i = n - 1; i >= 0; --i) body.push_back(static_cast<QX_BYTE>(v >> (8 * i)));
  };
  put(rsiz, 2);
  for (QX_UINT32 v : {xsiz, ysiz, xo, yo, xt, yt, xto, yto}) put(v, 4);
  put(static_cast<QX_UINT32>(comps.size()), 2);
  // Each triple is written as given: the precision-and-sign byte, then the horizontal and the
  // vertical sampling factor, as the first test reads them back.
  for (const auto& c : comps)
    for (int v : c) put(static_cast<QX_UINT32>(v), 1);
  return body;
}

// Sets field 0 (vertical) and field 1 (horizontal) of one record of a two-field attribute.
void set_yx(siz_params& siz, const char* name, int record, int y, int x) {
  siz.set(name, record, 0, y);
  siz.set(name, record, 1, x);
}

int value_of(j2k_params& p, const char* name, int record, int field) {
  // The sentinel makes a failed get show up as a wrong value as well as a reported failure.
  int v = -12345;
  EXPECT_TRUE(p.get(name, record, field, v)) << name;
  return v;
}

TEST(SizParamsTest, ReadsTheSegmentAndItsProfile) {
  struct Case {
    int rsiz, profile;
  } cases[] = {{0, 2}, {1, 0}, {2, 1}};
  for (const auto& c : cases) {
    siz_params siz;
    // Component 0 is signed with 8 bits (0x87); component 1 is unsigned with 8 bits and has a
    // horizontal factor of 2.
    auto body = siz_body(c.rsiz, 640, 480, 2, 1, 256, 128, 0, 0, {{0x87, 1, 1}, {0x07, 2, 1}});
    ASSERT_TRUE(siz.read_marker(0xFF51, static_cast<QX_INT32>(body.size()), body.data(), 0));
    EXPECT_EQ(value_of(siz, "Sprofile", 0, 0), c.profile);
    EXPECT_EQ(value_of(siz, "Ssize", 0, 1), 640);
    EXPECT_EQ(value_of(siz, "Ssize", 0, 0), 480);
    EXPECT_EQ(value_of(siz, "Sorigin", 0, 1), 2);
    EXPECT_EQ(value_of(siz, "Stiles", 0, 0), 128);
    EXPECT_EQ(value_of(siz, "Scomponents", 0, 0), 2);
    bool is_signed = false;
    ASSERT_TRUE(siz.get("Ssigned", 0, 0, is_signed));
    EXPECT_TRUE(is_signed);
    // The low seven bits hold the precision less one, so 0x07 reads as 8.
    EXPECT_EQ(value_of(siz, "Sprecision", 1, 0), 8);
    EXPECT_EQ(value_of(siz, "Ssampling", 1, 1), 2);
    EXPECT_EQ(value_of(siz, "Ssampling", 1, 0), 1);
    ASSERT_NO_THROW(siz.finalize());
    EXPECT_EQ(value_of(siz, "Sdims", 1, 1), 319);  // ceil(640/2) - ceil(2/2)
    // Height 480 with y origin 1 and factor 1 gives 480 - 1 = 479.
    EXPECT_EQ(value_of(siz, "Sdims", 0, 0), 479);
  }
}

TEST(SizParamsTest, MalformedSegmentsRaiseErrors) {
  auto good = siz_body(0, 64, 64, 0, 0, 64, 64, 0, 0, {{7, 1, 1}});
  siz_params siz;
  // A marker code other than 0xFF51 is declined with false rather than thrown.
  EXPECT_FALSE(siz.read_marker(0xFF52, static_cast<QX_INT32>(good.size()), good.data(), 0));
  // A last argument of 1 instead of 0 is declined as well.
  EXPECT_FALSE(siz.read_marker(0xFF51, static_cast<QX_INT32>(good.size()), good.data(), 1));
  auto longer = good;
  longer.push_back(0);
  // One byte more than the fields need is an error, thrown as an int.
  EXPECT_THROW(
      siz_params().read_marker(0xFF51, static_cast<QX_INT32>(longer.size()), longer.data(), 0),
      int);
  // Cuts of 0, 5, ..., 35 bytes of the 39-byte body each fall short of the fields and throw.
  for (size_t cut = 0; cut < good.size(); cut += 5)
    EXPECT_THROW(siz_params().read_marker(0xFF51, static_cast<QX_INT32>(cut), good.data(), 0), int)
        << cut;
  auto part2 = siz_body(3, 64, 64, 0, 0, 64, 64, 0, 0, {{7, 1, 1}});
  // Rsiz 3 is not among the values read back above and throws.
  EXPECT_THROW(
      siz_params().read_marker(0xFF51, static_cast<QX_INT32>(part2.size()), part2.data(), 0), int);
  // A width of 0x80000000 is refused while reading, before any finalize.
  auto huge = siz_body(0, 0x80000000u, 64, 0, 0, 64, 64, 0, 0, {{7, 1, 1}});
  EXPECT_THROW(siz_params().read_marker(0xFF51, static_cast<QX_INT32>(huge.size()), huge.data(), 0),
               int);
}

TEST(SizParamsTest, FinalizeDerivesDimensionsAndOneTile) {
  siz_params siz;
  set_yx(siz, "Ssize", 0, 100, 100);
  set_yx(siz, "Sorigin", 0, 1, 1);
  siz.set("Scomponents", 0, 0, 1);
  set_yx(siz, "Ssampling", 0, 2, 2);
  ASSERT_NO_THROW(siz.finalize());
  // ceil(100 / 2) - ceil(1 / 2): the samples lie at canvas positions 2, 4, ..., 98.
  EXPECT_EQ(value_of(siz, "Sdims", 0, 0), 49);
  EXPECT_EQ(value_of(siz, "Sdims", 0, 1), 49);
  // With no tiling set, the tile origin follows the image origin and one tile spans the 100 - 1 =
  // 99 canvas columns.
  EXPECT_EQ(value_of(siz, "Stile_origin", 0, 0), 1);
  EXPECT_EQ(value_of(siz, "Stiles", 0, 1), 99);
  // An unset profile defaults to 2, the value Rsiz 0 reads as.
  EXPECT_EQ(value_of(siz, "Sprofile", 0, 0), 2);
}

TEST(SizParamsTest, FinalizeFindsTheCanvasOrTheFactors) {
  {
    siz_params siz;  // dimensions and factors: the smallest canvas that fits
    set_yx(siz, "Sdims", 0, 10, 10);
    set_yx(siz, "Sdims", 1, 5, 5);
    set_yx(siz, "Ssampling", 0, 1, 1);
    set_yx(siz, "Ssampling", 1, 2, 2);
    // The canvas is the smallest that holds 10 samples at factor 1 and 5 at factor 2, and the
    // component count comes from the two records.
    ASSERT_NO_THROW(siz.finalize());
    EXPECT_EQ(value_of(siz, "Ssize", 0, 0), 10);
    EXPECT_EQ(value_of(siz, "Scomponents", 0, 0), 2);
  }
  {
    siz_params siz;  // canvas and dimensions: the factors follow
    set_yx(siz, "Ssize", 0, 100, 90);
    set_yx(siz, "Sdims", 0, 100, 90);
    set_yx(siz, "Sdims", 1, 34, 30);
    ASSERT_NO_THROW(siz.finalize());
    // ceil(100 / 3) = 34 and ceil(90 / 3) = 30, so both factors come out as 3.
    EXPECT_EQ(value_of(siz, "Ssampling", 1, 0), 3);
    EXPECT_EQ(value_of(siz, "Ssampling", 1, 1), 3);
  }
  {
    siz_params siz;  // dimensions only: a canvas with legal factors is searched
    set_yx(siz, "Sdims", 0, 8, 8);
    set_yx(siz, "Sdims", 1, 4, 4);
    ASSERT_NO_THROW(siz.finalize());
    // 8 samples at factor 1 and 4 at factor 2 both fit a canvas of 8.
    EXPECT_EQ(value_of(siz, "Ssize", 0, 1), 8);
    EXPECT_EQ(value_of(siz, "Ssampling", 1, 1), 2);
  }
}

TEST(SizParamsTest, FinalizeRefusesInconsistentGeometry) {
  {
    siz_params siz;
    EXPECT_THROW(siz.finalize(), int);  // nothing to count components from
  }
  {
    siz_params siz;  // the first tile starts past the image origin
    // Image x origin 10 but tile x origin 20: the first tile column starts after the image does.
    auto body = siz_body(0, 100, 100, 10, 10, 50, 50, 20, 0, {{7, 1, 1}});
    ASSERT_TRUE(siz.read_marker(0xFF51, static_cast<QX_INT32>(body.size()), body.data(), 0));
    EXPECT_THROW(siz.finalize(), int);
  }
  {
    siz_params siz;
    auto body = siz_body(0, 100, 100, 0, 0, 50, 50, 0, 0, {{7, 0, 1}});  // factor 0
    ASSERT_TRUE(siz.read_marker(0xFF51, static_cast<QX_INT32>(body.size()), body.data(), 0));
    // A zero sampling factor passes reading and is refused by finalize.
    EXPECT_THROW(siz.finalize(), int);
  }
  {
    siz_params siz;
    set_yx(siz, "Ssize", 0, 100, 100);
    set_yx(siz, "Sdims", 0, 100, 0);  // no factor gives an empty component
    EXPECT_THROW(siz.finalize(), int);
  }
  {
    siz_params siz;
    set_yx(siz, "Sdims", 0, 7, 7);
    set_yx(siz, "Ssampling", 0, 1, 1);
    siz.set("Sprofile", 0, 0, 3);
    EXPECT_THROW(siz.finalize(), int);
  }
}

TEST(CrgOrgParamsTest, RegistrationOffsetsAndOrganisation) {
  siz_params siz;
  auto body = siz_body(0, 64, 64, 0, 0, 64, 64, 0, 0, {{7, 1, 1}, {7, 2, 2}});
  ASSERT_TRUE(siz.read_marker(0xFF51, static_cast<QX_INT32>(body.size()), body.data(), 0));
  crg_params* crg = new crg_params;
  crg->link(&siz, -1, -1, 0, 0);
  org_params* org = new org_params;
  org->link(&siz, -1, -1, 4, 0);
  // Four 16-bit values, x then y for each component, in units of 1/65536: 0x8000 is 0.5, 0x4000 is
  // 0.25, 0x0000 is 0 and 0xC000 is 0.75.
  const QX_BYTE offsets[] = {0x80, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00};
  // Eight bytes cover the two components at four bytes each; the offsets reach crg only through
  // the siz object.
  ASSERT_TRUE(siz.accept_marker_segment(0xFF63, 8, offsets, -1, 0));
  float x = 0, y = 0;
  ASSERT_TRUE(crg->get("CRGoffset", 0, 1, x));
  ASSERT_TRUE(crg->get("CRGoffset", 0, 0, y));
  // Field 1 holds the horizontal offset and field 0 the vertical one, as in set_yx.
  EXPECT_EQ(x, 0.5f);
  EXPECT_EQ(y, 0.25f);
  ASSERT_TRUE(crg->get("CRGoffset", 1, 0, y));
  EXPECT_EQ(y, 0.75f);
  // Three bytes cannot hold even one component's four bytes.
  EXPECT_THROW(crg_params().read_marker(0xFF63, 3, offsets, 0), int);  // too small
  // Organisation options are stored per tile and have no marker segment.
  org->resolve(2, -1, 0, false)->set("ORGtparts", 0, 0, 5);
  int parts = 0;
  ASSERT_TRUE(org->resolve(2, -1, 0, true)->get("ORGtparts", 0, 0, parts));
  EXPECT_EQ(parts, 5);
  // The same attribute set on the linked object itself, rather than on a tile's object, throws.
  EXPECT_THROW(org->set("ORGtparts", 0, 0, 8), int);
  EXPECT_FALSE(siz.accept_marker_segment(0xFF64, 0, nullptr, -1, 0));
}

}  // namespace

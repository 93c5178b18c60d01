/*
 * Tests that the COD, COC, QCD, QCC, RGN and POC parameter objects read marker segment bodies into
 * named fields, refuse malformed bodies by throwing an int, and fill in defaults in finalize.
 * Segments go through the SIZ object's accept_marker_segment, which hands each one to the cluster
 * linked behind it; the object for a given tile, component and instance is then reached with
 * find_exact or resolve, and its fields are read back with get. SIZ fields must be set before the
 * clusters are linked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_qcd_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx_opj_markers.h"

namespace {

using bytes = std::vector<QX_BYTE>;

// A SIZ object for a code-stream of `comps` 8-bit components and `tiles` tiles, with the COD,
// QCD, RGN and POC clusters linked behind it (the SIZ object owns them).
struct cluster_set {
  siz_params siz;
  cod_params* cod = new cod_params;
  qcd_params* qcd = new qcd_params;
  rgn_params* rgn = new rgn_params;
  poc_params* poc = new poc_params;

  // A zero rsiz sets Sprofile to 2; otherwise the caller passes the profile plus one, so an rsiz
  // of 1 sets profile 0. POC is linked with no components, so it has only main-header and tile
  // objects.
  cluster_set(int tiles, int comps, int rsiz = 0) {
    siz.set("Sprofile", 0, 0, rsiz == 0 ? 2 : rsiz - 1);
    siz.set("Scomponents", 0, 0, comps);
    cod->link(&siz, -1, -1, tiles, comps);
    qcd->link(&siz, -1, -1, tiles, comps);
    rgn->link(&siz, -1, -1, tiles, comps);
    poc->link(&siz, -1, -1, tiles, 0);
  }
  // Tile -1 means the main header. The result says whether any linked cluster took the segment, so
  // false also covers a segment that no object had room for.
  bool feed(int code, const bytes& body, int tile = -1, int tpart = 0) {
    return siz.accept_marker_segment(code, static_cast<QX_INT32>(body.size()), body.data(), tile,
                                     tpart);
  }
};

// -12345 is returned only after a non-fatal failure has already been recorded, so a missing field
// cannot pass as a real value.
int int_of(j2k_params* p, const char* name, int record = 0, int field = 0) {
  int v = -12345;
  EXPECT_TRUE(p && p->get(name, record, field, v, false)) << name;
  return v;
}

bool bool_of(j2k_params* p, const char* name, int record = 0, int field = 0) {
  bool v = false;
  EXPECT_TRUE(p && p->get(name, record, field, v, false)) << name;
  return v;
}

// The decoder reads every parameter segment of opj_compress's code-streams to the values that the
// test-side parser reads from them.
TEST(OpjMarkerSegmentsTest, ParameterValuesMatchTheIndependentParser) {
  // The SIZ segment is read and finalized before the clusters are linked, because linking takes
  // the case's tile and component counts. After that, only the six parameter marker codes may be
  // taken, and every other segment must be declined without throwing.
  for (const auto& c : opj_marker_cases) {
    SCOPED_TRACE(c.name);
    siz_params siz;
    const opj_segment& first = c.segs[0];
    ASSERT_EQ(first.code, 0xFF51);
    ASSERT_TRUE(siz.read_marker(0xFF51, first.length, c.bytes + first.offset, 0));
    ASSERT_NO_THROW(siz.finalize());
    j2k_params* clusters[] = {new cod_params, new qcd_params, new rgn_params, new poc_params};
    for (j2k_params* cluster : clusters)
      cluster->link(&siz, -1, -1, c.tiles, cluster == clusters[3] ? 0 : c.comps);
    for (int s = 1; s < c.num_segs; ++s) {
      const opj_segment& seg = c.segs[s];
      bool parameter = seg.code == 0xFF52 || seg.code == 0xFF53 || seg.code == 0xFF5C ||
                       seg.code == 0xFF5D || seg.code == 0xFF5E || seg.code == 0xFF5F;
      bool taken = false;
      ASSERT_NO_THROW(taken = siz.accept_marker_segment(seg.code, seg.length, c.bytes + seg.offset,
                                                        seg.tile, seg.tpart))
          << std::hex << seg.code;
      EXPECT_EQ(taken, parameter) << std::hex << seg.code;
    }
    for (int e = 0; e < c.num_expects; ++e) {
      const opj_expect& x = c.expects[e];
      SCOPED_TRACE(x.name);
      // The expectation names its cluster, tile, component and instance; kind 'F' is read as
      // float, 'B' as bool, and anything else as int.
      j2k_params* object = siz.find_cluster(x.cluster)->find_exact(x.tile, x.comp, x.inst);
      ASSERT_NE(object, nullptr);
      if (x.kind == 'F') {
        float v = 0;
        ASSERT_TRUE(object->get(x.name, x.record, x.field, v, false));
        EXPECT_EQ(v, static_cast<float>(x.value)) << x.record;
      } else if (x.kind == 'B') {
        EXPECT_EQ(bool_of(object, x.name, x.record, x.field), x.value != 0) << x.record;
      } else {
        EXPECT_EQ(int_of(object, x.name, x.record, x.field), static_cast<int>(x.value)) << x.record;
      }
    }
  }
}

TEST(CodParamsTest, ReadsComponentAndTileSegments) {
  cluster_set set(2, 4);
  // COD: precincts, SOP; RPCL, 3 layers, colour transform; 2 levels, 16 high x 32 wide blocks,
  // modes 0x11,
  // irreversible W5X3, precinct bytes lowest resolution first.
  ASSERT_TRUE(set.feed(0xFF52, {0x03, 2, 0, 3, 1, 2, 3, 2, 0x11, 2, 0x54, 0x65, 0x77}));
  // The body runs Scod 3, order 2, two layer bytes, transform 1, 2 levels, then block exponents 3
  // (width) and 2 (height), modes, and kernel byte 2. Each exponent gives 2^(e+2), so the height
  // is 16 and the width 32.
  j2k_params* main = set.cod;
  EXPECT_TRUE(bool_of(main, "Cuse_precincts"));
  EXPECT_TRUE(bool_of(main, "Cuse_sop"));
  EXPECT_FALSE(bool_of(main, "Cuse_eph"));
  EXPECT_EQ(int_of(main, "Corder"), 2);
  EXPECT_EQ(int_of(main, "Clayers"), 3);
  EXPECT_TRUE(bool_of(main, "Cycc"));
  EXPECT_EQ(int_of(main, "Cblk", 0, 0), 16);
  EXPECT_EQ(int_of(main, "Cblk", 0, 1), 32);
  EXPECT_EQ(int_of(main, "Cmodes"), 0x11);
  EXPECT_FALSE(bool_of(main, "Creversible"));
  EXPECT_EQ(int_of(main, "Ckernels"), 1);
  // Precinct records count down from the highest resolution. Record 2 therefore comes from 0x54: a
  // high nibble of 5 gives a height of 32 and a low nibble of 4 gives a width of 16. Record 0
  // comes from 0x77, giving 128.
  EXPECT_EQ(int_of(main, "Cprecincts", 2, 0), 32);  // 0x54: lowest resolution
  EXPECT_EQ(int_of(main, "Cprecincts", 2, 1), 16);
  EXPECT_EQ(int_of(main, "Cprecincts", 0, 0), 128);

  // COC for component 3 in tile 1: no precincts, 1 level, reversible.
  ASSERT_TRUE(set.feed(0xFF53, {3, 0, 1, 4, 4, 0, 1}, 1));
  j2k_params* tc = set.cod->find_exact(1, 3, 0);
  ASSERT_NE(tc, nullptr);
  EXPECT_EQ(int_of(tc, "Clevels"), 1);
  EXPECT_TRUE(bool_of(tc, "Creversible"));
  int layers = 0;
  // Clayers was never set on the tile-component object, yet get still yields 3 from the main
  // header.
  ASSERT_TRUE(tc->get("Clayers", 0, 0, layers));  // inherited from the main header
  EXPECT_EQ(layers, 3);
  int levels = 0;
  // Component 2 of tile 1 received no COC, so its resolved Clevels is the main COD's 2, not the 1
  // that component 3 received.
  ASSERT_TRUE(set.cod->resolve(1, 2, 0, true)->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 2);
}

TEST(CodParamsTest, ComponentSegmentForAnotherComponentIsNotRead) {
  cod_params cod;
  cod.link(nullptr, -1, -1, 0, 4);
  // With false, resolve returns the main-header object of component 2. That object reads only COC
  // bodies that name component 2.
  cod_params* comp2 = static_cast<cod_params*>(cod.resolve(-1, 2, 0, false));
  bytes coc3 = {3, 0, 1, 4, 4, 0, 1};
  EXPECT_FALSE(comp2->read_marker(0xFF53, 7, coc3.data(), 0));
  bytes coc2 = {2, 0, 1, 4, 4, 0, 1};
  EXPECT_TRUE(comp2->read_marker(0xFF53, 7, coc2.data(), 0));
  EXPECT_FALSE(comp2->read_marker(0xFF52, 7, coc2.data(), 0));  // COD belongs to the main object
}

TEST(CodParamsTest, TwoByteComponentIndicesAboveTwoHundredFiftySix) {
  cluster_set set(0, 300);
  // With more than 256 components, the component index takes two bytes: 0x01 0x0A is 266.
  ASSERT_TRUE(set.feed(0xFF53, {0x01, 0x0A, 0, 3, 4, 4, 0, 0}));
  EXPECT_EQ(int_of(set.cod->find_exact(-1, 266, 0), "Clevels"), 3);
  ASSERT_TRUE(set.feed(0xFF5D, {0x01, 0x0A, 0x22, 0x08, 0x00}));
  // The Sqcc byte 0x22 carries its guard count in the top three bits: 0x22 >> 5 = 1.
  EXPECT_EQ(int_of(set.qcd->find_exact(-1, 266, 0), "Qguard"), 1);
}

TEST(CodParamsTest, MalformedSegmentsRaiseCaughtErrors) {
  struct Case {
    const char* what;
    int code, comp;
    bytes body;
  } cases[] = {
      {"Scod 0x20", 0xFF52, -1, {0x20, 0, 0, 1, 0, 5, 4, 4, 0, 1}},
      {"order above 4", 0xFF52, -1, {0, 5, 0, 1, 0, 5, 4, 4, 0, 1}},
      {"transform byte 2", 0xFF52, -1, {0, 0, 0, 1, 2, 5, 4, 4, 0, 1}},
      {"short SGcod", 0xFF52, -1, {0, 0, 0}},
      {"short SPcod", 0xFF52, -1, {0, 0, 0, 1, 0, 5, 4, 4}},
      {"missing precinct bytes", 0xFF52, -1, {1, 0, 0, 1, 0, 5, 4, 4, 0, 1, 0x55, 0x55}},
      {"surplus byte", 0xFF52, -1, {0, 0, 0, 1, 0, 5, 4, 4, 0, 1, 9}},
      {"kernel byte 3", 0xFF52, -1, {0, 0, 0, 1, 0, 5, 4, 4, 0, 3}},
      {"mode bit 64", 0xFF52, -1, {0, 0, 0, 1, 0, 5, 4, 4, 0x40, 1}},
      {"huge block exponent", 0xFF52, -1, {0, 0, 0, 1, 0, 5, 200, 4, 0, 1}},
      {"Scoc 2", 0xFF53, 1, {1, 2, 5, 4, 4, 0, 1}},
      {"short COC", 0xFF53, 1, {1, 0, 5}},
      {"empty COC", 0xFF53, 1, {1}},
  };
  // Each body goes straight to read_marker on a fresh COD cluster with 3 components, so component
  // 1 exists for the COC cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cod_params cod;
    cod.link(nullptr, -1, -1, 0, 3);
    j2k_params* target = c.comp < 0 ? &cod : cod.resolve(-1, c.comp, 0, false);
    EXPECT_THROW(
        target->read_marker(c.code, static_cast<QX_INT32>(c.body.size()), c.body.data(), 0), int);
  }
}

TEST(PocParamsTest, RecordsAndInstances) {
  cluster_set set(3, 3);
  // Each record is RSpoc, CSpoc, a two-byte LYEpoc, REpoc, CEpoc and Ppoc. Field 5 is the order
  // (4), and the second record's CEpoc byte 0 reads as 256.
  bytes two = {0, 0, 0, 2, 3, 3, 4, 1, 1, 0, 5, 6, 0, 2};  // the second CEpoc 0 means 256
  ASSERT_TRUE(set.feed(0xFF5F, two));
  EXPECT_EQ(int_of(set.poc, "Porder", 0, 5), 4);
  EXPECT_EQ(int_of(set.poc, "Porder", 1, 1), 1);
  EXPECT_EQ(int_of(set.poc, "Porder", 1, 4), 256);
  EXPECT_FALSE(set.feed(0xFF5F, two));  // a second main-header POC finds no free instance
  // Tile-parts 0 and 1 of tile 2 each fill their own instance, which is why instances 0 and 1 show
  // REpoc values of 1 and 2.
  ASSERT_TRUE(set.feed(0xFF5F, {0, 0, 0, 1, 1, 1, 0}, 2, 0));
  ASSERT_TRUE(set.feed(0xFF5F, {1, 0, 0, 2, 2, 3, 1}, 2, 1));
  EXPECT_EQ(int_of(set.poc->find_exact(2, -1, 0), "Porder", 0, 3), 1);
  EXPECT_EQ(int_of(set.poc->find_exact(2, -1, 1), "Porder", 0, 3), 2);

  // The bad bodies are, in turn, a record cut short, one surplus byte, and an order value of 5.
  for (const bytes& bad :
       {bytes{0, 0, 0, 1, 1}, bytes{0, 0, 0, 1, 1, 1, 0, 9}, bytes{0, 0, 0, 1, 1, 1, 5}}) {
    cluster_set fresh(1, 3);
    EXPECT_THROW(fresh.feed(0xFF5F, bad), int);
  }
}

TEST(QcdParamsTest, ReversibleRangesAndIrreversibleSteps) {
  cluster_set set(1, 3);
  // 0x40 >> 5 gives guard 2 with style 0 (ranges only). Each range byte is shifted right by 3, so
  // 0x48 gives 9 and 0x50 gives 10.
  ASSERT_TRUE(set.feed(0xFF5C, {0x40, 0x48, 0x50, 0x50}));
  EXPECT_EQ(int_of(set.qcd, "Qguard"), 2);
  EXPECT_EQ(int_of(set.qcd, "Qabs_ranges", 0), 9);
  EXPECT_EQ(int_of(set.qcd, "Qabs_ranges", 2), 10);
  EXPECT_EQ(set.qcd->count_records("Qabs_ranges"), 3);

  // Each 16-bit step holds exponent e in its top 5 bits and mantissa m in the low 11, giving 2^-e
  // * (1 + m/2048). So 0x0800 is 0.5, 0x0000 is 1.0, and 0x4FFF is e=9, m=2047.
  ASSERT_TRUE(set.feed(0xFF5D, {1, 0x22, 0x08, 0x00, 0x00, 0x00, 0x4F, 0xFF}));
  j2k_params* comp1 = set.qcd->find_exact(-1, 1, 0);
  float step = 0;
  ASSERT_TRUE(comp1->get("Qabs_steps", 0, 0, step, false));
  EXPECT_EQ(step, 0.5f);
  ASSERT_TRUE(comp1->get("Qabs_steps", 1, 0, step, false));
  EXPECT_EQ(step, 1.0f);
  ASSERT_TRUE(comp1->get("Qabs_steps", 2, 0, step, false));
  EXPECT_EQ(step, (1.0f + 2047.0f / 2048.0f) / 512.0f);
  EXPECT_FALSE(bool_of(comp1, "Qderived"));
  EXPECT_EQ(int_of(comp1, "Qguard"), 1);

  // Style 1 (0x21 & 3) is derived quantisation with a single step given.
  ASSERT_TRUE(set.feed(0xFF5D, {2, 0x21, 0x48, 0x00}));
  EXPECT_TRUE(bool_of(set.qcd->find_exact(-1, 2, 0), "Qderived"));
}

TEST(QcdParamsTest, MalformedSegmentsRaiseCaughtErrors) {
  struct Case {
    const char* what;
    int code;
    bytes body;
  } cases[] = {
      {"style 3", 0xFF5C, {0x43, 0x48}},
      {"no subband", 0xFF5C, {0x40}},
      {"no step", 0xFF5C, {0x42, 0x08}},
      {"odd step byte", 0xFF5C, {0x42, 0x08, 0x00, 0x01}},
      {"empty", 0xFF5C, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cluster_set set(0, 3);
    EXPECT_THROW(set.feed(c.code, c.body), int);
  }
  cluster_set set(0, 3);
  // A single byte cannot hold the component index, so the segment is declined rather than thrown
  // on.
  EXPECT_FALSE(set.feed(0xFF5D, {1}));  // too short to name its component: not a QCC
}

TEST(QcdParamsTest, QuantiseStep) {
  struct Case {
    float step;
    int e, m;
  } cases[] = {{2.5f, 0, 2047}, {0.75f, 1, 1024}, {1.0f, 0, 0},
               {0.5f, 1, 0},    {1e-20f, 31, 0},  {0.99999f, 0, 0}};
  // Steps of 2 or more clamp to e=0, m=2047. For example, 0.75 = 2^-1 * 1.5 gives e=1, m=1024, and
  // 0.99999 rounds to 1.0, which is e=0, m=0. Very small steps stop at e=31.
  for (const auto& c : cases) {
    int e = -1, m = -1;
    j2k_quantise_step(c.step, e, m);
    EXPECT_EQ(e, c.e) << c.step;
    EXPECT_EQ(m, c.m) << c.step;
  }
  int e, m;
  EXPECT_THROW(j2k_quantise_step(0.0f, e, m), int);
  EXPECT_THROW(j2k_quantise_step(-1.0f, e, m), int);
}

TEST(RgnParamsTest, ShiftPerComponent) {
  cluster_set set(0, 3);
  // The body is component 2, style 0, shift 40.
  ASSERT_TRUE(set.feed(0xFF5E, {2, 0, 40}));
  j2k_params* comp2 = set.rgn->find_exact(-1, 2, 0);
  EXPECT_EQ(int_of(comp2, "Rshift"), 40);
  ASSERT_NO_THROW(comp2->finalize());  // above 37 only warns
  EXPECT_EQ(int_of(comp2, "Rlevels"), 4);
  // The main RGN object declines any RGN body, since an RGN always names its component.
  EXPECT_FALSE(set.rgn->read_marker(0xFF5E, 3, bytes{0, 0, 1}.data(), 0));  // main object
  // The bad bodies are style 1, a missing shift byte, and one surplus byte.
  for (const bytes& bad : {bytes{1, 1, 5}, bytes{1, 0}, bytes{1, 0, 5, 0}}) {
    cluster_set fresh(0, 3);
    EXPECT_THROW(fresh.feed(0xFF5E, bad), int);
  }
}

}  // namespace

namespace {

TEST(CodParamsTest, FinalizeFillsDefaults) {
  struct Case {
    int comps, precision2;
    bool ycc;
  } cases[] = {{3, 8, true}, {3, 10, false}, {1, 8, false}, {4, 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comps * 100 + c.precision2);
    // Among these cases Cycc comes out true only for three components of equal precision. With
    // component 2 at 10 bits it stays false.
    cluster_set set(0, c.comps);
    for (int i = 0; i < c.comps; ++i) {
      set.siz.set("Sprecision", i, 0, i == 2 ? c.precision2 : 8);
      set.siz.set("Ssampling", i, 0, 1);
      set.siz.set("Ssampling", i, 1, 1);
    }
    ASSERT_NO_THROW(set.cod->finalize());
    EXPECT_EQ(int_of(set.cod, "Clayers"), 1);
    EXPECT_EQ(int_of(set.cod, "Corder"), 0);
    EXPECT_EQ(int_of(set.cod, "Clevels"), 5);
    EXPECT_FALSE(bool_of(set.cod, "Creversible"));
    EXPECT_EQ(int_of(set.cod, "Ckernels"), 0);
    EXPECT_EQ(int_of(set.cod, "Cblk", 0, 0), 64);
    EXPECT_EQ(int_of(set.cod, "Cmodes"), 0);
    EXPECT_FALSE(bool_of(set.cod, "Cuse_precincts"));
    EXPECT_EQ(bool_of(set.cod, "Cycc"), c.ycc);
  }
  // Asking for reversible coding switches the kernels to 1, and setting any Cprecincts turns on
  // Cuse_precincts.
  cluster_set set(0, 1);
  set.cod->set("Creversible", 0, 0, true);
  set.cod->set("Cprecincts", 0, 0, 32);
  set.cod->set("Cprecincts", 0, 1, 32);
  ASSERT_NO_THROW(set.cod->finalize());
  EXPECT_EQ(int_of(set.cod, "Ckernels"), 1);
  EXPECT_TRUE(bool_of(set.cod, "Cuse_precincts"));
  for (const char* name : {"Clevels", "Clayers"}) {
    cluster_set bad(0, 1);
    // A count of 40000 for levels or layers is refused in finalize rather than when it is set.
    bad.cod->set(name, 0, 0, 40000);
    EXPECT_THROW(bad.cod->finalize(), int) << name;
  }
}

}  // namespace

namespace {

TEST(QcdParamsTest, FinalizeDerivesRangesAndSteps) {
  cluster_set set(0, 3);
  for (int i = 0; i < 3; ++i) set.siz.set("Sprecision", i, 0, 8);
  set.cod->set("Creversible", 0, 0, true);
  set.cod->set("Clevels", 0, 0, 2);
  ASSERT_NO_THROW(set.qcd->finalize());
  // With 2 levels there are 7 bands, LL first and then HL, LH, HH per level. The ranges repeat the
  // pattern LL 10, HL and LH 11, HH 12, so each band adds its gain of 0, 1 or 2 to the LL range.
  const int expected[] = {10, 11, 11, 12, 11, 11, 12};
  for (int b = 0; b < 7; ++b) EXPECT_EQ(int_of(set.qcd, "Qabs_ranges", b), expected[b]) << b;

  cluster_set irrev(0, 1);
  irrev.siz.set("Sprecision", 0, 0, 8);
  irrev.cod->set("Creversible", 0, 0, false);
  irrev.cod->set("Clevels", 0, 0, 3);
  irrev.cod->set("Ckernels", 0, 0, 0);
  ASSERT_NO_THROW(irrev.qcd->finalize());
  float qstep = 0;
  ASSERT_TRUE(irrev.qcd->get("Qstep", 0, 0, qstep));
  // With 3 levels there are 10 bands, each with a step derived from Qstep.
  EXPECT_EQ(qstep, 1.0f / 256.0f);
  EXPECT_EQ(irrev.qcd->count_records("Qabs_steps"), 10);
  for (int b = 0; b < 10; ++b) {
    float step = 0;
    ASSERT_TRUE(irrev.qcd->get("Qabs_steps", b, 0, step));
    int e, m;
    j2k_quantise_step(step, e, m);
    // A step finalize produced survives quantising and rebuilding unchanged, so it is already
    // exactly representable in the 16-bit form.
    EXPECT_EQ(j2k_step_from_bits((e << 11) | m), step) << b;  // already quantised
    EXPECT_GT(step, 0.0f);
  }
}

}  // namespace

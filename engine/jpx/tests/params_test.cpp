/*
 * Exercises the generic parameter framework through three small subclasses linked as one
 * code-stream: SIZ, then a COD-like cluster with tile and component diversity and a POC-like
 * cluster with tiles and instances. The tests cover attribute patterns and their checks, single
 * and multiple records with extrapolation, and inheritance from tile-component to tile to
 * component to main header. They also cover text output, dispatch of marker segments to the owning
 * object and instance creation. Deletion, link errors and the byte, least-common-multiple and log2
 * helpers are covered as well. Objects are reached through resolve and find_exact, and deleting
 * SIZ frees everything linked behind it.
 */
#include <gtest/gtest.h>

#include <string>

#include "jpx/j2k_messages.h"
#include "jpx/j2k_params.h"

namespace {

// A coding-style-like class: tile and component diversity, read from 0xFF52 (all components) and
// 0xFF53 (the component in the first byte); the body's next byte is "Clevels".
class test_cod : public j2k_params {
 public:
  test_cod() : j2k_params("COD", true, true, false) {
    add_attribute("Clevels", "levels", "I", 0);
    add_attribute("Corder", "order", "(LRCP=0,RLCP=1,RPCL=2,PCRL=3,CPRL=4)", J2K_ALL_COMPONENTS);
    add_attribute("Cmodes", "modes", "[BYPASS=1|RESET=2|RESTART=4|CAUSAL=8|ERTERM=16|SEGMARK=32]",
                  0);
    add_attribute("Cblk", "block size", "II", 0);
    add_attribute("Ssampling", "sampling", "II", J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
    add_attribute("Qabs_steps", "steps", "F", J2K_MULTI_RECORD);
    add_attribute("Cycc", "colour transform", "B", 0);
  }
  j2k_params* new_object() override { return new test_cod; }
  // comp stays -1 for the main COD code; the component-specific code takes its component from the
  // first body byte.
  bool owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) override {
    comp = -1;
    if (code == 0xFF53 && length > 0) comp = bytes[0];
    return code == 0xFF52 || code == 0xFF53;
  }
  // Only tile-part 0 is accepted. The cursor skips the component byte, so a component segment
  // shorter than 2 bytes makes read_big_endian throw the cursor.
  bool read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart) override {
    if (tpart != 0) return false;
    const QX_BYTE* cursor = bytes + (code == 0xFF53 ? 1 : 0);
    set("Clevels", 0, 0, static_cast<int>(read_big_endian(cursor, bytes + length, 1)));
    return true;
  }
};

// A progression-like class: tiles and instances, no components; every segment is a new instance.
class test_poc : public j2k_params {
 public:
  test_poc() : j2k_params("POC", true, false, true) {
    add_attribute("Porder", "changes", "IIIII", J2K_MULTI_RECORD);
  }
  j2k_params* new_object() override { return new test_poc; }
  bool owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) override {
    comp = -1;
    return code == 0xFF5F;
  }
  // Copies up to five body bytes into record 0, filling missing fields with 0.
  bool read_marker(int, QX_INT32 length, const QX_BYTE* bytes, int) override {
    for (int f = 0; f < 5; ++f) set("Porder", 0, f, f < length ? bytes[f] : 0);
    return true;
  }
};

class test_siz : public j2k_params {
 public:
  test_siz() : j2k_params("SIZ", false, false, false) {
    add_attribute("Scomponents", "count", "I", 0);
  }
  // Returns null, so SIZ never gets per-tile or per-component objects.
  j2k_params* new_object() override { return nullptr; }
  bool owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) override {
    comp = -1;
    return code == 0xFF51;
  }
  bool read_marker(int, QX_INT32, const QX_BYTE*, int) override { return true; }
};

// A code-stream's clusters: SIZ first, then COD (3 tiles, 2 components) and POC (3 tiles).
class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    siz_ = new test_siz;
    cod_ = new test_cod;
    poc_ = new test_poc;
    cod_->link(siz_, -1, -1, 3, 2);
    poc_->link(siz_, -1, -1, 3, 0);
  }
  // Only SIZ is deleted because it owns the linked clusters.
  void TearDown() override { delete siz_; }  // deletes every cluster and object
  test_siz* siz_ = nullptr;
  test_cod* cod_ = nullptr;
  test_poc* poc_ = nullptr;
};

class text_sink : public j2k_message {
 public:
  void write_text(const char* text) override { text_ += text; }
  std::string text_;
};

TEST_F(ParamsTest, ClustersAreChainedBehindSiz) {
  EXPECT_EQ(siz_->find_cluster("COD"), cod_);
  EXPECT_EQ(cod_->find_cluster("POC"), poc_);
  EXPECT_EQ(cod_->find_cluster(nullptr), siz_);
  EXPECT_EQ(poc_->find_cluster_at(1), cod_);
  EXPECT_EQ(poc_->find_cluster_at(3), nullptr);
  EXPECT_EQ(siz_->find_cluster("QCD"), nullptr);
}

TEST_F(ParamsTest, SingleAndMultipleRecords) {
  cod_->set("Clevels", 0, 0, 5);
  // Clevels allows a single record, so record 1 throws.
  EXPECT_THROW(cod_->set("Clevels", 1, 0, 5), int);
  cod_->set("Ssampling", 0, 0, 1);
  cod_->set("Ssampling", 0, 1, 2);
  cod_->set("Ssampling", 3, 0, 4);  // grows to 4 records; records 1 and 2 stay unset
  int value = 0;
  // Ssampling may extrapolate, so record 9 returns the last record's value, 4.
  EXPECT_TRUE(cod_->get("Ssampling", 9, 0, value));  // extrapolated from the last record
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(cod_->get("Ssampling", 9, 0, value, true, false));  // without extension
  EXPECT_FALSE(cod_->get("Ssampling", 3, 1, value));  // that field of the record is unset
  EXPECT_FALSE(cod_->get("Ssampling", 1, 0, value));
  EXPECT_TRUE(cod_->get("Ssampling", 0, 1, value));
  EXPECT_EQ(value, 2);
  cod_->set("Qabs_steps", 0, 0, 0.5);
  float step = 0;
  EXPECT_TRUE(cod_->get("Qabs_steps", 0, 0, step));
  EXPECT_EQ(step, 0.5f);
  // Qabs_steps allows many records but no extrapolation, so an unset record 1 fails.
  EXPECT_FALSE(cod_->get("Qabs_steps", 1, 0, step));  // no extrapolation for this one
  EXPECT_EQ(cod_->count_records("Ssampling"), 4);
}

TEST_F(ParamsTest, TileComponentsInheritInOrder) {
  j2k_params* tile_comp = cod_->resolve(1, 0, 0, false);
  ASSERT_NE(tile_comp, nullptr);
  int levels = 0;
  // No object up the chain holds Clevels yet.
  EXPECT_FALSE(tile_comp->get("Clevels", 0, 0, levels));
  cod_->resolve(-1, 0, 0, false)->set("Clevels", 0, 0, 3);  // main-header component
  ASSERT_TRUE(tile_comp->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 3);
  cod_->resolve(1, -1, 0, false)->set("Clevels", 0, 0, 2);  // the tile wins over the component
  ASSERT_TRUE(tile_comp->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 2);
  // With inheritance turned off, the tile-component object has no value of its own.
  EXPECT_FALSE(tile_comp->get("Clevels", 0, 0, levels, false));
  cod_->set("Clevels", 0, 0, 5);  // the main header comes last
  ASSERT_TRUE(tile_comp->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 2);
  ASSERT_TRUE(cod_->resolve(2, 1, 0, false)->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 5);
  EXPECT_EQ(cod_->find_exact(1, 0, 0), tile_comp);
  EXPECT_EQ(cod_->find_exact(2, 0, 0), nullptr);
  // Tile 3 is beyond the 3 tiles linked, so resolve returns null.
  EXPECT_EQ(cod_->resolve(3, 0, 0, true), nullptr);  // past the tile count
}

TEST_F(ParamsTest, DerivedValuesCanBeSkipped) {
  cod_->set("Clevels", 0, 0, 5);
  j2k_params* tile = cod_->resolve(0, -1, 0, false);
  tile->set("Clevels", 0, 0, 1);
  tile->set_derived("Clevels");
  int levels = 0;
  ASSERT_TRUE(tile->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 1);
  // The last argument false skips values marked derived, so the tile falls through to the main
  // value 5.
  ASSERT_TRUE(tile->get("Clevels", 0, 0, levels, true, true, false));
  EXPECT_EQ(levels, 5);  // inherited instead
  EXPECT_THROW(tile->set_derived("Cnothing"), int);
}

TEST_F(ParamsTest, ValueChecksRaiseErrors) {
  j2k_params* comp = cod_->resolve(-1, 1, 0, false);
  // Corder is flagged for all components, so a per-component object may not set it.
  EXPECT_THROW(comp->set("Corder", 0, 0, 1), int);   // not per component
  EXPECT_THROW(cod_->set("Corder", 0, 0, 5), int);   // no such translation
  EXPECT_THROW(cod_->set("Cmodes", 0, 0, 64), int);  // no such flag
  EXPECT_THROW(cod_->set("Cycc", 0, 0, 2), int);
  // Each throw below comes from a type or range mismatch: float on integer, integer on float,
  // unknown name, field 2 of a two-field record.
  EXPECT_THROW(cod_->set("Clevels", 0, 0, 1.5), int);  // float form on an integer
  EXPECT_THROW(cod_->set("Qabs_steps", 0, 0, 1), int);
  EXPECT_THROW(cod_->set("Cnothing", 0, 0, 1), int);
  EXPECT_THROW(cod_->set("Cblk", 0, 2, 1), int);
  int value;
  bool flag;
  float real;
  EXPECT_THROW(cod_->get("Clevels", 0, 0, flag), int);
  EXPECT_THROW(cod_->get("Clevels", 0, 0, real), int);
  EXPECT_THROW(cod_->get("Qabs_steps", 0, 0, value), int);
  EXPECT_THROW(cod_->get("Cblk", 0, -1, value), int);
  cod_->set("Cycc", 0, 0, true);
  ASSERT_TRUE(cod_->get("Cycc", 0, 0, flag));
  EXPECT_TRUE(flag);
}

TEST_F(ParamsTest, TextualFormNamesEnumerationsAndFlags) {
  cod_->set("Cmodes", 0, 0, 3);
  cod_->set("Corder", 0, 0, 2);
  cod_->set("Cblk", 0, 0, 64);
  cod_->set("Cblk", 0, 1, 32);
  cod_->resolve(1, 0, 0, false)->set("Cycc", 0, 0, false);
  text_sink sink;
  cod_->textualize(sink, false);
  // Unset attributes are not printed; enumerations print their names, flags are joined with commas
  // and multi-field records print in braces.
  EXPECT_EQ(sink.text_, "Corder=RPCL\nCmodes=BYPASS,RESET\nCblk={64,32}\n");
  sink.text_.clear();
  cod_->find_exact(1, 0, 0)->textualize(sink, false);
  EXPECT_EQ(sink.text_, "Cycc:T1C0=no\n");
  cod_->set("Ssampling", 1, 0, 1);  // record 0 left unset
  // Textualizing a record 1 while record 0 is unset throws.
  EXPECT_THROW(cod_->textualize(sink, false), int);
}

TEST_F(ParamsTest, TextualFormOfATileAcrossClusters) {
  siz_->set("Scomponents", 0, 0, 2);
  cod_->set("Clevels", 0, 0, 5);
  cod_->resolve(1, 1, 0, false)->set("Clevels", 0, 0, 2);
  const QX_BYTE body[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(siz_->accept_marker_segment(0xFF5F, 5, body, 1, 0));
  text_sink sink;
  // Tile 1, component 1, across every cluster: SIZ prints nothing, COD prints its tile-component
  // value and POC prints its tile value.
  siz_->textualize_all(sink, 1, 1, true);
  EXPECT_EQ(sink.text_, "Clevels:T1C1=2\nPorder:T1={1,2,3,4,5}\n");
  sink.text_.clear();
  siz_->textualize_all(sink, -1, -1, true);
  EXPECT_EQ(sink.text_, "Scomponents=2\nClevels=5\n");
}

TEST_F(ParamsTest, MarkerSegmentsFindTheirObjects) {
  const QX_BYTE main_cod[] = {4};
  const QX_BYTE comp_cod[] = {1, 7};
  EXPECT_TRUE(siz_->accept_marker_segment(0xFF52, 1, main_cod, -1, 0));
  EXPECT_TRUE(siz_->accept_marker_segment(0xFF53, 2, comp_cod, 2, 0));
  int levels = 0;
  // The component segment for component 1 went to tile 2 with levels 7.
  ASSERT_TRUE(cod_->find_exact(2, 1, 0)->get("Clevels", 0, 0, levels));
  EXPECT_EQ(levels, 7);
  EXPECT_FALSE(siz_->accept_marker_segment(0xFF90, 0, nullptr, -1, 0));
  // A second main-header COD finds its object already marked.
  EXPECT_FALSE(siz_->accept_marker_segment(0xFF52, 1, main_cod, -1, 0));
  // A short segment ends with the cursor thrown.
  EXPECT_THROW(siz_->accept_marker_segment(0xFF53, 1, comp_cod, 1, 0), const QX_BYTE*);
  // SIZ and its tile-less clusters never see tile headers.
  EXPECT_FALSE(siz_->accept_marker_segment(0xFF51, 0, nullptr, 0, 0));
  // Tile 2 now holds a segment of its own, so it is not typical; tile 0 has none, and tile 3 is
  // out of range.
  EXPECT_FALSE(siz_->check_typical_tile(2));
  EXPECT_TRUE(siz_->check_typical_tile(0));
  EXPECT_THROW(siz_->check_typical_tile(3), int);
}

TEST_F(ParamsTest, ProgressionInstances) {
  const QX_BYTE body[] = {0, 0, 1, 2, 3};
  EXPECT_TRUE(siz_->accept_marker_segment(0xFF5F, 5, body, -1, 0));
  // The main header allows one POC; a second is refused.
  EXPECT_FALSE(siz_->accept_marker_segment(0xFF5F, 5, body, -1, 0));  // main header: one only
  EXPECT_TRUE(siz_->accept_marker_segment(0xFF5F, 5, body, 1, 0));
  EXPECT_TRUE(siz_->accept_marker_segment(0xFF5F, 5, body, 1, 1));
  j2k_params* second = poc_->find_exact(1, -1, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->get_inst_idx(), 1);
  EXPECT_TRUE(second->marked());
  // Reading instance 1 prepares an unmarked instance 2 for a later segment.
  ASSERT_NE(poc_->find_exact(1, -1, 2), nullptr);  // prepared for the next segment
  EXPECT_FALSE(poc_->find_exact(1, -1, 2)->marked());
}

TEST_F(ParamsTest, TileObjectsSpecialiseExistingComponentObjects) {
  j2k_params* comp = cod_->resolve(-1, 1, 0, false);
  comp->set("Clevels", 0, 0, 3);
  // Creating the tile object also creates a tile-component object for component 1, because a
  // main-header object exists for that component.
  j2k_params* tile = cod_->resolve(2, -1, 0, false);
  j2k_params* tile_comp = cod_->find_exact(2, 1, 0);
  ASSERT_NE(tile_comp, nullptr);
  EXPECT_NE(tile_comp, comp);
  // Component 0 has no object of its own, so its lookup falls back to the tile object.
  EXPECT_EQ(cod_->resolve(2, 0, 0, true), tile);  // a column without its own object
  // Deleting a closed tile's object removes its tile-component objects too.
  delete tile;
  EXPECT_EQ(cod_->resolve(2, 1, 0, true), nullptr);
  EXPECT_EQ(cod_->find_exact(-1, 1, 0), comp);
}

TEST_F(ParamsTest, DeletingAnAttributeReachesObjectsBeneath) {
  cod_->set("Clevels", 0, 0, 5);
  cod_->resolve(0, -1, 0, false)->set("Clevels", 0, 0, 4);
  cod_->resolve(0, 1, 0, false)->set("Clevels", 0, 0, 3);
  // Deleting from the main object also clears the tile and tile-component values, and it counts as
  // a change.
  cod_->delete_unparsed_attribute("Clevels");
  int levels = 0;
  EXPECT_FALSE(cod_->find_exact(0, 1, 0)->get("Clevels", 0, 0, levels));
  EXPECT_THROW(cod_->delete_unparsed_attribute("Cnothing"), int);
  EXPECT_TRUE(cod_->has_changes());
}

TEST(ParamsLinkTest, LinkErrorsAndPatterns) {
  test_siz siz;
  test_poc* poc = new test_poc;
  poc->link(&siz, -1, -1, 2, 0);
  test_poc* other = new test_poc;
  // Every cluster linked behind one SIZ must share its tile count: 3 against 2 throws.
  EXPECT_THROW(other->link(&siz, -1, -1, 3, 0), int);  // different tile count
  delete other;
  test_siz* second = new test_siz;
  EXPECT_THROW(second->link(&siz, -1, -1, 1, 0), int);  // SIZ allows no tiles
  delete second;
  struct bad : test_siz {
    bad() { add_attribute("X", "", "IQ", 0); }
  };
  // A malformed pattern throws its text at construction; an enumeration without "=" is only caught
  // when a value is set.
  EXPECT_THROW(bad(), const char*);
  struct unclosed : test_siz {
    unclosed() { add_attribute("X", "", "(A=1", 0); }
  };
  EXPECT_THROW(unclosed(), const char*);
  struct no_equals : test_siz {
    no_equals() { add_attribute("X", "", "(A,B=1)", 0); }
  };
  no_equals object;
  EXPECT_THROW(object.set("X", 0, 0, 1), int);  // the translator is read when it is used
}

TEST(ParamsUtilityTest, BigEndianLcmAndLog2) {
  const QX_BYTE bytes[] = {0x12, 0x34, 0x56};
  const QX_BYTE* cursor = bytes;
  EXPECT_EQ(read_big_endian(cursor, bytes + 3, 2), 0x1234u);
  // After 2 bytes only 1 remains, so the read throws the cursor; the cursor still points at the
  // last byte, so the 1-byte read succeeds.
  EXPECT_THROW(read_big_endian(cursor, bytes + 3, 2), const QX_BYTE*);
  EXPECT_EQ(read_big_endian(cursor, bytes + 3, 1), 0x56u);
  EXPECT_EQ(j2k_lcm(4, 6), 12);
  EXPECT_EQ(j2k_lcm(7, 13), 91);
  // 0x10000 × 0x10001 exceeds 31 bits, so the result is 0.
  EXPECT_EQ(j2k_lcm(0x10000, 0x10001), 0);  // past 31 bits
  EXPECT_EQ(j2k_exact_log2(64), 6);
  EXPECT_EQ(j2k_exact_log2(1), 0);
  // 48 is not a power of 2, so the result is -1.
  EXPECT_EQ(j2k_exact_log2(48), -1);
}

}  // namespace

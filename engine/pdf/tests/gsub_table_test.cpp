#include "pdf/gsub_table.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Writes GSUB tables byte by byte: one script whose default language lists `script_features`,
// the features, and the lookups; offsets are computed as the parts are laid out.
struct GsubFeature {
  const char* tag;
  std::vector<uint16_t> lookups;
};
struct GsubLookup {
  uint16_t type;
  std::vector<std::vector<uint8_t>> subtables;
};

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
void Put16At(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> BuildGsub(uint32_t version, const std::vector<uint16_t>& script_features,
                               const std::vector<GsubFeature>& features,
                               const std::vector<GsubLookup>& lookups) {
  std::vector<uint8_t> out;
  Put16(out, version >> 16);
  Put16(out, version & 0xFFFF);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  // Script list: one "DFLT" script, one language system "dflt".
  const size_t script_list = out.size();
  Put16At(out, 4, static_cast<uint32_t>(script_list));
  Put16(out, 1);
  PutTag(out, "DFLT");
  Put16(out, 8);  // script table right after this record
  Put16(out, 0);  // default language system: none
  Put16(out, 1);
  PutTag(out, "dflt");
  Put16(out, 10);  // from the script table
  Put16(out, 0);
  Put16(out, 0xFFFF);
  Put16(out, static_cast<uint32_t>(script_features.size()));
  for (uint16_t index : script_features) Put16(out, index);
  // Feature list.
  const size_t feature_list = out.size();
  Put16At(out, 6, static_cast<uint32_t>(feature_list));
  Put16(out, static_cast<uint32_t>(features.size()));
  std::vector<size_t> offset_slots;
  for (const GsubFeature& feature : features) {
    PutTag(out, feature.tag);
    offset_slots.push_back(out.size());
    Put16(out, 0);
  }
  for (size_t i = 0; i < features.size(); ++i) {
    Put16At(out, offset_slots[i], static_cast<uint32_t>(out.size() - feature_list));
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(features[i].lookups.size()));
    for (uint16_t index : features[i].lookups) Put16(out, index);
  }
  // Lookup list.
  const size_t lookup_list = out.size();
  Put16At(out, 8, static_cast<uint32_t>(lookup_list));
  Put16(out, static_cast<uint32_t>(lookups.size()));
  offset_slots.clear();
  for (size_t i = 0; i < lookups.size(); ++i) {
    offset_slots.push_back(out.size());
    Put16(out, 0);
  }
  for (size_t i = 0; i < lookups.size(); ++i) {
    const size_t lookup = out.size();
    Put16At(out, offset_slots[i], static_cast<uint32_t>(lookup - lookup_list));
    Put16(out, lookups[i].type);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(lookups[i].subtables.size()));
    std::vector<size_t> subtable_slots;
    for (size_t j = 0; j < lookups[i].subtables.size(); ++j) {
      subtable_slots.push_back(out.size());
      Put16(out, 0);
    }
    for (size_t j = 0; j < lookups[i].subtables.size(); ++j) {
      Put16At(out, subtable_slots[j], static_cast<uint32_t>(out.size() - lookup));
      out.insert(out.end(), lookups[i].subtables[j].begin(), lookups[i].subtables[j].end());
    }
  }
  return out;
}

// Single substitution format 1 over a format-1 coverage of `glyphs`.
std::vector<uint8_t> DeltaSubst(const std::vector<uint16_t>& glyphs, uint16_t delta) {
  std::vector<uint8_t> out;
  Put16(out, 1);
  Put16(out, 6);
  Put16(out, delta);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(glyphs.size()));
  for (uint16_t glyph : glyphs) Put16(out, glyph);
  return out;
}

// Single substitution format 2 over a format-2 coverage of one range.
std::vector<uint8_t> ListSubst(uint16_t start, uint16_t end, uint16_t start_index,
                               const std::vector<uint16_t>& substitutes) {
  std::vector<uint8_t> out;
  Put16(out, 2);
  Put16(out, static_cast<uint32_t>(6 + 2 * substitutes.size()));
  Put16(out, static_cast<uint32_t>(substitutes.size()));
  for (uint16_t glyph : substitutes) Put16(out, glyph);
  Put16(out, 2);
  Put16(out, 1);
  Put16(out, start);
  Put16(out, end);
  Put16(out, start_index);
  return out;
}

uint32_t Vertical(CQX_CTTGSUBTable& table, uint32_t glyph) {
  uint32_t substitute = 0;
  return table.VerticalGlyph(glyph, &substitute) ? substitute : 0;
}

TEST(GsubTableTest, RejectsOtherVersions) {
  std::vector<uint8_t> bytes =
      BuildGsub(0x00010001, {0}, {{"vert", {0}}}, {{1, {DeltaSubst({5}, 1)}}});
  CQX_CTTGSUBTable table;
  EXPECT_FALSE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_FALSE(table.Load(bytes.data(), 3));
  EXPECT_FALSE(table.Load(nullptr, 0));
}

TEST(GsubTableTest, SubstitutionFormatsAndCoverage) {
  const std::vector<uint16_t> eight = {100, 101, 102, 103, 104, 105, 106, 107};
  struct Case {
    const char* what;
    std::vector<uint8_t> subtable;
    uint32_t glyph;
    uint32_t expected;
  } cases[] = {
      {"negative delta", DeltaSubst({100}, 0xFFFE), 100, 98},
      {"glyph outside the coverage", DeltaSubst({100}, 0xFFFE), 101, 0},
      {"range {10,12,5} gives index 6", ListSubst(10, 12, 5, eight), 11, 106},
      {"index past the substitutes", ListSubst(10, 12, 7, eight), 12, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = BuildGsub(0x00010000, {0}, {{"vert", {0}}}, {{1, {c.subtable}}});
    CQX_CTTGSUBTable table;
    ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.what;
    EXPECT_EQ(Vertical(table, c.glyph), c.expected) << c.what;
  }
}

TEST(GsubTableTest, FeaturesOnlyInTheFeatureListAreUsed) {
  // The script lists the "salt" feature only; "vrt2" is found through the feature list.
  std::vector<uint8_t> bytes = BuildGsub(0x00010000, {0}, {{"salt", {0}}, {"vrt2", {1}}},
                                         {{1, {DeltaSubst({7}, 1)}}, {1, {DeltaSubst({7}, 2)}}});
  CQX_CTTGSUBTable table;
  ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(Vertical(table, 7), 9u);
}

TEST(GsubTableTest, SkipsOtherLookupTypesAndIndicesPastTheList) {
  // Lookup 0 is a ligature lookup whose bytes look like a single substitution; index 2 is the
  // lookup count.
  std::vector<uint8_t> bytes = BuildGsub(0x00010000, {0}, {{"vert", {0, 2, 1}}},
                                         {{4, {DeltaSubst({7}, 1)}}, {1, {DeltaSubst({7}, 5)}}});
  CQX_CTTGSUBTable table;
  ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(Vertical(table, 7), 12u);
}

TEST(GsubTableTest, NoVerticalFeatureAndTruncatedTables) {
  std::vector<uint8_t> bytes =
      BuildGsub(0x00010000, {0}, {{"salt", {0}}}, {{1, {DeltaSubst({7}, 1)}}});
  CQX_CTTGSUBTable table;
  ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(Vertical(table, 7), 0u);
  // Every cut of a working table loads without reading past the bytes it was given.
  std::vector<uint8_t> good =
      BuildGsub(0x00010000, {0}, {{"vert", {0}}}, {{1, {ListSubst(10, 12, 0, {1, 2, 3})}}});
  for (size_t size = 4; size <= good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    CQX_CTTGSUBTable partial;
    ASSERT_TRUE(partial.Load(cut.data(), static_cast<uint32_t>(cut.size())));
    const uint32_t glyph = Vertical(partial, 11);
    EXPECT_TRUE(glyph == 0 || glyph == 2) << size;
    if (size == good.size()) {
      EXPECT_EQ(glyph, 2u);
    }
  }
}

TEST(GsubTableTest, HostileCoveragesStayCheap) {
  // 64 ranges of 1024 glyphs in descending order, delta +1: every glyph is covered once.
  std::vector<uint8_t> subtable;
  Put16(subtable, 1);
  Put16(subtable, 6);
  Put16(subtable, 1);
  Put16(subtable, 2);
  Put16(subtable, 64);
  for (int range = 63; range >= 0; --range) {
    Put16(subtable, static_cast<uint32_t>(range * 1024));
    Put16(subtable, static_cast<uint32_t>(range * 1024 + 1023));
    Put16(subtable, 0);
  }
  // Many subtables sharing that coverage exhaust the table's budget instead of memory.
  std::vector<std::vector<uint8_t>> subtables(40, subtable);
  std::vector<uint8_t> bytes = BuildGsub(0x00010000, {0}, {{"vert", {0}}}, {{1, subtables}});
  CQX_CTTGSUBTable table;
  ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  for (uint32_t glyph : {0u, 1023u, 1024u, 40000u, 65534u})
    EXPECT_EQ(Vertical(table, glyph), glyph + 1);
}

TEST(GsubTableTest, LongUnorderedCoveragesKeepTheLastEntryOfAGlyph) {
  // Single substitution format 2 over a format-1 coverage that lists glyphs 4999 down to 0, then
  // glyph 7 once more: its substitute is the one at its last coverage index.
  std::vector<uint16_t> glyphs;
  for (int glyph = 4999; glyph >= 0; --glyph) glyphs.push_back(static_cast<uint16_t>(glyph));
  glyphs.push_back(7);
  std::vector<uint8_t> subtable;
  Put16(subtable, 2);
  Put16(subtable, static_cast<uint32_t>(6 + 2 * glyphs.size()));
  Put16(subtable, static_cast<uint32_t>(glyphs.size()));
  for (size_t i = 0; i < glyphs.size(); ++i) Put16(subtable, static_cast<uint32_t>(10000 + i));
  Put16(subtable, 1);
  Put16(subtable, static_cast<uint32_t>(glyphs.size()));
  for (uint16_t glyph : glyphs) Put16(subtable, glyph);
  std::vector<uint8_t> bytes = BuildGsub(0x00010000, {0}, {{"vert", {0}}}, {{1, {subtable}}});
  CQX_CTTGSUBTable table;
  ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(Vertical(table, 7), 15000u);
  EXPECT_EQ(Vertical(table, 4999), 10000u);
  EXPECT_EQ(Vertical(table, 0), 14999u);
  EXPECT_EQ(Vertical(table, 5000), 0u);
}

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(FONT_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Checks every glyph of a fixture face against fontTools' vertical substitutes; the count of
// glyphs checked.
int CheckAgainstFontTools(CQX_CTTGSUBTable& table, const std::string& face) {
  std::ifstream expected(std::string(FONT_FIXTURE_DIR) + "/" + face + "_expected.txt");
  uint32_t glyph;
  uint32_t substitute;
  int checked = 0;
  while (expected >> glyph >> substitute) {
    EXPECT_EQ(Vertical(table, glyph), substitute) << face << " glyph " << glyph;
    ++checked;
  }
  return checked;
}

TEST(GsubTableTest, MatchesFontToolsOnAFontWithVertAndVrt2) {
  const std::vector<uint8_t> bytes = ReadFixture("vert_gsub.bin");
  ASSERT_FALSE(bytes.empty());
  CQX_CTTGSUBTable table;
  ASSERT_TRUE(table.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_GT(CheckAgainstFontTools(table, "vert"), 40);
}

TEST(GsubTableTest, ASecondLoadKeepsNoVerticalFeatureOfTheFirst) {
  // The second face has no vertical feature, but single substitutions of other features at the
  // indices where the first face has "vert" and "vrt2".
  const std::vector<uint8_t> vertical = ReadFixture("vert_gsub.bin");
  const std::vector<uint8_t> horizontal = ReadFixture("novert_gsub.bin");
  ASSERT_FALSE(vertical.empty());
  ASSERT_FALSE(horizontal.empty());
  CQX_CTTGSUBTable table;
  for (const std::vector<uint8_t>* bytes : {&vertical, &horizontal, &vertical}) {
    ASSERT_TRUE(table.Load(bytes->data(), static_cast<uint32_t>(bytes->size())));
    EXPECT_GT(CheckAgainstFontTools(table, bytes == &vertical ? "vert" : "novert"), 40);
  }
}

}  // namespace

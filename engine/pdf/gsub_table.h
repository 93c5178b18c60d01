// The vertical-writing forms of a TrueType font program, read from the single-substitution
// lookups of its "vert" and "vrt2" features in the OpenType "GSUB" table.
#ifndef PDF_GSUB_TABLE_H_
#define PDF_GSUB_TABLE_H_

#include <cstdint>

#include "base/memory_manager.h"
#include "base/sorted_dword_map.h"

// Reads a "GSUB" table once in Load and answers vertical-glyph queries from the parsed scripts,
// features and lookups. The first query collects the "vert" and "vrt2" features, and Load or
// destruction frees everything through Clear.
class CQX_CTTGSUBTable : public CQX_Object {
 public:
  CQX_CTTGSUBTable() = default;
  virtual ~CQX_CTTGSUBTable();
  CQX_CTTGSUBTable(const CQX_CTTGSUBTable&) = delete;
  CQX_CTTGSUBTable& operator=(const CQX_CTTGSUBTable&) = delete;

  // False only when the version is not 1.0; parts that lie outside the bytes are left out.
  bool Load(const uint8_t* data, uint32_t size);
  // On the first call it collects the vertical features, then tries their single-substitution
  // lookups in order. It returns false when no feature or coverage matches.
  bool VerticalGlyph(uint32_t glyph, uint32_t* substitute);

  struct TCoverageFormatBase : public CQX_Object {
    virtual ~TCoverageFormatBase() = default;
    uint16_t format = 0;
    // For format 1 it maps each glyph to its coverage index. For format 2 it maps each glyph to
    // start_index minus start, so adding the glyph gives the index: a range starting at 10 with
    // start_index 3 gives glyph 12 the index 5.
    CQX_SortedDWordMap glyph_map;
  };
  struct TCoverageFormat1 : public TCoverageFormatBase {
    uint16_t glyph_count = 0;
    uint16_t* glyphs = nullptr;  // always null: the map holds the glyphs
  };
  struct TCoverageFormat2 : public TCoverageFormatBase {
    uint16_t range_count = 0;
    void* ranges = nullptr;  // always null: the map holds the ranges
  };
  struct TSubTableBase : public CQX_Object {
    virtual ~TSubTableBase() = default;
    uint16_t format = 0;
  };
  struct TSingleSubstFormat1 : public TSubTableBase {
    ~TSingleSubstFormat1() override;
    TCoverageFormatBase* coverage = nullptr;
    // Added to the glyph modulo 65536, so glyph 5 with delta -2 becomes 3.
    int16_t delta_glyph = 0;
  };
  struct TSingleSubstFormat2 : public TSubTableBase {
    ~TSingleSubstFormat2() override;
    TCoverageFormatBase* coverage = nullptr;
    uint16_t glyph_count = 0;
    // Indexed by coverage index. An index at or past glyph_count finds no substitute.
    uint16_t* substitutes = nullptr;
  };

 private:
  struct LangSys {
    uint32_t tag = 0;
    uint16_t lookup_order = 0;
    uint16_t required_feature = 0;
    uint16_t feature_count = 0;
    uint16_t* feature_indices = nullptr;
  };
  struct Script {
    uint32_t tag = 0;
    uint16_t default_lang_sys = 0;
    uint16_t lang_sys_count = 0;
    LangSys* lang_systems = nullptr;
  };
  struct Feature {
    uint32_t tag = 0;
    uint16_t params = 0;
    uint16_t lookup_count = 0;
    uint16_t* lookup_indices = nullptr;
  };
  struct Lookup {
    uint16_t type = 0;
    uint16_t flag = 0;
    uint16_t subtable_count = 0;
    TSubTableBase** subtables = nullptr;
  };
  class Reader;
  class CoverageBuilder;

  void Clear();
  bool ParseScripts(const Reader& reader, uint32_t offset);
  bool ParseFeatures(const Reader& reader, uint32_t offset);
  bool ParseLookups(const Reader& reader, uint32_t offset);
  TSubTableBase* ParseSingleSubst(const Reader& reader, uint32_t offset);
  TCoverageFormatBase* ParseCoverage(const Reader& reader, uint32_t offset);
  void CollectVerticalFeatures();
  bool SubstituteInLookup(const Lookup& lookup, uint32_t glyph, uint32_t* substitute) const;

  // Keys and values are both feature indices. Clear empties the map and resets
  // features_collected_.
  CQX_SortedDWordMap vertical_features_;
  uint8_t features_collected_ = 0;
  uint32_t version_ = 0;
  uint16_t script_list_ = 0;
  uint16_t feature_list_ = 0;
  uint16_t lookup_list_ = 0;
  uint16_t script_count_ = 0;
  Script* scripts_ = nullptr;
  uint16_t feature_count_ = 0;
  Feature* features_ = nullptr;
  uint16_t lookup_count_ = 0;
  Lookup* lookups_ = nullptr;
  // Load resets this to the per-table limit, and each parsed coverage subtracts its entry count.
  uint32_t coverage_budget_ = 0;
};

#endif  // PDF_GSUB_TABLE_H_

#include "pdf/gsub_table.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTagVert = 0x76657274;  // "vert"
constexpr uint32_t kTagVrt2 = 0x76727432;  // "vrt2"
constexpr uint16_t kSingleSubstitution = 1;
// A coverage lists each 16-bit glyph at most once; more entries only come from broken ranges.
constexpr uint32_t kMaxCoverageEntries = 0x10000;
// All coverages of one table together: four times a full coverage, far above the single
// substitutions of real fonts, and small enough that a broken table is read in well under a
// second.
constexpr uint32_t kMaxTableCoverageEntries = 1u << 18;

template <typename T>
T* NewZeroedArray(uint32_t count) {
  if (count == 0) return nullptr;
  void* memory = QX_AllocateArray(count, sizeof(T), QX_ALLOC_QUIET);
  if (memory) std::memset(memory, 0, static_cast<size_t>(count) * sizeof(T));
  return static_cast<T*>(memory);
}

bool IsVerticalTag(uint32_t tag) { return tag == kTagVert || tag == kTagVrt2; }

}  // namespace

// Big-endian reads that fail instead of reading past the table's bytes.
class CQX_CTTGSUBTable::Reader {
 public:
  Reader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  bool U16(uint32_t offset, uint16_t* value) const {
    if (offset > size_ || size_ - offset < 2) return false;
    *value = static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]);
    return true;
  }
  bool U32(uint32_t offset, uint32_t* value) const {
    uint16_t high;
    uint16_t low;
    if (!U16(offset, &high) || !U16(offset + 2, &low)) return false;
    *value = (static_cast<uint32_t>(high) << 16) | low;
    return true;
  }
  // The number of `record_size`-byte records from `offset` that lie inside the bytes, at most
  // count.
  uint16_t Fit(uint32_t offset, uint16_t count, uint32_t record_size) const {
    if (offset >= size_) return 0;
    const uint32_t room = (size_ - offset) / record_size;
    return static_cast<uint16_t>(room < count ? room : count);
  }
  // A new zeroed array for the list whose 16-bit count is at count_at, sized to the records of
  // record_size bytes that follow it inside the bytes; kept says how many (0, with a null array,
  // when the count is unreadable, no record fits or memory ran out).
  template <typename T>
  T* NewListAt(uint32_t count_at, uint32_t record_size, uint16_t* kept) const {
    *kept = 0;
    uint16_t count;
    if (!U16(count_at, &count)) return nullptr;
    count = Fit(count_at + 2, count, record_size);
    T* items = NewZeroedArray<T>(count);
    if (items) *kept = count;
    return items;
  }
  // The 16-bit values of the list whose count is at count_at, in a new array (see NewListAt).
  uint16_t* U16ListAt(uint32_t count_at, uint16_t* kept) const {
    uint16_t* values = NewListAt<uint16_t>(count_at, 2, kept);
    for (uint16_t i = 0; i < *kept; ++i) U16(count_at + 2 + 2u * i, &values[i]);
    return values;
  }
  // Record i of the 6-byte {tag, offset} records from records: the tag, and the table that the
  // offset, counted from base, points to.
  uint32_t TaggedRecord(uint32_t records, uint32_t base, uint16_t i, uint32_t* tag) const {
    uint16_t table_offset = 0;
    U32(records + 6u * i, tag);
    U16(records + 6u * i + 4, &table_offset);
    return base + table_offset;
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
};

CQX_CTTGSUBTable::TSingleSubstFormat1::~TSingleSubstFormat1() { delete coverage; }

CQX_CTTGSUBTable::TSingleSubstFormat2::~TSingleSubstFormat2() {
  delete coverage;
  QX_Free(substitutes, 0);
}

CQX_CTTGSUBTable::~CQX_CTTGSUBTable() { Clear(); }

void CQX_CTTGSUBTable::Clear() {
  for (uint16_t i = 0; lookups_ && i < lookup_count_; ++i) {
    Lookup& lookup = lookups_[i];
    for (uint16_t j = 0; lookup.subtables && j < lookup.subtable_count; ++j)
      delete lookup.subtables[j];
    QX_Free(lookup.subtables, 0);
  }
  QX_Free(lookups_, 0);
  lookups_ = nullptr;
  lookup_count_ = 0;
  for (uint16_t i = 0; features_ && i < feature_count_; ++i)
    QX_Free(features_[i].lookup_indices, 0);
  QX_Free(features_, 0);
  features_ = nullptr;
  feature_count_ = 0;
  for (uint16_t i = 0; scripts_ && i < script_count_; ++i) {
    Script& script = scripts_[i];
    for (uint16_t j = 0; script.lang_systems && j < script.lang_sys_count; ++j)
      QX_Free(script.lang_systems[j].feature_indices, 0);
    QX_Free(script.lang_systems, 0);
  }
  QX_Free(scripts_, 0);
  scripts_ = nullptr;
  script_count_ = 0;
  // The features of a table loaded before are no features of the next: a fresh, empty set.
  vertical_features_.~CQX_SortedDWordMap();
  new (&vertical_features_) CQX_SortedDWordMap();
  features_collected_ = 0;
}

bool CQX_CTTGSUBTable::Load(const uint8_t* data, uint32_t size) {
  Clear();
  coverage_budget_ = kMaxTableCoverageEntries;
  if (!data) return false;
  const Reader reader(data, size);
  if (!reader.U32(0, &version_) || version_ != 0x00010000) return false;
  reader.U16(4, &script_list_);
  reader.U16(6, &feature_list_);
  reader.U16(8, &lookup_list_);
  ParseScripts(reader, script_list_);
  ParseFeatures(reader, feature_list_);
  ParseLookups(reader, lookup_list_);
  return true;
}

bool CQX_CTTGSUBTable::ParseScripts(const Reader& reader, uint32_t offset) {
  scripts_ = reader.NewListAt<Script>(offset, 6, &script_count_);
  if (!scripts_) return false;
  for (uint16_t i = 0; i < script_count_; ++i) {
    Script& script = scripts_[i];
    const uint32_t table = reader.TaggedRecord(offset + 2, offset, i, &script.tag);
    if (!reader.U16(table, &script.default_lang_sys)) continue;
    script.lang_systems = reader.NewListAt<LangSys>(table + 2, 6, &script.lang_sys_count);
    for (uint16_t j = 0; j < script.lang_sys_count; ++j) {
      LangSys& lang = script.lang_systems[j];
      const uint32_t lang_table = reader.TaggedRecord(table + 4, table, j, &lang.tag);
      if (!reader.U16(lang_table, &lang.lookup_order) ||
          !reader.U16(lang_table + 2, &lang.required_feature))
        continue;
      lang.feature_indices = reader.U16ListAt(lang_table + 4, &lang.feature_count);
    }
  }
  return true;
}

bool CQX_CTTGSUBTable::ParseFeatures(const Reader& reader, uint32_t offset) {
  features_ = reader.NewListAt<Feature>(offset, 6, &feature_count_);
  if (!features_) return false;
  for (uint16_t i = 0; i < feature_count_; ++i) {
    Feature& feature = features_[i];
    const uint32_t table = reader.TaggedRecord(offset + 2, offset, i, &feature.tag);
    if (!reader.U16(table, &feature.params)) continue;
    feature.lookup_indices = reader.U16ListAt(table + 2, &feature.lookup_count);
  }
  return true;
}

bool CQX_CTTGSUBTable::ParseLookups(const Reader& reader, uint32_t offset) {
  lookups_ = reader.NewListAt<Lookup>(offset, 2, &lookup_count_);
  if (!lookups_) return false;
  for (uint16_t i = 0; i < lookup_count_; ++i) {
    Lookup& lookup = lookups_[i];
    uint16_t table_offset = 0;
    reader.U16(offset + 2 + 2u * i, &table_offset);
    const uint32_t table = offset + table_offset;
    if (!reader.U16(table, &lookup.type) || !reader.U16(table + 2, &lookup.flag)) continue;
    lookup.subtables = reader.NewListAt<TSubTableBase*>(table + 4, 2, &lookup.subtable_count);
    if (lookup.type != kSingleSubstitution) continue;
    for (uint16_t j = 0; j < lookup.subtable_count; ++j) {
      uint16_t subtable_offset = 0;
      reader.U16(table + 6 + 2u * j, &subtable_offset);
      lookup.subtables[j] = ParseSingleSubst(reader, table + subtable_offset);
    }
  }
  return true;
}

CQX_CTTGSUBTable::TSubTableBase* CQX_CTTGSUBTable::ParseSingleSubst(const Reader& reader,
                                                                    uint32_t offset) {
  uint16_t format;
  uint16_t coverage_offset;
  if (!reader.U16(offset, &format) || !reader.U16(offset + 2, &coverage_offset)) return nullptr;
  if (format == 1) {
    uint16_t delta;
    if (!reader.U16(offset + 4, &delta)) return nullptr;
    auto* subtable = new TSingleSubstFormat1;
    if (!subtable) return nullptr;
    subtable->format = 1;
    subtable->coverage = ParseCoverage(reader, offset + coverage_offset);
    subtable->delta_glyph = static_cast<int16_t>(delta);
    return subtable;
  }
  if (format == 2) {
    uint16_t glyph_count;
    if (!reader.U16(offset + 4, &glyph_count)) return nullptr;
    auto* subtable = new TSingleSubstFormat2;
    if (!subtable) return nullptr;
    subtable->format = 2;
    subtable->coverage = ParseCoverage(reader, offset + coverage_offset);
    glyph_count = reader.Fit(offset + 6, glyph_count, 2);
    subtable->substitutes = NewZeroedArray<uint16_t>(glyph_count);
    if (subtable->substitutes) subtable->glyph_count = glyph_count;
    for (uint16_t i = 0; i < subtable->glyph_count; ++i)
      reader.U16(offset + 6 + 2u * i, &subtable->substitutes[i]);
    return subtable;
  }
  return nullptr;
}

// Coverage entries are gathered first and entered in ascending glyph order, so that a table
// whose glyphs come in any order costs n log n, never n squared.
class CQX_CTTGSUBTable::CoverageBuilder {
 public:
  explicit CoverageBuilder(uint32_t capacity)
      : keys_(static_cast<uint64_t*>(
            QX_AllocateArray(capacity ? capacity : 1, sizeof(uint64_t), QX_ALLOC_QUIET))),
        values_(static_cast<uint32_t*>(
            QX_AllocateArray(capacity ? capacity : 1, sizeof(uint32_t), QX_ALLOC_QUIET))),
        capacity_(capacity) {}
  ~CoverageBuilder() {
    QX_Free(keys_, 0);
    QX_Free(values_, 0);
  }
  CoverageBuilder(const CoverageBuilder&) = delete;
  CoverageBuilder& operator=(const CoverageBuilder&) = delete;

  bool IsValid() const { return keys_ && values_; }
  bool IsFull() const { return count_ == capacity_; }
  void Add(uint32_t glyph, uint32_t value) {
    if (IsFull()) return;
    keys_[count_] = (static_cast<uint64_t>(glyph) << 32) | count_;
    values_[count_++] = value;
  }
  uint32_t GetCount() const { return count_; }
  // A glyph listed twice keeps its last value, as entering the pairs in order would.
  void FillMap(CQX_SortedDWordMap* map) {
    map->Reserve(static_cast<int>(count_), 0);
    // Ranges and real glyph lists come in ascending order already: only others need sorting,
    // and a long one is cheaper to place by glyph than to sort.
    if (!std::is_sorted(keys_, keys_ + count_)) {
      if (count_ >= kDenseFillCount && FillMapByGlyph(map)) return;
      std::sort(keys_, keys_ + count_);
    }
    for (uint32_t i = 0; i < count_; ++i) {
      const uint32_t glyph = static_cast<uint32_t>(keys_[i] >> 32);
      if (i + 1 < count_ && static_cast<uint32_t>(keys_[i + 1] >> 32) == glyph) continue;
      map->SetAt(glyph, values_[static_cast<uint32_t>(keys_[i])]);
    }
  }

 private:
  static constexpr uint32_t kDenseFillCount = 0x1000;
  static constexpr uint32_t kNoEntry = 0xFFFFFFFF;

  // Glyphs are 16-bit: the last entry of each, then the glyphs in order.
  bool FillMapByGlyph(CQX_SortedDWordMap* map) {
    auto* last =
        static_cast<uint32_t*>(QX_AllocateArray(0x10000, sizeof(uint32_t), QX_ALLOC_QUIET));
    if (!last) return false;
    std::fill(last, last + 0x10000, kNoEntry);
    for (uint32_t i = 0; i < count_; ++i) last[static_cast<uint16_t>(keys_[i] >> 32)] = i;
    for (uint32_t glyph = 0; glyph < 0x10000; ++glyph) {
      if (last[glyph] != kNoEntry) map->SetAt(glyph, values_[last[glyph]]);
    }
    QX_Free(last, 0);
    return true;
  }

  uint64_t* keys_;
  uint32_t* values_;
  uint32_t capacity_;
  uint32_t count_ = 0;
};

CQX_CTTGSUBTable::TCoverageFormatBase* CQX_CTTGSUBTable::ParseCoverage(const Reader& reader,
                                                                       uint32_t offset) {
  uint16_t format;
  uint16_t count;
  if (!reader.U16(offset, &format) || !reader.U16(offset + 2, &count)) return nullptr;
  if (format != 1 && format != 2) return nullptr;
  // Broken tables can point many subtables at one wide coverage; past the budget coverages are
  // left out, far above what a real font's single substitutions need.
  if (coverage_budget_ == 0) return nullptr;
  uint32_t needed = 0;
  if (format == 1) {
    needed = reader.Fit(offset + 4, count, 2);
  } else {
    const uint16_t ranges = reader.Fit(offset + 4, count, 6);
    for (uint16_t i = 0; i < ranges && needed < kMaxCoverageEntries; ++i) {
      uint16_t start = 0;
      uint16_t end = 0;
      reader.U16(offset + 4 + 6u * i, &start);
      reader.U16(offset + 6 + 6u * i, &end);
      if (end >= start) needed += end - start + 1u;
    }
  }
  uint32_t capacity = std::min(coverage_budget_, kMaxCoverageEntries);
  capacity = std::min(capacity, needed);
  CoverageBuilder builder(capacity);
  if (!builder.IsValid()) return nullptr;
  TCoverageFormatBase* coverage = nullptr;
  if (format == 1) {
    auto* list = new TCoverageFormat1;
    if (!list) return nullptr;
    list->glyph_count = reader.Fit(offset + 4, count, 2);
    for (uint16_t i = 0; i < list->glyph_count; ++i) {
      uint16_t glyph = 0;
      reader.U16(offset + 4 + 2u * i, &glyph);
      builder.Add(glyph, i);
    }
    coverage = list;
  } else {
    auto* ranges = new TCoverageFormat2;
    if (!ranges) return nullptr;
    ranges->range_count = reader.Fit(offset + 4, count, 6);
    for (uint16_t i = 0; i < ranges->range_count && !builder.IsFull(); ++i) {
      uint16_t start = 0;
      uint16_t end = 0;
      uint16_t start_index = 0;
      const uint32_t record = offset + 4 + 6u * i;
      reader.U16(record, &start);
      reader.U16(record + 2, &end);
      reader.U16(record + 4, &start_index);
      for (uint32_t glyph = start; glyph <= end && !builder.IsFull(); ++glyph)
        builder.Add(glyph, static_cast<uint32_t>(start_index) - start);
    }
    coverage = ranges;
  }
  coverage->format = format;
  coverage_budget_ -= builder.GetCount();
  builder.FillMap(&coverage->glyph_map);
  return coverage;
}

void CQX_CTTGSUBTable::CollectVerticalFeatures() {
  for (uint16_t i = 0; i < script_count_; ++i) {
    const Script& script = scripts_[i];
    for (uint16_t j = 0; j < script.lang_sys_count; ++j) {
      const LangSys& lang = script.lang_systems[j];
      for (uint16_t k = 0; k < lang.feature_count; ++k) {
        const uint16_t index = lang.feature_indices[k];
        if (index < feature_count_ && IsVerticalTag(features_[index].tag))
          vertical_features_.SetAt(index, index);
      }
    }
  }
  if (vertical_features_.GetCount() == 0) {
    for (uint16_t i = 0; i < feature_count_; ++i) {
      if (IsVerticalTag(features_[i].tag)) vertical_features_.SetAt(i, i);
    }
  }
  features_collected_ = 1;
}

bool CQX_CTTGSUBTable::SubstituteInLookup(const Lookup& lookup, uint32_t glyph,
                                          uint32_t* substitute) const {
  for (uint16_t i = 0; i < lookup.subtable_count; ++i) {
    const TSubTableBase* subtable = lookup.subtables[i];
    if (!subtable) continue;
    QX_DWORD value;
    if (subtable->format == 1) {
      const auto* single = static_cast<const TSingleSubstFormat1*>(subtable);
      if (single->coverage && single->coverage->glyph_map.Lookup(glyph, value)) {
        *substitute = (glyph + static_cast<uint32_t>(single->delta_glyph)) & 0xFFFF;
        return true;
      }
    } else if (subtable->format == 2) {
      const auto* list = static_cast<const TSingleSubstFormat2*>(subtable);
      if (!list->coverage || !list->coverage->glyph_map.Lookup(glyph, value)) continue;
      uint32_t index = value;
      if (list->coverage->format == 2) index += glyph;
      if (index < list->glyph_count) {
        *substitute = list->substitutes[index];
        return true;
      }
    }
  }
  return false;
}

bool CQX_CTTGSUBTable::VerticalGlyph(uint32_t glyph, uint32_t* substitute) {
  if (!features_collected_) CollectVerticalFeatures();
  if (vertical_features_.GetCount() == 0) return false;
  int position = vertical_features_.GetStartPosition();
  while (position) {
    QX_DWORD index;
    QX_DWORD unused;
    vertical_features_.GetNextAssoc(position, index, unused);
    const Feature& feature = features_[index];
    for (uint16_t i = 0; i < feature.lookup_count; ++i) {
      const uint16_t lookup_index = feature.lookup_indices[i];
      if (lookup_index >= lookup_count_) continue;
      const Lookup& lookup = lookups_[lookup_index];
      if (lookup.type != kSingleSubstitution) continue;
      if (SubstituteInLookup(lookup, glyph, substitute)) return true;
    }
  }
  return false;
}

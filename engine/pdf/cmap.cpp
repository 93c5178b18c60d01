/*
 * Turns character codes into CIDs for composite fonts. A map is loaded in one of three ways: by a
 * predefined name, from registered in-memory tables or a package entry with its parent chain, or
 * by parsing an embedded CMap stream word by word. The map also splits content strings into codes
 * and writes codes back as bytes. CPDF_CIDUnicodeTable maps CIDs of a collection to Unicode from
 * the same two sources. CPDF_CMapCache holds the package, one map per requested name and one table
 * per collection under its mutex, and it owns and frees all of them.
 */
#include "pdf/cmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/grow_buffer.h"
#include "pdf/word_lexer.h"

namespace {

constexpr char kModuleName[] = "Eastern Asian Language Support";
constexpr char kPackageFile[] = "QZPDFCJK.BIN";
// 65536 two-byte CID slots, one for every code up to 0xFFFF; a slot holding 0 means the code is
// unmapped.
constexpr uint32_t kDirectMapBytes = 0x10000 * 2;
// A package whose parents name each other in a ring must not recurse without end.
constexpr int kMaxParentDepth = 8;

// One predefined CMap: its base name without the two-character writing-mode suffix, its collection
// (an index for PDF_CollectionName), its coding and its decoding scheme.
struct PredefinedCMap {
  const char* base;
  int collection;
  int coding;
  int scheme;
  // Lead bytes that start a two-byte code under the lead-byte scheme. For example, 0x81-0x9F and
  // 0xE0-0xFC mark both halves used by the RKSJ rows.
  uint8_t lead_ranges[4];  // two inclusive ranges, 0-0 when unused
};

const PredefinedCMap kPredefined[] = {
    {"GB-EUC", 1, 1, 2, {0xA1, 0xFE, 0, 0}},
    {"GBpc-EUC", 1, 1, 2, {0xA1, 0xFC, 0, 0}},
    {"GBK-EUC", 1, 1, 2, {0x81, 0xFE, 0, 0}},
    {"GBKp-EUC", 1, 1, 2, {0x81, 0xFE, 0, 0}},
    {"GBK2K-EUC", 1, 1, 2, {0x81, 0xFE, 0, 0}},
    {"GBK2K", 1, 1, 2, {0x81, 0xFE, 0, 0}},
    {"UniGB-UCS2", 1, 5, 1, {0, 0, 0, 0}},
    {"UniGB-UTF16", 1, 7, 1, {0, 0, 0, 0}},
    {"B5pc", 2, 2, 2, {0xA1, 0xFC, 0, 0}},
    {"HKscs-B5", 2, 2, 2, {0x88, 0xFE, 0, 0}},
    {"ETen-B5", 2, 2, 2, {0xA1, 0xFE, 0, 0}},
    {"ETenms-B5", 2, 2, 2, {0xA1, 0xFE, 0, 0}},
    {"UniCNS-UCS2", 2, 5, 1, {0, 0, 0, 0}},
    {"UniCNS-UTF16", 2, 7, 1, {0, 0, 0, 0}},
    {"83pv-RKSJ", 3, 3, 2, {0x81, 0x9F, 0xE0, 0xFC}},
    {"90ms-RKSJ", 3, 3, 2, {0x81, 0x9F, 0xE0, 0xFC}},
    {"90msp-RKSJ", 3, 3, 2, {0x81, 0x9F, 0xE0, 0xFC}},
    {"90pv-RKSJ", 3, 3, 2, {0x81, 0x9F, 0xE0, 0xFC}},
    {"Add-RKSJ", 3, 3, 2, {0x81, 0x9F, 0xE0, 0xFC}},
    {"EUC", 3, 3, 2, {0x8E, 0x8E, 0xA1, 0xFE}},
    {"H", 3, 3, 1, {0x21, 0x7E, 0, 0}},
    {"V", 3, 3, 1, {0x21, 0x7E, 0, 0}},
    {"Ext-RKSJ", 3, 3, 2, {0x81, 0x9F, 0xE0, 0xFC}},
    {"UniJIS-UCS2", 3, 5, 1, {0, 0, 0, 0}},
    {"UniJIS-UCS2-HW", 3, 5, 1, {0, 0, 0, 0}},
    {"UniJIS-UTF16", 3, 7, 1, {0, 0, 0, 0}},
    {"KSC-EUC", 4, 4, 2, {0xA1, 0xFE, 0, 0}},
    {"KSCms-UHC", 4, 4, 2, {0x81, 0xFE, 0, 0}},
    {"KSCms-UHC-HW", 4, 4, 2, {0x81, 0xFE, 0, 0}},
    {"KSCpc-EUC", 4, 4, 2, {0xA1, 0xFD, 0, 0}},
    {"UniKS-UCS2", 4, 5, 1, {0, 0, 0, 0}},
    {"UniKS-UTF16", 4, 7, 1, {0, 0, 0, 0}},
};

// Package fields are little-endian. For example, bytes 01 02 00 00 read as 0x0201.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// An 8-byte record for codes above 0xFFFF: the codes from first_code to first_code + span map to
// CIDs starting at first_cid.
struct ExtendedRange {
  uint32_t first_code;
  uint16_t first_cid;
  uint16_t span;
};

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "<hex>" as hexadecimal, anything else as leading decimal digits; both wrap at 32 bits.
uint32_t WordValue(const uint8_t* word, uint32_t length) {
  uint32_t value = 0;
  if (length && word[0] == '<') {
    for (uint32_t i = 1; i < length; ++i) {
      int digit = HexValue(word[i]);
      if (digit < 0) break;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  }
  for (uint32_t i = 0; i < length && word[i] >= '0' && word[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(word[i] - '0');
  return value;
}

// The name must match exactly, so "Japan1" gives 3 and anything unknown gives 0.
int CollectionFromName(const uint8_t* name, uint32_t length) {
  for (int c = 1; c <= 5; ++c) {
    const char* candidate = PDF_CollectionName(c);
    if (std::strlen(candidate) == length && std::memcmp(candidate, name, length) == 0) return c;
  }
  return 0;
}

}  // namespace

const char* PDF_CollectionName(int collection) {
  static const char* const kNames[] = {"", "GB1", "CNS1", "Japan1", "Korea1", "UCS"};
  // Any index outside 0..5 yields an empty name instead of reading past the table.
  return collection >= 0 && collection <= 5 ? kNames[collection] : "";
}

int PDF_CodingCodePage(int coding) {
  static const int kPages[] = {0, 936, 950, 932, 949};
  // Only codings 1 to 4 have a code page, so the Unicode codings used by the Uni rows (5 and 7)
  // give 0.
  return coding >= 1 && coding <= 4 ? kPages[coding] : 0;
}

namespace {

// The last record of width `width` whose key (the first `key_width` fields) is <= key, or null.
const uint16_t* FindRecord(const uint16_t* records, uint32_t count, int width, uint32_t key,
                           bool two_field_key) {
  // An upper-bound binary search over records sorted by ascending key: low ends at the first
  // record whose key is above `key`, so the record before it is the answer.
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    const uint16_t* r = records + static_cast<size_t>(mid) * width;
    uint32_t k = two_field_key ? (static_cast<uint32_t>(r[0]) << 16) | r[1] : r[0];
    if (k <= key) low = mid + 1;
    else high = mid;
  }
  return low ? records + static_cast<size_t>(low - 1) * width : nullptr;
}

// Returns 0 for "not found", so a code mapped to CID 0 cannot be told apart from an unmapped one.
uint16_t LookupOne(const CPDF_RegisteredCMap* record, uint32_t code) {
  if (code <= 0xFFFF) {
    if (!record->map16) return 0;
    // Kind 1 holds single pairs {code, cid} and needs an exact match.
    if (record->kind16 == 1) {
      const uint16_t* r = FindRecord(record->map16, record->count16, 2, code, false);
      return r && r[0] == code ? r[1] : 0;
    }
    // Kind 2 holds ranges {first, last, cid}. For example, with {0x8140, 0x817E, 633}, code 0x8142
    // gives 635.
    if (record->kind16 == 2) {
      const uint16_t* r = FindRecord(record->map16, record->count16, 3, code, false);
      return r && code <= r[1] ? static_cast<uint16_t>(r[2] + code - r[0]) : 0;
    }
    return 0;
  }
  if (!record->map32) return 0;
  // Codes above 0xFFFF use the 32-bit tables, keyed by the high half and then the low half. Kind 1
  // records are {high, low, cid}; kind 2 records are {high, low first, low last, cid}.
  uint32_t half = code >> 16, low = code & 0xFFFF;
  if (record->kind32 == 1) {
    const uint16_t* r = FindRecord(record->map32, record->count32, 3, code, true);
    return r && r[0] == half && r[1] == low ? r[2] : 0;
  }
  if (record->kind32 == 2) {
    const uint16_t* r = FindRecord(record->map32, record->count32, 4, code, true);
    return r && r[0] == half && low <= r[2] ? static_cast<uint16_t>(r[3] + low - r[1]) : 0;
  }
  return 0;
}

}  // namespace

const CPDF_RegisteredCMap* QX_FindRegisteredCMap(const CPDF_RegisteredTables* tables,
                                                 const char* name, int collection) {
  // Registered maps exist only for collections 0 to 4; the table is scanned in order with an exact
  // name match.
  if (!tables || !name || collection < 0 || collection > 4) return nullptr;
  const CPDF_RegisteredCMap* list = tables->cmaps[collection];
  for (uint32_t i = 0; list && i < tables->cmap_counts[collection]; ++i) {
    if (list[i].name && std::strcmp(list[i].name, name) == 0) return &list[i];
  }
  return nullptr;
}

uint16_t QX_RegisteredCMapLookup(const CPDF_RegisteredCMap* record, uint32_t code) {
  // The chain is bounded so that steps forming a ring cannot loop.
  for (int depth = 0; record && depth < 16; ++depth) {
    uint16_t cid = LookupOne(record, code);
    if (cid) return cid;
    // parent_step is an offset from this record to its parent within the same array. The walk
    // stops when there is no parent, or when a 16-bit code meets a record with no 16-bit map.
    if (record->parent_step == 0 || (code <= 0xFFFF && !record->map16)) break;
    record += record->parent_step;
  }
  return 0;
}

void QX_GetRegisteredCIDUnicodeTable(const CPDF_RegisteredTables* tables, int collection,
                                     const uint16_t** table, uint32_t* count) {
  *table = nullptr;
  *count = 0;
  // Both outputs are cleared first, so a missing table or collection reads as zero entries.
  if (!tables || collection < 0 || collection > 4) return;
  *table = tables->unicode[collection];
  *count = *table ? tables->unicode_counts[collection] : 0;
}

CPDF_CodeToCIDMap::~CPDF_CodeToCIDMap() { Reset(); }

// registered_ points into the cache's registered tables, so it is dropped without being freed;
// name_ is kept.
void CPDF_CodeToCIDMap::Reset() {
  QX_Free(scheme_data_, 0);
  QX_Free(direct_map_, 0);
  QX_Free(extended_, 0);
  scheme_data_ = nullptr;
  direct_map_ = nullptr;
  extended_ = nullptr;
  delete parent_;
  parent_ = nullptr;
  vertical_ = 0;
  collection_ = 0;
  coding_ = CodingNone;
  scheme_ = DoubleByte;
  range_count_ = 0;
  loaded_ = 0;
  registered_ = nullptr;
}

bool CPDF_CodeToCIDMap::AllocateDirectMap() {
  direct_map_ = static_cast<uint16_t*>(QX_Allocate(kDirectMapBytes, QX_ALLOC_QUIET));
  if (!direct_map_) return false;
  std::memset(direct_map_, 0, kDirectMapBytes);
  return true;
}

bool CPDF_CodeToCIDMap::LoadByName(CPDF_CMapCache* cache, const CQX_ByteStr& name,
                                   bool allow_request) {
  return LoadByNameAtDepth(cache, name, allow_request, 0);
}

bool CPDF_CodeToCIDMap::LoadByNameAtDepth(CPDF_CMapCache* cache, const CQX_ByteStr& name,
                                          bool allow_request, int depth) {
  // Any earlier content is freed first, so a map can be reloaded under a new name, as
  // CPDF_CMapCache::Reload does.
  Reset();
  name_ = name;
  if (name == "Identity-H" || name == "Identity-V") {
    coding_ = CodingIdentity;
    // Index 9 is the character right after "Identity-".
    vertical_ = name[9] == 'V';
    loaded_ = 1;
    return true;
  }
  int length = name.GetLength();
  vertical_ = length > 0 && name[length - 1] == 'V';
  // The two-character suffix is cut off before matching: "90ms-RKSJ-H" becomes "90ms-RKSJ", while
  // a short name such as "V" is matched whole. An unknown base fails with loaded_ still 0.
  CQX_ByteStr base = length > 2 ? CQX_ByteStr(name.c_str(), length - 2) : name;
  const PredefinedCMap* row = nullptr;
  for (const PredefinedCMap& candidate : kPredefined) {
    if (base == candidate.base) {
      row = &candidate;
      break;
    }
  }
  if (!row) return false;
  collection_ = row->collection;
  coding_ = row->coding;
  scheme_ = row->scheme;
  if (scheme_ == LeadByteTable) {
    scheme_data_ = static_cast<uint8_t*>(QX_Allocate(256, QX_ALLOC_QUIET));
    if (!scheme_data_) return false;
    // A 256-entry flag table indexed by the first byte; 1 means the byte starts a two-byte code.
    std::memset(scheme_data_, 0, 256);
    for (int r = 0; r < 2; ++r) {
      uint8_t low = row->lead_ranges[r * 2], high = row->lead_ranges[r * 2 + 1];
      if (!low && !high) continue;
      for (int b = low; b <= high; ++b) scheme_data_[b] = 1;
    }
  }
  const CPDF_RegisteredCMap* registered = QX_FindRegisteredCMap(
      cache ? cache->GetRegisteredTables() : nullptr, name.c_str(), collection_);
  // A registered table takes precedence over the package, and no direct map is allocated for it.
  if (registered) {
    registered_ = registered;
    loaded_ = 1;
    return true;
  }
  CPDF_CMapPackage* package = cache ? cache->GetPackage(allow_request) : nullptr;
  if (!package) return false;
  uint8_t* entry = nullptr;
  uint32_t size = 0;
  if (!package->ReadEntry(name.c_str(), &entry, &size)) return false;
  if (!AllocateDirectMap()) {
    QX_Free(entry, 0);
    return false;
  }
  // Every table and parent field is checked against the entry's size: the package is outside data.
  if (size >= 24) {
    uint8_t kind = entry[5];
    uint32_t table_offset = ReadU32(entry + 20);
    uint32_t count = ReadU32(entry + 16);
    uint64_t table_end = 0;
    bool has_table = false;
    if (kind == 0 || kind == 2) {
      table_end = static_cast<uint64_t>(table_offset) +
                  static_cast<uint64_t>(count) * (kind == 0 ? 2u : 6u);
      has_table = table_end <= size;
    }
    if (has_table && kind == 0) {
      uint32_t first = ReadU32(entry + 8);
      // The whole table is skipped unless it fits in 16 bits. For example, first 0x8140 with count
      // 3 fills slots 0x8140 to 0x8142.
      if (static_cast<uint64_t>(first) + count < 0x10000) {
        for (uint32_t i = 0; i < count; ++i)
          direct_map_[first + i] = ReadU16(entry + table_offset + i * 2);
      }
    } else if (has_table && kind == 2) {
      for (uint32_t r = 0; r < count; ++r) {
        const uint8_t* range = entry + table_offset + r * 6;
        uint32_t first = ReadU16(range);
        uint32_t number = ReadU16(range + 2);
        uint16_t cid = ReadU16(range + 4);
        // Each 6-byte range is {first, number, cid}. A range that is empty or would reach slot
        // 0x10000 is skipped on its own.
        if (number == 0 || first + number >= 0x10000) continue;
        for (uint32_t i = 0; i < number; ++i)
          direct_map_[first + i] = static_cast<uint16_t>(cid + i);
      }
    }
    // After the table come a 4-byte parent-name length and the name itself. The length is checked
    // against what is left of the entry, and the depth is checked against kMaxParentDepth.
    if (has_table && table_end + 4 <= size) {
      uint32_t parent_length = ReadU32(entry + table_end);
      uint64_t name_start = table_end + 4;
      if (parent_length != 0 && parent_length <= size - name_start && depth < kMaxParentDepth) {
        parent_ = new CPDF_CodeToCIDMap;
        if (parent_) {
          CQX_ByteStr parent_name(entry + name_start, static_cast<int>(parent_length));
          // A parent that fails to load is kept anyway; its CIDOfCode then falls back to the same
          // rules as any unloaded map.
          parent_->LoadByNameAtDepth(cache, parent_name, allow_request, depth + 1);
        }
      }
    }
  }
  QX_Free(entry, 0);
  loaded_ = 1;
  return true;
}

uint16_t CPDF_CodeToCIDMap::CIDOfCode(uint32_t code) const {
  // Lookup order: identity, then registered tables, then the direct map. With none of these
  // loaded, the code itself is returned. A 16-bit code with an empty slot and any unmatched longer
  // code go to the parent.
  if (coding_ == CodingIdentity) return static_cast<uint16_t>(code);
  if (registered_) return QX_RegisteredCMapLookup(registered_, code);
  if (!direct_map_) return static_cast<uint16_t>(code);
  if (code < 0x10000) {
    if (direct_map_[code]) return direct_map_[code];
    return parent_ ? parent_->CIDOfCode(code) : 0;
  }
  if (extended_) {
    uint32_t count = 0;
    // The extended block starts with a 4-byte record count and 4 padding bytes, followed by the
    // sorted records.
    std::memcpy(&count, extended_, 4);
    const auto* records = reinterpret_cast<const ExtendedRange*>(extended_ + 8);
    uint32_t low = 0, high = count;
    // Records are sorted by first code; find the last one starting at or below the code.
    while (low < high) {
      uint32_t mid = low + (high - low) / 2;
      if (records[mid].first_code <= code) low = mid + 1;
      else high = mid;
    }
    if (low > 0) {
      const ExtendedRange& r = records[low - 1];
      // The unsigned difference must not exceed span. For example, a record {0x10000, cid 100,
      // span 5} maps 0x10003 to 103.
      if (code - r.first_code <= r.span)
        return static_cast<uint16_t>(r.first_cid + (code - r.first_code));
    }
  }
  return parent_ ? parent_->CIDOfCode(code) : 0;
}

uint32_t CPDF_CodeToCIDMap::NextCode(const uint8_t* bytes, uint32_t length,
                                     uint32_t* offset) const {
  // Returns 0 at the end of the string. On success *offset has moved past the bytes of the code.
  if (!bytes || !offset || *offset >= length) return 0;
  uint32_t& pos = *offset;
  switch (scheme_) {
    case SingleByte: return bytes[pos++];
    case DoubleByte: {
      // A lone last byte is taken with a zero second byte rather than reading past the string.
      uint32_t code = static_cast<uint32_t>(bytes[pos++]) << 8;
      if (pos < length) code |= bytes[pos++];
      return code;
    }
    case LeadByteTable: {
      uint8_t b = bytes[pos++];
      if (!scheme_data_ || !scheme_data_[b]) return b;
      uint32_t code = static_cast<uint32_t>(b) << 8;
      if (pos < length) code |= bytes[pos++];
      return code;
    }
    case CodeSpaceRanges: {
      const auto* ranges = reinterpret_cast<const CPDF_CodeSpaceRange*>(scheme_data_);
      uint8_t read[4];
      int j = 0;
      while (j < 4 && pos < length) {
        read[j++] = bytes[pos++];
        bool may_continue = false;
        // Ranges are tried from the last one added. A match needs every byte of the range to fall
        // inside it, or the code to have reached the range's width with at least its first byte
        // inside.
        for (int r = range_count_ - 1; r >= 0; --r) {
          const CPDF_CodeSpaceRange& range = ranges[r];
          if (range.byte_count < j) continue;
          int inside = 0;
          while (inside < j && read[inside] >= range.low[inside] &&
                 read[inside] <= range.high[inside])
            ++inside;
          // For example, with <00>-<80> and <8140>-<9FFC>, bytes 81 40 fail the one-byte range at
          // the first byte but keep the two-byte range open, and the second byte completes 0x8140.
          if (inside == range.byte_count || (inside >= 1 && j == range.byte_count)) {
            uint32_t code = 0;
            for (int k = 0; k < j; ++k) code = (code << 8) | read[k];
            return code;
          }
          if (inside >= 1) may_continue = true;
        }
        // When no range accepts even the first byte, 0 is returned and the bytes already read stay
        // consumed.
        if (!may_continue) return 0;
      }
      return 0;
    }
    default: return bytes[pos++];
  }
}

uint32_t CPDF_CodeToCIDMap::CountCodes(const uint8_t* bytes, uint32_t length) const {
  switch (scheme_) {
    // A trailing odd byte counts as one code, matching NextCode: 5 bytes give 3 codes.
    case DoubleByte: return static_cast<uint32_t>((static_cast<uint64_t>(length) + 1) / 2);
    case LeadByteTable: {
      uint32_t count = 0;
      for (uint32_t i = 0; i < length; ++i, ++count) {
        // A lead byte consumes its trailing byte too, so the loop advances by two.
        if (scheme_data_ && scheme_data_[bytes[i]]) ++i;
      }
      return count;
    }
    case CodeSpaceRanges: {
      uint32_t count = 0, offset = 0;
      // NextCode advances at least one byte whenever bytes remain, so this loop always ends.
      while (offset < length) {
        NextCode(bytes, length, &offset);
        ++count;
      }
      return count;
    }
    default: return length;
  }
}

int CPDF_CodeToCIDMap::CodeLength(uint32_t code) const {
  if (scheme_ == DoubleByte) return 2;
  if (scheme_ == LeadByteTable || scheme_ == CodeSpaceRanges) {
    // Variable-width schemes take the length from the size of the value, so 0x8140 is 2 bytes and
    // 0x41 is 1.
    if (code < 0x100) return 1;
    if (code < 0x10000) return 2;
    if (code < 0x1000000) return 3;
    return 4;
  }
  return 1;
}

int CPDF_CodeToCIDMap::AppendCode(uint8_t* buffer, uint32_t code) const {
  if (scheme_ == SingleByte) {
    buffer[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (scheme_ == DoubleByte) {
    buffer[0] = static_cast<uint8_t>(code >> 8);
    buffer[1] = static_cast<uint8_t>(code);
    return 2;
  }
  // A code below 0x100 is padded with leading zero bytes to the widest code-space range that
  // accepts it. For example, with only <0000>-<00FF>, code 0x41 is written as 00 41. The buffer
  // must hold up to 4 bytes.
  if (code < 0x100) {
    uint8_t bytes[4] = {0, 0, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    int found = 1;
    if (scheme_ == CodeSpaceRanges && scheme_data_) {
      const auto* ranges = reinterpret_cast<const CPDF_CodeSpaceRange*>(scheme_data_);
      bool matched = false;
      for (int n = 4; n >= 1 && !matched; --n) {
        for (int r = range_count_ - 1; r >= 0 && !matched; --r) {
          const CPDF_CodeSpaceRange& range = ranges[r];
          if (range.byte_count < n) continue;
          bool inside = true;
          for (int k = 0; k < n && inside; ++k) {
            uint8_t b = bytes[4 - n + k];
            inside = b >= range.low[k] && b <= range.high[k];
          }
          if (inside) {
            found = n;
            matched = true;
          }
        }
      }
    }
    for (int k = 0; k < found - 1; ++k) buffer[k] = 0;
    buffer[found - 1] = static_cast<uint8_t>(code);
    return found;
  }
  // Larger codes are written big-endian in the fewest bytes, for example 0x8140 as 81 40.
  int length = code < 0x10000 ? 2 : code < 0x1000000 ? 3 : 4;
  for (int k = 0; k < length; ++k) buffer[k] = static_cast<uint8_t>(code >> (8 * (length - 1 - k)));
  return length;
}

bool CPDF_CodeToCIDMap::SetRanges(const CPDF_CodeSpaceRange* ranges, int count) {
  // On allocation failure the old scheme and ranges stay in place. On success, any lead-byte table
  // held in scheme_data_ is replaced.
  auto* copy = static_cast<uint8_t*>(
      QX_AllocateArray(static_cast<QX_SIZE>(count), sizeof(CPDF_CodeSpaceRange), QX_ALLOC_QUIET));
  if (!copy) return false;
  std::memcpy(copy, ranges, static_cast<size_t>(count) * sizeof(CPDF_CodeSpaceRange));
  QX_Free(scheme_data_, 0);
  scheme_data_ = copy;
  range_count_ = count;
  scheme_ = CodeSpaceRanges;
  return true;
}

// The embedded-CMap parser: a small state machine over the words of the stream.
class CPDF_CMapTextParser {
 public:
  // Status values: 1 cidchar, 2 cidrange, 3 Registry, 4 Ordering, 5 Supplement, 6 WMode, 7
  // codespacerange. last_word_ points into the stream being lexed, so that data must outlive the
  // parse.
  explicit CPDF_CMapTextParser(CPDF_CodeToCIDMap* map) : map_(map) { extended_.Reserve(0, 10240); }
  ~CPDF_CMapTextParser() { QX_Free(ranges_, 0); }

  void ParseWord(const uint8_t* word, uint32_t length);
  void Finish();

 private:
  void AddRange(const uint8_t* low, uint32_t low_length, const uint8_t* high, uint32_t high_length);

  CPDF_CodeToCIDMap* map_;
  int status_ = 0;
  int count_ = 0;
  uint32_t values_[3] = {};
  const uint8_t* last_word_ = nullptr;
  uint32_t last_length_ = 0;
  CPDF_CodeSpaceRange* ranges_ = nullptr;
  int range_count_ = 0;
  int range_capacity_ = 0;
  CQX_GrowBuffer extended_;
};

void CPDF_CMapTextParser::AddRange(const uint8_t* low, uint32_t low_length, const uint8_t* high,
                                   uint32_t high_length) {
  // The width comes from the hex digits of the low bound up to '>': "<8140>" has 4 digits, so 2
  // bytes. Ranges wider than 4 bytes are dropped.
  uint32_t digits = 0;
  while (1 + digits < low_length && low[1 + digits] != '>') ++digits;
  uint32_t byte_count = digits / 2;
  if (byte_count > 4) return;
  CPDF_CodeSpaceRange range = {};
  range.byte_count = static_cast<int>(byte_count);
  for (uint32_t k = 0; k < byte_count; ++k) {
    int h = HexValue(low[1 + 2 * k]), l = HexValue(low[2 + 2 * k]);
    range.low[k] = static_cast<uint8_t>(((h < 0 ? 0 : h) << 4) | (l < 0 ? 0 : l));
    uint32_t at = 1 + 2 * k;
    // High digits are read at the same positions as the low ones; missing or non-hex digits count
    // as 0.
    int hh = at < high_length ? HexValue(high[at]) : 0;
    int hl = at + 1 < high_length ? HexValue(high[at + 1]) : 0;
    range.high[k] = static_cast<uint8_t>(((hh < 0 ? 0 : hh) << 4) | (hl < 0 ? 0 : hl));
  }
  if (range_count_ == range_capacity_) {
    // Capacity starts at 8 and doubles; if growth fails the range is dropped.
    int capacity = range_capacity_ ? range_capacity_ * 2 : 8;
    void* grown = QX_ReallocateArray(ranges_, static_cast<QX_SIZE>(capacity),
                                     sizeof(CPDF_CodeSpaceRange), QX_ALLOC_QUIET);
    if (!grown) return;
    ranges_ = static_cast<CPDF_CodeSpaceRange*>(grown);
    range_capacity_ = capacity;
  }
  ranges_[range_count_++] = range;
}

void CPDF_CMapTextParser::ParseWord(const uint8_t* word, uint32_t length) {
  if (!length) return;
  auto is = [&](const char* keyword) {
    return std::strlen(keyword) == length && std::memcmp(word, keyword, length) == 0;
  };
  if (is("begincidchar")) {
    status_ = 1;
    count_ = 0;
  } else if (is("begincidrange")) {
    status_ = 2;
    count_ = 0;
  } else if (is("endcidrange") || is("endcidchar")) {
    status_ = 0;
  } else if (is("/WMode")) {
    status_ = 6;
  } else if (is("/Registry")) {
    status_ = 3;
  } else if (is("/Ordering")) {
    status_ = 4;
  } else if (is("/Supplement")) {
    status_ = 5;
  } else if (is("begincodespacerange")) {
    status_ = 7;
    count_ = 0;
  } else if (is("usecmap")) {
    // The parent of an embedded CMap is not followed.
  } else if (status_ == 1 || status_ == 2) {
    // cidchar collects {code, cid} and cidrange collects {low, high, cid}; the mapping is applied
    // only once all operands have arrived.
    values_[count_++] = WordValue(word, length);
    uint32_t low, high, cid;
    if (status_ == 1 && count_ == 2) {
      low = high = values_[0];
      cid = values_[1];
    } else if (status_ == 2 && count_ == 3) {
      low = values_[0];
      high = values_[1];
      cid = values_[2];
    } else {
      return;
    }
    // A range ending above 0xFFFF is stored raw as {low, span << 16 | cid} for Finish. Other
    // ranges fill the direct map, which LoadFromStream allocates before parsing. A range with high
    // below low is ignored.
    if (high > 0xFFFF) {
      uint32_t record[2] = {low, ((high - low) << 16) | (cid & 0xFFFF)};
      extended_.Append(record, sizeof(record));
    } else if (high >= low) {
      for (uint32_t code = low; code <= high; ++code)
        map_->direct_map_[code] = static_cast<uint16_t>(cid + code - low);
    }
    count_ = 0;
  } else if (status_ == 3) {
    status_ = 0;
  } else if (status_ == 4) {
    // The Ordering string's first and last characters are stripped, so "(Japan1)" gives collection
    // 3.
    map_->collection_ = length >= 2 ? CollectionFromName(word + 1, length - 2) : 0;
    status_ = 0;
  } else if (status_ == 5) {
    status_ = 0;
  } else if (status_ == 6) {
    map_->vertical_ = static_cast<int>(WordValue(word, length));
    status_ = 0;
  } else if (status_ == 7) {
    if (is("endcodespacerange")) {
      // Two or more ranges switch the map to code-space ranges. A single two-byte range gives
      // DoubleByte, a single range of any other width gives SingleByte, and zero ranges leave the
      // scheme unchanged.
      if (range_count_ >= 2) {
        map_->SetRanges(ranges_, range_count_);
      } else if (range_count_ == 1) {
        map_->scheme_ = ranges_[0].byte_count == 2 ? DoubleByte : SingleByte;
      }
      status_ = 0;
    } else {
      if (word[0] != '<') return;
      // Range bounds come in pairs: each second hex word is paired with the word before it.
      if (count_ % 2 == 1) AddRange(last_word_, last_length_, word, length);
      ++count_;
    }
  }
  last_word_ = word;
  last_length_ = length;
}

void CPDF_CMapTextParser::Finish() {
  uint32_t bytes = static_cast<uint32_t>(extended_.GetLength());
  // Records above 0xFFFF are kept only under code-space ranges; for any other scheme they are
  // dropped.
  if (map_->scheme_ != CodeSpaceRanges || bytes == 0) return;
  uint32_t count = bytes / 8;
  auto* block = static_cast<uint8_t*>(QX_Allocate(static_cast<QX_SIZE>(bytes) + 8, QX_ALLOC_QUIET));
  if (!block) return;
  std::memset(block, 0, 8);
  std::memcpy(block, &count, 4);
  auto* records = reinterpret_cast<ExtendedRange*>(block + 8);
  const uint8_t* source = extended_.GetData();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t pair[2];
    std::memcpy(pair, source + i * 8, 8);
    records[i].first_code = pair[0];
    records[i].first_cid = static_cast<uint16_t>(pair[1] & 0xFFFF);
    // The span is the upper 16 bits of the packed word; only the lower 16 bits of the CID are
    // kept.
    records[i].span = static_cast<uint16_t>(pair[1] >> 16);
  }
  // The records are sorted so that CIDOfCode can binary-search them.
  std::stable_sort(records, records + count, [](const ExtendedRange& a, const ExtendedRange& b) {
    return a.first_code < b.first_code;
  });
  QX_Free(map_->extended_, 0);  // a second parse into the same map replaces the first
  map_->extended_ = block;
}

bool CPDF_CodeToCIDMap::LoadFromStream(const uint8_t* data, uint32_t size) {
  // If the direct map cannot be allocated, the stream is not parsed, yet true is still returned.
  if (!direct_map_ && !AllocateDirectMap()) return true;
  CPDF_CMapTextParser parser(this);
  CPDF_WordLexer lexer;
  lexer.Init(data, size);
  for (;;) {
    const uint8_t* word = nullptr;
    uint32_t length = 0;
    lexer.GetNextWord(word, length);
    if (!length) break;
    parser.ParseWord(word, length);
  }
  parser.Finish();
  return true;
}

void CPDF_CIDUnicodeTable::Load(CPDF_CMapCache* cache, int collection, bool allow_request) {
  collection_ = collection;
  QX_GetRegisteredCIDUnicodeTable(cache ? cache->GetRegisteredTables() : nullptr, collection,
                                  &registered_, &registered_count_);
  // A registered table takes precedence; otherwise the package entry "CIDInfo_" plus the
  // collection name, for example "CIDInfo_Japan1", is loaded.
  if (registered_count_) return;
  CPDF_CMapPackage* package = cache ? cache->GetPackage(allow_request) : nullptr;
  if (!package) return;
  CQX_ByteStr name("CIDInfo_");
  name += PDF_CollectionName(collection);
  entry_.Load(package, name.c_str());
}

uint16_t CPDF_CIDUnicodeTable::UnicodeOfCID(uint16_t cid) const {
  // The UCS collection treats each CID as its own Unicode value; a missing entry reads as 0.
  if (collection_ == kCollectionUCS) return cid;
  if (cid < registered_count_) return registered_[cid];
  const uint8_t* item = entry_.GetItem(cid);
  return item ? ReadU16(item) : 0;
}

CPDF_CMapCache::~CPDF_CMapCache() {
  // Every map and table is freed before the package they may read from is closed.
  Reload(false);
  CPDF_CMapPackage::Close(package_);
  package_ = nullptr;
}

CPDF_CMapPackage* CPDF_CMapCache::OpenPackage() {
  if (!access_.file_path) return nullptr;
  CQX_ByteStr path;
  // The file_path callback resolves where the package file of the module lives; without the
  // callback there is no package.
  if (!access_.file_path(access_.context, kModuleName, kPackageFile, &path)) return nullptr;
  return CPDF_CMapPackage::Open(path.c_str());
}

CPDF_CMapPackage* CPDF_CMapCache::GetPackage(bool allow_request) {
  QX_MutexLock(&lock_);
  CQX_MutexGuard guard(&lock_);
  if (package_) return package_;
  package_ = OpenPackage();
  // The request callback is tried at most once per cache, and only when the caller allows it. A
  // nonzero reply leads to one more attempt to open the package.
  if (!package_ && allow_request && !requested_) {
    requested_ = true;
    if (!access_.request || access_.request(access_.context, kModuleName) == 0) return nullptr;
    package_ = OpenPackage();
  }
  return package_;
}

CPDF_CodeToCIDMap* CPDF_CMapCache::GetCMap(const CQX_ByteStr& name, bool allow_request) {
  QX_MutexLock(&lock_);
  CQX_MutexGuard guard(&lock_);
  void* found = nullptr;
  // The key is the name exactly as given, leading slash included; the map is loaded under the name
  // without the slash.
  if (cmaps_.Lookup(name.AsSpan(), found)) return static_cast<CPDF_CodeToCIDMap*>(found);
  auto* map = new CPDF_CodeToCIDMap;
  if (!map) return nullptr;
  CQX_ByteStr bare = name.GetLength() && name[0] == '/'
                         ? CQX_ByteStr(name.c_str() + 1, name.GetLength() - 1)
                         : name;
  map->LoadByName(this, bare, allow_request);
  // An unnamed CMap is owned by nobody once returned; keep it too so that the cache frees it.
  cmaps_[name.AsSpan()] = map;
  return map;
}

CPDF_CIDUnicodeTable* CPDF_CMapCache::GetCIDUnicodeTable(int collection, bool allow_request) {
  if (collection < 0 || collection > 5) return nullptr;
  QX_MutexLock(&lock_);
  CQX_MutexGuard guard(&lock_);
  if (!tables_[collection]) {
    auto* table = new CPDF_CIDUnicodeTable;
    if (!table) return nullptr;
    // The table is stored before it loads, and later calls return it whether or not its load found
    // any data.
    tables_[collection] = table;
    table->Load(this, collection, allow_request);
  }
  return tables_[collection];
}

void CPDF_CMapCache::Reload(bool reload) {
  QX_MutexLock(&lock_);
  CQX_MutexGuard guard(&lock_);
  QX_Position position = cmaps_.GetStartPosition();
  while (position) {
    CQX_ByteStr key;
    void* value = nullptr;
    cmaps_.GetNextAssoc(position, key, value);
    auto* map = static_cast<CPDF_CodeToCIDMap*>(value);
    // With reload set, each map is reloaded in place under its own name without a request, so
    // pointers held by callers stay valid. Without it, the maps are deleted and the dictionary is
    // emptied afterwards.
    if (reload && map) {
      CQX_ByteStr name = map->GetName();
      map->LoadByName(this, name, false);
    } else {
      delete map;
    }
  }
  if (!reload) cmaps_.RemoveAll();
  for (int c = 0; c < 6; ++c) {
    if (!tables_[c]) continue;
    if (reload) {
      tables_[c]->Load(this, c, false);
    } else {
      delete tables_[c];
      tables_[c] = nullptr;
    }
  }
}

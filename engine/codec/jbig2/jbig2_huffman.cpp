/*
 * Builds JBIG2 Huffman code tables and decodes values with them. A table is a list of lines, each
 * with a prefix length, a range length and a range low value. It comes either from the 15 built-in
 * tables or from a table segment in the stream. JBig2_AssignPrefixCodes gives every line a
 * canonical code from the prefix lengths. CJBig2_HuffmanReader::Decode reads bits one at a time
 * until a code matches and then adds or subtracts the range offset. JBig2_DecodeSymbolIdTable
 * reads run-length coded code lengths for symbol IDs and assigns codes to them the same way.
 */
#include "codec/jbig2/jbig2_huffman.h"

#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_result.h"

namespace {

struct StandardTable {
  // htoob marks the last line as the out-of-band line.
  const JBig2TableLine* lines;
  int32_t count;
  int32_t htoob;
};

// Each table lists its ordinary lines, then the lower range line (PREFLEN 0 where the table has
// none), the upper range line and, for tables with out-of-band, the out-of-band line.
constexpr JBig2TableLine kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}};
constexpr JBig2TableLine kB2[] = {{1, 0, 0},  {2, 0, 1},   {3, 0, 2},   {4, 3, 3},
                                  {5, 6, 11}, {0, 32, -1}, {6, 32, 75}, {6, 0, 0}};
constexpr JBig2TableLine kB3[] = {{8, 8, -256}, {1, 0, 0},     {2, 0, 1},   {3, 0, 2}, {4, 3, 3},
                                  {5, 6, 11},   {8, 32, -257}, {7, 32, 75}, {6, 0, 0}};
constexpr JBig2TableLine kB4[] = {{1, 0, 1},  {2, 0, 2},   {3, 0, 3},  {4, 3, 4},
                                  {5, 6, 12}, {0, 32, -1}, {5, 32, 76}};
constexpr JBig2TableLine kB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},     {3, 0, 3},
                                  {4, 3, 4},    {5, 6, 12}, {7, 32, -256}, {6, 32, 76}};
constexpr JBig2TableLine kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256},
                                  {5, 6, -128},   {5, 5, -64},   {4, 5, -32},  {2, 7, 0},
                                  {3, 7, 128},    {3, 8, 256},   {4, 9, 512},  {4, 10, 1024},
                                  {6, 32, -2049}, {6, 32, 2048}};
constexpr JBig2TableLine kB7[] = {{4, 9, -1024}, {3, 8, -512},   {4, 7, -256}, {5, 6, -128},
                                  {5, 5, -64},   {4, 5, -32},    {4, 5, 0},    {5, 5, 32},
                                  {5, 6, 64},    {4, 7, 128},    {3, 8, 256},  {3, 9, 512},
                                  {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}};
constexpr JBig2TableLine kB8[] = {
    {8, 3, -15}, {9, 1, -7},  {8, 1, -5},  {9, 0, -3},   {7, 0, -2},   {4, 0, -1},    {2, 1, 0},
    {5, 0, 2},   {6, 0, 3},   {3, 4, 4},   {6, 1, 20},   {4, 4, 22},   {4, 5, 38},    {5, 6, 70},
    {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}};
constexpr JBig2TableLine kB9[] = {
    {8, 4, -31},   {9, 2, -15},  {8, 2, -11},   {9, 1, -7},  {7, 1, -5},  {4, 1, -3},
    {3, 1, -1},    {3, 1, 1},    {5, 1, 3},     {6, 1, 5},   {3, 5, 7},   {6, 2, 39},
    {4, 5, 43},    {4, 6, 75},   {5, 7, 139},   {5, 8, 267}, {6, 8, 523}, {7, 9, 779},
    {6, 11, 1291}, {9, 32, -32}, {9, 32, 3339}, {2, 0, 0}};
constexpr JBig2TableLine kB10[] = {
    {7, 4, -21},  {8, 0, -5},    {7, 0, -4},  {5, 0, -3},  {2, 2, -2},    {5, 0, 2},
    {6, 0, 3},    {7, 0, 4},     {8, 0, 5},   {2, 6, 6},   {5, 5, 70},    {6, 5, 102},
    {6, 6, 134},  {6, 7, 198},   {6, 8, 326}, {6, 9, 582}, {6, 10, 1094}, {7, 11, 2118},
    {8, 32, -22}, {8, 32, 4166}, {2, 0, 0}};
constexpr JBig2TableLine kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},   {5, 1, 7},
                                   {5, 2, 9},  {6, 2, 13}, {7, 2, 17}, {7, 3, 21},  {7, 4, 29},
                                   {7, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}};
constexpr JBig2TableLine kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},
                                   {6, 1, 8},  {7, 0, 10}, {7, 1, 11}, {7, 2, 13}, {7, 3, 17},
                                   {7, 4, 25}, {8, 5, 41}, {0, 32, 0}, {8, 32, 73}};
constexpr JBig2TableLine kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},   {4, 1, 5},
                                   {3, 3, 7},  {6, 1, 15}, {6, 2, 17}, {6, 3, 21},  {6, 4, 29},
                                   {6, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}};
constexpr JBig2TableLine kB14[] = {{3, 0, -2}, {3, 0, -1},  {1, 0, 0}, {3, 0, 1},
                                   {3, 0, 2},  {0, 32, -3}, {0, 32, 3}};
constexpr JBig2TableLine kB15[] = {{7, 4, -24}, {6, 2, -8},   {5, 1, -4}, {4, 0, -2}, {3, 0, -1},
                                   {1, 0, 0},   {3, 0, 1},    {4, 0, 2},  {5, 1, 3},  {6, 2, 5},
                                   {7, 4, 9},   {7, 32, -25}, {7, 32, 25}};

// The line count comes from the array size, so each table entry matches its constant array.
#define JBIG2_TABLE(t, oob) \
  { t, static_cast<int32_t>(sizeof(t) / sizeof(t[0])), oob }
const StandardTable kStandardTables[15] = {
    JBIG2_TABLE(kB1, 0),  JBIG2_TABLE(kB2, 1),  JBIG2_TABLE(kB3, 1),  JBIG2_TABLE(kB4, 0),
    JBIG2_TABLE(kB5, 0),  JBIG2_TABLE(kB6, 0),  JBIG2_TABLE(kB7, 0),  JBIG2_TABLE(kB8, 1),
    JBIG2_TABLE(kB9, 1),  JBIG2_TABLE(kB10, 1), JBIG2_TABLE(kB11, 0), JBIG2_TABLE(kB12, 0),
    JBIG2_TABLE(kB13, 0), JBIG2_TABLE(kB14, 0), JBIG2_TABLE(kB15, 0)};
#undef JBIG2_TABLE

// Both the largest prefix length a line may have and the most bits Decode reads before giving up.
constexpr int32_t kMaxPrefixLength = 32;

}  // namespace

// Canonical codes: the lines of each length get consecutive codes in line order. For lengths
// {1,2,3,3}, firstcode is 0, then (0+1)<<1 = 2, then (2+1)<<1 = 6, so the codes are 0, 10, 110 and
// 111. Returns false for a length outside 0..32 or when the work arrays cannot be allocated.
bool JBig2_AssignPrefixCodes(CJBig2_Module* module, const int32_t* preflen, int32_t* codes,
                             int32_t count) {
  int32_t lenmax = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (preflen[i] < 0 || preflen[i] > kMaxPrefixLength) return false;
    if (preflen[i] > lenmax) lenmax = preflen[i];
  }
  int32_t* lencount = JBig2_NewArray<int32_t>(module, static_cast<uint32_t>(lenmax) + 1);
  int32_t* firstcode = JBig2_NewArray<int32_t>(module, static_cast<uint32_t>(lenmax) + 1);
  bool ok = lencount && firstcode;
  if (ok) {
    for (int32_t i = 0; i < count; ++i) ++lencount[preflen[i]];
    // Length-0 lines take no code, so they must not push the codes of length 1 forward.
    lencount[0] = 0;
    for (int32_t n = 1; n <= lenmax; ++n) {
      // Unsigned arithmetic: codes of a malformed table may wrap but never invoke overflow.
      firstcode[n] = static_cast<int32_t>(
          (static_cast<uint32_t>(firstcode[n - 1]) + static_cast<uint32_t>(lencount[n - 1])) << 1);
      uint32_t code = static_cast<uint32_t>(firstcode[n]);
      for (int32_t i = 0; i < count; ++i) {
        if (preflen[i] == n) codes[i] = static_cast<int32_t>(code++);
      }
    }
    for (int32_t i = 0; i < count; ++i) {
      // A length-0 line is given code 0; Decode never matches it, since it starts at length 1.
      if (preflen[i] == 0) codes[i] = 0;
    }
  }
  if (lencount) module->JBig2_Free(lencount);
  if (firstcode) module->JBig2_Free(firstcode);
  return ok;
}

CJBig2_HuffmanCodeTable::CJBig2_HuffmanCodeTable(CJBig2_Module* module, const JBig2TableLine* lines,
                                                 int32_t count, int32_t htoob)
    : module_(module), HTOOB_(htoob) {
  // If the arrays cannot be allocated, the constructor returns before line_count_ and valid_ are
  // set.
  if (!Reserve(count)) return;
  for (int32_t i = 0; i < count; ++i) {
    PREFLEN_[i] = lines[i].PREFLEN;
    RANGELEN_[i] = lines[i].RANGELEN;
    RANGELOW_[i] = lines[i].RANGELOW;
  }
  line_count_ = count;
  valid_ = JBig2_AssignPrefixCodes(module_, PREFLEN_, CODES_, count) ? 1 : 0;
}

CJBig2_HuffmanCodeTable::CJBig2_HuffmanCodeTable(CJBig2_Module* module, CJBig2_DataStream* stream)
    : module_(module) {
  uint8_t flags;
  int32_t htlow, hthigh;
  if (stream->Read8(&flags) != 0 || stream->Read32(&htlow) != 0 || stream->Read32(&hthigh) != 0 ||
      htlow > hthigh) {
    return;
  }
  // Flag bit 0 is out-of-band, bits 1 to 3 hold the prefix-length bit width minus 1, and bits 4 to
  // 6 the range-length bit width minus 1.
  HTOOB_ = flags & 1;
  uint32_t htps = ((flags >> 1) & 7) + 1;
  uint32_t htrs = ((flags >> 4) & 7) + 1;
  int32_t capacity = 16;
  if (!Reserve(capacity)) return;
  // Grows all four arrays 16 lines at a time; false when the growth fails.
  auto add_line = [&](int32_t preflen, int32_t rangelen, int32_t rangelow) {
    if (line_count_ == capacity) {
      capacity += 16;
      if (!Reserve(capacity)) return false;
    }
    PREFLEN_[line_count_] = preflen;
    RANGELEN_[line_count_] = rangelen;
    RANGELOW_[line_count_] = rangelow;
    ++line_count_;
    return true;
  };
  // int64 so that adding 2^32 for a 32-bit range cannot overflow.
  int64_t currangelow = htlow;
  // Each line covers 2^rangelen values from currangelow. With htlow 0 and hthigh 10, range lengths
  // 2 and 3 give lines at 0 and 4, and the loop stops at 12.
  while (currangelow < hthigh) {
    uint32_t preflen, rangelen;
    // A read failure returns before valid_ is assigned.
    if (stream->ReadBits(htps, &preflen) != 0 || stream->ReadBits(htrs, &rangelen) != 0) return;
    // HTRS allows range lengths up to 255 bits; values are 32 bits, so a longer range is refused.
    if (rangelen > 32) return;
    if (!add_line(static_cast<int32_t>(preflen), static_cast<int32_t>(rangelen),
                  static_cast<int32_t>(currangelow))) {
      return;
    }
    currangelow += int64_t{1} << rangelen;
  }
  uint32_t preflen;
  if (stream->ReadBits(htps, &preflen) != 0) return;
  // The lower range line counts down from htlow-1; Decode subtracts its offset.
  if (!add_line(static_cast<int32_t>(preflen), 32, htlow == INT32_MIN ? INT32_MAX : htlow - 1)) {
    return;
  }
  if (stream->ReadBits(htps, &preflen) != 0) return;
  // The upper range line counts up from hthigh.
  if (!add_line(static_cast<int32_t>(preflen), 32, hthigh)) return;
  if (HTOOB_) {
    if (stream->ReadBits(htps, &preflen) != 0) return;
    // The out-of-band line has no range bits and must stay last, where Decode looks for it.
    if (!add_line(static_cast<int32_t>(preflen), 0, 0)) return;
  }
  valid_ = JBig2_AssignPrefixCodes(module_, PREFLEN_, CODES_, line_count_) ? 1 : 0;
}

CJBig2_HuffmanCodeTable::~CJBig2_HuffmanCodeTable() {
  if (CODES_) module_->JBig2_Free(CODES_);
  if (PREFLEN_) module_->JBig2_Free(PREFLEN_);
  if (RANGELEN_) module_->JBig2_Free(RANGELEN_);
  if (RANGELOW_) module_->JBig2_Free(RANGELOW_);
}

// Resizes all four arrays to capacity lines. On failure some arrays may already be resized, but
// each pointer stays in its member for the destructor to free.
bool CJBig2_HuffmanCodeTable::Reserve(int32_t capacity) {
  int32_t** arrays[4] = {&CODES_, &PREFLEN_, &RANGELEN_, &RANGELOW_};
  for (int32_t** array : arrays) {
    uint32_t bytes = static_cast<uint32_t>(capacity) * sizeof(int32_t);
    void* grown = *array ? module_->JBig2_Realloc(*array, bytes) : module_->JBig2_Malloc(bytes);
    if (!grown) return false;
    *array = static_cast<int32_t*>(grown);
  }
  return true;
}

CJBig2_HuffmanCodeTable* JBig2_CreateStandardTable(CJBig2_Module* module, int n) {
  // Standard tables are numbered from 1 to 15.
  if (n < 1 || n > 15) return nullptr;
  const StandardTable& table = kStandardTables[n - 1];
  return JBig2_New<CJBig2_HuffmanCodeTable>(module, table.lines, table.count, table.htoob);
}

int CJBig2_HuffmanReader::Decode(const CJBig2_HuffmanCodeTable* table, int32_t* value) {
  if (!table || !table->IsOK()) return JBIG2_ERROR_END_OF_DATA;
  const int32_t count = table->line_count();
  uint32_t code = 0;
  // Each bit read extends code, which is then compared with every line of exactly that prefix
  // length; the first match wins.
  for (int32_t length = 1; length <= kMaxPrefixLength; ++length) {
    uint32_t bit;
    if (stream_->Read1Bit(&bit) != 0) return JBIG2_ERROR_END_OF_DATA;
    code = (code << 1) | bit;
    for (int32_t i = 0; i < count; ++i) {
      if (table->PREFLEN()[i] != length || static_cast<uint32_t>(table->CODES()[i]) != code) {
        continue;
      }
      // Only the last line is out-of-band, and it returns 1 without reading range bits.
      if (table->HTOOB() && i == count - 1) return 1;
      int32_t rangelen = table->RANGELEN()[i];
      uint32_t offset = 0;
      if (stream_->ReadBits(static_cast<uint32_t>(rangelen), &offset) != 0)
        return JBIG2_ERROR_END_OF_DATA;
      // The lower range line sits just before the upper one, or two before the out-of-band line
      // when the table has it.
      int32_t lower_line = count - (table->HTOOB() ? 3 : 2);
      // With RANGELOW 5 and offset 3, an ordinary line gives 8 and the lower range line gives 2.
      int64_t result = i == lower_line ? int64_t{table->RANGELOW()[i]} - offset
                                       : int64_t{table->RANGELOW()[i]} + offset;
      // Values outside int32 are refused rather than truncated.
      if (result < INT32_MIN || result > INT32_MAX) return JBIG2_ERROR_END_OF_DATA;
      *value = static_cast<int32_t>(result);
      return 0;
    }
  }
  // Thirty-two bits without a match count as the end of the data.
  return JBIG2_ERROR_END_OF_DATA;
}

JBig2HuffmanCode* JBig2_DecodeSymbolIdTable(CJBig2_Module* module, CJBig2_DataStream* stream,
                                            uint32_t symbol_count) {
  // Run codes 0 to 31 are literal code lengths; 32 to 34 are repeat codes.
  constexpr int32_t kRunCodes = 35;
  int32_t run_lengths[kRunCodes];
  int32_t run_codes[kRunCodes];
  for (int32_t i = 0; i < kRunCodes; ++i) {
    uint32_t length;
    // Each run code length is 4 bits, so lengths are at most 15 and the 16-bit limit below is
    // enough.
    if (stream->ReadBits(4, &length) != 0) return nullptr;
    run_lengths[i] = static_cast<int32_t>(length);
  }
  if (!JBig2_AssignPrefixCodes(module, run_lengths, run_codes, kRunCodes)) return nullptr;
  // The 35 run lengths have already been read from the stream before a zero count is refused.
  if (symbol_count == 0) return nullptr;
  JBig2HuffmanCode* result = JBig2_NewArray<JBig2HuffmanCode>(module, symbol_count);
  if (!result) return nullptr;
  auto fail = [&]() -> JBig2HuffmanCode* {
    module->JBig2_Free(result);
    return nullptr;
  };
  uint32_t filled = 0;
  while (filled < symbol_count) {
    int32_t run = -1;
    uint32_t code = 0;
    for (int32_t length = 1; length <= 16 && run < 0; ++length) {
      uint32_t bit;
      if (stream->Read1Bit(&bit) != 0) return fail();
      code = (code << 1) | bit;
      for (int32_t i = 0; i < kRunCodes; ++i) {
        if (run_lengths[i] == length && static_cast<uint32_t>(run_codes[i]) == code) {
          run = i;
          break;
        }
      }
    }
    if (run < 0) return fail();
    // A run below 32 is itself the code length of the next symbol.
    if (run < 32) {
      result[filled++].codelen = run;
      continue;
    }
    uint32_t extra = 0, repeat = 0;
    int32_t length = 0;
    // Code 32 repeats the previous length 3 to 6 times, and 0 when no symbol came before.
    if (run == 32) {
      if (stream->ReadBits(2, &extra) != 0) return fail();
      repeat = 3 + extra;
      length = filled ? result[filled - 1].codelen : 0;
    } else if (run == 33) {
      if (stream->ReadBits(3, &extra) != 0) return fail();
      repeat = 3 + extra;
    } else {
      if (stream->ReadBits(7, &extra) != 0) return fail();
      repeat = 11 + extra;
    }
    // A repeat may not run past the last symbol.
    if (repeat > symbol_count - filled) return fail();
    for (uint32_t k = 0; k < repeat; ++k) result[filled++].codelen = length;
  }
  int32_t* lengths = JBig2_NewArray<int32_t>(module, symbol_count);
  int32_t* codes = JBig2_NewArray<int32_t>(module, symbol_count);
  bool ok = lengths && codes;
  if (ok) {
    for (uint32_t i = 0; i < symbol_count; ++i) lengths[i] = result[i].codelen;
    // Code lengths decoded from the run codes are at most 31, so the only failure left is an
    // allocation failure.
    ok = JBig2_AssignPrefixCodes(module, lengths, codes, static_cast<int32_t>(symbol_count));
    for (uint32_t i = 0; ok && i < symbol_count; ++i) result[i].code = codes[i];
  }
  if (lengths) module->JBig2_Free(lengths);
  if (codes) module->JBig2_Free(codes);
  if (!ok) return fail();
  // The caller frees the array through the module.
  return result;
}

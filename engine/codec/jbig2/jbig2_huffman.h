// Huffman tables of JBIG2 (the fifteen standard ones and user tables) and the reader that
// decodes values with them.
#ifndef CODEC_JBIG2_JBIG2_HUFFMAN_H_
#define CODEC_JBIG2_JBIG2_HUFFMAN_H_

#include <cstdint>

#include "codec/jbig2/jbig2_module_interface.h"

class CJBig2_DataStream;

struct JBig2TableLine {
  int32_t PREFLEN;
  int32_t RANGELEN;
  int32_t RANGELOW;
};

struct JBig2HuffmanCode {
  int32_t codelen;
  int32_t code;
};

class CJBig2_HuffmanCodeTable {
 public:
  // A standard table: lines in order, range lines and the out-of-band line last.
  CJBig2_HuffmanCodeTable(CJBig2_Module* module, const JBig2TableLine* lines, int32_t count,
                          int32_t htoob);
  // A user table read from a tables segment; invalid when the data runs out.
  CJBig2_HuffmanCodeTable(CJBig2_Module* module, CJBig2_DataStream* stream);
  ~CJBig2_HuffmanCodeTable();
  CJBig2_HuffmanCodeTable(const CJBig2_HuffmanCodeTable&) = delete;
  CJBig2_HuffmanCodeTable& operator=(const CJBig2_HuffmanCodeTable&) = delete;

  CJBig2_Module* module() const { return module_; }
  bool IsOK() const { return valid_ != 0; }
  int32_t HTOOB() const { return HTOOB_; }
  int32_t line_count() const { return line_count_; }
  const int32_t* CODES() const { return CODES_; }
  const int32_t* PREFLEN() const { return PREFLEN_; }
  const int32_t* RANGELEN() const { return RANGELEN_; }
  const int32_t* RANGELOW() const { return RANGELOW_; }

 private:
  bool Reserve(int32_t capacity);

  CJBig2_Module* module_;
  int32_t HTOOB_ = 0;
  int32_t line_count_ = 0;
  int32_t* CODES_ = nullptr;
  int32_t* PREFLEN_ = nullptr;
  int32_t* RANGELEN_ = nullptr;
  int32_t* RANGELOW_ = nullptr;
  int32_t valid_ = 0;
};

// Standard table B.n for n in 1..15, or null for any other n or a failed allocation.
CJBig2_HuffmanCodeTable* JBig2_CreateStandardTable(CJBig2_Module* module, int n);

// Assigns canonical prefix codes to the lengths; false when the temporary arrays cannot be made
// or a length is out of range.
bool JBig2_AssignPrefixCodes(CJBig2_Module* module, const int32_t* preflen, int32_t* codes,
                             int32_t count);

class CJBig2_HuffmanReader {
 public:
  CJBig2_HuffmanReader(CJBig2_Module* module, CJBig2_DataStream* stream)
      : module_(module), stream_(stream) {}
  CJBig2_Module* module() const { return module_; }
  // 0 with the value, 1 for out-of-band, JBIG2_ERROR_END_OF_DATA when the stream runs out or no
  // code matches.
  int Decode(const CJBig2_HuffmanCodeTable* table, int32_t* value);

 private:
  CJBig2_Module* module_;
  CJBig2_DataStream* stream_;
};

// The symbol ID code table of a Huffman-coded text region: symbol_count entries allocated
// through the module, or null.
JBig2HuffmanCode* JBig2_DecodeSymbolIdTable(CJBig2_Module* module, CJBig2_DataStream* stream,
                                            uint32_t symbol_count);

// Standard tables made for one segment, freed with it; user tables are borrowed.
struct JBig2SegmentTables {
  explicit JBig2SegmentTables(CJBig2_Module* module) : module_(module) {}
  ~JBig2SegmentTables() {
    for (CJBig2_HuffmanCodeTable* t : owned) JBig2_Delete(t);
  }
  const CJBig2_HuffmanCodeTable* Standard(int n) {
    CJBig2_HuffmanCodeTable* t = JBig2_CreateStandardTable(module_, n);
    if (t) owned[count++] = t;
    return t;
  }
  CJBig2_Module* module_;
  CJBig2_HuffmanCodeTable* owned[8] = {};
  int count = 0;
};

#endif  // CODEC_JBIG2_JBIG2_HUFFMAN_H_

// Symbol dictionaries and text regions: the decoding procedures in their arithmetic and
// Huffman forms.
#ifndef CODEC_JBIG2_JBIG2_SYMBOL_H_
#define CODEC_JBIG2_JBIG2_SYMBOL_H_

#include <cstdint>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"
#include "codec/jbig2/jbig2_huffman.h"

class CJBig2_DataStream;

class CJBig2_SymbolDictionary {
 public:
  CJBig2_SymbolDictionary(CJBig2_Module* module, uint32_t count);
  ~CJBig2_SymbolDictionary();
  CJBig2_SymbolDictionary(const CJBig2_SymbolDictionary&) = delete;
  CJBig2_SymbolDictionary& operator=(const CJBig2_SymbolDictionary&) = delete;
  CJBig2_Module* module() const { return module_; }
  bool IsOK() const { return count_ == 0 || symbols_ != nullptr; }

  uint32_t count() const { return count_; }
  CJBig2_Bitmap** symbols() const { return symbols_; }
  void set_count(uint32_t count) { count_ = count; }

  int32_t contexts_kept = 0;
  JBig2ArithCtx* generic_contexts = nullptr;
  JBig2ArithCtx* refinement_contexts = nullptr;

 private:
  CJBig2_Module* module_;
  uint32_t count_;
  CJBig2_Bitmap** symbols_ = nullptr;
};

// The arithmetic integer decoders of a text region; the symbol dictionary passes its own on.
struct JBig2TextRegionDecoders {
  CJBig2_IntegerDecoder* IADT;
  CJBig2_IntegerDecoder* IAFS;
  CJBig2_IntegerDecoder* IADS;
  CJBig2_IntegerDecoder* IAIT;
  CJBig2_IntegerDecoder* IARI;
  CJBig2_IntegerDecoder* IARDW;
  CJBig2_IntegerDecoder* IARDH;
  CJBig2_IntegerDecoder* IARDX;
  CJBig2_IntegerDecoder* IARDY;
  CJBig2_SymbolIdDecoder* IAID;
};

class CJBig2_TextRegionProc {
 public:
  explicit CJBig2_TextRegionProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  CJBig2_Bitmap* DecodeHuffman(CJBig2_DataStream* stream, JBig2ArithCtx* refinement_contexts);
  CJBig2_Bitmap* DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* refinement_contexts,
                             const JBig2TextRegionDecoders& decoders);

  bool SBHUFF = false;
  bool SBREFINE = false;
  uint32_t SBW = 0;
  uint32_t SBH = 0;
  uint32_t SBNUMINSTANCES = 0;
  uint32_t SBSTRIPS = 1;
  uint32_t SBNUMSYMS = 0;
  JBig2HuffmanCode* SBSYMCODES = nullptr;
  uint8_t SBSYMCODELEN = 0;
  CJBig2_Bitmap** SBSYMS = nullptr;
  bool SBDEFPIXEL = false;
  JBig2ComposeOp SBCOMBOP = JBIG2_COMPOSE_OR;
  bool TRANSPOSED = false;
  uint8_t REFCORNER = 1;
  int8_t SBDSOFFSET = 0;
  const CJBig2_HuffmanCodeTable* SBHUFFFS = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFDS = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFDT = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFRDW = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFRDH = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFRDX = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFRDY = nullptr;
  const CJBig2_HuffmanCodeTable* SBHUFFRSIZE = nullptr;
  uint8_t SBRTEMPLATE = 0;
  int8_t SBRAT[4] = {};

 private:
  CJBig2_Module* module_;
};

class CJBig2_SymbolDictProc {
 public:
  explicit CJBig2_SymbolDictProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  CJBig2_SymbolDictionary* DecodeArith(CJBig2_MQDecoder* decoder,
                                       JBig2ArithCtx* generic_contexts,
                                       JBig2ArithCtx* refinement_contexts);
  CJBig2_SymbolDictionary* DecodeHuffman(CJBig2_DataStream* stream,
                                         JBig2ArithCtx* generic_contexts,
                                         JBig2ArithCtx* refinement_contexts);

  bool SDHUFF = false;
  bool SDREFAGG = false;
  uint32_t SDNUMINSYMS = 0;
  CJBig2_Bitmap** SDINSYMS = nullptr;
  uint32_t SDNUMNEWSYMS = 0;
  uint32_t SDNUMEXSYMS = 0;
  const CJBig2_HuffmanCodeTable* SDHUFFDH = nullptr;
  const CJBig2_HuffmanCodeTable* SDHUFFDW = nullptr;
  const CJBig2_HuffmanCodeTable* SDHUFFBMSIZE = nullptr;
  const CJBig2_HuffmanCodeTable* SDHUFFAGGINST = nullptr;
  uint8_t SDTEMPLATE = 0;
  int8_t SDAT[8] = {};
  uint8_t SDRTEMPLATE = 0;
  int8_t SDRAT[4] = {};

 private:
  CJBig2_SymbolDictionary* Export(CJBig2_Bitmap** new_symbols, const bool* exported);

  CJBig2_Module* module_;
};

#endif  // CODEC_JBIG2_JBIG2_SYMBOL_H_

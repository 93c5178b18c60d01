// Symbol dictionaries: the decoding procedure in its arithmetic and Huffman forms.
#ifndef CODEC_JBIG2_JBIG2_SYMBOL_H_
#define CODEC_JBIG2_JBIG2_SYMBOL_H_

#include <cstdint>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"
#include "codec/jbig2/jbig2_huffman.h"

class CJBig2_DataStream;

// Coding contexts a dictionary keeps for a later one to start from: a reuser must code with the
// same template, so the template and the number of contexts travel with them.
struct JBig2KeptContexts {
  JBig2ArithCtx* contexts = nullptr;
  uint8_t template_number = 0;
  uint32_t count = 0;
};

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
  JBig2KeptContexts generic_contexts;
  JBig2KeptContexts refinement_contexts;

 private:
  CJBig2_Module* module_;
  uint32_t count_;
  CJBig2_Bitmap** symbols_ = nullptr;
};

class CJBig2_SymbolDictProc {
 public:
  explicit CJBig2_SymbolDictProc(CJBig2_Module* module) : module_(module) {}
  CJBig2_Module* module() const { return module_; }
  CJBig2_SymbolDictionary* DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* generic_contexts,
                                       JBig2ArithCtx* refinement_contexts);
  CJBig2_SymbolDictionary* DecodeHuffman(CJBig2_DataStream* stream, JBig2ArithCtx* generic_contexts,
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
  // The procedure over either form's coding of its values.
  template <typename Coding>
  CJBig2_SymbolDictionary* Decode(Coding* coding);
  CJBig2_SymbolDictionary* Export(CJBig2_Bitmap** new_symbols, const bool* exported);

  CJBig2_Module* module_;
};

#endif  // CODEC_JBIG2_JBIG2_SYMBOL_H_

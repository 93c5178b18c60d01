// Text regions: symbol instances placed on a region by the arithmetic or Huffman procedure, and
// what a symbol dictionary shares with them to decode its aggregate symbols.
#ifndef CODEC_JBIG2_JBIG2_TEXT_REGION_H_
#define CODEC_JBIG2_JBIG2_TEXT_REGION_H_

#include <cstdint>

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_bitmap.h"
#include "codec/jbig2/jbig2_huffman.h"

class CJBig2_DataStream;
class CJBig2_RefinementProc;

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

// The bits a symbol ID needs to tell count symbols apart.
uint8_t JBig2_CodeLengthFor(uint64_t count);

// Owns the integer decoders of an arithmetic dictionary or text region.
struct JBig2IntegerDecoders {
  explicit JBig2IntegerDecoders(CJBig2_Module* module) : module_(module) {
    CJBig2_IntegerDecoder** all[] = {&IADH, &IADW, &IAEX,  &IAAI,  &IADT,  &IAFS, &IADS,
                                     &IAIT, &IARI, &IARDW, &IARDH, &IARDX, &IARDY};
    for (CJBig2_IntegerDecoder** d : all) {
      *d = JBig2_New<CJBig2_IntegerDecoder>(module);
      ok = ok && *d;
    }
  }
  ~JBig2IntegerDecoders() {
    CJBig2_IntegerDecoder* all[] = {IADH, IADW, IAEX,  IAAI,  IADT,  IAFS, IADS,
                                    IAIT, IARI, IARDW, IARDH, IARDX, IARDY};
    for (CJBig2_IntegerDecoder* d : all) JBig2_Delete(d);
    JBig2_Delete(IAID);
  }
  JBig2TextRegionDecoders ForText() const {
    return {IADT, IAFS, IADS, IAIT, IARI, IARDW, IARDH, IARDX, IARDY, IAID};
  }
  CJBig2_Module* module_;
  bool ok = true;
  CJBig2_IntegerDecoder *IADH = nullptr, *IADW = nullptr, *IAEX = nullptr, *IAAI = nullptr,
                        *IADT = nullptr, *IAFS = nullptr, *IADS = nullptr, *IAIT = nullptr,
                        *IARI = nullptr, *IARDW = nullptr, *IARDH = nullptr, *IARDX = nullptr,
                        *IARDY = nullptr;
  CJBig2_SymbolIdDecoder* IAID = nullptr;
};

// The text region an aggregate symbol is decoded as: instances of the input symbols and the new
// ones so far, each possibly refined, ORed top-left onto a blank symbol-sized bitmap.
void JBig2_SetUpAggregate(CJBig2_TextRegionProc* proc, int64_t width, int64_t height,
                          int32_t instances, uint32_t symbol_count, CJBig2_Bitmap** symbols,
                          uint8_t rtemplate, const int8_t* rat);

// A refinement of reference to width x height at offset (dx, dy), as symbol dictionaries and
// text regions set it up: no typical prediction.
void JBig2_SetUpRefinement(CJBig2_RefinementProc* proc, CJBig2_Bitmap* reference, int64_t width,
                           int64_t height, int32_t dx, int32_t dy, uint8_t rtemplate,
                           const int8_t* rat);

// A refinement arithmetic-coded in place inside Huffman-coded data: it starts at the next byte
// and, with the coder's two closing bytes, must take exactly size bytes; otherwise size_error is
// reported and the result is null.
CJBig2_Bitmap* JBig2_DecodeEmbeddedRefinement(CJBig2_RefinementProc* proc,
                                              CJBig2_DataStream* stream, JBig2ArithCtx* contexts,
                                              int64_t size, const char* size_error);

#endif  // CODEC_JBIG2_JBIG2_TEXT_REGION_H_

#include "codec/jbig2/jbig2_symbol.h"

#include <cstring>

#include "codec/jbig2/jbig2_context.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "codec/jbig2/jbig2_result.h"
#include "codec/jbig2/jbig2_text_region.h"

CJBig2_SymbolDictionary::CJBig2_SymbolDictionary(CJBig2_Module* module, uint32_t count)
    : module_(module), count_(count) {
  if (count) symbols_ = JBig2_NewArray<CJBig2_Bitmap*>(module, count);
  if (!symbols_) count_ = 0;
}

CJBig2_SymbolDictionary::~CJBig2_SymbolDictionary() {
  for (uint32_t i = 0; i < count_; ++i) JBig2_Delete(symbols_[i]);
  if (symbols_) module_->JBig2_Free(symbols_);
  if (contexts_kept) {
    if (generic_contexts) module_->JBig2_Free(generic_contexts);
    if (refinement_contexts) module_->JBig2_Free(refinement_contexts);
  }
}

CJBig2_SymbolDictionary* CJBig2_SymbolDictProc::Export(CJBig2_Bitmap** new_symbols,
                                                       const bool* exported) {
  const uint32_t total = SDNUMINSYMS + SDNUMNEWSYMS;
  uint32_t count = 0;
  for (uint32_t i = 0; i < total; ++i) count += exported[i] ? 1 : 0;
  if (count > SDNUMEXSYMS) count = SDNUMEXSYMS;
  CJBig2_SymbolDictionary* dictionary = JBig2_New<CJBig2_SymbolDictionary>(module_, count);
  if (!dictionary || !dictionary->IsOK()) {
    JBig2_Delete(dictionary);
    return nullptr;
  }
  uint32_t j = 0;
  for (uint32_t i = 0; i < total; ++i) {
    if (!exported[i] || j >= count) continue;
    if (i < SDNUMINSYMS) {
      if (SDINSYMS[i]) dictionary->symbols()[j] = JBig2_New<CJBig2_Bitmap>(module_, *SDINSYMS[i]);
    } else {
      // Moved: the caller's array no longer owns it.
      dictionary->symbols()[j] = new_symbols[i - SDNUMINSYMS];
      new_symbols[i - SDNUMINSYMS] = nullptr;
    }
    ++j;
  }
  return dictionary;
}

CJBig2_SymbolDictionary* CJBig2_SymbolDictProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                                            JBig2ArithCtx* generic_contexts,
                                                            JBig2ArithCtx* refinement_contexts) {
  static const char kShort[] = "symbol dictionary decoding procedure (arith): too short.";
  const uint32_t total = SDNUMINSYMS + SDNUMNEWSYMS;
  JBig2IntegerDecoders decoders(module_);
  decoders.IAID = JBig2_New<CJBig2_SymbolIdDecoder>(module_, JBig2_CodeLengthFor(total));
  CJBig2_Bitmap** new_symbols =
      SDNUMNEWSYMS ? JBig2_NewArray<CJBig2_Bitmap*>(module_, SDNUMNEWSYMS) : nullptr;
  bool* exported = JBig2_NewArray<bool>(module_, total ? total : 1);
  uint32_t NSYMSDECODED = 0;
  auto cleanup = [&]() {
    for (uint32_t i = 0; i < NSYMSDECODED && new_symbols; ++i) JBig2_Delete(new_symbols[i]);
    if (new_symbols) module_->JBig2_Free(new_symbols);
    if (exported) module_->JBig2_Free(exported);
  };
  auto fail = [&](const char* text) -> CJBig2_SymbolDictionary* {
    if (text) module_->JBig2_Error(text);
    cleanup();
    return nullptr;
  };
  if (!decoders.ok || !decoders.IAID || !exported || (SDNUMNEWSYMS && !new_symbols)) {
    return fail(nullptr);
  }
  // Aggregate symbols may refer to input symbols and the new ones decoded so far.
  CJBig2_Bitmap** all_symbols = JBig2_NewArray<CJBig2_Bitmap*>(module_, total ? total : 1);
  if (!all_symbols) return fail(nullptr);
  for (uint32_t i = 0; i < SDNUMINSYMS; ++i) all_symbols[i] = SDINSYMS[i];
  auto fail_all = [&](const char* text) {
    module_->JBig2_Free(all_symbols);
    return fail(text);
  };
  int64_t HCHEIGHT = 0;
  // The arithmetic decoder never runs dry (past the data it reads 0xFF), so height classes
  // without symbols could follow one another for ever; there are no more heights than this.
  uint32_t empty_classes_left = 0x10000;
  uint32_t decoded_before = 0;
  while (NSYMSDECODED < SDNUMNEWSYMS) {
    if (NSYMSDECODED == decoded_before && empty_classes_left-- == 0) return fail_all(kShort);
    decoded_before = NSYMSDECODED;
    int32_t HCDH;
    if (decoders.IADH->Decode(decoder, &HCDH) != 0) return fail_all(kShort);
    HCHEIGHT += HCDH;
    if (HCHEIGHT < 0 || HCHEIGHT > 0xFFFF) {
      return fail_all("symbol dictionary decoding procedure (arith): invalid HCHEIGHT value.");
    }
    int64_t SYMWIDTH = 0;
    while (true) {
      int32_t DW;
      if (decoders.IADW->Decode(decoder, &DW) != 0) break;
      if (NSYMSDECODED >= SDNUMNEWSYMS) {
        return fail_all(
            "symbol dictionary decoding procedure (arith): NSYMSDECODED >= SDNUMNEWSYMS.");
      }
      SYMWIDTH += DW;
      if (SYMWIDTH < 0 || SYMWIDTH > 0xFFFF) {
        return fail_all("symbol dictionary decoding procedure (arith): invalid SYMWIDTH value.");
      }
      CJBig2_Bitmap* symbol = nullptr;
      if (HCHEIGHT != 0 && SYMWIDTH != 0) {
        if (!SDREFAGG) {
          CJBig2_GenericProc proc(module_);
          proc.GBW = static_cast<uint32_t>(SYMWIDTH);
          proc.GBH = static_cast<uint32_t>(HCHEIGHT);
          proc.GBTEMPLATE = SDTEMPLATE;
          for (int i = 0; i < 8; ++i) proc.GBAT[i] = SDAT[i];
          symbol = proc.DecodeArith(decoder, generic_contexts);
          if (!symbol) return fail_all(nullptr);
        } else {
          int32_t REFAGGNINST;
          if (decoders.IAAI->Decode(decoder, &REFAGGNINST) != 0) return fail_all(kShort);
          if (REFAGGNINST == 1) {
            uint32_t ID;
            int32_t RDX, RDY;
            if (decoders.IAID->Decode(decoder, &ID) != 0 ||
                decoders.IARDX->Decode(decoder, &RDX) != 0 ||
                decoders.IARDY->Decode(decoder, &RDY) != 0) {
              return fail_all(kShort);
            }
            if (ID >= SDNUMINSYMS + NSYMSDECODED) {
              module_->JBig2_Error(
                  "symbol dictionary decoding procedure (arith): refinement references unknown "
                  "symbol %d",
                  ID);
              return fail_all(nullptr);
            }
            CJBig2_Bitmap* reference = all_symbols[ID];
            if (!reference) return fail_all(nullptr);
            CJBig2_RefinementProc proc(module_);
            proc.GRW = static_cast<int32_t>(SYMWIDTH);
            proc.GRH = static_cast<int32_t>(HCHEIGHT);
            proc.GRTEMPLATE = SDRTEMPLATE;
            proc.GRREFERENCE = reference;
            proc.GRREFERENCEDX = RDX;
            proc.GRREFERENCEDY = RDY;
            std::memcpy(proc.GRAT, SDRAT, sizeof(SDRAT));
            symbol = proc.Decode(decoder, refinement_contexts);
          } else {
            CJBig2_TextRegionProc proc(module_);
            proc.SBHUFF = false;
            JBig2_SetUpAggregate(&proc, SYMWIDTH, HCHEIGHT, REFAGGNINST, SDNUMINSYMS + NSYMSDECODED,
                                 all_symbols, SDRTEMPLATE, SDRAT);
            proc.SBSYMCODELEN = JBig2_CodeLengthFor(total);
            symbol = proc.DecodeArith(decoder, refinement_contexts, decoders.ForText());
            // The region stops after its last instance, but the coder still closed that strip
            // with an out-of-band S delta, which moves the decoder's state on.
            int32_t DS;
            if (symbol && decoders.IADS->Decode(decoder, &DS) != 1) {
              JBig2_Delete(symbol);
              return fail_all(kShort);
            }
          }
          if (!symbol) return fail_all(nullptr);
        }
      }
      new_symbols[NSYMSDECODED] = symbol;
      all_symbols[SDNUMINSYMS + NSYMSDECODED] = symbol;
      ++NSYMSDECODED;
    }
  }
  module_->JBig2_Free(all_symbols);
  // Export flags: alternating runs, starting with "not exported".
  uint32_t EXINDEX = 0;
  bool CUREXFLAG = false;
  // Zero-length runs are legal but a stream of them would never end.
  uint64_t runs_left = uint64_t{total} * 2 + 2;
  while (EXINDEX < total) {
    int32_t EXRUNLENGTH;
    if (decoders.IAEX->Decode(decoder, &EXRUNLENGTH) != 0 || runs_left-- == 0) return fail(kShort);
    if (EXRUNLENGTH < 0 || static_cast<uint64_t>(EXINDEX) + EXRUNLENGTH > total) {
      return fail("symbol dictionary decoding procedure (arith): Invalid EXRUNLENGTH value.");
    }
    for (int32_t i = 0; i < EXRUNLENGTH; ++i) exported[EXINDEX++] = CUREXFLAG;
    CUREXFLAG = !CUREXFLAG;
  }
  CJBig2_SymbolDictionary* dictionary = Export(new_symbols, exported);
  cleanup();
  return dictionary;
}

CJBig2_SymbolDictionary* CJBig2_SymbolDictProc::DecodeHuffman(CJBig2_DataStream* stream,
                                                              JBig2ArithCtx*,
                                                              JBig2ArithCtx* refinement_contexts) {
  static const char kShort[] = "symbol dictionary decoding procedure (huffman): too short.";
  const uint32_t total = SDNUMINSYMS + SDNUMNEWSYMS;
  CJBig2_HuffmanReader reader(module_, stream);
  CJBig2_Bitmap** new_symbols =
      SDNUMNEWSYMS ? JBig2_NewArray<CJBig2_Bitmap*>(module_, SDNUMNEWSYMS) : nullptr;
  uint32_t* widths = SDNUMNEWSYMS ? JBig2_NewArray<uint32_t>(module_, SDNUMNEWSYMS) : nullptr;
  bool* exported = JBig2_NewArray<bool>(module_, total ? total : 1);
  CJBig2_HuffmanCodeTable* b1 = JBig2_CreateStandardTable(module_, 1);
  CJBig2_HuffmanCodeTable* b15 = JBig2_CreateStandardTable(module_, 15);
  // Refinements and aggregates see the input symbols followed by the new ones decoded so far;
  // their symbol IDs are codes of this many fixed bits.
  const uint8_t code_length = total <= 2 ? 1 : JBig2_CodeLengthFor(total);
  CJBig2_Bitmap** all_symbols = nullptr;
  JBig2HuffmanCode* symbol_codes = nullptr;
  CJBig2_HuffmanCodeTable *b6 = nullptr, *b8 = nullptr, *b11 = nullptr;
  if (SDREFAGG) {
    all_symbols = JBig2_NewArray<CJBig2_Bitmap*>(module_, total ? total : 1);
    symbol_codes = JBig2_NewArray<JBig2HuffmanCode>(module_, total ? total : 1);
    b6 = JBig2_CreateStandardTable(module_, 6);
    b8 = JBig2_CreateStandardTable(module_, 8);
    b11 = JBig2_CreateStandardTable(module_, 11);
  }
  uint32_t NSYMSDECODED = 0;
  auto cleanup = [&]() {
    for (uint32_t i = 0; i < NSYMSDECODED && new_symbols; ++i) JBig2_Delete(new_symbols[i]);
    if (new_symbols) module_->JBig2_Free(new_symbols);
    if (widths) module_->JBig2_Free(widths);
    if (exported) module_->JBig2_Free(exported);
    if (all_symbols) module_->JBig2_Free(all_symbols);
    if (symbol_codes) module_->JBig2_Free(symbol_codes);
    JBig2_Delete(b1);
    JBig2_Delete(b6);
    JBig2_Delete(b8);
    JBig2_Delete(b11);
    JBig2_Delete(b15);
  };
  auto fail = [&](const char* text) -> CJBig2_SymbolDictionary* {
    if (text) module_->JBig2_Error(text);
    cleanup();
    return nullptr;
  };
  if (!exported || !b1 || !b15 || (SDNUMNEWSYMS && (!new_symbols || !widths))) return fail(nullptr);
  if (SDREFAGG) {
    if (!all_symbols || !symbol_codes || !b6 || !b8 || !b11) return fail(nullptr);
    for (uint32_t i = 0; i < SDNUMINSYMS; ++i) all_symbols[i] = SDINSYMS[i];
    for (uint32_t i = 0; i < total; ++i) {
      symbol_codes[i].codelen = code_length;
      symbol_codes[i].code = static_cast<int32_t>(i);
    }
  }
  int64_t HCHEIGHT = 0;
  while (NSYMSDECODED < SDNUMNEWSYMS) {
    int32_t HCDH;
    if (reader.Decode(SDHUFFDH, &HCDH) != 0) return fail(kShort);
    HCHEIGHT += HCDH;
    if (HCHEIGHT < 0 || HCHEIGHT > 0xFFFF) {
      return fail("symbol dictionary decoding procedure (huffman): invalid HCHEIGHT value.");
    }
    int64_t SYMWIDTH = 0;
    int64_t TOTWIDTH = 0;
    const uint32_t HCFIRSTSYM = NSYMSDECODED;
    while (true) {
      int32_t DW;
      int result = reader.Decode(SDHUFFDW, &DW);
      if (result == 1) break;
      if (result != 0) return fail(kShort);
      if (NSYMSDECODED >= SDNUMNEWSYMS) {
        return fail(
            "symbol dictionary decoding procedure (huffman): NSYMSDECODED >= SDNUMNEWSYMS.");
      }
      SYMWIDTH += DW;
      if (SYMWIDTH < 0 || SYMWIDTH > 0xFFFF) {
        return fail("symbol dictionary decoding procedure (huffman): invalid SYMWIDTH value.");
      }
      TOTWIDTH += SYMWIDTH;
      if (!SDREFAGG) {
        widths[NSYMSDECODED] = static_cast<uint32_t>(SYMWIDTH);
        new_symbols[NSYMSDECODED++] = nullptr;
        continue;
      }
      CJBig2_Bitmap* symbol = nullptr;
      int32_t REFAGGNINST;
      if (reader.Decode(SDHUFFAGGINST, &REFAGGNINST) != 0) return fail(kShort);
      if (REFAGGNINST <= 0) return fail(kShort);
      if (REFAGGNINST > 1) {
        if (HCHEIGHT == 0 || SYMWIDTH == 0) return fail(nullptr);
        // The aggregate is a Huffman text region over the input symbols and the new ones so far,
        // coded with fixed tables and fixed-length symbol IDs.
        CJBig2_TextRegionProc proc(module_);
        proc.SBHUFF = true;
        JBig2_SetUpAggregate(&proc, SYMWIDTH, HCHEIGHT, REFAGGNINST, SDNUMINSYMS + NSYMSDECODED,
                             all_symbols, SDRTEMPLATE, SDRAT);
        proc.SBSYMCODES = symbol_codes;
        proc.SBHUFFFS = b6;
        proc.SBHUFFDS = b8;
        proc.SBHUFFDT = b11;
        proc.SBHUFFRDW = b15;
        proc.SBHUFFRDH = b15;
        proc.SBHUFFRDX = b15;
        proc.SBHUFFRDY = b15;
        proc.SBHUFFRSIZE = b1;
        symbol = proc.DecodeHuffman(stream, refinement_contexts);
        if (!symbol) return fail(nullptr);
        // The region stops after its last instance, but the coder still closed that strip with an
        // out-of-band S delta; the next symbol's width follows it.
        int32_t DS;
        if (reader.Decode(b8, &DS) != 1) {
          JBig2_Delete(symbol);
          return fail(kShort);
        }
        all_symbols[SDNUMINSYMS + NSYMSDECODED] = symbol;
        new_symbols[NSYMSDECODED++] = symbol;
        continue;
      }
      uint32_t ID;
      int32_t RDX, RDY, BMSIZE;
      if (stream->ReadBits(code_length, &ID) != 0 || reader.Decode(b15, &RDX) != 0 ||
          reader.Decode(b15, &RDY) != 0 || reader.Decode(b1, &BMSIZE) != 0) {
        return fail(kShort);
      }
      stream->AlignByte();
      if (ID >= SDNUMINSYMS + NSYMSDECODED) return fail(kShort);
      CJBig2_Bitmap* reference = all_symbols[ID];
      if (!reference || HCHEIGHT == 0 || SYMWIDTH == 0) return fail(nullptr);
      uint32_t start = stream->byte_position();
      CJBig2_RefinementProc proc(module_);
      proc.GRW = static_cast<int32_t>(SYMWIDTH);
      proc.GRH = static_cast<int32_t>(HCHEIGHT);
      proc.GRTEMPLATE = SDRTEMPLATE;
      proc.GRREFERENCE = reference;
      proc.GRREFERENCEDX = RDX;
      proc.GRREFERENCEDY = RDY;
      std::memcpy(proc.GRAT, SDRAT, sizeof(SDRAT));
      CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(module_, stream);
      symbol = decoder ? proc.Decode(decoder, refinement_contexts) : nullptr;
      JBig2_Delete(decoder);
      if (!symbol) return fail(nullptr);
      stream->AlignByte();
      stream->Skip(2);
      if (static_cast<int64_t>(stream->byte_position()) - start != BMSIZE) {
        JBig2_Delete(symbol);
        return fail(
            "symbol dictionary decoding procedure (huffman):bytes processed by generic refinement "
            "region decoding procedure doesn't equal SBHUFFRSIZE.");
      }
      all_symbols[SDNUMINSYMS + NSYMSDECODED] = symbol;
      new_symbols[NSYMSDECODED++] = symbol;
    }
    if (SDREFAGG) continue;
    int32_t BMSIZE;
    if (reader.Decode(SDHUFFBMSIZE, &BMSIZE) != 0 || BMSIZE < 0) return fail(kShort);
    stream->AlignByte();
    if (HCHEIGHT == 0 || TOTWIDTH == 0) continue;
    if (TOTWIDTH > 0x7FFFFFFF) return fail(kShort);
    CJBig2_Bitmap* collective = nullptr;
    if (BMSIZE == 0) {
      uint32_t row_bytes = static_cast<uint32_t>((TOTWIDTH + 7) / 8);
      if (static_cast<uint64_t>(row_bytes) * HCHEIGHT > stream->BytesLeft()) return fail(kShort);
      collective = JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(TOTWIDTH),
                                            static_cast<int32_t>(HCHEIGHT));
      if (!collective || !collective->HasRows()) {
        JBig2_Delete(collective);
        return fail(nullptr);
      }
      for (int32_t y = 0; y < HCHEIGHT; ++y) {
        uint8_t* row = collective->rows() + static_cast<size_t>(y) * collective->stride();
        std::memcpy(row, stream->Pointer(), row_bytes);
        stream->Skip(row_bytes);
      }
    } else {
      // BMSIZE bounds the MMR data: an end-of-block code or padding after the rows is skipped.
      if (static_cast<uint32_t>(BMSIZE) > stream->BytesLeft()) return fail(kShort);
      const uint32_t end = stream->byte_position() + static_cast<uint32_t>(BMSIZE);
      CJBig2_GenericProc proc(module_);
      proc.MMR = 1;
      proc.GBW = static_cast<uint32_t>(TOTWIDTH);
      proc.GBH = static_cast<uint32_t>(HCHEIGHT);
      proc.DecodeMMR(&collective, stream, nullptr);
      if (!collective) return fail(nullptr);
      stream->SetPosition(end);
    }
    int32_t x = 0;
    for (uint32_t i = HCFIRSTSYM; i < NSYMSDECODED; ++i) {
      new_symbols[i] = widths[i] ? collective->SubImage(x, 0, static_cast<int32_t>(widths[i]),
                                                        static_cast<int32_t>(HCHEIGHT))
                                 : nullptr;
      x += static_cast<int32_t>(widths[i]);
    }
    JBig2_Delete(collective);
  }
  uint32_t EXINDEX = 0;
  bool CUREXFLAG = false;
  uint64_t runs_left = uint64_t{total} * 2 + 2;
  while (EXINDEX < total) {
    int32_t EXRUNLENGTH;
    if (reader.Decode(b1, &EXRUNLENGTH) != 0 || runs_left-- == 0) return fail(kShort);
    if (EXRUNLENGTH < 0 || static_cast<uint64_t>(EXINDEX) + EXRUNLENGTH > total) {
      return fail("symbol dictionary decoding procedure (arith): Invalid EXRUNLENGTH value.");
    }
    for (int32_t i = 0; i < EXRUNLENGTH; ++i) exported[EXINDEX++] = CUREXFLAG;
    CUREXFLAG = !CUREXFLAG;
  }
  CJBig2_SymbolDictionary* dictionary = Export(new_symbols, exported);
  cleanup();
  return dictionary;
}

int32_t CJBig2_DecodeContext::GatherReferredSymbols(CJBig2_SegmentRecord* segment,
                                                    const char* missing_error,
                                                    CJBig2_Bitmap*** symbols, uint32_t* count,
                                                    CJBig2_SymbolDictionary** last) {
  *symbols = nullptr;
  *count = 0;
  if (last) *last = nullptr;
  uint64_t total = 0;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    CJBig2_SegmentRecord* found = FindSegmentByNumber(segment->referred_numbers[i]);
    if (!found) {
      module_->JBig2_Error("%s", missing_error);
      return JBIG2_ERROR_DATA;
    }
    if (found->type() == 0 && found->result) {
      auto* dictionary = static_cast<CJBig2_SymbolDictionary*>(found->result);
      total += dictionary->count();
      if (last) *last = dictionary;
    }
  }
  // Each dictionary holds at most 0xFFFF symbols and a segment at most 64 references.
  *count = static_cast<uint32_t>(total);
  if (*count == 0) return JBIG2_SUCCESS;
  CJBig2_Bitmap** gathered = JBig2_NewArray<CJBig2_Bitmap*>(module_, *count);
  if (!gathered) return JBIG2_ERROR_FAILED;
  uint32_t n = 0;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    CJBig2_SegmentRecord* found = FindSegmentByNumber(segment->referred_numbers[i]);
    if (found->type() != 0 || !found->result) continue;
    auto* dictionary = static_cast<CJBig2_SymbolDictionary*>(found->result);
    for (uint32_t k = 0; k < dictionary->count(); ++k) gathered[n++] = dictionary->symbols()[k];
  }
  *symbols = gathered;
  return JBIG2_SUCCESS;
}

int32_t CJBig2_DecodeContext::ParseSymbolDict(CJBig2_SegmentRecord* segment) {
  static const char kShortHeader[] = "symbol dictionary segment : data header too short.";
  uint16_t flags;
  if (stream_->Read16(&flags) != 0) {
    module_->JBig2_Error(kShortHeader);
    return JBIG2_ERROR_TOO_SHORT;
  }
  CJBig2_SymbolDictProc proc(module_);
  proc.SDHUFF = flags & 1;
  proc.SDREFAGG = (flags >> 1) & 1;
  const uint32_t huff_dh = (flags >> 2) & 3;
  const uint32_t huff_dw = (flags >> 4) & 3;
  const uint32_t huff_bmsize = (flags >> 6) & 1;
  const uint32_t huff_agginst = (flags >> 7) & 1;
  const bool context_used = (flags >> 8) & 1;
  const bool context_retained = (flags >> 9) & 1;
  proc.SDTEMPLATE = (flags >> 10) & 3;
  proc.SDRTEMPLATE = (flags >> 12) & 3;
  auto read_bytes = [&](int8_t* into, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t v;
      if (stream_->Read8(&v) != 0) return false;
      into[i] = static_cast<int8_t>(v);
    }
    return true;
  };
  if ((!proc.SDHUFF && !read_bytes(proc.SDAT, proc.SDTEMPLATE == 0 ? 8 : 2)) ||
      (proc.SDREFAGG && proc.SDRTEMPLATE == 0 && !read_bytes(proc.SDRAT, 4)) ||
      stream_->Read32(&proc.SDNUMEXSYMS) != 0 || stream_->Read32(&proc.SDNUMNEWSYMS) != 0) {
    module_->JBig2_Error(kShortHeader);
    return JBIG2_ERROR_TOO_SHORT;
  }
  if (proc.SDNUMEXSYMS > 0xFFFF || proc.SDNUMNEWSYMS > 0xFFFF) {
    module_->JBig2_Error("symbol dictionary segment : too many export/new symbols.");
    return JBIG2_ERROR_TOO_MANY;
  }
  CJBig2_SymbolDictionary* last_dictionary = nullptr;
  CJBig2_Bitmap** inputs = nullptr;
  int32_t gathered =
      GatherReferredSymbols(segment, "symbol dictionary segment : can't find refered to segments",
                            &inputs, &proc.SDNUMINSYMS, &last_dictionary);
  if (gathered != 0) return gathered;
  proc.SDINSYMS = inputs;
  JBig2SegmentTables tables(module_);
  int32_t result = 0;
  JBig2ArithCtx* generic_contexts = nullptr;
  JBig2ArithCtx* refinement_contexts = nullptr;
  CJBig2_SymbolDictionary* dictionary = nullptr;
  do {
    if (proc.SDHUFF) {
      if (huff_dh == 2 || huff_dw == 2) {
        module_->JBig2_Error(
            "symbol dictionary segment : SDHUFFDH=2 or SDHUFFDW=2 is not permitted.");
        result = JBIG2_ERROR_DATA;
        break;
      }
      int32_t user_index = 0;
      auto user_table = [&](const char* name) -> const CJBig2_HuffmanCodeTable* {
        CJBig2_SegmentRecord* found = FindReferredSegmentByTypeAndIndex(segment, 53, user_index++);
        if (!found || !found->result) {
          module_->JBig2_Error("symbol dictionary segment : %s can't find user supplied table.",
                               name);
          return nullptr;
        }
        return static_cast<CJBig2_HuffmanCodeTable*>(found->result);
      };
      proc.SDHUFFDH = huff_dh == 0   ? tables.Standard(4)
                      : huff_dh == 1 ? tables.Standard(5)
                                     : user_table("SDHUFFDH");
      if (!proc.SDHUFFDH) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      proc.SDHUFFDW = huff_dw == 0   ? tables.Standard(2)
                      : huff_dw == 1 ? tables.Standard(3)
                                     : user_table("SDHUFFDW");
      if (!proc.SDHUFFDW) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      proc.SDHUFFBMSIZE = huff_bmsize == 0 ? tables.Standard(1) : user_table("SDHUFFBMSIZE");
      if (!proc.SDHUFFBMSIZE) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      if (proc.SDREFAGG) {
        proc.SDHUFFAGGINST = huff_agginst == 0 ? tables.Standard(1) : user_table("SDHUFFAGGINST");
        if (!proc.SDHUFFAGGINST) {
          result = JBIG2_ERROR_DATA;
          break;
        }
      }
    }
    const uint32_t generic_count = JBig2_GenericContextCount(proc.SDTEMPLATE);
    const uint32_t refinement_count = JBig2_RefinementContextCount(proc.SDRTEMPLATE);
    const bool reuse = context_used && last_dictionary && last_dictionary->contexts_kept;
    if (!proc.SDHUFF) {
      generic_contexts = JBig2_NewArray<JBig2ArithCtx>(module_, generic_count);
      if (!generic_contexts) {
        result = JBIG2_ERROR_FAILED;
        break;
      }
      if (reuse && last_dictionary->generic_contexts) {
        std::memcpy(generic_contexts, last_dictionary->generic_contexts,
                    sizeof(JBig2ArithCtx) * generic_count);
      }
    }
    if (proc.SDREFAGG) {
      refinement_contexts = JBig2_NewArray<JBig2ArithCtx>(module_, refinement_count);
      if (!refinement_contexts) {
        result = JBIG2_ERROR_FAILED;
        break;
      }
      if (reuse && last_dictionary->refinement_contexts) {
        std::memcpy(refinement_contexts, last_dictionary->refinement_contexts,
                    sizeof(JBig2ArithCtx) * refinement_count);
      }
    }
    segment->result_kind = JBIG2_SYMBOL_DICT_POINTER;
    if (!proc.SDHUFF) {
      CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(module_, stream_);
      if (!decoder) {
        result = JBIG2_ERROR_FAILED;
        break;
      }
      dictionary = proc.DecodeArith(decoder, generic_contexts, refinement_contexts);
      JBig2_Delete(decoder);
      if (!dictionary) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      stream_->AlignByte();
      stream_->Skip(2);
    } else {
      dictionary = proc.DecodeHuffman(stream_, generic_contexts, refinement_contexts);
      if (!dictionary) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      stream_->AlignByte();
    }
    if (context_retained) {
      dictionary->contexts_kept = 1;
      dictionary->generic_contexts = generic_contexts;
      dictionary->refinement_contexts = refinement_contexts;
      generic_contexts = refinement_contexts = nullptr;
    }
    segment->result = dictionary;
  } while (false);
  if (generic_contexts) module_->JBig2_Free(generic_contexts);
  if (refinement_contexts) module_->JBig2_Free(refinement_contexts);
  if (inputs) module_->JBig2_Free(inputs);
  return result;
}

/*
 * Decodes symbol dictionary segments. ParseSymbolDict reads the segment header, gathers the
 * symbols of referred dictionaries as inputs, picks Huffman tables and coding contexts, then runs
 * the procedure in the arithmetic or Huffman form. Both forms share one template, Decode, which
 * drives DecodeHeightClasses and then DecodeExportFlags through a Coding object (ArithSymbolCoding
 * or HuffmanSymbolCoding) that supplies each value and each symbol bitmap. NewSymbols owns the
 * bitmaps decoded so far and keeps the table of input-then-new symbols that refinements and
 * aggregates index. Export then copies the exported input symbols and moves the exported new
 * symbols into a fresh CJBig2_SymbolDictionary, which may also take over the coding contexts for a
 * later dictionary to reuse.
 */
#include "codec/jbig2/jbig2_symbol.h"

#include <cstring>

#include "codec/jbig2/jbig2_context.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "codec/jbig2/jbig2_result.h"
#include "codec/jbig2/jbig2_text_region.h"

// A failed allocation leaves count_ at 0, so the destructor's loop never reads through the null
// array.
CJBig2_SymbolDictionary::CJBig2_SymbolDictionary(CJBig2_Module* module, uint32_t count)
    : module_(module), count_(count) {
  if (count) symbols_ = JBig2_NewArray<CJBig2_Bitmap*>(module, count);
  if (!symbols_) count_ = 0;
}

CJBig2_SymbolDictionary::~CJBig2_SymbolDictionary() {
  // The dictionary owns every bitmap in its array, both the moved new symbols and the copies of
  // input symbols.
  for (uint32_t i = 0; i < count_; ++i) JBig2_Delete(symbols_[i]);
  if (symbols_) module_->JBig2_Free(symbols_);
  // Contexts are freed here only after SymbolDictContexts::HandTo gave them to this dictionary;
  // otherwise the SymbolDictContexts that made them frees them.
  if (contexts_kept) {
    if (generic_contexts.contexts) module_->JBig2_Free(generic_contexts.contexts);
    if (refinement_contexts.contexts) module_->JBig2_Free(refinement_contexts.contexts);
  }
}

// Builds the exported dictionary in index order: input symbols (indices below SDNUMINSYMS) come
// first and are copied, and new symbols follow and are moved out of new_symbols. The number of set
// flags is capped at SDNUMEXSYMS, and flags past the cap are skipped. Example: with 3 inputs, 2
// new symbols, flags {0,1,0,1,1} and SDNUMEXSYMS 2, count 3 is capped to 2. symbols()[0] becomes a
// copy of input 1, symbols()[1] takes new symbol 0, and new symbol 1 stays in new_symbols.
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
      // A null input leaves its slot null but still takes a place, so the symbols after it keep
      // their positions.
      if (SDINSYMS[i]) dictionary->symbols()[j] = JBig2_New<CJBig2_Bitmap>(module_, *SDINSYMS[i]);
    } else {
      // Moved: the caller's array no longer owns it.
      dictionary->symbols()[j] = new_symbols[i - SDNUMINSYMS];
      // NewSymbols' destructor deletes the first decoded() entries of this array, so the null
      // keeps it from deleting a bitmap the dictionary now holds.
      new_symbols[i - SDNUMINSYMS] = nullptr;
    }
    ++j;
  }
  return dictionary;
}

namespace {

// The texts of one form's failures.
struct SymbolDictTexts {
  // Reported when a value can't be decoded.
  const char* too_short;
  // Reported when the running height class height leaves 0..0xFFFF.
  const char* invalid_height;
  // Reported when the running symbol width leaves 0..0xFFFF.
  const char* invalid_width;
  // Reported when a width arrives after all SDNUMNEWSYMS symbols have been decoded.
  const char* too_many;
};

// The new symbols of a dictionary, owned until they are exported, and the input symbols followed
// by the new ones decoded so far, which refinements and aggregates refer to.
class NewSymbols {
 public:
  // known_ gets at least one slot so that a dictionary with no symbols still allocates. ok_
  // requires owned_ only when new symbols are expected.
  explicit NewSymbols(const CJBig2_SymbolDictProc& proc)
      : module_(proc.module()), inputs_(proc.SDNUMINSYMS) {
    const uint32_t total = proc.SDNUMINSYMS + proc.SDNUMNEWSYMS;
    if (proc.SDNUMNEWSYMS) owned_ = JBig2_NewArray<CJBig2_Bitmap*>(module_, proc.SDNUMNEWSYMS);
    known_ = JBig2_NewArray<CJBig2_Bitmap*>(module_, total ? total : 1);
    ok_ = known_ && (proc.SDNUMNEWSYMS == 0 || owned_);
    // Input symbols are copied by pointer only and are never deleted here.
    for (uint32_t i = 0; known_ && i < inputs_; ++i) known_[i] = proc.SDINSYMS[i];
  }
  ~NewSymbols() {
    // Only the decoded_ entries that were filled are deleted; Export nulls the ones it moved.
    for (uint32_t i = 0; i < decoded_ && owned_; ++i) JBig2_Delete(owned_[i]);
    if (owned_) module_->JBig2_Free(owned_);
    if (known_) module_->JBig2_Free(known_);
  }
  NewSymbols(const NewSymbols&) = delete;
  NewSymbols& operator=(const NewSymbols&) = delete;

  bool ok() const { return ok_; }
  // NSYMSDECODED.
  uint32_t decoded() const { return decoded_; }
  // SDNUMINSYMS + NSYMSDECODED: how many symbols a refinement or an aggregate may use.
  uint32_t known() const { return inputs_ + decoded_; }
  CJBig2_Bitmap** known_symbols() const { return known_; }
  CJBig2_Bitmap** owned() const { return owned_; }
  // Appends at index decoded_. The same pointer lands in known_ right after the inputs, so the
  // next refinement or aggregate can refer to it. The caller must first check that decoded_ is
  // below SDNUMNEWSYMS.
  void Add(CJBig2_Bitmap* symbol) { Set(decoded_++, symbol); }
  // Fills in a symbol added empty, as a Huffman height class's are before its collective bitmap.
  void Set(uint32_t index, CJBig2_Bitmap* symbol) {
    // index counts from the first new symbol, not from the first input.
    owned_[index] = symbol;
    known_[inputs_ + index] = symbol;
  }

 private:
  CJBig2_Module* module_;
  // Offset in known_ where the new symbols start.
  uint32_t inputs_;
  uint32_t decoded_ = 0;
  bool ok_ = false;
  // Indexed by new-symbol number, with SDNUMNEWSYMS slots.
  CJBig2_Bitmap** owned_ = nullptr;
  // Inputs followed by new symbols, with SDNUMINSYMS + SDNUMNEWSYMS slots (at least 1).
  CJBig2_Bitmap** known_ = nullptr;
};

// How the arithmetic form codes each value. A step that fails reports its own failure.
class ArithSymbolCoding {
 public:
  static constexpr SymbolDictTexts kTexts = {
      "symbol dictionary decoding procedure (arith): too short.",
      "symbol dictionary decoding procedure (arith): invalid HCHEIGHT value.",
      "symbol dictionary decoding procedure (arith): invalid SYMWIDTH value.",
      "symbol dictionary decoding procedure (arith): NSYMSDECODED >= SDNUMNEWSYMS."};
  // The arithmetic decoder never runs dry (past the data it reads 0xFF), so height classes
  // without symbols could follow one another for ever.
  static constexpr bool kBoundEmptyClasses = true;

  ArithSymbolCoding(const CJBig2_SymbolDictProc& proc, CJBig2_MQDecoder* decoder,
                    JBig2ArithCtx* generic_contexts, JBig2ArithCtx* refinement_contexts)
      : proc_(proc),
        module_(proc.module()),
        decoder_(decoder),
        generic_contexts_(generic_contexts),
        refinement_contexts_(refinement_contexts),
        decoders_(proc.module()) {
    // IAID's symbol codes are SymbolCodeLength() bits wide, covering every input and new symbol
    // number.
    decoders_.IAID = JBig2_New<CJBig2_SymbolIdDecoder>(module_, SymbolCodeLength());
  }
  // Decode checks this before any value is read, so a failed allocation of the integer decoders or
  // IAID returns null before the coder is touched.
  bool Ready() const { return decoders_.ok && decoders_.IAID; }
  bool HeightDelta(int32_t* value) { return decoders_.IADH->Decode(decoder_, value) == 0; }
  // 0 with the value, 1 at the out-of-band value that ends the height class.
  int WidthDelta(int32_t* value) { return decoders_.IADW->Decode(decoder_, value) != 0 ? 1 : 0; }
  bool ExportRun(int32_t* value) { return decoders_.IAEX->Decode(decoder_, value) == 0; }

  // The next symbol of a height class, null for an empty one.
  bool DecodeSymbol(const NewSymbols& symbols, int64_t width, int64_t height,
                    CJBig2_Bitmap** symbol) {
    *symbol = nullptr;
    // A zero width or height gives an empty symbol without reading anything from the coder.
    if (height == 0 || width == 0) return true;
    // Without refinement or aggregation, every symbol is a generic region.
    if (!proc_.SDREFAGG) return DecodeGeneric(width, height, symbol);
    int32_t REFAGGNINST;
    if (decoders_.IAAI->Decode(decoder_, &REFAGGNINST) != 0) return Short();
    // One instance means a plain refinement of a known symbol; other counts go to the aggregate
    // text region.
    if (REFAGGNINST == 1) return DecodeRefinement(symbols, width, height, symbol);
    return DecodeAggregate(symbols, width, height, REFAGGNINST, symbol);
  }
  // Arithmetic symbols are complete as soon as they are decoded, so nothing is left to do when a
  // class ends.
  bool EndHeightClass(NewSymbols*, uint32_t, int64_t, int64_t) { return true; }

 private:
  uint8_t SymbolCodeLength() const {
    // Example: 3 inputs and 5 new symbols give 8 IDs, so the length is JBig2_CodeLengthFor(8). The
    // uint64_t keeps the sum from wrapping.
    return JBig2_CodeLengthFor(uint64_t{proc_.SDNUMINSYMS} + proc_.SDNUMNEWSYMS);
  }
  bool Short() {
    module_->JBig2_Error(kTexts.too_short);
    return false;
  }

  // Every symbol is decoded with the same generic_contexts_, so context state carries from one
  // symbol to the next.
  bool DecodeGeneric(int64_t width, int64_t height, CJBig2_Bitmap** symbol) {
    CJBig2_GenericProc generic(module_);
    generic.GBW = static_cast<uint32_t>(width);
    generic.GBH = static_cast<uint32_t>(height);
    generic.GBTEMPLATE = proc_.SDTEMPLATE;
    // All 8 AT bytes are copied even when the template reads only 2; the others stay 0 from SDAT's
    // initializer.
    for (int i = 0; i < 8; ++i) generic.GBAT[i] = proc_.SDAT[i];
    *symbol = generic.DecodeArith(decoder_, generic_contexts_);
    return *symbol != nullptr;
  }

  bool DecodeRefinement(const NewSymbols& symbols, int64_t width, int64_t height,
                        CJBig2_Bitmap** symbol) {
    uint32_t ID;
    int32_t RDX, RDY;
    // Reads the symbol ID, then the x offset, then the y offset; any out-of-band result counts as
    // running short.
    if (decoders_.IAID->Decode(decoder_, &ID) != 0 ||
        decoders_.IARDX->Decode(decoder_, &RDX) != 0 ||
        decoders_.IARDY->Decode(decoder_, &RDY) != 0) {
      return Short();
    }
    // Only the inputs and the symbols decoded so far may be referred to, so a symbol can't refine
    // itself or a later one.
    if (ID >= symbols.known()) {
      module_->JBig2_Error(
          "symbol dictionary decoding procedure (arith): refinement references unknown symbol %d",
          ID);
      return false;
    }
    CJBig2_Bitmap* reference = symbols.known_symbols()[ID];
    // A null reference, which can come from a null input symbol, fails without an error text.
    if (!reference) return false;
    CJBig2_RefinementProc refinement(module_);
    JBig2_SetUpRefinement(&refinement, reference, width, height, RDX, RDY, proc_.SDRTEMPLATE,
                          proc_.SDRAT);
    *symbol = refinement.Decode(decoder_, refinement_contexts_);
    return *symbol != nullptr;
  }

  bool DecodeAggregate(const NewSymbols& symbols, int64_t width, int64_t height, int32_t instances,
                       CJBig2_Bitmap** symbol) {
    CJBig2_TextRegionProc text(module_);
    text.SBHUFF = false;
    JBig2_SetUpAggregate(&text, width, height, instances, symbols.known(), symbols.known_symbols(),
                         proc_.SDRTEMPLATE, proc_.SDRAT);
    text.SBSYMCODELEN = SymbolCodeLength();
    *symbol = text.DecodeArith(decoder_, refinement_contexts_, decoders_.ForText());
    if (!*symbol) return false;
    // The region stops after its last instance, but the coder still closed that strip with an
    // out-of-band S delta, which moves the decoder's state on.
    int32_t DS;
    // Any result other than out-of-band (1) frees the symbol and reports short data.
    if (decoders_.IADS->Decode(decoder_, &DS) != 1) {
      JBig2_Delete(*symbol);
      *symbol = nullptr;
      return Short();
    }
    return true;
  }

  const CJBig2_SymbolDictProc& proc_;
  CJBig2_Module* module_;
  CJBig2_MQDecoder* decoder_;
  JBig2ArithCtx* generic_contexts_;
  JBig2ArithCtx* refinement_contexts_;
  JBig2IntegerDecoders decoders_;
};

// How the Huffman form codes them: the dictionary's tables; without refinement a height class's
// symbols are one collective bitmap, cut up after the class's last width.
class HuffmanSymbolCoding {
 public:
  static constexpr SymbolDictTexts kTexts = {
      "symbol dictionary decoding procedure (huffman): too short.",
      "symbol dictionary decoding procedure (huffman): invalid HCHEIGHT value.",
      "symbol dictionary decoding procedure (huffman): invalid SYMWIDTH value.",
      "symbol dictionary decoding procedure (huffman): NSYMSDECODED >= SDNUMNEWSYMS."};
  static constexpr bool kBoundEmptyClasses = false;

  HuffmanSymbolCoding(const CJBig2_SymbolDictProc& proc, CJBig2_DataStream* stream,
                      JBig2ArithCtx* refinement_contexts)
      : proc_(proc),
        module_(proc.module()),
        stream_(stream),
        refinement_contexts_(refinement_contexts),
        reader_(proc.module(), stream),
        tables_(proc.module()) {
    const uint32_t total = proc.SDNUMINSYMS + proc.SDNUMNEWSYMS;
    // Refinements and aggregates see the input symbols followed by the new ones decoded so far;
    // their symbol IDs are codes of this many fixed bits.
    code_length_ = total <= 2 ? 1 : JBig2_CodeLengthFor(total);
    // widths_ keeps each new symbol's width until the class's collective bitmap is cut.
    if (proc.SDNUMNEWSYMS) widths_ = JBig2_NewArray<uint32_t>(module_, proc.SDNUMNEWSYMS);
    // Standard table 1 codes export runs and refinement data sizes; table 15 codes refinement
    // offsets and size deltas.
    b1_ = tables_.Standard(1);
    b15_ = tables_.Standard(15);
    // Tables 6, 8 and 11 become the aggregate region's first-S, S-delta and T-delta tables.
    if (proc.SDREFAGG) {
      symbol_codes_ = JBig2_NewArray<JBig2HuffmanCode>(module_, total ? total : 1);
      b6_ = tables_.Standard(6);
      b8_ = tables_.Standard(8);
      b11_ = tables_.Standard(11);
      for (uint32_t i = 0; symbol_codes_ && i < total; ++i) {
        symbol_codes_[i].codelen = code_length_;
        // Symbol i gets the fixed-length code i, code_length_ bits wide.
        symbol_codes_[i].code = static_cast<int32_t>(i);
      }
    }
  }
  ~HuffmanSymbolCoding() {
    if (widths_) module_->JBig2_Free(widths_);
    if (symbol_codes_) module_->JBig2_Free(symbol_codes_);
  }
  HuffmanSymbolCoding(const HuffmanSymbolCoding&) = delete;
  HuffmanSymbolCoding& operator=(const HuffmanSymbolCoding&) = delete;

  // The refinement tables and codes are required only when SDREFAGG is set, and widths_ only when
  // new symbols are expected.
  bool Ready() const {
    return b1_ && b15_ && (proc_.SDNUMNEWSYMS == 0 || widths_) &&
           (!proc_.SDREFAGG || (symbol_codes_ && b6_ && b8_ && b11_));
  }
  bool HeightDelta(int32_t* value) { return reader_.Decode(proc_.SDHUFFDH, value) == 0; }
  // 0 with the value, 1 at the out-of-band value that ends the height class, else short.
  int WidthDelta(int32_t* value) { return reader_.Decode(proc_.SDHUFFDW, value); }
  // Uses table 1 instead of a table chosen by the segment.
  bool ExportRun(int32_t* value) { return reader_.Decode(b1_, value) == 0; }

  // The next symbol of a height class; without refinement it stays empty until the class ends.
  bool DecodeSymbol(const NewSymbols& symbols, int64_t width, int64_t height,
                    CJBig2_Bitmap** symbol) {
    *symbol = nullptr;
    // Without refinement only the width is recorded. The bitmap arrives with the class's
    // collective bitmap in EndHeightClass, and DecodeHeightClasses adds a null placeholder for it
    // until then.
    if (!proc_.SDREFAGG) {
      // decoded() is the new-symbol index about to be added, so it is always below SDNUMNEWSYMS
      // here.
      widths_[symbols.decoded()] = static_cast<uint32_t>(width);
      return true;
    }
    int32_t REFAGGNINST;
    // Zero or negative instance counts are refused as short data.
    if (reader_.Decode(proc_.SDHUFFAGGINST, &REFAGGNINST) != 0 || REFAGGNINST <= 0) {
      return Short();
    }
    if (REFAGGNINST > 1) return DecodeAggregate(symbols, width, height, REFAGGNINST, symbol);
    return DecodeRefinement(symbols, width, height, symbol);
  }

  // Cuts the class's symbols from its collective bitmap.
  bool EndHeightClass(NewSymbols* symbols, uint32_t first, int64_t height, int64_t total_width) {
    // With refinement each symbol was already decoded on its own, so there is no collective
    // bitmap.
    if (proc_.SDREFAGG) return true;
    int32_t BMSIZE;
    // BMSIZE is read even for an empty class. The collective bitmap data is then read from the
    // next byte boundary.
    if (reader_.Decode(proc_.SDHUFFBMSIZE, &BMSIZE) != 0 || BMSIZE < 0) return Short();
    stream_->AlignByte();
    if (height == 0 || total_width == 0) return true;
    // TOTWIDTH can add up to SDNUMNEWSYMS widths of up to 0xFFFF each, so it is checked against
    // the int32_t range before the casts.
    if (total_width > 0x7FFFFFFF) return Short();
    CJBig2_Bitmap* collective = nullptr;
    if (!ReadCollective(static_cast<int32_t>(total_width), static_cast<int32_t>(height), BMSIZE,
                        &collective)) {
      return false;
    }
    // Each symbol takes the next width columns from the left, and a zero-width symbol stays null.
    // Example: widths 3, 0 and 5 give sub-images at x 0 and x 3, and the middle symbol is null.
    int32_t x = 0;
    for (uint32_t i = first; i < symbols->decoded(); ++i) {
      const int32_t width = static_cast<int32_t>(widths_[i]);
      symbols->Set(
          i, width ? collective->SubImage(x, 0, width, static_cast<int32_t>(height)) : nullptr);
      x += width;
    }
    // The collective bitmap is deleted once every symbol of the class has been cut from it.
    JBig2_Delete(collective);
    return true;
  }

 private:
  bool Short() {
    module_->JBig2_Error(kTexts.too_short);
    return false;
  }

  // The collective bitmap: stored rows for a size of 0, else MMR data of that many bytes.
  bool ReadCollective(int32_t width, int32_t height, int32_t size, CJBig2_Bitmap** collective) {
    // Uncompressed rows take (width + 7) / 8 bytes each (width 10 gives 2). The total is checked
    // against the bytes left before any row is copied.
    if (size == 0) {
      const uint32_t row_bytes = (static_cast<uint32_t>(width) + 7) / 8;
      // The 64-bit product can't overflow for any row width and height.
      if (static_cast<uint64_t>(row_bytes) * height > stream_->BytesLeft()) return Short();
      *collective = JBig2_New<CJBig2_Bitmap>(module_, width, height);
      // A bitmap without rows has nowhere to copy the data into, so it is deleted and the read
      // fails.
      if (!*collective || !(*collective)->HasRows()) {
        JBig2_Delete(*collective);
        *collective = nullptr;
        return false;
      }
      for (int32_t y = 0; y < height; ++y) {
        // Rows are copied one at a time because the bitmap's stride may differ from row_bytes.
        uint8_t* row = (*collective)->rows() + static_cast<size_t>(y) * (*collective)->stride();
        std::memcpy(row, stream_->Pointer(), row_bytes);
        stream_->Skip(row_bytes);
      }
      return true;
    }
    // The size bounds the MMR data: an end-of-block code or padding after the rows is skipped.
    if (static_cast<uint32_t>(size) > stream_->BytesLeft()) return Short();
    // end is taken before decoding so the stream can be set just past the MMR data, however much
    // of it the decoder consumed.
    const uint32_t end = stream_->byte_position() + static_cast<uint32_t>(size);
    CJBig2_GenericProc generic(module_);
    generic.MMR = 1;
    generic.GBW = static_cast<uint32_t>(width);
    generic.GBH = static_cast<uint32_t>(height);
    generic.DecodeMMR(collective, stream_, nullptr);
    // DecodeMMR signals failure by leaving *collective null, which the caller set before the call.
    if (!*collective) return false;
    stream_->SetPosition(end);
    return true;
  }

  bool DecodeRefinement(const NewSymbols& symbols, int64_t width, int64_t height,
                        CJBig2_Bitmap** symbol) {
    uint32_t ID;
    int32_t RDX, RDY, BMSIZE;
    // The symbol ID is code_length_ raw bits, not a Huffman code. The x and y offsets follow,
    // coded with table 15, and then the size of the refinement data, coded with table 1.
    if (stream_->ReadBits(code_length_, &ID) != 0 || reader_.Decode(b15_, &RDX) != 0 ||
        reader_.Decode(b15_, &RDY) != 0 || reader_.Decode(b1_, &BMSIZE) != 0) {
      return Short();
    }
    // The embedded refinement data starts on a byte boundary.
    stream_->AlignByte();
    if (ID >= symbols.known()) return Short();
    CJBig2_Bitmap* reference = symbols.known_symbols()[ID];
    if (!reference || height == 0 || width == 0) return false;
    CJBig2_RefinementProc refinement(module_);
    JBig2_SetUpRefinement(&refinement, reference, width, height, RDX, RDY, proc_.SDRTEMPLATE,
                          proc_.SDRAT);
    *symbol = JBig2_DecodeEmbeddedRefinement(
        &refinement, stream_, refinement_contexts_, BMSIZE,
        "symbol dictionary decoding procedure (huffman):bytes processed by generic refinement "
        "region decoding procedure doesn't equal SBHUFFRSIZE.");
    return *symbol != nullptr;
  }

  // The aggregate is a Huffman text region over the input symbols and the new ones so far, coded
  // with fixed tables and fixed-length symbol IDs.
  bool DecodeAggregate(const NewSymbols& symbols, int64_t width, int64_t height, int32_t instances,
                       CJBig2_Bitmap** symbol) {
    if (height == 0 || width == 0) return false;
    CJBig2_TextRegionProc text(module_);
    text.SBHUFF = true;
    JBig2_SetUpAggregate(&text, width, height, instances, symbols.known(), symbols.known_symbols(),
                         proc_.SDRTEMPLATE, proc_.SDRAT);
    // The codes cover all input and new symbols, while known() limits which of them the region may
    // use.
    text.SBSYMCODES = symbol_codes_;
    text.SBHUFFFS = b6_;
    text.SBHUFFDS = b8_;
    text.SBHUFFDT = b11_;
    text.SBHUFFRDW = b15_;
    text.SBHUFFRDH = b15_;
    text.SBHUFFRDX = b15_;
    text.SBHUFFRDY = b15_;
    text.SBHUFFRSIZE = b1_;
    *symbol = text.DecodeHuffman(stream_, refinement_contexts_);
    if (!*symbol) return false;
    // The region stops after its last instance, but the coder still closed that strip with an
    // out-of-band S delta; the next symbol's width follows it.
    int32_t DS;
    // A result other than out-of-band (1) frees the symbol and reports short data.
    if (reader_.Decode(b8_, &DS) != 1) {
      JBig2_Delete(*symbol);
      *symbol = nullptr;
      return Short();
    }
    return true;
  }

  const CJBig2_SymbolDictProc& proc_;
  CJBig2_Module* module_;
  CJBig2_DataStream* stream_;
  JBig2ArithCtx* refinement_contexts_;
  CJBig2_HuffmanReader reader_;
  JBig2SegmentTables tables_;
  uint8_t code_length_ = 1;
  uint32_t* widths_ = nullptr;
  JBig2HuffmanCode* symbol_codes_ = nullptr;
  const CJBig2_HuffmanCodeTable* b1_ = nullptr;
  const CJBig2_HuffmanCodeTable* b6_ = nullptr;
  const CJBig2_HuffmanCodeTable* b8_ = nullptr;
  const CJBig2_HuffmanCodeTable* b11_ = nullptr;
  const CJBig2_HuffmanCodeTable* b15_ = nullptr;
};

// The text is passed as an argument, not as the format, so any '%' in it prints as written.
bool Fail(CJBig2_Module* module, const char* text) {
  module->JBig2_Error("%s", text);
  return false;
}

// Height classes: each a height delta, then symbol widths until the out-of-band value.
template <typename Coding>
bool DecodeHeightClasses(const CJBig2_SymbolDictProc& proc, Coding* coding, NewSymbols* symbols) {
  const SymbolDictTexts& texts = Coding::kTexts;
  CJBig2_Module* module = proc.module();
  int64_t HCHEIGHT = 0;
  // There are no more heights than this.
  uint32_t empty_classes_left = 0x10000;
  uint32_t decoded_before = 0;
  while (symbols->decoded() < proc.SDNUMNEWSYMS) {
    // Only forms with kBoundEmptyClasses count here. A class is counted when the one before it
    // added no symbol, and the first class is always counted, so the 0x10001st such class fails.
    if (Coding::kBoundEmptyClasses && symbols->decoded() == decoded_before &&
        empty_classes_left-- == 0) {
      return Fail(module, texts.too_short);
    }
    decoded_before = symbols->decoded();
    int32_t HCDH;
    if (!coding->HeightDelta(&HCDH)) return Fail(module, texts.too_short);
    // HCHEIGHT is 64-bit, so adding any 32-bit delta can't overflow before the range check.
    HCHEIGHT += HCDH;
    if (HCHEIGHT < 0 || HCHEIGHT > 0xFFFF) return Fail(module, texts.invalid_height);
    // Index of the class's first new symbol, where EndHeightClass starts cutting.
    const uint32_t HCFIRSTSYM = symbols->decoded();
    int64_t SYMWIDTH = 0;
    int64_t TOTWIDTH = 0;
    while (true) {
      int32_t DW;
      const int result = coding->WidthDelta(&DW);
      // The out-of-band width ends the class; any other nonzero result is short data.
      if (result == 1) break;
      if (result != 0) return Fail(module, texts.too_short);
      // Checked after the out-of-band test, so the class that decoded the last symbol can still be
      // closed.
      if (symbols->decoded() >= proc.SDNUMNEWSYMS) return Fail(module, texts.too_many);
      SYMWIDTH += DW;
      if (SYMWIDTH < 0 || SYMWIDTH > 0xFFFF) return Fail(module, texts.invalid_width);
      // TOTWIDTH sums the widths, not the deltas: deltas 3, -3 and 5 give widths 3, 0 and 5 and a
      // TOTWIDTH of 8.
      TOTWIDTH += SYMWIDTH;
      CJBig2_Bitmap* symbol = nullptr;
      if (!coding->DecodeSymbol(*symbols, SYMWIDTH, HCHEIGHT, &symbol)) return false;
      // Added even when null, so symbol numbers stay in step with widths_. The Huffman form fills
      // the nulls in EndHeightClass.
      symbols->Add(symbol);
    }
    if (!coding->EndHeightClass(symbols, HCFIRSTSYM, HCHEIGHT, TOTWIDTH)) return false;
  }
  // Reached only when exactly SDNUMNEWSYMS symbols have been added, so NewSymbols is full before
  // the export flags are read.
  return true;
}

// Export flags: alternating runs over the input and new symbols, starting with "not exported".
template <typename Coding>
bool DecodeExportFlags(const CJBig2_SymbolDictProc& proc, Coding* coding, bool* exported) {
  CJBig2_Module* module = proc.module();
  const uint32_t total = proc.SDNUMINSYMS + proc.SDNUMNEWSYMS;
  uint32_t EXINDEX = 0;
  bool CUREXFLAG = false;
  // Zero-length runs are legal but a stream of them would never end.
  uint64_t runs_left = uint64_t{total} * 2 + 2;
  while (EXINDEX < total) {
    int32_t EXRUNLENGTH;
    if (!coding->ExportRun(&EXRUNLENGTH) || runs_left-- == 0) {
      return Fail(module, Coding::kTexts.too_short);
    }
    // A run must stay within the symbols: with 5 symbols and EXINDEX at 3, a run of 3 fails.
    if (EXRUNLENGTH < 0 || static_cast<uint64_t>(EXINDEX) + EXRUNLENGTH > total) {
      return Fail(module,
                  "symbol dictionary decoding procedure (arith): Invalid EXRUNLENGTH value.");
    }
    // The flag flips after every run, even a zero-length one, so a leading run of 0 means the
    // first symbols are exported. Example: runs 2 and 3 over 5 symbols give the flags 0,0,1,1,1.
    for (int32_t i = 0; i < EXRUNLENGTH; ++i) exported[EXINDEX++] = CUREXFLAG;
    CUREXFLAG = !CUREXFLAG;
  }
  return true;
}

}  // namespace

// Runs the shared procedure: height classes, then export flags, then Export. The flags array and
// NewSymbols are freed on every path, so new symbols that were not exported are deleted here, and
// on failure all of them are.
template <typename Coding>
CJBig2_SymbolDictionary* CJBig2_SymbolDictProc::Decode(Coding* coding) {
  const uint32_t total = SDNUMINSYMS + SDNUMNEWSYMS;
  NewSymbols symbols(*this);
  // At least one flag is allocated, even when there are no symbols.
  bool* exported = JBig2_NewArray<bool>(module_, total ? total : 1);
  CJBig2_SymbolDictionary* dictionary = nullptr;
  // The && chain stops at the first failing step. Allocation and Ready failures return null
  // without an error text.
  if (exported && symbols.ok() && coding->Ready() && DecodeHeightClasses(*this, coding, &symbols) &&
      DecodeExportFlags(*this, coding, exported)) {
    dictionary = Export(symbols.owned(), exported);
  }
  if (exported) module_->JBig2_Free(exported);
  return dictionary;
}

CJBig2_SymbolDictionary* CJBig2_SymbolDictProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                                            JBig2ArithCtx* generic_contexts,
                                                            JBig2ArithCtx* refinement_contexts) {
  ArithSymbolCoding coding(*this, decoder, generic_contexts, refinement_contexts);
  return Decode(&coding);
}

// The generic contexts are ignored, because this form decodes arithmetically only for refinements
// and aggregates.
CJBig2_SymbolDictionary* CJBig2_SymbolDictProc::DecodeHuffman(CJBig2_DataStream* stream,
                                                              JBig2ArithCtx*,
                                                              JBig2ArithCtx* refinement_contexts) {
  HuffmanSymbolCoding coding(*this, stream, refinement_contexts);
  return Decode(&coding);
}

// Joins the symbols of every referred segment of type 0 (symbol dictionary) that has a result, in
// reference order, into one new array the caller frees. The bitmaps themselves are not copied. A
// first pass checks that each referred segment exists and sums the counts; a second pass copies
// the pointers. last ends as the last such dictionary in reference order.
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
  // With no symbols, the outputs stay null and 0.
  if (*count == 0) return JBIG2_SUCCESS;
  CJBig2_Bitmap** gathered = JBig2_NewArray<CJBig2_Bitmap*>(module_, *count);
  if (!gathered) return JBIG2_ERROR_FAILED;
  uint32_t n = 0;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    CJBig2_SegmentRecord* found = FindSegmentByNumber(segment->referred_numbers[i]);
    // found is not null-checked here, since the first pass returned early for any missing segment.
    if (found->type() != 0 || !found->result) continue;
    auto* dictionary = static_cast<CJBig2_SymbolDictionary*>(found->result);
    for (uint32_t k = 0; k < dictionary->count(); ++k) gathered[n++] = dictionary->symbols()[k];
  }
  *symbols = gathered;
  return JBIG2_SUCCESS;
}

namespace {

// What a symbol dictionary segment's flags say beyond the procedure's own parameters.
struct SymbolDictFlags {
  // Table choice 0..3; value 2 is refused in ChooseSymbolDictTables.
  uint32_t huff_dh = 0;
  uint32_t huff_dw = 0;
  // Table choice 0 or 1.
  uint32_t huff_bmsize = 0;
  uint32_t huff_agginst = 0;
  // Start from the last referred dictionary's kept contexts.
  bool context_used = false;
  // Keep this dictionary's contexts for a later dictionary.
  bool context_retained = false;
};

// Reads n bytes as signed AT offsets. It returns false if the data runs out part way, leaving the
// earlier bytes set.
bool ReadSignedBytes(CJBig2_DataStream* stream, int8_t* into, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t v;
    if (stream->Read8(&v) != 0) return false;
    into[i] = static_cast<int8_t>(v);
  }
  return true;
}

// The flags, the AT pixels and the symbol counts; false when the data runs out.
bool ReadSymbolDictHeader(CJBig2_DataStream* stream, CJBig2_SymbolDictProc* proc,
                          SymbolDictFlags* flags) {
  uint16_t bits;
  // Bit 0 selects Huffman and bit 1 refinement or aggregation. Bits 2-3 and 4-5 choose the height
  // and width tables, bits 6 and 7 the size and instance tables, and bits 8 and 9 set context use
  // and retention. Bits 10-11 and 12-13 hold the two templates.
  if (stream->Read16(&bits) != 0) return false;
  proc->SDHUFF = bits & 1;
  proc->SDREFAGG = (bits >> 1) & 1;
  flags->huff_dh = (bits >> 2) & 3;
  flags->huff_dw = (bits >> 4) & 3;
  flags->huff_bmsize = (bits >> 6) & 1;
  flags->huff_agginst = (bits >> 7) & 1;
  flags->context_used = (bits >> 8) & 1;
  flags->context_retained = (bits >> 9) & 1;
  proc->SDTEMPLATE = (bits >> 10) & 3;
  proc->SDRTEMPLATE = (bits >> 12) & 3;
  // AT bytes are read only in the arithmetic form (8 for template 0, else 2), and refinement AT
  // bytes only when refinement uses template 0. The two 32-bit counts follow, and the chain stops
  // at the first short read.
  return (proc->SDHUFF || ReadSignedBytes(stream, proc->SDAT, proc->SDTEMPLATE == 0 ? 8 : 2)) &&
         (!proc->SDREFAGG || proc->SDRTEMPLATE != 0 || ReadSignedBytes(stream, proc->SDRAT, 4)) &&
         stream->Read32(&proc->SDNUMEXSYMS) == 0 && stream->Read32(&proc->SDNUMNEWSYMS) == 0;
}

// The Huffman tables the flags choose: standard ones, or the referred tables segments in order.
int32_t ChooseSymbolDictTables(JBig2TableChooser* chooser, const SymbolDictFlags& flags,
                               CJBig2_SymbolDictProc* proc) {
  // Table numbers by flag value; 0 is a user table.
  static constexpr int kHeightTables[4] = {4, 5, 0, 0};
  static constexpr int kWidthTables[4] = {2, 3, 0, 0};
  static constexpr int kOneOrUser[2] = {1, 0};
  // Flag value 2 names no table in either list, so it is refused before any table is picked.
  if (flags.huff_dh == 2 || flags.huff_dw == 2) {
    proc->module()->JBig2_Error(
        "symbol dictionary segment : SDHUFFDH=2 or SDHUFFDW=2 is not permitted.");
    return JBIG2_ERROR_DATA;
  }
  // The picks run in the order height, width, size, then instance count, and that order decides
  // which user table goes to which use. SDHUFFAGGINST is picked only with refinement.
  if (!(proc->SDHUFFDH = chooser->Pick(kHeightTables[flags.huff_dh], "SDHUFFDH")) ||
      !(proc->SDHUFFDW = chooser->Pick(kWidthTables[flags.huff_dw], "SDHUFFDW")) ||
      !(proc->SDHUFFBMSIZE = chooser->Pick(kOneOrUser[flags.huff_bmsize], "SDHUFFBMSIZE")) ||
      (proc->SDREFAGG &&
       !(proc->SDHUFFAGGINST = chooser->Pick(kOneOrUser[flags.huff_agginst], "SDHUFFAGGINST")))) {
    return JBIG2_ERROR_DATA;
  }
  return JBIG2_SUCCESS;
}

// The contexts a dictionary decodes with: copies of those the last referred dictionary kept
// when the segment asks to reuse them, else cleared ones. Freed unless the dictionary keeps them.
class SymbolDictContexts {
 public:
  explicit SymbolDictContexts(CJBig2_Module* module) : module_(module) {}
  ~SymbolDictContexts() {
    if (generic.contexts) module_->JBig2_Free(generic.contexts);
    if (refinement.contexts) module_->JBig2_Free(refinement.contexts);
  }
  SymbolDictContexts(const SymbolDictContexts&) = delete;
  SymbolDictContexts& operator=(const SymbolDictContexts&) = delete;

  // Generic contexts are made only for the arithmetic form, and refinement contexts only with
  // refinement. A failure on the first set skips the second.
  int32_t Make(const CJBig2_SymbolDictProc& proc, const CJBig2_SymbolDictionary* reused) {
    int32_t result = JBIG2_SUCCESS;
    if (!proc.SDHUFF) {
      result = Start(&generic, proc.SDTEMPLATE, JBig2_GenericContextCount(proc.SDTEMPLATE),
                     reused ? &reused->generic_contexts : nullptr);
    }
    if (result == JBIG2_SUCCESS && proc.SDREFAGG) {
      result = Start(&refinement, proc.SDRTEMPLATE, JBig2_RefinementContextCount(proc.SDRTEMPLATE),
                     reused ? &reused->refinement_contexts : nullptr);
    }
    return result;
  }
  // Moves both context sets into the dictionary and resets the members, so this object's
  // destructor won't free what the dictionary now owns.
  void HandTo(CJBig2_SymbolDictionary* dictionary) {
    dictionary->contexts_kept = 1;
    dictionary->generic_contexts = generic;
    dictionary->refinement_contexts = refinement;
    generic = refinement = JBig2KeptContexts();
  }

  JBig2KeptContexts generic;
  JBig2KeptContexts refinement;

 private:
  // Contexts kept by a dictionary of another template mean something else (and may be fewer):
  // such a segment is refused. A dictionary that kept none of this kind leaves them cleared.
  int32_t Start(JBig2KeptContexts* into, uint8_t template_number, uint32_t count,
                const JBig2KeptContexts* from) {
    if (from && from->contexts &&
        (from->template_number != template_number || from->count != count)) {
      module_->JBig2_Error(
          "symbol dictionary segment : reused contexts were kept for another template.");
      return JBIG2_ERROR_DATA;
    }
    into->contexts = JBig2_NewArray<JBig2ArithCtx>(module_, count);
    if (!into->contexts) return JBIG2_ERROR_FAILED;
    into->template_number = template_number;
    into->count = count;
    if (from && from->contexts) {
      // Copying rather than sharing leaves the earlier dictionary's contexts unchanged for any
      // other dictionary that reuses them.
      std::memcpy(into->contexts, from->contexts, sizeof(JBig2ArithCtx) * count);
    }
    return JBIG2_SUCCESS;
  }

  CJBig2_Module* module_;
};

}  // namespace

// Steps run in a fixed order: header, count limits, inputs from referred segments, Huffman tables,
// contexts, then decoding.
int32_t CJBig2_DecodeContext::ParseSymbolDict(CJBig2_SegmentRecord* segment) {
  CJBig2_SymbolDictProc proc(module_);
  SymbolDictFlags flags;
  if (!ReadSymbolDictHeader(stream_, &proc, &flags)) {
    module_->JBig2_Error("symbol dictionary segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // Both counts are limited to 0xFFFF, which also bounds every array sized from them.
  if (proc.SDNUMEXSYMS > 0xFFFF || proc.SDNUMNEWSYMS > 0xFFFF) {
    module_->JBig2_Error("symbol dictionary segment : too many export/new symbols.");
    return JBIG2_ERROR_TOO_MANY;
  }
  CJBig2_SymbolDictionary* last_dictionary = nullptr;
  CJBig2_Bitmap** inputs = nullptr;
  int32_t result =
      GatherReferredSymbols(segment, "symbol dictionary segment : can't find refered to segments",
                            &inputs, &proc.SDNUMINSYMS, &last_dictionary);
  if (result != 0) return result;
  proc.SDINSYMS = inputs;
  JBig2SegmentTables tables(module_);
  JBig2TableChooser chooser(this, segment, &tables,
                            "symbol dictionary segment : %s can't find user supplied table.");
  SymbolDictContexts contexts(module_);
  // Reuse needs the flag, a referred dictionary, and that dictionary having kept its contexts;
  // otherwise cleared contexts are made.
  const bool reuse = flags.context_used && last_dictionary && last_dictionary->contexts_kept;
  if (proc.SDHUFF) result = ChooseSymbolDictTables(&chooser, flags, &proc);
  if (result == 0) result = contexts.Make(proc, reuse ? last_dictionary : nullptr);
  if (result == 0) {
    // The result kind is set before decoding, so it stays set even when decoding fails and the
    // result is null.
    segment->result_kind = JBIG2_SYMBOL_DICT_POINTER;
    CJBig2_SymbolDictionary* dictionary = nullptr;
    // JBig2_DecodeInForm receives whether the form is arithmetic, along with one lambda for each
    // form.
    result = JBig2_DecodeInForm(
        stream_, !proc.SDHUFF,
        [&]() {
          return proc.DecodeHuffman(stream_, contexts.generic.contexts,
                                    contexts.refinement.contexts);
        },
        [&](CJBig2_MQDecoder* decoder) {
          return proc.DecodeArith(decoder, contexts.generic.contexts, contexts.refinement.contexts);
        },
        &dictionary);
    // Contexts are handed over only on success and only when the segment asks to keep them;
    // otherwise the SymbolDictContexts destructor frees them.
    if (result == 0 && flags.context_retained) contexts.HandTo(dictionary);
    segment->result = dictionary;
  }
  // Only the gathered pointer array is freed here. The input bitmaps stay with the referred
  // dictionaries.
  if (inputs) module_->JBig2_Free(inputs);
  return result;
}

/*
 * Decodes a text region segment into a bitmap. ParseTextRegion reads the region info and flags,
 * gathers the referred symbols, then sets up either the Huffman tables and symbol ID codes or the
 * arithmetic symbol ID code length, and allocates refinement contexts when refinement is on. One
 * template driver, TextRegionDecoder, walks strips of instances over either ArithTextCoding or
 * HuffmanTextCoding, which supply every value it reads. Each instance is refined when its flag
 * asks, placed by the reference corner and composed onto a region prefilled with the default
 * pixel. The exported setup helpers fill a CJBig2_TextRegionProc for an aggregate or a
 * CJBig2_RefinementProc for one refinement.
 */
#include "codec/jbig2/jbig2_text_region.h"

#include <cstring>

#include "codec/jbig2/jbig2_context.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "codec/jbig2/jbig2_result.h"
#include "codec/jbig2/jbig2_symbol.h"

namespace {

// Values of the two REFCORNER bits of the region flags.
enum { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// Rounds towards minus infinity, as the refinement offsets require.
int32_t HalfFloor(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Where an instance of width w and height h lands for a reference corner.
void PlaceInstance(bool transposed, uint8_t corner, int32_t s, int32_t t, int32_t w, int32_t h,
                   int32_t* x, int32_t* y) {
  // A transposed region swaps the axes, so S becomes y and T becomes x; for example, untransposed
  // at kBottomRight with s 10, t 20, w 4, h 3 the instance lands at x 7, y 18.
  int32_t a = transposed ? t : s;  // x before the corner adjustment
  int32_t b = transposed ? s : t;
  *x = (corner == kTopRight || corner == kBottomRight) ? a - w + 1 : a;
  *y = (corner == kBottomLeft || corner == kBottomRight) ? b - h + 1 : b;
}

}  // namespace

// Smallest n with 2^n >= count: 5 gives 3, 8 gives 3, 9 gives 4, and 0 or 1 gives 0.
uint8_t JBig2_CodeLengthFor(uint64_t count) {
  uint8_t n = 0;
  while ((uint64_t{1} << n) < count) ++n;
  return n;
}

// Only the listed fields are written; SBHUFF, the Huffman tables and the symbol codes stay as the
// proc already holds them.
void JBig2_SetUpAggregate(CJBig2_TextRegionProc* proc, int64_t width, int64_t height,
                          int32_t instances, uint32_t symbol_count, CJBig2_Bitmap** symbols,
                          uint8_t rtemplate, const int8_t* rat) {
  // Every instance of an aggregate reads a refinement flag.
  proc->SBREFINE = true;
  // Decode rejects a width or height above 0x7FFFFFFF after this narrowing.
  proc->SBW = static_cast<uint32_t>(width);
  proc->SBH = static_cast<uint32_t>(height);
  proc->SBNUMINSTANCES = static_cast<uint32_t>(instances);
  proc->SBSTRIPS = 1;
  proc->SBNUMSYMS = symbol_count;
  proc->SBSYMS = symbols;
  proc->SBDEFPIXEL = false;
  proc->SBCOMBOP = JBIG2_COMPOSE_OR;
  proc->TRANSPOSED = false;
  proc->REFCORNER = kTopLeft;
  proc->SBDSOFFSET = 0;
  proc->SBRTEMPLATE = rtemplate;
  // Copies all four SBRAT bytes, so rat must point to at least four.
  std::memcpy(proc->SBRAT, rat, sizeof(proc->SBRAT));
}

CJBig2_Bitmap* JBig2_DecodeEmbeddedRefinement(CJBig2_RefinementProc* proc,
                                              CJBig2_DataStream* stream, JBig2ArithCtx* contexts,
                                              int64_t size, const char* size_error) {
  CJBig2_Module* module = proc->module();
  // The MQ decoder must start on a byte boundary, and start then marks the first byte of the coded
  // refinement.
  stream->AlignByte();
  const uint32_t start = stream->byte_position();
  CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(module, stream);
  CJBig2_Bitmap* refined = decoder ? proc->Decode(decoder, contexts) : nullptr;
  // The decoder is freed before the size check; only the stream position is measured.
  JBig2_Delete(decoder);
  if (!refined) return nullptr;
  stream->AlignByte();
  // The two closing bytes count towards size: starting at 100 and ending at 110, the position
  // becomes 112 and size must be 12.
  stream->Skip(2);
  if (static_cast<int64_t>(stream->byte_position()) - start != size) {
    JBig2_Delete(refined);
    module->JBig2_Error("%s", size_error);
    return nullptr;
  }
  return refined;
}

void JBig2_SetUpRefinement(CJBig2_RefinementProc* proc, CJBig2_Bitmap* reference, int64_t width,
                           int64_t height, int32_t dx, int32_t dy, uint8_t rtemplate,
                           const int8_t* rat) {
  proc->GRW = static_cast<int32_t>(width);
  proc->GRH = static_cast<int32_t>(height);
  proc->GRTEMPLATE = rtemplate;
  proc->GRREFERENCE = reference;
  proc->GRREFERENCEDX = dx;
  proc->GRREFERENCEDY = dy;
  // Typical prediction is always off here.
  proc->TPGRON = 0;
  std::memcpy(proc->GRAT, rat, sizeof(proc->GRAT));
}

namespace {

// How the arithmetic form codes each value of a text region. Reads are true with the value and
// false when the data ran out, except where a failure is reported by the read itself.
class ArithTextCoding {
 public:
  static constexpr const char* kTooShort = "text region decoding procedure (arith): too short.";
  static constexpr const char* kInvalidSize =
      "text region decoding procedure (arith): Invalid RDWI or RDHI value.";

  ArithTextCoding(const CJBig2_TextRegionProc& proc, CJBig2_MQDecoder* decoder,
                  const JBig2TextRegionDecoders& decoders)
      : proc_(proc), decoder_(decoder), d_(decoders) {}
  // The arithmetic form needs no table, so decoding can always start.
  bool Ready() const { return true; }
  // A non-zero result, including out-of-band, counts as a failed read.
  bool StripT(int32_t* value) { return d_.IADT->Decode(decoder_, value) == 0; }
  bool FirstS(int32_t* value) { return d_.IAFS->Decode(decoder_, value) == 0; }
  // False at the out-of-band value that ends the strip.
  bool DeltaS(int32_t* value, bool* short_data) {
    *short_data = false;
    // Out-of-band ends the strip; short_data stays false so the caller breaks instead of failing.
    return d_.IADS->Decode(decoder_, value) == 0;
  }
  bool InstanceT(int32_t* value) {
    *value = 0;
    // With a single strip no IAIT value is coded and T within the strip is 0.
    return proc_.SBSTRIPS == 1 || d_.IAIT->Decode(decoder_, value) == 0;
  }
  // Reports its own failure.
  bool SymbolId(uint32_t* id) {
    if (d_.IAID->Decode(decoder_, id) != 0) {
      proc_.module()->JBig2_Error(kTooShort);
      return false;
    }
    // The code length can express more IDs than there are symbols: with 5 symbols and 3 bits, IDs
    // 5 to 7 are rejected here.
    if (*id >= proc_.SBNUMSYMS) {
      proc_.module()->JBig2_Error(
          "text region decoding procedure (arith): symbol id out of range.(%d/%d)", *id,
          proc_.SBNUMSYMS);
      return false;
    }
    return true;
  }
  bool RefinementFlag(uint32_t* flag) {
    int32_t value = 0;
    // Any non-zero IARI value means the instance is refined.
    if (d_.IARI->Decode(decoder_, &value) != 0) return false;
    *flag = static_cast<uint32_t>(value);
    return true;
  }
  bool RefinementDeltas(int32_t* rdw, int32_t* rdh, int32_t* rdx, int32_t* rdy) {
    // Stops at the first failed read, leaving the later deltas unset.
    return d_.IARDW->Decode(decoder_, rdw) == 0 && d_.IARDH->Decode(decoder_, rdh) == 0 &&
           d_.IARDX->Decode(decoder_, rdx) == 0 && d_.IARDY->Decode(decoder_, rdy) == 0;
  }
  CJBig2_Bitmap* Refine(CJBig2_RefinementProc* refinement, JBig2ArithCtx* contexts) {
    // The refinement continues on the region's own MQ decoder and coded bytes.
    return refinement->Decode(decoder_, contexts);
  }

 private:
  const CJBig2_TextRegionProc& proc_;
  CJBig2_MQDecoder* decoder_;
  const JBig2TextRegionDecoders& d_;
};

// How the Huffman form codes them: the region's tables, fixed-length T offsets, the symbol ID
// codes and refinements arithmetic-coded in place, each with its size in bytes.
class HuffmanTextCoding {
 public:
  static constexpr const char* kTooShort = "text region decoding procedure (huffman): too short.";
  static constexpr const char* kInvalidSize =
      "text region decoding procedure (huffman): Invalid RDWI or RDHI value.";

  // SBSTRIPS is a power of two from the header, so strip_bits_ is its log2: 4 strips give 2 bits
  // per instance T.
  HuffmanTextCoding(const CJBig2_TextRegionProc& proc, CJBig2_DataStream* stream)
      : proc_(proc), stream_(stream), reader_(proc.module(), stream) {
    while ((1u << strip_bits_) < proc.SBSTRIPS) ++strip_bits_;
  }
  // SBSYMCODES is set by ParseTextRegion only after the symbol ID table decodes.
  bool Ready() const { return proc_.SBSYMCODES != nullptr; }
  bool StripT(int32_t* value) { return reader_.Decode(proc_.SBHUFFDT, value) == 0; }
  bool FirstS(int32_t* value) { return reader_.Decode(proc_.SBHUFFFS, value) == 0; }
  bool DeltaS(int32_t* value, bool* short_data) {
    const int result = reader_.Decode(proc_.SBHUFFDS, value);
    *short_data = result != 0 && result != 1;
    return result == 0;
  }
  bool InstanceT(int32_t* value) {
    uint32_t bits = 0;
    // With one strip, no bits are read and T is 0.
    if (strip_bits_ && stream_->ReadBits(strip_bits_, &bits) != 0) return false;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  // Reads bits until a symbol's code of that length matches; reports its own failure.
  bool SymbolId(uint32_t* id) {
    uint32_t code = 0;
    // The prefix grows one bit at a time and every symbol's code is checked at each length, so a
    // match is taken at the shortest length it has.
    for (int32_t length = 1; length <= 32; ++length) {
      uint32_t bit;
      if (stream_->Read1Bit(&bit) != 0) break;
      code = (code << 1) | bit;
      for (uint32_t i = 0; i < proc_.SBNUMSYMS; ++i) {
        if (proc_.SBSYMCODES[i].codelen == length &&
            static_cast<uint32_t>(proc_.SBSYMCODES[i].code) == code) {
          *id = i;
          return true;
        }
      }
    }
    // Reached when the bits run out or no code of up to 32 bits matches.
    proc_.module()->JBig2_Error(kTooShort);
    return false;
  }
  bool RefinementFlag(uint32_t* flag) { return stream_->Read1Bit(flag) == 0; }
  bool RefinementDeltas(int32_t* rdw, int32_t* rdh, int32_t* rdx, int32_t* rdy) {
    if (reader_.Decode(proc_.SBHUFFRDW, rdw) != 0 || reader_.Decode(proc_.SBHUFFRDH, rdh) != 0 ||
        reader_.Decode(proc_.SBHUFFRDX, rdx) != 0 || reader_.Decode(proc_.SBHUFFRDY, rdy) != 0 ||
        reader_.Decode(proc_.SBHUFFRSIZE, &refinement_size_) != 0) {
      return false;
    }
    // The embedded refinement starts at the next byte boundary.
    stream_->AlignByte();
    return true;
  }
  CJBig2_Bitmap* Refine(CJBig2_RefinementProc* refinement, JBig2ArithCtx* contexts) {
    return JBig2_DecodeEmbeddedRefinement(
        refinement, stream_, contexts, refinement_size_,
        "text region decoding procedure (huffman):bytes processed by generic refinement region "
        "decoding procedure doesn't equal SBHUFFRSIZE.");
  }

 private:
  const CJBig2_TextRegionProc& proc_;
  CJBig2_DataStream* stream_;
  CJBig2_HuffmanReader reader_;
  uint32_t strip_bits_ = 0;
  // Holds the RSIZE of the latest RefinementDeltas call.
  int32_t refinement_size_ = 0;
};

// The text region decoding procedure over either coding: strips of instances, each a symbol
// (possibly refined) placed by the reference corner and composed onto the region.
template <typename Coding>
class TextRegionDecoder {
 public:
  TextRegionDecoder(const CJBig2_TextRegionProc& proc, Coding* coding,
                    JBig2ArithCtx* refinement_contexts)
      : proc_(proc), module_(proc.module()), coding_(coding), contexts_(refinement_contexts) {}

  CJBig2_Bitmap* Decode() {
    // The bitmap takes int32 sizes, so larger SBW or SBH fail before allocation.
    if (proc_.SBW > 0x7FFFFFFF || proc_.SBH > 0x7FFFFFFF || !coding_->Ready()) return nullptr;
    region_ = JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(proc_.SBW),
                                       static_cast<int32_t>(proc_.SBH));
    if (!region_) return nullptr;
    // Pixels no instance covers keep SBDEFPIXEL.
    region_->Fill(proc_.SBDEFPIXEL);
    if (!DecodeStrips()) {
      // The region belongs to the decoder until returned, so a failed decode frees it here.
      JBig2_Delete(region_);
      return nullptr;
    }
    return region_;
  }

 private:
  // Always false, so a caller reports and fails in one return.
  bool Fail(const char* text) {
    module_->JBig2_Error("%s", text);
    return false;
  }

  bool DecodeStrips() {
    int32_t value;
    // The first DT sets STRIPT to -DT*SBSTRIPS and each strip then adds its own DT*SBSTRIPS: with
    // 4 strips, an initial 2 and a strip value 3, STRIPT goes -8 then 4.
    if (!coding_->StripT(&value)) return Fail(Coding::kTooShort);
    int64_t STRIPT = -static_cast<int64_t>(value) * proc_.SBSTRIPS;
    // FIRSTS carries over strips, so each strip's first S is relative to the previous strip's
    // first S.
    int64_t FIRSTS = 0;
    uint32_t NINSTANCES = 0;
    // With zero instances only the initial DT is read; a strip may end before its out-of-band
    // value once the count is reached.
    while (NINSTANCES < proc_.SBNUMINSTANCES) {
      if (!coding_->StripT(&value)) return Fail(Coding::kTooShort);
      STRIPT += static_cast<int64_t>(value) * proc_.SBSTRIPS;
      bool first = true;
      int64_t CURS = 0;
      while (NINSTANCES < proc_.SBNUMINSTANCES) {
        if (first) {
          if (!coding_->FirstS(&value)) return Fail(Coding::kTooShort);
          FIRSTS += value;
          CURS = FIRSTS;
          first = false;
        } else {
          bool short_data;
          if (!coding_->DeltaS(&value, &short_data)) {
            if (short_data) return Fail(Coding::kTooShort);
            break;
          }
          // CURS has already been moved past the previous instance by Place: CURS 20, DS 2 and
          // SBDSOFFSET -1 give 21.
          CURS += static_cast<int64_t>(value) + proc_.SBDSOFFSET;
        }
        int32_t CURT;
        if (!coding_->InstanceT(&CURT)) return Fail(Coding::kTooShort);
        // TI is the strip's T plus the instance's offset within the strip.
        if (!DecodeInstance(&CURS, STRIPT + CURT)) return false;
        ++NINSTANCES;
      }
    }
    return true;
  }

  // One symbol instance: its symbol, refined when the instance asks for it, composed at
  // (CURS, TI) by the reference corner; CURS moves past it.
  bool DecodeInstance(int64_t* CURS, int64_t TI) {
    uint32_t ID = 0;
    if (!coding_->SymbolId(&ID)) return false;
    // Both codings return an ID below SBNUMSYMS, so the index stays in range.
    CJBig2_Bitmap* symbol = proc_.SBSYMS[ID];
    // An empty symbol slot fails without a report.
    if (!symbol) return false;
    uint32_t RI = 0;
    // Without SBREFINE no flag is read and RI stays 0.
    if (proc_.SBREFINE && !coding_->RefinementFlag(&RI)) return Fail(Coding::kTooShort);
    CJBig2_Bitmap* refined = nullptr;
    if (RI && !DecodeRefinement(symbol, &refined)) return false;
    const CJBig2_Bitmap* instance = refined ? refined : symbol;
    const bool placed = Place(instance, CURS, TI);
    // Only the refined copy is owned here; the symbol itself is left untouched.
    JBig2_Delete(refined);
    return placed || Fail(Coding::kTooShort);
  }

  bool DecodeRefinement(CJBig2_Bitmap* symbol, CJBig2_Bitmap** refined) {
    int32_t RDW, RDH, RDX, RDY;
    if (!coding_->RefinementDeltas(&RDW, &RDH, &RDX, &RDY)) return Fail(Coding::kTooShort);
    // Sums are taken in 64 bits so a delta cannot overflow the int32 sizes; zero sizes pass.
    const int64_t w = int64_t{symbol->width()} + RDW, h = int64_t{symbol->height()} + RDH;
    if (w < 0 || h < 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return Fail(Coding::kInvalidSize);
    CJBig2_RefinementProc refinement(module_);
    // HalfFloor rounds down: RDW -3 gives -2, so with RDX 1 the x offset is -1; RDW 3 gives 1.
    JBig2_SetUpRefinement(&refinement, symbol, w, h, HalfFloor(RDW) + RDX, HalfFloor(RDH) + RDY,
                          proc_.SBRTEMPLATE, proc_.SBRAT);
    *refined = coding_->Refine(&refinement, contexts_);
    // A failed refinement is reported by the coding or the refinement itself, not here.
    return *refined != nullptr;
  }

  // False when the instance lies beyond the coordinates a bitmap can be composed at.
  bool Place(const CJBig2_Bitmap* instance, int64_t* CURS, int64_t TI) {
    const bool transposed = proc_.TRANSPOSED;
    const uint8_t corner = proc_.REFCORNER;
    const int32_t WI = instance->width();
    const int32_t HI = instance->height();
    // Right corners (or bottom ones when transposed) move CURS to the far edge before placing,
    // left ones after: CURS 10 and WI 5 place at x 10 either way, and CURS ends at 14.
    if (!transposed && (corner == kTopRight || corner == kBottomRight)) *CURS += WI - 1;
    if (transposed && (corner == kBottomLeft || corner == kBottomRight)) *CURS += HI - 1;
    // CURS and TI must lie within half the int32 range before being narrowed; otherwise
    // DecodeInstance reports the instance as too short.
    if (*CURS < INT32_MIN / 2 || *CURS > INT32_MAX / 2 || TI < INT32_MIN / 2 ||
        TI > INT32_MAX / 2) {
      return false;
    }
    int32_t x, y;
    PlaceInstance(transposed, corner, static_cast<int32_t>(*CURS), static_cast<int32_t>(TI), WI, HI,
                  &x, &y);
    instance->ComposeTo(region_, x, y, proc_.SBCOMBOP);
    if (!transposed && (corner == kTopLeft || corner == kBottomLeft)) *CURS += WI - 1;
    // The move after placing keeps CURS on the instance's last column or row, so the next DS is
    // measured from there.
    if (transposed && (corner == kTopLeft || corner == kTopRight)) *CURS += HI - 1;
    return true;
  }

  const CJBig2_TextRegionProc& proc_;
  CJBig2_Module* module_;
  Coding* coding_;
  JBig2ArithCtx* contexts_;
  CJBig2_Bitmap* region_ = nullptr;
};

}  // namespace

CJBig2_Bitmap* CJBig2_TextRegionProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                                  JBig2ArithCtx* refinement_contexts,
                                                  const JBig2TextRegionDecoders& decoders) {
  ArithTextCoding coding(*this, decoder, decoders);
  // The integer decoders are borrowed from the caller and carry their contexts from earlier
  // decoding.
  return TextRegionDecoder<ArithTextCoding>(*this, &coding, refinement_contexts).Decode();
}

CJBig2_Bitmap* CJBig2_TextRegionProc::DecodeHuffman(CJBig2_DataStream* stream,
                                                    JBig2ArithCtx* refinement_contexts) {
  // Huffman decoding reads from the stream's current position, which must follow the symbol ID
  // table.
  HuffmanTextCoding coding(*this, stream);
  return TextRegionDecoder<HuffmanTextCoding>(*this, &coding, refinement_contexts).Decode();
}

namespace {

// The region flags, the Huffman flags (0 in the arithmetic form), the refinement AT pixels and the
// instance count; false when the data runs out.
bool ReadTextRegionHeader(CJBig2_DataStream* stream, CJBig2_TextRegionProc* proc,
                          uint16_t* huffman_flags) {
  uint16_t flags;
  if (stream->Read16(&flags) != 0) return false;
  proc->SBHUFF = flags & 1;
  proc->SBREFINE = (flags >> 1) & 1;
  // Two bits give 1, 2, 4 or 8 strips.
  proc->SBSTRIPS = 1u << ((flags >> 2) & 3);
  proc->REFCORNER = (flags >> 4) & 3;
  proc->TRANSPOSED = (flags >> 6) & 1;
  proc->SBCOMBOP = static_cast<JBig2ComposeOp>((flags >> 7) & 3);
  proc->SBDEFPIXEL = (flags >> 9) & 1;
  // Five-bit two's complement: raw 31 gives -1, 16 gives -16, 15 stays 15.
  const int8_t dsoffset = static_cast<int8_t>((flags >> 10) & 0x1F);
  proc->SBDSOFFSET = dsoffset >= 16 ? static_cast<int8_t>(dsoffset - 32) : dsoffset;
  proc->SBRTEMPLATE = (flags >> 15) & 1;
  *huffman_flags = 0;
  // The Huffman flags word is present only in the Huffman form.
  if (proc->SBHUFF && stream->Read16(huffman_flags) != 0) return false;
  // AT pixels are present only when refinement uses template 0; the four bytes fill SBRAT in
  // order.
  if (proc->SBREFINE && proc->SBRTEMPLATE == 0) {
    for (int8_t& at : proc->SBRAT) {
      uint8_t v;
      if (stream->Read8(&v) != 0) return false;
      at = static_cast<int8_t>(v);
    }
  }
  return stream->Read32(&proc->SBNUMINSTANCES) == 0;
}

// The Huffman tables the flags choose: standard ones, or the referred tables segments in the
// order FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE.
int32_t ChooseTextRegionTables(JBig2TableChooser* chooser, uint16_t huffman_flags,
                               CJBig2_TextRegionProc* proc) {
  // Table numbers by flag value; 0 is a user table.
  static constexpr int kFsTables[4] = {6, 7, 0, 0};
  static constexpr int kDsTables[4] = {8, 9, 10, 0};
  static constexpr int kDtTables[4] = {11, 12, 13, 0};
  static constexpr int kRefinementTables[4] = {14, 15, 0, 0};
  // RSIZE has a single flag bit, so only two entries.
  static constexpr int kSizeTables[2] = {1, 0};
  const uint32_t fs = huffman_flags & 3, ds = (huffman_flags >> 2) & 3,
                 dt = (huffman_flags >> 4) & 3, rdw = (huffman_flags >> 6) & 3,
                 rdh = (huffman_flags >> 8) & 3, rdx = (huffman_flags >> 10) & 3,
                 rdy = (huffman_flags >> 12) & 3, rsize = (huffman_flags >> 14) & 1;
  // Value 2 would map to 0 (a user table) in the FS and refinement arrays, so it is rejected
  // before any Pick.
  if (fs == 2 || rdw == 2 || rdh == 2 || rdx == 2 || rdy == 2) {
    proc->module()->JBig2_Error(
        "text region segment : SBHUFFFS=2 or SBHUFFRDW=2 or SBHUFFRDH=2 or SBHUFFRDX=2 or "
        "SBHUFFRDY=2 is not permitted");
    return JBIG2_ERROR_DATA;
  }
  // The Picks run in the order FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE, and the chain stops at the
  // first null, leaving the later tables unset.
  if (!(proc->SBHUFFFS = chooser->Pick(kFsTables[fs], "SBHUFFFS")) ||
      !(proc->SBHUFFDS = chooser->Pick(kDsTables[ds], "SBHUFFDS")) ||
      !(proc->SBHUFFDT = chooser->Pick(kDtTables[dt], "SBHUFFDT")) ||
      !(proc->SBHUFFRDW = chooser->Pick(kRefinementTables[rdw], "SBHUFFRDW")) ||
      !(proc->SBHUFFRDH = chooser->Pick(kRefinementTables[rdh], "SBHUFFRDH")) ||
      !(proc->SBHUFFRDX = chooser->Pick(kRefinementTables[rdx], "SBHUFFRDX")) ||
      !(proc->SBHUFFRDY = chooser->Pick(kRefinementTables[rdy], "SBHUFFRDY")) ||
      !(proc->SBHUFFRSIZE = chooser->Pick(kSizeTables[rsize], "SBHUFFRSIZE"))) {
    return JBIG2_ERROR_DATA;
  }
  return JBIG2_SUCCESS;
}

// Runs the procedure in the region's form, the arithmetic one with fresh integer decoders.
int32_t RunTextRegionProc(CJBig2_DataStream* stream, CJBig2_TextRegionProc* proc,
                          JBig2ArithCtx* refinement_contexts, CJBig2_Bitmap** region) {
  CJBig2_Module* module = proc->module();
  return JBig2_DecodeInForm(
      stream, !proc->SBHUFF, [&]() { return proc->DecodeHuffman(stream, refinement_contexts); },
      [&](CJBig2_MQDecoder* decoder) -> CJBig2_Bitmap* {
        // Created per region, so every integer context starts cleared; all decoders are freed when
        // the lambda returns.
        JBig2IntegerDecoders decoders(module);
        // A code length above 30, or a failed allocation, leaves IAID without contexts, and every
        // symbol ID decode then fails.
        decoders.IAID = JBig2_New<CJBig2_SymbolIdDecoder>(module, proc->SBSYMCODELEN);
        if (!decoders.ok || !decoders.IAID) return nullptr;
        return proc->DecodeArith(decoder, refinement_contexts, decoders.ForText());
      },
      region);
}

}  // namespace

int32_t CJBig2_DecodeContext::ParseTextRegion(CJBig2_SegmentRecord* segment) {
  JBig2RegionInfo info;
  CJBig2_TextRegionProc proc(module_);
  uint16_t huffman_flags;
  // Region info is read first; the flags are read only if it succeeds.
  if (ParseRegionInfo(&info) != 0 || !ReadTextRegionHeader(stream_, &proc, &huffman_flags)) {
    module_->JBig2_Error("text region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  proc.SBW = static_cast<uint32_t>(info.width);
  proc.SBH = static_cast<uint32_t>(info.height);
  CJBig2_Bitmap** symbols = nullptr;
  int32_t result =
      GatherReferredSymbols(segment, "text region segment : can't find refered to segments",
                            &symbols, &proc.SBNUMSYMS, nullptr);
  // Nothing has been allocated yet, so an early return here leaks nothing.
  if (result != 0) return result;
  proc.SBSYMS = symbols;
  JBig2SegmentTables tables(module_);
  JBig2TableChooser chooser(this, segment, &tables,
                            "text region segment : %s can't find user supplied table");
  JBig2HuffmanCode* codes = nullptr;
  JBig2ArithCtx* refinement_contexts = nullptr;
  CJBig2_Bitmap* region = nullptr;
  if (proc.SBHUFF) {
    // In the Huffman form the symbol ID code table comes right after the header, before the
    // instance data.
    codes = JBig2_DecodeSymbolIdTable(module_, stream_, proc.SBNUMSYMS);
    if (!codes) {
      module_->JBig2_Error("text region segment: symbol ID huffman table decode failure!");
      result = JBIG2_ERROR_DATA;
    } else {
      stream_->AlignByte();
      proc.SBSYMCODES = codes;
      result = ChooseTextRegionTables(&chooser, huffman_flags, &proc);
    }
  } else {
    // With 0 or 1 symbols no ID bits are coded; 5 symbols need 3.
    proc.SBSYMCODELEN = proc.SBNUMSYMS < 2 ? 0 : JBig2_CodeLengthFor(proc.SBNUMSYMS);
  }
  if (result == 0 && proc.SBREFINE) {
    // The context count depends on the refinement template, so it is sized only after the header
    // is read.
    refinement_contexts =
        JBig2_NewArray<JBig2ArithCtx>(module_, JBig2_RefinementContextCount(proc.SBRTEMPLATE));
    if (!refinement_contexts) result = JBIG2_ERROR_FAILED;
  }
  if (result == 0) result = RunTextRegionProc(stream_, &proc, refinement_contexts, &region);
  if (result == 0) {
    // The region is handed on only when every step succeeded.
    segment->result_kind = JBIG2_IMAGE_POINTER;
    PlaceRegion(segment, region, info);
  }
  // Each failure after the gather reaches these frees instead of returning early.
  if (codes) module_->JBig2_Free(codes);
  if (refinement_contexts) module_->JBig2_Free(refinement_contexts);
  if (symbols) module_->JBig2_Free(symbols);
  return result;
}

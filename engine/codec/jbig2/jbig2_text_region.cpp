#include "codec/jbig2/jbig2_text_region.h"

#include <cstring>

#include "codec/jbig2/jbig2_context.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "codec/jbig2/jbig2_result.h"
#include "codec/jbig2/jbig2_symbol.h"

namespace {

enum { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

// Rounds towards minus infinity, as the refinement offsets require.
int32_t HalfFloor(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Where an instance of width w and height h lands for a reference corner.
void PlaceInstance(bool transposed, uint8_t corner, int32_t s, int32_t t, int32_t w, int32_t h,
                   int32_t* x, int32_t* y) {
  int32_t a = transposed ? t : s;  // x before the corner adjustment
  int32_t b = transposed ? s : t;
  *x = (corner == kTopRight || corner == kBottomRight) ? a - w + 1 : a;
  *y = (corner == kBottomLeft || corner == kBottomRight) ? b - h + 1 : b;
}

}  // namespace

uint8_t JBig2_CodeLengthFor(uint64_t count) {
  uint8_t n = 0;
  while ((uint64_t{1} << n) < count) ++n;
  return n;
}

void JBig2_SetUpAggregate(CJBig2_TextRegionProc* proc, int64_t width, int64_t height,
                          int32_t instances, uint32_t symbol_count, CJBig2_Bitmap** symbols,
                          uint8_t rtemplate, const int8_t* rat) {
  proc->SBREFINE = true;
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
  std::memcpy(proc->SBRAT, rat, sizeof(proc->SBRAT));
}

CJBig2_Bitmap* CJBig2_TextRegionProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                                  JBig2ArithCtx* refinement_contexts,
                                                  const JBig2TextRegionDecoders& d) {
  if (SBW > 0x7FFFFFFF || SBH > 0x7FFFFFFF) return nullptr;
  CJBig2_Bitmap* region =
      JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(SBW), static_cast<int32_t>(SBH));
  if (!region) return nullptr;
  region->Fill(SBDEFPIXEL);
  auto fail = [&](const char* text) -> CJBig2_Bitmap* {
    if (text) module_->JBig2_Error(text);
    JBig2_Delete(region);
    return nullptr;
  };
  int32_t value;
  if (d.IADT->Decode(decoder, &value) != 0)
    return fail("text region decoding procedure (arith): too short.");
  int64_t STRIPT = -static_cast<int64_t>(value) * SBSTRIPS;
  int64_t FIRSTS = 0;
  uint32_t NINSTANCES = 0;
  while (NINSTANCES < SBNUMINSTANCES) {
    if (d.IADT->Decode(decoder, &value) != 0)
      return fail("text region decoding procedure (arith): too short.");
    STRIPT += static_cast<int64_t>(value) * SBSTRIPS;
    bool first = true;
    int64_t CURS = 0;
    while (NINSTANCES < SBNUMINSTANCES) {
      if (first) {
        if (d.IAFS->Decode(decoder, &value) != 0)
          return fail("text region decoding procedure (arith): too short.");
        FIRSTS += value;
        CURS = FIRSTS;
        first = false;
      } else {
        if (d.IADS->Decode(decoder, &value) != 0) break;
        CURS += static_cast<int64_t>(value) + SBDSOFFSET;
      }
      int32_t CURT = 0;
      if (SBSTRIPS != 1 && d.IAIT->Decode(decoder, &CURT) != 0) {
        return fail("text region decoding procedure (arith): too short.");
      }
      int64_t TI = STRIPT + CURT;
      uint32_t ID = 0;
      if (d.IAID->Decode(decoder, &ID) != 0)
        return fail("text region decoding procedure (arith): too short.");
      if (ID >= SBNUMSYMS) {
        module_->JBig2_Error(
            "text region decoding procedure (arith): symbol id out of range.(%d/%d)", ID,
            SBNUMSYMS);
        return fail(nullptr);
      }
      CJBig2_Bitmap* symbol = SBSYMS[ID];
      if (!symbol) return fail(nullptr);
      int32_t RI = 0;
      if (SBREFINE && d.IARI->Decode(decoder, &RI) != 0) {
        return fail("text region decoding procedure (arith): too short.");
      }
      CJBig2_Bitmap* instance = symbol;
      CJBig2_Bitmap* refined = nullptr;
      if (RI) {
        int32_t RDW, RDH, RDX, RDY;
        if (d.IARDW->Decode(decoder, &RDW) != 0 || d.IARDH->Decode(decoder, &RDH) != 0 ||
            d.IARDX->Decode(decoder, &RDX) != 0 || d.IARDY->Decode(decoder, &RDY) != 0) {
          return fail("text region decoding procedure (arith): too short.");
        }
        int64_t w = int64_t{symbol->width()} + RDW, h = int64_t{symbol->height()} + RDH;
        if (w < 0 || h < 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
          return fail("text region decoding procedure (arith): Invalid RDWI or RDHI value.");
        }
        CJBig2_RefinementProc proc(module_);
        proc.GRW = static_cast<int32_t>(w);
        proc.GRH = static_cast<int32_t>(h);
        proc.GRTEMPLATE = SBRTEMPLATE;
        proc.GRREFERENCE = symbol;
        proc.GRREFERENCEDX = HalfFloor(RDW) + RDX;
        proc.GRREFERENCEDY = HalfFloor(RDH) + RDY;
        proc.TPGRON = 0;
        std::memcpy(proc.GRAT, SBRAT, sizeof(SBRAT));
        refined = proc.Decode(decoder, refinement_contexts);
        if (!refined) return fail(nullptr);
        instance = refined;
      }
      const int32_t WI = instance->width();
      const int32_t HI = instance->height();
      if (!TRANSPOSED && (REFCORNER == kTopRight || REFCORNER == kBottomRight)) CURS += WI - 1;
      if (TRANSPOSED && (REFCORNER == kBottomLeft || REFCORNER == kBottomRight)) CURS += HI - 1;
      if (CURS < INT32_MIN / 2 || CURS > INT32_MAX / 2 || TI < INT32_MIN / 2 ||
          TI > INT32_MAX / 2) {
        JBig2_Delete(refined);
        return fail("text region decoding procedure (arith): too short.");
      }
      int32_t x, y;
      PlaceInstance(TRANSPOSED, REFCORNER, static_cast<int32_t>(CURS), static_cast<int32_t>(TI), WI,
                    HI, &x, &y);
      instance->ComposeTo(region, x, y, SBCOMBOP);
      JBig2_Delete(refined);
      if (!TRANSPOSED && (REFCORNER == kTopLeft || REFCORNER == kBottomLeft)) CURS += WI - 1;
      if (TRANSPOSED && (REFCORNER == kTopLeft || REFCORNER == kTopRight)) CURS += HI - 1;
      ++NINSTANCES;
    }
  }
  return region;
}

CJBig2_Bitmap* CJBig2_TextRegionProc::DecodeHuffman(CJBig2_DataStream* stream,
                                                    JBig2ArithCtx* refinement_contexts) {
  if (SBW > 0x7FFFFFFF || SBH > 0x7FFFFFFF || !SBSYMCODES) return nullptr;
  CJBig2_Bitmap* region =
      JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(SBW), static_cast<int32_t>(SBH));
  if (!region) return nullptr;
  region->Fill(SBDEFPIXEL);
  static const char kShort[] = "text region decoding procedure (huffman): too short.";
  auto fail = [&](const char* text) -> CJBig2_Bitmap* {
    if (text) module_->JBig2_Error(text);
    JBig2_Delete(region);
    return nullptr;
  };
  CJBig2_HuffmanReader reader(module_, stream);
  uint32_t strip_bits = 0;
  while ((1u << strip_bits) < SBSTRIPS) ++strip_bits;
  int32_t value;
  if (reader.Decode(SBHUFFDT, &value) != 0) return fail(kShort);
  int64_t STRIPT = -static_cast<int64_t>(value) * SBSTRIPS;
  int64_t FIRSTS = 0;
  uint32_t NINSTANCES = 0;
  while (NINSTANCES < SBNUMINSTANCES) {
    if (reader.Decode(SBHUFFDT, &value) != 0) return fail(kShort);
    STRIPT += static_cast<int64_t>(value) * SBSTRIPS;
    bool first = true;
    int64_t CURS = 0;
    while (NINSTANCES < SBNUMINSTANCES) {
      if (first) {
        if (reader.Decode(SBHUFFFS, &value) != 0) return fail(kShort);
        FIRSTS += value;
        CURS = FIRSTS;
        first = false;
      } else {
        int result = reader.Decode(SBHUFFDS, &value);
        if (result == 1) break;
        if (result != 0) return fail(kShort);
        CURS += static_cast<int64_t>(value) + SBDSOFFSET;
      }
      uint32_t CURT = 0;
      if (strip_bits && stream->ReadBits(strip_bits, &CURT) != 0) return fail(kShort);
      int64_t TI = STRIPT + CURT;
      // Symbol ID: read bits until a symbol's code of that length matches.
      uint32_t code = 0;
      int64_t ID = -1;
      for (int32_t length = 1; length <= 32 && ID < 0; ++length) {
        uint32_t bit;
        if (stream->Read1Bit(&bit) != 0) return fail(kShort);
        code = (code << 1) | bit;
        for (uint32_t i = 0; i < SBNUMSYMS; ++i) {
          if (SBSYMCODES[i].codelen == length &&
              static_cast<uint32_t>(SBSYMCODES[i].code) == code) {
            ID = i;
            break;
          }
        }
      }
      if (ID < 0) return fail(kShort);
      CJBig2_Bitmap* symbol = SBSYMS[ID];
      if (!symbol) return fail(nullptr);
      uint32_t RI = 0;
      if (SBREFINE && stream->Read1Bit(&RI) != 0) return fail(kShort);
      CJBig2_Bitmap* instance = symbol;
      CJBig2_Bitmap* refined = nullptr;
      if (RI) {
        int32_t RDW, RDH, RDX, RDY, size;
        if (reader.Decode(SBHUFFRDW, &RDW) != 0 || reader.Decode(SBHUFFRDH, &RDH) != 0 ||
            reader.Decode(SBHUFFRDX, &RDX) != 0 || reader.Decode(SBHUFFRDY, &RDY) != 0 ||
            reader.Decode(SBHUFFRSIZE, &size) != 0) {
          return fail(kShort);
        }
        stream->AlignByte();
        int64_t w = int64_t{symbol->width()} + RDW, h = int64_t{symbol->height()} + RDH;
        if (w < 0 || h < 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
          return fail("text region decoding procedure (huffman): Invalid RDWI or RDHI value.");
        }
        uint32_t start = stream->byte_position();
        CJBig2_RefinementProc proc(module_);
        proc.GRW = static_cast<int32_t>(w);
        proc.GRH = static_cast<int32_t>(h);
        proc.GRTEMPLATE = SBRTEMPLATE;
        proc.GRREFERENCE = symbol;
        proc.GRREFERENCEDX = HalfFloor(RDW) + RDX;
        proc.GRREFERENCEDY = HalfFloor(RDH) + RDY;
        std::memcpy(proc.GRAT, SBRAT, sizeof(SBRAT));
        CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(module_, stream);
        refined = decoder ? proc.Decode(decoder, refinement_contexts) : nullptr;
        JBig2_Delete(decoder);
        if (!refined) return fail(nullptr);
        stream->AlignByte();
        stream->Skip(2);
        if (static_cast<int64_t>(stream->byte_position()) - start != size) {
          JBig2_Delete(refined);
          return fail(
              "text region decoding procedure (huffman):bytes processed by generic refinement "
              "region decoding procedure doesn't equal SBHUFFRSIZE.");
        }
        instance = refined;
      }
      const int32_t WI = instance->width();
      const int32_t HI = instance->height();
      if (!TRANSPOSED && (REFCORNER == kTopRight || REFCORNER == kBottomRight)) CURS += WI - 1;
      if (TRANSPOSED && (REFCORNER == kBottomLeft || REFCORNER == kBottomRight)) CURS += HI - 1;
      if (CURS < INT32_MIN / 2 || CURS > INT32_MAX / 2 || TI < INT32_MIN / 2 ||
          TI > INT32_MAX / 2) {
        JBig2_Delete(refined);
        return fail(kShort);
      }
      int32_t x, y;
      PlaceInstance(TRANSPOSED, REFCORNER, static_cast<int32_t>(CURS), static_cast<int32_t>(TI), WI,
                    HI, &x, &y);
      instance->ComposeTo(region, x, y, SBCOMBOP);
      JBig2_Delete(refined);
      if (!TRANSPOSED && (REFCORNER == kTopLeft || REFCORNER == kBottomLeft)) CURS += WI - 1;
      if (TRANSPOSED && (REFCORNER == kTopLeft || REFCORNER == kTopRight)) CURS += HI - 1;
      ++NINSTANCES;
    }
  }
  return region;
}

int32_t CJBig2_DecodeContext::ParseTextRegion(CJBig2_SegmentRecord* segment) {
  static const char kShortHeader[] = "text region segment : data header too short.";
  JBig2RegionInfo info;
  uint16_t flags;
  if (ParseRegionInfo(&info) != 0 || stream_->Read16(&flags) != 0) {
    module_->JBig2_Error(kShortHeader);
    return JBIG2_ERROR_TOO_SHORT;
  }
  CJBig2_TextRegionProc proc(module_);
  proc.SBW = static_cast<uint32_t>(info.width);
  proc.SBH = static_cast<uint32_t>(info.height);
  proc.SBHUFF = flags & 1;
  proc.SBREFINE = (flags >> 1) & 1;
  proc.SBSTRIPS = 1u << ((flags >> 2) & 3);
  proc.REFCORNER = (flags >> 4) & 3;
  proc.TRANSPOSED = (flags >> 6) & 1;
  proc.SBCOMBOP = static_cast<JBig2ComposeOp>((flags >> 7) & 3);
  proc.SBDEFPIXEL = (flags >> 9) & 1;
  int8_t dsoffset = static_cast<int8_t>((flags >> 10) & 0x1F);
  proc.SBDSOFFSET = dsoffset >= 16 ? static_cast<int8_t>(dsoffset - 32) : dsoffset;
  proc.SBRTEMPLATE = (flags >> 15) & 1;
  uint16_t huffman_flags = 0;
  if (proc.SBHUFF && stream_->Read16(&huffman_flags) != 0) {
    module_->JBig2_Error(kShortHeader);
    return JBIG2_ERROR_TOO_SHORT;
  }
  if (proc.SBREFINE && proc.SBRTEMPLATE == 0) {
    for (int8_t& at : proc.SBRAT) {
      uint8_t v;
      if (stream_->Read8(&v) != 0) {
        module_->JBig2_Error(kShortHeader);
        return JBIG2_ERROR_TOO_SHORT;
      }
      at = static_cast<int8_t>(v);
    }
  }
  if (stream_->Read32(&proc.SBNUMINSTANCES) != 0) {
    module_->JBig2_Error(kShortHeader);
    return JBIG2_ERROR_TOO_SHORT;
  }
  CJBig2_Bitmap** symbols = nullptr;
  int32_t gathered =
      GatherReferredSymbols(segment, "text region segment : can't find refered to segments",
                            &symbols, &proc.SBNUMSYMS, nullptr);
  if (gathered != 0) return gathered;
  proc.SBSYMS = symbols;
  JBig2SegmentTables tables(module_);
  JBig2HuffmanCode* codes = nullptr;
  JBig2ArithCtx* refinement_contexts = nullptr;
  CJBig2_Bitmap* region = nullptr;
  int32_t result = 0;
  do {
    if (proc.SBHUFF) {
      codes = JBig2_DecodeSymbolIdTable(module_, stream_, proc.SBNUMSYMS);
      if (!codes) {
        module_->JBig2_Error("text region segment: symbol ID huffman table decode failure!");
        result = JBIG2_ERROR_DATA;
        break;
      }
      stream_->AlignByte();
      proc.SBSYMCODES = codes;
      const uint32_t fs = huffman_flags & 3, ds = (huffman_flags >> 2) & 3,
                     dt = (huffman_flags >> 4) & 3, rdw = (huffman_flags >> 6) & 3,
                     rdh = (huffman_flags >> 8) & 3, rdx = (huffman_flags >> 10) & 3,
                     rdy = (huffman_flags >> 12) & 3, rsize = (huffman_flags >> 14) & 1;
      if (fs == 2 || rdw == 2 || rdh == 2 || rdx == 2 || rdy == 2) {
        module_->JBig2_Error(
            "text region segment : SBHUFFFS=2 or SBHUFFRDW=2 or SBHUFFRDH=2 or SBHUFFRDX=2 or "
            "SBHUFFRDY=2 is not permitted");
        result = JBIG2_ERROR_DATA;
        break;
      }
      int32_t user_index = 0;
      auto pick = [&](uint32_t choice, int standard0, int standard1, int standard2, bool user_is_1,
                      const char* name) -> const CJBig2_HuffmanCodeTable* {
        bool user = user_is_1 ? choice == 1 : choice == 3;
        if (!user)
          return tables.Standard(choice == 0 ? standard0 : choice == 1 ? standard1 : standard2);
        CJBig2_SegmentRecord* found = FindReferredSegmentByTypeAndIndex(segment, 53, user_index++);
        if (!found || !found->result) {
          module_->JBig2_Error("text region segment : %s can't find user supplied table", name);
          return nullptr;
        }
        return static_cast<CJBig2_HuffmanCodeTable*>(found->result);
      };
      if (!(proc.SBHUFFFS = pick(fs, 6, 7, 0, false, "SBHUFFFS")) ||
          !(proc.SBHUFFDS = pick(ds, 8, 9, 10, false, "SBHUFFDS")) ||
          !(proc.SBHUFFDT = pick(dt, 11, 12, 13, false, "SBHUFFDT")) ||
          !(proc.SBHUFFRDW = pick(rdw, 14, 15, 0, false, "SBHUFFRDW")) ||
          !(proc.SBHUFFRDH = pick(rdh, 14, 15, 0, false, "SBHUFFRDH")) ||
          !(proc.SBHUFFRDX = pick(rdx, 14, 15, 0, false, "SBHUFFRDX")) ||
          !(proc.SBHUFFRDY = pick(rdy, 14, 15, 0, false, "SBHUFFRDY")) ||
          !(proc.SBHUFFRSIZE = pick(rsize, 1, 0, 0, true, "SBHUFFRSIZE"))) {
        result = JBIG2_ERROR_DATA;
        break;
      }
    } else {
      proc.SBSYMCODELEN = proc.SBNUMSYMS < 2 ? 0 : JBig2_CodeLengthFor(proc.SBNUMSYMS);
    }
    if (proc.SBREFINE) {
      refinement_contexts =
          JBig2_NewArray<JBig2ArithCtx>(module_, JBig2_RefinementContextCount(proc.SBRTEMPLATE));
      if (!refinement_contexts) {
        result = JBIG2_ERROR_FAILED;
        break;
      }
    }
    if (proc.SBHUFF) {
      region = proc.DecodeHuffman(stream_, refinement_contexts);
      if (!region) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      stream_->AlignByte();
    } else {
      JBig2IntegerDecoders decoders(module_);
      decoders.IAID = JBig2_New<CJBig2_SymbolIdDecoder>(module_, proc.SBSYMCODELEN);
      CJBig2_MQDecoder* decoder = JBig2_New<CJBig2_MQDecoder>(module_, stream_);
      if (decoders.ok && decoders.IAID && decoder) {
        region = proc.DecodeArith(decoder, refinement_contexts, decoders.ForText());
      }
      JBig2_Delete(decoder);
      if (!region) {
        result = JBIG2_ERROR_DATA;
        break;
      }
      stream_->AlignByte();
      stream_->Skip(2);
    }
    segment->result_kind = JBIG2_IMAGE_POINTER;
    if (segment->type() == 4) {
      segment->result = region;
    } else {
      GrowStripedPage(info.y + region->height());
      ComposeOnPage(region, info.x, info.y, info.flags);
      JBig2_Delete(region);
    }
  } while (false);
  if (codes) module_->JBig2_Free(codes);
  if (refinement_contexts) module_->JBig2_Free(refinement_contexts);
  if (symbols) module_->JBig2_Free(symbols);
  return result;
}

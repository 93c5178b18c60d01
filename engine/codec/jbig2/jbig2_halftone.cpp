/*
 * Decodes JBIG2 pattern dictionaries and halftone regions, together with the gray-scale images
 * that link them. A pattern dictionary is decoded as one wide collective bitmap and cut into equal
 * patterns. A halftone region first decodes a grid of gray values, plane by plane, through
 * CJBig2_GrayScaleProc. Render then stamps the pattern chosen by each value at a grid position
 * given in 1/256 pixel units. The segment handlers at the end read the headers and check sizes,
 * and they choose MMR or arithmetic decoding; a halftone borrows the pattern array from the
 * dictionary segment it refers to.
 */
#include "codec/jbig2/jbig2_halftone.h"

#include "codec/jbig2/jbig2_context.h"
#include "codec/jbig2/jbig2_data_stream.h"
#include "codec/jbig2/jbig2_generic.h"
#include "codec/jbig2/jbig2_result.h"

// Holds count slots for pattern bitmaps; when the slot array cannot be allocated, count_ drops to
// 0 so IsOK fails and the destructor walks nothing.
CJBig2_PatternDictionary::CJBig2_PatternDictionary(CJBig2_Module* module, uint32_t count)
    : module_(module), count_(count) {
  patterns_ = count ? JBig2_NewArray<CJBig2_Bitmap*>(module, count) : nullptr;
  if (!patterns_) count_ = 0;
}

// The dictionary owns every pattern bitmap in its slots as well as the slot array itself.
CJBig2_PatternDictionary::~CJBig2_PatternDictionary() {
  for (uint32_t i = 0; i < count_; ++i) JBig2_Delete(patterns_[i]);
  if (patterns_) module_->JBig2_Free(patterns_);
}

namespace {

// The AT pixels of the generic regions under patterns and gray-scale planes: the first one given,
// the other three of template 0 at their nominal places.
void SetAtPixels(CJBig2_GenericProc* proc, int32_t x, int32_t y) {
  // Only the first AT pair is set from the arguments; any other template keeps its remaining GBAT
  // entries at their zero defaults.
  proc->GBAT[0] = x;
  proc->GBAT[1] = y;
  if (proc->GBTEMPLATE != 0) return;
  // Template 0's second to fourth AT pairs, taken two values at a time: (-3,-1), (2,-2) and
  // (-2,-2).
  static constexpr int8_t kNominal[6] = {-3, -1, 2, -2, -2, -2};
  for (int i = 0; i < 6; ++i) proc->GBAT[2 + i] = kNominal[i];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pattern dictionaries.

CJBig2_PatternDictionary* CJBig2_PatternDictProc::Cut(CJBig2_Bitmap* collective) {
  // Cut owns collective from here on and deletes it on every path that has one.
  if (!collective) return nullptr;
  CJBig2_PatternDictionary* dictionary = JBig2_New<CJBig2_PatternDictionary>(module_, GRAYMAX + 1);
  if (!dictionary || !dictionary->IsOK()) {
    JBig2_Delete(dictionary);
    JBig2_Delete(collective);
    return nullptr;
  }
  for (uint32_t i = 0; i <= GRAYMAX; ++i) {
    // Pattern i is the HDPW x HDPH block starting at x = HDPW*i; with HDPW 4 and GRAYMAX 3 the
    // collective is 16 wide and the patterns start at x 0, 4, 8 and 12.
    dictionary->patterns()[i] = collective->SubImage(static_cast<int32_t>(HDPW * i), 0, HDPW, HDPH);
  }
  // The patterns are sub-images, so the collective is no longer needed once they are cut.
  JBig2_Delete(collective);
  return dictionary;
}

CJBig2_PatternDictionary* CJBig2_PatternDictProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                                              JBig2ArithCtx* contexts) {
  CJBig2_GenericProc proc(module_);
  // All GRAYMAX+1 patterns sit side by side in one row of the collective bitmap.
  proc.GBW = static_cast<uint32_t>(HDPW) * (GRAYMAX + 1);
  proc.GBH = HDPH;
  proc.GBTEMPLATE = HDTEMPLATE;
  // The first AT pixel points one pattern width to the left, at the same pixel of the previous
  // pattern.
  SetAtPixels(&proc, -static_cast<int32_t>(HDPW), 0);
  CJBig2_Bitmap* collective = nullptr;
  // There is no pause check, so the decode must run to FINISHED in this one call; anything else
  // drops any partial bitmap.
  if (proc.StartDecodeArith(&collective, decoder, contexts, nullptr) != JBIG2_STATUS_FINISHED) {
    JBig2_Delete(collective);
    return nullptr;
  }
  return Cut(collective);
}

CJBig2_PatternDictionary* CJBig2_PatternDictProc::DecodeMMR(CJBig2_DataStream* stream) {
  CJBig2_GenericProc proc(module_);
  proc.MMR = 1;
  proc.GBW = static_cast<uint32_t>(HDPW) * (GRAYMAX + 1);
  proc.GBH = HDPH;
  CJBig2_Bitmap* collective = nullptr;
  // The status is not checked; a failed decode leaves collective null, and Cut returns null for
  // that.
  proc.DecodeMMR(&collective, stream, nullptr);
  return Cut(collective);
}

// ---------------------------------------------------------------------------------------------
// Gray-scale images.

uint32_t* CJBig2_GrayScaleProc::Combine(CJBig2_Bitmap** planes) {
  // One value per pixel, in row-major order; null when the module cannot allocate GSW*GSH*4 bytes.
  uint32_t* values = static_cast<uint32_t*>(module_->JBig2_Malloc3(GSW, GSH, sizeof(uint32_t)));
  if (values) {
    for (uint32_t y = 0; y < GSH; ++y) {
      for (uint32_t x = 0; x < GSW; ++x) {
        uint32_t v = 0;
        // Plane GSBPP-1 supplies the most significant bit. With 3 planes and bits 1,0,1 in planes
        // 2,1,0, the value is 5.
        for (int j = GSBPP - 1; j >= 0; --j) {
          v = (v << 1) | static_cast<uint32_t>(
                             planes[j]->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)));
        }
        values[static_cast<size_t>(y) * GSW + x] = v;
      }
    }
  }
  return values;
}

template <typename DecodePlane>
uint32_t* CJBig2_GrayScaleProc::DecodePlanes(DecodePlane decode_plane) {
  // One slot per bit plane; all of them are deleted at the end, whether decoding succeeds or
  // fails.
  CJBig2_Bitmap** planes = JBig2_NewArray<CJBig2_Bitmap*>(module_, GSBPP);
  if (!planes) return nullptr;
  uint32_t* values = nullptr;
  int j = GSBPP - 1;
  for (; j >= 0; --j) {
    // A failed plane stops the loop with j still 0 or more, so no values are combined.
    if (!decode_plane(&planes[j])) break;
    // XORing the plane above into this one turns the Gray-coded bits into plain binary before the
    // next plane is decoded.
    if (j < GSBPP - 1) planes[j + 1]->ComposeTo(planes[j], 0, 0, JBIG2_COMPOSE_XOR);
  }
  // j reaches -1 only when every plane decoded.
  if (j < 0) values = Combine(planes);
  for (int i = 0; i < GSBPP; ++i) JBig2_Delete(planes[i]);
  module_->JBig2_Free(planes);
  return values;
}

uint32_t* CJBig2_GrayScaleProc::DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts) {
  // GSBPP above 32 would shift bits out of a uint32_t value, and sizes above INT32_MAX cannot
  // become bitmap widths or heights.
  if (GSBPP == 0 || GSBPP > 32 || GSW > 0x7FFFFFFF || GSH > 0x7FFFFFFF) return nullptr;
  // The product is checked before anything is decoded.
  void* probe = module_->JBig2_Malloc3(GSW ? GSW : 1, GSH ? GSH : 1, sizeof(uint32_t));
  // A zero side is counted as 1 here, so only the other side's product is tested.
  if (!probe) return nullptr;
  module_->JBig2_Free(probe);
  return DecodePlanes([&](CJBig2_Bitmap** plane) {
    CJBig2_GenericProc proc(module_);
    proc.GBW = GSW;
    proc.GBH = GSH;
    proc.GBTEMPLATE = GSTEMPLATE;
    proc.USESKIP = GSUSESKIP;
    proc.SKIP = GSKIP;
    // The first AT pixel of a gray-scale plane is (3,-1) for templates 0 and 1 and (2,-1) for
    // templates 2 and 3.
    SetAtPixels(&proc, GSTEMPLATE <= 1 ? 3 : 2, -1);
    // Each plane restarts a generic decode on the same MQ decoder and the same contexts, so
    // context state carries over from plane to plane.
    return proc.StartDecodeArith(plane, decoder, contexts, nullptr) == JBIG2_STATUS_FINISHED &&
           *plane;
  });
}

uint32_t* CJBig2_GrayScaleProc::DecodeMMR(CJBig2_DataStream* stream) {
  if (GSBPP == 0 || GSBPP > 32) return nullptr;
  return DecodePlanes([&](CJBig2_Bitmap** plane) {
    CJBig2_GenericProc proc(module_);
    proc.MMR = 1;
    proc.GBW = GSW;
    proc.GBH = GSH;
    proc.DecodeMMR(plane, stream, nullptr);
    if (!*plane) return false;
    // After each plane, the stream is moved to a byte boundary and three more bytes are skipped
    // before the next plane's data.
    stream->AlignByte();
    stream->Skip(3);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Halftone regions.

namespace {

// Smallest bit count n, at least 1 and at most 32, with 2^n >= count: 1 or 2 give 1, 3 gives 2, 16
// gives 4, 17 gives 5.
uint8_t BitsFor(uint32_t count) {
  uint8_t n = 1;
  while (n < 32 && (uint64_t{1} << n) < count) ++n;
  return n;
}

}  // namespace

CJBig2_Bitmap* CJBig2_HalftoneProc::Render(uint32_t* gray_values) {
  CJBig2_Bitmap* region =
      JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(HBW), static_cast<int32_t>(HBH));
  if (!region) return nullptr;
  // Pixels that no pattern covers keep the region's default pixel.
  region->Fill(HDEFPIXEL);
  // Values 5 to 7 of the 3-bit operator have no composition; they are drawn as OR.
  JBig2ComposeOp op = HCOMBOP <= 4 ? static_cast<JBig2ComposeOp>(HCOMBOP) : JBIG2_COMPOSE_OR;
  for (uint32_t mg = 0; mg < HGH; ++mg) {
    for (uint32_t ng = 0; ng < HGW; ++ng) {
      // Grid origin and vectors carry 8 fraction bits. With HGX 0, HRX 1024 and HRY 0, cell ng=2
      // lands at x = 2048>>8 = 8.
      int64_t x = (int64_t{HGX} + int64_t{mg} * HRY + int64_t{ng} * HRX) >> 8;
      int64_t y = (int64_t{HGY} + int64_t{mg} * HRX - int64_t{ng} * HRY) >> 8;
      // A cell whose position does not fit in int32 is not drawn at all.
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
      uint32_t gray = gray_values[static_cast<size_t>(mg) * HGW + ng];
      // Values beyond the dictionary pick its last pattern rather than indexing past the array.
      if (gray > HNUMPATS - 1) gray = HNUMPATS - 1;
      // Empty pattern slots draw nothing.
      if (HPATS[gray]) {
        HPATS[gray]->ComposeTo(region, static_cast<int32_t>(x), static_cast<int32_t>(y), op);
      }
    }
  }
  return region;
}

CJBig2_Bitmap* CJBig2_HalftoneProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                                JBig2ArithCtx* contexts) {
  // Without patterns there is nothing to render, and the region sides must fit the int32 bitmap
  // constructor.
  if (HBW > 0x7FFFFFFF || HBH > 0x7FFFFFFF || HNUMPATS == 0) return nullptr;
  CJBig2_Bitmap* skip = nullptr;
  if (HENABLESKIP) {
    if (HGW > 0x7FFFFFFF || HGH > 0x7FFFFFFF) return nullptr;
    skip = JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(HGW), static_cast<int32_t>(HGH));
    // A grid too large for a bitmap cannot be decoded either: stop before walking it.
    if (!skip || !skip->HasRows()) {
      JBig2_Delete(skip);
      return nullptr;
    }
    // A set skip bit marks a cell that the gray-scale decode leaves out.
    skip->Fill(false);
    for (uint32_t mg = 0; mg < HGH; ++mg) {
      for (uint32_t ng = 0; ng < HGW; ++ng) {
        int64_t x = (int64_t{HGX} + int64_t{mg} * HRY + int64_t{ng} * HRX) >> 8;
        int64_t y = (int64_t{HGY} + int64_t{mg} * HRX - int64_t{ng} * HRY) >> 8;
        // A cell is skipped when its HPW x HPH pattern would lie wholly left of, above, below or
        // right of the region.
        if (x + HPW <= 0 || y + HPH <= 0 || y >= HBH || x >= HBW) {
          skip->SetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg), 1);
        }
      }
    }
  }
  CJBig2_GrayScaleProc gray(module_);
  gray.GSMMR = false;
  gray.GSUSESKIP = HENABLESKIP;
  // Enough bit planes to index every pattern.
  gray.GSBPP = BitsFor(HNUMPATS);
  gray.GSW = HGW;
  gray.GSH = HGH;
  gray.GSTEMPLATE = HTEMPLATE;
  gray.GSKIP = skip;
  uint32_t* values = gray.DecodeArith(decoder, contexts);
  // The gray-scale procedure only borrows the skip bitmap, so it is freed here once the values
  // exist.
  JBig2_Delete(skip);
  if (!values) return nullptr;
  CJBig2_Bitmap* region = Render(values);
  module_->JBig2_Free(values);
  return region;
}

CJBig2_Bitmap* CJBig2_HalftoneProc::DecodeMMR(CJBig2_DataStream* stream) {
  if (HBW > 0x7FFFFFFF || HBH > 0x7FFFFFFF || HNUMPATS == 0) return nullptr;
  CJBig2_GrayScaleProc gray(module_);
  gray.GSMMR = true;
  gray.GSBPP = BitsFor(HNUMPATS);
  gray.GSW = HGW;
  gray.GSH = HGH;
  uint32_t* values = gray.DecodeMMR(stream);
  if (!values) return nullptr;
  CJBig2_Bitmap* region = Render(values);
  module_->JBig2_Free(values);
  return region;
}

// ---------------------------------------------------------------------------------------------
// Segment handlers.

namespace {

// Runs the MMR or the arithmetic form of a pattern dictionary or halftone region procedure, the
// latter with cleared generic contexts.
template <typename Proc, typename Result>
int32_t DecodeMMROrArith(CJBig2_Module* module, CJBig2_DataStream* stream, Proc* proc, bool mmr,
                         uint8_t gbtemplate, Result** result) {
  JBig2ArithCtx* contexts = nullptr;
  if (!mmr) {
    // The context array is sized for the template's context count; MMR needs none.
    contexts = JBig2_NewArray<JBig2ArithCtx>(module, JBig2_GenericContextCount(gbtemplate));
    if (!contexts) return JBIG2_ERROR_FAILED;
  }
  const int32_t decoded = JBig2_DecodeInForm(
      stream, !mmr, [&]() { return proc->DecodeMMR(stream); },
      [&](CJBig2_MQDecoder* decoder) { return proc->DecodeArith(decoder, contexts); }, result);
  // Contexts are freed on every path once they exist, whatever the decode returned.
  if (contexts) module->JBig2_Free(contexts);
  return decoded;
}

}  // namespace

int32_t CJBig2_DecodeContext::ParsePatternDict(CJBig2_SegmentRecord* segment) {
  uint8_t flags;
  CJBig2_PatternDictProc proc(module_);
  // Header order: flags byte, pattern width, pattern height, then the 32-bit GRAYMAX.
  if (stream_->Read8(&flags) != 0 || stream_->Read8(&proc.HDPW) != 0 ||
      stream_->Read8(&proc.HDPH) != 0 || stream_->Read32(&proc.GRAYMAX) != 0) {
    module_->JBig2_Error("pattern dictionary segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // At most 65536 patterns.
  if (proc.GRAYMAX >= 0x10000) {
    module_->JBig2_Error("pattern dictionary segment : too max gray max.");
    return JBIG2_ERROR_TOO_MANY;
  }
  // The collective bitmap and the patterns cut from it are each held to one bitmap's size.
  const int64_t count = int64_t{proc.GRAYMAX} + 1;
  // Each row of the collective is padded to 32 bits. With HDPW 4, HDPH 4 and GRAYMAX 15:
  // (64+31)/32*4*4 = 32 bytes for the collective, and 16*4*4 = 256 bytes for the padded patterns.
  const int64_t collective_bytes = (count * proc.HDPW + 31) / 32 * 4 * proc.HDPH;
  const int64_t pattern_bytes = count * ((proc.HDPW + 31) / 32 * 4) * proc.HDPH;
  if (proc.HDPW == 0 || proc.HDPH == 0 || collective_bytes >= kJBig2MaxBitmapBytes ||
      pattern_bytes >= kJBig2MaxBitmapBytes) {
    module_->JBig2_Error("pattern dictionary segment : patterns too large.");
    return JBIG2_ERROR_TOO_MANY;
  }
  // Flag bit 0 selects MMR; bits 1 and 2 give the template.
  proc.HDMMR = flags & 1;
  proc.HDTEMPLATE = (flags >> 1) & 3;
  // The result kind is recorded before decoding, so a failed segment still carries it, with no
  // result set.
  segment->result_kind = JBIG2_PATTERN_DICT_POINTER;
  CJBig2_PatternDictionary* dictionary = nullptr;
  int32_t result =
      DecodeMMROrArith(module_, stream_, &proc, proc.HDMMR, proc.HDTEMPLATE, &dictionary);
  // On failure the segment result is left unset.
  if (result != 0) return result;
  segment->result = dictionary;
  return 0;
}

int32_t CJBig2_DecodeContext::ParseHalftoneRegion(CJBig2_SegmentRecord* segment) {
  JBig2RegionInfo info;
  uint8_t flags;
  CJBig2_HalftoneProc proc(module_);
  int32_t hgw, hgh;
  // Header order after the region info: flags, grid width and height, grid origin X and Y
  // (32-bit), and vector X and Y (16-bit).
  if (ParseRegionInfo(&info) != 0 || stream_->Read8(&flags) != 0 || stream_->Read32(&hgw) != 0 ||
      stream_->Read32(&hgh) != 0 || stream_->Read32(&proc.HGX) != 0 ||
      stream_->Read32(&proc.HGY) != 0 || stream_->Read16(&proc.HRX) != 0 ||
      stream_->Read16(&proc.HRY) != 0) {
    module_->JBig2_Error("halftone region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // Negative grid sizes read as int32 turn into large unsigned values here and are stopped by the
  // checks that follow.
  proc.HBW = static_cast<uint32_t>(info.width);
  proc.HBH = static_cast<uint32_t>(info.height);
  proc.HGW = static_cast<uint32_t>(hgw);
  proc.HGH = static_cast<uint32_t>(hgh);
  // Grid cells lie at least half a pixel apart in any halftone an encoder makes; a grid with
  // many more cells than the region has pixels only costs decoding work.
  const uint64_t most_cells = uint64_t{proc.HBW} * proc.HBH * 4 + 0x10000;
  // Dividing avoids the HGW*HGH product. With a 100 x 100 region the limit is 40000 + 65536 =
  // 105536 cells, so a grid 1000 wide may be at most 105 high.
  if (proc.HGW != 0 && proc.HGH > most_cells / proc.HGW) {
    module_->JBig2_Error("halftone region segment : grid larger than its region.");
    return JBIG2_ERROR_TOO_MANY;
  }
  // Flag bit 0 is MMR, bits 1 and 2 the template, bit 3 skip, bits 4 to 6 the combination operator
  // and bit 7 the default pixel.
  proc.HMMR = flags & 1;
  proc.HTEMPLATE = (flags >> 1) & 3;
  proc.HENABLESKIP = (flags >> 3) & 1;
  proc.HCOMBOP = (flags >> 4) & 7;
  proc.HDEFPIXEL = (flags >> 7) & 1;
  // Exactly one referred segment must supply the patterns.
  if (segment->referred_count != 1) {
    module_->JBig2_Error("halftone region segment : refered to segment count not equals 1");
    return JBIG2_ERROR_DATA;
  }
  CJBig2_SegmentRecord* found = FindSegmentByNumber(segment->referred_numbers[0]);
  // Type 16 is the only segment type taken as a pattern dictionary here.
  if (!found || found->type() != 16) {
    module_->JBig2_Error("halftone region segment : refered to segment is not pattern dict");
    return JBIG2_ERROR_DATA;
  }
  auto* patterns = static_cast<CJBig2_PatternDictionary*>(found->result);
  if (!patterns || patterns->count() == 0 || !patterns->patterns()[0]) {
    module_->JBig2_Error("halftone region segment : has no patterns input");
    return JBIG2_ERROR_DATA;
  }
  proc.HNUMPATS = patterns->count();
  proc.HPATS = patterns->patterns();
  // The pattern size is taken from pattern 0; it feeds only the skip test.
  proc.HPW = static_cast<uint8_t>(patterns->patterns()[0]->width());
  proc.HPH = static_cast<uint8_t>(patterns->patterns()[0]->height());
  // The borrowed HPATS must stay valid through the decode, since the dictionary segment still owns
  // them.
  segment->result_kind = JBIG2_IMAGE_POINTER;
  CJBig2_Bitmap* region = nullptr;
  int32_t result = DecodeMMROrArith(module_, stream_, &proc, proc.HMMR, proc.HTEMPLATE, &region);
  if (result != 0) return result;
  // Only a successful decode places the region.
  PlaceRegion(segment, region, info);
  return 0;
}

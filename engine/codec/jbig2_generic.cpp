/*
 * Decodes JBIG2 generic and refinement regions into CJBig2_Bitmap images. Generic regions are
 * decoded in one of two ways. Arithmetic data goes through the MQ decoder row by row, with each
 * pixel's context built by PixelContext, or by the sliding windows of DecodeRowFast when the
 * adaptive pixels sit at their nominal offsets. MMR data goes to a G4 callback registered
 * process-wide. Arithmetic decoding can pause: StartDecodeArith prepares the bitmap and stores the
 * decoder, context array and output holder, and DecodeRows runs until a pause check fires.
 * ContinueDecode then resumes at row_, with LTP_ kept across the pause. Refinement regions decode
 * in one pass against a reference bitmap, and callers size context arrays with the two
 * ContextCount functions.
 */
#include "codec/jbig2_generic.h"

#include <cstring>

#include "base/pause_check.h"
#include "codec/jbig2_data_stream.h"

namespace {

// Shared by every generic procedure in the process; while it is null, DecodeMMR fails every MMR
// region.
JBig2_FaxG4DecodeFunc g_fax_g4_decoder = nullptr;

// One entry per template, indexed by GBTEMPLATE & 3; each lies inside the range that
// JBig2_GenericContextCount gives for its template.
constexpr uint32_t kGenericSltpContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
// The contexts, in this file's bit order, whose state the typical-prediction flag shares.
constexpr uint32_t kRefinementSltpContext[2] = {0x0100, 0x0040};

// Used by both the arithmetic and the MMR paths, so their failures log the same text.
const char kCreateImageFailed[] =
    "Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n";

}  // namespace

// Affects all later DecodeMMR calls; passing nullptr turns MMR decoding off again.
void JBig2_SetFaxG4Decoder(JBig2_FaxG4DecodeFunc decoder) { g_fax_g4_decoder = decoder; }

// Size of the context array PixelContext can index: template 0 packs 16 bits (65536), template 1
// packs 13 (8192), and templates 2 and 3 pack 10 (1024).
uint32_t JBig2_GenericContextCount(uint32_t gbtemplate) {
  return gbtemplate == 0 ? 65536 : gbtemplate == 1 ? 8192 : 1024;
}

// Template 0 packs 13 bits (8192 contexts) and any other template packs 10 (1024), matching
// CJBig2_RefinementProc::PixelContext.
uint32_t JBig2_RefinementContextCount(uint32_t grtemplate) {
  return grtemplate == 0 ? 8192 : 1024;
}

// Packs neighbour pixels into one context index, with bit 0 the pixel just left of (x, y); GBAT
// holds the adaptive offsets as dx, dy pairs.
uint32_t CJBig2_GenericProc::PixelContext(const CJBig2_Bitmap* image, int32_t x,
                                          int32_t y) const {
  auto p = [&](int32_t dx, int32_t dy) { return static_cast<uint32_t>(image->GetPixel(x + dx, y + dy)); };
  switch (GBTEMPLATE) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 |
             p(GBAT[0], GBAT[1]) << 4 | p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 |
             p(-1, -1) << 8 | p(-2, -1) << 9 | p(GBAT[2], GBAT[3]) << 10 |
             p(GBAT[4], GBAT[5]) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 |
             p(GBAT[6], GBAT[7]) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(GBAT[0], GBAT[1]) << 3 |
             p(2, -1) << 4 | p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 |
             p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | p(GBAT[0], GBAT[1]) << 2 | p(1, -1) << 3 |
             p(0, -1) << 4 | p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 |
             p(-1, -2) << 9;
    // Template 3, and any other value, reads the current row and one row above only.
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 |
             p(GBAT[0], GBAT[1]) << 4 | p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 |
             p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

// Runs the whole region in one call because no pause check is passed; the caller owns the returned
// bitmap.
CJBig2_Bitmap* CJBig2_GenericProc::DecodeArith(CJBig2_MQDecoder* decoder,
                                               JBig2ArithCtx* contexts) {
  CJBig2_Bitmap* image = nullptr;
  int status = StartDecodeArith(&image, decoder, contexts, nullptr);
  // StartDecodeArith reports a zero width or height as finished without allocating, so it is
  // turned into a 0 x 0 bitmap instead of a failure.
  if (status == JBIG2_STATUS_FINISHED && !image) {
    // An empty region: a bitmap without rows.
    return JBig2_New<CJBig2_Bitmap>(module_, 0, 0);
  }
  if (status != JBIG2_STATUS_FINISHED) {
    JBig2_Delete(image);
    return nullptr;
  }
  return image;
}

int CJBig2_GenericProc::StartDecodeArith(CJBig2_Bitmap** holder, CJBig2_MQDecoder* decoder,
                                         JBig2ArithCtx* contexts, IQX_PauseCheck* pause) {
  // Zero sizes finish at once; sizes above the int32 range are errors because the bitmap takes
  // int32 dimensions.
  if (GBW == 0 || GBH == 0 || GBW > 0x7FFFFFFF || GBH > 0x7FFFFFFF) {
    status_ = JBIG2_STATUS_FINISHED;
    if (GBW > 0x7FFFFFFF || GBH > 0x7FFFFFFF) status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  // A bitmap already in the holder is reused and cleared below instead of being reallocated.
  if (!*holder) {
    *holder = JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(GBW),
                                       static_cast<int32_t>(GBH));
  }
  if (!*holder || !(*holder)->HasRows()) {
    module_->JBig2_Error(kCreateImageFailed, GBW, GBH);
    JBig2_Delete(*holder);
    *holder = nullptr;
    status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  (*holder)->Fill(false);
  // These members let DecodeRows continue on later ContinueDecode calls, so the holder, decoder
  // and contexts must outlive the paused decode.
  holder_ = holder;
  decoder_ = decoder;
  contexts_ = contexts;
  decoder_kind_ = 1;
  // LTP_ is toggled row by row, so it must start at 0 for each new region.
  LTP_ = 0;
  row_ = 0;
  return DecodeRows(pause);
}

int CJBig2_GenericProc::ContinueDecode(IQX_PauseCheck* pause) {
  // Finished or failed decodes return their stored status unchanged.
  if (status_ != JBIG2_STATUS_PAUSED) return status_;
  return DecodeRows(pause);
}

int CJBig2_GenericProc::DecodeRows(IQX_PauseCheck* pause) {
  pause_ = pause;
  status_ = JBIG2_STATUS_RUNNING;
  CJBig2_Bitmap* image = *holder_;
  const int32_t width = static_cast<int32_t>(GBW);
  const int32_t height = static_cast<int32_t>(GBH);
  // Covers rows decoded by this call only: top is the resume row and bottom follows row_.
  progress_rect_ = {0, row_, width, row_};
  const bool fast = UsesNominalLayout();
  for (; row_ < height; ++row_) {
    bool row_done = false;
    if (TPGDON) {
      // Typical prediction: each row decodes one bit that toggles LTP_; while LTP_ is 1 the row is
      // a copy of the one above and no pixels are decoded.
      LTP_ ^= decoder_->Decode(&contexts_[kGenericSltpContext[GBTEMPLATE & 3]]);
      if (LTP_) {
        image->CopyLine(row_, row_ - 1);
        row_done = true;
      }
    }
    if (!row_done && fast) {
      DecodeRowFast(image, row_);
    } else if (!row_done) {
      for (int32_t x = 0; x < width; ++x) {
        // Pixels set in SKIP are neither decoded nor set, so they stay 0.
        if (USESKIP && SKIP && SKIP->GetPixel(x, row_)) continue;
        int bit = decoder_->Decode(&contexts_[PixelContext(image, x, row_)]);
        if (bit) image->SetPixel(x, row_, 1);
      }
    }
    // The template 2 fast path asks only every 50 rows.
    const bool ask = !(fast && GBTEMPLATE == 2) || row_ % 50 == 0;
    // The last row never pauses, so a paused decode always has rows left to run.
    if (pause && ask && row_ + 1 < height && pause->ShouldPause()) {
      // The current row is complete, so the resume point moves past it before returning.
      ++row_;
      progress_rect_.bottom = row_;
      status_ = JBIG2_STATUS_PAUSED;
      return status_;
    }
  }
  progress_rect_.bottom = row_;
  status_ = JBIG2_STATUS_FINISHED;
  return status_;
}

// True only when DecodeRowFast's fixed windows give the same contexts as PixelContext; any skip
// bitmap forces the slow path.
bool CJBig2_GenericProc::UsesNominalLayout() const {
  if (USESKIP) return false;
  // The four adaptive pixels of template 0 at (3, -1), (-3, -1), (2, -2) and (-2, -2), the spots
  // the template 0 layout hard-wires.
  static const int32_t kNominal0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  switch (GBTEMPLATE) {
    case 0:
      return std::memcmp(GBAT, kNominal0, sizeof(kNominal0)) == 0;
    case 1:
      return GBAT[0] == 3 && GBAT[1] == -1;
    default:
      return GBAT[0] == 2 && GBAT[1] == -1;
  }
}

// Builds each pixel's context from shift registers rather than per-pixel lookups. window1 and
// window2 hold the rows one and two above, with the newest bit lead columns right of x, and
// current holds the bits decoded so far in this row.
void CJBig2_GenericProc::DecodeRowFast(CJBig2_Bitmap* image, int32_t y) {
  // Per template: bits of the current row, then for each row above the column it leads with
  // (relative to x), its window mask and where the window lands in the context.
  struct Layout {
    uint32_t current_mask;
    int32_t lead1;
    uint32_t mask1;
    int shift1;
    int32_t lead2;
    uint32_t mask2;
    int shift2;
  };
  static const Layout kLayouts[4] = {
      {0xF, 3, 0x7F, 4, 2, 0x1F, 11},
      {0x7, 3, 0x3F, 3, 2, 0xF, 9},
      {0x3, 2, 0x1F, 2, 1, 0x7, 7},
      {0xF, 2, 0x3F, 4, 0, 0, 0},
  };
  // The tables match PixelContext bit for bit. For template 0, window1 shifted by 4 puts columns
  // x+3 down to x-3 of the row above into bits 4 to 10.
  const Layout& layout = kLayouts[GBTEMPLATE & 3];
  const int32_t width = image->width();
  const int32_t stride = image->stride();
  uint8_t* row = image->rows() + static_cast<size_t>(y) * stride;
  // Rows above the image read as 0, as do columns outside 0 to width - 1.
  const uint8_t* above1 = y >= 1 ? row - stride : nullptr;
  const uint8_t* above2 = y >= 2 ? row - 2 * stride : nullptr;
  auto bit = [width](const uint8_t* line, int32_t x) -> uint32_t {
    if (!line || x < 0 || x >= width) return 0;
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
  };
  uint32_t window1 = 0, window2 = 0, current = 0;
  // Primes each window with columns 0 to lead - 1, so the first step below adds column lead and x
  // = 0 sees columns left of 0 as zeros.
  for (int32_t i = 0; i < layout.lead1; ++i) window1 = (window1 << 1) | bit(above1, i);
  for (int32_t i = 0; i < layout.lead2; ++i) window2 = (window2 << 1) | bit(above2, i);
  for (int32_t x = 0; x < width; ++x) {
    window1 = (window1 << 1) | bit(above1, x + layout.lead1);
    window2 = (window2 << 1) | bit(above2, x + layout.lead2);
    // For template 2 at x = 5, current supplies x-1 and x-2 in bits 0 and 1. window1 supplies
    // columns 7 to 3 of the row above in bits 2 to 6, and window2 supplies columns 6 to 4 two rows
    // up in bits 7 to 9.
    uint32_t context = (current & layout.current_mask) | (window1 & layout.mask1) << layout.shift1 |
                       (window2 & layout.mask2) << layout.shift2;
    uint32_t value = static_cast<uint32_t>(decoder_->Decode(&contexts_[context]));
    if (value) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    // Bits beyond current_mask are left in place and cut off by the mask on later pixels.
    current = (current << 1) | value;
  }
}

// Decodes the whole region in one call; the pause argument is not used.
int CJBig2_GenericProc::DecodeMMR(CJBig2_Bitmap** bitmap, CJBig2_DataStream* stream,
                                  IQX_PauseCheck*) {
  *bitmap = nullptr;
  CJBig2_Bitmap* image = nullptr;
  if (GBW > 0 && GBH > 0 && GBW <= 0x7FFFFFFF && GBH <= 0x7FFFFFFF) {
    image = JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(GBW),
                                     static_cast<int32_t>(GBH));
  }
  if (!image || !image->HasRows()) {
    module_->JBig2_Error(kCreateImageFailed, GBW, GBH);
    JBig2_Delete(image);
    status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  int end_bit = -1;
  // With no hook registered, end_bit stays -1 and the region fails.
  if (g_fax_g4_decoder) {
    end_bit = g_fax_g4_decoder(stream->data(), stream->size(),
                               static_cast<int>(stream->BitsConsumed()), image->width(),
                               image->height(), image->stride(), image->rows());
  }
  if (end_bit < 0) {
    module_->JBig2_Error("Generic region decoding procedure: MMR data cannot be decoded\n");
    JBig2_Delete(image);
    status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  // The hook returns the bit where the MMR data ended, so the stream continues after it.
  stream->SetBitPosition(static_cast<uint32_t>(end_bit));
  uint8_t* rows = image->rows();
  size_t bytes = static_cast<size_t>(image->stride()) * image->height();
  // Flips every byte of every row, padding included, so each bit the G4 hook wrote ends up
  // inverted in the returned bitmap.
  for (size_t i = 0; i < bytes; ++i) rows[i] = static_cast<uint8_t>(~rows[i]);
  *bitmap = image;
  status_ = JBIG2_STATUS_FINISHED;
  return status_;
}

// Bits 0 to 3 come from already decoded pixels of the region and the rest from GRREFERENCE around
// the matching point; GRAT holds the template 0 adaptive offsets.
uint32_t CJBig2_RefinementProc::PixelContext(const CJBig2_Bitmap* image, int32_t x,
                                             int32_t y) const {
  auto g = [&](int32_t dx, int32_t dy) { return static_cast<uint32_t>(image->GetPixel(x + dx, y + dy)); };
  // The reference is read shifted by the offsets. With GRREFERENCEDX = 2, region column 5 reads
  // reference column 3.
  const int32_t rx = x - GRREFERENCEDX;
  const int32_t ry = y - GRREFERENCEDY;
  auto r = [&](int32_t dx, int32_t dy) {
    return static_cast<uint32_t>(GRREFERENCE->GetPixel(rx + dx, ry + dy));
  };
  if (GRTEMPLATE == 0) {
    return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(GRAT[0], GRAT[1]) << 3 | r(1, 1) << 4 |
           r(0, 1) << 5 | r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 |
           r(1, -1) << 10 | r(0, -1) << 11 | r(GRAT[2], GRAT[3]) << 12;
  }
  return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(-1, -1) << 3 | r(1, 1) << 4 |
         r(0, 1) << 5 | r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
}

CJBig2_Bitmap* CJBig2_RefinementProc::Decode(CJBig2_MQDecoder* decoder,
                                             JBig2ArithCtx* contexts) {
  // An empty region yields a 0 x 0 bitmap even with no reference; a non-empty one needs
  // GRREFERENCE.
  if (GRW <= 0 || GRH <= 0) return JBig2_New<CJBig2_Bitmap>(module_, 0, 0);
  if (!GRREFERENCE) return nullptr;
  CJBig2_Bitmap* image = JBig2_New<CJBig2_Bitmap>(module_, GRW, GRH);
  if (!image || !image->HasRows()) {
    module_->JBig2_Error(
        "Generic refinement region decoding procedure: Create Image Failed with width = %d, "
        "height = %d\n",
        GRW, GRH);
    JBig2_Delete(image);
    return nullptr;
  }
  // Only 1 bits are ever written, so the bitmap starts all 0.
  image->Fill(false);
  int LTP = 0;
  const uint32_t sltp = kRefinementSltpContext[GRTEMPLATE ? 1 : 0];
  for (int32_t y = 0; y < GRH; ++y) {
    // Like LTP_ in the generic path, each row's bit toggles LTP for that row and the ones after
    // it.
    if (TPGRON) LTP ^= decoder->Decode(&contexts[sltp]);
    for (int32_t x = 0; x < GRW; ++x) {
      if (LTP) {
        // A pixel whose 3 x 3 reference neighbourhood is uniform takes that value.
        const int32_t rx = x - GRREFERENCEDX;
        const int32_t ry = y - GRREFERENCEDY;
        int first = GRREFERENCE->GetPixel(rx - 1, ry - 1);
        // Compares all nine reference pixels with the top-left one and stops at the first that
        // differs.
        bool uniform = true;
        for (int32_t dy = -1; dy <= 1 && uniform; ++dy) {
          for (int32_t dx = -1; dx <= 1 && uniform; ++dx) {
            uniform = GRREFERENCE->GetPixel(rx + dx, ry + dy) == first;
          }
        }
        if (uniform) {
          if (first) image->SetPixel(x, y, 1);
          continue;
        }
      }
      // Reached for every pixel when LTP is 0, and for non-uniform neighbourhoods when it is 1.
      if (decoder->Decode(&contexts[PixelContext(image, x, y)])) image->SetPixel(x, y, 1);
    }
  }
  return image;
}

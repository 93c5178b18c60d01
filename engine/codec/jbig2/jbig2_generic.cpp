#include "codec/jbig2/jbig2_generic.h"

#include <cstring>

#include "base/pause_check.h"
#include "codec/jbig2/jbig2_data_stream.h"

namespace {

JBig2_FaxG4DecodeFunc g_fax_g4_decoder = nullptr;

constexpr uint32_t kGenericSltpContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
// The contexts, in this file's bit order, whose state the typical-prediction flag shares.
constexpr uint32_t kRefinementSltpContext[2] = {0x0100, 0x0040};

const char kCreateImageFailed[] =
    "Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n";

}  // namespace

void JBig2_SetFaxG4Decoder(JBig2_FaxG4DecodeFunc decoder) { g_fax_g4_decoder = decoder; }

uint32_t JBig2_GenericContextCount(uint32_t gbtemplate) {
  return gbtemplate == 0 ? 65536 : gbtemplate == 1 ? 8192 : 1024;
}

uint32_t JBig2_RefinementContextCount(uint32_t grtemplate) { return grtemplate == 0 ? 8192 : 1024; }

uint32_t CJBig2_GenericProc::PixelContext(const CJBig2_Bitmap* image, int32_t x, int32_t y) const {
  auto p = [&](int32_t dx, int32_t dy) {
    return static_cast<uint32_t>(image->GetPixel(x + dx, y + dy));
  };
  switch (GBTEMPLATE) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(GBAT[0], GBAT[1]) << 4 |
             p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
             p(GBAT[2], GBAT[3]) << 10 | p(GBAT[4], GBAT[5]) << 11 | p(1, -2) << 12 |
             p(0, -2) << 13 | p(-1, -2) << 14 | p(GBAT[6], GBAT[7]) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(GBAT[0], GBAT[1]) << 3 | p(2, -1) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 |
             p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | p(GBAT[0], GBAT[1]) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
             p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(GBAT[0], GBAT[1]) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

CJBig2_Bitmap* CJBig2_GenericProc::DecodeArith(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts) {
  CJBig2_Bitmap* image = nullptr;
  int status = StartDecodeArith(&image, decoder, contexts, nullptr);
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
  if (GBW == 0 || GBH == 0 || GBW > 0x7FFFFFFF || GBH > 0x7FFFFFFF) {
    status_ = JBIG2_STATUS_FINISHED;
    if (GBW > 0x7FFFFFFF || GBH > 0x7FFFFFFF) status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  if (!*holder) {
    *holder =
        JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
  }
  if (!*holder || !(*holder)->HasRows()) {
    module_->JBig2_Error(kCreateImageFailed, GBW, GBH);
    JBig2_Delete(*holder);
    *holder = nullptr;
    status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  (*holder)->Fill(false);
  holder_ = holder;
  decoder_ = decoder;
  contexts_ = contexts;
  decoder_kind_ = 1;
  LTP_ = 0;
  row_ = 0;
  return DecodeRows(pause);
}

int CJBig2_GenericProc::ContinueDecode(IQX_PauseCheck* pause) {
  if (status_ != JBIG2_STATUS_PAUSED) return status_;
  return DecodeRows(pause);
}

int CJBig2_GenericProc::DecodeRows(IQX_PauseCheck* pause) {
  pause_ = pause;
  status_ = JBIG2_STATUS_RUNNING;
  CJBig2_Bitmap* image = *holder_;
  const int32_t width = static_cast<int32_t>(GBW);
  const int32_t height = static_cast<int32_t>(GBH);
  progress_rect_ = {0, row_, width, row_};
  // Without skipping, every layout decodes from sliding windows; the skip bitmap goes pixel by
  // pixel.
  const bool fast = !USESKIP;
  for (; row_ < height; ++row_) {
    bool row_done = false;
    if (TPGDON) {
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
        if (USESKIP && SKIP && SKIP->GetPixel(x, row_)) continue;
        int bit = decoder_->Decode(&contexts_[PixelContext(image, x, row_)]);
        if (bit) image->SetPixel(x, row_, 1);
      }
    }
    // The template 2 fast path asks only every 50 rows.
    const bool ask = !(fast && UsesNominalLayout() && GBTEMPLATE == 2) || row_ % 50 == 0;
    if (pause && ask && row_ + 1 < height && pause->ShouldPause()) {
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

bool CJBig2_GenericProc::UsesNominalLayout() const {
  static const int32_t kNominal0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  switch (GBTEMPLATE) {
    case 0: return std::memcmp(GBAT, kNominal0, sizeof(kNominal0)) == 0;
    case 1: return GBAT[0] == 3 && GBAT[1] == -1;
    default: return GBAT[0] == 2 && GBAT[1] == -1;
  }
}

namespace {

#if defined(__GNUC__)
#define JBIG2_INLINE_LAMBDA __attribute__((always_inline))
#else
#define JBIG2_INLINE_LAMBDA
#endif

// Where a template's pixels land in its context with the AT pixels at their nominal places: the
// current row's decoded pixels, then for each of the two rows above a run of pixels ending at
// x + lead, the rightmost in context bit `low`.
struct RowLayout {
  uint32_t current_mask;
  int lead1;
  uint32_t mask1;  // in place
  int low1;
  int lead2;
  uint32_t mask2;
  int low2;
};
constexpr RowLayout kLayouts[4] = {
    {0xF, 3, 0x7F << 4, 4, 2, 0x1F << 11, 11},
    {0x7, 3, 0x3F << 3, 3, 2, 0xF << 9, 9},
    {0x3, 2, 0x1F << 2, 2, 1, 0x7 << 7, 7},
    {0xF, 2, 0x3F << 4, 4, 0, 0, 0},
};
constexpr int kAtCount[4] = {4, 1, 1, 1};
constexpr int kAtBit[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};
constexpr int32_t kNominalAt[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};

// An AT pixel away from its nominal place. It comes either from a row whose pixels are known
// when an output byte starts (a row above, or this row at least 8 pixels back), eight at a time,
// or from the register of this row's decoded pixels before the last one. Either way it reaches
// its context bit with one shift: row pixels are stored shifted by the bit, and the register is
// read through a shift that lands its pixel on the bit (63 for none: the register never has bits
// that high). The pixel just left of this one is the last decoded and goes in with it.
struct MovedAt {
  const uint8_t* line;  // null: no row pixels
  int32_t dx;
  int register_shift;
  int context_bit;
};
constexpr int kNoRegisterPixel = 63;

// The row's byte, 0 outside the row or for a missing row. The bits past a region's width are
// clear, so the last byte needs no mask.
inline uint32_t LineByte(const uint8_t* line, int32_t index, int32_t bytes) {
  return line && static_cast<uint32_t>(index) < static_cast<uint32_t>(bytes) ? line[index] : 0;
}

// Pixels p .. p + 7 of a row in bits 15 .. 8.
inline uint32_t LinePixels8(const uint8_t* line, int32_t p, int32_t bytes) {
  const int32_t index = p >= 0 ? p / 8 : -((7 - p) / 8);
  const uint32_t pair = LineByte(line, index, bytes) << 8 | LineByte(line, index + 1, bytes);
  return (pair << (p & 7)) & 0xFF00;
}

struct RowJob {
  uint8_t* row;
  const uint8_t* above1;
  const uint8_t* above2;
  int32_t width;
  uint32_t mask1;
  uint32_t mask2;
  const MovedAt* moved;
  uint32_t last_bits;  // the context bits of the last decoded pixel: bit 0 and AT pixels (-1, 0)
};

// One row of a template with kMoved AT pixels away from their nominal places. The rows above
// are read a byte at a time into registers holding pixels 8b - 8 .. 8b + 15 (pixel 8b + j in bit
// 23 - j), and every context is cut from those registers and the row's decoded pixels.
template <int kTemplate, int kMoved, bool kLastTwice>
void DecodeGenericRow(const RowJob& job, JBig2MQRegisters* registers, JBig2ArithCtx* contexts) {
  constexpr RowLayout kLayout = kLayouts[kTemplate];
  constexpr int kSlots = kMoved ? kMoved : 1;
  // Everything the pixel loop reads lives in locals: its stores of context bytes could otherwise
  // alias any of it and force a reload per pixel.
  const uint32_t mask1 = kMoved ? job.mask1 : kLayout.mask1;
  const uint32_t mask2 = kMoved ? job.mask2 : kLayout.mask2;
  const uint32_t last_bits = kLastTwice ? job.last_bits : 1;
  const int32_t width = job.width;
  const int32_t bytes = (width + 7) / 8;
  uint8_t* const row = job.row;
  const uint8_t* const above1 = job.above1;
  const uint8_t* const above2 = job.above2;
  const uint8_t* moved_line[kSlots] = {};
  int32_t moved_dx[kSlots] = {};
  int moved_shift[kSlots] = {};
  int moved_bit[kSlots] = {};
  for (int i = 0; i < kMoved; ++i) {
    moved_line[i] = job.moved[i].line;
    moved_dx[i] = job.moved[i].dx;
    moved_shift[i] = job.moved[i].register_shift;
    moved_bit[i] = job.moved[i].context_bit;
  }
  uint32_t line1 = LineByte(above1, 0, bytes) << 16 | LineByte(above1, 1, bytes) << 8;
  uint32_t line2 = LineByte(above2, 0, bytes) << 16 | LineByte(above2, 1, bytes) << 8;
  uint32_t moved_pixels[kSlots] = {};
  JBig2MQRegisters mq = *registers;
  // The row's decoded pixels before the last one, and the last one apart: a context is all
  // assembled from the others while the last pixel is still being decoded.
  uint32_t history = 0;
  uint32_t last = 0;

  auto decode_pixel = [&](int k) JBIG2_INLINE_LAMBDA {
    uint32_t context = ((history << 1) & kLayout.current_mask) |
                       ((line1 >> (23 - k - kLayout.lead1 - kLayout.low1)) & mask1);
    if (kLayout.mask2) context |= (line2 >> (23 - k - kLayout.lead2 - kLayout.low2)) & mask2;
    const uint64_t wide = static_cast<uint64_t>(history) << 16;
    for (int i = 0; i < kMoved; ++i) {
      context |= static_cast<uint32_t>(((moved_pixels[i] >> (15 - k)) | (wide >> moved_shift[i])) &
                                       (1u << moved_bit[i]));
    }
    history = (history << 1) | last;
    // Both contexts the last pixel can give are loaded before it is known, and one chosen.
    const uint32_t if_white = contexts[context].state;
    const uint32_t if_black = contexts[context | last_bits].state;
    const uint32_t qe_if_white = kJBig2Transitions.entries[if_white].qe;
    const uint32_t qe_if_black = kJBig2Transitions.entries[if_black].qe;
    const uint32_t state = last ? if_black : if_white;
    const uint32_t qe = last ? qe_if_black : qe_if_white;
    context |= (0u - last) & last_bits;
    last = static_cast<uint32_t>(mq.Decode(state, qe, &contexts[context]));
  };

  for (int32_t b = 0; b < bytes; ++b) {
    for (int i = 0; i < kMoved; ++i) {
      moved_pixels[i] = LinePixels8(moved_line[i], 8 * b + moved_dx[i], bytes) << moved_bit[i];
    }
    if (b + 1 < bytes || !(width & 7)) {
      decode_pixel(0);
      decode_pixel(1);
      decode_pixel(2);
      decode_pixel(3);
      decode_pixel(4);
      decode_pixel(5);
      decode_pixel(6);
      decode_pixel(7);
      row[b] = static_cast<uint8_t>((history << 1) | last);
    } else {
      const int count = width & 7;
      for (int k = 0; k < count; ++k) decode_pixel(k);
      row[b] = static_cast<uint8_t>(((history << 1) | last) << (8 - count));
    }
    line1 = (line1 << 8) | LineByte(above1, b + 2, bytes) << 8;
    line2 = (line2 << 8) | LineByte(above2, b + 2, bytes) << 8;
  }
  *registers = mq;
}

using GenericRowDecoder = void (*)(const RowJob&, JBig2MQRegisters*, JBig2ArithCtx*);
// By template, number of moved AT pixels, and whether one of them is the pixel just left.
constexpr GenericRowDecoder kRowDecoders[4][5][2] = {
    {{DecodeGenericRow<0, 0, false>, nullptr},
     {DecodeGenericRow<0, 1, false>, DecodeGenericRow<0, 1, true>},
     {DecodeGenericRow<0, 2, false>, DecodeGenericRow<0, 2, true>},
     {DecodeGenericRow<0, 3, false>, DecodeGenericRow<0, 3, true>},
     {DecodeGenericRow<0, 4, false>, DecodeGenericRow<0, 4, true>}},
    {{DecodeGenericRow<1, 0, false>, nullptr},
     {DecodeGenericRow<1, 1, false>, DecodeGenericRow<1, 1, true>}},
    {{DecodeGenericRow<2, 0, false>, nullptr},
     {DecodeGenericRow<2, 1, false>, DecodeGenericRow<2, 1, true>}},
    {{DecodeGenericRow<3, 0, false>, nullptr},
     {DecodeGenericRow<3, 1, false>, DecodeGenericRow<3, 1, true>}},
};

}  // namespace

void CJBig2_GenericProc::DecodeRowFast(CJBig2_Bitmap* image, int32_t y) {
  const int gbtemplate = GBTEMPLATE & 3;
  const RowLayout& layout = kLayouts[gbtemplate];
  const int32_t stride = image->stride();
  uint8_t* const rows = image->rows();
  RowJob job;
  job.row = rows + static_cast<size_t>(y) * stride;
  job.above1 = y >= 1 ? job.row - stride : nullptr;
  job.above2 = y >= 2 ? job.row - 2 * static_cast<size_t>(stride) : nullptr;
  job.width = image->width();
  job.mask1 = layout.mask1;
  job.mask2 = layout.mask2;
  job.last_bits = 1;
  MovedAt moved[4];
  job.moved = moved;
  int count = 0;
  for (int i = 0; i < kAtCount[gbtemplate]; ++i) {
    const int32_t dx = GBAT[2 * i], dy = GBAT[2 * i + 1];
    if (dx == kNominalAt[gbtemplate][2 * i] && dy == kNominalAt[gbtemplate][2 * i + 1]) continue;
    const int context_bit = kAtBit[gbtemplate][i];
    job.mask1 &= ~(1u << context_bit);
    job.mask2 &= ~(1u << context_bit);
    MovedAt& at = moved[count++];
    at = {nullptr, dx, kNoRegisterPixel, context_bit};
    const int64_t source_row = static_cast<int64_t>(y) + dy;
    // Pixels right of this one on its row, rows below and rows above the region are 0.
    if (dy > 0 || (dy == 0 && dx >= 0) || source_row < 0) continue;
    if (dy == 0 && dx == -1) {
      job.last_bits |= 1u << context_bit;
    } else if (dy == 0 && dx > -8) {
      at.register_shift = -dx - 2 + 16 - context_bit;  // pixel x + dx is bit -dx - 2
    } else {
      at.line = rows + static_cast<size_t>(source_row) * stride;
    }
  }
  JBig2MQRegisters registers = decoder_->Load();
  kRowDecoders[gbtemplate][count][job.last_bits != 1](job, &registers, contexts_);
  decoder_->Store(registers);
}

int CJBig2_GenericProc::DecodeMMR(CJBig2_Bitmap** bitmap, CJBig2_DataStream* stream,
                                  IQX_PauseCheck*) {
  *bitmap = nullptr;
  CJBig2_Bitmap* image = nullptr;
  if (GBW > 0 && GBH > 0 && GBW <= 0x7FFFFFFF && GBH <= 0x7FFFFFFF) {
    image = JBig2_New<CJBig2_Bitmap>(module_, static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
  }
  if (!image || !image->HasRows()) {
    module_->JBig2_Error(kCreateImageFailed, GBW, GBH);
    JBig2_Delete(image);
    status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  int end_bit = -1;
  if (g_fax_g4_decoder) {
    end_bit =
        g_fax_g4_decoder(stream->data(), stream->size(), static_cast<int>(stream->BitsConsumed()),
                         image->width(), image->height(), image->stride(), image->rows());
  }
  if (end_bit < 0) {
    module_->JBig2_Error("Generic region decoding procedure: MMR data cannot be decoded\n");
    JBig2_Delete(image);
    status_ = JBIG2_STATUS_ERROR;
    return status_;
  }
  stream->SetBitPosition(static_cast<uint32_t>(end_bit));
  uint8_t* rows = image->rows();
  size_t bytes = static_cast<size_t>(image->stride()) * image->height();
  for (size_t i = 0; i < bytes; ++i) rows[i] = static_cast<uint8_t>(~rows[i]);
  *bitmap = image;
  status_ = JBIG2_STATUS_FINISHED;
  return status_;
}

uint32_t CJBig2_RefinementProc::PixelContext(const CJBig2_Bitmap* image, int32_t x,
                                             int32_t y) const {
  auto g = [&](int32_t dx, int32_t dy) {
    return static_cast<uint32_t>(image->GetPixel(x + dx, y + dy));
  };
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
  return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
         r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
}

CJBig2_Bitmap* CJBig2_RefinementProc::Decode(CJBig2_MQDecoder* decoder, JBig2ArithCtx* contexts) {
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
  image->Fill(false);
  int LTP = 0;
  const uint32_t sltp = kRefinementSltpContext[GRTEMPLATE ? 1 : 0];
  for (int32_t y = 0; y < GRH; ++y) {
    if (TPGRON) LTP ^= decoder->Decode(&contexts[sltp]);
    for (int32_t x = 0; x < GRW; ++x) {
      if (LTP) {
        // A pixel whose 3 x 3 reference neighbourhood is uniform takes that value.
        const int32_t rx = x - GRREFERENCEDX;
        const int32_t ry = y - GRREFERENCEDY;
        int first = GRREFERENCE->GetPixel(rx - 1, ry - 1);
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
      if (decoder->Decode(&contexts[PixelContext(image, x, y)])) image->SetPixel(x, y, 1);
    }
  }
  return image;
}

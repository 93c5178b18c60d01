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

// The pixels of one row read left to right from a starting pixel, a byte at a time; pixels
// outside the row, and every pixel of a missing row, read as 0.
class RowPixels {
 public:
  RowPixels(const uint8_t* line, int32_t width, int64_t first) {
    if (!line || width <= 0 || first >= width) return;
    line_ = line;
    const int32_t bytes = (width + 7) / 8;
    last_byte_ = bytes - 1;
    last_mask_ = static_cast<uint8_t>(0xFF << (bytes * 8 - width));
    if (first < 0) {
      zeros_ = static_cast<int32_t>(-first);
      return;
    }
    next_byte_ = static_cast<int32_t>(first / 8);
    Load();
    left_ = 8 - static_cast<int>(first % 8);
  }

  uint32_t Next() {
    if (zeros_ > 0) {
      --zeros_;
      return 0;
    }
    if (left_ == 0) {
      Load();
      left_ = 8;
    }
    --left_;
    return (bits_ >> left_) & 1;
  }

 private:
  void Load() {
    if (!line_ || next_byte_ > last_byte_) {
      bits_ = 0;
    } else {
      bits_ = line_[next_byte_] & (next_byte_ == last_byte_ ? last_mask_ : 0xFF);
    }
    ++next_byte_;
  }

  const uint8_t* line_ = nullptr;
  int32_t last_byte_ = -1;
  uint8_t last_mask_ = 0;
  int32_t next_byte_ = 0;
  int32_t zeros_ = 0;
  uint32_t bits_ = 0;
  int left_ = 0;
};

// Where a template's pixels land in its context: the current row's decoded pixels, then for each
// of the two rows above a window that leads the pixel by `lead`, masked and shifted into place.
struct RowLayout {
  uint32_t current_mask;
  int32_t lead1;
  uint32_t mask1;
  int shift1;
  int32_t lead2;
  uint32_t mask2;
  int shift2;
};

// With the AT pixels at their nominal places, inside the windows.
constexpr RowLayout kNominalLayouts[4] = {
    {0xF, 3, 0x7F, 4, 2, 0x1F, 11},
    {0x7, 3, 0x3F, 3, 2, 0xF, 9},
    {0x3, 2, 0x1F, 2, 1, 0x7, 7},
    {0xF, 2, 0x3F, 4, 0, 0, 0},
};
// Without the AT pixels, which are then read one by one into their context bits.
constexpr RowLayout kFixedLayouts[4] = {
    {0xF, 2, 0x1F, 5, 1, 0x7, 12},
    {0x7, 2, 0x1F, 4, 2, 0xF, 9},
    {0x3, 1, 0xF, 3, 1, 0x7, 7},
    {0xF, 1, 0x1F, 5, 0, 0, 0},
};
constexpr int kAtCount[4] = {4, 1, 1, 1};
constexpr int kAtBit[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};

// How one AT pixel of the row is read: from the pixels just decoded on this row, from a row
// above, or not at all (a pixel not yet decoded is 0).
struct AtPixel {
  enum Source { kZero, kCurrent, kAbove } source = kZero;
  int shift = 0;  // kCurrent: the pixel's bit in the register of decoded pixels
  int context_bit = 0;
};

}  // namespace

// The byte of a row, 0 outside it: the bits past a row's width are clear in a region's bitmap.
static inline uint32_t RowByte(const uint8_t* line, int32_t index, int32_t bytes) {
  return line && index >= 0 && index < bytes ? line[index] : 0;
}

// Nominal AT pixels: every context pixel of a row above lies within three bytes of that row, read
// once per output byte; each pixel's window is a shift of those bytes.
void CJBig2_GenericProc::DecodeRowNominal(CJBig2_Bitmap* image, int32_t y) {
  const RowLayout& layout = kNominalLayouts[GBTEMPLATE & 3];
  const int32_t width = image->width();
  const int32_t stride = image->stride();
  const int32_t bytes = (width + 7) / 8;
  uint8_t* const row = image->rows() + static_cast<size_t>(y) * stride;
  const uint8_t* above1 = y >= 1 ? row - stride : nullptr;
  const uint8_t* above2 = y >= 2 ? row - 2 * static_cast<size_t>(stride) : nullptr;
  CJBig2_MQDecoder decoder = *decoder_;
  uint32_t current = 0;
  for (int32_t b = 0; b < bytes; ++b) {
    // Pixels 8b - 8 .. 8b + 15 of each row above, the earliest in bit 23.
    const uint32_t word1 = RowByte(above1, b - 1, bytes) << 16 | RowByte(above1, b, bytes) << 8 |
                           RowByte(above1, b + 1, bytes);
    const uint32_t word2 = RowByte(above2, b - 1, bytes) << 16 | RowByte(above2, b, bytes) << 8 |
                           RowByte(above2, b + 1, bytes);
    const int count = b + 1 < bytes || !(width & 7) ? 8 : width & 7;
    uint32_t out = 0;
    for (int k = 0; k < count; ++k) {
      // Bit 0 of a window is pixel x + lead, the pixel left of it in bit 1, and so on.
      const uint32_t window1 = word1 >> (15 - k - layout.lead1);
      const uint32_t window2 = word2 >> (15 - k - layout.lead2);
      const uint32_t context = (current & layout.current_mask) |
                               (window1 & layout.mask1) << layout.shift1 |
                               (window2 & layout.mask2) << layout.shift2;
      const uint32_t value = static_cast<uint32_t>(decoder.Decode(&contexts_[context]));
      current = (current << 1) | value;
      out = (out << 1) | value;
    }
    row[b] = static_cast<uint8_t>(out << (8 - count));
  }
  *decoder_ = decoder;
}

void CJBig2_GenericProc::DecodeRowFast(CJBig2_Bitmap* image, int32_t y) {
  const int gbtemplate = GBTEMPLATE & 3;
  const bool nominal = UsesNominalLayout();
  if (nominal) {
    DecodeRowNominal(image, y);
    return;
  }
  const RowLayout& layout = nominal ? kNominalLayouts[gbtemplate] : kFixedLayouts[gbtemplate];
  const int32_t width = image->width();
  const int32_t stride = image->stride();
  uint8_t* const rows = image->rows();
  uint8_t* const row = rows + static_cast<size_t>(y) * stride;
  RowPixels above1(y >= 1 ? row - stride : nullptr, width, 0);
  RowPixels above2(y >= 2 ? row - 2 * static_cast<size_t>(stride) : nullptr, width, 0);
  uint32_t window1 = 0, window2 = 0, current = 0;
  for (int32_t i = 0; i < layout.lead1; ++i) window1 = (window1 << 1) | above1.Next();
  for (int32_t i = 0; i < layout.lead2; ++i) window2 = (window2 << 1) | above2.Next();

  // Moved AT pixels: on this row from the register of decoded pixels when near enough, from the
  // finished bytes of the row otherwise; on a row above from that row.
  AtPixel at[4];
  RowPixels at_rows[4] = {{nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}};
  const int at_count = nominal ? 0 : kAtCount[gbtemplate];
  for (int i = 0; i < at_count; ++i) {
    const int64_t dx = GBAT[2 * i], dy = GBAT[2 * i + 1];
    at[i].context_bit = kAtBit[gbtemplate][i];
    const int64_t source_row = y + dy;
    if (dy > 0 || (dy == 0 && dx >= 0) || source_row < 0) continue;  // never decoded yet: 0
    if (dy == 0 && dx >= -31) {
      at[i].source = AtPixel::kCurrent;
      at[i].shift = static_cast<int>(-dx - 1);
      continue;
    }
    at[i].source = AtPixel::kAbove;
    at_rows[i] = RowPixels(rows + static_cast<size_t>(source_row) * stride, width, dx);
  }

  // The decoder's registers stay local to the row: writes of pixels and contexts cannot be taken
  // to change them.
  CJBig2_MQDecoder decoder = *decoder_;
  uint32_t out = 0;
  for (int32_t x = 0; x < width; ++x) {
    window1 = (window1 << 1) | above1.Next();
    window2 = (window2 << 1) | above2.Next();
    uint32_t context = (current & layout.current_mask) | (window1 & layout.mask1) << layout.shift1 |
                       (window2 & layout.mask2) << layout.shift2;
    for (int i = 0; i < at_count; ++i) {
      uint32_t pixel = 0;
      if (at[i].source == AtPixel::kCurrent) {
        pixel = (current >> at[i].shift) & 1;
      } else if (at[i].source == AtPixel::kAbove) {
        pixel = at_rows[i].Next();
      }
      context |= pixel << at[i].context_bit;
    }
    const uint32_t value = static_cast<uint32_t>(decoder.Decode(&contexts_[context]));
    current = (current << 1) | value;
    out = (out << 1) | value;
    if ((x & 7) == 7) {
      row[x >> 3] = static_cast<uint8_t>(out);
      out = 0;
    }
  }
  if (width & 7) row[width >> 3] = static_cast<uint8_t>(out << (8 - (width & 7)));
  *decoder_ = decoder;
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

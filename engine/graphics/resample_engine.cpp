#include "graphics/resample_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Float-to-int for table building: saturates instead of invoking undefined conversions.
int SaturateFloat(double value) {
  if (!(value == value)) return 0;
  if (value >= (double)INT_MAX) return INT_MAX;
  if (value <= (double)INT_MIN) return INT_MIN;
  return (int)value;
}

int FloorToInt(float value) { return SaturateFloat(std::floor(value)); }
int CeilToInt(float value) { return SaturateFloat(std::ceil(value)); }

// Sums are kept within the byte range so that rounded weights adding up beyond 1.0 (large
// shrink factors) or bicubic overshoot cannot wrap a byte.
inline int ClampColor(int sum) { return sum < 0 ? 0 : (sum > 0xFF0000 ? 0xFF0000 : sum); }
inline int ClampAlpha(int sum) { return sum < 0 ? 0 : (sum > 0x10000 ? 0x10000 : sum); }
inline uint8_t ColorByte(int sum) { return (uint8_t)(ClampColor(sum) >> 16); }
inline uint8_t AlphaByte(int sum) { return (uint8_t)((ClampAlpha(sum) * 255) >> 16); }

// Un-premultiplies a colour sum by its alpha sum; 0 keeps the previous byte.
inline void StoreUnpremultiplied(uint8_t* dest, int color_sum, int alpha_sum) {
  if (alpha_sum == 0) return;
  const uint64_t value = (uint64_t)(uint32_t)ClampColor(color_sum) * 255u / (uint32_t)alpha_sum;
  *dest = (uint8_t)(value > 255 ? 255 : value);
}

bool IsCmykFormat(int format) { return (format & 0x400) != 0; }

}  // namespace

const int QX_BicubicTable[513] = {
    256, 256, 256, 256, 256, 256, 256, 256, 256, 255, 255, 255, 255, 255, 255, 254,
    254, 254, 254, 253, 253, 253, 252, 252, 252, 251, 251, 251, 250, 250, 249, 249,
    249, 248, 248, 247, 247, 246, 246, 245, 244, 244, 243, 243, 242, 242, 241, 240,
    240, 239, 238, 238, 237, 236, 236, 235, 234, 233, 233, 232, 231, 230, 230, 229,
    228, 227, 226, 226, 225, 224, 223, 222, 221, 220, 219, 218, 218, 217, 216, 215,
    214, 213, 212, 211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200, 199,
    198, 196, 195, 194, 193, 192, 191, 190, 189, 188, 186, 185, 184, 183, 182, 181,
    179, 178, 177, 176, 175, 173, 172, 171, 170, 169, 167, 166, 165, 164, 162, 161,
    160, 159, 157, 156, 155, 154, 152, 151, 150, 149, 147, 146, 145, 143, 142, 141,
    140, 138, 137, 136, 134, 133, 132, 130, 129, 128, 126, 125, 124, 122, 121, 120,
    119, 117, 116, 115, 113, 112, 111, 109, 108, 107, 105, 104, 103, 101, 100, 99,
    97, 96, 95, 93, 92, 91, 89, 88, 87, 85, 84, 83, 81, 80, 79, 77,
    76, 75, 73, 72, 71, 69, 68, 67, 66, 64, 63, 62, 60, 59, 58, 57,
    55, 54, 53, 52, 50, 49, 48, 47, 45, 44, 43, 42, 40, 39, 38, 37,
    36, 34, 33, 32, 31, 30, 28, 27, 26, 25, 24, 23, 21, 20, 19, 18,
    17, 16, 15, 14, 13, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
    0, 0, -1, -2, -3, -4, -5, -6, -7, -7, -8, -9, -10, -11, -12, -12,
    -13, -14, -15, -15, -16, -17, -17, -18, -19, -19, -20, -21, -21, -22, -22, -23,
    -24, -24, -25, -25, -26, -26, -27, -27, -27, -28, -28, -29, -29, -30, -30, -30,
    -31, -31, -31, -32, -32, -32, -33, -33, -33, -33, -34, -34, -34, -34, -35, -35,
    -35, -35, -35, -36, -36, -36, -36, -36, -36, -36, -36, -36, -37, -37, -37, -37,
    -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37,
    -37, -36, -36, -36, -36, -36, -36, -36, -36, -36, -35, -35, -35, -35, -35, -35,
    -34, -34, -34, -34, -34, -33, -33, -33, -33, -33, -32, -32, -32, -32, -31, -31,
    -31, -31, -30, -30, -30, -30, -29, -29, -29, -29, -28, -28, -28, -27, -27, -27,
    -27, -26, -26, -26, -25, -25, -25, -24, -24, -24, -23, -23, -23, -22, -22, -22,
    -22, -21, -21, -21, -20, -20, -20, -19, -19, -19, -18, -18, -18, -17, -17, -17,
    -16, -16, -16, -15, -15, -15, -14, -14, -14, -13, -13, -13, -12, -12, -12, -11,
    -11, -11, -10, -10, -10, -9, -9, -9, -9, -8, -8, -8, -7, -7, -7, -7,
    -6, -6, -6, -6, -5, -5, -5, -5, -4, -4, -4, -4, -3, -3, -3, -3,
    -3, -2, -2, -2, -2, -2, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,
};

CQX_ResampleWeights::~CQX_ResampleWeights() { Free(); }

void CQX_ResampleWeights::Free() {
  if (m_pTable) QX_Free(m_pTable, 0);
  m_pTable = nullptr;
}

void CQX_ResampleWeights::Calc(int dest_len, int dest_min, int dest_max, int src_len, int src_min,
                               int src_max, uint32_t flags) {
  Free();
  if (dest_len == 0 || dest_max < dest_min) return;
  // Formed in extended precision, then stored as a double: the tables depend on that rounding.
  const double scale = (double)((long double)(float)src_len / dest_len);
  const double base = dest_len < 0 ? (double)(float)src_len : 0.0;
  const float abs_scale = std::fabs((float)scale);
  const int extra = (flags & QX_STRETCH_BICUBIC) ? 3 : 1;
  const double item = 8.0 + 4.0 * ((double)(float)std::ceil(abs_scale) + extra);
  if (!(item <= 0x3FFFFFFC)) return;
  m_ItemSize = (int)(float)item;
  m_DestMin = dest_min;
  const int64_t count = (int64_t)dest_max - dest_min;
  if (count > 0x3FFFFFFC / m_ItemSize) return;
  const size_t size = (size_t)count * (size_t)m_ItemSize + 4;
  m_pTable = static_cast<uint8_t*>(QX_Allocate(size, 1));
  if (!m_pTable) return;
  std::memset(m_pTable, 0, size);
  const int capacity = GetCapacity();

  if (!(flags & QX_STRETCH_NO_SMOOTH) && abs_scale >= 1.0f) {
    // Area averaging: each source pixel weighs by the part of it that the destination pixel covers.
    for (int d = dest_min; d < dest_max; ++d) {
      QX_ResampleEntry* entry = Entry(d);
      const double s0 = d * scale + base;
      const double s1 = s0 + scale;
      int start = FloorToInt((float)std::min(s0, s1));
      int end = CeilToInt((float)std::max(s0, s1));
      if (start < src_min) start = src_min;
      if (end >= src_max) end = src_max - 1;
      if (start > end) {
        if (start >= src_max) start = src_max - 1;
        entry->start = entry->end = start;
        continue;
      }
      entry->start = start;
      for (int j = start; j <= end; ++j) {
        double t0 = (j - base) / scale;
        double t1 = (j + 1 - base) / scale;
        if (t0 > t1) std::swap(t0, t1);
        const double lo = std::max(t0, (double)(float)d);
        const double hi = std::min(t1, (double)(float)(d + 1));
        const double length = hi > lo ? hi - lo : 0.0;
        if (length == 0.0 && j == end) {
          --end;
          break;
        }
        if (j - start >= capacity) {
          end = j - 1;
          break;
        }
        entry->weights[j - start] = QX_Round((float)(length * 65536));
      }
      entry->end = end;
    }
    return;
  }

  for (int d = dest_min; d < dest_max; ++d) {
    QX_ResampleEntry* entry = Entry(d);
    double p = d * scale + scale * 0.5 + base;
    if (!(flags & QX_STRETCH_NO_SMOOTH) && (flags & QX_STRETCH_LINEAR)) {
      int start = FloorToInt((float)p - 0.5f);
      int end = FloorToInt((float)p + 0.5f);
      if (start < src_min) start = src_min;
      if (end >= src_max) end = src_max - 1;
      entry->start = start;
      entry->end = end;
      if (start == end) {
        entry->weights[0] = 65536;
        continue;
      }
      const int w1 = QX_Round((float)(p - start - 0.5) * 65536.0f);
      entry->weights[0] = 65536 - w1;
      entry->weights[1] = w1;
    } else if (!(flags & QX_STRETCH_NO_SMOOTH) && (flags & QX_STRETCH_BICUBIC)) {
      int start = FloorToInt((float)p - 0.5f);
      int end = FloorToInt((float)p + 0.5f);
      const int left = std::max(start - 1, src_min);
      const int right = std::min(end + 1, src_max - 1);
      if (start < src_min) {
        p += src_min - start;
        start = src_min;
      }
      if (end >= src_max) end = src_max - 1;
      int k = QX_Round((float)(p - start - 0.5) * 256.0f);
      k = std::min(std::max(k, 0), 256);
      const int t0 = QX_BicubicTable[256 + k] * 256;
      const int t1 = QX_BicubicTable[k] * 256;
      const int t2 = QX_BicubicTable[256 - k] * 256;
      const int t3 = QX_BicubicTable[512 - k] * 256;
      int* w = entry->weights;
      entry->start = start;
      entry->end = end;
      // Taps that fall outside the source are folded into their nearest neighbour inside.
      if (left == right) {
        w[0] = t0 + t1 + t2 + t3;
      } else if (left < start && start == end && end == right) {
        entry->start = left;
        w[0] = t0;
        w[1] = t1 + t2 + t3;
      } else if (left == start && start < right && start < end && end == right) {
        w[0] = t0 + t1;
        w[1] = t2 + t3;
      } else if (left == start && start == end && end < right) {
        entry->end = right;
        w[0] = t0 + t1 + t2;
        w[1] = t3;
      } else if (left == start && start < end && end < right) {
        entry->end = right;
        w[0] = t0 + t1;
        w[1] = t2;
        w[2] = t3;
      } else if (left < start && start < end && end == right) {
        entry->start = left;
        w[0] = t0;
        w[1] = t1;
        w[2] = t2 + t3;
      } else {
        entry->start = left;
        entry->end = right;
        w[0] = t0;
        w[1] = t1;
        w[2] = t2;
        w[3] = t3;
      }
    } else {
      const int pixel = FloorToInt((float)p);
      entry->start = pixel < src_min ? src_min : pixel;
      entry->end = pixel >= src_max ? src_max - 1 : pixel;
      entry->weights[0] = 65536;
    }
  }
}

CQX_ResampleEngine::CQX_ResampleEngine(IQX_ScanlineComposer* composer, int dest_format,
                                       int dest_width, int dest_height, const QX_IntRect& clip,
                                       const CQX_DIBSource* source, uint32_t flags)
    : m_DestFormat(dest_format),
      m_DestBpp(dest_format & 0xFF),
      m_SrcBpp(source->GetBPP()),
      m_SrcAlphaFlag(source->alpha_flag & QX_DIBFLAG_ALPHA),
      m_pComposer(composer),
      m_DestWidth(dest_width),
      m_DestHeight(dest_height),
      m_Clip(clip),
      m_pSource(source),
      m_SrcWidth(source->GetWidth()),
      m_SrcHeight(source->GetHeight()),
      m_Flags(flags) {
  if (m_SrcBpp == 1 || m_SrcBpp == 8) {
    if (source->GetPalette())
      std::memcpy(m_SrcPalette, source->GetPalette(),
                  sizeof(uint32_t) * (size_t)source->GetPaletteSize());
    else
      source->BuildDefaultPalette(m_SrcPalette);
  }
  m_SrcPitch = (int)(((int64_t)m_SrcWidth * m_SrcBpp + 31) / 32 * 4);

  const int64_t width = (int64_t)clip.right - clip.left;
  if (width > 0 && (uint32_t)m_DestBpp <= 0x7FFFFFFFu / (uint32_t)width &&
      (uint64_t)width * (uint32_t)m_DestBpp <= 0x7FFFFFE0u) {
    const size_t row_size = (size_t)((width * m_DestBpp + 31) >> 5) * 4;
    m_pDestScanline = static_cast<uint8_t*>(QX_Allocate(row_size, 1));
    if (m_pDestScanline)
      std::memset(m_pDestScanline, dest_format == QX_DIB_Rgb32 ? 0xFF : 0, row_size);
    m_InterPitch = (int)((width * m_DestBpp + 31) / 32 * 4);
    m_ExtraMaskPitch = (int)((width * 8 + 31) / 32 * 4);
  }

  if (flags & QX_STRETCH_NO_SMOOTH) {
    m_Flags = (flags & QX_STRETCH_QUICK) ? (QX_STRETCH_NO_SMOOTH | QX_STRETCH_QUICK)
                                         : QX_STRETCH_NO_SMOOTH;
  } else if (!(flags & (QX_STRETCH_LINEAR | QX_STRETCH_BICUBIC)) && dest_width != 0 &&
             std::llabs((long long)dest_height) <
                 (long long)m_SrcHeight * m_SrcWidth * 8 / std::llabs((long long)dest_width)) {
    m_Flags = QX_STRETCH_LINEAR;
  }

  if (dest_width != 0 && dest_height != 0) {
    const float sx = m_SrcWidth / (float)dest_width;
    const float sy = m_SrcHeight / (float)dest_height;
    const float bx = dest_width > 0 ? 0.0f : (float)dest_width;
    const float by = dest_height > 0 ? 0.0f : (float)dest_height;
    float left = sx * (bx + clip.left), right = sx * (bx + clip.right);
    float top = sy * (by + clip.top), bottom = sy * (by + clip.bottom);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    m_SrcClip = QX_IntRect(FloorToInt(left), FloorToInt(top), CeilToInt(right), CeilToInt(bottom));
    m_SrcClip.Intersect(QX_IntRect(0, 0, m_SrcWidth, m_SrcHeight));
  }

  if (m_SrcBpp == 1)
    m_Method = m_DestBpp == 8 ? 1 : 2;
  else if (m_SrcBpp == 8)
    m_Method = m_DestBpp == 8 ? (m_SrcAlphaFlag ? 4 : 3) : (m_SrcAlphaFlag ? 6 : 5);
  else
    m_Method = m_SrcAlphaFlag ? 8 : 7;
}

CQX_ResampleEngine::~CQX_ResampleEngine() {
  if (m_pDestScanline) QX_Free(m_pDestScanline, 0);
  if (m_pInterBuf) QX_Free(m_pInterBuf, 0);
  if (m_pExtraAlphaBuf) QX_Free(m_pExtraAlphaBuf, 0);
  if (m_pDestMaskScanline) QX_Free(m_pDestMaskScanline, 0);
}

bool CQX_ResampleEngine::StartStretchHorz() {
  if (m_DestWidth == 0 || !m_pDestScanline) return false;
  const int height = m_SrcClip.bottom - m_SrcClip.top;
  // A source clip without columns would leave the tables pointing outside the source.
  if (height <= 0 || m_SrcClip.right <= m_SrcClip.left || m_InterPitch <= 0 ||
      0x20000000 / m_InterPitch < height)
    return false;
  const size_t inter_size = (size_t)height * (size_t)m_InterPitch;
  m_pInterBuf = static_cast<uint8_t*>(QX_Allocate(inter_size, 1));
  if (!m_pInterBuf) return false;
  std::memset(m_pInterBuf, 0, inter_size);
  if (m_pSource->GetAlphaMask() && m_SrcAlphaFlag) {
    const size_t alpha_size = (size_t)height * (size_t)m_ExtraMaskPitch;
    m_pExtraAlphaBuf = static_cast<uint8_t*>(QX_Allocate(alpha_size, 0));
    if (!m_pExtraAlphaBuf) return false;
    std::memset(m_pExtraAlphaBuf, 0, alpha_size);
    m_pDestMaskScanline = static_cast<uint8_t*>(QX_Allocate((size_t)m_ExtraMaskPitch, 1));
    if (!m_pDestMaskScanline) return false;
    std::memset(m_pDestMaskScanline, 0, (size_t)m_ExtraMaskPitch);
  }
  m_WeightTable.Calc(m_DestWidth, m_Clip.left, m_Clip.right, m_SrcWidth, m_SrcClip.left,
                     m_SrcClip.right, m_Flags);
  if (!m_WeightTable.IsValid()) return false;
  m_CurRow = m_SrcClip.top;
  m_State = 1;
  return true;
}

bool CQX_ResampleEngine::ContinueStretchHorz(IQX_PauseCheck* pause) {
  if (m_DestWidth == 0 || !m_pInterBuf) return false;
  if (m_pSource->AdvanceToScanline(m_CurRow, pause)) return true;
  int rows_to_go = 10;
  for (; m_CurRow < m_SrcClip.bottom; ++m_CurRow) {
    if (rows_to_go == 0) {
      if (pause && pause->ShouldPause()) return true;
      rows_to_go = 10;
    }
    StretchRowHorz(m_CurRow);
    --rows_to_go;
  }
  return false;
}

void CQX_ResampleEngine::StretchRowHorz(int row) {
  const uint8_t* src = m_pSource->GetScanline(row);
  if (!src) return;
  const CQX_DIBitmap* alpha_mask = m_pSource->GetAlphaMask();
  const uint8_t* src_alpha = alpha_mask ? alpha_mask->GetScanline(row) : nullptr;
  uint8_t* dest = m_pInterBuf + (size_t)(row - m_SrcClip.top) * (size_t)m_InterPitch;
  uint8_t* dest_alpha =
      m_pExtraAlphaBuf
          ? m_pExtraAlphaBuf + (size_t)(row - m_SrcClip.top) * (size_t)m_ExtraMaskPitch
          : nullptr;
  const int dest_step = m_DestBpp / 8 > 0 ? m_DestBpp / 8 : 1;
  const int src_step = m_SrcBpp / 8;
  const bool cmyk = IsCmykFormat(m_DestFormat);
  const int channels = cmyk ? 4 : 3;
  if (StretchRowHorzPlain(src, dest, src_step, dest_step, std::min(channels, src_step))) return;
  for (int col = m_Clip.left; col < m_Clip.right; ++col) {
    const QX_ResampleEntry* e = m_WeightTable.GetEntry(col);
    uint8_t* out = dest + (size_t)(col - m_Clip.left) * dest_step;
    uint8_t* out_alpha = dest_alpha ? dest_alpha + (col - m_Clip.left) : nullptr;
    switch (m_Method) {
      case 1:
      case 2: {
        int sum = 0;
        for (int j = e->start; j <= e->end; ++j)
          if (src[j / 8] & (1 << (7 - j % 8))) sum += 255 * e->weights[j - e->start];
        *out = ColorByte(sum);
        break;
      }
      case 3: {
        int sum = 0;
        for (int j = e->start; j <= e->end; ++j) sum += src[j] * e->weights[j - e->start];
        *out = ColorByte(sum);
        break;
      }
      case 4: {
        int sum = 0, alpha_sum = 0;
        for (int j = e->start; j <= e->end; ++j) {
          const int a = (src_alpha ? src_alpha[j] : 255) * e->weights[j - e->start] / 255;
          sum += a * src[j];
          alpha_sum += a;
        }
        *out = ColorByte(sum);
        if (out_alpha) *out_alpha = AlphaByte(alpha_sum);
        break;
      }
      case 5:
      case 6: {
        int sums[4] = {0, 0, 0, 0};
        int alpha_sum = 0;
        for (int j = e->start; j <= e->end; ++j) {
          int w = e->weights[j - e->start];
          if (m_Method == 6) {
            w = (src_alpha ? src_alpha[j] : 255) * w / 255;
            alpha_sum += w;
          }
          const uint32_t entry = m_SrcPalette[src[j]];
          if (cmyk) {
            sums[0] += w * (int)(entry >> 24);
            sums[1] += w * (int)((entry >> 16) & 0xFF);
            sums[2] += w * (int)((entry >> 8) & 0xFF);
            sums[3] += w * (int)(entry & 0xFF);
          } else {
            sums[0] += w * (int)(entry & 0xFF);
            sums[1] += w * (int)((entry >> 8) & 0xFF);
            sums[2] += w * (int)((entry >> 16) & 0xFF);
          }
        }
        for (int c = 0; c < channels && c < dest_step; ++c) out[c] = ColorByte(sums[c]);
        if (m_Method == 6 && out_alpha) *out_alpha = AlphaByte(alpha_sum);
        break;
      }
      case 7: {
        int sums[4] = {0, 0, 0, 0};
        const int n = std::min(channels, src_step);
        for (int j = e->start; j <= e->end; ++j) {
          const int w = e->weights[j - e->start];
          const uint8_t* pixel = src + (size_t)j * src_step;
          for (int c = 0; c < n; ++c) sums[c] += w * pixel[c];
        }
        for (int c = 0; c < n && c < dest_step; ++c) out[c] = ColorByte(sums[c]);
        break;
      }
      case 8: {
        int sums[4] = {0, 0, 0, 0};
        int alpha_sum = 0;
        const bool argb = m_DestFormat == QX_DIB_Argb;
        const int n = std::min(cmyk ? 4 : 3, src_step);
        for (int j = e->start; j <= e->end; ++j) {
          const uint8_t* pixel = src + (size_t)j * src_step;
          const int alpha = argb ? pixel[3] : (src_alpha ? src_alpha[j] : 255);
          const int a = alpha * e->weights[j - e->start] / 255;
          for (int c = 0; c < n; ++c) sums[c] += a * pixel[c];
          alpha_sum += a;
        }
        for (int c = 0; c < n && c < dest_step; ++c) out[c] = ColorByte(sums[c]);
        if (argb && dest_step >= 4) out[3] = AlphaByte(alpha_sum);
        if (out_alpha) *out_alpha = AlphaByte(alpha_sum);
        break;
      }
    }
  }
}

namespace {

// Rows without alpha: every channel is the weighted sum of its source bytes. The channel count
// and steps are fixed per instantiation, so the loops unroll.
template <int kChannels, int kSrcStep, int kDestStep>
void HorzPlainRow(const CQX_ResampleWeights& table, int left, int right, const uint8_t* src,
                  uint8_t* dest) {
  for (int col = left; col < right; ++col) {
    const QX_ResampleEntry* e = table.GetEntry(col);
    int sums[kChannels] = {};
    const int* w = e->weights;
    const uint8_t* pixel = src + (size_t)e->start * kSrcStep;
    const int taps = e->end - e->start + 1;
    // Enlarging takes two or four taps: those counts get loops of fixed length.
    if (taps == 2) {
      for (int t = 0; t < 2; ++t)
        for (int c = 0; c < kChannels; ++c) sums[c] += w[t] * pixel[t * kSrcStep + c];
    } else if (taps == 4) {
      for (int t = 0; t < 4; ++t)
        for (int c = 0; c < kChannels; ++c) sums[c] += w[t] * pixel[t * kSrcStep + c];
    } else {
      for (int t = 0; t < taps; ++t)
        for (int c = 0; c < kChannels; ++c) sums[c] += w[t] * pixel[t * kSrcStep + c];
    }
    uint8_t* out = dest + (size_t)(col - left) * kDestStep;
    for (int c = 0; c < kChannels; ++c) out[c] = ColorByte(sums[c]);
  }
}

}  // namespace

// The horizontal pass for gray and colour rows without alpha; false where the generic loop runs.
bool CQX_ResampleEngine::StretchRowHorzPlain(const uint8_t* src, uint8_t* dest, int src_step,
                                             int dest_step, int channels) {
  const int left = m_Clip.left, right = m_Clip.right;
  if (m_Method == 3) {
    HorzPlainRow<1, 1, 1>(m_WeightTable, left, right, src, dest);
    return true;
  }
  if (m_Method != 7) return false;
  if (channels == 3 && src_step == 3 && dest_step == 3) {
    HorzPlainRow<3, 3, 3>(m_WeightTable, left, right, src, dest);
  } else if (channels == 3 && src_step == 4 && dest_step == 4) {
    HorzPlainRow<3, 4, 4>(m_WeightTable, left, right, src, dest);
  } else if (channels == 4 && src_step == 4 && dest_step == 4) {
    HorzPlainRow<4, 4, 4>(m_WeightTable, left, right, src, dest);
  } else {
    return false;
  }
  return true;
}

namespace {

// The vertical pass for rows without alpha: each tap's whole row is added into per-byte sums,
// a loop the compiler vectorises; the bytes of a channel the destination does not have are
// summed and dropped.
void VertPlainRow(const QX_ResampleEntry* e, const uint8_t* inter, int inter_pitch, int top,
                  int bytes, int* sums) {
  std::memset(sums, 0, sizeof(int) * (size_t)bytes);
  for (int j = e->start; j <= e->end; ++j) {
    const int w = e->weights[j - e->start];
    const uint8_t* row = inter + (size_t)(j - top) * inter_pitch;
    for (int i = 0; i < bytes; ++i) sums[i] += w * row[i];
  }
}

}  // namespace

void CQX_ResampleEngine::StretchVert() {
  if (m_DestHeight == 0 || !m_pInterBuf) return;
  CQX_ResampleWeights table;
  table.Calc(m_DestHeight, m_Clip.top, m_Clip.bottom, m_SrcHeight, m_SrcClip.top,
             m_SrcClip.bottom, m_Flags);
  if (!table.IsValid()) return;
  const int width = m_Clip.right - m_Clip.left;
  const int dest_step = m_DestBpp / 8 > 0 ? m_DestBpp / 8 : 1;
  const bool cmyk = IsCmykFormat(m_DestFormat);
  const bool argb = m_DestFormat == QX_DIB_Argb;
  const int channels = std::min(cmyk ? 4 : 3, dest_step);
  // Gray and colour without alpha sum whole rows at once.
  const bool plain = m_Method == 1 || m_Method == 3 || m_Method == 5 || m_Method == 7;
  const int row_bytes = width * dest_step;
  int* sums = plain ? static_cast<int*>(QX_Allocate(sizeof(int) * (size_t)row_bytes, QX_ALLOC_QUIET))
                    : nullptr;
  for (int y = m_Clip.top; y < m_Clip.bottom; ++y) {
    const QX_ResampleEntry* e = table.GetEntry(y);
    if (sums) {
      VertPlainRow(e, m_pInterBuf, m_InterPitch, m_SrcClip.top, row_bytes, sums);
      if (dest_step == 1) {
        for (int i = 0; i < row_bytes; ++i) m_pDestScanline[i] = ColorByte(sums[i]);
      } else {
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < channels; ++c) {
            const size_t i = (size_t)x * dest_step + c;
            m_pDestScanline[i] = ColorByte(sums[i]);
          }
        }
      }
      m_pComposer->ComposeScanline(y - m_Clip.top, m_pDestScanline, m_pDestMaskScanline);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const size_t offset = (size_t)x * dest_step;
      uint8_t* out = m_pDestScanline + offset;
      switch (m_Method) {
        case 1:
        case 2:
        case 3: {
          int sum = 0;
          for (int j = e->start; j <= e->end; ++j)
            sum += e->weights[j - e->start] *
                   m_pInterBuf[(size_t)(j - m_SrcClip.top) * m_InterPitch + offset];
          *out = ColorByte(sum);
          break;
        }
        case 4: {
          // The horizontal pass premultiplied the gray level; alpha undoes it as for colour.
          int sum = 0, alpha_sum = 0;
          for (int j = e->start; j <= e->end; ++j) {
            const int w = e->weights[j - e->start];
            const size_t row = (size_t)(j - m_SrcClip.top);
            sum += w * m_pInterBuf[row * m_InterPitch + offset];
            alpha_sum += w * (m_pExtraAlphaBuf ? m_pExtraAlphaBuf[row * m_ExtraMaskPitch + x] : 255);
          }
          alpha_sum = ClampColor(alpha_sum);
          if (m_pExtraAlphaBuf) {
            StoreUnpremultiplied(out, sum, alpha_sum);
          } else {
            *out = ColorByte(sum);
          }
          if (m_pDestMaskScanline) m_pDestMaskScanline[x] = (uint8_t)(alpha_sum >> 16);
          break;
        }
        case 5:
        case 7: {
          int sums[4] = {0, 0, 0, 0};
          for (int j = e->start; j <= e->end; ++j) {
            const int w = e->weights[j - e->start];
            const uint8_t* pixel =
                m_pInterBuf + (size_t)(j - m_SrcClip.top) * m_InterPitch + offset;
            for (int c = 0; c < channels; ++c) sums[c] += w * pixel[c];
          }
          for (int c = 0; c < channels; ++c) out[c] = ColorByte(sums[c]);
          break;
        }
        case 6:
        case 8: {
          int sums[4] = {0, 0, 0, 0};
          int alpha_sum = 0;
          for (int j = e->start; j <= e->end; ++j) {
            const int w = e->weights[j - e->start];
            const size_t row = (size_t)(j - m_SrcClip.top);
            const uint8_t* pixel = m_pInterBuf + row * m_InterPitch + offset;
            for (int c = 0; c < channels; ++c) sums[c] += w * pixel[c];
            int alpha = 255;
            if (argb)
              alpha = pixel[3];
            else if (m_pExtraAlphaBuf)
              alpha = m_pExtraAlphaBuf[row * m_ExtraMaskPitch + x];
            alpha_sum += w * alpha;
          }
          alpha_sum = ClampColor(alpha_sum);
          for (int c = 0; c < channels; ++c) StoreUnpremultiplied(out + c, sums[c], alpha_sum);
          if (argb)
            out[3] = (uint8_t)(alpha_sum >> 16);
          else if (m_pDestMaskScanline)
            m_pDestMaskScanline[x] = (uint8_t)(alpha_sum >> 16);
          break;
        }
      }
    }
    m_pComposer->ComposeScanline(y - m_Clip.top, m_pDestScanline, m_pDestMaskScanline);
  }
  if (sums) QX_Free(sums, 0);
}

bool CQX_ResampleEngine::Continue(IQX_PauseCheck* pause) {
  while (m_State == 1) {
    if (ContinueStretchHorz(pause)) return true;
    m_State = 2;
    StretchVert();
  }
  return false;
}

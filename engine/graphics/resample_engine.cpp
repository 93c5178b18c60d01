/*
 * Resamples a source bitmap to a destination size in two passes, with weights in 16.16 fixed point
 * where 65536 is one whole source pixel. CQX_ResampleWeights builds, for each destination pixel in
 * a range, the source span and weights by area averaging, linear, bicubic or nearest sampling. The
 * engine builds a column table, runs each source row of the source clip through it into an
 * intermediate buffer, then builds a row table and sums buffered rows into finished scanlines for
 * the composer. Callers construct, call StartStretchHorz, then call Continue until it returns
 * false. method_, chosen from source and destination depth and the source alpha flag, selects the
 * arithmetic in both passes.
 */
#include "graphics/resample_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/resample_rows.h"

namespace {

// Float-to-int for table building: saturates instead of invoking undefined conversions.
int SaturateFloat(double value) {
  // NaN is the only value unequal to itself, so NaN maps to 0 here.
  if (!(value == value)) return 0;
  // Values beyond int range saturate, e.g. 3e9 gives INT_MAX and -3e9 gives INT_MIN.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// Rounds before saturating, e.g. FloorToInt(-0.5f) is -1 and CeilToInt(2.1f) is 3.
int FloorToInt(float value) { return SaturateFloat(std::floor(value)); }
int CeilToInt(float value) { return SaturateFloat(std::ceil(value)); }

inline int ClampColor(int sum) { return QX_ClampColorSum(sum); }
// Alpha sums are 16.16, so they are held to 0..65536, that is 0 to one whole.
inline int ClampAlpha(int sum) { return sum < 0 ? 0 : (sum > 0x10000 ? 0x10000 : sum); }
inline uint8_t ColorByte(int sum) { return QX_ColorSumByte(sum); }
// Maps 0..65536 onto a byte, e.g. 65536 gives 255 and 32768 gives 127.
inline uint8_t AlphaByte(int sum) { return static_cast<uint8_t>((ClampAlpha(sum) * 255) >> 16); }

// Un-premultiplies a colour sum by its alpha sum; 0 keeps the previous byte.
inline void StoreUnpremultiplied(uint8_t* dest, int color_sum, int alpha_sum) {
  if (alpha_sum == 0) return;
  // The colour sum carries the alpha weighting, so dividing by the alpha sum undoes it. The 64-bit
  // product keeps the multiply by 255 from overflowing. For example, if the clamp leaves it as is,
  // one full-weight tap with premultiplied byte 64 and alpha 128 gives 64·65536·255 / (128·65536)
  // = 127.
  const uint64_t value = static_cast<uint64_t>(static_cast<uint32_t>(ClampColor(color_sum))) *
                         255u / static_cast<uint32_t>(alpha_sum);
  *dest = static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Tests bit 0x400 of the format; when set, both passes handle four colour channels instead of
// three.
bool IsCmykFormat(int format) { return (format & 0x400) != 0; }

}  // namespace

// Indexed 0..512 by CalcBicubicEntry, which reads entries 256+k, k, 256-k and 512-k for its four
// taps and multiplies each by 256 to reach the 16.16 weight scale.
const int QX_BicubicTable[513] = {
    256, 256, 256, 256, 256, 256, 256, 256, 256, 255, 255, 255, 255, 255, 255, 254, 254, 254, 254,
    253, 253, 253, 252, 252, 252, 251, 251, 251, 250, 250, 249, 249, 249, 248, 248, 247, 247, 246,
    246, 245, 244, 244, 243, 243, 242, 242, 241, 240, 240, 239, 238, 238, 237, 236, 236, 235, 234,
    233, 233, 232, 231, 230, 230, 229, 228, 227, 226, 226, 225, 224, 223, 222, 221, 220, 219, 218,
    218, 217, 216, 215, 214, 213, 212, 211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200,
    199, 198, 196, 195, 194, 193, 192, 191, 190, 189, 188, 186, 185, 184, 183, 182, 181, 179, 178,
    177, 176, 175, 173, 172, 171, 170, 169, 167, 166, 165, 164, 162, 161, 160, 159, 157, 156, 155,
    154, 152, 151, 150, 149, 147, 146, 145, 143, 142, 141, 140, 138, 137, 136, 134, 133, 132, 130,
    129, 128, 126, 125, 124, 122, 121, 120, 119, 117, 116, 115, 113, 112, 111, 109, 108, 107, 105,
    104, 103, 101, 100, 99,  97,  96,  95,  93,  92,  91,  89,  88,  87,  85,  84,  83,  81,  80,
    79,  77,  76,  75,  73,  72,  71,  69,  68,  67,  66,  64,  63,  62,  60,  59,  58,  57,  55,
    54,  53,  52,  50,  49,  48,  47,  45,  44,  43,  42,  40,  39,  38,  37,  36,  34,  33,  32,
    31,  30,  28,  27,  26,  25,  24,  23,  21,  20,  19,  18,  17,  16,  15,  14,  13,  11,  10,
    9,   8,   7,   6,   5,   4,   3,   2,   1,   0,   0,   -1,  -2,  -3,  -4,  -5,  -6,  -7,  -7,
    -8,  -9,  -10, -11, -12, -12, -13, -14, -15, -15, -16, -17, -17, -18, -19, -19, -20, -21, -21,
    -22, -22, -23, -24, -24, -25, -25, -26, -26, -27, -27, -27, -28, -28, -29, -29, -30, -30, -30,
    -31, -31, -31, -32, -32, -32, -33, -33, -33, -33, -34, -34, -34, -34, -35, -35, -35, -35, -35,
    -36, -36, -36, -36, -36, -36, -36, -36, -36, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37,
    -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -37, -36, -36, -36, -36, -36, -36, -36, -36,
    -36, -35, -35, -35, -35, -35, -35, -34, -34, -34, -34, -34, -33, -33, -33, -33, -33, -32, -32,
    -32, -32, -31, -31, -31, -31, -30, -30, -30, -30, -29, -29, -29, -29, -28, -28, -28, -27, -27,
    -27, -27, -26, -26, -26, -25, -25, -25, -24, -24, -24, -23, -23, -23, -22, -22, -22, -22, -21,
    -21, -21, -20, -20, -20, -19, -19, -19, -18, -18, -18, -17, -17, -17, -16, -16, -16, -15, -15,
    -15, -14, -14, -14, -13, -13, -13, -12, -12, -12, -11, -11, -11, -10, -10, -10, -9,  -9,  -9,
    -9,  -8,  -8,  -8,  -7,  -7,  -7,  -7,  -6,  -6,  -6,  -6,  -5,  -5,  -5,  -5,  -4,  -4,  -4,
    -4,  -3,  -3,  -3,  -3,  -3,  -2,  -2,  -2,  -2,  -2,  -1,  -1,  -1,  -1,  -1,  -1,  0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};

namespace {

// Area averaging: each source pixel weighs by the part of it that destination pixel d covers.
void CalcAreaEntry(QX_ResampleEntry* entry, int d, double scale, double base, int src_min,
                   int src_max, int capacity) {
  // s0 and s1 are the edges of destination pixel d in source coordinates, e.g. scale 2, d 1 gives
  // 2..4. When mirrored, scale is negative and s1 < s0, hence the min/max.
  const double s0 = d * scale + base;
  const double s1 = s0 + scale;
  int start = FloorToInt(static_cast<float>(std::min(s0, s1)));
  int end = CeilToInt(static_cast<float>(std::max(s0, s1)));
  // Span is clamped to the source clip src_min..src_max-1.
  if (start < src_min) start = src_min;
  if (end >= src_max) end = src_max - 1;
  // The pixel lies wholly outside the clip: a one-pixel entry whose weight stays 0 from the memset
  // in Calc.
  if (start > end) {
    if (start >= src_max) start = src_max - 1;
    entry->start = entry->end = start;
    return;
  }
  entry->start = start;
  for (int j = start; j <= end; ++j) {
    // t0..t1 is source pixel j in destination coordinates; its overlap with [d, d+1) is its
    // weight. With scale 2, base 0, d 1: j 2 gives t0 1, t1 1.5, so length 0.5 and weight 32768.
    double t0 = (j - base) / scale;
    double t1 = (j + 1 - base) / scale;
    if (t0 > t1) std::swap(t0, t1);
    const double lo = std::max(t0, static_cast<double>(static_cast<float>(d)));
    const double hi = std::min(t1, static_cast<double>(static_cast<float>(d + 1)));
    const double length = hi > lo ? hi - lo : 0.0;
    // The ceiling can add a last pixel that overlaps nothing, e.g. j 4 above gives lo = hi = 2;
    // only that trailing pixel is dropped.
    if (length == 0.0 && j == end) {
      --end;
      break;
    }
    // Never writes past the weight slots an entry has; end then becomes the last pixel written.
    if (j - start >= capacity) {
      end = j - 1;
      break;
    }
    entry->weights[j - start] = QX_Round(static_cast<float>(length * 65536));
  }
  entry->end = end;
}

// Linear interpolation between the two source pixels around position p.
void CalcLinearEntry(QX_ResampleEntry* entry, double p, int src_min, int src_max) {
  // start and end are the source pixels whose centres bracket p. For p 1.75: start 1, end 2, w1 =
  // round(0.25·65536) = 16384, so weights are 49152 and 16384.
  int start = FloorToInt(static_cast<float>(p) - 0.5f);
  int end = FloorToInt(static_cast<float>(p) + 0.5f);
  if (start < src_min) start = src_min;
  if (end >= src_max) end = src_max - 1;
  entry->start = start;
  entry->end = end;
  // Clamping at a clip edge can collapse both to one pixel, which then takes the full weight.
  if (start == end) {
    entry->weights[0] = 65536;
    return;
  }
  const int w1 = QX_Round(static_cast<float>(p - start - 0.5) * 65536.0f);
  entry->weights[0] = 65536 - w1;
  entry->weights[1] = w1;
}

// Four kernel taps around position p; taps that fall outside the source are folded into their
// nearest neighbour inside.
void CalcBicubicEntry(QX_ResampleEntry* entry, double p, int src_min, int src_max) {
  // start and end bracket p as in the linear case. left and right reach one pixel further out,
  // clamped into src_min..src_max-1.
  int start = FloorToInt(static_cast<float>(p) - 0.5f);
  int end = FloorToInt(static_cast<float>(p) + 0.5f);
  const int left = std::max(start - 1, src_min);
  const int right = std::min(end + 1, src_max - 1);
  // When start is clamped up, p moves by the same amount, so the fraction k stays measured from
  // the new start.
  if (start < src_min) {
    p += src_min - start;
    start = src_min;
  }
  if (end >= src_max) end = src_max - 1;
  // k is the distance past start's centre in 1/256 pixel, held to 0..256. For p 1.75: start 1, k =
  // 64, so the taps read entries 320, 64, 192 and 448.
  int k = QX_Round(static_cast<float>(p - start - 0.5) * 256.0f);
  k = std::min(std::max(k, 0), 256);
  const int t0 = QX_BicubicTable[256 + k] * 256;
  const int t1 = QX_BicubicTable[k] * 256;
  const int t2 = QX_BicubicTable[256 - k] * 256;
  const int t3 = QX_BicubicTable[512 - k] * 256;
  int* w = entry->weights;
  entry->start = start;
  entry->end = end;
  // Each branch keeps only source pixels that exist and adds each missing tap's weight to its
  // nearest neighbour. Every branch uses all of t0..t3, so the weight total does not change. Here
  // all taps land on one pixel.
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
}

}  // namespace

CQX_ResampleWeights::~CQX_ResampleWeights() { Free(); }

// QX_Free is only reached for a table that exists; nulling makes IsValid false and a second Free
// harmless.
void CQX_ResampleWeights::Free() {
  if (table_) QX_Free(table_, 0);
  table_ = nullptr;
}

void CQX_ResampleWeights::Calc(int dest_len, int dest_min, int dest_max, int src_len, int src_min,
                               int src_max, uint32_t flags) {
  // Freeing first means any early return below leaves IsValid false, not a stale table.
  Free();
  if (dest_len == 0 || dest_max < dest_min) return;
  // Formed in extended precision, then stored as a double: the tables depend on that rounding.
  const double scale =
      static_cast<double>(static_cast<long double>(static_cast<float>(src_len)) / dest_len);
  // A negative dest_len makes scale negative, and base src_len counts from the far source edge.
  // For source 10, dest -5: scale -2, and d 0 covers source 10 down to 8, so the first destination
  // pixel reads the last two source pixels.
  const double base = dest_len < 0 ? static_cast<double>(static_cast<float>(src_len)) : 0.0;
  const float abs_scale = std::fabs(static_cast<float>(scale));
  const int extra = (flags & QX_STRETCH_BICUBIC) ? 3 : 1;
  // Entry bytes: 8 for start and end plus 4 per weight, with room for ceil(|scale|) plus one
  // (three for bicubic) weights. Scale 2.5 linear gives 8 + 4·4 = 24 bytes, capacity 4.
  const double item = 8.0 + 4.0 * (static_cast<double>(std::ceil(abs_scale)) + extra);
  // The negated compare also rejects NaN.
  if (!(item <= 0x3FFFFFFC)) return;
  item_size_ = static_cast<int>(static_cast<float>(item));
  dest_min_ = dest_min;
  const int64_t count = static_cast<int64_t>(dest_max) - dest_min;
  // Keeps count·item_size_ within 0x3FFFFFFC before allocating; 4 spare bytes follow the entries.
  if (count > 0x3FFFFFFC / item_size_) return;
  const size_t size = static_cast<size_t>(count) * static_cast<size_t>(item_size_) + 4;
  table_ = static_cast<uint8_t*>(QX_Allocate(size, 1));
  if (!table_) return;
  // Zero fill makes weights an entry never writes read as 0.
  std::memset(table_, 0, size);
  const int capacity = GetCapacity();

  // Area averaging is used when each destination pixel spans at least one source pixel and
  // smoothing is allowed. Otherwise each destination pixel is sampled around its centre p.
  if (!(flags & QX_STRETCH_NO_SMOOTH) && abs_scale >= 1.0f) {
    for (int d = dest_min; d < dest_max; ++d)
      CalcAreaEntry(Entry(d), d, scale, base, src_min, src_max, capacity);
    return;
  }
  for (int d = dest_min; d < dest_max; ++d) {
    QX_ResampleEntry* entry = Entry(d);
    // Centre of destination pixel d in source coordinates, e.g. scale 0.5, d 3 gives 1.75.
    const double p = d * scale + scale * 0.5 + base;
    if (!(flags & QX_STRETCH_NO_SMOOTH) && (flags & QX_STRETCH_LINEAR)) {
      CalcLinearEntry(entry, p, src_min, src_max);
    } else if (!(flags & QX_STRETCH_NO_SMOOTH) && (flags & QX_STRETCH_BICUBIC)) {
      CalcBicubicEntry(entry, p, src_min, src_max);
    } else {
      // Nearest sampling: the pixel under the centre, clamped into the clip, at full weight.
      const int pixel = FloorToInt(static_cast<float>(p));
      entry->start = pixel < src_min ? src_min : pixel;
      entry->end = pixel >= src_max ? src_max - 1 : pixel;
      entry->weights[0] = 65536;
    }
  }
}

CQX_ResampleEngine::CQX_ResampleEngine(IQX_ScanlineComposer* composer, int dest_format,
                                       int dest_width, int dest_height, const QX_IntRect& clip,
                                       const CQX_DIBSource* source, uint32_t flags)
    : dest_format_(dest_format),
      dest_bpp_(dest_format & 0xFF),
      src_bpp_(source->GetBPP()),
      src_alpha_flag_(source->alpha_flag & QX_DIBFLAG_ALPHA),
      composer_(composer),
      dest_width_(dest_width),
      dest_height_(dest_height),
      clip_(clip),
      source_(source),
      src_width_(source->GetWidth()),
      src_height_(source->GetHeight()),
      flags_(flags) {
  // Only 1 and 8 bpp sources index a palette; without one the source builds its default into
  // src_palette_.
  if (src_bpp_ == 1 || src_bpp_ == 8) {
    if (source->GetPalette())
      std::memcpy(src_palette_, source->GetPalette(),
                  sizeof(uint32_t) * static_cast<size_t>(source->GetPaletteSize()));
    else source->BuildDefaultPalette(src_palette_);
  }
  src_pitch_ = static_cast<int>((static_cast<int64_t>(src_width_) * src_bpp_ + 31) / 32 * 4);

  const int64_t width = static_cast<int64_t>(clip.right) - clip.left;
  // The row size in bits must fit in 32 bits. If it does not, no scanline is allocated and
  // StartStretchHorz fails.
  if (width > 0 && static_cast<uint32_t>(dest_bpp_) <= 0x7FFFFFFFu / static_cast<uint32_t>(width) &&
      static_cast<uint64_t>(width) * static_cast<uint32_t>(dest_bpp_) <= 0x7FFFFFE0u) {
    const size_t row_size = static_cast<size_t>((width * dest_bpp_ + 31) >> 5) * 4;
    dest_scanline_ = static_cast<uint8_t*>(QX_Allocate(row_size, 1));
    if (dest_scanline_)
      std::memset(dest_scanline_, dest_format == QX_DIB_Rgb32 ? 0xFF : 0, row_size);
    // Intermediate rows round up to 4 bytes, e.g. width 5 at 24 bpp gives (120 + 31) / 32 · 4 =
    // 16.
    inter_pitch_ = static_cast<int>((width * dest_bpp_ + 31) / 32 * 4);
    // The alpha buffer holds one byte per destination column per row.
    extra_mask_pitch_ = static_cast<int>((width * 8 + 31) / 32 * 4);
  }

  // With NO_SMOOTH, every other bit is dropped except QUICK.
  if (flags & QX_STRETCH_NO_SMOOTH) {
    flags_ = (flags & QX_STRETCH_QUICK) ? (QX_STRETCH_NO_SMOOTH | QX_STRETCH_QUICK)
                                        : QX_STRETCH_NO_SMOOTH;
  } else if (!(flags & (QX_STRETCH_LINEAR | QX_STRETCH_BICUBIC)) && dest_width != 0 &&
             std::llabs(static_cast<long long>(dest_height)) <
                 static_cast<long long>(src_height_) * src_width_ * 8 /
                     std::llabs(static_cast<long long>(dest_width))) {
    flags_ = QX_STRETCH_LINEAR;
  }

  if (dest_width != 0 && dest_height != 0) {
    const float sx = src_width_ / static_cast<float>(dest_width);
    const float sy = src_height_ / static_cast<float>(dest_height);
    // A negative size mirrors, so clip coordinates are shifted by it before mapping back, matching
    // the reversed tables.
    const float bx = dest_width > 0 ? 0.0f : static_cast<float>(dest_width);
    const float by = dest_height > 0 ? 0.0f : static_cast<float>(dest_height);
    float left = sx * (bx + clip.left), right = sx * (bx + clip.right);
    float top = sy * (by + clip.top), bottom = sy * (by + clip.bottom);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Floor and ceiling cover source pixels only partly used. For source width 100, dest 50, clip
    // columns 10..20 map to 20..40, then get cut to the source bounds.
    src_clip_ = QX_IntRect(FloorToInt(left), FloorToInt(top), CeilToInt(right), CeilToInt(bottom));
    src_clip_.Intersect(QX_IntRect(0, 0, src_width_, src_height_));
  }

  // 1 bpp gives 1 (8-bit destination) or 2. 8 bpp gives 3 or 4 (8-bit destination, without or with
  // alpha) or 5 or 6. Any other depth gives 7 or 8, without or with alpha.
  if (src_bpp_ == 1) method_ = dest_bpp_ == 8 ? 1 : 2;
  else if (src_bpp_ == 8)
    method_ = dest_bpp_ == 8 ? (src_alpha_flag_ ? 4 : 3) : (src_alpha_flag_ ? 6 : 5);
  else method_ = src_alpha_flag_ ? 8 : 7;
}

CQX_ResampleEngine::~CQX_ResampleEngine() {
  // The engine owns these four buffers; weight_table_ frees its own table.
  if (dest_scanline_) QX_Free(dest_scanline_, 0);
  if (inter_buf_) QX_Free(inter_buf_, 0);
  if (extra_alpha_buf_) QX_Free(extra_alpha_buf_, 0);
  if (dest_mask_scanline_) QX_Free(dest_mask_scanline_, 0);
}

bool CQX_ResampleEngine::StartStretchHorz() {
  // Needs the scanline the constructor allocates; without it nothing can be composed.
  if (dest_width_ == 0 || !dest_scanline_) return false;
  // The intermediate buffer holds one row per source clip row.
  const int height = src_clip_.bottom - src_clip_.top;
  // A source clip without columns would leave the tables pointing outside the source.
  if (height <= 0 || src_clip_.right <= src_clip_.left || inter_pitch_ <= 0 ||
      0x20000000 / inter_pitch_ < height)
    return false;
  const size_t inter_size = static_cast<size_t>(height) * static_cast<size_t>(inter_pitch_);
  inter_buf_ = static_cast<uint8_t*>(QX_Allocate(inter_size, 1));
  // Not zero-filled: every row is written by the horizontal pass (a missing source row too).
  if (!inter_buf_) return false;
  // A separate alpha buffer is kept only when the source has an alpha mask and the alpha flag. It
  // is zero-filled, as rows with no source scanline leave it unwritten.
  if (source_->GetAlphaMask() && src_alpha_flag_) {
    const size_t alpha_size = static_cast<size_t>(height) * static_cast<size_t>(extra_mask_pitch_);
    extra_alpha_buf_ = static_cast<uint8_t*>(QX_Allocate(alpha_size, 0));
    if (!extra_alpha_buf_) return false;
    std::memset(extra_alpha_buf_, 0, alpha_size);
    dest_mask_scanline_ =
        static_cast<uint8_t*>(QX_Allocate(static_cast<size_t>(extra_mask_pitch_), 1));
    if (!dest_mask_scanline_) return false;
    std::memset(dest_mask_scanline_, 0, static_cast<size_t>(extra_mask_pitch_));
  }
  // Column table: destination columns clip_.left..right-1, reading source columns of the source
  // clip.
  weight_table_.Calc(dest_width_, clip_.left, clip_.right, src_width_, src_clip_.left,
                     src_clip_.right, flags_);
  if (!weight_table_.IsValid()) return false;
  // Continue drives the passes only while state_ is 1.
  cur_row_ = src_clip_.top;
  state_ = 1;
  return true;
}

bool CQX_ResampleEngine::ContinueStretchHorz(IQX_PauseCheck* pause) {
  if (dest_width_ == 0 || !inter_buf_) return false;
  // A true result from AdvanceToScanline is passed on as a pause; the next call retries the same
  // cur_row_.
  if (source_->AdvanceToScanline(cur_row_, pause)) return true;
  // The pause check runs once per ten rows. cur_row_ is a member, so a paused call resumes at the
  // next unprocessed row.
  int rows_to_go = 10;
  for (; cur_row_ < src_clip_.bottom; ++cur_row_) {
    if (rows_to_go == 0) {
      if (pause && pause->ShouldPause()) return true;
      rows_to_go = 10;
    }
    StretchRowHorz(cur_row_);
    --rows_to_go;
  }
  return false;
}

void CQX_ResampleEngine::StretchRowHorz(int row) {
  uint8_t* dest =
      inter_buf_ + static_cast<size_t>(row - src_clip_.top) * static_cast<size_t>(inter_pitch_);
  const uint8_t* src = source_->GetScanline(row);
  if (!src) {
    // A missing source row becomes a zero row, so the vertical pass never reads uninitialised
    // bytes.
    std::memset(dest, 0, static_cast<size_t>(inter_pitch_));
    return;
  }
  const CQX_DIBitmap* alpha_mask = source_->GetAlphaMask();
  const uint8_t* src_alpha = alpha_mask ? alpha_mask->GetScanline(row) : nullptr;
  uint8_t* dest_alpha = extra_alpha_buf_
                            ? extra_alpha_buf_ + static_cast<size_t>(row - src_clip_.top) *
                                                     static_cast<size_t>(extra_mask_pitch_)
                            : nullptr;
  // Formats below 8 bpp still take one byte per pixel here.
  const int dest_step = dest_bpp_ / 8 > 0 ? dest_bpp_ / 8 : 1;
  const int src_step = src_bpp_ / 8;
  const bool cmyk = IsCmykFormat(dest_format_);
  const int channels = cmyk ? 4 : 3;
  // Gray and plain colour rows go to a row member first; the per-pixel loop below only runs when
  // it declines.
  if (StretchRowHorzPlain(src, dest, src_step, dest_step, std::min(channels, src_step))) return;
  // Rows of the methods without a row member start from zero, as the bytes of a channel the
  // destination lacks are not written but are read by the vertical pass.
  std::memset(dest, 0, static_cast<size_t>(inter_pitch_));
  for (int col = clip_.left; col < clip_.right; ++col) {
    uint8_t* out_alpha = dest_alpha ? dest_alpha + (col - clip_.left) : nullptr;
    StretchPixelHorz(weight_table_.GetEntry(col), src, src_alpha,
                     dest + static_cast<size_t>(col - clip_.left) * dest_step, out_alpha);
  }
}

// One destination pixel of the horizontal pass, for the methods without a row member.
void CQX_ResampleEngine::StretchPixelHorz(const QX_ResampleEntry* e, const uint8_t* src,
                                          const uint8_t* src_alpha, uint8_t* out,
                                          uint8_t* out_alpha) const {
  const int dest_step = dest_bpp_ / 8 > 0 ? dest_bpp_ / 8 : 1;
  const int src_step = src_bpp_ / 8;
  const bool cmyk = IsCmykFormat(dest_format_);
  const int channels = cmyk ? 4 : 3;
  switch (method_) {
    case 1:
    case 2: {
      // Bit j is read from the high bit down, e.g. j 10 is byte 1, mask 1 << 5; a set bit counts
      // as 255.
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
        // Each weight is scaled by alpha/255, so the gray sum comes out premultiplied. For
        // example, alpha 128 and weight 65536 give 32896.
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
        if (method_ == 6) {
          w = (src_alpha ? src_alpha[j] : 255) * w / 255;
          alpha_sum += w;
        }
        const uint32_t entry = src_palette_[src[j]];
        // In CMYK, the palette's high byte goes to channel 0. Otherwise the low byte does, giving
        // B, G, R byte order.
        if (cmyk) {
          sums[0] += w * static_cast<int>(entry >> 24);
          sums[1] += w * static_cast<int>((entry >> 16) & 0xFF);
          sums[2] += w * static_cast<int>((entry >> 8) & 0xFF);
          sums[3] += w * static_cast<int>(entry & 0xFF);
        } else {
          sums[0] += w * static_cast<int>(entry & 0xFF);
          sums[1] += w * static_cast<int>((entry >> 8) & 0xFF);
          sums[2] += w * static_cast<int>((entry >> 16) & 0xFF);
        }
      }
      for (int c = 0; c < channels && c < dest_step; ++c) out[c] = ColorByte(sums[c]);
      if (method_ == 6 && out_alpha) *out_alpha = AlphaByte(alpha_sum);
      break;
    }
    case 7: {
      int sums[4] = {0, 0, 0, 0};
      const int n = std::min(channels, src_step);
      for (int j = e->start; j <= e->end; ++j) {
        const int w = e->weights[j - e->start];
        const uint8_t* pixel = src + static_cast<size_t>(j) * src_step;
        for (int c = 0; c < n; ++c) sums[c] += w * pixel[c];
      }
      for (int c = 0; c < n && c < dest_step; ++c) out[c] = ColorByte(sums[c]);
      break;
    }
    case 8: {
      int sums[4] = {0, 0, 0, 0};
      int alpha_sum = 0;
      const bool argb = dest_format_ == QX_DIB_Argb;
      const int n = std::min(cmyk ? 4 : 3, src_step);
      for (int j = e->start; j <= e->end; ++j) {
        const uint8_t* pixel = src + static_cast<size_t>(j) * src_step;
        // An Argb destination takes alpha from the source pixel's fourth byte. Otherwise it uses
        // the mask, or 255 without one.
        const int alpha = argb ? pixel[3] : (src_alpha ? src_alpha[j] : 255);
        const int a = alpha * e->weights[j - e->start] / 255;
        for (int c = 0; c < n; ++c) sums[c] += a * pixel[c];
        alpha_sum += a;
      }
      for (int c = 0; c < n && c < dest_step; ++c) out[c] = ColorByte(sums[c]);
      // Argb keeps alpha in the intermediate pixel, where StretchPixelVert reads it back.
      if (argb && dest_step >= 4) out[3] = AlphaByte(alpha_sum);
      if (out_alpha) *out_alpha = AlphaByte(alpha_sum);
      break;
    }
  }
}

// The horizontal pass for gray and colour rows without alpha; false where the generic loop runs.
bool CQX_ResampleEngine::StretchRowHorzPlain(const uint8_t* src, uint8_t* dest, int src_step,
                                             int dest_step, int channels) {
  QX_ResampleRowLayout layout;
  // Row members exist only for method 3 and for method 7 with the step sizes below; anything else
  // takes the per-pixel path.
  if (method_ == 3) {
    layout = kResampleGray;
  } else if (method_ != 7) {
    return false;
  } else if (channels == 3 && src_step == 3 && dest_step == 3) {
    layout = kResampleBgr;
  } else if (channels >= 3 && src_step == 4 && dest_step == 4) {
    // The fourth byte of three-channel pixels is resampled along; the vertical pass drops it.
    layout = kResampleFour;
  } else {
    return false;
  }
  // Byte length of the source row handed to the row member; a zero step counts as one byte.
  const size_t src_bytes =
      static_cast<size_t>(src_width_) * static_cast<size_t>(src_step ? src_step : 1);
  QX_GetResampleRowMembers().horz[layout](weight_table_, clip_.left, clip_.right, src, src_bytes,
                                          dest);
  return true;
}

void CQX_ResampleEngine::StretchVert() {
  if (dest_height_ == 0 || !inter_buf_) return;
  // A local table for rows, rebuilt on each call and freed on return.
  CQX_ResampleWeights table;
  table.Calc(dest_height_, clip_.top, clip_.bottom, src_height_, src_clip_.top, src_clip_.bottom,
             flags_);
  if (!table.IsValid()) return;
  const int width = clip_.right - clip_.left;
  const int dest_step = dest_bpp_ / 8 > 0 ? dest_bpp_ / 8 : 1;
  const int channels = std::min(IsCmykFormat(dest_format_) ? 4 : 3, dest_step);
  // Gray and colour without alpha sum whole rows at once.
  const bool plain = method_ == 1 || method_ == 3 || method_ == 5 || method_ == 7;
  const int row_bytes = width * dest_step;
  const QX_ResampleVertRow vert_row = QX_GetResampleRowMembers().vert;
  // Bytes of a channel the destination lacks are summed along and then given back their fill.
  const uint8_t fill = dest_format_ == QX_DIB_Rgb32 ? 0xFF : 0;
  // Each entry's start, relative to the source clip top, picks the first buffered row; rows follow
  // at inter_pitch_.
  for (int y = clip_.top; y < clip_.bottom; ++y) {
    const QX_ResampleEntry* e = table.GetEntry(y);
    if (plain) {
      const uint8_t* first_row =
          inter_buf_ + static_cast<size_t>(e->start - src_clip_.top) * inter_pitch_;
      vert_row(*e, first_row, static_cast<size_t>(inter_pitch_), row_bytes, dest_scanline_);
      // Runs only when the destination has more bytes per pixel than colour channels, e.g. Rgb32's
      // fourth byte.
      for (int x = 0; channels < dest_step && x < width; ++x)
        for (int c = channels; c < dest_step; ++c) dest_scanline_[x * dest_step + c] = fill;
    } else {
      for (int x = 0; x < width; ++x) StretchPixelVert(e, x);
    }
    // Rows are numbered from the clip top; the mask scanline is null unless alpha buffers were
    // made.
    composer_->ComposeScanline(y - clip_.top, dest_scanline_, dest_mask_scanline_);
  }
}

// One destination pixel of the vertical pass, for the methods without a row member.
void CQX_ResampleEngine::StretchPixelVert(const QX_ResampleEntry* e, int x) {
  const int dest_step = dest_bpp_ / 8 > 0 ? dest_bpp_ / 8 : 1;
  const bool argb = dest_format_ == QX_DIB_Argb;
  const int channels = std::min(IsCmykFormat(dest_format_) ? 4 : 3, dest_step);
  const size_t offset = static_cast<size_t>(x) * dest_step;
  uint8_t* out = dest_scanline_ + offset;
  switch (method_) {
    case 1:
    case 2:
    case 3: {
      int sum = 0;
      for (int j = e->start; j <= e->end; ++j)
        sum += e->weights[j - e->start] *
               inter_buf_[static_cast<size_t>(j - src_clip_.top) * inter_pitch_ + offset];
      *out = ColorByte(sum);
      break;
    }
    case 4: {
      // The horizontal pass premultiplied the gray level; alpha undoes it as for colour.
      int sum = 0, alpha_sum = 0;
      for (int j = e->start; j <= e->end; ++j) {
        const int w = e->weights[j - e->start];
        const size_t row = static_cast<size_t>(j - src_clip_.top);
        sum += w * inter_buf_[row * inter_pitch_ + offset];
        // Without an alpha buffer, each row counts as opaque 255.
        alpha_sum += w * (extra_alpha_buf_ ? extra_alpha_buf_[row * extra_mask_pitch_ + x] : 255);
      }
      alpha_sum = ClampColor(alpha_sum);
      if (extra_alpha_buf_) {
        StoreUnpremultiplied(out, sum, alpha_sum);
      } else {
        *out = ColorByte(sum);
      }
      // After the clamp, the top 16 bits give the mask byte, e.g. full weight at alpha 255 gives
      // 255.
      if (dest_mask_scanline_) dest_mask_scanline_[x] = static_cast<uint8_t>(alpha_sum >> 16);
      break;
    }
    case 5:
    case 7: {
      int sums[4] = {0, 0, 0, 0};
      for (int j = e->start; j <= e->end; ++j) {
        const int w = e->weights[j - e->start];
        const uint8_t* pixel =
            inter_buf_ + static_cast<size_t>(j - src_clip_.top) * inter_pitch_ + offset;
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
        const size_t row = static_cast<size_t>(j - src_clip_.top);
        const uint8_t* pixel = inter_buf_ + row * inter_pitch_ + offset;
        for (int c = 0; c < channels; ++c) sums[c] += w * pixel[c];
        int alpha = 255;
        // Argb alpha comes from the fourth intermediate byte; otherwise from the alpha buffer, or
        // 255 without one.
        if (argb) alpha = pixel[3];
        else if (extra_alpha_buf_) alpha = extra_alpha_buf_[row * extra_mask_pitch_ + x];
        alpha_sum += w * alpha;
      }
      alpha_sum = ClampColor(alpha_sum);
      // Colour sums were premultiplied in the horizontal pass, so each channel is divided back by
      // the summed alpha.
      for (int c = 0; c < channels; ++c) StoreUnpremultiplied(out + c, sums[c], alpha_sum);
      if (argb) out[3] = static_cast<uint8_t>(alpha_sum >> 16);
      else if (dest_mask_scanline_) dest_mask_scanline_[x] = static_cast<uint8_t>(alpha_sum >> 16);
      break;
    }
  }
}

bool CQX_ResampleEngine::Continue(IQX_PauseCheck* pause) {
  // Runs the vertical pass once, right after the horizontal pass finishes; state 2 then ends the
  // loop. When StartStretchHorz never set state 1, this returns false at once.
  while (state_ == 1) {
    if (ContinueStretchHorz(pause)) return true;
    state_ = 2;
    StretchVert();
  }
  return false;
}

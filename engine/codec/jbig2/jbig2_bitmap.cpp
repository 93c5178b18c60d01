/*
 * Implements a 1-bit bitmap whose rows are either allocated through the module or wrapped from a
 * caller's buffer, with pixel access, row copies, cuts, vertical growth and word-wise composition
 * onto another bitmap. Pixels are addressed most-significant bit first inside big-endian 32-bit
 * words built by LoadWord and StoreWord, and ReadBits lets a source start at any bit, so cutting
 * and composing never need the two bitmaps' columns aligned. Both ComposeTo overloads and
 * ComposeFrom reach ComposeRect, which clips the source rectangle against the destination and
 * merges each touched destination word under a mask. owns_rows_ decides whether ReleaseRows frees
 * the rows. A bitmap may exist without rows when its size was refused or allocation failed; the
 * pixel, fill, copy, grow and compose methods then do nothing or return 0, while SubImage returns
 * a blank cut.
 */
#include "codec/jbig2/jbig2_bitmap.h"

#include <algorithm>
#include <cstring>

namespace {

// Farthest a composed rectangle's corner may land from the destination origin along either axis;
// ComposeRect refuses any placement beyond it.
constexpr int32_t kMaxComposeOffset = 0x100000;
// Its stride, rounded up to whole words, must stay an int.
constexpr int32_t kMaxWidth = 0x7FFFFFE0;

// Reads four bytes as one big-endian word, so the group's first pixel is bit 31.
uint32_t LoadWord(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// 32 bits of a row starting at any bit; bits past the row's end read as 0.
uint32_t ReadBits(const uint8_t* row, int32_t stride, int64_t bit) {
  // Five bytes cover any 32-bit window: for bit 11, index is 1, bytes 1 to 5 form 40 bits, and
  // shifting right by 8 - 3 = 5 leaves bits 11 to 42. Bytes outside [0, stride) contribute zeros.
  int64_t index = bit >> 3;
  uint64_t value = 0;
  for (int k = 0; k < 5; ++k) {
    int64_t i = index + k;
    value = (value << 8) | ((i >= 0 && i < stride) ? row[i] : 0u);
  }
  return static_cast<uint32_t>(value >> (8 - (bit & 7)));
}

// An op outside the five cases leaves the destination word unchanged.
uint32_t Combine(uint32_t d, uint32_t s, JBig2ComposeOp op) {
  switch (op) {
    case JBIG2_COMPOSE_OR: return d | s;
    case JBIG2_COMPOSE_AND: return d & s;
    case JBIG2_COMPOSE_XOR: return d ^ s;
    case JBIG2_COMPOSE_XNOR: return ~(d ^ s);
    case JBIG2_COMPOSE_REPLACE: return s;
  }
  return d;
}

// Bytes per row rounded up to whole 32-bit words: width 1 gives 4, width 33 gives 8, width 64
// gives 8.
int32_t StrideFor(int32_t width) { return ((width + 31) >> 3) & ~3; }

}  // namespace

// A width over kMaxWidth is refused outright; otherwise the test divides instead of multiplying,
// so stride times height cannot overflow. Width 32 has stride 4 and is too large from height
// kJBig2MaxBitmapBytes / 4 up.
bool JBig2_BitmapTooLarge(int32_t width, int32_t height) {
  if (width > kMaxWidth) return true;
  if (width <= 0 || height <= 0) return false;
  return height >= kJBig2MaxBitmapBytes / StrideFor(width);
}

// A refused size leaves width, height and stride at 0, but a size that passes the width test and
// fails JBig2_BitmapTooLarge keeps its dimensions and only lacks rows, so callers must test
// HasRows rather than the size.
CJBig2_Bitmap::CJBig2_Bitmap(CJBig2_Module* module, int32_t width, int32_t height)
    : module_(module) {
  if (width <= 0 || height <= 0 || width > kMaxWidth) return;
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  // Set before the allocation; if that fails, ReleaseRows still does nothing because it also tests
  // rows_.
  owns_rows_ = 1;
  if (!JBig2_BitmapTooLarge(width, height)) {
    rows_ = static_cast<uint8_t*>(
        module_->JBig2_Malloc2(static_cast<uint32_t>(stride_), static_cast<uint32_t>(height)));
  }
}

// owns_rows_ keeps its default 0, so ReleaseRows and the destructor leave the buffer alone; the
// stride may be any pitch.
CJBig2_Bitmap::CJBig2_Bitmap(CJBig2_Module* module, int32_t width, int32_t height, int32_t stride,
                             uint8_t* rows)
    : module_(module), width_(width), height_(height), stride_(stride), rows_(rows) {}

// Deep copy with the other bitmap's stride and dimensions; copying a bitmap without rows, or
// failing to allocate, gives a bitmap of the same size without rows.
CJBig2_Bitmap::CJBig2_Bitmap(CJBig2_Module* module, const CJBig2_Bitmap& other)
    : module_(module),
      width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      owns_rows_(1) {
  if (!other.rows_) return;
  rows_ = static_cast<uint8_t*>(
      module_->JBig2_Malloc2(static_cast<uint32_t>(stride_), static_cast<uint32_t>(height_)));
  if (rows_) std::memcpy(rows_, other.rows_, static_cast<size_t>(stride_) * height_);
}

// Drops the row pointer even when the rows are not owned, so afterwards the bitmap keeps its size
// but HasRows is false.
void CJBig2_Bitmap::ReleaseRows() {
  if (owns_rows_ && rows_) module_->JBig2_Free(rows_);
  rows_ = nullptr;
}

uint8_t* CJBig2_Bitmap::DetachRows() {
  // The bitmap keeps writing into the rows (a paused page); it just no longer frees them.
  owns_rows_ = 0;
  return rows_;
}

int CJBig2_Bitmap::GetPixel(int32_t x, int32_t y) const {
  if (!rows_ || x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  // Pixel x sits in byte x >> 3 at bit 7 - (x & 7): x = 10 reads bit 5 of byte 1.
  return (rows_[static_cast<size_t>(y) * stride_ + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Returns 1 when a pixel was written and 0 when the point or the rows are missing; any nonzero
// value sets black.
int CJBig2_Bitmap::SetPixel(int32_t x, int32_t y, int value) {
  if (!rows_ || x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  uint8_t& byte = rows_[static_cast<size_t>(y) * stride_ + (x >> 3)];
  uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = value ? (byte | mask) : (byte & ~mask);
  return 1;
}

void CJBig2_Bitmap::CopyLine(int32_t destination_row, int32_t source_row) {
  if (!rows_ || destination_row < 0 || destination_row >= height_) return;
  uint8_t* destination = rows_ + static_cast<size_t>(destination_row) * stride_;
  if (source_row < 0 || source_row >= height_) {
    std::memset(destination, 0, stride_);
  } else {
    // memmove because the two rows may be the same row.
    std::memmove(destination, rows_ + static_cast<size_t>(source_row) * stride_, stride_);
  }
}

void CJBig2_Bitmap::Fill(bool black) {
  if (!rows_) return;
  // Padding bits past the width are filled too, so a black fill leaves them set.
  std::memset(rows_, black ? 0xFF : 0x00, static_cast<size_t>(stride_) * height_);
}

// Cuts a width-by-height window whose top-left corner is (x, y) in this bitmap into a new bitmap
// the caller owns. Pixels outside this bitmap, including whole rows above or below it, come out
// white, and a refused size still returns a bitmap, without rows.
CJBig2_Bitmap* CJBig2_Bitmap::SubImage(int32_t x, int32_t y, int32_t width, int32_t height) const {
  if (width <= 0 || height <= 0) return nullptr;
  CJBig2_Bitmap* image = JBig2_New<CJBig2_Bitmap>(module_, width, height);
  if (!image) return nullptr;
  if (!image->rows_) return image;
  // Clearing first is what makes skipped rows and a rowless source come out white.
  image->Fill(false);
  if (!rows_) return image;
  for (int32_t j = 0; j < height; ++j) {
    int32_t sy = y + j;
    if (sy < 0 || sy >= height_) continue;
    const uint8_t* source = rows_ + static_cast<size_t>(sy) * stride_;
    uint8_t* destination = image->rows_ + static_cast<size_t>(j) * image->stride_;
    for (int32_t w = 0; w < image->stride_; w += 4) {
      // bit is the source column of destination byte w's first pixel: with x = -5 and w = 0 it is
      // -5, so source bits 0 to 26 move to destination bits 5 to 31 and the first five stay white.
      int64_t bit = static_cast<int64_t>(x) + static_cast<int64_t>(w) * 8;
      uint32_t word = bit < 0 ? (ReadBits(source, stride_, 0) >> std::min<int64_t>(31, -bit))
                              : ReadBits(source, stride_, bit);
      // A word lying 32 or more bits left of the source is white; the shift above is capped at 31
      // because shifting a 32-bit word by 32 is undefined.
      if (bit < 0 && -bit >= 32) word = 0;
      StoreWord(destination + w, word);
    }
    // Bits past the cut's own width stay clear, so that later compositions see white.
    int32_t tail = width & 31;
    // Example: width 40 gives tail 8, which keeps the top 8 bits of the row's second word and
    // clears its low 24.
    if (tail) {
      uint8_t* last = destination + (image->stride_ - 4);
      StoreWord(last, LoadWord(last) & ~(0xFFFFFFFFu >> tail));
    }
  }
  return image;
}

// Grows in place to new_height rows and fills the new ones with black or white. It returns
// unchanged when there are no rows, the height would not grow, the new size is too large, the rows
// belong to a caller, or reallocation fails.
void CJBig2_Bitmap::Expand(int32_t new_height, bool black) {
  if (!rows_ || new_height <= height_) return;
  if (JBig2_BitmapTooLarge(width_, new_height)) return;
  // JBig2_BitmapTooLarge has just held stride times new_height below kJBig2MaxBitmapBytes, so the
  // product fits in 32 bits.
  uint32_t bytes = static_cast<uint32_t>(stride_) * static_cast<uint32_t>(new_height);
  if (!owns_rows_) return;
  uint8_t* grown = static_cast<uint8_t*>(module_->JBig2_Realloc(rows_, bytes));
  if (!grown) return;
  rows_ = grown;
  std::memset(rows_ + static_cast<size_t>(height_) * stride_, black ? 0xFF : 0x00,
              static_cast<size_t>(new_height - height_) * stride_);
  height_ = new_height;
}

// Composes the whole bitmap with its origin at (x, y) in destination; returns 1 when any pixel was
// drawn.
int CJBig2_Bitmap::ComposeTo(CJBig2_Bitmap* destination, int32_t x, int32_t y,
                             JBig2ComposeOp op) const {
  return ComposeRect(destination, x, y, op, 0, 0, width_, height_);
}

int CJBig2_Bitmap::ComposeTo(CJBig2_Bitmap* destination, int32_t x, int32_t y, JBig2ComposeOp op,
                             const JBig2Rect& source_rect) const {
  // The rectangle is first clipped to this bitmap; an empty clip draws nothing and returns 0.
  int32_t left = std::max(0, source_rect.left);
  int32_t top = std::max(0, source_rect.top);
  int32_t right = std::min(width_, source_rect.right);
  int32_t bottom = std::min(height_, source_rect.bottom);
  if (left >= right || top >= bottom) return 0;
  // The rectangle's corner lands at (x, y): shift the origin of the whole source accordingly.
  return ComposeRect(destination, x - left, y - top, op, left, top, right, bottom);
}

int CJBig2_Bitmap::ComposeFrom(int32_t x, int32_t y, const CJBig2_Bitmap* source,
                               JBig2ComposeOp op) {
  // Returns 0 when this bitmap has no rows or source is null, otherwise whatever ComposeTo
  // returns.
  if (!rows_ || !source) return 0;
  return source->ComposeTo(this, x, y, op);
}

int CJBig2_Bitmap::ComposeRect(CJBig2_Bitmap* destination, int32_t x, int32_t y, JBig2ComposeOp op,
                               int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  // x and y place this bitmap's (0, 0) in destination, and columns [left, right) by rows [top,
  // bottom) are the part drawn; both callers pass left and top of 0 or more.
  if (!rows_ || !destination || !destination->rows_) return 0;
  // The offset limit applies to where the rectangle's own corner lands, not to the origin.
  int64_t ox = static_cast<int64_t>(x) + left;
  int64_t oy = static_cast<int64_t>(y) + top;
  if (ox < -kMaxComposeOffset || ox > kMaxComposeOffset || oy < -kMaxComposeOffset ||
      oy > kMaxComposeOffset) {
    return 0;
  }
  // Source columns [sx0, sx1) and rows [sy0, sy1) that land inside the destination.
  int64_t sx0 = std::max<int64_t>(left, -static_cast<int64_t>(x));
  int64_t sx1 = std::min<int64_t>(right, static_cast<int64_t>(destination->width_) - x);
  int64_t sy0 = std::max<int64_t>(top, -static_cast<int64_t>(y));
  int64_t sy1 = std::min<int64_t>(bottom, static_cast<int64_t>(destination->height_) - y);
  if (sx0 >= sx1 || sy0 >= sy1) return 0;
  int64_t dx0 = x + sx0;
  int64_t dx1 = x + sx1;
  for (int64_t sy = sy0; sy < sy1; ++sy) {
    const uint8_t* source = rows_ + static_cast<size_t>(sy) * stride_;
    uint8_t* target = destination->rows_ + static_cast<size_t>(y + sy) * destination->stride_;
    // Each destination word touched by [dx0, dx1) is merged once; with dx0 = 5 and dx1 = 40 that
    // is words 0 and 1.
    for (int64_t word = dx0 >> 5; word <= (dx1 - 1) >> 5; ++word) {
      int64_t start = word * 32;
      int64_t lo = std::max(dx0, start) - start;
      int64_t hi = std::min(dx1, start + 32) - start;
      // Covers bits lo to hi - 1 of the word, counted from the top: in the example, word 0 has lo
      // 5 and hi 32, giving 0x07FFFFFF, and word 1 has lo 0 and hi 8, giving 0xFF000000.
      uint32_t mask = (0xFFFFFFFFu >> lo) & ~(hi >= 32 ? 0u : (0xFFFFFFFFu >> hi));
      // Source bit aligned with the word's first bit. Since start > dx0 - 32 and dx0 = x + sx0
      // with sx0 >= 0, bit is above -32 and the shift below stays under 32; source bits past sx1
      // that this read picks up fall outside the mask.
      int64_t bit = start - x;
      uint32_t bits =
          bit < 0 ? (ReadBits(source, stride_, 0) >> (-bit)) : ReadBits(source, stride_, bit);
      uint8_t* p = target + word * 4;
      // room is how many bytes of this word lie inside the destination row; fewer than 4 occurs
      // only for a stride that is not a multiple of 4.
      int64_t room = destination->stride_ - word * 4;
      if (room >= 4) {
        uint32_t d = LoadWord(p);
        StoreWord(p, (d & ~mask) | (Combine(d, bits, op) & mask));
        continue;
      }
      // A caller's buffer may have a pitch that is not a whole number of words.
      uint8_t tail[4] = {0, 0, 0, 0};
      for (int64_t k = 0; k < room; ++k) tail[k] = p[k];
      uint32_t d = LoadWord(tail);
      StoreWord(tail, (d & ~mask) | (Combine(d, bits, op) & mask));
      for (int64_t k = 0; k < room; ++k) p[k] = tail[k];
    }
  }
  // Reached only when at least one row and one column overlapped.
  return 1;
}

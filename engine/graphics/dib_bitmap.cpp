/*
 * Pixel buffers with an optional palette and a separate 8-bit alpha mask, with copy, clip, mirror,
 * rotate, channel and transfer operations on them. CQX_DIBSource holds the palette and alpha mask
 * and builds new CQX_DIBitmap objects row by row through GetScanline. CQX_DIBitmap owns a pitched
 * buffer, or borrows one when ext_buf is set, and Create must succeed before its rows are touched.
 * Derived copies get their alpha masks by applying the same operation to the source's mask.
 * Reference holders and the storer each own a bitmap and delete it when done.
 */
#include "graphics/dib_bitmap.h"

#include <cstring>
#include <utility>

#include "graphics/dib_convert.h"
#include "graphics/graphics_module.h"

namespace {

// Gives the byte index of a channel inside one pixel. RGB pixels are stored blue, green, red,
// alpha and CMYK pixels cyan, magenta, yellow, black; unknown channels give -1.
int ChannelOffset(int channel) {
  switch (channel) {
    case QX_DIBChannel_Red: return 2;
    case QX_DIBChannel_Green: return 1;
    case QX_DIBChannel_Blue: return 0;
    case QX_DIBChannel_Cyan: return 0;
    case QX_DIBChannel_Magenta: return 1;
    case QX_DIBChannel_Yellow: return 2;
    case QX_DIBChannel_Black: return 3;
    case QX_DIBChannel_Alpha: return 3;
    default: return -1;
  }
}

// Bytes of pixel data in one row, rounded up to whole bytes.
int RowBytes(int bpp, int width) {
  // The product is taken in 64 bits so wide rows cannot overflow, e.g. 1 bpp at width 10 needs 2
  // bytes.
  return static_cast<int>((static_cast<int64_t>(bpp) * width + 7) / 8);
}

// Bit 7 of each byte is the leftmost pixel.
bool BitAt(const uint8_t* row, int x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }

void ReverseBitsInRow(uint8_t* dest, const uint8_t* src, int width) {
  // The row is cleared first because the loop only sets bits.
  std::memset(dest, 0, static_cast<size_t>(width + 7) / 8);
  for (int x = 0; x < width; ++x) {
    if (BitAt(src, width - 1 - x)) dest[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
}

// Clips `clip` (null for all) to width x height at the origin; false when nothing is left.
bool ClipToSize(const QX_IntRect* clip, int width, int height, QX_IntRect& rect) {
  rect.left = 0;
  rect.top = 0;
  rect.right = width;
  rect.bottom = height;
  if (clip) {
    QX_IntRect c = *clip;
    // A reversed clip is normalised before intersecting, e.g. clip {50,0,-5,20} on a 40x30 bitmap
    // gives {0,0,40,20}.
    if (c.left > c.right) std::swap(c.left, c.right);
    if (c.top > c.bottom) std::swap(c.top, c.bottom);
    if (c.left > rect.left) rect.left = c.left;
    if (c.top > rect.top) rect.top = c.top;
    if (c.right < rect.right) rect.right = c.right;
    if (c.bottom < rect.bottom) rect.bottom = c.bottom;
  }
  return rect.right > rect.left && rect.bottom > rect.top;
}

// A copy with `bitmap`'s format and palette, or null.
CQX_DIBitmap* NewCopyOf(const CQX_DIBSource* bitmap, int width, int height) {
  // QX_NewDIBitmap already creates the alpha mask when the format needs one, so only the palette
  // is copied here.
  CQX_DIBitmap* copy = QX_NewDIBitmap(width, height, bitmap->GetFormat());
  if (copy && bitmap->palette) copy->CopyPalette(bitmap->palette, bitmap->GetPaletteSize());
  return copy;
}

// Gives `copy` the transformed alpha mask, or deletes the copy when there is none: null then.
CQX_DIBitmap* AdoptAlphaMask(CQX_DIBitmap* copy, CQX_DIBitmap* alpha) {
  if (!alpha) {
    delete copy;
    return nullptr;
  }
  // Replaces the opaque mask that Create made for the copy.
  delete copy->alpha_mask;
  copy->alpha_mask = alpha;
  return copy;
}

// The 24 or 32 bpp format that holds the channels of `bitmap`, with `plain_rgb` for plain RGB.
int ChannelFormat(const CQX_DIBSource* bitmap, int plain_rgb) {
  if (bitmap->IsCmykImage()) return bitmap->HasAlpha() ? QX_DIB_Cmyka : QX_DIB_Cmyk;
  return bitmap->HasAlpha() ? QX_DIB_Argb : plain_rgb;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQX_DIBSource

CQX_DIBSource::~CQX_DIBSource() {
  // The source owns both its palette and its alpha mask.
  QX_Free(palette, 0);
  delete alpha_mask;
}

void CQX_DIBSource::BuildDefaultPalette(uint32_t* palette) const {
  // At 1 bpp the entries are black then white, or 0xFF then 0 for CMYK. At 8 bpp they are a grey
  // ramp, such as 0xFF808080 at index 0x80, or 255 - i for CMYK, so the array must hold 256
  // entries.
  if (bpp == 1) {
    if (IsCmykImage()) {
      palette[0] = 0xFF;
      palette[1] = 0;
    } else {
      palette[0] = 0xFF000000;
      palette[1] = 0xFFFFFFFF;
    }
  } else if (bpp == 8) {
    for (uint32_t i = 0; i < 256; ++i)
      palette[i] = IsCmykImage() ? 255 - i : 0xFF000000 | (i * 0x010101);
  }
}

bool CQX_DIBSource::EnsurePalette() {
  // A palette already present is kept as it is.
  if (palette) return true;
  const int size = GetPaletteSize();
  if (!size) return false;
  palette =
      static_cast<uint32_t*>(QX_AllocateArray(static_cast<size_t>(size), sizeof(uint32_t), 0));
  if (!palette) return false;
  BuildDefaultPalette(palette);
  return true;
}

uint32_t CQX_DIBSource::GetPaletteArgb(int index) const {
  const int size = GetPaletteSize();
  if (index < 0 || index >= size) return 0;
  if (palette) return palette[index];
  // Without a stored palette, the default is built on the stack for this one lookup and the object
  // is left unchanged.
  uint32_t palette[256];
  BuildDefaultPalette(palette);
  return palette[index];
}

void CQX_DIBSource::SetPaletteEntry(int index, uint32_t color) {
  if (index < 0 || index >= GetPaletteSize()) return;
  // The default palette is made real first, so the other entries keep their default colours.
  if (!EnsurePalette()) return;
  palette[index] = color;
}

int CQX_DIBSource::FindPaletteIndex(uint32_t color) const {
  // Inverts the default palette. For 8 bpp RGB the low, blue byte is the grey level, e.g.
  // 0xFF808080 gives 0x80; other depths without a palette have no index.
  if (!palette) {
    const int low = static_cast<int>(color & 0xFF);
    if (bpp == 1) {
      if (IsCmykImage()) return low == 0xFF ? 0 : 1;
      return low == 0xFF ? 1 : 0;
    }
    if (bpp == 8) return IsCmykImage() ? 255 - low : low;
    return -1;
  }
  const int size = GetPaletteSize();
  // The linear search returns the first matching entry.
  for (int i = 0; i < size; ++i) {
    if (palette[i] == color) return i;
  }
  return -1;
}

void CQX_DIBSource::CopyPalette(const uint32_t* colors, int count) {
  const int size = GetPaletteSize();
  // Null colours, or a format without a palette, drop any stored palette.
  if (!colors || !size) {
    QX_Free(palette, 0);
    palette = nullptr;
    return;
  }
  if (!palette) {
    palette =
        static_cast<uint32_t*>(QX_AllocateArray(static_cast<size_t>(size), sizeof(uint32_t), 0));
    if (!palette) return;
  }
  // At most the format's palette size is copied and extra colours are ignored.
  const int n = count < size ? count : size;
  if (n > 0) std::memcpy(palette, colors, static_cast<size_t>(n) * sizeof(uint32_t));
}

bool CQX_DIBSource::ClipToBitmap(const QX_IntRect* clip, QX_IntRect& rect) const {
  return ClipToSize(clip, width, height, rect);
}

CQX_DIBitmap* CQX_DIBSource::Clone(const QX_IntRect* clip) const {
  QX_IntRect rect;
  // The clip is intersected with the bitmap first, and an empty result gives null.
  if (!ClipToBitmap(clip, rect)) return nullptr;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  CQX_DIBitmap* copy = NewCopyOf(this, width, height);
  if (!copy) return nullptr;
  // The copy has its own mask only for formats with a separate mask, and that mask receives the
  // same clipped area.
  if (alpha_mask && copy->alpha_mask) {
    if (!copy->CopyAlphaMaskFrom(alpha_mask, &rect)) {
      delete copy;
      return nullptr;
    }
  }
  // 1 bpp rows that do not start on a byte boundary are realigned by bits. E.g. left 3 makes each
  // byte src[first+k]<<3 combined with the top three bits of the next byte, taking 0 past the
  // pitch.
  if (bpp == 1 && rect.left % 8) {
    const int shift = rect.left % 8;
    const int first = rect.left / 8;
    const int dest_bytes = (width + 7) / 8;
    for (int row = 0; row < height; ++row) {
      const uint8_t* src = GetScanline(rect.top + row);
      uint8_t* dest = copy->GetScanline(row);
      if (!src) continue;
      for (int k = 0; k < dest_bytes; ++k) {
        const int index = first + k;
        const uint8_t next = index + 1 < pitch ? src[index + 1] : 0;
        dest[k] = static_cast<uint8_t>((src[index] << shift) | (next >> (8 - shift)));
      }
    }
  } else {
    // Other cases copy whole bytes starting at left*bpp/8, capped at the source pitch.
    int bytes = RowBytes(bpp, width);
    if (bytes > pitch) bytes = pitch;
    const int offset = static_cast<int>(static_cast<int64_t>(rect.left) * bpp / 8);
    for (int row = 0; row < height; ++row) {
      const uint8_t* src = GetScanline(rect.top + row);
      if (src) std::memcpy(copy->GetScanline(row), src + offset, static_cast<size_t>(bytes));
    }
  }
  return copy;
}

CQX_DIBitmap* CQX_DIBSource::ExtractAlpha(const QX_IntRect* clip) const {
  QX_IntRect rect;
  // Only 32 bpp pixels carry an interleaved byte 3 to read.
  if (bpp != 32 || !ClipToBitmap(clip, rect)) return nullptr;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  CQX_DIBitmap* mask = QX_NewDIBitmap(width, height, QX_DIB_ByteMask);
  if (!mask) return nullptr;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = GetScanline(rect.top + row);
    uint8_t* dest = mask->GetScanline(row);
    if (!src) continue;
    // Points at byte 3 of the first clipped pixel, then steps 4 bytes per pixel.
    src += static_cast<size_t>(rect.left) * 4 + 3;
    for (int x = 0; x < width; ++x) dest[x] = src[static_cast<size_t>(x) * 4];
  }
  return mask;
}

CQX_DIBitmap* CQX_DIBSource::MirroredCopy(bool flip_x, bool flip_y) const {
  CQX_DIBitmap* copy = NewCopyOf(this, width, height);
  if (!copy) return nullptr;
  const int bytes_per_pixel = bpp / 8;
  const int row_bytes = RowBytes(bpp, width);
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = GetScanline(row);
    // A vertical flip only reorders rows; a horizontal flip reverses the pixels within each row.
    uint8_t* dest = copy->GetScanline(flip_y ? height - 1 - row : row);
    if (!src) continue;
    if (!flip_x) {
      std::memcpy(dest, src, static_cast<size_t>(row_bytes));
    } else if (bpp == 1) {
      ReverseBitsInRow(dest, src, width);
    } else {
      for (int x = 0; x < width; ++x) {
        std::memcpy(dest + static_cast<size_t>(x) * bytes_per_pixel,
                    src + static_cast<size_t>(width - 1 - x) * bytes_per_pixel,
                    static_cast<size_t>(bytes_per_pixel));
      }
    }
  }
  // If mirroring the mask fails, the whole copy is discarded.
  if (alpha_mask && copy->alpha_mask)
    return AdoptAlphaMask(copy, alpha_mask->MirroredCopy(flip_x, flip_y));
  return copy;
}

CQX_DIBitmap* CQX_DIBSource::SwapXY(bool flip_x, bool flip_y, const QX_IntRect* clip) const {
  QX_IntRect rect;
  // The output has the source's dimensions swapped, so the clip is taken against height x width.
  if (!ClipToSize(clip, height, width, rect)) return nullptr;
  const int out_width = rect.right - rect.left;
  const int out_height = rect.bottom - rect.top;
  CQX_DIBitmap* copy = NewCopyOf(this, out_width, out_height);
  if (!copy) return nullptr;
  const int step = bpp / 8;
  // 1 bpp output starts as all ones and only zero bits are cleared.
  if (bpp == 1)
    std::memset(copy->buffer, 0xFF,
                static_cast<size_t>(copy->pitch) * static_cast<size_t>(out_height));
  for (int dy = 0; dy < out_height; ++dy) {
    const int y = rect.top + dy;
    // Output row dy reads source column y and output column dx reads source row x, with the flags
    // mirroring those indices. E.g. with flip_y, y=0 reads the last column.
    const int src_col = flip_y ? width - 1 - y : y;
    uint8_t* d = copy->GetScanline(dy);
    for (int dx = 0; dx < out_width; ++dx) {
      const int x = rect.left + dx;
      const int src_row = flip_x ? height - 1 - x : x;
      const uint8_t* s = GetScanline(src_row);
      if (!s) continue;
      if (bpp == 1) {
        if (!BitAt(s, src_col)) d[dx / 8] &= static_cast<uint8_t>(~(0x80 >> (dx % 8)));
      } else {
        std::memcpy(d + static_cast<size_t>(dx) * step, s + static_cast<size_t>(src_col) * step,
                    static_cast<size_t>(step));
      }
    }
  }
  if (alpha_mask && copy->alpha_mask)
    return AdoptAlphaMask(copy, alpha_mask->SwapXY(flip_x, flip_y, clip));
  return copy;
}

// ---------------------------------------------------------------------------------------------
// CQX_DIBitmap

CQX_DIBitmap* QX_NewDIBitmap(int width, int height, int format) {
  // Returns null when Create rejects the size or format or the allocation fails.
  CQX_DIBitmap* bitmap = new CQX_DIBitmap;
  if (bitmap && !bitmap->Create(width, height, format)) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

CQX_DIBitmap::~CQX_DIBitmap() {
  // A borrowed buffer is left to its owner.
  if (!ext_buf) QX_Free(buffer, 0);
}

void CQX_DIBitmap::Reset() {
  if (!ext_buf) QX_Free(buffer, 0);
  // A palette or alpha bitmap of an earlier Create would not fit the new format and size.
  QX_Free(palette, 0);
  palette = nullptr;
  delete alpha_mask;
  alpha_mask = nullptr;
  buffer = nullptr;
  ext_buf = false;
  width = height = pitch = 0;
}

bool CQX_DIBitmap::Create(int new_width, int new_height, int format, uint8_t* external_buffer,
                          int new_pitch) {
  // Reset runs first, so no buffer, palette or mask of the old bitmap survives, even when Create
  // then fails.
  Reset();
  // The low byte of format is the bits per pixel and the next byte holds the alpha and CMYK flags.
  bpp = format & 0xFF;
  alpha_flag = (static_cast<unsigned>(format) >> 8) & 0xFF;
  if (new_width <= 0 || new_height <= 0 || new_pitch < 0 || bpp == 0) return false;
  // Keeps width*bpp inside the int range so the pitch arithmetic cannot overflow.
  if (0x7FFFFFE0 / new_width < bpp) return false;
  // A caller's pitch must hold a whole row: a shorter one would let rows overrun the buffer.
  const int row_bytes = RowBytes(bpp, new_width);
  // The default pitch rounds each row up to 4 bytes, e.g. width 10 at 24 bpp gives 32 bytes for 30
  // bytes of pixels.
  if (new_pitch == 0) new_pitch = (new_width * bpp + 31) / 32 * 4;
  if (new_pitch < row_bytes) return false;
  // Caps the buffer at 0x40000000 bytes.
  if (0x40000000 / new_pitch < new_height) return false;
  if (external_buffer) {
    buffer = external_buffer;
    ext_buf = true;
  } else {
    // Four extra bytes are allocated beyond the last row.
    const size_t size = static_cast<size_t>(new_height) * static_cast<size_t>(new_pitch) + 4;
    CQX_GraphicsModule* module = CQX_GraphicsModule::Get();
    const int32_t threshold =
        module ? module->GetSoftAllocThreshold() : QX_DEFAULT_SOFT_ALLOC_THRESHOLD;
    // Buffers at or above a non-negative threshold are requested with QX_ALLOC_QUIET; a negative
    // threshold never sets that flag.
    const uint32_t flags = threshold >= 0 && size >= static_cast<size_t>(threshold)
                               ? static_cast<uint32_t>(QX_ALLOC_QUIET)
                               : 0u;
    buffer = static_cast<uint8_t*>(QX_AllocateArray(1, size, flags));
    if (!buffer) return false;
    // New buffers start zeroed, while external buffers keep their contents.
    std::memset(buffer, 0, size);
  }
  width = new_width;
  height = new_height;
  pitch = new_pitch;
  // Formats with alpha other than Argb keep alpha in a separate byte mask. If creating the mask
  // fails, an owned buffer undoes Create, but an external-buffer bitmap stays without a mask and
  // still returns true.
  if (HasAlpha() && format != QX_DIB_Argb) {
    if (!CreateAlphaMask() && !ext_buf) {
      Reset();
      return false;
    }
  }
  return true;
}

// There is no range check, so row must lie in 0..height-1.
uint8_t* CQX_DIBitmap::GetScanline(int row) const {
  if (!buffer) return nullptr;
  return buffer + static_cast<size_t>(row) * static_cast<size_t>(pitch);
}

void CQX_DIBitmap::SampleScanline(int row, uint8_t* dest, int dest_bpp, int dest_width, bool flip,
                                  int clip_left, int clip_width) const {
  (void)dest_bpp;
  const uint8_t* src = GetScanline(row);
  if (!src || !dest || dest_width <= 0) return;
  const int bytes_per_pixel = bpp / 8;
  for (int i = 0; i < clip_width; ++i) {
    // Picks the nearest sample by scaling, e.g. width 100, dest_width 50 and position 10 read
    // x=20, which flip mirrors to 79.
    int x = static_cast<int>(static_cast<int64_t>(clip_left + i) * width / dest_width);
    if (flip) x = width - x - 1;
    if (x < 0 || x >= width) continue;
    if (bpp == 1) {
      *dest++ = BitAt(src, x) ? 0xFF : 0;
    } else if (bpp == 8) {
      // Palette entries expand to four bytes, top byte first, for CMYK, or to blue, green, red
      // otherwise. dest must leave room for that many bytes per sample.
      if (!palette) {
        *dest++ = src[x];
      } else {
        const uint32_t color = palette[src[x]];
        if (IsCmykImage()) {
          *dest++ = static_cast<uint8_t>(color >> 24);
          *dest++ = static_cast<uint8_t>(color >> 16);
          *dest++ = static_cast<uint8_t>(color >> 8);
          *dest++ = static_cast<uint8_t>(color);
        } else {
          *dest++ = static_cast<uint8_t>(color);
          *dest++ = static_cast<uint8_t>(color >> 8);
          *dest++ = static_cast<uint8_t>(color >> 16);
        }
      }
    } else {
      std::memcpy(dest, src + static_cast<size_t>(x) * bytes_per_pixel,
                  static_cast<size_t>(bytes_per_pixel));
      dest += bytes_per_pixel;
    }
  }
}

void CQX_DIBitmap::Clear(uint32_t color) {
  if (!buffer) return;
  const size_t total = static_cast<size_t>(pitch) * static_cast<size_t>(height);
  switch (GetFormat()) {
    case QX_DIB_1bppRgb:
    // Any non-zero index sets every bit, which is index 1.
    case QX_DIB_1bppCmyk: std::memset(buffer, FindPaletteIndex(color) ? 0xFF : 0, total); return;
    case QX_DIB_8bppRgb:
    case QX_DIB_8bppRgba:
    case QX_DIB_8bppCmyk:
    case QX_DIB_8bppCmyka:
      std::memset(buffer, static_cast<uint8_t>(FindPaletteIndex(color)), total);
      return;
    case QX_DIB_Rgb:
    case QX_DIB_Rgba: {
      int a, r, g, b;
      QX_ArgbDecode(color, a, r, g, b);
      // A grey colour fills every byte at once. Any other colour fills only the first row here,
      // which is then copied down below.
      if (r == g && g == b) {
        std::memset(buffer, r, total);
        return;
      }
      for (int x = 0; x < width; ++x) {
        buffer[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(b);
        buffer[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(g);
        buffer[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(r);
      }
      break;
    }
    case QX_DIB_Rgb32:
    case QX_DIB_Argb:
    case QX_DIB_Cmyk:
    case QX_DIB_Cmyka: {
      uint8_t bytes[4];
      QX_ColorToPixelBytes(color, IsCmykImage(), bytes);
      for (int x = 0; x < width; ++x) std::memcpy(buffer + static_cast<size_t>(x) * 4, bytes, 4);
      break;
    }
    // A bit mask turns fully on for any colour with a non-zero alpha byte.
    case QX_DIB_BitMask: std::memset(buffer, color > 0xFFFFFF ? 0xFF : 0, total); return;
    case QX_DIB_ByteMask: std::memset(buffer, static_cast<uint8_t>(color >> 24), total); return;
    default: return;
  }
  // Whole pitches are copied from row 0, so the first row's padding is copied too.
  for (int row = 1; row < height; ++row)
    std::memcpy(GetScanline(row), buffer, static_cast<size_t>(pitch));
}

bool CQX_DIBitmap::CreateAlphaMask() {
  if (alpha_mask) return true;
  CQX_DIBitmap* mask = QX_NewDIBitmap(width, height, QX_DIB_ByteMask);
  if (!mask) return false;
  // A new mask starts fully opaque.
  std::memset(mask->buffer, 0xFF,
              static_cast<size_t>(mask->pitch) * static_cast<size_t>(mask->height));
  alpha_mask = mask;
  return true;
}

bool CQX_DIBitmap::CopyAlphaMaskFrom(const CQX_DIBSource* mask, const QX_IntRect* clip) {
  // Only formats with a separate mask can take one; Argb keeps alpha in its pixels.
  if (!HasAlpha() || GetFormat() == QX_DIB_Argb) return false;
  if (!alpha_mask && !CreateAlphaMask()) return false;
  // A null mask resets the mask to fully opaque.
  if (!mask) {
    alpha_mask->Clear(0xFF000000);
    return true;
  }
  QX_IntRect rect = {};
  if (clip) {
    rect = *clip;
  } else {
    rect.right = mask->width;
    rect.bottom = mask->height;
  }
  // The rectangle, or the whole mask when there is no clip, must match this bitmap's size exactly.
  if (rect.right - rect.left != width || rect.bottom - rect.top != height) return false;
  // The rectangle must lie inside the mask, or rows would be read from outside it.
  if (rect.left < 0 || rect.top < 0 || rect.right > mask->width || rect.bottom > mask->height ||
      mask->bpp != 8)
    return false;
  int bytes = alpha_mask->pitch;
  // Each row copy is limited to what the mask row holds after rect.left.
  if (bytes > mask->pitch - rect.left) bytes = mask->pitch - rect.left;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = mask->GetScanline(rect.top + row);
    if (src) std::memcpy(alpha_mask->GetScanline(row), src + rect.left, static_cast<size_t>(bytes));
  }
  return true;
}

bool CQX_DIBitmap::PrepareChannel(int channel, int plain_rgb) {
  // Colour channels need 24 or 32 bpp pixels, while alpha needs a byte mask or a format with
  // alpha, so the conversion is chosen per case.
  if (channel != QX_DIBChannel_Alpha) {
    if (IsAlphaMask() || bpp < 24) return ConvertFormat(ChannelFormat(this, plain_rgb));
  } else if (IsAlphaMask()) {
    if (bpp == 1) return ConvertFormat(QX_DIB_ByteMask);
  } else if (!HasAlpha()) {
    return ConvertFormat(IsCmykImage() ? QX_DIB_Cmyka : QX_DIB_Argb);
  }
  return true;
}

bool CQX_DIBitmap::FillChannel(int channel, int value) {
  if (!buffer) return false;
  const int offset = ChannelOffset(channel);
  if (offset < 0 || !PrepareChannel(channel, QX_DIB_Rgb32)) return false;
  // Alpha fills the whole buffer of a byte mask or the separate mask. An Argb image falls through
  // and writes byte 3 of each pixel.
  if (channel == QX_DIBChannel_Alpha) {
    if (bpp == 8 && IsAlphaMask()) {
      std::memset(buffer, value, static_cast<size_t>(pitch) * static_cast<size_t>(height));
      return true;
    }
    if (alpha_mask) {
      std::memset(alpha_mask->buffer, value,
                  static_cast<size_t>(alpha_mask->pitch) * static_cast<size_t>(alpha_mask->height));
      return true;
    }
  }
  const int bytes_per_pixel = bpp / 8;
  if (bytes_per_pixel == 1) {
    std::memset(buffer, value, static_cast<size_t>(pitch) * static_cast<size_t>(height));
    return true;
  }
  // Rejects a channel outside the pixel, e.g. black at offset 3 on 24 bpp.
  if (offset >= bytes_per_pixel) return false;
  for (int row = 0; row < height; ++row) {
    uint8_t* dest = GetScanline(row) + offset;
    for (int x = 0; x < width; ++x)
      dest[static_cast<size_t>(x) * bytes_per_pixel] = static_cast<uint8_t>(value);
  }
  return true;
}

bool CQX_DIBitmap::CopyChannelFrom(int dest_channel, const CQX_DIBSource* source,
                                   int source_channel) {
  if (!buffer || !source) return false;
  const int dest_offset = ChannelOffset(dest_channel);
  const int src_offset = ChannelOffset(source_channel);
  if (dest_offset < 0 || src_offset < 0) return false;
  // A source of another size is stretched to this size, and the call repeats once on the stretched
  // copy.
  if (source->width != width || source->height != height) {
    CQX_DIBitmap* stretched = source->StretchedCopy(width, height, 0);
    if (!stretched) return false;
    const bool copied = CopyChannelFrom(dest_channel, stretched, source_channel);
    delete stretched;
    return copied;
  }

  CQX_DIBitmap* temp = nullptr;
  const CQX_DIBSource* src = source;
  int src_step;
  // Chooses where the source channel's bytes live: a 1 bpp mask converted to bytes, the separate
  // mask, or the interleaved pixels. Colour channels of sources below 24 bpp are read from a
  // converted copy.
  if (source_channel == QX_DIBChannel_Alpha) {
    if (source->IsAlphaMask()) {
      if (source->bpp == 1) {
        temp = source->ConvertedCopy(QX_DIB_ByteMask);
        if (!temp) return false;
        src = temp;
      }
    } else if (!source->HasAlpha()) {
      return false;
    } else if (source->alpha_mask) {
      src = source->alpha_mask;
    }
  } else {
    if (source->IsAlphaMask()) return false;
    if (source->bpp < 24) {
      temp = source->ConvertedCopy(ChannelFormat(source, QX_DIB_Rgb32));
      if (!temp) return false;
      src = temp;
    }
  }
  src_step = src->bpp / 8;
  // Single-byte sources are read at byte 0 whatever channel was asked for.
  int src_byte = src_step == 1 ? 0 : src_offset;
  if (src_byte >= src_step) {
    delete temp;
    return false;
  }

  // Prepare this bitmap as FillChannel does, except that plain RGB below 24 bpp becomes Rgb.
  if (!PrepareChannel(dest_channel, QX_DIB_Rgb)) {
    delete temp;
    return false;
  }

  CQX_DIBitmap* dest = this;
  int dest_byte = dest_offset;
  // Alpha goes to the separate mask when there is one, and an 8 bpp destination is written at byte
  // 0.
  if (dest_channel == QX_DIBChannel_Alpha && alpha_mask) {
    dest = alpha_mask;
    dest_byte = 0;
  } else if (bpp == 8) {
    dest_byte = 0;
  }
  const int dest_step = dest->bpp / 8;
  if (dest_byte >= dest_step) {
    delete temp;
    return false;
  }
  for (int row = 0; row < height; ++row) {
    uint8_t* d = dest->GetScanline(row) + dest_byte;
    const uint8_t* s = src->GetScanline(row);
    if (!s) continue;
    s += src_byte;
    for (int x = 0; x < width; ++x)
      d[static_cast<size_t>(x) * dest_step] = s[static_cast<size_t>(x) * src_step];
  }
  // temp is deleted on every exit after it is made.
  delete temp;
  return true;
}

void CQX_DIBitmap::ClipTransferRect(int& dest_left, int& dest_top, int& rect_width,
                                    int& rect_height, int src_width, int src_height, int& src_left,
                                    int& src_top, const QX_IntRect* clip_box) const {
  if (rect_width == 0 || rect_height == 0) return;
  // A destination start past the right or bottom edge leaves nothing to copy.
  if (dest_left > width || dest_top > height) {
    rect_width = 0;
    rect_height = 0;
    return;
  }
  // Work in 64 bits so that callers' coordinates near the int range cannot wrap.
  int64_t sl = src_left, st = src_top, sr = static_cast<int64_t>(src_left) + rect_width,
          sb = static_cast<int64_t>(src_top) + rect_height;
  if (sl < 0) sl = 0;
  if (st < 0) st = 0;
  if (sr > src_width) sr = src_width;
  if (sb > src_height) sb = src_height;
  // The source-to-destination offset maps the clipped destination back to the source. E.g.
  // dest_left -5, src_left 0 and width 20 on a 10-wide bitmap yield dest_left 0, width 10 and
  // src_left 5.
  const int64_t dx = static_cast<int64_t>(dest_left) - src_left;
  const int64_t dy = static_cast<int64_t>(dest_top) - src_top;
  int64_t dl = sl + dx, dt = st + dy, dr = sr + dx, db = sb + dy;
  if (dl < 0) dl = 0;
  if (dt < 0) dt = 0;
  if (dr > width) dr = width;
  if (db > height) db = height;
  if (clip_box) {
    if (dl < clip_box->left) dl = clip_box->left;
    if (dt < clip_box->top) dt = clip_box->top;
    if (dr > clip_box->right) dr = clip_box->right;
    if (db > clip_box->bottom) db = clip_box->bottom;
  }
  if (dr <= dl || db <= dt) {
    rect_width = 0;
    rect_height = 0;
    return;
  }
  dest_left = static_cast<int>(dl);
  dest_top = static_cast<int>(dt);
  rect_width = static_cast<int>(dr - dl);
  rect_height = static_cast<int>(db - dt);
  src_left = static_cast<int>(dl - dx);
  src_top = static_cast<int>(dt - dy);
}

bool CQX_DIBitmap::TransferFrom(int dest_left, int dest_top, int width, int height,
                                const CQX_DIBSource* source, int src_left, int src_top,
                                void* icc_transform) {
  if (!buffer || !source) return false;
  ClipTransferRect(dest_left, dest_top, width, height, source->width, source->height, src_left,
                   src_top, nullptr);
  // Having nothing to copy counts as success.
  if (width <= 0 || height <= 0) return true;
  const int format = GetFormat();
  if (format != source->GetFormat() || icc_transform) {
    // The conversion cannot write palette indices or pixels smaller than a byte.
    if (palette || bpp < 8) return false;
    uint8_t* dest =
        GetScanline(dest_top) + static_cast<size_t>(dest_left) * static_cast<size_t>(bpp / 8);
    uint32_t* palette = nullptr;
    // An 8 bpp destination receives single bytes the way a ByteMask would.
    const int convert_format = bpp == 8 ? QX_DIB_ByteMask : format;
    const bool ok = QX_ConvertBuffer(convert_format, dest, pitch, width, height, source, src_left,
                                     src_top, &palette, icc_transform);
    // Any palette the conversion produces is not used here and is freed.
    QX_Free(palette, 0);
    return ok;
  }
  if (bpp == 1) {
    // 1 bpp copies bit by bit, since neither edge need be byte aligned.
    for (int row = 0; row < height; ++row) {
      const uint8_t* src = source->GetScanline(src_top + row);
      uint8_t* dest = GetScanline(dest_top + row);
      if (!src) continue;
      for (int x = 0; x < width; ++x) {
        const int sx = src_left + x, dx = dest_left + x;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (dx % 8));
        if (BitAt(src, sx)) dest[dx / 8] |= bit;
        else dest[dx / 8] &= static_cast<uint8_t>(~bit);
      }
    }
    return true;
  }
  const int bytes_per_pixel = bpp / 8;
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = source->GetScanline(src_top + row);
    if (!src) continue;
    std::memcpy(GetScanline(dest_top + row) + static_cast<size_t>(dest_left) * bytes_per_pixel,
                src + static_cast<size_t>(src_left) * bytes_per_pixel,
                static_cast<size_t>(width) * bytes_per_pixel);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// References and the storer

CQX_DIBitmapRef::CQX_DIBitmapRef(const CQX_DIBSource* source) {
  // Without a source the reference stays empty.
  if (!source) return;
  // A source without a direct buffer is cloned. Otherwise the new bitmap borrows the source's
  // buffer and pitch, so pixel writes reach the source, and the source must outlive this
  // reference.
  if (!source->GetBuffer()) {
    bitmap_ = source->Clone();
    return;
  }
  CQX_DIBitmap* bitmap = new CQX_DIBitmap;
  if (!bitmap) return;
  if (!bitmap->Create(source->width, source->height, source->GetFormat(), source->GetBuffer(),
                      source->pitch)) {
    delete bitmap;
    return;
  }
  if (source->palette) bitmap->CopyPalette(source->palette, source->GetPaletteSize());
  // The alpha mask bytes are copied into the new bitmap's own mask rather than shared.
  if (source->alpha_mask) bitmap->CopyAlphaMaskFrom(source->alpha_mask);
  bitmap_ = bitmap;
}

// Deleting the bitmap leaves a borrowed buffer alone, because ext_buf is set.
CQX_DIBitmapRef::~CQX_DIBitmapRef() { delete bitmap_; }

void CQX_CountedBitmapRef::Take(CQX_CountedBitmap* bitmap) {
  bitmap_ = bitmap;
  // Each Take must be matched by one Release.
  if (bitmap_) ++bitmap_->ref_count;
}

void CQX_CountedBitmapRef::Release() {
  if (!bitmap_) return;
  // The last reference deletes the bitmap.
  if (--bitmap_->ref_count <= 0) delete bitmap_;
  bitmap_ = nullptr;
}

CQX_CountedBitmapRef& CQX_CountedBitmapRef::operator=(const CQX_CountedBitmapRef& other) {
  // Assigning the same bitmap leaves the counts unchanged.
  if (other.bitmap_ == bitmap_) return *this;
  // The pointer is read before Release, which may delete the old bitmap.
  CQX_CountedBitmap* keep = other.bitmap_;
  Release();
  Take(keep);
  return *this;
}

CQX_BitmapStorer::~CQX_BitmapStorer() { delete bitmap_; }

// Ownership passes to the caller, and the storer no longer deletes the bitmap.
CQX_DIBitmap* CQX_BitmapStorer::Detach() {
  CQX_DIBitmap* bitmap = bitmap_;
  bitmap_ = nullptr;
  return bitmap;
}

bool CQX_BitmapStorer::BeginBitmap(int width, int height, int format, const uint32_t* palette) {
  // Any previous bitmap is discarded.
  delete bitmap_;
  bitmap_ = QX_NewDIBitmap(width, height, format);
  if (!bitmap_) return false;
  // CopyPalette clamps the 256 entries to the format's palette size.
  if (palette) bitmap_->CopyPalette(palette, 256);
  return true;
}

void CQX_BitmapStorer::ComposeScanline(int row, const uint8_t* pixels, const uint8_t* alpha) {
  if (!bitmap_ || row < 0 || row >= bitmap_->height) return;
  // A full pitch is copied, so pixels and alpha must each hold at least one row's pitch.
  if (pixels) std::memcpy(bitmap_->GetScanline(row), pixels, static_cast<size_t>(bitmap_->pitch));
  CQX_DIBitmap* mask = bitmap_->alpha_mask;
  if (mask && alpha) std::memcpy(mask->GetScanline(row), alpha, static_cast<size_t>(mask->pitch));
}

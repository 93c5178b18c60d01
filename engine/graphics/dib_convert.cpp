/*
 * Converts pixel regions between the bitmap formats, and changes a bitmap's format in place or
 * into a new copy. QX_ConvertBuffer checks the region and the destination pitch, then picks a
 * converter by destination format: gray bytes, 3- or 4-byte BGR, 8 bpp palette indices, or 4-byte
 * CMYK. Each converter reads source rows through GetScanline, uses an optional ICC transform or
 * the CMYK-to-RGB hook, and leaves rows the source cannot give untouched, except for 1 bpp to
 * gray. ConvertFormat and ConvertedCopy prepare the new buffer's alpha, either Argb's fourth byte
 * or a separate mask, before calling QX_ConvertBuffer, then install the palette it returns. The
 * file also builds a BITMAPINFO header and a fixed-point matrix.
 */
#include "graphics/dib_convert.h"

#include <cstring>

#include "graphics/device_color.h"
#include "graphics/graphics_module.h"
#include "graphics/palette_builder.h"

namespace {

// Process-wide hook set by QX_SetCmykToRgbConverter; while it is null, QX_CmykToRgbBytes uses its
// own formula.
QX_CmykToRgbBytesFunc g_CmykToRgb = nullptr;

// The flags sit in bits 8 and up of a format, and Argb is excluded because its alpha is in the
// pixels. Rgba (0x218) and 8bppRgba (0x208) are true, Argb (0x220) false.
bool IsSeparateAlphaFormat(int format) {
  return ((format >> 8) & QX_DIBFLAG_ALPHA) && format != QX_DIB_Argb;
}

// Palette entries are 0xCCMMYYKK for CMYK bitmaps and 0xAARRGGBB otherwise; the RGB case drops the
// alpha byte.
void EntryToRgb(const CQX_DIBSource* src, uint32_t entry, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (src->IsCmykImage()) {
    QX_CmykToRgbBytes(static_cast<uint8_t>(entry >> 24), static_cast<uint8_t>(entry >> 16),
                      static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry), &r, &g, &b);
  } else {
    r = static_cast<uint8_t>(entry >> 16);
    g = static_cast<uint8_t>(entry >> 8);
    b = static_cast<uint8_t>(entry);
  }
}

// A palette entry through the colour profile as one pixel: CMYK entries in ink order, RGB ones in
// memory order (blue, green, red). The transform writes 1, 3 or 4 bytes into `out`.
void TranslateEntry(void* icc, uint32_t entry, bool cmyk_entry, uint8_t out[4]) {
  // For example, RGB entry 0xFF102030 becomes the bytes 30 20 10 FF, and CMYK entry 0x11223344
  // becomes 11 22 33 44.
  uint8_t in[4];
  for (int i = 0; i < 4; ++i)
    in[i] = static_cast<uint8_t>(entry >> (cmyk_entry ? 24 - 8 * i : 8 * i));
  // Zeroed first because the transform may write fewer than four bytes, while callers read up to
  // four.
  out[0] = out[1] = out[2] = out[3] = 0;
  QX_TranslateIccScanline(icc, out, in, 1);
}

// Builds an opaque RGB entry from memory-order bytes: {0x30, 0x20, 0x10} gives 0xFF102030.
uint32_t RgbEntry(const uint8_t bgr[3]) {
  return 0xFF000000u | static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 |
         bgr[0];
}

// The inverse of the CMYK byte order used by TranslateEntry.
uint32_t CmykEntry(const uint8_t cmyk[4]) {
  return static_cast<uint32_t>(cmyk[0]) << 24 | static_cast<uint32_t>(cmyk[1]) << 16 |
         static_cast<uint32_t>(cmyk[2]) << 8 | cmyk[3];
}

const uint8_t* SourceRow(const CQX_DIBSource* src, int src_top, int row) {
  return src->GetScanline(src_top + row);
}

// Bits are read most significant first: x 9 tests byte 1 with mask 0x40.
bool BitAt(const uint8_t* row, int x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }

// The palette index of pixel x in a 1 or 8 bpp row.
int IndexAt(const uint8_t* row, int bpp, int x) {
  return bpp == 1 ? (BitAt(row, x) ? 1 : 0) : row[x];
}

// Calls fn(dest_row, x, index) for each pixel of a 1 or 8 bpp source region; rows the source
// cannot give are left as they are.
template <typename Fn>
void ForEachIndex(uint8_t* dest, int pitch, int width, int height, const CQX_DIBSource* src,
                  int left, int top, Fn fn) {
  for (int row = 0; row < height; ++row, dest += pitch) {
    const uint8_t* s = SourceRow(src, top, row);
    if (!s) continue;
    for (int x = 0; x < width; ++x) fn(dest, x, IndexAt(s, src->bpp, left + x));
  }
}

// Calls fn(dest_row, source_row) with the source row starting at pixel `left`; rows the source
// cannot give are left as they are.
template <typename Fn>
void ForEachRow(uint8_t* dest, int pitch, int height, const CQX_DIBSource* src, int left, int top,
                Fn fn) {
  // Only used with 24 and 32 bpp sources, whose byte step is bpp / 8.
  const size_t offset = static_cast<size_t>(left) * (src->bpp / 8);
  for (int row = 0; row < height; ++row, dest += pitch) {
    const uint8_t* s = SourceRow(src, top, row);
    if (s) fn(dest, s + offset);
  }
}

// The same for a 24 or 32 bpp source, with fn(dest_row, x, source_pixel).
template <typename Fn>
void ForEachWidePixel(uint8_t* dest, int pitch, int width, int height, const CQX_DIBSource* src,
                      int left, int top, Fn fn) {
  const int step = src->bpp / 8;
  for (int row = 0; row < height; ++row, dest += pitch) {
    const uint8_t* s = SourceRow(src, top, row);
    if (!s) continue;
    s += static_cast<size_t>(left) * step;
    for (int x = 0; x < width; ++x, s += step) fn(dest, x, s);
  }
}

// Gray or mask bytes: ByteMask, and the no-palette paths of the 8 bpp destinations.
// The gray level of a palette entry, through the profile when there is one.
uint8_t EntryGray(const CQX_DIBSource* src, uint32_t entry, void* icc) {
  // Only the first output byte of the translated entry is used as the gray level.
  if (icc) {
    uint8_t out[4];
    TranslateEntry(icc, entry, src->IsCmykImage(), out);
    return out[0];
  }
  uint8_t r, g, b;
  EntryToRgb(src, entry, r, g, b);
  return static_cast<uint8_t>(QX_GrayOfRgb(r, g, b));
}

// Gray bytes from 1 and 8 bpp sources through a per-index level table, and from 24 and 32 bpp
// sources through the profile or per pixel. Any other depth returns false, so the caller fails the
// conversion.
bool ConvertToGray(uint8_t* dest, int pitch, int width, int height, const CQX_DIBSource* src,
                   int left, int top, void* icc) {
  const int bpp = src->bpp;
  const uint32_t* palette = src->palette;
  if (bpp == 1) {
    // Without a palette, a 1-bit pixel is black for 0 and white for 1.
    uint8_t levels[2] = {0, 255};
    if (palette) {
      for (int i = 0; i < 2; ++i) levels[i] = EntryGray(src, palette[i], icc);
    }
    for (int row = 0; row < height; ++row, dest += pitch) {
      const uint8_t* s = SourceRow(src, top, row);
      // Each row is first filled with the level for 0 bits, so a row the source cannot give comes
      // out at that level instead of being left as it was. Only set bits are then overwritten.
      std::memset(dest, levels[0], static_cast<size_t>(width));
      if (!s) continue;
      for (int x = 0; x < width; ++x) {
        if (BitAt(s, left + x)) dest[x] = levels[1];
      }
    }
    return true;
  }
  if (bpp == 8) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
      table[i] = palette ? EntryGray(src, palette[i], icc) : static_cast<uint8_t>(i);
    ForEachIndex(dest, pitch, width, height, src, left, top,
                 [&table](uint8_t* d, int x, int index) { d[x] = table[index]; });
    return true;
  }
  if ((bpp == 24 || bpp == 32) && icc) {
    // Whole rows of 3-byte or CMYK pixels; 32-bit RGB pixels one by one.
    const bool rows = bpp == 24 || src->IsCmykImage();
    ForEachRow(dest, pitch, height, src, left, top, [=](uint8_t* d, const uint8_t* s) {
      if (rows) {
        QX_TranslateIccScanline(icc, d, s, width);
      } else {
        for (int x = 0; x < width; ++x) QX_TranslateIccScanline(icc, d + x, s + 4 * x, 1);
      }
    });
    return true;
  }
  if (bpp == 24 || bpp == 32) {
    const bool cmyk = src->IsCmykImage();
    ForEachWidePixel(dest, pitch, width, height, src, left, top,
                     [cmyk](uint8_t* d, int x, const uint8_t* s) {
                       if (cmyk) {
                         uint8_t r, g, b;
                         QX_CmykToRgbBytes(0, 0, 0, s[3], &r, &g, &b);
                         d[x] = static_cast<uint8_t>(QX_GrayOfRgb(r, g, b));
                       } else {
                         // Source bytes are B, G, R in memory.
                         d[x] = static_cast<uint8_t>(QX_GrayOfRgb(s[2], s[1], s[0]));
                       }
                     });
    return true;
  }
  return false;
}

// B, G, R into 3- or 4-byte destination pixels; a fourth byte is left as the caller prepared it.
bool ConvertToRgb(uint8_t* dest, int pitch, int dest_step, int width, int height,
                  const CQX_DIBSource* src, int left, int top, void* icc) {
  const int bpp = src->bpp;
  const uint32_t* palette = src->palette;
  // Palette and gray sources build a 2- or 256-entry BGR table once, then copy three bytes per
  // pixel.
  if (bpp == 1 || bpp == 8) {
    const int entries = bpp == 1 ? 2 : 256;
    uint8_t table[256][3];
    for (int i = 0; i < entries; ++i) {
      uint8_t r, g, b;
      if (palette && icc) {
        uint8_t out[4];
        TranslateEntry(icc, palette[i], src->IsCmykImage(), out);
        // The translated bytes out[0] to out[2] are taken as B, G, R.
        b = out[0];
        g = out[1];
        r = out[2];
      } else if (palette) {
        EntryToRgb(src, palette[i], r, g, b);
      } else {
        // Without a palette, 1 bpp is black and white and 8 bpp is a gray ramp.
        r = g = b = bpp == 1 ? static_cast<uint8_t>(i ? 255 : 0) : static_cast<uint8_t>(i);
      }
      table[i][0] = b;
      table[i][1] = g;
      table[i][2] = r;
    }
    ForEachIndex(dest, pitch, width, height, src, left, top,
                 [&table, dest_step](uint8_t* d, int x, int index) {
                   std::memcpy(d + static_cast<size_t>(x) * dest_step, table[index], 3);
                 });
    return true;
  }
  if ((bpp == 24 || bpp == 32) && icc) {
    // 3-byte destinations take whole rows (32-bit RGB pixels one by one, as the profile reads
    // three bytes); 4-byte destinations are written pixel by pixel, keeping their fourth byte.
    const bool rows = dest_step == 3 && (bpp == 24 || src->IsCmykImage());
    ForEachRow(dest, pitch, height, src, left, top, [=](uint8_t* d, const uint8_t* s) {
      if (rows) {
        QX_TranslateIccScanline(icc, d, s, width);
        return;
      }
      for (int x = 0; x < width; ++x) {
        uint8_t out[4];
        // The source step is bpp / 8, so 24-bit sources also land here when the destination has
        // four bytes per pixel.
        QX_TranslateIccScanline(icc, out, s + static_cast<size_t>(x) * (bpp / 8), 1);
        std::memcpy(d + static_cast<size_t>(x) * dest_step, out, 3);
      }
    });
    return true;
  }
  if (bpp == 24 || bpp == 32) {
    const bool cmyk = src->IsCmykImage();
    ForEachWidePixel(dest, pitch, width, height, src, left, top,
                     [cmyk, dest_step](uint8_t* row, int x, const uint8_t* s) {
                       uint8_t* d = row + static_cast<size_t>(x) * dest_step;
                       if (cmyk) {
                         uint8_t r, g, b;
                         // CMYK pixels go through the hook or the fallback formula. With the
                         // fallback, C 0, M 255, Y 0, K 0 gives R 255, G 0, B 255.
                         QX_CmykToRgbBytes(s[0], s[1], s[2], s[3], &r, &g, &b);
                         d[0] = b;
                         d[1] = g;
                         d[2] = r;
                       } else {
                         // RGB bytes are already B, G, R and are copied as they are; a 32-bit
                         // source's fourth byte is not carried over.
                         d[0] = s[0];
                         d[1] = s[1];
                         d[2] = s[2];
                       }
                     });
    return true;
  }
  return false;
}

uint32_t* NewPalette() {
  // Always 256 zeroed entries, so after a 1 bpp copy entries 2 to 255 stay zero and callers can
  // copy all 256.
  uint32_t* palette = static_cast<uint32_t*>(QX_AllocateArray(256, sizeof(uint32_t), 0));
  if (palette) std::memset(palette, 0, 256 * sizeof(uint32_t));
  return palette;
}

// The source's indices as they are, with a copy of its palette; `to_rgb` turns CMYK entries
// into RGB ones.
bool CopyIndices(uint8_t* dest, int pitch, int width, int height, const CQX_DIBSource* src,
                 int left, int top, bool to_rgb, uint32_t** out_palette, void* icc) {
  uint32_t* palette = NewPalette();
  if (!palette) return false;
  // Only GetPaletteSize() entries are read, 2 for 1 bpp and 256 for 8 bpp. Callers reach this only
  // for sources with a palette.
  for (int i = 0; i < src->GetPaletteSize(); ++i) {
    palette[i] = src->palette[i];
    if (icc) {
      // RGB destinations get 0xFFRRGGBB, CMYK ones 0xCCMMYYKK.
      uint8_t out[4];
      TranslateEntry(icc, src->palette[i], src->IsCmykImage(), out);
      palette[i] = to_rgb ? RgbEntry(out) : CmykEntry(out);
    } else if (to_rgb && src->IsCmykImage()) {
      uint8_t r, g, b;
      EntryToRgb(src, src->palette[i], r, g, b);
      palette[i] = 0xFF000000 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    }
  }
  // Indices are written unchanged, one byte per pixel, even from a 1 bpp source.
  ForEachIndex(dest, pitch, width, height, src, left, top,
               [](uint8_t* d, int x, int index) { d[x] = static_cast<uint8_t>(index); });
  *out_palette = palette;
  return true;
}

bool QuantiseRgb(uint8_t* dest, int pitch, int width, int height, const CQX_DIBSource* src,
                 int left, int top, uint32_t** out_palette) {
  // Build derives a palette from the region's pixels and WriteIndices maps each pixel to one of
  // its entries. The 256 entries are copied out before the builder is deleted.
  CQX_PaletteBuilder* builder = new CQX_PaletteBuilder;
  if (!builder) return false;
  uint32_t* palette = NewPalette();
  if (!palette) {
    delete builder;
    return false;
  }
  builder->Build(src, left, top, width, height);
  builder->WriteIndices(src, left, top, width, height, dest, pitch);
  std::memcpy(palette, builder->GetPalette(), 256 * sizeof(uint32_t));
  delete builder;
  *out_palette = palette;
  return true;
}

// Palette destinations: gray levels, the source's own indices, or (RGB only) a quantised palette.
// The quantised palette's entries through the profile: 0xFFRRGGBB, or 0xCCMMYYKK for CMYK.
void TranslatePalette(uint32_t* palette, bool to_cmyk, void* icc) {
  // Entries are read as RGB (cmyk_entry false), as QuantiseRgb builds them from RGB pixels.
  for (int i = 0; i < 256; ++i) {
    uint8_t out[4];
    TranslateEntry(icc, palette[i], false, out);
    palette[i] = to_cmyk ? CmykEntry(out) : RgbEntry(out);
  }
}

// Cases in order: an 8 bpp source without a palette becomes gray indices and no palette is
// returned; palette sources keep their indices; RGB sources are quantised; 32-bit CMYK goes
// through a temporary RGB bitmap; anything else fails.
bool ConvertTo8bpp(bool cmyk_dest, uint8_t* dest, int pitch, int width, int height,
                   const CQX_DIBSource* src, int left, int top, uint32_t** out_palette, void* icc) {
  const int bpp = src->bpp;
  if (bpp == 8 && !src->palette)
    return ConvertToGray(dest, pitch, width, height, src, left, top, nullptr);
  if ((bpp == 1 || bpp == 8) && src->palette) {
    // An RGB palette needs a colour profile to reach CMYK.
    if (cmyk_dest && !src->IsCmykImage() && !icc) return false;
    // Without a profile, a CMYK palette reaches a CMYK destination unchanged.
    if (cmyk_dest && src->IsCmykImage() && !icc)
      return CopyIndices(dest, pitch, width, height, src, left, top, false, out_palette, nullptr);
    // to_rgb is true for RGB destinations, so CMYK entries are converted; with a profile every
    // entry is translated into the destination's encoding.
    return CopyIndices(dest, pitch, width, height, src, left, top, !cmyk_dest, out_palette, icc);
  }
  if ((bpp == 24 || bpp == 32) && !src->IsCmykImage()) {
    // RGB pixels reach CMYK only through a profile, which is then applied to the quantised palette
    // entry by entry.
    if (cmyk_dest && !icc) return false;
    if (!QuantiseRgb(dest, pitch, width, height, src, left, top, out_palette)) return false;
    if (icc) TranslatePalette(*out_palette, cmyk_dest, icc);
    return true;
  }
  if (cmyk_dest) return false;
  if (bpp == 32 && src->IsCmykImage()) {
    // The region is first converted into an Rgb bitmap of exactly its size, hence the 0, 0 origin
    // when quantising it.
    CQX_DIBitmap* rgb = QX_NewDIBitmap(width, height, QX_DIB_Rgb);
    if (!rgb) return false;
    const bool ok = ConvertToRgb(rgb->buffer, rgb->pitch, 3, width, height, src, left, top, icc) &&
                    QuantiseRgb(dest, pitch, width, height, rgb, 0, 0, out_palette);
    delete rgb;
    return ok;
  }
  return false;
}

bool ConvertToCmyk(uint8_t* dest, int pitch, int width, int height, const CQX_DIBSource* src,
                   int left, int top, void* icc) {
  const int bpp = src->bpp;
  const uint32_t* palette = src->palette;
  if (bpp == 1 || bpp == 8) {
    // RGB entries reach CMYK only through a profile.
    if (palette && !src->IsCmykImage() && !icc) return false;
    const int entries = bpp == 1 ? 2 : 256;
    uint8_t table[256][4];
    for (int i = 0; i < entries; ++i) {
      // RGB entries go through the profile, CMYK entries are split into C, M, Y, K, and without a
      // palette the gray levels become black ink only.
      if (palette && !src->IsCmykImage()) {
        TranslateEntry(icc, palette[i], false, table[i]);
      } else if (palette) {
        table[i][0] = static_cast<uint8_t>(palette[i] >> 24);
        table[i][1] = static_cast<uint8_t>(palette[i] >> 16);
        table[i][2] = static_cast<uint8_t>(palette[i] >> 8);
        table[i][3] = static_cast<uint8_t>(palette[i]);
      } else {
        table[i][0] = table[i][1] = table[i][2] = 0;
        // For example, 8 bpp gray 0 gives K 255 and gray 255 gives K 0, while a 1 bpp pixel of 1
        // gives K 0.
        table[i][3] = bpp == 1 ? static_cast<uint8_t>(i ? 0 : 255) : static_cast<uint8_t>(255 - i);
      }
    }
    ForEachIndex(dest, pitch, width, height, src, left, top,
                 [&table](uint8_t* d, int x, int index) {
                   std::memcpy(d + static_cast<size_t>(x) * 4, table[index], 4);
                 });
    return true;
  }
  if (bpp == 32 && src->IsCmykImage()) {
    ForEachRow(dest, pitch, height, src, left, top, [=](uint8_t* d, const uint8_t* s) {
      // A CMYK source has 4 bytes per pixel like the destination, so its rows are translated or
      // copied whole.
      if (icc) QX_TranslateIccScanline(icc, d, s, width);
      else std::memcpy(d, s, static_cast<size_t>(width) * 4);
    });
    return true;
  }
  // 24 and 32 bpp RGB sources reach CMYK only with a profile; without one the function returns
  // false.
  if ((bpp == 24 || bpp == 32) && icc) {
    // Rows of 3-byte pixels; 32-bit RGB pixels one by one.
    ForEachRow(dest, pitch, height, src, left, top, [=](uint8_t* d, const uint8_t* s) {
      if (bpp == 24) {
        QX_TranslateIccScanline(icc, d, s, width);
      } else {
        for (int x = 0; x < width; ++x) QX_TranslateIccScanline(icc, d + 4 * x, s + 4 * x, 1);
      }
    });
    return true;
  }
  return false;
}

}  // namespace

// Passing null brings back the built-in formula.
void QX_SetCmykToRgbConverter(QX_CmykToRgbBytesFunc func) { g_CmykToRgb = func; }

void QX_CmykToRgbBytes(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g,
                       uint8_t* b) {
  // A set hook replaces the formula below entirely. The formula scales each ink's complement by
  // K's complement, so C 128, K 0 gives R 127, and K 255 gives 0 for every channel.
  if (g_CmykToRgb) {
    g_CmykToRgb(c, m, y, k, r, g, b);
    return;
  }
  *r = static_cast<uint8_t>((255 - c) * (255 - k) / 255);
  *g = static_cast<uint8_t>((255 - m) * (255 - k) / 255);
  *b = static_cast<uint8_t>((255 - y) * (255 - k) / 255);
}

bool QX_ConvertBuffer(int dest_format, uint8_t* dest_buf, int dest_pitch, int width, int height,
                      const CQX_DIBSource* source, int src_left, int src_top,
                      uint32_t** out_palette, void* icc_transform) {
  // Without the codec library's colour management the transform is ignored.
  void* icc = QX_ReachableIccTransform(icc_transform);
  // Cleared first, so callers see null on every failure and for formats that have no palette.
  if (out_palette) *out_palette = nullptr;
  if (!dest_buf || !source || width <= 0 || height <= 0 || src_left < 0 || src_top < 0)
    return false;
  // Written as subtractions so that width + src_left cannot overflow; the region must lie inside
  // the source.
  if (width > source->width - src_left || height > source->height - src_top) return false;
  // Bytes per destination pixel come from the low byte of the format. 1 bpp gives 0 and is
  // rejected, so the 1-bit formats cannot be targets.
  const int dest_bytes = (dest_format & 0xFF) / 8;
  // Compared in 64 bits so width * bytes cannot wrap. For example, width 1000 in Rgb needs a pitch
  // of at least 3000.
  if (dest_bytes == 0 || dest_pitch < 0 ||
      static_cast<int64_t>(dest_pitch) < static_cast<int64_t>(width) * dest_bytes)
    return false;
  uint32_t* palette_sink = nullptr;
  // Converters can always write a palette; when the caller wants none it lands in palette_sink and
  // is freed below.
  uint32_t** palette_out = out_palette ? out_palette : &palette_sink;
  bool ok;
  switch (dest_format) {
    case QX_DIB_ByteMask:
      ok = ConvertToGray(dest_buf, dest_pitch, width, height, source, src_left, src_top, icc);
      break;
    case QX_DIB_Rgb:
    case QX_DIB_Rgba:
    case QX_DIB_Rgb32:
    case QX_DIB_Argb:
      ok = ConvertToRgb(dest_buf, dest_pitch, dest_bytes, width, height, source, src_left, src_top,
                        icc);
      break;
    case QX_DIB_8bppRgb:
    case QX_DIB_8bppRgba:
      ok = ConvertTo8bpp(false, dest_buf, dest_pitch, width, height, source, src_left, src_top,
                         palette_out, icc);
      break;
    case QX_DIB_8bppCmyk:
    case QX_DIB_8bppCmyka:
      ok = ConvertTo8bpp(true, dest_buf, dest_pitch, width, height, source, src_left, src_top,
                         palette_out, icc);
      break;
    case QX_DIB_Cmyk:
    case QX_DIB_Cmyka:
      ok = ConvertToCmyk(dest_buf, dest_pitch, width, height, source, src_left, src_top, icc);
      break;
    default: ok = false; break;
  }
  QX_Free(palette_sink, 0);
  return ok;
}

// ---------------------------------------------------------------------------------------------

bool CQX_DIBitmap::ConvertFormat(int format, void* icc_transform) {
  const int old_format = GetFormat();
  // Same format and no profile means there is nothing to do.
  if (format == old_format && !icc_transform) return true;
  if (!buffer) return false;
  // A paletteless 8 bpp bitmap already holds gray bytes, the same layout as a byte mask, so only
  // the flags change.
  if (format == QX_DIB_ByteMask && old_format == QX_DIB_8bppRgb && !palette) {
    alpha_flag = QX_DIBFLAG_MASK;
    return true;
  }
  // Rgb32's fourth bytes are set to 0xFF so every pixel is opaque as Argb; buffer and pitch stay
  // the same.
  if (format == QX_DIB_Argb && old_format == QX_DIB_Rgb32 && !icc_transform) {
    alpha_flag = QX_DIBFLAG_ALPHA;
    for (int row = 0; row < height; ++row) {
      uint8_t* p = GetScanline(row) + 3;
      for (int x = 0; x < width; ++x) p[static_cast<size_t>(x) * 4] = 0xFF;
    }
    return true;
  }
  const int new_bpp = format & 0xFF;
  // The new row size is checked as Create checks it: a wider format must not wrap the pitch.
  if (new_bpp == 0 || 0x7FFFFFE0 / width < new_bpp) return false;
  // Rows are padded to 32 bits: 24 bpp at width 5 gives (120 + 31) / 32 * 4 = 16 bytes.
  const int new_pitch = (new_bpp * width + 31) / 32 * 4;
  // Height is bounded by the pitch so that height * new_pitch stays below that bound; four spare
  // bytes follow the last row.
  if (0x40000000 / new_pitch < height) return false;
  const size_t size = static_cast<size_t>(height) * static_cast<size_t>(new_pitch) + 4;
  uint8_t* new_buffer = static_cast<uint8_t*>(QX_AllocateArray(1, size, QX_ALLOC_QUIET));
  if (!new_buffer) return false;
  CQX_DIBitmap* new_alpha = nullptr;
  if (format == QX_DIB_Argb) {
    // Filled with 0xFF so alpha is opaque where no mask supplies it; the converter writes B, G, R
    // and leaves the fourth byte.
    std::memset(new_buffer, 0xFF, size);
    if (alpha_mask) {
      for (int row = 0; row < height; ++row) {
        const uint8_t* a = alpha_mask->GetScanline(row);
        uint8_t* d = new_buffer + static_cast<size_t>(row) * new_pitch + 3;
        for (int x = 0; x < width; ++x) d[static_cast<size_t>(x) * 4] = a[x];
      }
    }
  } else {
    std::memset(new_buffer, 0, size);
    // Separate-alpha targets need a mask. Argb's alpha is extracted, an existing mask is kept, and
    // otherwise an opaque one is made.
    if (IsSeparateAlphaFormat(format)) {
      if (old_format == QX_DIB_Argb) {
        new_alpha = ExtractAlpha();
      } else if (!alpha_mask) {
        new_alpha = QX_NewDIBitmap(width, height, QX_DIB_ByteMask);
        if (new_alpha) new_alpha->Clear(0xFF000000);
      }
      // This failure comes before any member is touched, so the bitmap is unchanged.
      if (!new_alpha && !alpha_mask) {
        QX_Free(new_buffer, 0);
        return false;
      }
    }
  }
  uint32_t* new_palette = nullptr;
  // The bitmap converts from itself; its old buffer stays in place and is replaced only once this
  // succeeds.
  if (!QX_ConvertBuffer(format, new_buffer, new_pitch, width, height, this, 0, 0, &new_palette,
                        icc_transform)) {
    QX_Free(new_buffer, 0);
    QX_Free(new_palette, 0);
    delete new_alpha;
    return false;
  }
  // A new mask replaces the old one. Formats without a separate alpha drop any mask, and a
  // separate-alpha target with no new mask keeps the existing one.
  if (new_alpha) {
    delete alpha_mask;
    alpha_mask = new_alpha;
  } else if (!IsSeparateAlphaFormat(format)) {
    delete alpha_mask;
    alpha_mask = nullptr;
  }
  QX_Free(palette, 0);
  palette = new_palette;
  // An external buffer is not owned and is not freed here; the new buffer is owned, so ext_buf is
  // cleared.
  if (!ext_buf) QX_Free(buffer, 0);
  buffer = new_buffer;
  ext_buf = false;
  pitch = new_pitch;
  bpp = new_bpp;
  // The flags are the high byte of the format: Rgba 0x218 gives alpha_flag 2.
  alpha_flag = (static_cast<unsigned>(format) >> 8) & 0xFF;
  return true;
}

CQX_DIBitmap* CQX_DIBSource::ConvertedCopy(int format, const QX_IntRect* clip,
                                           void* icc_transform) const {
  // Clipped copies are cloned first and converted in place, so only the region is converted.
  if (format == GetFormat() && !icc_transform) return Clone(clip);
  if (clip) {
    CQX_DIBitmap* copy = Clone(clip);
    if (!copy) return nullptr;
    if (!copy->ConvertFormat(format, icc_transform)) {
      delete copy;
      return nullptr;
    }
    return copy;
  }
  CQX_DIBitmap* copy = QX_NewDIBitmap(width, height, format);
  if (!copy) return nullptr;
  const int old_format = GetFormat();
  // Each Argb pixel takes its alpha from the separate mask, else from an Argb source's byte 3,
  // else 0xFF. The converter then fills B, G, R and leaves these bytes.
  if (format == QX_DIB_Argb) {
    for (int row = 0; row < height; ++row) {
      uint8_t* d = copy->GetScanline(row) + 3;
      const uint8_t* a = alpha_mask ? alpha_mask->GetScanline(row) : nullptr;
      const uint8_t* s = old_format == QX_DIB_Argb ? GetScanline(row) : nullptr;
      for (int x = 0; x < width; ++x) {
        d[static_cast<size_t>(x) * 4] = a ? a[x] : (s ? s[static_cast<size_t>(x) * 4 + 3] : 0xFF);
      }
    }
  } else if (IsSeparateAlphaFormat(format)) {
    // An Argb source keeps its alpha in byte 3: carry it over rather than dropping it.
    CQX_DIBitmap* alpha = old_format == QX_DIB_Argb ? ExtractAlpha() : nullptr;
    // If the mask cannot be copied, the whole copy fails.
    const bool ok = copy->CopyAlphaMaskFrom(alpha ? alpha : alpha_mask);
    delete alpha;
    if (!ok) {
      delete copy;
      return nullptr;
    }
  }
  uint32_t* palette = nullptr;
  if (!QX_ConvertBuffer(format, copy->buffer, copy->pitch, width, height, this, 0, 0, &palette,
                        icc_transform)) {
    QX_Free(palette, 0);
    delete copy;
    return nullptr;
  }
  // Palette formats return a 256-entry array whose entries the copy takes over before the array is
  // freed.
  if (palette) {
    copy->CopyPalette(palette, 256);
    QX_Free(palette, 0);
  }
  return copy;
}

// Builds a 40-byte BITMAPINFOHEADER followed by 2 or 256 palette entries, each field
// little-endian.
CQX_ByteStr QX_BuildBitmapInfo(const CQX_DIBSource* bitmap) {
  if (!bitmap) return CQX_ByteStr();
  const int entries = bitmap->bpp == 1 ? 2 : (bitmap->bpp == 8 ? 256 : 0);
  uint8_t info[40 + 256 * 4] = {};
  auto put32 = [&info](int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) info[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(bitmap->width));
  // The negative height marks top-down rows, matching buffer row 0 as the top row.
  put32(8, static_cast<uint32_t>(-bitmap->height));
  info[12] = 1;                                  // biPlanes
  info[14] = static_cast<uint8_t>(bitmap->bpp);  // biBitCount; biCompression stays BI_RGB (0)
  for (int i = 0; i < entries; ++i) {
    uint32_t entry;
    // Without a palette the entries give the default black and white or gray ramp; for example,
    // entry 0x80 is 0x808080.
    if (bitmap->palette) entry = bitmap->palette[i];
    else if (entries == 2) entry = i ? 0xFFFFFF : 0;
    else entry = static_cast<uint32_t>(i) * 0x010101;
    put32(40 + i * 4, entry);
  }
  return CQX_ByteStr(reinterpret_cast<const char*>(info), 40 + entries * 4);
}

QX_FixedMatrix::QX_FixedMatrix(const CQX_Matrix2x3& matrix, int bits) {
  // Each value is scaled by 2^bits and rounded, so with bits 8 an a of 1.5 becomes 384.
  base = 1 << bits;
  const float scale = static_cast<float>(base);
  a = QX_Round(matrix.a * scale);
  b = QX_Round(matrix.b * scale);
  c = QX_Round(matrix.c * scale);
  d = QX_Round(matrix.d * scale);
  e = QX_Round(matrix.e * scale);
  f = QX_Round(matrix.f * scale);
}

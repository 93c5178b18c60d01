/*
 * Per-channel and whole-pixel blend arithmetic on 8-bit values. QX_BlendChannel handles the
 * separable modes one channel at a time, dividing by 255 in integers. QX_BlendNonSeparable reads
 * blue-green-red pixels into QX_RgbTriple values and combines QX_Sat, QX_SetSat, QX_Lum and
 * QX_SetLum, where QX_SetLum ends in QX_ClipColor to pull out-of-range channels back toward the
 * luminance. The CMYK variant complements its inks into that RGB path and complements the result
 * back.
 */
#include "graphics/blend_mode.h"

// Entries are the stored values, not a formula: no single rounding rule reproduces them all.
// The vector kernels keep their own copy (QXHAL_SoftLightTable) so that simd depends on nothing
// above it; a simd test checks the two tables entry by entry.
const uint8_t QX_SoftLightTable[256] = {
    0,   3,   7,   11,  15,  18,  22,  25,  29,  32,  35,  38,  41,  44,  47,  50,  53,  55,  58,
    60,  63,  65,  67,  70,  72,  74,  76,  78,  80,  82,  84,  86,  87,  89,  91,  92,  94,  96,
    97,  99,  100, 101, 103, 104, 105, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119,
    120, 121, 122, 123, 124, 125, 126, 128, 129, 130, 131, 132, 133, 134, 135, 135, 136, 137, 138,
    139, 140, 141, 142, 143, 144, 145, 145, 146, 147, 148, 149, 150, 151, 151, 152, 153, 154, 155,
    156, 156, 157, 158, 159, 160, 160, 161, 162, 163, 164, 164, 165, 166, 167, 167, 168, 169, 170,
    170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 179, 179, 180, 181, 181, 182, 183, 183,
    184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 196, 196,
    197, 198, 198, 199, 199, 200, 201, 201, 202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208,
    209, 209, 210, 211, 211, 212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 220,
    220, 221, 221, 222, 222, 223, 224, 224, 225, 225, 226, 226, 227, 228, 228, 229, 229, 230, 230,
    231, 231, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 240, 240, 241,
    241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247, 247, 248, 248, 249, 249, 250, 250,
    251, 251, 252, 252, 253, 253, 254, 254, 255,
};

namespace {

// The formula splits at 128. Below it is a doubled multiply, e.g. b=200, s=64 gives 200*64*2/255 =
// 100. From 128 up it is a screen with 2s-255, e.g. b=100, s=200 gives s2=145 and 100+145-56 =
// 189.
int HardLight(int b, int s) {
  if (s < 128) return (b * s * 2) / 255;
  const int s2 = 2 * s - 255;
  return b + s2 - b * s2 / 255;
}

}  // namespace

int QX_BlendChannel(int blend_mode, int b, int s) {
  switch (blend_mode) {
    case QX_BLEND_MULTIPLY: return b * s / 255;
    case QX_BLEND_SCREEN: return b + s - b * s / 255;
    // Overlay is hard light with the two arguments swapped, so the split at 128 follows the
    // backdrop, not the source.
    case QX_BLEND_OVERLAY: return HardLight(s, b);
    case QX_BLEND_DARKEN: return b < s ? b : s;
    case QX_BLEND_LIGHTEN: return b > s ? b : s;
    // A source of 255 returns before the division by zero. Otherwise b is divided by the inverted
    // source and capped at 255, e.g. b=50, s=155 gives 50*255/100 = 127.
    case QX_BLEND_COLORDODGE: {
      if (s == 255) return 255;
      const int v = b * 255 / (255 - s);
      return v > 255 ? 255 : v;
    }
    // A source of 0 returns before the division. Otherwise the inverted backdrop is divided by s
    // and capped, e.g. b=200, s=100 gives v=55*255/100=140 and a result of 115.
    case QX_BLEND_COLORBURN: {
      if (s == 0) return 0;
      const int v = (255 - b) * 255 / s;
      return 255 - (v > 255 ? 255 : v);
    }
    case QX_BLEND_HARDLIGHT: return HardLight(b, s);
    case QX_BLEND_SOFTLIGHT:
      // Below 128 the backdrop is lowered by (255-2s)(255-b)b/255², computed with two divisions.
      // From 128 up it moves toward QX_SoftLightTable[b] by (2s-255)/255 of the gap, so s=255
      // gives exactly the table entry.
      if (s < 128) return b - ((255 - 2 * s) * (255 - b) * b / 255) / 255;
      return b + (QX_SoftLightTable[b] - b) * (2 * s - 255) / 255;
    case QX_BLEND_DIFFERENCE: return b >= s ? b - s : s - b;
    case QX_BLEND_EXCLUSION: return b + s - (b * s * 2) / 255;
    // Normal and the unassigned codes return the source unchanged.
    default: return s;
  }
}

// The weights sum to 100, e.g. pure red 255 gives 255*30/100 = 76.
int QX_Lum(const QX_RgbTriple& c) { return (c.red * 30 + c.green * 59 + c.blue * 11) / 100; }

// After QX_SetLum shifts them, channels may lie outside 0-255. Each channel is scaled about l so
// that the lowest lands on 0 or the highest on 255, while l itself stays fixed.
QX_RgbTriple QX_ClipColor(const QX_RgbTriple& color) {
  QX_RgbTriple c = color;
  const int l = QX_Lum(c);
  int n = c.red, x = c.red;
  if (c.green < n) n = c.green;
  if (c.blue < n) n = c.blue;
  if (c.green > x) x = c.green;
  if (c.blue > x) x = c.blue;
  if (n < 0) {
    c.red = l + (c.red - l) * l / (l - n);
    c.green = l + (c.green - l) * l / (l - n);
    c.blue = l + (c.blue - l) * l / (l - n);
  }
  if (x > 255) {
    c.red = l + (c.red - l) * (255 - l) / (x - l);
    c.green = l + (c.green - l) * (255 - l) / (x - l);
    c.blue = l + (c.blue - l) * (255 - l) / (x - l);
  }
  return c;
}

// The same offset is added to every channel, which raises the weighted sum by 100*d and so the
// luminance by d before clipping.
QX_RgbTriple QX_SetLum(const QX_RgbTriple& color, int lum) {
  const int d = lum - QX_Lum(color);
  return QX_ClipColor({color.red + d, color.green + d, color.blue + d});
}

// Saturation is the spread between the largest and the smallest channel.
int QX_Sat(const QX_RgbTriple& c) {
  int n = c.red, x = c.red;
  if (c.green < n) n = c.green;
  if (c.blue < n) n = c.blue;
  if (c.green > x) x = c.green;
  if (c.blue > x) x = c.blue;
  return x - n;
}

QX_RgbTriple QX_SetSat(const QX_RgbTriple& color, int sat) {
  int v[3] = {color.red, color.green, color.blue};
  // Ties go to the first component in red, green, blue order.
  int imax = 0, imin = 0;
  for (int i = 1; i < 3; ++i) {
    if (v[i] > v[imax]) imax = i;
    if (v[i] < v[imin]) imin = i;
  }
  // A grey input has no hue to keep and yields black whatever sat is.
  if (v[imax] == v[imin]) return {0, 0, 0};
  // The indices 0, 1 and 2 sum to 3, so this is the remaining one. E.g. v={200,50,100} gives imax
  // 0, imin 1, imid 2, and with sat 80 gives out={80,0,26}.
  const int imid = 3 - imax - imin;
  int out[3];
  out[imid] = (v[imid] - v[imin]) * sat / (v[imax] - v[imin]);
  out[imax] = sat;
  out[imin] = 0;
  return {out[0], out[1], out[2]};
}

void QX_BlendNonSeparable(int blend_mode, const uint8_t* source, const uint8_t* backdrop,
                          int* result) {
  // Pixels are stored blue, green, red, so index 2 is red.
  const QX_RgbTriple ps = {source[2], source[1], source[0]};
  const QX_RgbTriple pb = {backdrop[2], backdrop[1], backdrop[0]};
  QX_RgbTriple r = ps;
  switch (blend_mode) {
    // Hue takes the source's hue with the backdrop's saturation and luminance. Saturation takes
    // the backdrop's hue and luminance with the source's saturation. Color keeps the source's hue
    // and saturation under the backdrop's luminance. Luminosity does the reverse of Color.
    case QX_BLEND_HUE: r = QX_SetLum(QX_SetSat(ps, QX_Sat(pb)), QX_Lum(pb)); break;
    case QX_BLEND_SATURATION: r = QX_SetLum(QX_SetSat(pb, QX_Sat(ps)), QX_Lum(pb)); break;
    case QX_BLEND_COLOR: r = QX_SetLum(ps, QX_Lum(pb)); break;
    case QX_BLEND_LUMINOSITY: r = QX_SetLum(pb, QX_Lum(ps)); break;
    default: break;
  }
  result[0] = r.blue;
  result[1] = r.green;
  result[2] = r.red;
}

void QX_BlendNonSeparableCmyk(int blend_mode, const uint8_t* source, const uint8_t* backdrop,
                              int* result) {
  // Each ink is complemented and the order reversed. QX_BlendNonSeparable reads index 2 as red, so
  // it sees 255 minus cyan as red, 255 minus magenta as green and 255 minus yellow as blue.
  const uint8_t s[3] = {static_cast<uint8_t>(255 - source[2]),
                        static_cast<uint8_t>(255 - source[1]),
                        static_cast<uint8_t>(255 - source[0])};
  const uint8_t b[3] = {static_cast<uint8_t>(255 - backdrop[2]),
                        static_cast<uint8_t>(255 - backdrop[1]),
                        static_cast<uint8_t>(255 - backdrop[0])};
  int rgb[3];
  QX_BlendNonSeparable(blend_mode, s, b, rgb);
  // rgb holds blue, green, red, so rgb[2], red, complements back to cyan.
  result[0] = 255 - rgb[2];
  result[1] = 255 - rgb[1];
  result[2] = 255 - rgb[0];
  // Hue, saturation and colour keep the backdrop's black; luminosity and the rest take the
  // source's.
  const bool backdrop_black = blend_mode == QX_BLEND_HUE || blend_mode == QX_BLEND_SATURATION ||
                              blend_mode == QX_BLEND_COLOR;
  result[3] = backdrop_black ? backdrop[3] : source[3];
}

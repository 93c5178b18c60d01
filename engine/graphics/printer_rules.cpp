/*
 * Asks a printer, through its escape interface, whether it speaks PostScript and at which level,
 * sends raw text to it in length-prefixed PASSTHROUGH packets, and makes a resampled copy of a
 * 1-bit bitmap under an affine matrix. The level query tries the feature-setting escape first and
 * falls back to the identify escape, after which it asks the feature setting again. A printer that
 * offers only the data escape counts as level 2. The bitmap copy maps each output pixel centre
 * back into the source through an inverted fixed-point matrix.
 */
#include "graphics/printer_rules.h"

#include <cmath>
#include <cstring>

bool QX_PrinterSupportsEscape(IQX_PrinterEscapes* printer, int escape) {
  const int32_t in = escape;
  // The escape number goes in as a 32-bit input, and any positive answer counts as supported.
  return printer->Escape(QX_ESC_QUERYESCSUPPORT, &in, static_cast<int>(sizeof(in)), nullptr, 0) > 0;
}

namespace {

// GET_PS_FEATURESETTING for the language level; 0 when it fails or answers nothing positive.
bool QueryLevelSetting(IQX_PrinterEscapes* printer, int32_t* level) {
  const int32_t in = QX_FEATURESETTING_PSLEVEL;
  *level = 0;
  return printer->Escape(QX_ESC_GET_PS_FEATURESETTING, &in, static_cast<int>(sizeof(in)), level,
                         static_cast<int>(sizeof(*level))) > 0;
}

}  // namespace

int QX_QueryPostScriptLevel(IQX_PrinterEscapes* printer) {
  // Only raster printers qualify; any other technology answers 0 without sending an escape.
  if (printer->GetTechnology() != QX_DT_RASPRINTER) return 0;
  int32_t level = 0;
  if (!(QX_PrinterSupportsEscape(printer, QX_ESC_GET_PS_FEATURESETTING) &&
        QueryLevelSetting(printer, &level))) {
    // Without the feature setting and without identify, the data escape alone still means level 2.
    if (!QX_PrinterSupportsEscape(printer, QX_ESC_POSTSCRIPT_IDENTIFY))
      return QX_PrinterSupportsEscape(printer, QX_ESC_POSTSCRIPT_DATA) ? 2 : 0;
    const int32_t in = 0;
    // Identify is sent with a zero input; if it fails, level 2 is assumed and the feature setting
    // is not retried.
    if (printer->Escape(QX_ESC_POSTSCRIPT_IDENTIFY, &in, static_cast<int>(sizeof(in)), nullptr,
                        0) <= 0)
      return 2;
    if (!QX_PrinterSupportsEscape(printer, QX_ESC_GET_PS_FEATURESETTING) ||
        !QueryLevelSetting(printer, &level))
      return 2;
  }
  // A zero or negative reported level becomes 2; for example, a reported -1 yields 2.
  return level > 0 ? level : 2;
}

void QX_SendPassthrough(IQX_PrinterEscapes* printer, uint8_t* buffer, const char* text,
                        int length) {
  if (!text) return;
  size_t left = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  while (left) {
    // Each packet carries at most QX_PASSTHROUGH_CHUNK bytes, so 2500 bytes go out as 1024, 1024
    // and 452, and `buffer` must hold chunk + 2 bytes.
    const int chunk = left > static_cast<size_t>(QX_PASSTHROUGH_CHUNK) ? QX_PASSTHROUGH_CHUNK
                                                                       : static_cast<int>(left);
    // The count goes low byte first: 1024 is written as 0x00, 0x04.
    buffer[0] = static_cast<uint8_t>(chunk);
    buffer[1] = static_cast<uint8_t>(chunk >> 8);
    std::memcpy(buffer + 2, text, static_cast<size_t>(chunk));
    // The escape's result is not checked, so a failed packet does not stop the remaining ones.
    printer->Escape(QX_ESC_PASSTHROUGH, buffer, chunk + 2, nullptr, 0);
    text += chunk;
    left -= static_cast<size_t>(chunk);
  }
}

namespace {

int64_t RoundHalfAway(double value) { return static_cast<int64_t>(std::llround(value)); }

void SetBit(uint8_t* row, int x, int bit) {
  // Pixels are packed from the most significant bit: x = 9 touches byte 1 with mask 0x40.
  if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  else row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}

}  // namespace

CQX_DIBitmap* QX_TransformedOneBitCopy(const CQX_DIBSource* bitmap, const CQX_Matrix2x3& matrix,
                                       QX_IntRect* rect) {
  if (!bitmap || bitmap->GetBPP() != 1 || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0)
    return nullptr;
  const double width = bitmap->GetWidth(), height = bitmap->GetHeight();
  const double area = std::fabs(static_cast<double>(matrix.a) * matrix.d -
                                static_cast<double>(matrix.b) * matrix.c);
  if (!(area > 0)) return nullptr;
  // The scale makes the scaled square's area equal to width * height pixels; a 100x50 bitmap under
  // a unit matrix gives s = sqrt(5000), about 70.7.
  const double s = std::sqrt(width * height / area);
  const double a = matrix.a * s, b = matrix.b * s, c = matrix.c * s, d = matrix.d * s;
  const double e = matrix.e * s, f = matrix.f * s;
  const double xs[4] = {e, a + e, c + e, a + c + e}, ys[4] = {f, b + f, d + f, b + d + f};
  double min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (int i = 1; i < 4; ++i) {
    min_x = xs[i] < min_x ? xs[i] : min_x;
    max_x = xs[i] > max_x ? xs[i] : max_x;
    min_y = ys[i] < min_y ? ys[i] : min_y;
    max_y = ys[i] > max_y ? ys[i] : max_y;
  }
  // Boxes 65536 or more pixels across, or origins beyond 1e9, are refused so that the int
  // conversions below stay in range.
  if (!(max_x - min_x < 65536 && max_y - min_y < 65536) || std::fabs(min_x) > 1e9 ||
      std::fabs(min_y) > 1e9)
    return nullptr;
  const QX_IntRect box(static_cast<int>(std::floor(min_x)), static_cast<int>(std::floor(min_y)),
                       static_cast<int>(std::ceil(max_x)), static_cast<int>(std::ceil(max_y)));
  const int out_width = box.right - box.left, out_height = box.bottom - box.top;
  if (out_width <= 0 || out_height <= 0) return nullptr;
  // Source pixel (col, row) sits at unit point (col / width, 1 - row / height); output pixel
  // (x, y) at device point (box.left + x, box.top + y). Invert that mapping.
  const double p = a / width, q = -c / height, r = b / width, t = -d / height;
  const double ox = c + e - box.left, oy = d + f - box.top;
  const double det = p * t - q * r;
  if (det == 0) return nullptr;
  const double ia = t / det, ib = -q / det, ic = -r / det, id = p / det;
  // Fixed point with 8 fraction bits; each output pixel is sampled at its centre.
  const int64_t fa = RoundHalfAway(ia * 256), fb = RoundHalfAway(ib * 256);
  const int64_t fe = RoundHalfAway(-(ia * ox + ib * oy) * 256);
  const int64_t fc = RoundHalfAway(ic * 256), fd = RoundHalfAway(id * 256);
  const int64_t ff = RoundHalfAway(-(ic * ox + id * oy) * 256);
  CQX_DIBitmap* out = QX_NewDIBitmap(out_width, out_height, bitmap->GetFormat());
  if (!out) return nullptr;
  // Only the first two palette entries are copied, one for each bit value.
  if (bitmap->GetPalette()) out->CopyPalette(bitmap->GetPalette(), 2);
  const int background = bitmap->IsAlphaMask() ? 0 : 1;
  const int64_t src_w = bitmap->GetWidth(), src_h = bitmap->GetHeight();
  for (int y = 0; y < out_height; ++y) {
    uint8_t* row = out->GetScanline(y);
    for (int x = 0; x < out_width; ++x) {
      // In units of 1/512 so that the centre's half pixel stays exact.
      const int64_t sx = fa * (2 * x + 1) + fb * (2 * y + 1) + 2 * fe;
      const int64_t sy = fc * (2 * x + 1) + fd * (2 * y + 1) + 2 * ff;
      // Division truncates toward zero, so the sign tests below are what send slightly negative
      // coordinates to the background instead of to column or row 0.
      const int64_t col = sx / 512, src_row = sy / 512;
      if (sx < 0 || sy < 0 || col >= src_w || src_row >= src_h) {
        SetBit(row, x, background);
        continue;
      }
      const uint8_t* src = bitmap->GetScanline(static_cast<int>(src_row));
      SetBit(row, x, (src[col / 8] >> (7 - col % 8)) & 1);
    }
  }
  // `rect` is written only when a copy is returned.
  if (rect) *rect = box;
  return out;
}

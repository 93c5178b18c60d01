#include "jpx/jk_ycc_to_rgb.h"

#include "jpx/jk_line_buffer.h"

namespace {

// Factors of the irreversible transform, and the same times 2^14 for 16-bit fixed-point lines.
const double kCrToR = 1.402;
const double kCrToG = 0.714136286201022;
const double kCbToG = 0.344136286201022;
const double kCbToB = 1.772;
const QX_INT32 kFixCrToR = 22970;
const QX_INT32 kFixCbToG = 5638;
const QX_INT32 kFixCrToG = 11700;
const QX_INT32 kFixCbToB = 29032;

template <typename T>
void inverse_rct(T* y, T* cb, T* cr, QX_INT32 n) {
  for (QX_INT32 i = 0; i < n; ++i) {
    QX_INT32 g = y[i] - static_cast<QX_INT32>((static_cast<QX_INT64>(cb[i]) + cr[i]) >> 2);
    QX_INT32 r = cr[i] + g;
    QX_INT32 b = cb[i] + g;
    y[i] = static_cast<T>(r);
    cb[i] = static_cast<T>(g);
    cr[i] = static_cast<T>(b);
  }
}

void inverse_ict_float(float* y, float* cb, float* cr, QX_INT32 n) {
  QX_INT32 i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) {
      double yy = y[i + k], u = cb[i + k], v = cr[i + k];
      y[i + k] = static_cast<float>(yy + kCrToR * v);
      cb[i + k] = static_cast<float>(yy - kCrToG * v - kCbToG * u);
      cr[i + k] = static_cast<float>(yy + kCbToB * u);
    }
  }
  for (; i < n; ++i) {
    double yy = y[i], u = cb[i], v = cr[i];
    y[i] = static_cast<float>(yy + kCrToR * v);
    cb[i] = static_cast<float>(yy - kCrToG * v - kCbToG * u);
    cr[i] = static_cast<float>(yy + kCbToB * u);
  }
}

void inverse_ict_fixed(QX_INT16* y, QX_INT16* cb, QX_INT16* cr, QX_INT32 n) {
  for (QX_INT32 i = 0; i < n; ++i) {
    QX_INT32 yy = static_cast<QX_INT32>(y[i]) * 16384;
    QX_INT32 u = cb[i], v = cr[i];
    y[i] = static_cast<QX_INT16>((yy + kFixCrToR * v + 8192) >> 14);
    cb[i] = static_cast<QX_INT16>((yy - kFixCbToG * u - kFixCrToG * v + 8192) >> 14);
    cr[i] = static_cast<QX_INT16>((yy + kFixCbToB * u + 8192) >> 14);
  }
}

}  // namespace

void jk_ycc_to_rgb(jk_line_buffer& line0, jk_line_buffer& line1, jk_line_buffer& line2,
                   QX_INT32 width) {
  if (!line0.created() || !line1.created() || !line2.created()) return;
  if (line1.uses_16bit() != line0.uses_16bit() || line2.uses_16bit() != line0.uses_16bit() ||
      line1.reversible() != line0.reversible() || line2.reversible() != line0.reversible())
    return;
  QX_INT32 n = width < 0 ? line0.get_width() : width;
  // Never step past the shortest of the three lines.
  if (n > line0.get_width()) n = line0.get_width();
  if (n > line1.get_width()) n = line1.get_width();
  if (n > line2.get_width()) n = line2.get_width();
  if (n <= 0) return;
  if (line0.uses_16bit()) {
    if (line0.reversible()) inverse_rct(line0.get_buf16(), line1.get_buf16(), line2.get_buf16(), n);
    else inverse_ict_fixed(line0.get_buf16(), line1.get_buf16(), line2.get_buf16(), n);
  } else if (line0.reversible()) {
    inverse_rct(line0.get_buf32(), line1.get_buf32(), line2.get_buf32(), n);
  } else {
    inverse_ict_float(line0.get_floats(), line1.get_floats(), line2.get_floats(), n);
  }
}

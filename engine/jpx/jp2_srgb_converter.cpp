/*
 * Converts decoded colour samples to sRGB in 16-bit fixed point, where a sample s stands for
 * roughly (s + 4096) / 8191 on a 0..1 scale. create builds a jp2_srgb_state from a jp2_colour box.
 * That state may hold a YCC stage: offsets plus a 3x3 matrix, or the ICT through jk_ycc_to_rgb. It
 * may then add per-channel tone tables that encode straight to sRGB, or linearising tone tables
 * followed by a primaries matrix and an output encoding table. One-colour images instead get a
 * single grey table. Values are worked out in doubles and rounded to integers by finish_integers;
 * the convert methods only read that state.
 */
#include "jpx/jp2_srgb_converter.h"

#include <cmath>

#include "base/memory_manager.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jk_ycc_to_rgb.h"
#include "jpx/jp2_header_boxes.h"

namespace {

// Tables hold 1 << 13 = 8192 entries, one per sample from -4096 to 4095 once 4096 is added.
const int kTableBits = 13;
const QX_INT32 kTableSize = 1 << kTableBits;

// Primaries and whites as (x, y) pairs: red, green, blue.
const double kSrgbPrimaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
const double kD65[2] = {0.3127, 0.3290};
const double kD50[2] = {0.3457, 0.3585};
// Row-major; applied to Lab with a D50 white, to ROMM RGB and to every ICC colorant matrix.
const double kAdaptD50ToD65[9] = {0.9845, -0.0547, 0.0678, -0.0060, 1.0048,
                                  0.0012, 0.0000,  0.0000, 1.3200};

// Row-major: m[3 * row + column].
struct Matrix3 {
  double m[9];
};

Matrix3 identity3() { return Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

// Row-by-column product, so applying multiply_matrices(a, b) to a vector applies b first.
Matrix3 multiply_matrices(const Matrix3& a, const Matrix3& b) {
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += a.m[3 * i + k] * b.m[3 * k + j];
      r.m[3 * i + j] = sum;
    }
  return r;
}

// Gauss-Jordan elimination with partial pivoting; singular input is not tested for.
Matrix3 invert_matrix(const Matrix3& in) {
  double a[3][6];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      a[i][j] = in.m[3 * i + j];
      a[i][j + 3] = i == j ? 1.0 : 0.0;
    }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (pivot != col)
      for (int j = 0; j < 6; ++j) {
        double t = a[col][j];
        a[col][j] = a[pivot][j];
        a[pivot][j] = t;
      }
    // Each pivot row is scaled to 1 and its column cleared from the other rows; the right half
    // then holds the inverse.
    double p = a[col][col];
    for (int j = 0; j < 6; ++j) a[col][j] /= p;
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      for (int j = 0; j < 6; ++j) a[r][j] -= f * a[col][j];
    }
  }
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = a[i][j + 3];
  return r;
}

// Linear RGB to XYZ with the white at Y = 1.
Matrix3 rgb_to_xyz_matrix(const double primaries[6], const double white[2]) {
  Matrix3 p;
  // Column c holds primary c as (x/y, 1, z/y), its XYZ with Y = 1.
  for (int c = 0; c < 3; ++c) {
    double x = primaries[2 * c], y = primaries[2 * c + 1];
    p.m[c] = x / y;
    p.m[3 + c] = 1.0;
    p.m[6 + c] = (1.0 - x - y) / y;
  }
  double w[3] = {white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]};
  Matrix3 inv = invert_matrix(p);
  // s = P^-1 w scales each column so RGB (1, 1, 1) lands exactly on the white.
  double s[3];
  for (int i = 0; i < 3; ++i)
    s[i] = inv.m[3 * i] * w[0] + inv.m[3 * i + 1] * w[1] + inv.m[3 * i + 2] * w[2];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.m[3 * r + c] *= s[c];
  return p;
}

Matrix3 adaptation() {
  Matrix3 a;
  for (int i = 0; i < 9; ++i) a.m[i] = kAdaptD50ToD65[i];
  return a;
}

Matrix3 srgb_from_xyz() { return invert_matrix(rgb_to_xyz_matrix(kSrgbPrimaries, kD65)); }

// Rounds down: non-negative values truncate, negative ones have 1 subtracted first, so -2.3 gives
// -3 and -4095.0 gives -4096; both ends saturate at the 32-bit limits.
QX_INT32 q(double x) {
  if (x >= 0) return static_cast<QX_INT32>(x < 2147483647.0 ? x : 2147483647.0);
  double t = x - 1.0;
  return static_cast<QX_INT32>(t > -2147483648.0 ? t : -2147483648.0);
}

QX_INT16 clamp16(QX_INT64 v) {
  return static_cast<QX_INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// fix maps 0..1 to the centred output scale (0 gives -4096, 1 gives 4096); lin maps 0..1 to
// 0..8191 for the linear tables the matrix stage reads.
QX_INT16 fix(double v) { return clamp16(q(0.5 + 8191.0 * (v - 0.5))); }
QX_INT16 lin(double v) { return clamp16(q(0.5 + 8191.0 * v)); }

// Encoding is a straight line up to kBreak and a 1/2.4 power above it; the two meet near 0.0393,
// since 1.055 * 0.0893703 - 0.055 equals 0.055 / 1.4.
double enc(double v) {
  const double kBreak = std::pow(0.08937034529451593, 2.4);
  if (v <= kBreak) return v * 0.055 / (1.4 * kBreak);
  return 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

}  // namespace

// Built once by create: doubles from build, their integer copies from finish_integers, and tables
// from QX_AllocateArray that the destructor frees.
struct jp2_srgb_state : public CQX_Object {
  bool wide_tables = false;
  int table_bits = kTableBits;
  QX_INT32 colour_count = 0;
  bool approximation = false;
  // ycc_off skips the YCC stage; use_ict hands that stage to jk_ycc_to_rgb instead of ycc_int.
  bool ycc_off = true;
  bool use_ict = false;
  // Added to the three samples before the ycc matrix, in units where 1.0 is 8192 sample steps; the
  // matrix output is back on the centred scale.
  double ycc_offsets[3] = {0, 0, 0};
  QX_INT32 ycc_offsets_int[3] = {0, 0, 0};
  Matrix3 ycc = identity3();
  QX_INT32 ycc_int[9] = {};
  // primaries_off skips the tone and primaries stages; null tone[1] and tone[2] fall back to
  // tone[0].
  bool primaries_off = true;
  QX_INT16* tone[3] = {nullptr, nullptr, nullptr};
  // When true, the tone tables encode directly to sRGB and neither primaries nor output is used.
  bool primaries_identity = true;
  Matrix3 primaries = identity3();
  QX_INT32 primaries_int[9] = {};
  // output maps a linear index 0..8191 to encoded sRGB; grey alone converts single-colour images.
  QX_INT16* output = nullptr;
  QX_INT16* grey = nullptr;

  ~jp2_srgb_state() {
    for (QX_INT16* t : tone)
      if (t) QX_Free(t, 0);
    if (output) QX_Free(output, 0);
    if (grey) QX_Free(grey, 0);
  }

  // Uses QX_ALLOC_QUIET; each builder checks for null and returns false.
  static QX_INT16* new_table() {
    return static_cast<QX_INT16*>(QX_AllocateArray(kTableSize, sizeof(QX_INT16), QX_ALLOC_QUIET));
  }

  bool build_output_table() {
    output = new_table();
    if (!output) return false;
    for (QX_INT32 i = 0; i < kTableSize; ++i) output[i] = fix(enc(i / 8191.0));
    return true;
  }

  // p holds (offset, range) for Y, Cb and Cr on the 0..1 scale. With kBt601Video an unsigned luma
  // of 0.0625 gives -0.5 and 0.0625 + 0.85546875 gives +0.5; chroma is centred at 0.5 plus its
  // offset and divided by its range.
  void set_ycc_matrix(const double p[6], double kr, double kb, double kg1, double kg2) {
    ycc_off = false;
    ycc_offsets[0] = 0.5 - p[0] - p[1] / 2;
    ycc_offsets[1] = -p[2];
    ycc_offsets[2] = -p[4];
    double m[9] = {1 / p[1],    0,        kr / p[5], 1 / p[1], -kg1 / p[3],
                   -kg2 / p[5], 1 / p[1], kb / p[3], 0};
    for (int i = 0; i < 9; ++i) ycc.m[i] = m[i];
  }
  void set_bt601(const double p[6]) {
    set_ycc_matrix(p, 1.402, 1.772, 0.3441362862010222, 0.7141362862010222);
  }
  void set_ypbpr(const double p[6]) {
    set_ycc_matrix(p, 1.5756, 1.827, 0.2253464993583345, 0.4767464993583345);
  }

  // primaries takes linear source RGB to linear sRGB, both with a D65 white. linear() is a power
  // law with a straight segment below x0; with gamma 1/0.45 and offset 0.099, x0 = 0.099 / 1.222,
  // about 0.081. One tone[0] serves all channels.
  bool set_primaries(const double prims[6], double gamma, double offset) {
    primaries = multiply_matrices(srgb_from_xyz(), rgb_to_xyz_matrix(prims, kD65));
    Matrix3 id = identity3();
    primaries_identity = true;
    for (int i = 0; i < 9; ++i)
      if (std::fabs(primaries.m[i] - id.m[i]) > 0.01) primaries_identity = false;
    double x0 = offset / (gamma - 1);
    auto linear = [&](double x) {
      if (x < x0) return x * std::pow(x0 * gamma / (1 + offset), gamma) / x0;
      return std::pow((x + offset) / (1 + offset), gamma);
    };
    tone[0] = new_table();
    if (!tone[0]) return false;
    for (QX_INT32 i = 0; i < kTableSize; ++i) {
      double v = linear(i / 8191.0);
      tone[0][i] = primaries_identity ? fix(enc(v)) : lin(v);
    }
    if (!primaries_identity && !build_output_table()) return false;
    primaries_off = false;
    return true;
  }

  // Relies on build having set colour_count. One colour turns the profile's first curve into the
  // grey table; three give each channel its own linear table and adapt the colorant matrix before
  // going to sRGB.
  bool set_icc(const j2_embedded_icc* icc) {
    if (!icc) return false;
    float curve[kTableSize];
    if (colour_count == 1) {
      if (!icc->tone_curve(0, curve, kTableBits)) return false;
      grey = new_table();
      if (!grey) return false;
      for (QX_INT32 i = 0; i < kTableSize; ++i) grey[i] = fix(enc(curve[i]));
      return true;
    }
    // create still succeeds here, and is_active then returns false.
    if (icc->get_num_colours() != 3) return true;  // nothing this converter can do
    float k[9];
    if (!icc->colorant_matrix(k)) return false;
    Matrix3 kk;
    for (int i = 0; i < 9; ++i) kk.m[i] = k[i];
    primaries = multiply_matrices(multiply_matrices(srgb_from_xyz(), adaptation()), kk);
    for (int j = 0; j < 3; ++j) {
      if (!icc->tone_curve(j, curve, kTableBits)) return false;
      tone[j] = new_table();
      if (!tone[j]) return false;
      for (QX_INT32 i = 0; i < kTableSize; ++i) tone[j][i] = lin(curve[i]);
    }
    if (!build_output_table()) return false;
    primaries_identity = false;
    primaries_off = false;
    return true;
  }

  // Accepts only a D65 or D50 white, given directly or as a 6500 or 5000 temperature. Each
  // component needs a range above 0 and a precision from 1 to 31.
  bool set_lab(const jp2_colour& colour) {
    QX_UINT32 il = colour.get_illuminant();
    QX_WORD temp = colour.get_temperature();
    bool d65 = il == jp2_illuminant_D65 || (il == jp2_illuminant_CT && temp == 6500);
    bool d50 = il == jp2_illuminant_D50 || (il == jp2_illuminant_CT && temp == 5000);
    if (!d65 && !d50) return false;
    double p[3], r[3], o[3];
    for (int c = 0; c < 3; ++c) {
      if (colour.get_range(c) <= 0 || colour.get_precision(c) <= 0 || colour.get_precision(c) > 31)
        return false;
      // p is the largest code, so o / p is the offset as a fraction of the 0..1 scale.
      p[c] = std::ldexp(1.0, colour.get_precision(c)) - 1;
      r[c] = colour.get_range(c);
      o[c] = colour.get_offset(c);
    }
    ycc_off = false;
    ycc_offsets[0] = 0.5 - o[0] / p[0] - 50 / r[0];
    ycc_offsets[1] = 0.5 - o[1] / p[1];
    ycc_offsets[2] = 0.5 - o[2] / p[2];
    Matrix3 forward{{0, 100 / r[0], 0, 431 / r[1], -431 / r[1], 0, 0, 172.4 / r[2], -172.4 / r[2]}};
    // ycc is the inverse of forward, turning the offset samples into the values that tone[0] then
    // expands.
    ycc = invert_matrix(forward);
    tone[0] = new_table();
    if (!tone[0]) return false;
    for (QX_INT32 i = 0; i < kTableSize; ++i) {
      double f = i / 8191.0;
      // At f = 0.08 both pieces give (6/29)^3, since 0.24 / 1.16 = 6/29.
      double v = f < 0.08 ? f * std::pow(6.0 / 29.0, 3) / 0.08 : std::pow((f + 0.16) / 1.16, 3);
      tone[0][i] = lin(v);
    }
    if (!build_output_table()) return false;
    Matrix3 m = srgb_from_xyz();
    // Columns 0 and 2, which take the first and third linear values, get a per-white pair of
    // scales; a D50 white also passes through the adaptation matrix.
    double scale_x = 0.9504559270516716, scale_z = 1.089057750759878;
    if (!d65) {
      m = multiply_matrices(m, adaptation());
      scale_x = 0.9642956764295677;
      scale_z = 0.8251046025104602;
    }
    for (int row = 0; row < 3; ++row) {
      m.m[3 * row] *= scale_x;
      m.m[3 * row + 2] *= scale_z;
    }
    primaries = m;
    primaries_identity = false;
    primaries_off = false;
    return true;
  }

  // False when the space cannot be converted.
  bool build(const jp2_colour& colour) {
    static const double kBt601Video[6] = {0.0625, 0.85546875, 0, 0.875, 0, 0.875};
    static const double kPhotoYcc[6] = {0, 0.7133, 0.1094, 0.7711, 0.0352, 0.7428};
    static const double kFullRange[6] = {0, 1, 0, 1, 0, 1};
    static const double kYcc2Primaries[6] = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07};
    static const double kRommPrimaries[6] = {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001};
    static const double kYpbprPrimaries[6] = {0.67, 0.33, 0.21, 0.71, 0.15, 0.06};
    const double video_gamma = 1 / 0.45;
    // Set before the switch because set_icc reads it; two colours count as one. Cases that return
    // true without setting a stage leave the converter inactive.
    colour_count = colour.get_num_colours() < 3 ? 1 : 3;
    switch (colour.get_space()) {
      case JP2_bilevel1_SPACE:
      case JP2_bilevel2_SPACE: {
        grey = new_table();
        if (!grey) return false;
        // bilevel1 maps samples below 0 (index below 4096) to 4095 and the rest to -4096; bilevel2
        // is the reverse.
        bool zero_is_white = colour.get_space() == JP2_bilevel1_SPACE;
        for (QX_INT32 i = 0; i < kTableSize; ++i)
          grey[i] = (i < 4096) == zero_is_white ? 4095 : -4096;
        return true;
      }
      case JP2_YCbCr1_SPACE:
        set_bt601(kBt601Video);
        return set_primaries(kSrgbPrimaries, video_gamma, 0.099);
      case JP2_YCbCr2_SPACE:
        // The YCC step is left to jk_ycc_to_rgb, so the ycc matrix stays unused.
        ycc_off = false;
        use_ict = true;
        return set_primaries(kYcc2Primaries, video_gamma, 0.099);
      case JP2_YCbCr3_SPACE:
        set_bt601(kBt601Video);
        return set_primaries(kYcc2Primaries, video_gamma, 0.099);
      case JP2_PhotoYCC_SPACE:
        set_bt601(kPhotoYcc);
        return set_primaries(kSrgbPrimaries, video_gamma, 0.099);
      case JP2_CMY_SPACE:
      case JP2_CMYK_SPACE:
      case JP2_sRGB_SPACE:
      // No stage is set, so samples pass through unchanged.
      case JP2_sLUM_SPACE: return true;
      case JP2_YCCK_SPACE:
      case JP2_sYCC_SPACE:
        ycc_off = false;
        use_ict = true;
        return true;
      case JP2_CIELab_SPACE: return set_lab(colour);
      case JP2_esRGB_SPACE:
        ycc_off = false;
        // Each output is 2 * (s - 0.125) in 0..1 units, so centred inputs from -0.125 to 0.375
        // span -0.5 to 0.5.
        for (int c = 0; c < 3; ++c) ycc_offsets[c] = -0.125;
        ycc = identity3();
        for (int c = 0; c < 3; ++c) ycc.m[4 * c] = 2.0;
        return true;
      case JP2_ROMMRGB_SPACE:
        // set_primaries supplies the 1.8 tone table and, when the matrix is not near identity, the
        // output table; the matrix is then replaced by one built on a D50 white and adapted.
        if (!set_primaries(kRommPrimaries, 1.8, 0)) return false;
        primaries = multiply_matrices(multiply_matrices(srgb_from_xyz(), adaptation()),
                                      rgb_to_xyz_matrix(kRommPrimaries, kD50));
        return true;
      case JP2_YPbPr60_SPACE:
      case JP2_YPbPr50_SPACE:
        set_ypbpr(kBt601Video);
        return set_primaries(kYpbprPrimaries, video_gamma, 0.099);
      case JP2_esYCC_SPACE:
        set_bt601(kFullRange);
        // Full range from kFullRange, with both chroma columns doubled.
        for (int r = 0; r < 3; ++r) {
          ycc.m[3 * r + 1] *= 2;
          ycc.m[3 * r + 2] *= 2;
        }
        return true;
      case JP2_iccLUM_SPACE:
      case JP2_iccRGB_SPACE:
      case JP2_iccANY_SPACE: return set_icc(colour.get_icc());
      default: return false;
    }
  }

  // Offsets get 13 fraction bits to match samples and matrices get 12, so products shift right by
  // 12. q(x + 0.5) rounds: an offset of -0.125 becomes q(-1023.5) = -1024 and a matrix entry of
  // 2.0 becomes 8192.
  void finish_integers() {
    for (int c = 0; c < 3; ++c) ycc_offsets_int[c] = q(8192.0 * ycc_offsets[c] + 0.5);
    for (int i = 0; i < 9; ++i) {
      ycc_int[i] = q(4096.0 * ycc.m[i] + 0.5);
      primaries_int[i] = q(4096.0 * primaries.m[i] + 0.5);
    }
  }
};

namespace {

// Tables indexed by s + 4096; past the end the last entry holds, below 0 the odd reflection.
inline QX_INT32 lookup_encoded(const QX_INT16* table, QX_INT32 sample) {
  QX_INT32 u = sample + 4096;
  if (u >= 0) return table[u < kTableSize ? u : kTableSize - 1];
  u = -u;
  // The reflection is about -4096 on the output scale: a sample of -5000 reads entry 904 and
  // returns -table[904] - 8192.
  return -table[u < kTableSize ? u : kTableSize - 1] - 8192;
}

// Linear tables hold 0..8191 rather than centred values, so they reflect about 0.
inline QX_INT32 lookup_linear(const QX_INT16* table, QX_INT32 sample) {
  QX_INT32 u = sample + 4096;
  if (u >= 0) return table[u < kTableSize ? u : kTableSize - 1];
  u = -u;
  return -table[u < kTableSize ? u : kTableSize - 1];
}

// v carries 12 fraction bits from the primaries matrix, so v >> 12 is the linear index; below 0
// the index is negated and the result reflected as in lookup_encoded.
inline QX_INT32 lookup_output(const QX_INT16* table, QX_INT64 v) {
  QX_INT64 index = v >> 12;
  if (v >= 0) return table[index < kTableSize ? index : kTableSize - 1];
  index = -index;
  return -table[index < kTableSize ? index : kTableSize - 1] - 8192;
}

QX_INT16* samples_of(jk_line_buffer& line) { return line.get_buf16(); }

}  // namespace

// Earlier state is released first; a failed build deletes the partial state and leaves the
// converter empty. finish_integers must follow build because it rounds the doubles build leaves.
bool jp2_srgb_converter::create(const jp2_colour& colour) {
  release();
  jp2_srgb_state* built = new jp2_srgb_state;
  if (!built) return false;
  if (!built->build(colour)) built->colour_count = 0;
  if (built->colour_count == 0) {
    delete built;
    return false;
  }
  built->finish_integers();
  state_ = built;
  return true;
}

void jp2_srgb_converter::release() {
  delete state_;
  state_ = nullptr;
}

// False without state or when no stage would run, as for sRGB or CMYK.
bool jp2_srgb_converter::is_active() const {
  return state_ && !(state_->ycc_off && state_->primaries_off && !state_->grey);
}

QX_INT32 jp2_srgb_converter::colour_count() const { return state_ ? state_->colour_count : 0; }

// False without state or for a three-colour conversion; true and unchanged when there is no grey
// table.
bool jp2_srgb_converter::convert_grey(QX_INT16* samples, QX_INT32 count) const {
  if (!state_ || state_->colour_count != 1) return false;
  if (!state_->grey) return true;
  for (QX_INT32 i = 0; i < count; ++i)
    samples[i] = static_cast<QX_INT16>(lookup_encoded(state_->grey, samples[i]));
  return true;
}

bool jp2_srgb_converter::convert_grey(jk_line_buffer& line, QX_INT32 count) const {
  // A negative count means the whole line width.
  if (count < 0) count = line.get_width();
  QX_INT16* samples = samples_of(line);
  if (!samples) return false;
  return convert_grey(samples, count);
}

// The line-buffer overload sets skip_ycc after running jk_ycc_to_rgb. use_ict also skips the
// matrix here, so the pointer overload never applies the ICT.
bool jp2_srgb_converter::convert_rgb_after_ycc(QX_INT16* r, QX_INT16* g, QX_INT16* b,
                                               QX_INT32 count, bool skip_ycc) const {
  const jp2_srgb_state& s = *state_;
  if (!skip_ycc && !s.ycc_off && !s.use_ict) {
    const QX_INT32* m = s.ycc_int;
    for (QX_INT32 i = 0; i < count; ++i) {
      QX_INT64 y = r[i] + s.ycc_offsets_int[0];
      QX_INT64 cb = g[i] + s.ycc_offsets_int[1];
      QX_INT64 cr = b[i] + s.ycc_offsets_int[2];
      // With 13-bit inputs and 12-bit coefficients, adding 2048 and shifting right by 12 rounds
      // back to the sample scale before clamping.
      r[i] = clamp16((m[0] * y + m[1] * cb + m[2] * cr + 2048) >> 12);
      g[i] = clamp16((m[3] * y + m[4] * cb + m[5] * cr + 2048) >> 12);
      b[i] = clamp16((m[6] * y + m[7] * cb + m[8] * cr + 2048) >> 12);
    }
  }
  if (s.primaries_off) return true;
  const QX_INT16* t0 = s.tone[0];
  // Only set_icc fills tone[1] and tone[2]; every other space shares tone[0].
  const QX_INT16* t1 = s.tone[1] ? s.tone[1] : t0;
  const QX_INT16* t2 = s.tone[2] ? s.tone[2] : t0;
  if (s.primaries_identity) {
    for (QX_INT32 i = 0; i < count; ++i) {
      r[i] = static_cast<QX_INT16>(lookup_encoded(t0, r[i]));
      g[i] = static_cast<QX_INT16>(lookup_encoded(t1, g[i]));
      b[i] = static_cast<QX_INT16>(lookup_encoded(t2, b[i]));
    }
    return true;
  }
  const QX_INT32* m = s.primaries_int;
  for (QX_INT32 i = 0; i < count; ++i) {
    QX_INT64 l0 = lookup_linear(t0, r[i]);
    QX_INT64 l1 = lookup_linear(t1, g[i]);
    QX_INT64 l2 = lookup_linear(t2, b[i]);
    // For in-range samples l0 to l2 lie in 0..8191; the sum keeps 12 extra fraction bits, which
    // lookup_output removes.
    r[i] = clamp16(lookup_output(s.output, m[0] * l0 + m[1] * l1 + m[2] * l2 + 2048));
    g[i] = clamp16(lookup_output(s.output, m[3] * l0 + m[4] * l1 + m[5] * l2 + 2048));
    b[i] = clamp16(lookup_output(s.output, m[6] * l0 + m[7] * l1 + m[8] * l2 + 2048));
  }
  return true;
}

bool jp2_srgb_converter::convert_rgb(QX_INT16* r, QX_INT16* g, QX_INT16* b, QX_INT32 count) const {
  if (!state_ || state_->colour_count != 3) return false;
  return convert_rgb_after_ycc(r, g, b, count, false);
}

bool jp2_srgb_converter::convert_rgb(jk_line_buffer& red, jk_line_buffer& green,
                                     jk_line_buffer& blue, QX_INT32 count) const {
  if (!state_ || state_->colour_count != 3) return false;
  if (count < 0) count = red.get_width();
  QX_INT16 *r = samples_of(red), *g = samples_of(green), *b = samples_of(blue);
  if (!r || !g || !b) return false;
  // The ICT runs on the line buffers first, so use_ict is then passed as skip_ycc.
  if (!state_->ycc_off && state_->use_ict) jk_ycc_to_rgb(red, green, blue, count);
  return convert_rgb_after_ycc(r, g, b, count, state_->use_ict);
}

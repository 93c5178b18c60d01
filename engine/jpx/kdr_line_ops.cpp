/*
 * Line operations for the region decompressor: resampling channel lines, palette lookup, blending
 * of rows, and conversion to output samples. Irreversible lines carry 16-bit samples with 13
 * fraction bits or 32-bit samples with 29, while reversible lines hold integers centred on 0 at
 * the component's bit depth. kdr_expand_line and kdr_expand_palette_line stretch a source line by
 * numerator/denominator from a phase that kdr_start_phase supplies. kdr_interpolate_lines blends
 * two rows with the same quarter steps, and kdr_transfer_bytes or kdr_transfer_words write a line
 * at a given precision with a stride between outputs.
 */
#include "jpx/kdr_line_ops.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory_primitives.h"
#include "jpx/jk_line_buffer.h"

namespace {

// Scale of channel lines: 16-bit lines hold x * 2^13, 32-bit lines x * 2^29 (x in -0.5..0.5).
const int kShortBits = 13;
// At 29 fraction bits, x = 0.5 becomes 2^28, which leaves headroom within 32 bits.
const int kIntBits = 29;

// A negative left shifts right arithmetically; a positive left multiplies in 64 bits before
// narrowing, e.g. shift_by(3, 10) = 3072 and shift_by(-3, -1) = -2.
inline QX_INT32 shift_by(QX_INT64 v, int left) {
  return static_cast<QX_INT32>(left >= 0 ? v * (static_cast<QX_INT64>(1) << left) : v >> -left);
}

// Saturates to the 16-bit range, e.g. 40000 becomes 32767.
inline QX_INT16 to_short(QX_INT64 v) {
  return static_cast<QX_INT16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Rounds halves away from zero (2.5 to 3, -2.5 to -3) and saturates to the 32-bit range rather
// than overflowing the cast.
inline QX_INT32 round_away(double v) {
  double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return -2147483647 - 1;
  return static_cast<QX_INT32>(r);
}

// Replication (D = 1) or quarter-step interpolation (D > 1) of `count` source samples.
template <typename T, typename Get>
void expand_samples(Get get, QX_INT32 count, QX_INT32 phase, QX_INT32 n, QX_INT32 d, T* out,
                    QX_INT32 skip, QX_INT32 width) {
  if (width <= 0) return;
  if (count <= 0) {
    for (QX_INT32 i = 0; i < width; ++i) out[i] = 0;
    return;
  }
  // ph is the phase after skipping `skip` outputs; each output lowers it by d, and the next sample
  // is taken whenever it reaches 0 or below, with n added back.
  QX_INT64 ph = static_cast<QX_INT64>(phase) - static_cast<QX_INT64>(d) * skip;
  QX_INT32 k = 0;
  if (d == 1) {
    // For d = 1 a non-positive phase means the first sample's run is used up, so whole samples are
    // skipped, e.g. ph = -5 with n = 3 gives steps 2, k = 2 and ph = 1.
    if (ph <= 0) {
      QX_INT64 steps = (-ph) / n + 1;
      k = static_cast<QX_INT32>(steps < count ? steps : count - 1);
      ph += steps * n;
    }
  } else if (ph <= -n) {
    QX_INT64 steps = (-ph) / n;
    k = static_cast<QX_INT32>(steps < count ? steps : count - 1);
    ph += steps * n;
  }
  // This keeps every get call within 0..count-1.
  if (k > count - 1) k = count - 1;
  if (d == 1) {
    QX_INT32 i = 0;
    QX_INT64 run = ph;
    while (i < width) {
      T v = static_cast<T>(get(k));
      // The last sample fills every remaining output, padding the line by replicating its edge.
      QX_INT64 left = k < count - 1 ? run : width - i;
      for (; left > 0 && i < width; --left) out[i++] = v;
      if (k < count - 1) ++k;
      run = n;
    }
    return;
  }
  // Quarter points of a step: the output is the current sample when ph <= n/4, three quarters
  // current up to n/2, the mean below 3n/4, and three quarters previous beyond that; n = 8 gives
  // thresholds 2, 4 and 6.
  const QX_INT64 q = n / 4, h = n / 2, t = (3 * static_cast<QX_INT64>(n)) / 4;
  // prev starts at the sample before k, or at k itself on the left edge.
  QX_INT64 prev = get(k > 0 ? k - 1 : 0), cur = get(k);
  for (QX_INT32 i = 0; i < width; ++i) {
    // After the last sample ph keeps falling, so the remaining outputs settle on that sample.
    if (ph <= 0 && k < count - 1) {
      prev = cur;
      cur = get(++k);
      ph += n;
    }
    QX_INT64 v;
    if (ph <= q) {
      v = cur;
    } else if (ph <= h) {
      v = cur + ((prev - cur + 2) >> 2);
    } else if (ph < t) {
      v = (prev + cur) >> 1;
    } else {
      v = prev + ((cur - prev + 2) >> 2);
    }
    out[i] = static_cast<T>(v);
    ph -= d;
  }
}

}  // namespace

// Rejects non-positive terms and reduces only when the numerator is a multiple of the denominator,
// e.g. 6/3 becomes 2/1 while 4/6 stays as it is.
bool kdr_reduce_ratio(QX_INT32& numerator, QX_INT32& denominator) {
  if (numerator <= 0 || denominator <= 0) return false;
  if (numerator % denominator == 0) {
    numerator /= denominator;
    denominator = 1;
  }
  return true;
}

// For a positive den, truncating division is raised only for an inexact positive quotient, e.g.
// 7/2 gives 4 and -7/2 gives -3.
QX_INT64 kdr_ceil_div(QX_INT64 num, QX_INT64 den) {
  QX_INT64 q = num / den;
  return (num % den != 0 && num > 0) ? q + 1 : q;
}

// For a positive den, 7/2 gives 3 and -7/2 gives -4.
QX_INT64 kdr_floor_div(QX_INT64 num, QX_INT64 den) {
  QX_INT64 q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

// Each edge p maps to ceil((p*n - (n-1)/2) / d), and the size is the gap between mapped edges,
// e.g. p = 3, size 4, n = 3, d = 1 gives start 8, end 20, so pos 8 and size 12.
jk_region kdr_rendered_region(const jk_region& component, jk_point numerator,
                              jk_point denominator) {
  auto axis = [](QX_INT32 p, QX_INT32 size, QX_INT32 n, QX_INT32 d, QX_INT32& pos, QX_INT32& len) {
    QX_INT64 bias = (n - 1) / 2;
    QX_INT64 start = kdr_ceil_div(static_cast<QX_INT64>(p) * n - bias, d);
    QX_INT64 end = kdr_ceil_div((static_cast<QX_INT64>(p) + size) * n - bias, d);
    pos = static_cast<QX_INT32>(start);
    len = static_cast<QX_INT32>(end - start);
  };
  jk_region r;
  axis(component.pos.y, component.size.y, numerator.y, denominator.y, r.pos.y, r.size.y);
  axis(component.pos.x, component.size.x, numerator.x, denominator.x, r.pos.x, r.size.x);
  return r;
}

// Computed per axis in 64 bits so that pos + size cannot overflow; regions that do not overlap
// give size 0 with pos at the larger start.
jk_region kdr_intersection(const jk_region& a, const jk_region& b) {
  auto axis = [](QX_INT32 p1, QX_INT32 s1, QX_INT32 p2, QX_INT32 s2, QX_INT32& pos,
                 QX_INT32& size) {
    QX_INT64 start = p1 > p2 ? p1 : p2;
    QX_INT64 e1 = static_cast<QX_INT64>(p1) + s1, e2 = static_cast<QX_INT64>(p2) + s2;
    QX_INT64 end = e1 < e2 ? e1 : e2;
    pos = static_cast<QX_INT32>(start);
    size = static_cast<QX_INT32>(end > start ? end - start : 0);
  };
  jk_region r;
  axis(a.pos.y, a.size.y, b.pos.y, b.size.y, r.pos.y, r.size.y);
  axis(a.pos.x, a.size.x, b.pos.x, b.size.x, r.pos.x, r.size.x);
  return r;
}

// The phase is n*(first_sample+1) + registration - d*first_rendered - reference_registration -
// bias, where bias is (n-1)/2 for replication or n - (n+4)/8 for interpolation, clamped to
// +/-(2^31-1); e.g. n = 4, d = 1, zeros elsewhere gives 4 - 1 = 3.
QX_INT32 kdr_start_phase(QX_INT32 numerator, QX_INT32 denominator, QX_INT32 first_sample,
                         QX_INT32 registration, QX_INT32 reference_registration,
                         QX_INT32 first_rendered) {
  QX_INT64 bias = denominator == 1 ? (numerator - 1) / 2 : numerator - (numerator + 4) / 8;
  QX_INT64 phase = static_cast<QX_INT64>(numerator) * (static_cast<QX_INT64>(first_sample) + 1) +
                   registration - static_cast<QX_INT64>(denominator) * first_rendered -
                   reference_registration - bias;
  if (phase > 0x7FFFFFFF) phase = 0x7FFFFFFF;
  if (phase < -0x7FFFFFFF) phase = -0x7FFFFFFF;
  return static_cast<QX_INT32>(phase);
}

// Zeroes whichever of the 16-bit, 32-bit and float buffers the line has; a width of 0 or less
// leaves it untouched.
void kdr_clear_line(jk_line_buffer& line) {
  QX_INT32 w = line.get_width();
  if (w <= 0) return;
  if (QX_INT16* s = line.get_buf16()) QX_MemFill(s, 0, sizeof(QX_INT16) * static_cast<QX_SIZE>(w));
  if (QX_INT32* s = line.get_buf32()) QX_MemFill(s, 0, sizeof(QX_INT32) * static_cast<QX_SIZE>(w));
  if (float* s = line.get_floats())
    for (QX_INT32 i = 0; i < w; ++i) s[i] = 0.0f;
}

// Indices are clamped to 0..2^index_bits - 1. Reversible samples are centred integers, so unsigned
// data gets 2^(bit_depth-1) added back, e.g. an 8-bit -128 gives index 0.
void kdr_to_palette_indices(jk_line_buffer& line, QX_INT16* indices, QX_INT32 bit_depth,
                            bool is_signed, QX_INT32 index_bits) {
  QX_INT32 w = line.get_width();
  QX_INT32 top = (1 << index_bits) - 1;
  QX_INT64 offset = is_signed || bit_depth < 1 ? 0 : static_cast<QX_INT64>(1) << (bit_depth - 1);
  auto store = [&](QX_INT32 i, QX_INT64 index) {
    indices[i] = static_cast<QX_INT16>(index < 0 ? 0 : index > top ? top : index);
  };
  if (line.reversible()) {
    if (QX_INT16* s = line.get_buf16())
      for (QX_INT32 i = 0; i < w; ++i) store(i, s[i] + offset);
    if (QX_INT32* s = line.get_buf32())
      for (QX_INT32 i = 0; i < w; ++i) store(i, s[i] + offset);
    return;
  }
  if (QX_INT16* s = line.get_buf16()) {
    // round is half a step of the shift by 13 - index_bits and lift is 0.5 at 13 bits; e.g.
    // index_bits 8 turns sample 0 into (0 + 16 + 4096) >> 5 = 128.
    QX_INT64 round = index_bits <= 12 ? (1 << (12 - index_bits)) : 0;
    QX_INT64 lift = is_signed ? 0 : 4096;
    for (QX_INT32 i = 0; i < w; ++i) store(i, shift_by(s[i] + round + lift, index_bits - 13));
  }
  if (float* s = line.get_floats()) {
    for (QX_INT32 i = 0; i < w; ++i) {
      // Floats in -0.5..0.5 are lifted to 0..1 when unsigned, then scaled by 2^index_bits and
      // rounded.
      double x = s[i] + (is_signed ? 0.0 : 0.5);
      store(i, static_cast<QX_INT64>(std::floor(x * (1 << index_bits) + 0.5)));
    }
  }
}

namespace {

// The common 1:1 case from 16-bit samples to a 16-bit line: output i takes sample
// min(k + max(0, i - ph + 1), count - 1), as `expand_samples` would, in a loop the compiler
// vectorises. `left` is the shift to 13 fraction bits.
void copy_unit_line(const QX_INT16* s, QX_INT32 count, QX_INT32 phase, QX_INT32 left, QX_INT16* out,
                    QX_INT32 skip, QX_INT32 width) {
  if (width <= 0) return;
  auto convert = [left](QX_INT32 v) -> QX_INT16 {
    QX_INT32 x = left >= 0 ? v * (1 << left) : v >> -left;
    return static_cast<QX_INT16>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
  };
  if (count <= 0) {
    for (QX_INT32 i = 0; i < width; ++i) out[i] = 0;
    return;
  }
  // Skips as expand_samples does for d = 1: the first held sample lasts ph outputs, and each later
  // one lasts exactly one output.
  QX_INT64 ph = static_cast<QX_INT64>(phase) - skip;
  QX_INT64 k = 0;
  if (ph <= 0) {
    // E.g. phase 0, skip 2: ph = -2, so k = 3 and ph = 1; output 0 takes sample 3 and output 1
    // takes sample 4.
    k = -ph + 1 < count ? -ph + 1 : count - 1;
    ph += -ph + 1;
  }
  QX_INT32 i = 0;
  const QX_INT16 first = convert(s[k]);
  // When k is already the last sample, head spans the whole width and the later loops find nothing
  // left to do.
  QX_INT64 head = k < count - 1 ? ph : width;
  for (; i < width && i < head; ++i) out[i] = first;
  // From here output i takes sample k + i - ph + 1 until the last sample.
  QX_INT64 base = k - ph + 1;
  // end is the first output that would read the last sample; that sample and everything beyond it
  // come from the final fill.
  QX_INT64 end = count - 1 - base < width ? count - 1 - base : width;
  if (left == 0 && end > i) {
    QX_MemCopy(out + i, s + base + i, sizeof(QX_INT16) * static_cast<QX_SIZE>(end - i));
    i = static_cast<QX_INT32>(end);
  } else {
#if defined(__SSE2__)
    // Absolute samples moved up to 13 fraction bits: 32-bit lanes, packed back with saturation.
    if (left > 0 && left < 16) {
      const __m128i count = _mm_cvtsi32_si128(left);
      for (; i + 8 <= end; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base + i));
        // Unpacking a vector with itself and shifting right by 16 sign-extends each sample to 32
        // bits before the left shift; packs_epi32 then clamps to the 16-bit range just as convert
        // does.
        const __m128i lo = _mm_sll_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), count);
        const __m128i hi = _mm_sll_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16), count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
      }
    }
#endif
    // Finishes the lanes the vector loop left over and handles every negative shift.
    for (; i < end; ++i) out[i] = convert(s[base + i]);
  }
  const QX_INT16 last = convert(s[count - 1]);
  for (; i < width; ++i) out[i] = last;
}

}  // namespace

// Converts to the target's scale (13 fraction bits for a 16-bit target, 29 for 32-bit): reversible
// sources shift by bits - bit_depth, irreversible 16-bit ones by bits - 13, and floats are
// multiplied by 2^bits and rounded. A target without an integer buffer is left as it is.
void kdr_expand_line(QX_INT32 phase, jk_line_buffer& source, QX_INT32 numerator,
                     QX_INT32 denominator, QX_INT32 bit_depth, jk_line_buffer& target,
                     QX_INT32 skip, QX_INT32 width) {
  QX_INT32 count = source.get_width();
  QX_INT16* t16 = target.get_buf16();
  QX_INT32* t32 = target.get_buf32();
  if (!t16 && !t32) return;
  if (numerator == 1 && denominator == 1 && t16 && source.get_buf16()) {
    // Irreversible 16-bit data is already at 13 bits, so only reversible lines shift, e.g. 8-bit
    // samples move left by 5.
    QX_INT32 left = source.reversible() ? kShortBits - bit_depth : 0;
    copy_unit_line(source.get_buf16(), count, phase, left, t16, skip, width);
    return;
  }
  int bits = t16 ? kShortBits : kIntBits;
  auto run = [&](auto get) {
    if (t16) {
      // Values bound for a 16-bit target are saturated before resampling, so blending works on
      // in-range samples.
      expand_samples<QX_INT16>([&](QX_INT32 k) { return static_cast<QX_INT64>(to_short(get(k))); },
                               count, phase, numerator, denominator, t16, skip, width);
    } else {
      expand_samples<QX_INT32>(get, count, phase, numerator, denominator, t32, skip, width);
    }
  };
  if (source.reversible()) {
    int left = bits - bit_depth;
    if (QX_INT16* s = source.get_buf16()) {
      run([&](QX_INT32 k) { return static_cast<QX_INT64>(shift_by(s[k], left)); });
    } else if (QX_INT32* s = source.get_buf32()) {
      run([&](QX_INT32 k) { return static_cast<QX_INT64>(shift_by(s[k], left)); });
    } else {
      // A source with no usable buffer produces a line of zeros.
      run([](QX_INT32) { return static_cast<QX_INT64>(0); });
    }
    return;
  }
  if (QX_INT16* s = source.get_buf16()) {
    int left = bits - kShortBits;
    run([&](QX_INT32 k) { return static_cast<QX_INT64>(shift_by(s[k], left)); });
  } else if (float* s = source.get_floats()) {
    double scale = std::ldexp(1.0, bits);
    run([&](QX_INT32 k) { return static_cast<QX_INT64>(round_away(s[k] * scale)); });
  } else {
    run([](QX_INT32) { return static_cast<QX_INT64>(0); });
  }
}

// Resamples the table values that the indices select; with no indices every output takes table[0].
// Each index must lie within the table.
void kdr_expand_palette_line(QX_INT32 phase, jk_line_buffer& target, const QX_INT16* indices,
                             QX_INT32 index_count, QX_INT32 numerator, QX_INT32 denominator,
                             const QX_INT16* table, QX_INT32 skip, QX_INT32 width) {
  QX_INT16* t16 = target.get_buf16();
  if (!t16) return;
  if (index_count <= 0) {
    for (QX_INT32 i = 0; i < width; ++i) t16[i] = table[0];
    return;
  }
  expand_samples<QX_INT16>([&](QX_INT32 k) { return static_cast<QX_INT64>(table[indices[k]]); },
                           index_count, phase, numerator, denominator, t16, skip, width);
}

// Uses the same quarter thresholds as expand_samples, but one phase for the whole row, e.g.
// numerator 8 with phase 5 takes the mean. Nothing is written when previous or current lacks the
// buffer matching out.
void kdr_interpolate_lines(QX_INT32 width, jk_line_buffer& out, QX_INT32 numerator,
                           jk_line_buffer& previous, jk_line_buffer& current, QX_INT32 phase) {
  const QX_INT64 q = numerator / 4, h = numerator / 2,
                 t = (3 * static_cast<QX_INT64>(numerator)) / 4;
  auto blend = [&](QX_INT64 p, QX_INT64 c) -> QX_INT64 {
    if (phase <= q) return c;
    if (phase <= h) return c + ((p - c + 2) >> 2);
    if (phase < t) return (p + c) >> 1;
    return p + ((c - p + 2) >> 2);
  };
  if (QX_INT16* o = out.get_buf16()) {
    QX_INT16 *p = previous.get_buf16(), *c = current.get_buf16();
    if (!p || !c) return;
    for (QX_INT32 i = 0; i < width; ++i) o[i] = static_cast<QX_INT16>(blend(p[i], c[i]));
  } else if (QX_INT32* o32 = out.get_buf32()) {
    QX_INT32 *p = previous.get_buf32(), *c = current.get_buf32();
    if (!p || !c) return;
    for (QX_INT32 i = 0; i < width; ++i) o32[i] = static_cast<QX_INT32>(blend(p[i], c[i]));
  }
}

namespace {

// A channel sample at precision Q, clamped to [lo, hi] of the output type.
template <typename Out>
void transfer(QX_INT32 precision, QX_INT32 width, Out* out, jk_line_buffer& line, QX_INT32 gap,
              bool signed_output, int boundary) {
  QX_INT16* s16 = line.get_buf16();
  QX_INT32* s32 = line.get_buf32();
  int bits = s16 ? kShortBits : kIntBits;
  if (!s16 && !s32) return;
  QX_INT64 lo = signed_output ? -(static_cast<QX_INT64>(1) << (boundary - 1)) : 0;
  QX_INT64 hi = signed_output ? (static_cast<QX_INT64>(1) << (boundary - 1)) - 1
                              : (static_cast<QX_INT64>(1) << boundary) - 1;
  int q = precision < 1 ? 1 : precision;
  for (QX_INT32 i = 0; i < width; ++i) {
    QX_INT64 s = s16 ? s16[i] : s32[i];
    QX_INT64 v;
    // At or below the line's fraction bits, the sample is lifted by half the range, shifted down
    // with rounding and clamped to 0..2^q-1, e.g. 13 bits and q = 8: (0 + 4096 + 16) >> 5 = 128.
    if (q <= bits) {
      QX_INT64 round = q < bits ? (static_cast<QX_INT64>(1) << (bits - 1 - q)) : 0;
      v = (s + (static_cast<QX_INT64>(1) << (bits - 1)) + round) >> (bits - q);
      QX_INT64 top = (static_cast<QX_INT64>(1) << q) - 1;
      v = v < 0 ? 0 : v > top ? top : v;
    } else {
      // Wider precisions are clamped at the line's own scale and then shifted up, so the low q -
      // bits bits stay 0.
      QX_INT64 u = s + (static_cast<QX_INT64>(1) << (bits - 1));
      QX_INT64 top = (static_cast<QX_INT64>(1) << bits) - 1;
      u = u < 0 ? 0 : u > top ? top : u;
      v = u << (q - bits);
    }
    // Signed output moves back to being centred on 0, e.g. q = 8 maps 128 to 0, before clamping to
    // the output type.
    if (signed_output) v -= static_cast<QX_INT64>(1) << (q - 1);
    v = v < lo ? lo : v > hi ? hi : v;
    // gap is the stride between outputs, counted in elements and multiplied in 64 bits.
    out[static_cast<QX_INT64>(i) * gap] = static_cast<Out>(v);
  }
}

// The usual 8-bit unsigned output of a 16-bit line, as `transfer` computes it: eight samples at
// a time into a small run of bytes, then spread by the gap. Saturating the sum at 32767 changes
// nothing, since any sum that large lies above the top once shifted.
void transfer_short_to_bytes(QX_INT32 q, QX_INT32 width, QX_BYTE* out, const QX_INT16* s,
                             QX_INT32 gap) {
  const QX_INT32 shift = kShortBits - q;
  // One add folds in the half-range lift and the rounding half-step, e.g. q = 8: 4096 + 16 = 4112
  // with a shift of 5.
  const QX_INT32 offset = (1 << (kShortBits - 1)) + (shift > 0 ? 1 << (shift - 1) : 0);
  const QX_INT32 top = (1 << q) - 1;
  // Output with a stride is first built here, so the vector loop always stores bytes that lie next
  // to each other.
  QX_BYTE run[256];
  for (QX_INT32 start = 0; start < width; start += 256) {
    const QX_INT32 n = width - start < 256 ? width - start : 256;
    const QX_INT16* src = s + start;
    QX_BYTE* dst = gap == 1 ? out + start : run;
    QX_INT32 i = 0;
#if defined(__SSE2__)
    const __m128i add = _mm_set1_epi16(static_cast<QX_INT16>(offset));
    const __m128i most = _mm_set1_epi16(static_cast<QX_INT16>(top));
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; i + 16 <= n; i += 16) {
      __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
      // The arithmetic shift keeps negative values negative, min caps at top, and packus clamps
      // negatives to 0.
      lo = _mm_min_epi16(_mm_sra_epi16(_mm_adds_epi16(lo, add), count), most);
      hi = _mm_min_epi16(_mm_sra_epi16(_mm_adds_epi16(hi, add), count), most);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
      QX_INT32 v = (src[i] + offset) >> shift;
      dst[i] = static_cast<QX_BYTE>(v < 0 ? 0 : v > top ? top : v);
    }
    if (gap != 1) {
      QX_BYTE* o = out + static_cast<QX_INT64>(start) * gap;
      for (i = 0; i < n; ++i) o[static_cast<QX_INT64>(i) * gap] = run[i];
    }
  }
}

}  // namespace

void kdr_transfer_bytes(QX_INT32 precision, QX_INT32 width, QX_BYTE* out, jk_line_buffer& line,
                        QX_INT32 gap, bool signed_output) {
  // The fast path needs a 16-bit line, unsigned output and a precision of 1 to 8; all other cases
  // use transfer with an 8-bit output range.
  if (line.get_buf16() && !signed_output && precision >= 1 && precision <= 8) {
    transfer_short_to_bytes(precision, width, out, line.get_buf16(), gap);
    return;
  }
  transfer(precision, width, out, line, gap, signed_output, 8);
}

void kdr_transfer_words(QX_INT32 precision, QX_INT32 width, QX_WORD* out, jk_line_buffer& line,
                        QX_INT32 gap, bool signed_output) {
  // Word output clamps to the 16-bit range and has no fast path.
  transfer(precision, width, out, line, gap, signed_output, 16);
}

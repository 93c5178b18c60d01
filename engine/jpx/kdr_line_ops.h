#ifndef JPX_KDR_LINE_OPS_H_
#define JPX_KDR_LINE_OPS_H_

#include "base/base_types.h"
#include "jpx/jk_geometry.h"

class jk_line_buffer;

// Line operations of the region decompressor: between the lines that a tile-component's engine
// delivers and the rows written to the caller. Channel lines are 16-bit with 13 fraction bits or
// 32-bit with 28 fraction bits, centred on 0.

// Reduces N/D to (N/D)/1 when D divides N; false when either term is not positive.
bool kdr_reduce_ratio(QX_INT32& numerator, QX_INT32& denominator);

// Ceiling and floor division, also for negative numerators; the denominator must be positive.
QX_INT64 kdr_ceil_div(QX_INT64 num, QX_INT64 den);
QX_INT64 kdr_floor_div(QX_INT64 num, QX_INT64 den);

// A component region's place on the rendering grid, given the expansion ratios of both axes.
jk_region kdr_rendered_region(const jk_region& component, jk_point numerator, jk_point denominator);

// The overlap of two regions; a negative size becomes 0.
jk_region kdr_intersection(const jk_region& a, const jk_region& b);

// Starting phase of an expansion along one axis.
QX_INT32 kdr_start_phase(QX_INT32 numerator, QX_INT32 denominator, QX_INT32 first_sample,
                         QX_INT32 registration, QX_INT32 reference_registration,
                         QX_INT32 first_rendered);

void kdr_clear_line(jk_line_buffer& line);

// Component samples (absolute or fixed point) to palette indices of `index_bits` bits.
void kdr_to_palette_indices(jk_line_buffer& line, QX_INT16* indices, QX_INT32 bit_depth,
                            bool is_signed, QX_INT32 index_bits);

// Expands a component line by N/D into `width` samples of the channel line, skipping `skip`
// output columns; `bit_depth` is the precision of absolute (reversible) samples.
void kdr_expand_line(QX_INT32 phase, jk_line_buffer& source, QX_INT32 numerator,
                     QX_INT32 denominator, QX_INT32 bit_depth, jk_line_buffer& target,
                     QX_INT32 skip, QX_INT32 width);

// The same for a line of palette indices looked up in a table of 13-bit fixed-point entries.
void kdr_expand_palette_line(QX_INT32 phase, jk_line_buffer& target, const QX_INT16* indices,
                             QX_INT32 index_count, QX_INT32 numerator, QX_INT32 denominator,
                             const QX_INT16* table, QX_INT32 skip, QX_INT32 width);

// Vertical interpolation between the previous and current expanded lines.
void kdr_interpolate_lines(QX_INT32 width, jk_line_buffer& out, QX_INT32 numerator,
                           jk_line_buffer& previous, jk_line_buffer& current, QX_INT32 phase);

// Writes a channel line as bytes (or 16-bit words) of precision Q, one sample every `gap`.
void kdr_transfer_bytes(QX_INT32 precision, QX_INT32 width, QX_BYTE* out, jk_line_buffer& line,
                        QX_INT32 gap, bool signed_output);
void kdr_transfer_words(QX_INT32 precision, QX_INT32 width, QX_WORD* out, jk_line_buffer& line,
                        QX_INT32 gap, bool signed_output);

#endif  // JPX_KDR_LINE_OPS_H_

/*
 * Parameter objects for the QCD/QCC quantisation marker segments and the RGN region-of-interest
 * segment. qcd_params parses segments into guard bits, a derived-step flag and per-subband
 * absolute steps or reversible ranges. Its finalize fills whatever is missing from the governing
 * COD object (levels, kernels, reversibility) and from the SIZ precision, then rounds every step
 * to its 16-bit marker form so stored and written values agree. write_marker reads the COD shape
 * again, returns 0 when `ref` would write the same bytes, and otherwise encodes the segment; it
 * raises an error if COD or quantisation values are still incomplete, so finalize must run first.
 * rgn_params carries only an up-shift per component.
 */
#include "jpx/j2k_qcd_params.h"

#include <cmath>
#include <cstdio>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_kernels.h"
#include "jpx/j2k_messages.h"

namespace {}  // namespace

// Decodes the 16-bit step form: the low 11 bits are the mantissa and the next 5 bits are the
// exponent, so step = (1 + m/2048) * 2^-e. For example, 0x1400 gives e = 2 and m = 1024, which is
// 1.5 * 0.25 = 0.375.
float j2k_step_from_bits(int value) {
  float step = 1.0f + static_cast<float>(value & 0x7FF) / 2048.0f;
  for (int e = (value >> 11) & 0x1F; e > 0; --e) step *= 0.5f;
  return step;
}

// Inverse of j2k_step_from_bits. For 0.375, two doublings reach 1.5, so e = 2 and m = floor(0.5 *
// 2048 + 0.5) = 1024.
void j2k_quantise_step(float step, int& exponent, int& mantissa) {
  // The negated comparison also rejects NaN, not only zero and negative steps.
  if (!(step > 0.0f)) j2k_raise_core("Absolute quantization step sizes must be strictly positive.");
  int e = 0;
  // Doublings stop once the step reaches 1; far past 31 the result saturates anyway.
  while (step < 1.0f && e < 64) {
    step *= 2.0f;
    ++e;
  }
  int m = static_cast<int>(std::floor((step - 1.0f) * 2048.0f + 0.5f));
  // Rounding up to 2048 means the step is effectively twice 2^-e, so it becomes mantissa 0 with
  // one fewer halving.
  if (m > 2047) {
    m = 0;
    --e;
  }
  // Exponents past 31 saturate to the smallest code, 2^-31. A negative exponent arises only for a
  // step of about 2 or more (for example 3.0 gives m = 4096, then e = -1) and saturates to the
  // largest code, 1 + 2047/2048.
  if (e > 31) {
    e = 31;
    m = 0;
  } else if (e < 0) {
    e = 0;
    m = 2047;
  }
  exponent = e;
  mantissa = m;
}

// Tile, component and tile-component objects are allowed, but no extra instances.
qcd_params::qcd_params() : j2k_params("QCD", true, true, false) {
  add_attribute("Qguard", "Guard bits.", "I", 0);
  add_attribute("Qderived", "Only the LL step is signalled; the others follow from it.", "B", 0);
  add_attribute("Qstep", "Base step from which absolute steps are derived.", "F", 0);
  add_attribute("Qabs_steps", "Per subband: absolute step size as a fraction of the nominal range.",
                "F", J2K_MULTI_RECORD);
  add_attribute("Qabs_ranges", "Per subband: range bits of a reversibly coded subband.", "I",
                J2K_MULTI_RECORD);
}

// A QCD segment always belongs here and addresses no component. A QCC segment carries a component
// index of one or two bytes, depending on num_comps.
bool qcd_params::owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) {
  comp = -1;
  if (code == 0xFF5C) return true;
  if (code != 0xFF5D || length < 2 || !bytes) return false;
  comp = bytes[0];
  if (j2k_component_field_bytes(num_comps) == 2) comp = (comp << 8) | bytes[1];
  return true;
}

// Only the first tile-part's segment is accepted. Main and tile objects take QCD, and component
// objects take only the QCC whose index matches their own. Short data makes read_big_endian throw
// the cursor, which the catch below turns into the too-small error.
bool qcd_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (tpart_idx != 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    if (comp_idx < 0) {
      if (code != 0xFF5C) return false;
    } else {
      if (code != 0xFF5D) return false;
      int cqcc =
          static_cast<int>(read_big_endian(cursor, end, j2k_component_field_bytes(num_comps)));
      if (cqcc != comp_idx) return false;
    }
    if (tile_idx >= 0) j2k_warn_profile0_tile_marker(*this, "QCD/QCC");
    int sqcd = static_cast<int>(read_big_endian(cursor, end, 1));
    set("Qguard", 0, 0, sqcd >> 5);
    int style = sqcd & 0x1F;
    int bands = 0;
    if (style == 0) {
      // Style 0 is reversible: each remaining byte is one band, with the range in its upper 5
      // bits.
      for (; cursor < end; ++bands) set("Qabs_ranges", bands, 0, *cursor++ >> 3);
    } else if (style == 1 || style == 2) {
      set("Qderived", 0, 0, style == 1);
      // Styles 1 and 2 carry 16 bits per band, and style 1 means derived. An odd trailing byte is
      // left unread and triggers the bytes-left error below.
      for (; end - cursor >= 2; ++bands)
        set("Qabs_steps", bands, 0,
            static_cast<double>(
                j2k_step_from_bits(static_cast<int>(read_big_endian(cursor, end, 2)))));
    } else {
      j2k_raise_core("Undefined style byte found in QCD/QCC marker segment!");
    }
    // A segment with no band data is reported through the same too-small error.
    if (bands == 0) throw cursor;
  } catch (const QX_BYTE*) {
    j2k_raise_core("Malformed QCD/QCC marker segment encountered. Marker segment is too small.");
  }
  if (cursor != end)
    j2k_raise_bytes_left("Malformed QCD/QCC marker segment encountered. The final ", end - cursor);
  return true;
}

// Fills Qabs_steps from `base`. Record 0 is base divided by the kind-2 energy gain at the deepest
// level. Unless `derived` is set, each level from the deepest up to 1 then adds three records: two
// equal to base / sqrt(low * high) and one equal to base / high. With levels = 2 this gives
// records 0 to 6, which is 3 * 2 + 1.
void qcd_params::derive_steps(int levels, int kernels, float base, bool derived) {
  if (levels <= 0) {
    set("Qabs_steps", 0, 0, static_cast<double>(base));
    return;
  }
  j2k_kernels gains(kernels, false);
  set("Qabs_steps", 0, 0, base / gains.get_energy_gain(2, levels));
  if (derived) return;
  int band = 1;
  for (int d = levels; d >= 1; --d) {
    double low = gains.get_energy_gain(2, d), high = gains.get_energy_gain(3, d);
    double mixed = base / std::sqrt(low * high);
    set("Qabs_steps", band++, 0, mixed);
    set("Qabs_steps", band++, 0, mixed);
    set("Qabs_steps", band++, 0, base / high);
  }
}

// Runs once all parameters are known; COD is resolved read-only for this object's tile and
// component. Guard bits default to 1. Levels are clamped to 0..32, so levels = 5 means 16 bands.
void qcd_params::finalize() {
  int guard = 1;
  if (!get("Qguard", 0, 0, guard)) set("Qguard", 0, 0, guard = 1);
  bool reversible = false;
  int levels = 0, kernels = 0;
  j2k_params* cod_main = find_cluster("COD");
  j2k_params* cod = cod_main ? cod_main->resolve(tile_idx, comp_idx, 0, true) : nullptr;
  if (cod) {
    if (!cod->get("Creversible", 0, 0, reversible)) reversible = false;
    if (!cod->get("Clevels", 0, 0, levels)) levels = 0;
    if (!cod->get("Ckernels", 0, 0, kernels)) kernels = 0;
  }
  if (levels < 0 || levels > 32) levels = levels < 0 ? 0 : 32;
  const int bands = 3 * levels + 1;
  int steps_given = 0, ranges_given = 0;
  float step = 0;
  int range = 0;
  // Counts the bands available through inheritance and extrapolation, excluding derived values,
  // stopping at the first gap.
  while (steps_given < bands && get("Qabs_steps", steps_given, 0, step, true, true, false))
    ++steps_given;
  while (ranges_given < bands && get("Qabs_ranges", ranges_given, 0, range, true, true, false))
    ++ranges_given;
  bool derived = false;
  // Reversible coding needs ranges rather than steps. When fewer than `bands` are given, they are
  // built from the SIZ precision. It is raised by 1 with three or more components, and by 1 more
  // below 5 bits. Record 0 gets precision - guard + 2, records 3, 6, … get +4, and the rest get
  // +3. For 8 bits, 3 components and guard 1, that is 10, then 11, 11, 12 per level.
  if (reversible) {
    if (!get("Qderived", 0, 0, derived)) set("Qderived", 0, 0, false);
    if (ranges_given >= bands) return;
    int precision = 0;
    j2k_params* siz = find_cluster("SIZ");
    if (!siz || !siz->get("Sprecision", comp_idx < 0 ? 0 : comp_idx, 0, precision))
      j2k_raise_core(
          "Trying to finalize quantization parameter attributes without first "
          "providing any information about the image component bit-depths (i.e. "
          "\"Sprecision\").");
    if (num_comps >= 3) ++precision;
    if (precision < 5) ++precision;
    set("Qabs_ranges", 0, 0, precision - guard + 2);
    for (int b = 1; b < bands; ++b)
      set("Qabs_ranges", b, 0, precision - guard + ((b % 3) == 0 ? 4 : 3));
    set_derived("Qabs_ranges");
    return;
  }
  float base = 0;
  // A Qstep found anywhere on the inheritance path overrides explicit steps; only this object's
  // own steps trigger the warning.
  if (get("Qstep", 0, 0, base)) {
    if (count_records("Qabs_steps") > 0)
      j2k_warn(J2K_CORE_WARNING,
               "Some absolute step sizes which you have supplied will be ignored, since `Qstep' "
               "has been used or a default value for `Qstep' has been forced.  If you want to "
               "specify explicit absolute step sizes, you must not use `Qstep' anywhere in the "
               "inheritance path of the relevant tile-component.");
    if (!get("Qderived", 0, 0, derived)) set("Qderived", 0, 0, derived = false);
    derive_steps(levels, kernels, base, derived);
    set_derived("Qabs_steps");
  } else if (steps_given < bands) {
    bool have_derived = get("Qderived", 0, 0, derived);
    if (steps_given == 1 && !have_derived) set("Qderived", 0, 0, derived = true);
    if (steps_given == 1 && derived) {
      // The single LL step stands.
    } else {
      // Warns only when that single step is this object's own, because inheritance is disabled
      // here.
      if (steps_given == 1 && get("Qabs_steps", 0, 0, step, false, true, false)) {
        j2k_warning warning;
        char text[64];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(step));
        warning.write_text("A single absolute step size (value = ");
        warning.write_text(text);
        warning.write_text(
            "), which you have provided will be ignored, since the relevant tile, "
            "component or tile-component also has `Qderived' equal to \"no\".");
      }
      if (!have_derived) set("Qderived", 0, 0, derived = false);
      set("Qstep", 0, 0, 1.0 / 256.0);
      derive_steps(levels, kernels, 1.0f / 256.0f, derived);
      set_derived("Qabs_steps");
    }
  } else {
    if (!get("Qderived", 0, 0, derived)) set("Qderived", 0, 0, derived = false);
  }
  // Taken before rounding. When this object had no steps of its own, the rounded copies written
  // below are flagged as derived.
  bool own = count_records("Qabs_steps") > 0;
  // A derived set signals only the LL step, so only record 0 is rounded.
  int count = derived ? 1 : bands;
  for (int b = 0; b < count; ++b) {
    if (!get("Qabs_steps", b, 0, step)) break;
    int e = 0, m = 0;
    j2k_quantise_step(step, e, m);
    set("Qabs_steps", b, 0, static_cast<double>(j2k_step_from_bits((e << 11) | m)));
  }
  if (!own) set_derived("Qabs_steps");
}

// Tile, component and tile-component objects are allowed, but no extra instances.
rgn_params::rgn_params() : j2k_params("RGN", true, true, false) {
  add_attribute("Rshift", "Region-of-interest up-shift.", "I", 0);
  add_attribute("Rlevels", "Levels through which region geometry is propagated.", "I", 0);
  add_attribute("Rweight", "Region weight.", "F", 0);
}

// RGN segments always address a component, with an index of one or two bytes.
bool rgn_params::owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) {
  comp = -1;
  if (code != 0xFF5E || length < 2 || !bytes) return false;
  comp = bytes[0];
  if (j2k_component_field_bytes(num_comps) == 2) comp = (comp << 8) | bytes[1];
  return true;
}

// Only component objects read RGN, and only from the first tile-part. A style byte other than 0 is
// an error, and the following byte is the up-shift.
bool rgn_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (code != 0xFF5E || tpart_idx != 0 || comp_idx < 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    int crgn = static_cast<int>(read_big_endian(cursor, end, j2k_component_field_bytes(num_comps)));
    if (crgn != comp_idx) return false;
    if (read_big_endian(cursor, end, 1) != 0)
      j2k_raise_core("Encountered non-Part1 RGN marker segment!");
    set("Rshift", 0, 0, static_cast<int>(read_big_endian(cursor, end, 1)));
  } catch (const QX_BYTE*) {
    j2k_raise_core("Malformed RGN marker segment encountered. Marker segment is too small.");
  }
  if (cursor != end)
    j2k_raise_bytes_left("Malformed RGN marker segment encountered. The final ", end - cursor);
  return true;
}

void rgn_params::finalize() {
  int levels = 0;
  // Rlevels defaults to 4 when nothing provides it.
  if (!get("Rlevels", 0, 0, levels)) set("Rlevels", 0, 0, 4);
  int shift = 0;
  if (get("Rshift", 0, 0, shift) && shift > 37) {
    j2k_warning warning;
    warning.write_text(
        "Up-shift values in the RGN marker segment should not need to exceed 37 "
        "under any circumstances.  The use of a larger value, ");
    warning.write_number(shift);
    warning.write_text(" in this case, may cause problems.");
  }
}

namespace {

// What a QCD/QCC segment depends on: the governing coding style and the quantisation style.
struct qcd_shape {
  bool reversible = false, derived = false;
  int levels = 0, guard = 0, bands = 0;
};

// False when no COD object governs this tile and component, or when its levels or reversibility
// are unset; guard and derived are left to the caller.
bool read_cod_shape(j2k_params* qcd, qcd_shape& shape) {
  j2k_params* cod_main = qcd->find_cluster("COD");
  j2k_params* cod =
      cod_main ? cod_main->resolve(qcd->get_tile_idx(), qcd->get_comp_idx(), 0, true) : nullptr;
  return cod && cod->get("Clevels", 0, 0, shape.levels) &&
         cod->get("Creversible", 0, 0, shape.reversible);
}

// The band's value as written: a range in bits, or the 16-bit exponent and mantissa of a step.
bool band_code(j2k_params* qcd, bool reversible, int band, int& code) {
  // A reversible band is written as its range. Otherwise the step becomes (exponent << 11) |
  // mantissa, so 0.375 becomes 0x1400.
  if (reversible) return qcd->get("Qabs_ranges", band, 0, code);
  float step = 0.0f;
  if (!qcd->get("Qabs_steps", band, 0, step)) return false;
  int exponent = 0, mantissa = 0;
  j2k_quantise_step(step, exponent, mantissa);
  code = (exponent << 11) | mantissa;
  return true;
}

void raise_missing_band(bool reversible) {
  j2k_raise_core(reversible ? "Cannot write QCD/QCC marker segment yet!  Absolute reversible "
                              "ranging information not available."
                            : "Cannot write QCD/QCC marker segment yet!  Absolute step size "
                              "information not available.");
}

// True when `ref` would write the same segment.
bool same_quantisation(j2k_params* qcd, j2k_params* ref, const qcd_shape& own) {
  // The reference's COD must be complete, or an error is raised. A missing guard value, or a
  // missing Qderived for irreversible coding, counts as a difference, so the segment is written.
  qcd_shape other;
  if (!read_cod_shape(ref, other))
    j2k_raise_core(
        "Cannot write QCD/QCC marker segment without first completing all relevant COD/COC "
        "information!");
  if (!ref->get("Qguard", 0, 0, other.guard) ||
      (!ref->get("Qderived", 0, 0, other.derived) && !other.reversible))
    return false;
  // Reversible segments carry no derived flag, matching write_marker, which leaves shape.derived
  // false in that case.
  if (other.reversible) other.derived = false;
  if (other.reversible != own.reversible || other.levels != own.levels ||
      other.guard != own.guard || other.derived != own.derived)
    return false;
  for (int b = 0; b < own.bands; ++b) {
    int mine = 0, theirs = 0;
    // A band missing in this object is an error, while one missing in `ref` only means the two
    // differ.
    if (!band_code(qcd, own.reversible, b, mine)) raise_missing_band(own.reversible);
    if (!band_code(ref, own.reversible, b, theirs) || mine != theirs) return false;
  }
  return true;
}

}  // namespace

// Segments go only into the first tile-part.
int qcd_params::write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) {
  if (tpart_idx != 0) return 0;
  qcd_shape shape;
  if (!read_cod_shape(this, shape))
    j2k_raise_core(
        "Cannot write QCD/QCC marker segment without first completing relevant COD/COC "
        "information!");
  if (!get("Qguard", 0, 0, shape.guard))
    j2k_raise_core("Cannot write QCD/QCC marker segment yet! No info on guard bits.");
  if (!shape.reversible && !get("Qderived", 0, 0, shape.derived))
    j2k_raise_core(
        "Cannot write QCD/QCC marker segment yet!  Not clear whether quant steps are derived "
        "from the LL band step size.");
  // A derived set carries only the LL step, so 3 * levels + 1 bands applies only otherwise.
  shape.bands = shape.derived ? 1 : 3 * shape.levels + 1;
  // The comparison with `ref` comes before the guard range check, so an identical out-of-range
  // value is skipped rather than reported.
  if (ref && same_quantisation(this, ref, shape)) return 0;
  if (shape.guard < 0 || shape.guard > 7)
    j2k_raise(J2K_CORE_ERROR, {"Illegal number of guard bits, ", j2k_decimal(shape.guard).text,
                               ". Legal range is from 0 to 7."});
  if (tile_idx >= 0) j2k_warn_profile0_tile_marker(*this, "QCD/QCC");
  jk_segment_builder segment(comp_idx < 0 ? 0xFF5C : 0xFF5D);
  if (comp_idx >= 0) j2k_put_component_index(segment, comp_idx, num_comps);
  int style = shape.reversible ? 0 : shape.derived ? 1 : 2;
  // Guard bits fill the top three bits and the style the low five, so guard 1 with derived steps
  // gives 33.
  segment.put_byte(static_cast<QX_UINT32>(32 * shape.guard + style));
  for (int b = 0; b < shape.bands; ++b) {
    int code = 0;
    if (!band_code(this, shape.reversible, b, code))
      j2k_raise_core(shape.reversible ? "Insufficient absolute ranging parameters available for "
                                        "writing QCD/QCC marker segment"
                                      : "Insufficient absolute quantization step size parameters "
                                        "available for writing QCD/QCC marker segment.");
    if (!shape.reversible) {
      segment.put_word(static_cast<QX_UINT32>(code));
    } else if (code < 0 || code > 31) {
      j2k_raise_core(
          "Absolute ranging parameters for reversibly compressed subbands must be "
          "non-negative, no larger than 31!");
    } else {
      // Ranges occupy the upper 5 bits of the byte, which is why they must lie in 0..31.
      segment.put_byte(static_cast<QX_UINT32>(code) << 3);
    }
  }
  return segment.finish(out);
}

// Copies only the source's own values (inheritance off). The per-band reads also disable
// extrapolation, and the skip-components and discard-levels arguments are ignored.
void qcd_params::copy_transformed(j2k_params* source, int, int, bool transpose, bool, bool) {
  int value = 0;
  bool flag = false;
  float step = 0.0f;
  if (source->get("Qguard", 0, 0, value, false)) set("Qguard", 0, 0, value);
  if (source->get("Qderived", 0, 0, flag, false)) set("Qderived", 0, 0, flag);
  // Transposing swaps each level's HL and LH bands (records 3k + 1 and 3k + 2).
  auto record = [transpose](int r) {
    if (!transpose || r == 0) return r;
    // For example, 1↔2 and 4↔5, while 0, 3 and 6 stay in place. When the partner lies past the
    // record count (count 2, r = 1 maps to 2), that record is skipped.
    return r % 3 == 1 ? r + 1 : r % 3 == 2 ? r - 1 : r;
  };
  int steps = source->count_records("Qabs_steps"), ranges = source->count_records("Qabs_ranges");
  for (int r = 0; r < steps; ++r)
    if (record(r) < steps && source->get("Qabs_steps", record(r), 0, step, false, false))
      set("Qabs_steps", r, 0, static_cast<double>(step));
  for (int r = 0; r < ranges; ++r)
    if (record(r) < ranges && source->get("Qabs_ranges", record(r), 0, value, false, false))
      set("Qabs_ranges", r, 0, value);
}

int rgn_params::write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) {
  // Only component objects write RGN, and only in the first tile-part.
  if (tpart_idx != 0 || comp_idx < 0) return 0;
  int shift = 0, ref_shift = 0;
  if (!get("Rshift", 0, 0, shift)) shift = 0;
  if (ref && !ref->get("Rshift", 0, 0, ref_shift)) ref_shift = 0;
  // An unset shift counts as 0. A segment is written only when the shift differs from the
  // reference's, or is nonzero when there is no reference.
  if (shift == (ref ? ref_shift : 0)) return 0;
  if (shift < 0 || shift > 255)
    j2k_raise(J2K_CORE_ERROR, {"Illegal ROI up-shift, ", j2k_decimal(shift).text,
                               ". Legal range is from 0 to 255!"});
  jk_segment_builder segment(0xFF5E);
  j2k_put_component_index(segment, comp_idx, num_comps);
  // Style byte 0, followed by the up-shift.
  segment.put_byte(0);
  segment.put_byte(static_cast<QX_UINT32>(shift));
  return segment.finish(out);
}

// Transformations do not affect the up-shift; only the source's own value is copied.
void rgn_params::copy_transformed(j2k_params* source, int, int, bool, bool, bool) {
  int shift = 0;
  if (source->get("Rshift", 0, 0, shift, false)) set("Rshift", 0, 0, shift);
}

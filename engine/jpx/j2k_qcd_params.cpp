#include "jpx/j2k_qcd_params.h"

#include <cmath>
#include <cstdio>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_messages.h"

namespace {

[[noreturn]] void raise_bytes_left(const char* prefix, QX_INT64 left) {
  {
    j2k_error error;
    error.write_text(prefix);
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(left));
    error.write_text(buffer);
    error.write_text(" bytes were not consumed!");
  }
  throw 1;
}

}  // namespace

float j2k_step_from_bits(int value) {
  float step = 1.0f + static_cast<float>(value & 0x7FF) / 2048.0f;
  for (int e = (value >> 11) & 0x1F; e > 0; --e) step *= 0.5f;
  return step;
}

void j2k_quantise_step(float step, int& exponent, int& mantissa) {
  if (!(step > 0.0f))
    j2k_raise_core("Absolute quantization step sizes must be strictly positive.");
  int e = 0;
  // Doublings stop once the step reaches 1; far past 31 the result saturates anyway.
  while (step < 1.0f && e < 64) {
    step *= 2.0f;
    ++e;
  }
  int m = static_cast<int>(std::floor((step - 1.0f) * 2048.0f + 0.5f));
  if (m > 2047) {
    m = 0;
    --e;
  }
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

qcd_params::qcd_params() : j2k_params("QCD", true, true, false) {
  add_attribute("Qguard", "Guard bits.", "I", 0);
  add_attribute("Qderived", "Only the LL step is signalled; the others follow from it.", "B", 0);
  add_attribute("Qstep", "Base step from which absolute steps are derived.", "F", 0);
  add_attribute("Qabs_steps", "Per subband: absolute step size as a fraction of the nominal range.",
                "F", J2K_MULTI_RECORD);
  add_attribute("Qabs_ranges", "Per subband: range bits of a reversibly coded subband.", "I",
                J2K_MULTI_RECORD);
}

bool qcd_params::owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) {
  comp = -1;
  if (code == 0xFF5C) return true;
  if (code != 0xFF5D || length < 2 || !bytes) return false;
  comp = bytes[0];
  if (j2k_component_field_bytes(num_comps) == 2) comp = (comp << 8) | bytes[1];
  return true;
}

bool qcd_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (tpart_idx != 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  try {
    if (comp_idx < 0) {
      if (code != 0xFF5C) return false;
    } else {
      if (code != 0xFF5D) return false;
      int cqcc = static_cast<int>(read_big_endian(cursor, end, j2k_component_field_bytes(num_comps)));
      if (cqcc != comp_idx) return false;
    }
    if (tile_idx >= 0) j2k_warn_profile0_tile_marker(*this, "QCD/QCC");
    int sqcd = static_cast<int>(read_big_endian(cursor, end, 1));
    set("Qguard", 0, 0, sqcd >> 5);
    int style = sqcd & 0x1F;
    int bands = 0;
    if (style == 0) {
      for (; cursor < end; ++bands) set("Qabs_ranges", bands, 0, *cursor++ >> 3);
    } else if (style == 1 || style == 2) {
      set("Qderived", 0, 0, style == 1);
      for (; end - cursor >= 2; ++bands)
        set("Qabs_steps", bands, 0,
            static_cast<double>(j2k_step_from_bits(static_cast<int>(read_big_endian(cursor, end, 2)))));
    } else {
      j2k_raise_core("Undefined style byte found in QCD/QCC marker segment!");
    }
    if (bands == 0) throw cursor;
  } catch (const QX_BYTE*) {
    j2k_raise_core("Malformed QCD/QCC marker segment encountered. Marker segment is too small.");
  }
  if (cursor != end)
    raise_bytes_left("Malformed QCD/QCC marker segment encountered. The final ", end - cursor);
  return true;
}

rgn_params::rgn_params() : j2k_params("RGN", true, true, false) {
  add_attribute("Rshift", "Region-of-interest up-shift.", "I", 0);
  add_attribute("Rlevels", "Levels through which region geometry is propagated.", "I", 0);
  add_attribute("Rweight", "Region weight.", "F", 0);
}

bool rgn_params::owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) {
  comp = -1;
  if (code != 0xFF5E || length < 2 || !bytes) return false;
  comp = bytes[0];
  if (j2k_component_field_bytes(num_comps) == 2) comp = (comp << 8) | bytes[1];
  return true;
}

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
    raise_bytes_left("Malformed RGN marker segment encountered. The final ", end - cursor);
  return true;
}

void rgn_params::finalize() {
  int levels = 0;
  if (!get("Rlevels", 0, 0, levels)) set("Rlevels", 0, 0, 4);
  int shift = 0;
  if (get("Rshift", 0, 0, shift) && shift > 37) {
    j2k_warning warning;
    warning.write_text("Up-shift values in the RGN marker segment should not need to exceed 37 "
                       "under any circumstances.  The use of a larger value, ");
    warning.write_number(shift);
    warning.write_text(" in this case, may cause problems.");
  }
}

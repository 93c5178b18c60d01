/*
 * Holds the COD/COC and POC coding parameters of a JPEG 2000 code-stream as named attributes, and
 * turns them into and out of marker segments. cod_params::read_marker decodes a COD segment for
 * the whole-tile object (comp_idx < 0) or a COC segment for one component. finalize fills in
 * defaults and range-checks the result, and write_marker encodes it again, writing nothing when
 * the values match ref. poc_params does the same for progression-order changes, one six-field
 * "Porder" record per change. Each class's copy_transformed copies attributes from another object
 * while dropping components or resolution levels and applying transposition and flips.
 */
#include "jpx/j2k_cod_params.h"

#include <cstdio>

#include "jpx/j2k_messages.h"

namespace {

// Value pattern of "Corder": the enumerated names stand for 0 to 4.
const char kOrders[] = "(LRCP=0,RLCP=1,RPCL=2,PCRL=3,CPRL=4)";
// Five integers followed by the order enumeration, matching the six fields of a "Porder" record.
const char kPocOrder[] = "IIIII(LRCP=0,RLCP=1,RPCL=2,PCRL=3,CPRL=4)";

}  // namespace

// Component indices are 1 byte for up to 256 components and 2 bytes above that: 256 gives 1 and
// 257 gives 2.
int j2k_component_field_bytes(int components) { return components < 257 ? 1 : 2; }

void j2k_put_component_index(jk_segment_builder& segment, int comp, int components) {
  if (j2k_component_field_bytes(components) == 2) segment.put_word(static_cast<QX_UINT32>(comp));
  else segment.put_byte(static_cast<QX_UINT32>(comp));
}

// The profile counts as 2 when SIZ or its Sprofile is missing, so only an explicit Sprofile of 0
// warns.
void j2k_warn_profile0_tile_marker(j2k_params& params, const char* family) {
  int profile = 2;
  j2k_params* siz = params.find_cluster("SIZ");
  if (!siz || !siz->get("Sprofile", 0, 0, profile)) profile = 2;
  if (profile != 0) return;
  j2k_warning warning;
  warning.write_text("Profile violation detected (code-stream is technically illegal).  ");
  warning.write_text(family);
  warning.write_text(
      " marker segments may only appear in the main header of a Profile-0 "
      "code-stream.  You should set \"Sprofile\" to 1 or 2.  Problem detected in "
      "tile ");
  warning.write_number(params.get_tile_idx());
  warning.write_text(".");
}

// The six attributes registered with J2K_ALL_COMPONENTS are the ones finalize defaults and
// write_marker writes only on the whole-tile object.
cod_params::cod_params() : j2k_params("COD", true, true, false) {
  add_attribute("Cycc", "Colour transform of the first three components.", "B", J2K_ALL_COMPONENTS);
  add_attribute("Clayers", "Number of quality layers.", "I", J2K_ALL_COMPONENTS);
  add_attribute("Cuse_sop", "SOP markers before packets.", "B", J2K_ALL_COMPONENTS);
  add_attribute("Cuse_eph", "EPH markers after packet headers.", "B", J2K_ALL_COMPONENTS);
  add_attribute("Corder", "Progression order.", kOrders, J2K_ALL_COMPONENTS);
  add_attribute("Calign_blk_last", "Code-block partition anchored at the last sample.", "BB",
                J2K_ALL_COMPONENTS);
  add_attribute("Clevels", "Decomposition levels.", "I", 0);
  add_attribute("Creversible", "Reversible path.", "B", 0);
  add_attribute("Ckernels", "Wavelet kernels.", "(W9X7=0,W5X3=1)", 0);
  add_attribute("Cuse_precincts", "Precinct sizes are given.", "B", 0);
  add_attribute("Cprecincts", "Precinct size per resolution, highest resolution first.", "II",
                J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
  add_attribute("Cblk", "Nominal code-block size.", "II", 0);
  add_attribute("Cmodes", "Block-coder mode switches.",
                "[BYPASS=1|RESET=2|RESTART=4|CAUSAL=8|ERTERM=16|SEGMARK=32]", 0);
  add_attribute("Cweight", "Subband weight multiplier.", "F", 0);
  add_attribute("Clev_weights", "Per-level weights.", "F", J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
  add_attribute("Cband_weights", "Per-subband weights.", "F",
                J2K_MULTI_RECORD | J2K_CAN_EXTRAPOLATE);
}

// COD always belongs to the whole tile, so comp is -1. For COC the component index is read from
// the first one or two bytes: with 300 components, bytes 0x01 0x02 give component 258.
bool cod_params::owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) {
  comp = -1;
  if (code == 0xFF52) return true;
  if (code != 0xFF53 || length < 2 || !bytes) return false;
  comp = bytes[0];
  if (j2k_component_field_bytes(num_comps) == 2) comp = (comp << 8) | bytes[1];
  return true;
}

// Only the first tile-part is read. A whole-tile object takes COD and a component object takes a
// COC naming its own component; returning false lets another object take the segment. A const
// QX_BYTE* thrown while reading is reported as a too-small segment.
bool cod_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (tpart_idx != 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  if (comp_idx < 0) {
    if (code != 0xFF52) return false;
    try {
      // Scod bit 0 turns on precincts, bit 1 SOP, bit 2 EPH, bit 3 Calign_blk_last[1] and bit 4
      // Calign_blk_last[0]. So 0x07 turns on precincts, SOP and EPH, and any bit above 0x1F is
      // refused.
      int scod = static_cast<int>(read_big_endian(cursor, end, 1));
      if (scod & ~0x1F)
        j2k_raise_core("Malformed COD marker segment encountered. Invalid \"Scod\" value!");
      set("Cuse_precincts", 0, 0, (scod & 1) != 0);
      set("Cuse_sop", 0, 0, (scod & 2) != 0);
      set("Cuse_eph", 0, 0, (scod & 4) != 0);
      set("Calign_blk_last", 0, 1, (scod & 8) != 0);
      set("Calign_blk_last", 0, 0, (scod & 16) != 0);
      set("Corder", 0, 0, static_cast<int>(read_big_endian(cursor, end, 1)));
      set("Clayers", 0, 0, static_cast<int>(read_big_endian(cursor, end, 2)));
      // The boolean setter refuses a transform byte other than 0 or 1.
      set("Cycc", 0, 0, static_cast<int>(read_big_endian(cursor, end, 1)));
    } catch (const QX_BYTE*) {
      j2k_raise_core("Malformed COD marker segment encountered. Marker segment is too small.");
    }
  } else {
    if (code != 0xFF53) return false;
    try {
      // The component index is 1 or 2 bytes, as j2k_component_field_bytes gives for num_comps.
      int ccoc =
          static_cast<int>(read_big_endian(cursor, end, j2k_component_field_bytes(num_comps)));
      if (ccoc != comp_idx) return false;
      int scoc = static_cast<int>(read_big_endian(cursor, end, 1));
      if (scoc & ~1) j2k_raise_core("Malformed COC marker segment. Invalid \"Scoc\" value!");
      set("Cuse_precincts", 0, 0, scoc == 1);
    } catch (const QX_BYTE*) {
      j2k_raise_core("Malformed COC marker segment encountered. Marker segment is too small.");
    }
  }
  // The warning comes after the header fields are read, so only well-formed tile segments reach
  // it.
  if (tile_idx >= 0) j2k_warn_profile0_tile_marker(*this, "COD/COC");
  try {
    int levels = static_cast<int>(read_big_endian(cursor, end, 1));
    // T.800 allows at most 32 levels, and code-blocks of 4 to 1024 samples a side with no more
    // than 4096 samples; anything else cannot be decoded and is refused here.
    if (levels > 32)
      j2k_raise_core("Malformed COD/COC marker segment encountered. Illegal number of DWT levels.");
    set("Clevels", 0, 0, levels);
    // The first exponent byte goes to Cblk[1] and the second to Cblk[0], each as 2^(byte + 2). So
    // 4 and 4 give 64 by 64, while 5 and 4 sum to 9 and are refused.
    int xcb = static_cast<int>(read_big_endian(cursor, end, 1));
    int ycb = static_cast<int>(read_big_endian(cursor, end, 1));
    if (xcb > 8 || ycb > 8 || xcb + ycb > 8)
      j2k_raise_core("Malformed COD/COC marker segment encountered. Illegal code-block size.");
    set("Cblk", 0, 1, 1 << (xcb + 2));
    set("Cblk", 0, 0, 1 << (ycb + 2));
    set("Cmodes", 0, 0, static_cast<int>(read_big_endian(cursor, end, 1)));
    // Transform 0 is irreversible W9X7 (Ckernels 0), 1 is reversible W5X3, and 2 is irreversible
    // W5X3; any other value is refused.
    int transform = static_cast<int>(read_big_endian(cursor, end, 1));
    if (transform == 0) {
      set("Creversible", 0, 0, false);
      set("Ckernels", 0, 0, 0);
    } else if (transform == 1 || transform == 2) {
      set("Creversible", 0, 0, transform == 1);
      set("Ckernels", 0, 0, 1);
    } else {
      j2k_raise_core("Illegal DWT kernels identifier found in COD/COC marker segment.");
    }
    bool precincts = false;
    get("Cuse_precincts", 0, 0, precincts, false);
    // There is one byte per resolution: levels + 1 bytes, the first stored as record levels and
    // the last as record 0. The high nibble sets dimension 0 and the low nibble dimension 1, so
    // 0x87 gives 256 and 128.
    if (precincts) {
      for (int k = 0; k <= levels; ++k) {
        int ppx = static_cast<int>(read_big_endian(cursor, end, 1));
        set("Cprecincts", levels - k, 0, 1 << (ppx >> 4));
        set("Cprecincts", levels - k, 1, 1 << (ppx & 15));
      }
    }
  } catch (const QX_BYTE*) {
    j2k_raise_core("Malformed COD/COC marker segment encountered. Marker segment is too small.");
  }
  // Bytes left over after the last field make the segment malformed.
  if (cursor != end)
    j2k_raise_bytes_left("Malformed COD/COC marker segment encountered. The final ", end - cursor);
  return true;
}

// Fills every attribute that write_marker later needs and checks layer and level limits.
// Attributes shared by all components are handled only on the whole-tile object.
void cod_params::finalize() {
  int value = 0;
  bool flag = false;
  bool whole_tile = comp_idx < 0;  // attributes common to all components live here only
  if (whole_tile) {
    // value is assigned 1 inside the call, so the limit check below sees the default too.
    if (!get("Clayers", 0, 0, value)) set("Clayers", 0, 0, value = 1);
    if (value > 16384) {
      j2k_raise(J2K_CORE_ERROR,
                {"Illegal number of quality layers, ", j2k_decimal(value).text,
                 ", detected by coding parameter sub-system; legal code-streams may have no more "
                 "than 16384 quality layers."});
    }
    if (!get("Cuse_sop", 0, 0, flag)) set("Cuse_sop", 0, 0, false);
    if (!get("Cuse_eph", 0, 0, flag)) set("Cuse_eph", 0, 0, false);
    if (!get("Corder", 0, 0, value)) set("Corder", 0, 0, 0);
    // If either alignment flag is missing, both are reset to false so the pair stays consistent.
    if (!get("Calign_blk_last", 0, 0, flag) || !get("Calign_blk_last", 0, 1, flag)) {
      set("Calign_blk_last", 0, 0, false);
      set("Calign_blk_last", 0, 1, false);
    }
  }
  // Five DWT levels by default; more than 32 is refused here just as read_marker refuses it.
  if (!get("Clevels", 0, 0, value)) set("Clevels", 0, 0, value = 5);
  if (value > 32) {
    j2k_raise(J2K_CORE_ERROR,
              {"Illegal number of DWT levels, ", j2k_decimal(value).text,
               ", detected by coding parameter sub-system; legal code-streams may have no more "
               "than 32 DWT levels in any given tile-component."});
  }
  // When kernels are not given they follow reversibility: reversible gives 1 (W5X3) and otherwise
  // 0 (W9X7).
  bool reversible = false;
  if (get("Creversible", 0, 0, reversible, false) && !get("Ckernels", 0, 0, value, false))
    set("Ckernels", 0, 0, reversible ? 1 : 0);
  if (!get("Creversible", 0, 0, reversible)) set("Creversible", 0, 0, reversible = false);
  if (!get("Ckernels", 0, 0, value)) set("Ckernels", 0, 0, reversible ? 1 : 0);
  // If either code-block size is missing, both become 64.
  if (!get("Cblk", 0, 0, value) || !get("Cblk", 0, 1, value)) {
    set("Cblk", 0, 0, 64);
    set("Cblk", 0, 1, 64);
  }
  if (!get("Cmodes", 0, 0, value)) set("Cmodes", 0, 0, 0);
  if (whole_tile) {
    if (num_comps < 3) {
      set("Cycc", 0, 0, false);
    } else if (!get("Cycc", 0, 0, flag)) {
      // When Cycc is unset, the transform is turned on only for exactly three components whose
      // Creversible, Sprecision and both Ssampling values all agree with component 0. Four or more
      // components get false.
      bool agree = num_comps == 3;
      j2k_params* siz = find_cluster("SIZ");
      int first[4] = {0, 0, 0, 0};
      for (int c = 0; c < 3 && agree; ++c) {
        j2k_params* object = resolve(tile_idx, c, 0, true);
        int now[4] = {0, 0, 0, 0};
        bool rev = false;
        if (object) object->get("Creversible", 0, 0, rev);
        now[0] = rev ? 1 : 0;
        if (siz) {
          siz->get("Sprecision", c, 0, now[1]);
          siz->get("Ssampling", c, 0, now[2]);
          siz->get("Ssampling", c, 1, now[3]);
        }
        for (int k = 0; k < 4; ++k) {
          if (c == 0) first[k] = now[k];
          else if (now[k] != first[k]) agree = false;
        }
      }
      set("Cycc", 0, 0, agree);
    }
  }
  // Any Cprecincts record forces precinct use on, even over an explicit false.
  if (count_records("Cprecincts") > 0) set("Cuse_precincts", 0, 0, true);
  if (!get("Cuse_precincts", 0, 0, flag)) set("Cuse_precincts", 0, 0, false);
}

// "Porder" takes any number of records, one per progression change.
poc_params::poc_params() : j2k_params("POC", true, false, true) {
  add_attribute("Porder",
                "Progression changes: resolution start, component start, layer end, resolution "
                "end, component end, order.",
                kPocOrder, J2K_MULTI_RECORD);
}

// POC segments are never tied to one component, so comp is always -1.
bool poc_params::owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) {
  comp = -1;
  return code == 0xFF5F;
}

// Each record is 7 bytes with 1-byte component fields and 9 with 2-byte ones. A 14-byte segment
// with 1-byte fields holds 2 records, and a trailing partial record triggers the leftover-bytes
// error.
bool poc_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int) {
  if (code != 0xFF5F) return false;
  int comps = 0;
  j2k_params* siz = find_cluster("SIZ");
  // Without SIZ or Scomponents the count is 0, which selects 1-byte component fields.
  if (!siz || !siz->get("Scomponents", 0, 0, comps)) comps = 0;
  int width = j2k_component_field_bytes(comps);
  QX_INT32 record_size = 5 + 2 * width;
  if (length < record_size)
    j2k_raise_core("Malformed POC marker segment encountered. Marker segment is too small.");
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + length;
  int records = length / record_size;
  for (int r = 0; r < records; ++r) {
    set("Porder", r, 0, static_cast<int>(read_big_endian(cursor, end, 1)));
    set("Porder", r, 1, static_cast<int>(read_big_endian(cursor, end, width)));
    set("Porder", r, 2, static_cast<int>(read_big_endian(cursor, end, 2)));
    set("Porder", r, 3, static_cast<int>(read_big_endian(cursor, end, 1)));
    // Fields arrive as resolution start, component start, layer end, resolution end, component end
    // and order, and are stored as fields 0 to 5 in that order.
    int comp_end = static_cast<int>(read_big_endian(cursor, end, width));
    // In 1-byte form a component end of 0 means 256.
    if (width == 1 && comp_end == 0) comp_end = 256;
    set("Porder", r, 4, comp_end);
    set("Porder", r, 5, static_cast<int>(read_big_endian(cursor, end, 1)));
  }
  if (cursor != end)
    j2k_raise_bytes_left("Malformed POC marker segment encountered. The final ", end - cursor);
  return true;
}

namespace {

// The values of a COD or COC segment, as an object gives them (with inheritance).
struct cod_values {
  bool ycc, sop, eph, align[2], reversible, use_precincts;
  int layers, order, levels, kernels, blk[2], modes;

  // False as soon as any attribute is missing; the && chain stops at the first one.
  bool read(j2k_params* cod) {
    return cod->get("Cycc", 0, 0, ycc) && cod->get("Clayers", 0, 0, layers) &&
           cod->get("Cuse_sop", 0, 0, sop) && cod->get("Cuse_eph", 0, 0, eph) &&
           cod->get("Corder", 0, 0, order) && cod->get("Calign_blk_last", 0, 0, align[0]) &&
           cod->get("Calign_blk_last", 0, 1, align[1]) && cod->get("Clevels", 0, 0, levels) &&
           cod->get("Creversible", 0, 0, reversible) && cod->get("Ckernels", 0, 0, kernels) &&
           cod->get("Cblk", 0, 0, blk[0]) && cod->get("Cblk", 0, 1, blk[1]) &&
           cod->get("Cmodes", 0, 0, modes) && cod->get("Cuse_precincts", 0, 0, use_precincts);
  }
  bool operator==(const cod_values& o) const {
    return ycc == o.ycc && layers == o.layers && sop == o.sop && eph == o.eph && order == o.order &&
           align[0] == o.align[0] && align[1] == o.align[1] && levels == o.levels &&
           reversible == o.reversible && kernels == o.kernels && blk[0] == o.blk[0] &&
           blk[1] == o.blk[1] && modes == o.modes && use_precincts == o.use_precincts;
  }
};

// Compares records 0 to levels in both dimensions. A record present in one object and absent in
// the other counts as a difference.
bool same_precincts(j2k_params* a, j2k_params* b, int levels) {
  for (int r = 0; r <= levels; ++r)
    for (int d = 0; d < 2; ++d) {
      int va = 0, vb = 0;
      bool ha = a->get("Cprecincts", r, d, va), hb = b->get("Cprecincts", r, d, vb);
      if (ha != hb || va != vb) return false;
    }
  return true;
}

// The colour transform needs the first three components to match in depth and reversibility.
void check_colour_transform(j2k_params* cod, int tile) {
  // Each component is resolved through the main COD cluster and its depth is taken from SIZ. A
  // missing COD cluster, object or value also raises the error, so the transform is refused unless
  // all three are shown to agree.
  j2k_params* siz = cod->find_cluster("SIZ");
  j2k_params* main = cod->find_cluster("COD");
  int first_precision = 0;
  bool first_reversible = false, agree = main != nullptr;
  for (int c = 0; c < 3 && agree; ++c) {
    j2k_params* object = main->resolve(tile, c, 0, true);
    int precision = -1;
    bool reversible = false;
    if (!object || !object->get("Creversible", 0, 0, reversible) || !siz ||
        !siz->get("Sprecision", c, 0, precision, true, false))
      agree = false;
    if (c == 0) {
      first_precision = precision;
      first_reversible = reversible;
    } else if (precision != first_precision || reversible != first_reversible) {
      agree = false;
    }
  }
  if (!agree)
    j2k_raise_core(
        "You cannot use a colour transform unless the first 3 image components have identical "
        "bit-depths and are either all reversible or all irreversible.");
}

// SPcod/SPcoc: levels, code-block size, modes, transform and precinct sizes.
void put_coding_style(jk_segment_builder& segment, j2k_params* cod, const cod_values& v) {
  // Mirrors the read order: levels, the exponent of Cblk[1], then the exponent of Cblk[0], each
  // minus 2.
  segment.put_byte(static_cast<QX_UINT32>(v.levels));
  int exponent[2];
  for (int d = 0; d < 2; ++d) {
    exponent[d] = j2k_exact_log2(v.blk[d]);
    if (exponent[d] < 0) j2k_raise_core("Maximum code-block dimensions must be powers of 2!");
  }
  // Both exponents must be at least 2 and sum to at most 12: 64 by 64 (6 + 6) passes, and 128 by
  // 64 (7 + 6) is refused.
  if (exponent[0] < 2 || exponent[1] < 2 || exponent[0] + exponent[1] > 12)
    j2k_raise_core(
        "Maximum code-block dimensions must be no less than 4 and the maximum code-block area "
        "must not exceed 4096 samples!");
  segment.put_byte(static_cast<QX_UINT32>(exponent[1] - 2));
  segment.put_byte(static_cast<QX_UINT32>(exponent[0] - 2));
  segment.put_byte(static_cast<QX_UINT32>(v.modes));
  // Kernels 1 write 1 when reversible and 2 when not; kernels 0 write 0 and must be irreversible.
  if (v.kernels == 1) {
    if (!v.reversible)
      j2k_warn(J2K_CORE_WARNING,
               "The irreversible W5X3 DWT kernels were dropped from FPDAM-1 at the Singapore "
               "meeting in March, 2001.  You can still use them with Zuvori for experimentation "
               "purposes.");
    segment.put_byte(v.reversible ? 1 : 2);
  } else {
    if (v.reversible)
      j2k_raise_core(
          "You must use the W5X3 kernels for reversible compression and either the W5X3 or the "
          "W9X7 kernels for irreversible compression.");
    segment.put_byte(0);
  }
  if (!v.use_precincts) return;
  // Written from record levels down to 0, the same order read_marker stores them in. Each byte is
  // 16 * exponent of dimension 0 + exponent of dimension 1, so 256 by 128 gives 0x87.
  for (int r = v.levels; r >= 0; --r) {
    int exp[2];
    for (int d = 0; d < 2; ++d) {
      int size = 0;
      if (!cod->get("Cprecincts", r, d, size))
        j2k_raise_core("No precinct dimensions supplied for COD/COC!");
      exp[d] = j2k_exact_log2(size);
      if (exp[d] < 0) j2k_raise_core("Precinct dimensions must be exact powers of 2!");
      if (exp[d] > 15) j2k_raise_core("Precinct dimensions may not exceed 2^15!");
    }
    segment.put_byte(static_cast<QX_UINT32>(16 * exp[0] + exp[1]));
  }
}

// One "Porder" record: resolution start and end, component start and end, layer end, order.
void check_poc_record(const int v[6], int max_comps) {
  // v[0] and v[3] bound resolutions, v[1] and v[4] bound components, and v[2] is the layer end.
  // Each upper bound is exclusive and must exceed its lower bound.
  if (v[0] < 0 || v[0] > 32)
    j2k_raise(J2K_CORE_ERROR, {"Illegal lower bound, ", j2k_decimal(v[0]).text,
                               ", for resolution level indices in progression order change "
                               "attribute.  Legal range is from 0 to 32."});
  if (v[3] <= v[0] || v[3] > 33)
    j2k_raise(J2K_CORE_ERROR, {"Illegal upper bound (exclusive), ", j2k_decimal(v[3]).text,
                               ", for resolution level indices in progression order change "
                               "attribute.  Legal range is from the lower bound + 1 to 33."});
  if (v[1] < 0 || v[1] >= max_comps)
    j2k_raise(J2K_CORE_ERROR, {"Illegal lower bound, ", j2k_decimal(v[1]).text,
                               ", for component indices in progression order change attribute.  "
                               "Legal range is from 0 to ",
                               j2k_decimal(max_comps - 1).text, "."});
  if (v[4] <= v[1] || v[4] > max_comps)
    j2k_raise(J2K_CORE_ERROR, {"Illegal upper bound (exclusive), ", j2k_decimal(v[4]).text,
                               ", for component indices in progression order change attribute.  "
                               "Legal range is from the lower bound + 1 to ",
                               j2k_decimal(max_comps).text, "."});
  if (v[2] < 0 || v[2] > 65535)
    j2k_raise(J2K_CORE_ERROR, {"Illegal upper bound (exclusive), ", j2k_decimal(v[2]).text,
                               ", for layer indices in progression order change attribute.  "
                               "Legal range is from 0 to 65535."});
}

}  // namespace

// Writes only for the first tile-part and returns 0 when nothing is written. Every attribute
// cod_values reads must be available, as finalize's defaults make them; otherwise this raises.
int cod_params::write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) {
  if (tpart_idx != 0) return 0;
  cod_values v;
  if (!v.read(this)) j2k_raise_core("Unable to write COD marker segment yet! Some info missing.");
  // When ref holds the same values, and the same precincts if they are used, the segment is left
  // out because it would repeat ref.
  if (ref) {
    cod_values r;
    if (r.read(ref) && r == v && (!v.use_precincts || same_precincts(this, ref, v.levels)))
      return 0;
  }
  // The writer accepts up to 65535 layers, the width of the Clayers field, and up to 32 levels.
  if (v.layers < 0 || v.layers > 65535)
    j2k_raise(J2K_CORE_ERROR,
              {"Illegal number of quality layers, ", j2k_decimal(v.layers).text, "."});
  if (v.levels < 0 || v.levels > 32)
    j2k_raise(J2K_CORE_ERROR, {"Illegal number of DWT levels, ", j2k_decimal(v.levels).text,
                               ". Legal range is 0 to 32!"});
  bool whole_tile = comp_idx < 0;
  if (whole_tile && v.ycc) check_colour_transform(this, tile_idx);
  if (tile_idx >= 0) j2k_warn_profile0_tile_marker(*this, "COD/COC");
  if (whole_tile && (v.align[0] || v.align[1]))
    j2k_warn(J2K_CORE_WARNING,
             "The \"Calign_blk_last\" options are the subject of a proposed ammendment (PDAM) to "
             "JPEG2000, Part 1. Even if the PDAM is unsuccessful, Part 2 of the standard will "
             "support this useful feature.");
  // The whole-tile object writes COD and a component object writes COC.
  jk_segment_builder segment(whole_tile ? 0xFF52 : 0xFF53);
  if (whole_tile) {
    // Same bit layout as read_marker's Scod check: bit 0 precincts, 1 SOP, 2 EPH, 3 align[1], 4
    // align[0].
    segment.put_byte((v.use_precincts ? 1u : 0u) + (v.sop ? 2u : 0u) + (v.eph ? 4u : 0u) +
                     (v.align[1] ? 8u : 0u) + (v.align[0] ? 16u : 0u));
    segment.put_byte(static_cast<QX_UINT32>(v.order));
    segment.put_word(static_cast<QX_UINT32>(v.layers));
    segment.put_byte(v.ycc ? 1 : 0);
  } else {
    j2k_put_component_index(segment, comp_idx, num_comps);
    segment.put_byte(v.use_precincts ? 1 : 0);
  }
  put_coding_style(segment, this, v);
  return segment.finish(out);
}

// Copies the source's attributes while applying component skipping, level discarding,
// transposition and flips. Transposition swaps dimension indices 0 and 1 for alignment,
// code-blocks and precincts.
void cod_params::copy_transformed(j2k_params* source, int skip_components, int discard_levels,
                                  bool transpose, bool vflip, bool hflip) {
  int value = 0;
  bool flag = false;
  float weight = 0.0f;
  if (comp_idx < 0) {
    // Dropping components changes which components come first, so the colour transform is switched
    // off.
    if (skip_components > 0) set("Cycc", 0, 0, false);
    else if (source->get("Cycc", 0, 0, flag, false)) set("Cycc", 0, 0, flag);
    for (const char* name : {"Clayers", "Corder"})
      if (source->get(name, 0, 0, value, false)) set(name, 0, 0, value);
    for (const char* name : {"Cuse_sop", "Cuse_eph"})
      if (source->get(name, 0, 0, flag, false)) set(name, 0, 0, flag);
    // A flip toggles the matching alignment: vflip toggles index 0 and hflip index 1, so a true
    // align[0] under vflip becomes false.
    for (int d = 0; d < 2; ++d)
      if (source->get("Calign_blk_last", 0, transpose ? 1 - d : d, flag, false))
        set("Calign_blk_last", 0, d, flag != (d == 0 ? vflip : hflip));
  }
  // Discarding more levels than the source has is an error; otherwise Clevels shrinks by
  // discard_levels.
  if (source->get("Clevels", 0, 0, value, false)) {
    if (value < discard_levels)
      j2k_raise_core(
          "Attempting to discard too many resolution levels!  Cannot discard more resolution "
          "levels than there are DWT levels.");
    set("Clevels", 0, 0, value - discard_levels);
  }
  for (const char* name : {"Creversible", "Cuse_precincts"})
    if (source->get(name, 0, 0, flag, false)) set(name, 0, 0, flag);
  for (const char* name : {"Ckernels", "Cmodes"})
    if (source->get(name, 0, 0, value, false)) set(name, 0, 0, value);
  for (int d = 0; d < 2; ++d)
    if (source->get("Cblk", 0, transpose ? 1 - d : d, value, false)) set("Cblk", 0, d, value);
  // Precinct records shift down by the discarded count: with 2 discarded, source records 2 and up
  // become 0 and up.
  int first = discard_levels > 0 ? discard_levels : 0;
  for (int r = first; r < source->count_records("Cprecincts"); ++r)
    for (int d = 0; d < 2; ++d)
      if (source->get("Cprecincts", r, transpose ? 1 - d : d, value, false, false))
        set("Cprecincts", r - first, d, value);
  if (source->get("Cweight", 0, 0, weight, false))
    set("Cweight", 0, 0, static_cast<double>(weight));
  for (const char* name : {"Clev_weights", "Cband_weights"})
    for (int r = 0; r < source->count_records(name); ++r)
      if (source->get(name, r, 0, weight, false, false))
        set(name, r, 0, static_cast<double>(weight));
}

// Writes the POC records found for this exact tile, component and tile-part, and returns 0 when
// there are none.
int poc_params::write_marker(jk_marker_output* out, j2k_params* ref, int tpart_idx) {
  j2k_params* object = find_exact(tile_idx, comp_idx, tpart_idx);
  if (!object) return 0;
  int records = object->count_records("Porder");
  if (records <= 0) return 0;
  int values[6];
  // When ref belongs to another tile and has the same records, and this tile has no tile-part-1
  // POC records, nothing is written.
  if (ref && ref->get_tile_idx() != tile_idx) {
    j2k_params* second = find_exact(tile_idx, comp_idx, 1);
    bool equal = (!second || second->count_records("Porder") <= 0) &&
                 ref->count_records("Porder") == records;
    for (int r = 0; r < records && equal; ++r)
      for (int f = 0; f < 6 && equal; ++f) {
        int other = 0;
        equal = object->get("Porder", r, f, values[f], false, false) &&
                ref->get("Porder", r, f, other, false, false) && other == values[f];
      }
    if (equal) return 0;
  }
  int comps = 0;
  j2k_params* siz = find_cluster("SIZ");
  if (!siz || !siz->get("Scomponents", 0, 0, comps)) comps = 0;
  int width = j2k_component_field_bytes(comps);
  // Component bounds are checked against 256 for 1-byte fields and 16384 for 2-byte fields.
  int max_comps = width == 1 ? 256 : 16384;
  jk_segment_builder segment(0xFF5F);
  for (int r = 0; r < records; ++r) {
    for (int f = 0; f < 6; ++f)
      if (!object->get("Porder", r, f, values[f], false, false))
        j2k_raise_core(
            "Information required to write POC marker segment is not currently complete!");
    check_poc_record(values, max_comps);
    segment.put_byte(static_cast<QX_UINT32>(values[0]));
    j2k_put_component_index(segment, values[1], comps);
    segment.put_word(static_cast<QX_UINT32>(values[2]));
    segment.put_byte(static_cast<QX_UINT32>(values[3]));
    // A component end of 256 is written as 0 in 1-byte form, which read_marker turns back into
    // 256.
    j2k_put_component_index(segment, width == 1 && values[4] >= 256 ? 0 : values[4], comps);
    segment.put_byte(static_cast<QX_UINT32>(values[5]));
  }
  return segment.finish(out);
}

// Shifts each complete record's component bounds down by the skipped count, and leaves out
// incomplete records. With 2 skipped, components 1 to 5 become 0 to 3, and an end of 2 becomes 0,
// which takes the branch below.
void poc_params::copy_transformed(j2k_params* source, int skip_components, int, bool, bool, bool) {
  int skip = skip_components > 0 ? skip_components : 0;
  for (int r = 0; r < source->count_records("Porder"); ++r) {
    int v[6];
    bool complete = true;
    for (int f = 0; f < 6; ++f)
      complete = source->get("Porder", r, f, v[f], false, false) && complete;
    if (!complete) continue;
    // The start is clamped at 0 so a record can never begin at a negative component.
    v[1] = v[1] - skip < 0 ? 0 : v[1] - skip;
    v[4] -= skip;
    if (v[4] <= 0) {
      // Nothing of the record is left: keep it, selecting nothing.
      v[4] = 1;
      v[2] = 0;
    }
    for (int f = 0; f < 6; ++f) set("Porder", r, f, v[f]);
  }
}

#include "jpx/j2k_cod_params.h"

#include <cstdio>

#include "jpx/j2k_messages.h"

namespace {

const char kOrders[] = "(LRCP=0,RLCP=1,RPCL=2,PCRL=3,CPRL=4)";
const char kPocOrder[] = "IIIII(LRCP=0,RLCP=1,RPCL=2,PCRL=3,CPRL=4)";

}  // namespace

int j2k_component_field_bytes(int components) { return components < 257 ? 1 : 2; }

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

bool cod_params::owns_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int& comp) {
  comp = -1;
  if (code == 0xFF52) return true;
  if (code != 0xFF53 || length < 2 || !bytes) return false;
  comp = bytes[0];
  if (j2k_component_field_bytes(num_comps) == 2) comp = (comp << 8) | bytes[1];
  return true;
}

bool cod_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int tpart_idx) {
  if (tpart_idx != 0) return false;
  const QX_BYTE* cursor = bytes;
  const QX_BYTE* end = bytes + (length > 0 ? length : 0);
  if (comp_idx < 0) {
    if (code != 0xFF52) return false;
    try {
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
  if (tile_idx >= 0) j2k_warn_profile0_tile_marker(*this, "COD/COC");
  try {
    int levels = static_cast<int>(read_big_endian(cursor, end, 1));
    // T.800 allows at most 32 levels, and code-blocks of 4 to 1024 samples a side with no more
    // than 4096 samples; anything else cannot be decoded and is refused here.
    if (levels > 32)
      j2k_raise_core("Malformed COD/COC marker segment encountered. Illegal number of DWT levels.");
    set("Clevels", 0, 0, levels);
    int xcb = static_cast<int>(read_big_endian(cursor, end, 1));
    int ycb = static_cast<int>(read_big_endian(cursor, end, 1));
    if (xcb > 8 || ycb > 8 || xcb + ycb > 8)
      j2k_raise_core("Malformed COD/COC marker segment encountered. Illegal code-block size.");
    set("Cblk", 0, 1, 1 << (xcb + 2));
    set("Cblk", 0, 0, 1 << (ycb + 2));
    set("Cmodes", 0, 0, static_cast<int>(read_big_endian(cursor, end, 1)));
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
  if (cursor != end)
    j2k_raise_bytes_left("Malformed COD/COC marker segment encountered. The final ", end - cursor);
  return true;
}

void cod_params::finalize() {
  int value = 0;
  bool flag = false;
  bool whole_tile = comp_idx < 0;  // attributes common to all components live here only
  if (whole_tile) {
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
    if (!get("Calign_blk_last", 0, 0, flag) || !get("Calign_blk_last", 0, 1, flag)) {
      set("Calign_blk_last", 0, 0, false);
      set("Calign_blk_last", 0, 1, false);
    }
  }
  if (!get("Clevels", 0, 0, value)) set("Clevels", 0, 0, value = 5);
  if (value > 32) {
    j2k_raise(J2K_CORE_ERROR,
              {"Illegal number of DWT levels, ", j2k_decimal(value).text,
               ", detected by coding parameter sub-system; legal code-streams may have no more "
               "than 32 DWT levels in any given tile-component."});
  }
  bool reversible = false;
  if (get("Creversible", 0, 0, reversible, false) && !get("Ckernels", 0, 0, value, false))
    set("Ckernels", 0, 0, reversible ? 1 : 0);
  if (!get("Creversible", 0, 0, reversible)) set("Creversible", 0, 0, reversible = false);
  if (!get("Ckernels", 0, 0, value)) set("Ckernels", 0, 0, reversible ? 1 : 0);
  if (!get("Cblk", 0, 0, value) || !get("Cblk", 0, 1, value)) {
    set("Cblk", 0, 0, 64);
    set("Cblk", 0, 1, 64);
  }
  if (!get("Cmodes", 0, 0, value)) set("Cmodes", 0, 0, 0);
  if (whole_tile) {
    if (num_comps < 3) {
      set("Cycc", 0, 0, false);
    } else if (!get("Cycc", 0, 0, flag)) {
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
  if (count_records("Cprecincts") > 0) set("Cuse_precincts", 0, 0, true);
  if (!get("Cuse_precincts", 0, 0, flag)) set("Cuse_precincts", 0, 0, false);
}

poc_params::poc_params() : j2k_params("POC", true, false, true) {
  add_attribute("Porder",
                "Progression changes: resolution start, component start, layer end, resolution "
                "end, component end, order.",
                kPocOrder, J2K_MULTI_RECORD);
}

bool poc_params::owns_marker(int code, QX_INT32, const QX_BYTE*, int& comp) {
  comp = -1;
  return code == 0xFF5F;
}

bool poc_params::read_marker(int code, QX_INT32 length, const QX_BYTE* bytes, int) {
  if (code != 0xFF5F) return false;
  int comps = 0;
  j2k_params* siz = find_cluster("SIZ");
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
    int comp_end = static_cast<int>(read_big_endian(cursor, end, width));
    if (width == 1 && comp_end == 0) comp_end = 256;
    set("Porder", r, 4, comp_end);
    set("Porder", r, 5, static_cast<int>(read_big_endian(cursor, end, 1)));
  }
  if (cursor != end)
    j2k_raise_bytes_left("Malformed POC marker segment encountered. The final ", end - cursor);
  return true;
}

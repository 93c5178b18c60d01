// The packet sequence of a tile (T.800 B.12): the five progression orders of COD and the POC
// records of the tile's headers, one packet at a time. A precinct returned stays the candidate
// until its packet has been passed, so each call re-examines where the previous one stopped.

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_stream.h"

namespace {

const QX_INT64 kFar = 0x3FFFFFFFFFFFFFFFLL;  // beyond any canvas; keeps the order

enum { LRCP = 0, RLCP = 1, RPCL = 2, PCRL = 3, CPRL = 4 };

// (value << shift), saturated beyond any canvas.
QX_INT64 far_shift(QX_INT64 value, int shift) {
  if (value > 0 && (shift >= 62 || value > (kFar >> shift))) return kFar;
  if (value < 0 && (shift >= 62 || -value > (kFar >> shift))) return -kFar;
  return value * (static_cast<QX_INT64>(1) << shift);
}

jk_resolution_level* resolution_of(jk_tile* tile, int c, int r) {
  jk_tile_component* tc = tile->comps + c;
  return r <= tc->dwt_levels ? tc->resolutions + r : nullptr;
}

// Packets of the precinct in slot `k` passed so far, or -1 when the sequence passes it over.
int sequenced(const jk_resolution_level* res, QX_INT32 k) {
  jk_precinct_slot slot = res->slots[k];
  if (jk_slot_released(slot)) return -1;
  const jk_precinct_state* p = jk_slot_state(slot);
  if (!p) return 0;
  return p->complete ? -1 : p->packets_sequenced;
}

// Least step, over the component's resolutions, of the precinct grid on the canvas, and where
// that grid starts at or before the tile.
void component_grid(jk_tile* tile, jk_tile_component* tc) {
  QX_INT64 step_y = kFar, step_x = kFar;
  for (int r = 0; r <= tc->dwt_levels; ++r) {
    jk_resolution_level* res = tc->resolutions + r;
    int shift = tc->dwt_levels - r;
    QX_INT64 sy = far_shift(tc->sub_sampling.y, res->precinct_size_log2.y + shift);
    QX_INT64 sx = far_shift(tc->sub_sampling.x, res->precinct_size_log2.x + shift);
    if (sy < step_y) step_y = sy;
    if (sx < step_x) step_x = sx;
  }
  tc->grid_step.y = step_y;
  tc->grid_step.x = step_x;
  QX_INT64 oy = tile->coding_origin.y, ox = tile->coding_origin.x;
  tc->grid_start.y = oy + j2k_floor_div(tile->dims.pos.y - oy, step_y) * step_y;
  tc->grid_start.x = ox + j2k_floor_div(tile->dims.pos.x - ox, step_x) * step_x;
}

// Top-left of precinct `k` of `res` on the canvas.
void precinct_origin(jk_resolution_level* res, QX_INT32 k, QX_INT64& y, QX_INT64& x) {
  jk_tile_component* tc = res->tile_comp;
  int shift = tc->dwt_levels - res->res_level;
  QX_INT64 py = res->precincts.pos.y + k / res->precincts.size.x;
  QX_INT64 px = res->precincts.pos.x + k % res->precincts.size.x;
  y = far_shift(py * tc->sub_sampling.y, res->precinct_size_log2.y + shift) + res->coding_origin.y;
  x = far_shift(px * tc->sub_sampling.x, res->precinct_size_log2.x + shift) + res->coding_origin.x;
}

struct progression {
  int res_start, comp_start, layer_end, res_end, comp_end, order;
};

void spatial_start(jk_tile* tile, jk_sequencer& q) {
  if (q.order == RPCL || q.order == PCRL) {
    if (!q.pow2_sampling)
      j2k_raise_core(
          "Attempting to use a spatially progressive packet sequence where position order "
          "dominates component order. This is illegal when the component sub-sampling factors "
          "are not exact powers of 2!");
    q.step_y = q.step_x = kFar;
    for (int c = q.comp_start; c < q.comp_end; ++c) {
      jk_tile_component* tc = tile->comps + c;
      if (tc->grid_step.y < q.step_y) {
        q.step_y = tc->grid_step.y;
        q.start_y = tc->grid_start.y;
      }
      if (tc->grid_step.x < q.step_x) {
        q.step_x = tc->grid_step.x;
        q.start_x = tc->grid_start.x;
      }
    }
  } else {
    jk_tile_component* tc = tile->comps + q.comp;
    q.step_y = tc->grid_step.y;
    q.step_x = tc->grid_step.x;
    q.start_y = tc->grid_start.y;
    q.start_x = tc->grid_start.x;
  }
  q.pos_y = q.start_y;
  q.pos_x = q.start_x;
  for (int c = 0; c < tile->num_components; ++c)
    for (int r = 0; r <= tile->comps[c].dwt_levels; ++r) tile->comps[c].resolutions[r].seq_next = 0;
}

void begin(jk_tile* tile, jk_sequencer& q, const progression& v) {
  q.order = v.order;
  q.res_start = v.res_start;
  q.comp_start = v.comp_start;
  q.layer_end = v.layer_end < tile->num_layers ? v.layer_end : tile->num_layers;
  q.comp_end = v.comp_end < tile->num_components ? v.comp_end : tile->num_components;
  q.res_end = v.res_end < q.max_dwt_levels + 1 ? v.res_end : q.max_dwt_levels + 1;
  if (q.order < LRCP || q.order > CPRL)
    j2k_raise_core("Illegal progression order found in COD or POC marker segment.");
  q.layer = 0;
  q.res = q.res_start;
  q.comp = q.comp_start;
  q.precinct = 0;
  if (q.order >= RPCL && q.comp_start < q.comp_end) spatial_start(tile, q);
}

// Record `n` of the POC object; false when it has none.
bool poc_record(j2k_params* object, int n, progression& v) {
  int f[6];
  for (int k = 0; k < 6; ++k)
    if (!object->get("Porder", n, k, f[k], false, false)) return false;
  v = progression{f[0], f[1], f[2], f[3], f[4], f[5]};
  return true;
}

bool next_progression(jk_tile* tile, jk_sequencer& q) {
  jk_stream* s = tile->stream;
  progression v;
  if (!q.started) {
    q.started = true;
    j2k_params* poc = s->params->find_cluster("POC");
    j2k_params* object = poc ? poc->resolve(tile->t_num, -1, 0, true) : nullptr;
    if (object && poc_record(object, 0, v)) {
      q.poc = poc;
      if (s->profile == 0 && (v.res_start != 0 || v.comp_start != 0)) {
        j2k_warn(J2K_CORE_WARNING,
                 "Profile violation detected (code-stream is technically illegal).  In a "
                 "Profile-0 code-stream, the first progression record found in the first "
                 "POC marker segment of the main or any tile header may not describe a "
                 "progression which starts from resolution or component indices other than 0.");
        s->profile = 3;
      }
    } else {
      begin(tile, q,
            progression{0, 0, tile->num_layers, q.max_dwt_levels + 1, tile->num_components,
                        tile->order});
      return true;
    }
  }
  if (!q.poc) return false;
  for (;;) {
    // POC segments of a tile-part continue the sequence only once its header has been read.
    if (q.poc_instance > 0 && q.poc_instance >= tile->tparts_read) return false;
    j2k_params* object = q.poc->resolve(tile->t_num, -1, q.poc_instance, true);
    if (!object) return false;
    if (poc_record(object, q.poc_record, v)) {
      q.poc_record++;
      begin(tile, q, v);
      return true;
    }
    if (q.poc_record == 0) return false;
    q.poc_instance++;
    q.poc_record = 0;
  }
}

// LRCP and RLCP: the precinct of the current layer, resolution and component.
bool next_layered(jk_tile* tile, jk_sequencer& q, jk_resolution_level*& out, QX_INT32& k) {
  if (q.comp_start >= q.comp_end || q.res_start >= q.res_end) return false;
  for (;;) {
    if (q.order == LRCP ? q.layer >= q.layer_end : q.res >= q.res_end) return false;
    jk_resolution_level* res =
        q.layer < q.layer_end && q.res < q.res_end ? resolution_of(tile, q.comp, q.res) : nullptr;
    if (res && q.precinct < jk_precinct_count(res)) {
      if (sequenced(res, q.precinct) == q.layer) {
        out = res;
        k = q.precinct;
        return true;
      }
      q.precinct++;
      continue;
    }
    q.precinct = 0;
    if (++q.comp < q.comp_end) continue;
    q.comp = q.comp_start;
    if (q.order == LRCP) {
      if (++q.res < q.res_end) continue;
      q.res = q.res_start;
      ++q.layer;
    } else {
      if (++q.layer < q.layer_end) continue;
      q.layer = 0;
      ++q.res;
    }
  }
}

// The saved next precinct of (c, r) when it starts at the current position.
bool precinct_here(jk_tile* tile, jk_sequencer& q, int c, int r, QX_INT32& k) {
  jk_resolution_level* res = resolution_of(tile, c, r);
  if (!res) return false;
  QX_INT32 count = jk_precinct_count(res);
  while (res->seq_next < count) {
    int done = sequenced(res, res->seq_next);
    if (done < 0 || done >= q.layer_end) {
      res->seq_next++;
      continue;
    }
    QX_INT64 y, x;
    precinct_origin(res, res->seq_next, y, x);
    if ((y < q.start_y || y == q.pos_y) && (x < q.start_x || x == q.pos_x)) {
      k = res->seq_next;
      return true;
    }
    return false;
  }
  return false;
}

// Moves to the next position of the grid; false past the tile's end.
bool next_position(jk_tile* tile, jk_sequencer& q) {
  QX_INT64 end_y = static_cast<QX_INT64>(tile->dims.pos.y) + tile->dims.size.y;
  QX_INT64 end_x = static_cast<QX_INT64>(tile->dims.pos.x) + tile->dims.size.x;
  q.pos_x = q.step_x >= kFar ? kFar : q.pos_x + q.step_x;
  if (q.pos_x < end_x) return true;
  q.pos_x = q.start_x;
  q.pos_y = q.step_y >= kFar ? kFar : q.pos_y + q.step_y;
  return q.pos_y < end_y;
}

// RPCL, PCRL and CPRL: positions in raster order, all layers of a precinct together.
bool next_spatial(jk_tile* tile, jk_sequencer& q, jk_resolution_level*& out, QX_INT32& k) {
  if (q.comp_start >= q.comp_end || q.res_start >= q.res_end) return false;
  for (;;) {
    if (precinct_here(tile, q, q.comp, q.res, k)) {
      out = resolution_of(tile, q.comp, q.res);
      return true;
    }
    // Innermost loop first: component (RPCL), resolution (PCRL, CPRL).
    if (q.order == RPCL) {
      if (++q.comp < q.comp_end) continue;
      q.comp = q.comp_start;
      if (next_position(tile, q)) continue;
      if (++q.res >= q.res_end) return false;
      q.pos_y = q.start_y;
      q.pos_x = q.start_x;
      continue;
    }
    if (++q.res < q.res_end) continue;
    q.res = q.res_start;
    if (q.order == PCRL) {
      if (++q.comp < q.comp_end) continue;
      q.comp = q.comp_start;
      if (!next_position(tile, q)) return false;
      continue;
    }
    if (next_position(tile, q)) continue;
    if (++q.comp >= q.comp_end) return false;
    spatial_start(tile, q);
  }
}

}  // namespace

void jk_sequencer_start(jk_tile* tile) {
  jk_sequencer& q = tile->sequencer;
  q = jk_sequencer();
  q.pow2_sampling = true;
  for (int c = 0; c < tile->num_components; ++c) {
    jk_tile_component* tc = tile->comps + c;
    if (tc->dwt_levels > q.max_dwt_levels) q.max_dwt_levels = tc->dwt_levels;
    if (j2k_exact_log2(tc->sub_sampling.y) < 0 || j2k_exact_log2(tc->sub_sampling.x) < 0)
      q.pow2_sampling = false;
    component_grid(tile, tc);
  }
}

bool jk_sequencer_next(jk_tile* tile, jk_resolution_level*& res, QX_INT32& k) {
  jk_sequencer& q = tile->sequencer;
  while (!q.ended) {
    if (q.started) {
      bool found = q.order >= RPCL ? next_spatial(tile, q, res, k) : next_layered(tile, q, res, k);
      if (found) return true;
    }
    if (!next_progression(tile, q)) q.ended = true;
  }
  return false;
}

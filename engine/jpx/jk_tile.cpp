// Tiles: building a tile's components, resolutions and bands, and their accessors.

#include <cstdint>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_kernels.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_stream.h"

namespace {

// Ceiling on the DWT levels a coding style may name; read_coding_style raises for anything above
// it.
const int kMaxLevels = 32;
// Ceiling on the precincts of one resolution (make_precinct_slots) and the code-blocks of one band
// (build_band); the product is formed in 64 bits before it is compared, so large partitions cannot
// wrap past it.
const QX_INT64 kMaxCells = 1 << 24;  // precincts or code-blocks of one resolution or band

// Region with both ends divided by 2^shift, rounding up (T.800 B-14 and B-15 without offset).
jk_region ceil_shift(const jk_region& r, int shift, int hp_y = 0, int hp_x = 0) {
  // The divisor is 2^shift. A high-pass direction also removes 2^(shift-1) before dividing. For
  // example, [5, 10) with shift 1 and hp 1 gives ceil(4/2) = 2 and ceil(9/2) = 5, so the result is
  // [2, 5).
  QX_INT64 d = static_cast<QX_INT64>(1) << shift;
  QX_INT64 oy = shift > 0 ? (static_cast<QX_INT64>(hp_y) << (shift - 1)) : 0;
  QX_INT64 ox = shift > 0 ? (static_cast<QX_INT64>(hp_x) << (shift - 1)) : 0;
  return jk_ceil_region(r, d, d, oy, ox);
}

// Room for `count` records in `items`, reusing the array of a recycled tile when it is large
// enough; the contents are left to the caller.
template <typename T>
T* reuse_records(T* items, QX_INT64& capacity, QX_INT64 count) {
  // A request that fits, including a count of 0, returns the same array untouched. Old contents
  // are never copied, because callers overwrite every record they use.
  if (count <= capacity) return items;
  if (items) QX_Free(items, 0);
  // Capacity is zeroed before the allocation, so a raise on the next lines leaves no capacity
  // recorded.
  capacity = 0;
  if (count <= 0) return nullptr;
  T* fresh = static_cast<T*>(QX_AllocateArray(static_cast<QX_SIZE>(count), sizeof(T), 0));
  if (!fresh)
    j2k_raise_core(
        "Heap exhausted.  Unable to allocate sufficient memory for code-block state "
        "information.");
  capacity = count;
  return fresh;
}

// Frees the resolutions of a tile-component with their precinct slots, bands and block states.
void free_component(jk_tile_component* tc) {
  // Only the first resolutions_made entries were ever made, so only these are freed; each has its
  // own slot array and a band array of 4, matching the allocation in build_component.
  for (int r = 0; r < tc->resolutions_made; ++r) {
    jk_resolution_level* res = tc->resolutions + r;
    if (res->slots) QX_Free(res->slots, 0);
    if (res->bands) jk_delete_array(res->bands, 4);
  }
  // Resolutions go last, because their slot and band arrays are reached through them.
  if (tc->resolutions) jk_delete_array(tc->resolutions, tc->resolutions_made);
  tc->resolutions = nullptr;
  tc->resolutions_made = 0;
}

// Indices of the cells of a 2^log2 partition anchored at `origin` that meet `r`; empty for an
// empty `r`. Cell i covers [origin + i 2^log2, origin + (i + 1) 2^log2), so i may be -1.
jk_region cells_meeting(const jk_region& r, jk_point log2, jk_point origin) {
  // A default region is the empty one returned for an empty input.
  jk_region out;
  if (r.is_empty()) return out;
  QX_INT64 dy = static_cast<QX_INT64>(1) << log2.y, dx = static_cast<QX_INT64>(1) << log2.x;
  // Positions are taken relative to the anchor in 64 bits so the floor and ceiling divisions act
  // on signed offsets. For example, pos 0, size 10, log2 2 and origin 1 give py = -1, y0 =
  // floor(-1/4) = -1 and y1 = ceil(9/4) = 3, so the cells run from -1 to 2.
  QX_INT64 py = static_cast<QX_INT64>(r.pos.y) - origin.y;
  QX_INT64 px = static_cast<QX_INT64>(r.pos.x) - origin.x;
  QX_INT64 y0 = j2k_floor_div(py, dy), x0 = j2k_floor_div(px, dx);
  QX_INT64 y1 = j2k_ceil_div(py + r.size.y, dy);
  QX_INT64 x1 = j2k_ceil_div(px + r.size.x, dx);
  return jk_region::from_bounds(y0, x0, y1, x1);
}

// Reads one field of a parameter cluster for a single tile: it finds the cluster, resolves its
// object for this tile and component at instance 0, and reads the field. The result is false when
// the cluster, the object or the value is missing, and then `v` keeps the caller's default.
struct param_reader {
  j2k_params* root;
  int tile;
  bool get_int(const char* cluster, int comp, const char* name, int record, int field, int& v,
               bool extend = true) {
    j2k_params* head = root->find_cluster(cluster);
    if (!head) return false;
    j2k_params* object = head->resolve(tile, comp, 0, true);
    return object && object->get(name, record, field, v, true, extend);
  }
  bool get_bool(const char* cluster, int comp, const char* name, bool& v, int field = 0) {
    j2k_params* head = root->find_cluster(cluster);
    if (!head) return false;
    j2k_params* object = head->resolve(tile, comp, 0, true);
    return object && object->get(name, 0, field, v);
  }
  bool get_float(const char* cluster, int comp, const char* name, int record, float& v,
                 bool extend) {
    j2k_params* head = root->find_cluster(cluster);
    if (!head) return false;
    j2k_params* object = head->resolve(tile, comp, 0, true);
    return object && object->get(name, record, 0, v, true, extend);
  }
};

// Fills band `b` of `res`: its samples, its quantization (epsilon, delta, K_max), its code-block
// size limited by the band's share of the precinct, and its code-block partition. Orientation 0 is
// the LL band of resolution 0; 1 is high-pass across, 2 high-pass down, 3 both.
void build_band(jk_resolution_level* res, int b, param_reader& params, int guard, bool derived,
                int rshift, int block_log2_y, int block_log2_x) {
  jk_tile_component* tc = res->tile_comp;
  jk_band* band = res->bands + b;
  band->stream = res->stream;
  band->resolution = res;
  band->orientation = b;
  band->vert_hp = b == 2 || b == 3;
  band->horz_hp = b == 1 || b == 3;
  // Resolution 0 has only its LL band, which is the resolution itself; the other resolutions halve
  // their samples into each band.
  if (res->res_level == 0) {
    band->dims = res->dims;
  } else {
    band->dims = ceil_shift(res->dims, 1, band->vert_hp ? 1 : 0, band->horz_hp ? 1 : 0);
  }
  // This is the quantization record index: 0 for LL, then three per resolution level in band
  // order. For example, resolution 1 has bands 1, 2 and 3 at records 1 to 3, and band 1 of
  // resolution 2 is at record 4.
  int q = res->res_level == 0 ? 0 : b + 3 * (res->res_level - 1);
  if (tc->reversible) {
    int range = 0;
    // Reversible bands take epsilon directly as the range value of their record, and have no step
    // size.
    if (!params.get_int("QCD", tc->comp_idx, "Qabs_ranges", q, 0, range, false))
      j2k_raise_core(
          "Quantization parameters (QCD/QCC) do not provide a value for every subband "
          "of a tile-component.");
    band->epsilon = range;
    band->delta = 0.0f;
  } else {
    float step = 0.0f;
    if (derived) {
      float base = 0.0f;
      if (!params.get_float("QCD", tc->comp_idx, "Qabs_steps", 0, base, false))
        j2k_raise_core(
            "Tile-components which are compressed using the irreversible processing "
            "path must have quantization parameters specified in the QCD/QCC marker "
            "segments, either explicitly, or through the implicit derivation from the "
            "quantization parameters for the LL subband, as explained in the JPEG2000 "
            "standard, ISO/IEC 15444-3.  The present set of code-stream parameters is "
            "not legal.");
      // In derived quantization every band scales the LL step by 2 per level above the lowest.
      // Here shift = levels - dwt_level, which for r > 0 is r - 1. For example, with 5 levels,
      // resolution 3 has dwt_level 3, so shift = 2 and step = 4 times the base.
      int shift = tc->dwt_levels - res->dwt_level;
      step = base;
      for (int k = 0; k < shift; ++k) step *= 2.0f;
    } else if (!params.get_float("QCD", tc->comp_idx, "Qabs_steps", q, step, false)) {
      j2k_raise_core(
          "Quantization parameters (QCD/QCC) do not provide a value for every subband "
          "of a tile-component.");
    }
    // A step that is zero, negative or NaN falls back to a fixed positive step, so that the
    // epsilon loop below and the dequantization get a usable value.
    if (!(step > 0.0f)) step = 0.00390625f;
    int eps = 0;
    // Epsilon counts the doublings needed to bring the step to 1 or above, capped at 64. For
    // example, a step of 0.125 doubles three times (0.25, 0.5, 1.0), so eps = 3; a step of 1 or
    // more gives 0.
    for (float s = step; s < 1.0f && eps < 64; s *= 2.0f) ++eps;
    band->epsilon = eps;
    band->delta = step;
  }
  // This is the magnitude bit-plane count. For example, guard 2 and epsilon 8 give K_max 9, and an
  // Rshift of 5 makes K_max_prime 14. The clamps keep both values at zero or above and keep
  // K_max_prime at or above K_max even for odd inputs.
  band->K_max = guard + band->epsilon - 1;
  band->K_max_prime = band->K_max + rshift;
  if (band->K_max < 0) band->K_max = 0;
  if (band->K_max_prime < band->K_max) band->K_max_prime = band->K_max;
  // Above resolution 0 a band's precinct share is half the resolution's precinct, so its log2 is
  // one less. Code-blocks are clipped to that share. For example, the default precinct 2^15 gives
  // pp 14, so 64-sample blocks fit with 2^8 blocks per precinct side; a precinct of 2^6 gives pp 5
  // and 32-sample blocks.
  int shrink = res->res_level == 0 ? 0 : 1;
  int pp_y = res->precinct_size_log2.y - shrink, pp_x = res->precinct_size_log2.x - shrink;
  band->block_size_log2.y = block_log2_y < pp_y ? block_log2_y : pp_y;
  band->block_size_log2.x = block_log2_x < pp_x ? block_log2_x : pp_x;
  band->blocks_per_precinct_log2.y = pp_y - band->block_size_log2.y;
  band->blocks_per_precinct_log2.x = pp_x - band->block_size_log2.x;
  // The resolution's anchor carries into the band only in low-pass directions: a high-pass
  // band's sample k sits at 2k + 1, so an anchor of 1 lands on band sample 0.
  band->block_origin.y = band->vert_hp ? 0 : res->coding_origin.y;
  // The code-block partition uses the same anchored cells as precincts, so index -1 can appear;
  // block_cell depends on this.
  band->block_origin.x = band->horz_hp ? 0 : res->coding_origin.x;
  band->blocks = cells_meeting(band->dims, band->block_size_log2, band->block_origin);
  // The count is formed in 64 bits and zeroed for an empty partition, because an empty region may
  // still carry sizes.
  QX_INT64 count = static_cast<QX_INT64>(band->blocks.size.y) * band->blocks.size.x;
  if (band->blocks.is_empty()) count = 0;
  if (count > kMaxCells) j2k_raise_core("Too many code-blocks in one subband of a tile-component.");
}

// Raising the profile to 3 also silences the later profile checks, since each of them tests for
// profile 0, 1 or below 2.
void profile_warning(jk_stream* s, const char* text) {
  j2k_warn(J2K_CORE_WARNING, text);
  s->profile = 3;
}

// At most one of the first three warnings can fire per call, because they are chained. Once any
// one fires, the profile becomes 3 and the anchor check at the end no longer applies either.
void block_profile_warnings(jk_stream* s, int cblk_y, int cblk_x, int modes, jk_point origin) {
  if (s->profile == 0 && (cblk_y != cblk_x || (cblk_y != 32 && cblk_y != 64)))
    profile_warning(s,
                    "Profile violation detected (code-stream is technically illegal).  "
                    "Profile-0 code-streams must have nominally square code-block dimensions, "
                    "measuring 32x32 or 64x64.  You should set \"Sprofile\" to 1 or 2.");
  else if (s->profile == 0 && (modes & (J2K_MODE_BYPASS | J2K_MODE_RESET | J2K_MODE_CAUSAL)))
    profile_warning(s,
                    "Profile violation detected (code-stream is technically illegal).  "
                    "Profile-0 code-streams may not use the BYPASS, RESET or CAUSAL block coder "
                    "mode switches.  You should set \"Sprofile\" to 1 or 2.");
  else if (s->profile == 1 && (cblk_y > 64 || cblk_x > 64))
    profile_warning(s,
                    "Profile violation detected (code-stream is technically illegal).  "
                    "Profile-1 code-streams may not have code-block dimensions larger than 64.  "
                    "You should set \"Sprofile\" to 2.");
  if (s->profile <= 1 && (origin.y != 0 || origin.x != 0))
    profile_warning(s,
                    "Profile violation detected (code-stream is technically illegal).  "
                    "Profile-0 and Profile-1 code-streams must have their coding origin (anchor "
                    "point) set to 0.  A non-zero coding origin might be permitted in "
                    "unrestricted Part 1 code-streams, or it may end up being legal only in "
                    "JPEG2000 Part 2.");
}

// Lowest-resolution limits of profiles 0 and 1, for components 0 to 3.
void resolution_profile_warnings(jk_stream* s, jk_tile_component* tc, jk_resolution_level* res) {
  if (s->profile > 1) return;
  // Only the lowest resolution of components 0 to 3 is measured, in canvas samples. For example,
  // 40 rows with sub-sampling 4 make 160, which is over 128 and warns.
  if (res->res_level == 0 && tc->comp_idx < 4 &&
      (static_cast<QX_INT64>(res->dims.size.y) * tc->sub_sampling.y > 128 ||
       static_cast<QX_INT64>(res->dims.size.x) * tc->sub_sampling.x > 128)) {
    profile_warning(s,
                    "Profile violation detected (code-stream is technically illegal).  Profile-0 "
                    "and Profile-1 code-streams must have sufficient DWT levels to permit "
                    "extraction of a low resolution image which is no larger than 128x128.   Try "
                    "setting a larger value for \"Clevels\" or else set \"Sprofile\" to 2.");
  } else if (s->profile == 0 && res->dims.size.y <= 128 && res->dims.size.x <= 128 &&
             static_cast<QX_INT64>(res->precincts.size.y) * res->precincts.size.x > 1) {
    profile_warning(s,
                    "Profile violation detected (code-stream is technically illegal).  Profile-0 "
                    "code-streams may have multiple precincts only in those tile-component "
                    "resolutions whose dimensions are greater than 128x128.");
  }
}

// Reads and checks the tile-component's coding style; returns whether it names precinct sizes.
bool read_coding_style(jk_tile* tile, jk_tile_component* tc, param_reader& params) {
  jk_stream* s = tile->stream;
  int c = tc->comp_idx;
  // These are the defaults when a field is absent: 64x64 blocks, reversible, kernel id 1, no mode
  // switches, no explicit precincts. Only Clevels is mandatory.
  int levels = 0, kernels = 1, cblk_y = 64, cblk_x = 64, modes = 0;
  bool reversible = true, use_precincts = false;
  if (!params.get_int("COD", c, "Clevels", 0, 0, levels))
    j2k_raise_core("Code-stream has no coding style (COD marker segment) for a tile-component.");
  params.get_bool("COD", c, "Creversible", reversible);
  params.get_int("COD", c, "Ckernels", 0, 0, kernels);
  params.get_bool("COD", c, "Cuse_precincts", use_precincts);
  params.get_int("COD", c, "Cblk", 0, 0, cblk_y);
  params.get_int("COD", c, "Cblk", 0, 1, cblk_x);
  params.get_int("COD", c, "Cmodes", 0, 0, modes);
  // An exact log2 is negative for a size that is not a power of 2, so the range test below also
  // rejects such sizes.
  int log_y = j2k_exact_log2(cblk_y), log_x = j2k_exact_log2(cblk_x);
  // T.800 limits: each dimension 4 to 1024 and at most 4096 samples.
  if (levels < 0 || levels > kMaxLevels)
    j2k_raise_core("Illegal number of DWT levels: at most 32 are allowed.");
  // For example, 64x64 gives 6 + 6 = 12 and passes; 128x64 gives 13 and raises; 2048x2 fails on
  // both ends.
  if (log_y < 2 || log_x < 2 || log_y > 10 || log_x > 10 || log_y + log_x > 12)
    j2k_raise_core(
        "Illegal code-block dimensions: each must be a power of 2 from 4 to 1024, with "
        "no more than 4096 samples in a block.");
  tc->dwt_levels = levels;
  tc->reversible = reversible;
  tc->kernel_id = kernels;
  if (reversible && kernels != 1)
    j2k_raise_core("The W9X7 kernel may not be used for reversible compression!");
  j2k_kernels kernel(kernels, reversible);
  int half = 0;
  // The synthesis half-lengths of both filters are saved here; jk_support_span uses them to widen
  // regions by the reach of the filter.
  kernel.get_impulse_response(J2K_LOW_SYNTHESIS, half);
  tc->low_support = half;
  kernel.get_impulse_response(J2K_HIGH_SYNTHESIS, half);
  tc->high_support = half;
  tc->block_size.y = cblk_y;
  tc->block_size.x = cblk_x;
  tc->modes = modes;
  block_profile_warnings(s, cblk_y, cblk_x, modes, tile->coding_origin);
  // Extra internal bits: 5 for reversible components 0 to 2 under the colour transform, 4 for
  // other reversible components, and 7 for irreversible ones. jk_build_tile sets 5 again for the
  // reversible transform components once the transform is checked.
  tc->extra_bits = reversible ? (tile->use_ycc && c < 3 ? 5 : 4) : 7;
  // This keeps the fewest DWT levels across every component built so far in the code-stream.
  if (levels < s->min_dwt_levels) s->min_dwt_levels = levels;
  return use_precincts;
}

// Quantization guard bits, whether step sizes derive from the LL band's, and the region-of-
// interest shift of the tile-component.
void read_quantization_style(jk_stream* s, int c, param_reader& params, int& guard, bool& derived,
                             int& rshift) {
  // These are the defaults when QCD, QCC or RGN leave a field out: one guard bit, explicit steps,
  // and no region-of-interest shift.
  guard = 1;
  rshift = 0;
  derived = false;
  params.get_int("QCD", c, "Qguard", 0, 0, guard);
  params.get_bool("QCD", c, "Qderived", derived);
  params.get_int("RGN", c, "Rshift", 0, 0, rshift);
  // A negative shift is treated as none, so K_max_prime never drops below K_max on its account.
  if (rshift < 0) rshift = 0;
  if (rshift > 37 && s->profile < 2) {
    j2k_warn(J2K_CORE_WARNING,
             "Profile violation detected (code-stream is technically illegal).  "
             "The \"Rshift\" attribute may not exceed 37, except in Profile-2 "
             "(the unrestricted profile).");
    s->profile = 3;
  }
}

// Log2 of the precinct size of resolution r: the largest possible unless the coding style
// names sizes.
jk_point read_precinct_size_log2(param_reader& params, int c, int levels, int r,
                                 bool use_precincts) {
  jk_point log2;
  // 15 is the largest precinct log2, used as the default when no sizes are named; a partition that
  // large usually leaves a single precinct.
  log2.y = log2.x = 15;
  if (use_precincts) {
    int size_y = 0, size_x = 0;
    // Records run from the highest resolution down: record levels - r. For example, with 5 levels,
    // resolution 5 reads record 0 and resolution 0 reads record 5.
    if (!params.get_int("COD", c, "Cprecincts", levels - r, 0, size_y) ||
        !params.get_int("COD", c, "Cprecincts", levels - r, 1, size_x))
      j2k_raise_core(
          "Coding partitions (namely, code-block and precinct partitions) must have "
          "exact power-of-2 dimensions!");
    log2.y = j2k_exact_log2(size_y);
    log2.x = j2k_exact_log2(size_x);
    if (log2.y < 0 || log2.x < 0)
      j2k_raise_core(
          "Coding partitions (namely, code-block and precinct partitions) must have "
          "exact power-of-2 dimensions!");
  }
  // Resolutions above 0 halve their precincts into bands (build_band subtracts 1), so a log2 of 0
  // there would leave bands a negative share.
  if (r > 0 && (log2.y < 1 || log2.x < 1))
    j2k_raise_core(
        "Precinct partition dimensions must be >= 2 in all but the lowest resolution "
        "level!");
  return log2;
}

// One empty slot for each precinct of the resolution.
void make_precinct_slots(jk_resolution_level* res) {
  // The slot count is computed in 64 bits; an empty partition counts 0 even if sizes are set.
  QX_INT64 count = res->precincts.is_empty()
                       ? 0
                       : static_cast<QX_INT64>(res->precincts.size.y) * res->precincts.size.x;
  if (count > kMaxCells)
    j2k_raise_core("Too many precincts in one resolution of a tile-component.");
  // With no precincts nothing is allocated or cleared; readers go through jk_precinct_count, which
  // is 0 in that case, so any older slot array is never read.
  if (count > 0) {
    res->slots = reuse_records(res->slots, res->slot_capacity, count);
    // A zero slot means no precinct state yet; the sequencer counts such a precinct as having
    // passed 0 packets.
    for (QX_INT64 k = 0; k < count; ++k) res->slots[k] = 0;
  }
}

void build_component(jk_tile* tile, int c, param_reader& params) {
  jk_stream* s = tile->stream;
  jk_tile_component* tc = tile->comps + c;
  tc->stream = s;
  tc->tile = tile;
  tc->comp_idx = c;
  tc->sub_sampling = s->sub_sampling[c];
  tc->precision = s->precision[c];
  // The tile's samples on this component's grid are the canvas tile divided by the sub-sampling,
  // rounded up at both ends.
  tc->dims = jk_ceil_region(tile->dims, tc->sub_sampling.y, tc->sub_sampling.x);
  bool use_precincts = read_coding_style(tile, tc, params);
  int levels = tc->dwt_levels;
  int log_y = j2k_exact_log2(tc->block_size.y), log_x = j2k_exact_log2(tc->block_size.x);
  int guard, rshift;
  bool derived;
  read_quantization_style(s, c, params, guard, derived, rshift);

  // A recycled tile reuses the resolution array, with its slots and bands, when the level count is
  // unchanged; only a different count frees it and makes a new one.
  if (tc->resolutions_made != levels + 1) {
    free_component(tc);
    tc->resolutions = jk_new_array<jk_resolution_level>(levels + 1);
    tc->resolutions_made = levels + 1;
  }
  // This walks from the full resolution down. Each resolution is the component region divided by
  // 2^(levels - r). For example, with 3 levels, dwt_level is 1, 2, 3 for r = 3, 2, 1, and
  // resolution 0 also takes 3.
  for (int r = levels; r >= 0; --r) {
    jk_resolution_level* res = tc->resolutions + r;
    res->stream = s;
    res->tile_comp = tc;
    res->res_level = r;
    res->dwt_level = r == 0 ? levels : levels - r + 1;
    res->dims = ceil_shift(tc->dims, levels - r);
    res->precinct_size_log2 = read_precinct_size_log2(params, c, levels, r, use_precincts);
    // All resolutions share the tile's anchor; precinct indices can therefore start at -1 when it
    // is 1.
    res->coding_origin = tile->coding_origin;
    res->precincts = cells_meeting(res->dims, res->precinct_size_log2, res->coding_origin);
    resolution_profile_warnings(s, tc, res);
    make_precinct_slots(res);
    res->first_band = r == 0 ? 0 : 1;
    res->last_band = r == 0 ? 0 : 3;
    // Four bands are made once and kept for every later build; resolution 0 uses only band 0.
    if (!res->bands) res->bands = jk_new_array<jk_band>(4);
    for (int b = res->first_band; b <= res->last_band; ++b)
      build_band(res, b, params, guard, derived, rshift, log_y, log_x);
    res->max_records = jk_max_records(res);
    // The spatial orders of the packet sequencer scan precincts from seq_next, so a rebuilt
    // resolution starts its scan afresh.
    res->seq_next = 0;
  }
  // Only a built component has resolutions that regions, precinct scans and clean-up may touch.
  tc->built = true;
  s->components_built++;
}

// Packets that the tile must pass before nothing of interest is left in it.
void count_packets_of_interest(jk_tile* tile) {
  // Only apparent components and resolutions up to apparent_levels count; every layer up to
  // max_layers counts. For example, 2 components with 3 precincts of interest each and 4 layers
  // expect 24 packets.
  QX_INT64 precincts = 0;
  for (int c = tile->first_apparent; c < tile->first_apparent + tile->num_apparent; ++c) {
    jk_tile_component* tc = tile->comps + c;
    for (int r = 0; r <= tc->dwt_levels && r <= tc->apparent_levels; ++r) {
      const jk_region& p = tc->resolutions[r].precincts_of_interest;
      if (!p.is_empty()) precincts += static_cast<QX_INT64>(p.size.y) * p.size.x;
    }
  }
  tile->packets_expected = precincts * tile->max_layers;
}

// The smallest region holding both (an empty one holds nothing).
jk_region bounding_union(const jk_region& a, const jk_region& b) {
  // An empty side is ignored; otherwise the result spans from the smaller start to the larger end
  // in both directions, in 64 bits.
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  QX_INT64 y0 = a.pos.y < b.pos.y ? a.pos.y : b.pos.y;
  QX_INT64 x0 = a.pos.x < b.pos.x ? a.pos.x : b.pos.x;
  QX_INT64 y1 = static_cast<QX_INT64>(a.pos.y) + a.size.y;
  QX_INT64 x1 = static_cast<QX_INT64>(a.pos.x) + a.size.x;
  QX_INT64 by1 = static_cast<QX_INT64>(b.pos.y) + b.size.y;
  QX_INT64 bx1 = static_cast<QX_INT64>(b.pos.x) + b.size.x;
  if (by1 > y1) y1 = by1;
  if (bx1 > x1) x1 = bx1;
  return jk_region::from_bounds(y0, x0, y1, x1);
}

// Band regions of resolution `res` from its own region, their code-blocks, and the precincts
// holding any of them: the samples the synthesis reads, never more.
void set_band_regions(jk_resolution_level* res, bool kept) {
  jk_tile_component* tc = res->tile_comp;
  jk_region needed;  // on the resolution grid
  for (int b = res->first_band; b <= res->last_band; ++b) {
    jk_band* band = res->bands + b;
    int hp_y = band->vert_hp ? 1 : 0, hp_x = band->horz_hp ? 1 : 0;
    // Above resolution 0 the band keeps what synthesis of the resolution's region reads from it,
    // clipped to the band's samples.
    band->region = res->res_level == 0 ? res->region
                                       : jk_support_region(res->region, tc, hp_y, hp_x, band->dims);
    // Valid blocks are the code-blocks touching the band region, limited to those the band has.
    band->valid_blocks = jk_intersect(
        cells_meeting(band->region, band->block_size_log2, band->block_origin), band->blocks);
    if (band->region.is_empty()) continue;
    // The band region is mapped back to resolution positions: sample k sits at 2k + hp, and n
    // samples span 2n - 1 positions. For example, band region [3, 6) with hp 1 gives [7, 12).
    jk_region back = band->region;
    if (res->res_level > 0) {
      back.pos.y = static_cast<QX_INT32>(2 * static_cast<QX_INT64>(back.pos.y) + hp_y);
      back.pos.x = static_cast<QX_INT32>(2 * static_cast<QX_INT64>(back.pos.x) + hp_x);
      back.size.y = 2 * back.size.y - 1;
      back.size.x = 2 * back.size.x - 1;
    }
    needed = bounding_union(needed, back);
  }
  // The result is cleared first, so a discarded resolution, or one no band needs, asks for no
  // packets.
  res->precincts_of_interest = jk_region();
  if (kept && !needed.is_empty())
    res->precincts_of_interest = jk_intersect(
        cells_meeting(needed, res->precinct_size_log2, res->coding_origin), res->precincts);
}

// Region of interest of a built tile-component and everything below it, from the tile's: each
// resolution keeps what the synthesis of the one above reads of it, so that the samples of the
// region come out as they would from the whole tile.
void set_component_regions(jk_tile* tile, jk_tile_component* tc) {
  // The tile's region is taken to this component's grid, and levels beyond the discard count drop
  // out. apparent_levels can be negative, which keeps no resolution.
  tc->region = jk_ceil_region(tile->region, tc->sub_sampling.y, tc->sub_sampling.x);
  tc->apparent_levels = tc->dwt_levels - tile->stream->discard_levels;
  jk_region current = tc->region;
  for (int r = tc->dwt_levels; r >= 0; --r) {
    jk_resolution_level* res = tc->resolutions + r;
    bool kept = r <= tc->apparent_levels;
    // Each resolution keeps only what lies inside its own samples of the region handed down from
    // the one above.
    res->region = jk_intersect(res->dims, current);
    set_band_regions(res, kept);
    if (r == 0) break;
    // A discarded level is never synthesised: the next one is its region halved.
    current = kept ? jk_support_region(res->region, tc, 0, 0, tc->resolutions[r - 1].dims)
                   : ceil_shift(res->region, 1);
  }
}

// Region of interest of the tile and of its built components, from the code-stream's region.
void set_regions(jk_tile* tile) {
  jk_stream* s = tile->stream;
  tile->first_apparent = s->first_comp;
  tile->num_apparent = s->num_apparent_comps;
  // Packets of interest stop at the fewer of the tile's layers and the code-stream's layer limit.
  tile->max_layers = tile->num_layers < s->max_layers ? tile->num_layers : s->max_layers;
  tile->region = jk_intersect(tile->dims, s->region);
  // Components not built yet get their regions later, when access_component builds them.
  for (int c = 0; c < tile->num_components; ++c)
    if (tile->comps[c].built) set_component_regions(tile, tile->comps + c);
  // A tile without data passes no packet.
  if (!tile->without_data) count_packets_of_interest(tile);
}

}  // namespace

void jk_build_tile(jk_tile* tile) {
  jk_stream* s = tile->stream;
  // These are tile-wide parameters, read with component -1; any field that is missing keeps its
  // default.
  param_reader params{s->params, tile->t_num};
  int layers = 1;
  params.get_bool("COD", -1, "Cuse_sop", tile->use_sop);
  params.get_bool("COD", -1, "Cuse_eph", tile->use_eph);
  params.get_bool("COD", -1, "Cycc", tile->use_ycc);
  params.get_int("COD", -1, "Clayers", 0, 0, layers);
  params.get_int("COD", -1, "Corder", 0, 0, tile->order);
  bool align_y = false, align_x = false;
  params.get_bool("COD", -1, "Calign_blk_last", align_y, 0);
  params.get_bool("COD", -1, "Calign_blk_last", align_x, 1);
  // An aligned partition is anchored at 1 instead of 0 in that direction; every resolution and
  // band takes this anchor.
  tile->coding_origin.y = align_y ? 1 : 0;
  tile->coding_origin.x = align_x ? 1 : 0;
  if (layers < 1 || layers > 65535) j2k_raise_core("Illegal number of quality layers.");
  tile->num_layers = layers;
  if (layers > s->max_tile_layers) s->max_tile_layers = layers;
  tile->num_components = s->num_components;
  // A recycled tile keeps its component array; every entry is marked unbuilt so build_component
  // rewrites the ones used.
  if (!tile->comps) tile->comps = jk_new_array<jk_tile_component>(s->num_components);
  for (int c = 0; c < s->num_components; ++c) tile->comps[c].built = false;
  // Tiles without tile-parts share the main header's parameters: once one has been built whole
  // (checking them and counting their levels), the others build only the components accessed,
  // and those of the colour transform, which is checked here.
  if (tile->without_data && !s->data_less_tile_built) {
    s->data_less_tile_built = true;
    tile->without_data = false;
  }
  // Built now: every component of a tile with data; otherwise only the three colour-transform
  // components, or none. The rest wait for access_component.
  int eager = tile->without_data ? (tile->use_ycc ? 3 : 0) : s->num_components;
  for (int c = 0; c < eager && c < s->num_components; ++c) build_component(tile, c, params);
  if (tile->use_ycc) {
    // The transform needs at least three components, with 0 to 2 alike in reversibility and
    // sub-sampling; each is compared to component 0.
    bool ok = s->num_components >= 3;
    for (int c = 1; ok && c < 3; ++c) {
      ok = tile->comps[c].reversible == tile->comps[0].reversible &&
           tile->comps[c].sub_sampling.y == tile->comps[0].sub_sampling.y &&
           tile->comps[c].sub_sampling.x == tile->comps[0].sub_sampling.x;
    }
    if (!ok)
      j2k_raise_core(
          "Illegal colour transform specified when image has insufficient or "
          "incompatible colour components.");
    // Reversible transform components carry 5 extra bits, which also covers components whose bit
    // count was read without the transform flag.
    for (int c = 0; c < 3; ++c)
      if (tile->comps[c].reversible) tile->comps[c].extra_bits = 5;
  }
  // Regions come last: they need the bands, support lengths and discard levels of every built
  // component.
  set_regions(tile);
}

jk_region jk_tile_cell(jk_stream* s, int row, int column) {
  jk_region cell;
  // This is the cell of the tile grid, computed in 64 bits before narrowing. For example, row 2
  // with tile height 512 and origin 100 starts at 1124, and the image clips the result.
  cell.pos.y =
      static_cast<QX_INT32>(static_cast<QX_INT64>(row) * s->tile_size.y + s->tile_origin.y);
  cell.pos.x =
      static_cast<QX_INT32>(static_cast<QX_INT64>(column) * s->tile_size.x + s->tile_origin.x);
  cell.size = s->tile_size;
  return jk_intersect(cell, s->image);
}

void jk_support_span(QX_INT64 pos, QX_INT64 end, int half, int hp, QX_INT64 dims_first,
                     QX_INT64 dims_stop, QX_INT64& first, QX_INT64& stop) {
  // Low samples k sit at 2k, high ones at 2k + 1; each reaches `half` samples either way.
  first = j2k_floor_div(pos - half - hp + 1, 2);
  // For example, half 2, hp 0 and samples [4, 8) give first = floor(3/2) = 1 and stop =
  // floor(11/2) = 5, so low samples 1 to 4 are read.
  stop = j2k_floor_div(end + half - hp + 1, 2);
  // Clipping can leave stop <= first; callers treat that as an empty span.
  if (first < dims_first) first = dims_first;
  if (stop > dims_stop) stop = dims_stop;
}

jk_region jk_support_region(const jk_region& r, const jk_tile_component* tc, int hp_y, int hp_x,
                            const jk_region& dims) {
  jk_region out;
  if (r.is_empty()) return out;
  QX_INT64 y0, y1, x0, x1;
  jk_support_span(r.pos.y, static_cast<QX_INT64>(r.pos.y) + r.size.y,
                  hp_y ? tc->high_support : tc->low_support, hp_y, dims.pos.y,
                  static_cast<QX_INT64>(dims.pos.y) + dims.size.y, y0, y1);
  jk_support_span(r.pos.x, static_cast<QX_INT64>(r.pos.x) + r.size.x,
                  hp_x ? tc->high_support : tc->low_support, hp_x, dims.pos.x,
                  static_cast<QX_INT64>(dims.pos.x) + dims.size.x, x0, x1);
  // Support clipped entirely away on either axis returns the empty region rather than a negative
  // size.
  if (y1 <= y0 || x1 <= x0) return out;
  return jk_region::from_bounds(y0, x0, y1, x1);
}

// Frees what the tile's tile-parts brought: packed headers and PLT lengths.
void free_tile_part_state(jk_tile* tile) {
  // These are the tile-part data: the packed headers and the PLT reader. Both pointers are nulled,
  // so a recycled tile starts without them and a second call does nothing.
  if (tile->pph) delete tile->pph;
  tile->pph = nullptr;
  // This matches the single-record allocation made in create_tile.
  if (tile->plt) jk_delete_array(tile->plt, 1);
  tile->plt = nullptr;
}

void jk_free_tile(jk_tile* tile) {
  if (!tile) return;
  // Precinct states are released before the components go, because their slots live in the
  // resolutions.
  jk_clear_precincts(tile);
  free_tile_part_state(tile);
  for (int c = 0; tile->comps && c < tile->num_components; ++c) free_component(tile->comps + c);
  if (tile->comps) jk_delete_array(tile->comps, tile->num_components);
  // The tile came from jk_new_array with a count of 1, so it is freed the same way.
  jk_delete_array(tile, 1);
}

void jk_clear_precincts(jk_tile* tile) {
  // Only built components are visited; their resolutions_made bounds the loop, whatever dwt_levels
  // now holds.
  for (int c = 0; tile->comps && c < tile->num_components; ++c) {
    jk_tile_component* tc = tile->comps + c;
    for (int r = 0; tc->built && r < tc->resolutions_made; ++r) {
      jk_resolution_level* res = tc->resolutions + r;
      if (!res->slots) continue;
      QX_INT32 count = jk_precinct_count(res);
      for (QX_INT32 k = 0; k < count; ++k) {
        if (jk_precinct_state* p = jk_slot_state(res->slots[k])) jk_release_precinct(p);
        // Each slot is zeroed as it is released, so a tile kept for reuse starts with empty
        // precincts.
        res->slots[k] = 0;
      }
    }
  }
}

void jk_stream::destroy_tile(jk_tile* tile) { jk_free_tile(tile); }

jk_tile* jk_stream::create_tile(int row, int column) {
  // Refs are stored row-major, one per tile of the grid.
  jk_tile_ref& ref = tile_refs[row * tiles_x + column];
  jk_region dims = jk_tile_cell(this, row, column);
  // A tile outside the region of interest is marked discarded and never built; the caller gets
  // null.
  if (!dims.intersects(region)) {
    ref.discarded = true;
    return nullptr;
  }
  // The free list holds tiles released with the main header's parameters; the first one is taken
  // if any.
  jk_tile* tile = free_tiles;
  const bool recycled = tile != nullptr;
  if (recycled) {
    // A recycled tile keeps its components, resolutions and bands; the build below resizes
    // what the new position changes.
    free_tiles = tile->next_free;
    jk_tile_component* comps = tile->comps;
    int num_components = tile->num_components;  // of `comps`, for freeing them on any error
    *tile = jk_tile();
    tile->comps = comps;
    tile->num_components = num_components;
  } else {
    tile = jk_new_array<jk_tile>(1);
  }
  ref.tile = tile;  // the code-stream frees it, should anything below fail
  // PLT lengths serve a tile on a new object only, where the source can seek.
  if (!recycled && input->can_seek()) tile->plt = jk_new_array<jk_plt_reader>(1);
  tile->stream = this;
  tile->t_num = row * tiles_x + column;
  tile->row = row;
  tile->column = column;
  tile->dims = dims;
  // Tile-part reading starts from the first known address of this tile, if the ref list has one.
  tile->next_tpart = ref.tpart_head;
  // The first tile-part header, which makes the tile active, or none: a tile without data.
  bool header_read = read_tile_part_header(tile);
  // No tile-part read means a tile without data; jk_build_tile may still build it whole when it is
  // the first such tile.
  tile->without_data = tile->tparts_read == 0;
  tile->finished = false;
  jk_build_tile(tile);
  jk_start_packets(tile);
  // With no tile-part header there is nothing to read, so its precincts are completed at once.
  if (!header_read) finish_reading(tile);
  return tile;
}

void jk_stream::release_tile(jk_tile* tile) {
  // The ref stops pointing here, so the tile is never looked up again; it becomes discarded.
  jk_tile_ref& ref = tile_refs[tile->t_num];
  ref.tile = nullptr;
  ref.discarded = true;
  if (active_tile == tile) active_tile = nullptr;
  // Only a tile whose parameters are the main header's can serve another tile as it stands.
  if (!params->check_typical_tile(tile->t_num)) {
    // Nothing reads its tile-part headers' parameters again: its later tile-parts are passed over.
    params->delete_tile_objects(tile->t_num);
    // Freed outright, since its components hold parameters of its own tile-part headers.
    jk_free_tile(tile);
    return;
  }
  // A typical tile keeps its component structure for reuse; only precincts and tile-part data go
  // before it joins the free list.
  jk_clear_precincts(tile);
  free_tile_part_state(tile);
  tile->next_free = free_tiles;
  free_tiles = tile;
}

void jk_tile::close_tile() {
  // A second call does nothing, so the open-tile count drops once per tile.
  if (!is_open) return;
  is_open = false;
  stream->num_open_tiles--;
  // No code-block of it will be opened again: its precincts keep only what later reading needs.
  jk_for_each_precinct(this, [](jk_precinct_state* p) {
    // Parked precincts are passed over; every other precinct is closed.
    if (!p->parked) jk_close_precinct(p);
  });
  is_closed = true;
  // Unfinished, it stays until its remaining tile-parts are met (and passed over) or the
  // code-stream is destroyed.
  if (finished) stream->release_tile(this);
}

// The colour transform applies only when components 0 to 2 are all apparent.
bool jk_tile::get_ycc() { return use_ycc && first_apparent == 0 && num_apparent >= 3; }

jk_tile_component* jk_tile::access_component(int c) {
  // `c` counts from the first apparent component; for example, with first_comp 2, index 0 is
  // component 2.
  if (c < 0 || c >= num_apparent)
    j2k_raise_core("Attempting to access a non-existent tile-component.");
  jk_tile_component* tc = comps + first_apparent + c;
  // A component is built on first access, and its regions are set from the tile's right away.
  if (!tc->built) {
    param_reader params{stream->params, t_num};
    build_component(this, first_apparent + c, params);
    set_component_regions(this, tc);
  }
  return tc;
}

bool jk_tile_component::get_reversible() const { return reversible; }

int jk_tile_component::get_bit_depth(bool internal) const {
  // For example, precision 8 on a reversible transform component reports 13 bits internally.
  return precision + (internal ? extra_bits : 0);
}

jk_resolution_level* jk_tile_component::access_resolution() {
  // Negative when more levels are discarded than the component has; otherwise this is the highest
  // kept resolution.
  if (apparent_levels < 0)
    j2k_raise_core(
        "Attempting to access a non-existent resolution level within some "
        "tile-component.  Problem caused by trying to discard more resolution levels "
        "than the number of DWT levels used to compress a tile-component.");
  return resolutions + apparent_levels;
}

jk_resolution_level* jk_resolution_level::access_next() {
  // Resolutions are stored contiguously by level, so the next lower one is the previous record.
  return res_level > 0 ? this - 1 : nullptr;
}
int jk_resolution_level::get_res_level() const { return res_level; }
void jk_resolution_level::get_dims(jk_region& out) const { out = region; }
jk_band* jk_resolution_level::access_band(int orientation) {
  if (orientation < first_band || orientation > last_band)
    j2k_raise_core("Attempting to access a non-existent subband of a resolution level.");
  return bands + orientation;
}
bool jk_resolution_level::get_reversible() const { return tile_comp->reversible; }
int jk_resolution_level::get_kernel_id() const { return tile_comp->kernel_id; }

int jk_band::get_K_max() const { return K_max; }
int jk_band::get_K_max_prime() const { return K_max_prime; }
bool jk_band::get_reversible() const { return resolution->tile_comp->reversible; }
// Reversible bands report 0 whatever was stored.
float jk_band::get_delta() const { return resolution->tile_comp->reversible ? 0.0f : delta; }
void jk_band::get_dims(jk_region& out) const { out = region; }
void jk_band::get_valid_blocks(jk_region& out) const { out = valid_blocks; }

void jk_band::get_block_size(jk_point& nominal, jk_point& first) const {
  nominal.y = 1 << block_size_log2.y;
  nominal.x = 1 << block_size_log2.x;
  // The first block is clipped by the band's region of interest. For example, with 64-sample
  // blocks anchored at 0 and a region starting at row 100, valid blocks start at index 1 and the
  // first one is 28 rows high.
  first = jk_intersect(block_cell(valid_blocks.pos), region).size;
}

jk_region jk_band::block_cell(jk_point idx) const {
  // In 64 bits and by multiplication: the first index is -1 when the partition is anchored at 1.
  auto start = [](QX_INT32 i, int log2, QX_INT32 origin) {
    // With origin 1, log2 2 and index -1 the start is -3; the result is clamped to the 32-bit
    // range before it narrows.
    QX_INT64 v = static_cast<QX_INT64>(i) * (static_cast<QX_INT64>(1) << log2) + origin;
    return static_cast<QX_INT32>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  jk_region cell;
  cell.pos.y = start(idx.y, block_size_log2.y, block_origin.y);
  cell.pos.x = start(idx.x, block_size_log2.x, block_origin.x);
  cell.size.y = 1 << block_size_log2.y;
  cell.size.x = 1 << block_size_log2.x;
  // Cells are clipped to the band's samples, so edge blocks come out smaller.
  return jk_intersect(cell, dims);
}

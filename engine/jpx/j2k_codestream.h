#ifndef JPX_J2K_CODESTREAM_H_
#define JPX_J2K_CODESTREAM_H_

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/jk_array.h"
#include "jpx/jk_block_data.h"
#include "jpx/jk_geometry.h"
#include "jpx/jk_precinct.h"

class j2k_compressed_source;
struct jk_stream;
class jk_tile;
class jk_tile_component;
class jk_resolution_level;
class jk_band;
class j2k_params;
struct jk_tpart_address;

// One JPEG 2000 code-stream seen from the rest of the decoder: main header, canvas and tile grid,
// apparent restrictions, and the tiles below. Errors go through j2k_error and throw the integer 1;
// the handle is then still valid and `destroy` frees what was built.
class j2k_codestream {
 public:
  j2k_codestream() = default;
  bool exists() const { return state_ != nullptr; }

  // Reads the main header over `source`, which must outlive the code-stream.
  void create(j2k_compressed_source* source);
  void destroy();

  // A region of null leaves the whole image apparent; max_components < 1 keeps all from `first`.
  void apply_input_restrictions(int first_component, int max_components, int discard_levels,
                                int max_layers, const jk_region* region);
  int get_num_components();
  int get_bit_depth(int comp_idx);
  bool get_signed(int comp_idx);
  void get_subsampling(int comp_idx, jk_point& subs);
  // comp_idx < 0: the apparent region on the canvas; else on the component at the reduced size.
  void get_dims(int comp_idx, jk_region& dims);
  jk_region map_region(int comp_idx, jk_region region);
  void get_valid_tiles(jk_region& indices);
  int get_min_dwt_levels();
  void get_registration(int comp_idx, jk_point expansion, jk_point& offset);

  // Tiles of get_valid_tiles only; `close_tile` on the result ends its use.
  jk_tile* open_tile(int row, int column);

  jk_stream* get_state() const { return state_; }

 private:
  jk_stream* state_ = nullptr;
};

// A tile opened through j2k_codestream::open_tile.
class jk_tile {
 public:
  void close_tile();
  // True when the tile uses the component transform on its first three apparent components.
  bool get_ycc();
  jk_tile_component* access_component(int comp_idx);
  int get_num_components() const { return num_apparent; }

  // Internal state, shared by the code-stream's own files.
  jk_stream* stream = nullptr;
  int t_num = 0, row = 0, column = 0;
  int num_components = 0, first_apparent = 0, num_apparent = 0;
  int num_layers = 1, max_layers = 1;
  jk_region dims, region;
  jk_point coding_origin;
  jk_tile_component* comps = nullptr;
  bool use_sop = false, use_eph = false, use_ycc = false;
  bool is_open = false, is_closed = false;
  bool finished = false;  // nothing more will be read for the tile
  // No tile-part: nothing is read, and a component is built only when it is accessed.
  bool without_data = false;
  int order = 0;
  // Packets of interest (layers of interest x precincts of interest) and those passed so far.
  QX_INT64 packets_expected = 0, packets_done = 0;
  int sop_count = 0;                       // sequence number of the next SOP (16 bits, wraps)
  jk_tpart_address* next_tpart = nullptr;  // next node of the address list to seek to
  int num_tparts = 0;                      // from TNsot; 0 unknown
  int tparts_read = 0;                     // tile-part headers read
  jk_pph_input* pph = nullptr;             // packed packet headers (PPM or PPT), or null
  jk_sequencer sequencer;
  // PLT lengths: only for a tile made on a new object over a source that can seek.
  jk_plt_reader* plt = nullptr;
  jk_tile* next_free = nullptr;  // on the code-stream's list of tiles kept for reuse
};

class jk_tile_component {
 public:
  bool get_reversible() const;
  // Component precision, plus the transform's extra bits when `internal`.
  int get_bit_depth(bool internal) const;
  // The resolution left after the discarded levels; an error when too many were discarded.
  jk_resolution_level* access_resolution();

  jk_stream* stream = nullptr;
  jk_tile* tile = nullptr;
  int comp_idx = 0;
  jk_point sub_sampling;
  jk_region dims, region;
  int dwt_levels = 0, apparent_levels = 0;
  bool reversible = true;
  int kernel_id = 1;
  // Half-lengths of the low-pass and high-pass synthesis impulse responses: how far the
  // synthesis of a sample reaches into the bands below it.
  int low_support = 0, high_support = 0;
  int extra_bits = 0;
  int precision = 8;
  jk_point block_size;
  int modes = 0;
  jk_point64 grid_start, grid_step;            // spatial progressions: precinct grid on the canvas
  jk_resolution_level* resolutions = nullptr;  // dwt_levels + 1, index 0 lowest
  int resolutions_made = 0;                    // entries of `resolutions`, kept when reused
  bool built = false;                          // for the tile it now belongs to
};

class jk_resolution_level {
 public:
  jk_resolution_level* access_next();  // one level lower, null at level 0
  int get_res_level() const;
  void get_dims(jk_region& dims) const;  // region of interest
  jk_band* access_band(int orientation);
  bool get_reversible() const;
  int get_kernel_id() const;

  jk_stream* stream = nullptr;
  jk_tile_component* tile_comp = nullptr;
  int res_level = 0, dwt_level = 0;
  jk_region dims, region;
  jk_point coding_origin;  // 0 or 1 per direction: where the precinct partition is anchored
  jk_point precinct_size_log2;
  jk_region precincts;  // indices of the precinct cells meeting dims
  jk_region precincts_of_interest;
  jk_precinct_slot* slots = nullptr;  // one per precinct, row-major over `precincts`
  QX_INT64 slot_capacity = 0;
  QX_INT32 max_records = 0;  // block states of the largest precinct
  QX_INT32 seq_next = 0;     // spatial progressions: next precinct in raster order
  int first_band = 0, last_band = 0;
  jk_band* bands = nullptr;  // four, indexed by orientation
};

class jk_band {
 public:
  int get_K_max() const;
  int get_K_max_prime() const;
  bool get_reversible() const;
  float get_delta() const;
  void get_dims(jk_region& dims) const;  // region of interest
  void get_valid_blocks(jk_region& indices) const;
  void get_block_size(jk_point& nominal, jk_point& first) const;
  // Samples of code-block `block_idx`: its partition cell clipped to the band.
  jk_region block_cell(jk_point block_idx) const;
  // One code-block at a time per code-stream; `close_block` before the next `open_block`.
  jk_block_data* open_block(jk_point block_idx, int* tpart_out = nullptr);
  void close_block(jk_block_data* block);

  jk_stream* stream = nullptr;
  jk_resolution_level* resolution = nullptr;
  int orientation = 0;
  bool vert_hp = false, horz_hp = false;
  jk_region dims, region;
  int epsilon = 0, K_max = 0, K_max_prime = 0;
  float delta = 0.0f;
  jk_point block_origin;  // code-block partition on the band: origin and cell size
  jk_point block_size_log2;
  jk_region blocks, valid_blocks;
  jk_point blocks_per_precinct_log2;
};

#endif  // JPX_J2K_CODESTREAM_H_

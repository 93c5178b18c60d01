#ifndef JPX_JK_STREAM_H_
#define JPX_JK_STREAM_H_

// Internal state behind a j2k_codestream, shared by the files of the code-stream object, tiles,
// packets and the decoding stages. Not for the region decompressor.

#include <new>

#include "base/base_types.h"
#include "base/memory_manager.h"
#include "jpx/j2k_codestream.h"
#include "jpx/jk_array.h"
#include "jpx/jk_block_data.h"
#include "jpx/jk_input.h"
#include "jpx/jk_precinct.h"

class siz_params;

// Engine allocation of plain C++ objects (placement new over the engine allocator).
template <typename T>
T* jk_new_array(QX_INT64 count) {
  if (count <= 0) return nullptr;
  if (count > 0x3FFFFFFF / static_cast<QX_INT64>(sizeof(T)))
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
  void* memory = QX_AllocateArray(static_cast<QX_SIZE>(count), sizeof(T), 0);
  if (!memory)
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
  T* items = static_cast<T*>(memory);
  for (QX_INT64 i = 0; i < count; ++i) new (items + i) T();
  return items;
}
template <typename T>
void jk_delete_array(T* items, QX_INT64 count) {
  if (!items) return;
  for (QX_INT64 i = 0; i < count; ++i) items[i].~T();
  QX_Free(items, 0);
}

// Reads marker codes and segments from the code-stream input.
struct jk_marker_reader {
  jk_compressed_input* input = nullptr;
  int code = 0;
  QX_INT32 length = 0;
  jk_array<QX_BYTE> body;
  bool warned_reserved = false;
  // True with code, length and body; false (code 0) when no marker could be read.
  bool read(bool exclude_stuffing, bool skip_to_marker);
};

// A node of a tile's tile-part address list: where one of its SOT markers lies.
struct jk_tpart_address {
  QX_INT64 value;
  jk_tpart_address* next;
};

struct jk_tile_ref {
  jk_tile* tile = nullptr;
  bool discarded = false;  // outside the apparent region, or released
  // Addresses of the tile's tile-parts, from TLM segments or from the SOTs passed so far. The
  // list is complete once its head is set and its tail is clear.
  jk_tpart_address* tpart_head = nullptr;
  jk_tpart_address* tpart_tail = nullptr;
  bool list_complete() const { return tpart_head && !tpart_tail; }
};

// Segments of one header whose first body byte is an index (Ztlm, Zppm, Zppt): their bodies in
// index order, whatever order they came in.
struct jk_indexed_segments {
  struct entry {
    int z;
    QX_INT32 offset;  // of the body in `bytes`
    QX_INT32 length;
  };
  jk_array<entry> entries;
  jk_array<QX_BYTE> bytes;

  // Adds the marker reader's segment body (at least one byte) in its place; an index already
  // present raises `duplicate`.
  void add(const jk_marker_reader& marker, const char* duplicate);
  QX_INT32 count() const { return entries.size(); }
  const QX_BYTE* body(QX_INT32 n) const { return bytes.data() + entries[n].offset; }
  QX_INT32 length(QX_INT32 n) const { return entries[n].length; }
  void reset() {
    entries.reset();
    bytes.reset();
  }
};

// A text COM segment of the main header (Rcom = 1): its bytes after Rcom, zero-terminated.
struct jk_comment {
  bool text = true;
  char* bytes = nullptr;
  QX_INT32 length = 0;  // without the terminating zero
  QX_INT32 capacity = 0;
  jk_comment* next = nullptr;
};

// Tile-part addresses of a source that can seek: the main header's TLM segments, kept in Ztlm
// order until the header ends and they become the tiles' address lists, or else the SOTs met
// on the way. Address nodes come from blocks of 32.
struct jk_tlm_index {
  struct node_block {
    node_block* next;
    jk_tpart_address nodes[32];
  };
  jk_indexed_segments segments;
  bool done = false;  // the address lists came from TLM segments
  node_block* blocks = nullptr;
  int used = 32;  // nodes taken from the first block

  jk_tlm_index() = default;
  jk_tlm_index(const jk_tlm_index&) = delete;
  jk_tlm_index& operator=(const jk_tlm_index&) = delete;
  ~jk_tlm_index();
  // Appends `address` to the list of `ref`.
  void append(jk_tile_ref& ref, QX_INT64 address);
};

// The main header's PPM segments: their bodies after Zppm, in Zppm order, and how far the
// tile-parts read so far have taken them.
struct jk_packed_headers {
  jk_array<QX_BYTE> bytes;
  jk_array<QX_INT32> ends;  // where each segment's bytes end in `bytes`
  QX_INT32 read = 0;
  bool present = false;
};

struct jk_stream {
  jk_compressed_input* input = nullptr;
  siz_params* params = nullptr;
  jk_marker_reader marker;
  jk_packed_headers ppm;
  jk_block_data block;
  bool block_lent = false;
  jk_precinct_state* open_precinct = nullptr;  // of the block lent out
  jk_block_state* open_state = nullptr;
  jk_chunk_server chunk_server;
  jk_precinct_pool precinct_pool;  // after the chunk server: its records hold chunks

  int profile = 2;
  int num_components = 0;
  jk_region image;
  jk_point tile_origin, tile_size;
  int tiles_y = 0, tiles_x = 0;
  int first_comp = 0, num_apparent_comps = 0;
  int discard_levels = 0;
  int min_dwt_levels = 100;
  int max_layers = 65535;
  int max_tile_layers = 1;
  int num_open_tiles = 0;
  jk_region region;
  jk_point* sub_sampling = nullptr;
  int* precision = nullptr;
  bool* is_signed = nullptr;
  float* crg_y = nullptr;
  float* crg_x = nullptr;
  bool crg_loaded = false;
  jk_tile_ref* tile_refs = nullptr;
  bool tiles_accessed = false;
  // A tile without tile-parts has been built whole: its parameters, shared by every such tile,
  // have been checked and counted for all components.
  bool data_less_tile_built = false;
  QX_INT64 components_built = 0;  // tile-components built so far: the work tiles have taken
  bool header_done = false;
  jk_tile* active_tile = nullptr;  // the tile whose tile-part body is being read
  // End of the active tile-part's body; -1 when it runs to the end of the code-stream.
  QX_INT64 active_end = -1;
  // Address of the next SOT: 0 not known (read on), -1 no more tile-parts.
  QX_INT64 next_sot = 0;
  QX_INT64 tile_parts_read = 0;
  jk_tlm_index* tlm = nullptr;  // only on a source that can seek, without PPM segments
  // Text of the main header's COM segments (Rcom = 1), each zero-terminated, one after another.
  jk_comment* comments = nullptr;  // in code-stream order; nothing reads them
  jk_comment* comments_tail = nullptr;

  ~jk_stream();
  void add_tlm_segment();
  void build_tlm_index(QX_INT64 first_sot);
  void add_comment();
  // Null when the tile lies outside the apparent region (it is discarded).
  jk_tile* create_tile(int row, int column);
  void destroy_tile(jk_tile* tile);
  // A closed tile that has finished reading: kept for reuse by another tile when its parameters
  // are the main header's, else freed; its slot is discarded.
  void release_tile(jk_tile* tile);
  jk_tile* free_tiles = nullptr;
};

// Both ends of a region, less (oy, ox), divided by (sy, sx), rounding up: a canvas region on a
// component's grid, or a resolution's region in a band (T.800 B-15).
jk_region jk_ceil_region(const jk_region& r, QX_INT64 sy, QX_INT64 sx, QX_INT64 oy = 0,
                         QX_INT64 ox = 0);
jk_region jk_intersect(const jk_region& a, const jk_region& b);

// Samples [first, stop) of a band (hp 1) or of the next lower resolution (hp 0) that the
// synthesis of samples [pos, end) of a resolution reads along one direction, the synthesis filter
// of that band reaching `half` samples each way; clipped to the band's samples [dims_first,
// dims_stop). None when stop <= first.
void jk_support_span(QX_INT64 pos, QX_INT64 end, int half, int hp, QX_INT64 dims_first,
                     QX_INT64 dims_stop, QX_INT64& first, QX_INT64& stop);
// The same for a region of a resolution of `tc`, into its band of high-pass flags (hp_y, hp_x)
// with samples `dims` (flags 0 for the next lower resolution). Empty for an empty region.
jk_region jk_support_region(const jk_region& r, const jk_tile_component* tc, int hp_y, int hp_x,
                            const jk_region& dims);

// Adds the PPM or PPT segment in `marker` to those of its header.
void jk_add_packed_segment(const jk_marker_reader& marker, jk_indexed_segments& segments);
// The packed header bytes of segment `n` (after its index byte).
inline const QX_BYTE* jk_packed_bytes(const jk_indexed_segments& segments, QX_INT32 n) {
  return segments.body(n) + 1;
}

// The tile-partition cell of tile (row, column) intersected with the image.
jk_region jk_tile_cell(jk_stream* s, int row, int column);

// Precincts of a resolution's partition: its slots.
inline QX_INT32 jk_precinct_count(const jk_resolution_level* res) {
  return res->precincts.is_empty() ? 0 : res->precincts.size.y * res->precincts.size.x;
}

// Calls f(p) for every precinct that exists in the built resolutions of `tile`.
template <typename F>
void jk_for_each_precinct(jk_tile* tile, F f) {
  for (int c = 0; c < tile->num_components; ++c) {
    jk_tile_component* tc = tile->comps + c;
    for (int r = 0; tc->built && r <= tc->dwt_levels; ++r) {
      jk_resolution_level* res = tc->resolutions + r;
      QX_INT32 count = jk_precinct_count(res);
      for (QX_INT32 k = 0; k < count; ++k)
        if (jk_precinct_state* p = jk_slot_state(res->slots[k])) f(p);
    }
  }
}

// Tile operations of the code-stream's own files.
void jk_build_tile(jk_tile* tile);
// Readies a built tile's packet sequence.
void jk_start_packets(jk_tile* tile);
// Makes a tile-part of `tile` the active one, reading (in order) or passing over (by address)
// the tile-parts of other tiles met on the way; false when it has none left.
bool read_tile_part_header(jk_tile* tile);
// Reads the next packet of the active tile's sequence into its precinct (a precinct located by
// address is passed over); false when the sequence yields nothing or the tile-part ends.
bool jk_read_in_sequence(jk_tile* tile);
// Nothing more will be read for the tile: its precincts are complete with what they have.
void finish_reading(jk_tile* tile);
// Address of the next precinct in the tile's sequence from its PLT lengths; -1 past the end of
// the tile-part, 0 when the lengths are not in use (the precinct is read in sequence).
QX_INT64 jk_plt_next_address(jk_tile* tile);
void jk_free_tile(jk_tile* tile);
// Frees the precincts of every resolution and empties the slots.
void jk_clear_precincts(jk_tile* tile);

#endif  // JPX_JK_STREAM_H_

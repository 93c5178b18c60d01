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

// One tile-part of a tile on a seekable source: where its SOT lies and, once its header has been
// read, where its body lies.
struct jk_tpart {
  QX_INT64 sot;
  QX_INT64 body_start;   // -1 until the header has been read
  QX_INT64 body_length;  // -1 when the tile-part runs to the end of the code-stream (Psot = 0)
};

// What the tile-parts of a tile brought: made when the first of them is met, so that a header
// claiming many tiles costs little for those without data.
struct jk_tile_data {
  jk_array<QX_BYTE> body;    // tile-part bodies read so far, in order
  jk_array<QX_BYTE> packed;  // packed packet headers (PPM or PPT), in order
  // Seekable sources: the tile's tile-parts, found by TLM or by passing over SOTs; bodies are
  // read only when a code-block of the tile is opened.
  jk_array<jk_tpart> tpart_list;
  jk_plt_reader plt;
};

struct jk_tile_ref {
  jk_tile* tile = nullptr;
  jk_tile_data* data = nullptr;  // null until a tile-part of the tile is met
  int tparts = 0;                // tile-part headers read
  int tnsot = 0;
  bool discarded = false;  // outside the apparent region, or closed
  bool has_packed = false;
  bool list_complete = false;

  jk_tile_ref() = default;
  jk_tile_ref(const jk_tile_ref&) = delete;
  jk_tile_ref& operator=(const jk_tile_ref&) = delete;
  ~jk_tile_ref() { jk_delete_array(data, 1); }
  jk_tile_data& more() {
    if (!data) data = jk_new_array<jk_tile_data>(1);
    return *data;
  }
  QX_INT32 tpart_count() const { return data ? data->tpart_list.size() : 0; }
};

// A TLM segment of the main header, kept until the header ends: its body lies in tlm_bytes.
struct jk_tlm_segment {
  int z;
  QX_INT32 offset;
  QX_INT32 length;
};

// A text COM segment of the main header (Rcom = 1): its bytes after Rcom, zero-terminated.
struct jk_comment {
  bool text = true;
  char* bytes = nullptr;
  QX_INT32 length = 0;  // without the terminating zero
  QX_INT32 capacity = 0;
  jk_comment* next = nullptr;
};

// The main header's TLM segments, kept in Ztlm order until the header ends and they become the
// tiles' tile-part address lists.
struct jk_tlm_index {
  jk_array<jk_tlm_segment> segments;
  jk_array<QX_BYTE> bytes;  // the segments' bodies
  bool done = false;        // tile-part lists came from TLM segments
};

// The main header's PPM segments: their bodies after Zppm, in Zppm order, and how far the
// tile-parts read so far have taken them.
struct jk_packed_headers {
  jk_array<QX_BYTE> bytes;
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
  bool seen_tlm = false;
  // Tile-parts are reached by address on a seekable source without PPM segments; otherwise the
  // code-stream is read on in order and the bodies of tiles of interest are kept on the way.
  bool by_address = false;
  bool tile_parts_ended = false;  // no further tile-part can be found
  QX_INT64 next_sot = -1;         // address of the next SOT to pass over when reading by address
  jk_tlm_index tlm;
  // Text of the main header's COM segments (Rcom = 1), each zero-terminated, one after another.
  jk_comment* comments = nullptr;  // in code-stream order; nothing reads them
  jk_comment* comments_tail = nullptr;

  ~jk_stream();
  // Makes the tile-part headers of tile `t` read (and, when reading in order, its bodies kept).
  void find_tile_parts(int t);
  bool read_one_tile_part();
  void add_tlm_segment();
  void build_tlm_index(QX_INT64 first_sot);
  void add_comment();
  jk_tile* create_tile(int row, int column);
  void destroy_tile(jk_tile* tile);
  // A closed tile: kept for reuse by another tile when its parameters are the main header's,
  // else freed.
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

// Checks a PPM or PPT segment in `marker` against the index of the previous one of its header
// (last_z, updated) and returns the packed bytes after its index byte.
const QX_BYTE* jk_packed_segment_bytes(const jk_marker_reader& marker, int& last_z);

// The tile-partition cell of tile (row, column) intersected with the image.
jk_region jk_tile_cell(jk_stream* s, int row, int column);

// Tile operations of the code-stream's own files.
void jk_build_tile(jk_tile* tile);
// Readies a built tile's packet sequence, its PLT addresses and where its bytes come from.
void jk_start_packets(jk_tile* tile);
// Nothing more will be read for the tile: its precincts are complete with what they have.
void finish_reading(jk_tile* tile);
// Address of the next precinct in the tile's sequence from its PLT lengths; -1 past its last
// tile-part, 0 when the lengths stopped before any was used (the precinct is read in sequence).
QX_INT64 jk_plt_next_address(jk_tile* tile);
void jk_free_tile(jk_tile* tile);
// Frees the precincts of every resolution and empties the slots.
void jk_clear_precincts(jk_tile* tile);

#endif  // JPX_JK_STREAM_H_

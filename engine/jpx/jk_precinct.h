#ifndef JPX_JK_PRECINCT_H_
#define JPX_JK_PRECINCT_H_

// Precincts of a tile's resolutions: their state records from the code-stream's pool, the
// words that address them from their resolution, and the packet sequencer of a tile.

#include "base/base_types.h"
#include "jpx/jk_geometry.h"
#include "jpx/jk_input.h"

class jk_tile;
class jk_resolution_level;
class jk_band;
struct jk_precinct_state;

// One word per precinct: 0 = not yet made; a jk_precinct_state pointer; an odd value: the
// precinct was released, 2 x address + 1 when its first packet starts at that address (it can be
// made again and read by seeking), 3 when its data are gone for good.
typedef QX_UINTPTR jk_precinct_slot;

const jk_precinct_slot JK_SLOT_GONE = 3;

inline bool jk_slot_released(jk_precinct_slot s) { return (s & 1) != 0; }
inline jk_precinct_state* jk_slot_state(jk_precinct_slot s) {
  return (s & 1) ? nullptr : reinterpret_cast<jk_precinct_state*>(s);
}
inline jk_precinct_slot jk_address_slot(QX_INT64 address) {
  return static_cast<jk_precinct_slot>(2 * address + 1);
}
inline QX_INT64 jk_slot_address(jk_precinct_slot s) {
  return s == JK_SLOT_GONE ? -1 : static_cast<QX_INT64>(s >> 1);
}

// A code-block's state, also a node of its band's tag trees (T.800 B.10.2): the inclusion tree
// and the missing-MSB tree share the nodes. The block's stored packets lie in a chain of chunks:
// per packet the layer (2 bytes), one record per codeword segment (length in 15 bits with bit 15
// set when another record of the packet follows, then its pass count), then the body bytes.
struct jk_block_state {
  jk_chunk* first_chunk;
  jk_chunk* current_chunk;
  QX_BYTE write_pos;        // bytes used in current_chunk (0 to 28)
  QX_BYTE modes;            // Cmodes of the tile-component
  QX_BYTE msbs;             // missing-MSB tree value, then the number of missing MSBs
  QX_BYTE lblock;           // 0 until the first inclusion (the MSB tree's bound meanwhile)
  QX_WORD inclusion_value;  // layer of first inclusion
  QX_WORD inclusion_bound;  // tree bound until the first inclusion, then body bytes received
  QX_BYTE passes_stored;    // JK_DISCARD_BLOCK: the block's data are not kept
  QX_BYTE passes_parsed;
  QX_WORD pending_bytes;   // body bytes of the block in the packet being read
  jk_block_state* parent;  // null at a tree's root
};

// What the narrow fields hold: a tree value not yet known, and the body bytes a code-block may
// bring in all its packets.
const QX_BYTE JK_MSBS_UNKNOWN = 0xFF;
const QX_WORD JK_INCLUSION_UNKNOWN = 0xFFFF;
const QX_INT32 JK_MAX_BLOCK_BYTES = 0xFFFF;

const QX_INT32 JK_DISCARD_BLOCK = 255;

struct jk_precinct_band {
  jk_band* band;
  jk_point first_block;  // band block index of the first code-block
  jk_point num_blocks;
  jk_block_state* blocks;  // num_blocks.y x num_blocks.x, then the upper tree levels
};

struct jk_size_class;

struct jk_precinct_state {
  jk_resolution_level* resolution;
  jk_precinct_slot* slot;
  bool complete;     // every packet of the tile's layers has been passed in sequence
  bool addressable;  // address is valid
  bool closing;      // no code-block of it is outstanding any more
  bool parked;       // on the pool's inactive list
  bool of_interest;  // counts towards the tile's packets of interest
  int layers_needed;
  int packets_sequenced;
  int packets_read;  // -1: no more can be read
  QX_INT32 outstanding;
  QX_INT64 address;
  jk_precinct_band bands[4];
  jk_precinct_state* next;  // inactive or free list
  jk_precinct_state* prev;
  jk_precinct_state* next_made;  // every record of the pool, for its destruction
  jk_size_class* size_class;
};

// Records of one count of jk_block_state, kept for reuse.
struct jk_size_class {
  QX_INT32 max_records;
  QX_SIZE record_bytes;
  QX_INT64 made;
  jk_precinct_state* free_list;
  jk_size_class* next;
};

// Precinct records by size class; records go back to their class's free list and to the engine
// allocator only when the code-stream is destroyed.
class jk_precinct_pool {
 public:
  jk_precinct_pool() = default;
  ~jk_precinct_pool();
  jk_precinct_pool(const jk_precinct_pool&) = delete;
  jk_precinct_pool& operator=(const jk_precinct_pool&) = delete;

  void set_server(jk_chunk_server* server) { server_ = server; }
  jk_chunk_server* server() const { return server_; }
  // A record with room for `max_records` block states; parked precincts are released first.
  jk_precinct_state* get(QX_INT32 max_records);
  void park(jk_precinct_state* p);
  void unpark(jk_precinct_state* p);
  // Gives the record back to its class; the caller has emptied it.
  void put(jk_precinct_state* p);
  QX_INT64 records_made() const { return records_made_; }
  QX_INT64 bytes_in_use() const { return bytes_in_use_; }
  QX_INT64 peak_bytes() const { return peak_bytes_; }

 private:
  jk_chunk_server* server_ = nullptr;
  jk_size_class* classes_ = nullptr;
  jk_precinct_state* inactive_head_ = nullptr;  // most recently parked first
  jk_precinct_state* inactive_tail_ = nullptr;
  jk_precinct_state* all_ = nullptr;
  QX_INT64 records_made_ = 0;
  QX_INT64 bytes_in_use_ = 0;
  QX_INT64 peak_bytes_ = 0;
};

// Precinct addresses from a tile's PLT segments (T.800 A.7.3), on a source that can seek. While
// all packets of each precinct follow each other, the lengths of a precinct's packets are summed
// as they arrive into one value, the distance to the next precinct, kept in chunks (7 bits a
// byte, most significant first, top bit set when more follow) until the sequence reaches it.
struct jk_plt_reader {
  jk_chunk_server* server = nullptr;
  jk_chunk* read_chunk = nullptr;  // the values not yet read run from here to write_chunk
  jk_chunk* write_chunk = nullptr;
  QX_INT32 read_pos = 0, write_pos = 0;
  QX_INT64 stored = 0;  // values not yet read
  // Taking segments, from the tile-part headers.
  int layers = 0;          // layer count in use, fixed by the first segment
  int next_z = 0;          // Zplt expected next
  int packets_left = 0;    // packets of the precinct being summed
  QX_INT64 sum = 0;        // their lengths so far
  QX_INT64 described = 0;  // bytes that all lengths so far describe
  QX_INT64 bodies = 0;     // bytes of the tile-part bodies started so far
  bool present = false;    // a segment was taken
  bool stopped = false;    // no segment is taken and no address given any more
  // Giving addresses, in the tile's packet sequence, through the active tile-part.
  QX_INT64 address = 0;  // of the next precinct
  QX_INT64 left = 0;     // bytes of the tile-part not yet given to a precinct; -1 unknown
  bool used = false;     // an address was given

  jk_plt_reader() = default;
  jk_plt_reader(const jk_plt_reader&) = delete;
  jk_plt_reader& operator=(const jk_plt_reader&) = delete;
  ~jk_plt_reader() { release(); }
  void push(QX_INT64 value);
  QX_INT64 pop();
  // Gives every chunk back to the server.
  void release();
};

// Puts the packets of one tile in order (T.800 B.12), one at a time, through every progression
// of COD and the POC records of the tile's headers.
struct jk_sequencer {
  int order = 0;
  int res_start = 0, res_end = 0, comp_start = 0, comp_end = 0, layer_end = 0;
  int layer = 0, res = 0, comp = 0;
  QX_INT32 precinct = 0;  // LRCP and RLCP: next precinct of the current resolution
  QX_INT64 start_y = 0, start_x = 0, step_y = 0, step_x = 0, pos_y = 0, pos_x = 0;  // canvas
  class j2k_params* poc = nullptr;
  int poc_instance = 0, poc_record = 0;
  int max_dwt_levels = 0;
  bool pow2_sampling = true;
  bool started = false;
  bool ended = false;
};

struct jk_point64 {
  QX_INT64 y = 0;
  QX_INT64 x = 0;
};

// Gives a code-block's chunks back to the server.
void jk_release_block_chunks(jk_chunk_server& server, jk_block_state& b);
// Makes the precinct of `res` at slot index `k`, from its address when the slot holds one.
jk_precinct_state* jk_make_precinct(jk_resolution_level* res, QX_INT32 k);
// Its last outstanding code-block was closed, or its tile no longer reads it.
void jk_close_precinct(jk_precinct_state* p);
void jk_release_precinct(jk_precinct_state* p);
// A parked or closing precinct whose code-blocks are wanted again: off the inactive list,
// outstanding code-blocks recounted.
void jk_reuse_precinct(jk_precinct_state* p);
// Its component is apparent, its resolution kept and a code-block of it can be opened.
bool jk_precinct_of_interest(jk_resolution_level* res, QX_INT32 k);
// From the PLT lengths: the precinct at slot `k` starts at `address`.
void jk_store_precinct_address(jk_resolution_level* res, QX_INT32 k, QX_INT64 address);
// Block states, code-blocks plus tag-tree nodes, that the largest precinct of `res` needs.
QX_INT32 jk_max_records(jk_resolution_level* res);
// Band block indices of the code-blocks of precinct (py, px) of the band's resolution.
jk_region jk_precinct_blocks(const jk_band* band, QX_INT32 py, QX_INT32 px);
// Links `count` zeroed nodes over a rows x columns leaf level; returns the nodes used.
QX_INT32 build_tag_tree(jk_block_state* nodes, QX_INT32 rows, QX_INT32 columns);

void jk_sequencer_start(jk_tile* tile);
// The next packet's resolution and slot index; false when the tile has no more in sequence.
bool jk_sequencer_next(jk_tile* tile, jk_resolution_level*& res, QX_INT32& k);

#endif  // JPX_JK_PRECINCT_H_

// Precinct records: the pool they come from, and making, addressing, closing and releasing them.

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_stream.h"

namespace {

// Message raised when neither a size class nor a precinct record can be allocated.
const char* const kNoRecord =
    "Heap exhausted.  Unable to allocate sufficient memory for code-block state information.";

// Rounds the record header up to a multiple of 8 so the block states that follow it start aligned;
// for example, 201 bytes become 208.
QX_SIZE header_bytes() { return (sizeof(jk_precinct_state) + 7) & ~static_cast<QX_SIZE>(7); }

// Counts the nodes of every tree level, halving each side with rounding up until one node is left.
// For 5 x 3 leaves that is 15 + 6 + 2 + 1 = 24. An empty side gives 0, so an empty band adds no
// nodes.
QX_INT64 tag_tree_nodes(QX_INT64 rows, QX_INT64 columns) {
  if (rows <= 0 || columns <= 0) return 0;
  QX_INT64 total = 0;
  for (;;) {
    total += rows * columns;
    if (rows <= 1 && columns <= 1) return total;
    rows = (rows + 1) / 2;
    columns = (columns + 1) / 2;
  }
}

// Block states live in the same allocation, right after the rounded header.
jk_block_state* first_block_state(jk_precinct_state* p) {
  return reinterpret_cast<jk_block_state*>(reinterpret_cast<QX_BYTE*>(p) + header_bytes());
}

bool component_apparent(jk_tile* tile, int c) {
  return c >= tile->first_apparent && c < tile->first_apparent + tile->num_apparent;
}

// Counts only leaves, the first rows x columns nodes of each band, that are not marked
// JK_DISCARD_BLOCK; upper tree nodes never count.
QX_INT32 count_outstanding(jk_precinct_state* p) {
  QX_INT32 n = 0;
  jk_resolution_level* res = p->resolution;
  for (int b = res->first_band; b <= res->last_band; ++b) {
    const jk_precinct_band& pb = p->bands[b];
    QX_INT64 leaves = static_cast<QX_INT64>(pb.num_blocks.y) * pb.num_blocks.x;
    for (QX_INT64 k = 0; k < leaves; ++k)
      if (pb.blocks[k].passes_stored != JK_DISCARD_BLOCK) ++n;
  }
  return n;
}

}  // namespace

// Keeps `next` before each release, since the chunk is handed back first. The reset fields make a
// second call walk nothing.
void jk_release_block_chunks(jk_chunk_server& server, jk_block_state& b) {
  for (jk_chunk* c = b.first_chunk; c;) {
    jk_chunk* next = c->next;
    server.release_chunk(c);
    c = next;
  }
  b.first_chunk = b.current_chunk = nullptr;
  b.write_pos = 0;
}

// Every record ever allocated is reached through next_made, whether it is free-listed or not; the
// size classes are freed afterwards.
jk_precinct_pool::~jk_precinct_pool() {
  while (all_) {
    jk_precinct_state* next = all_->next_made;
    QX_Free(all_, 0);
    all_ = next;
  }
  while (classes_) {
    jk_size_class* next = classes_->next;
    QX_Free(classes_, 0);
    classes_ = next;
  }
}

// Classes are matched on the exact record count; a new class goes to the head of the list.
jk_precinct_state* jk_precinct_pool::get(QX_INT32 max_records) {
  jk_size_class* sc = classes_;
  while (sc && sc->max_records != max_records) sc = sc->next;
  if (!sc) {
    sc = static_cast<jk_size_class*>(QX_Allocate(sizeof(jk_size_class), 0));
    if (!sc) j2k_raise_core(kNoRecord);
    sc->max_records = max_records;
    sc->record_bytes = header_bytes() + static_cast<QX_SIZE>(max_records) * sizeof(jk_block_state);
    sc->made = 0;
    sc->free_list = nullptr;
    sc->next = classes_;
    classes_ = sc;
  }
  // No cache is kept: every parked precinct is released before another record is taken.
  while (inactive_tail_) jk_release_precinct(inactive_tail_);
  // Releasing the parked precincts first lets a record of this class that was just put back be
  // taken here instead of a new allocation.
  jk_precinct_state* p = sc->free_list;
  if (p) {
    sc->free_list = p->next;
  } else {
    p = static_cast<jk_precinct_state*>(QX_Allocate(sc->record_bytes, 0));
    if (!p) j2k_raise_core(kNoRecord);
    p->next_made = all_;
    all_ = p;
    sc->made++;
    records_made_++;
  }
  // Only the pool's own fields are set here; jk_make_precinct fills in the rest.
  p->size_class = sc;
  p->next = p->prev = nullptr;
  p->parked = false;
  // bytes_in_use_ counts records handed out, and peak_bytes_ keeps its largest value.
  bytes_in_use_ += static_cast<QX_INT64>(sc->record_bytes);
  if (bytes_in_use_ > peak_bytes_) peak_bytes_ = bytes_in_use_;
  return p;
}

// Parking pushes at the head, so the tail is the oldest parked record; a second park does nothing.
void jk_precinct_pool::park(jk_precinct_state* p) {
  if (p->parked) return;
  p->parked = true;
  p->prev = nullptr;
  p->next = inactive_head_;
  if (inactive_head_) inactive_head_->prev = p;
  else inactive_tail_ = p;
  inactive_head_ = p;
}

// A record that is not parked is left alone, so callers may unpark unconditionally.
void jk_precinct_pool::unpark(jk_precinct_state* p) {
  if (!p->parked) return;
  p->parked = false;
  if (p->prev) p->prev->next = p->next;
  else inactive_head_ = p->next;
  if (p->next) p->next->prev = p->prev;
  else inactive_tail_ = p->prev;
  p->next = p->prev = nullptr;
}

// Only the byte count and free list change; jk_release_precinct unparks before calling this.
void jk_precinct_pool::put(jk_precinct_state* p) {
  jk_size_class* sc = p->size_class;
  bytes_in_use_ -= static_cast<QX_INT64>(sc->record_bytes);
  p->next = sc->free_list;
  sc->free_list = p;
}

// Nodes are laid out level by level, row-major. For 3 x 3 leaves, indices 0 to 8 are leaves, 9 to
// 12 the 2 x 2 level and 13 the root; leaf (2,1) at index 7 links to 9 + 1*2 + 0 = 11. The root
// keeps a null parent.
QX_INT32 build_tag_tree(jk_block_state* nodes, QX_INT32 rows, QX_INT32 columns) {
  QX_INT64 total = tag_tree_nodes(rows, columns);
  for (QX_INT64 k = 0; k < total; ++k) {
    jk_block_state& n = nodes[k];
    n.first_chunk = n.current_chunk = nullptr;
    n.write_pos = n.modes = 0;
    n.msbs = JK_MSBS_UNKNOWN;
    n.lblock = 0;
    n.inclusion_value = JK_INCLUSION_UNKNOWN;
    n.inclusion_bound = 0;
    n.passes_stored = n.passes_parsed = n.pending_bytes = 0;
    n.parent = nullptr;
  }
  QX_INT64 level_start = 0;
  QX_INT64 h = rows, w = columns;
  while (h > 1 || w > 1) {
    QX_INT64 ph = (h + 1) / 2, pw = (w + 1) / 2;
    QX_INT64 parent_start = level_start + h * w;
    for (QX_INT64 y = 0; y < h; ++y)
      for (QX_INT64 x = 0; x < w; ++x)
        nodes[level_start + y * w + x].parent = nodes + parent_start + (y / 2) * pw + x / 2;
    level_start = parent_start;
    h = ph;
    w = pw;
  }
  return static_cast<QX_INT32>(total);
}

// The cell is the precinct's index times its size in blocks; for example py = 3 with log2 2 gives
// rows 12 to 15, cut to the band's blocks.
jk_region jk_precinct_blocks(const jk_band* band, QX_INT32 py, QX_INT32 px) {
  // Both partitions share the band's anchor, so precinct -1 (anchor 1) holds blocks from -2^k on.
  jk_region cell;
  cell.size.y = 1 << band->blocks_per_precinct_log2.y;
  cell.size.x = 1 << band->blocks_per_precinct_log2.x;
  cell.pos.y = static_cast<QX_INT32>(static_cast<QX_INT64>(py) * cell.size.y);
  cell.pos.x = static_cast<QX_INT32>(static_cast<QX_INT64>(px) * cell.size.x);
  jk_region blocks = jk_intersect(cell, band->blocks);
  // An empty intersection is replaced by a default region so callers see zero counts.
  if (blocks.is_empty()) blocks = jk_region();
  return blocks;
}

// The record size is the sum of tag-tree nodes over the resolution's bands for the worst precinct.
// With one row, the row list {0, 1, 0} skips 1 and tries row 0 twice.
QX_INT32 jk_max_records(jk_resolution_level* res) {
  if (res->precincts.is_empty()) return 0;
  // The first two and the last rows and columns of the partition hold every shape there is.
  QX_INT32 rows[3] = {0, 1, res->precincts.size.y - 1};
  QX_INT32 cols[3] = {0, 1, res->precincts.size.x - 1};
  QX_INT64 most = 0;
  for (QX_INT32 ry : rows) {
    if (ry >= res->precincts.size.y) continue;
    for (QX_INT32 rx : cols) {
      if (rx >= res->precincts.size.x) continue;
      QX_INT64 n = 0;
      for (int b = res->first_band; b <= res->last_band; ++b) {
        jk_region blocks = jk_precinct_blocks(res->bands + b, res->precincts.pos.y + ry,
                                              res->precincts.pos.x + rx);
        n += tag_tree_nodes(blocks.size.y, blocks.size.x);
      }
      if (n > most) most = n;
    }
  }
  // The limit keeps the count within QX_INT32 and bounds the allocation.
  if (most > (1 << 24)) j2k_raise_core("Too many code-blocks in one precinct.");
  return static_cast<QX_INT32>(most);
}

bool jk_precinct_of_interest(jk_resolution_level* res, QX_INT32 k) {
  jk_tile_component* tc = res->tile_comp;
  if (!component_apparent(tc->tile, tc->comp_idx) || res->res_level > tc->apparent_levels)
    return false;
  const jk_region& wanted = res->precincts_of_interest;
  // k is a row-major index into the partition; with 4 columns, k = 6 is row 1, column 2.
  QX_INT32 py = res->precincts.pos.y + k / res->precincts.size.x;
  QX_INT32 px = res->precincts.pos.x + k % res->precincts.size.x;
  return !wanted.is_empty() && py >= wanted.pos.y && px >= wanted.pos.x &&
         py - wanted.pos.y < wanted.size.y && px - wanted.pos.x < wanted.size.x;
}

// Every record of a resolution is sized by jk_max_records, so any of its precincts fits.
jk_precinct_state* jk_make_precinct(jk_resolution_level* res, QX_INT32 k) {
  jk_tile* tile = res->tile_comp->tile;
  jk_stream* s = res->stream;
  jk_precinct_slot* slot = res->slots + k;
  jk_precinct_slot old = *slot;
  jk_precinct_state* p = s->precinct_pool.get(res->max_records);
  p->resolution = res;
  p->slot = slot;
  p->complete = p->addressable = p->closing = false;
  p->layers_needed = tile->max_layers;
  p->packets_sequenced = p->packets_read = 0;
  p->address = 0;
  p->outstanding = 0;
  bool usable = component_apparent(tile, res->tile_comp->comp_idx) &&
                res->res_level <= res->tile_comp->apparent_levels;
  p->of_interest = jk_precinct_of_interest(res, k);
  QX_INT32 py = res->precincts.pos.y + k / res->precincts.size.x;
  QX_INT32 px = res->precincts.pos.x + k % res->precincts.size.x;
  jk_block_state* nodes = first_block_state(p);
  // Bands outside first_band..last_band stay default, so loops over the resolution's bands never
  // read stale entries.
  for (int b = 0; b < 4; ++b) p->bands[b] = jk_precinct_band{};
  for (int b = res->first_band; b <= res->last_band; ++b) {
    jk_band* band = res->bands + b;
    jk_precinct_band& pb = p->bands[b];
    jk_region blocks = jk_precinct_blocks(band, py, px);
    pb.band = band;
    pb.first_block = blocks.pos;
    pb.num_blocks = blocks.size;
    pb.blocks = nodes;
    // Each band's tree follows the previous one's nodes in the record.
    nodes += build_tag_tree(nodes, blocks.size.y, blocks.size.x);
    // Only the code-blocks that the synthesis of the region reads are kept.
    const jk_region& valid = band->valid_blocks;
    // Blocks outside valid_blocks, or any block when the component or resolution is not apparent,
    // are marked discarded and are never counted as outstanding.
    for (QX_INT32 y = 0; y < blocks.size.y; ++y) {
      bool row_valid = usable && !valid.is_empty() && blocks.pos.y + y >= valid.pos.y &&
                       blocks.pos.y + y - valid.pos.y < valid.size.y;
      for (QX_INT32 x = 0; x < blocks.size.x; ++x) {
        jk_block_state& bs = pb.blocks[static_cast<QX_INT64>(y) * blocks.size.x + x];
        bs.modes = static_cast<QX_BYTE>(res->tile_comp->modes);
        if (row_valid && blocks.pos.x + x >= valid.pos.x &&
            blocks.pos.x + x - valid.pos.x < valid.size.x)
          p->outstanding++;
        else bs.passes_stored = JK_DISCARD_BLOCK;
      }
    }
  }
  // With nothing outstanding, the precinct is closing from the start.
  p->closing = p->outstanding == 0;
  // An odd old slot means the precinct was released after being sequenced, so the new record
  // starts complete, with every layer counted and the address taken from the slot.
  if (jk_slot_released(old)) {
    p->addressable = true;
    p->address = jk_slot_address(old);
    p->complete = true;
    p->packets_sequenced = tile->num_layers;
  }
  *slot = reinterpret_cast<jk_precinct_slot>(p);
  return p;
}

// A record that is neither addressable nor complete is only marked closing and stays in its slot.
void jk_close_precinct(jk_precinct_state* p) {
  p->outstanding = 0;
  p->closing = true;
  if (!p->addressable && !p->complete) return;
  // An addressable precinct with no packet read, or with all sequenced packets read, is parked;
  // the next get releases it, leaving its address in the slot. Otherwise it is released at once.
  if (p->addressable && (p->packets_read == 0 || p->packets_read == p->packets_sequenced))
    p->resolution->stream->precinct_pool.park(p);
  else jk_release_precinct(p);
}

void jk_release_precinct(jk_precinct_state* p) {
  jk_stream* s = p->resolution->stream;
  *p->slot = p->addressable ? jk_address_slot(p->address) : JK_SLOT_GONE;
  jk_chunk_server* server = &s->chunk_server;
  jk_resolution_level* res = p->resolution;
  for (int b = res->first_band; b <= res->last_band; ++b) {
    jk_precinct_band& pb = p->bands[b];
    QX_INT64 leaves = static_cast<QX_INT64>(pb.num_blocks.y) * pb.num_blocks.x;
    // Only leaves are walked; build_tag_tree leaves the upper nodes with no chunks.
    for (QX_INT64 k = 0; k < leaves; ++k) jk_release_block_chunks(*server, pb.blocks[k]);
  }
  s->precinct_pool.unpark(p);
  s->precinct_pool.put(p);
}

// The discard marks set by jk_make_precinct decide the new outstanding count.
void jk_reuse_precinct(jk_precinct_state* p) {
  p->resolution->stream->precinct_pool.unpark(p);
  p->outstanding = count_outstanding(p);
  p->closing = p->outstanding == 0;
  p->layers_needed = p->resolution->tile_comp->tile->max_layers;
}

void jk_store_precinct_address(jk_resolution_level* res, QX_INT32 k, QX_INT64 address) {
  jk_tile* tile = res->tile_comp->tile;
  jk_precinct_slot* slot = res->slots + k;
  // An odd slot gives a null state, so a released precinct's address word is simply replaced.
  jk_precinct_state* p = jk_slot_state(*slot);
  bool counts;
  if (!p) {
    *slot = jk_address_slot(address);
    counts = jk_precinct_of_interest(res, k);
  } else {
    p->address = address;
    p->packets_sequenced = tile->num_layers;
    p->addressable = true;
    p->complete = true;
    counts = p->of_interest;
    // A precinct with nothing outstanding can now be closed, since it has become addressable.
    if (p->outstanding == 0) jk_close_precinct(p);
  }
  // Each precinct of interest adds all max_layers packets at once; with 3 layers, each one adds 3,
  // and reading finishes when packets_done reaches packets_expected.
  if (counts) tile->packets_done += tile->max_layers;
  if (tile->packets_done >= tile->packets_expected) finish_reading(tile);
}

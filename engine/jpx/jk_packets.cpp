// Packets: reading them in sequence or by address, their headers, the code-block data they
// carry, and the code-blocks that open_block hands to the block decoder.

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_stream.h"

namespace {

// Codes thrown while a packet header is parsed; each becomes its message in read_packet.
const int kUnreasonablyLarge = 13;
const int kIllegalInclusion = 21;
const int kIllegalMsbs = 74;
const int kHeaderExhausted = -1;
const int kMaxPasses = 254;  // 255 marks a discarded block
const QX_INT64 kMaxAddress = 0x7FFFFFFF;

const char* const kLargeText =
    "Packet header contains a representation which is not strictly illegal, but unreasonably "
    "large so that it exceeds the dynamic range available for our internal representation!  The "
    "problem is most likely due to a corrupt or incorrectly constructed code-stream.  Try "
    "re-opening the image with the resilient mode enabled.";
const char* const kInclusionText =
    "Illegal inclusion tag tree encountered while decoding a packet header.  This problem can "
    "arise if empty packets are used (i.e., packets whose first header bit is 0) and the value "
    "coded by the inclusion tag tree in a subsequent packet is not exactly equal to the index of "
    "the quality layer in which each code-block makes its first contribution.  Such an error may "
    "arise from a mis-interpretation of the standard.  The problem may also occur as a result of "
    "a corrupted code-stream.  Try re-opening the image with the resilient mode enabled.";
const char* const kMsbText =
    "Illegal number of missing MSB's signalled in corrupted tag tree.  The value may not exceed "
    "74 in any practical code-stream or any legal code-stream which is consistent with profile 0 "
    "or profile 1.  Try re-opening the image with the resilient mode enabled.";
const char* const kPltChangedWhile =
    "Unexpected change in coding parameters or packet sequencing detected while parsing "
    "packet length information in PLT marker segments.  While this is not illegal, it is "
    "highly inadvisable.  To process this code-stream, open it again with file seeking "
    "disabled!";
const char* const kPltChangedAfter =
    "Unexpected change in coding parameters or packet sequencing detected after parsing "
    "packet length information in PLT marker segments.  While this is not illegal, it is "
    "highly inadvisable.  To process this code-stream, open it again with file seeking "
    "disabled!";
const char* const kPltRanOut =
    "Unexpectedly ran out of packet length information while processing tile-parts.  Most "
    "likely cause is that PLT marker segments are malformed, incomplete, or do not appear "
    "until after the packets whose lengths they describe.  All of these conditions are "
    "violations of the standard!";
const char* const kPltSplitPrecinct =
    "Tile-part holds some but not all the packets of a precinct for which PLT information "
    "is being used to extract precinct addresses for random access.  In particular, the "
    "current tile has its packets sequenced so that all packets of any given precinct "
    "appear consecutively and yet a tile-part boundary has been inserted between the "
    "packets of a precinct.  While this is not illegal, it indicates very poor judgement "
    "in the placement of tile-part boundaries.  To process this code-stream, you will "
    "have to open it again with file seeking disabled.";
const char* const kOnlyOnce =
    "You are permitted to open each code-block only once from an open tile before closing that "
    "tile.  If the codestream object is marked as persistent, you may re-open code-blocks only "
    "after re-opening their containing tiles.";

// ---- Tile bytes: tile-part bodies in memory, or the input at their addresses.

bool next_tile_part(jk_tile_ref* ref, jk_tile_bytes& b) {
  while (b.left == 0) {
    if (++b.tpart >= ref->tpart_count()) return false;
    const jk_tpart& part = ref->data->tpart_list[b.tpart];
    if (part.body_start < 0 || part.body_length == 0) continue;
    b.pos = part.body_start;
    b.left = part.body_length;
  }
  return true;
}

// Up to `n` bytes into `out` (null: passed over); returns how many there were.
QX_INT64 take_bytes(jk_tile* tile, jk_tile_bytes& b, QX_BYTE* out, QX_INT64 n) {
  if (!b.from_input) {
    QX_INT64 got = b.end - b.pos < n ? b.end - b.pos : n;
    if (got <= 0) return 0;
    if (out) QX_MemCopy(out, b.data + b.pos, static_cast<QX_SIZE>(got));
    b.pos += got;
    return got;
  }
  jk_stream* s = tile->stream;
  jk_tile_ref* ref = s->tile_refs + tile->t_num;
  QX_INT64 done = 0;
  while (done < n) {
    if (!b.unbounded && !next_tile_part(ref, b)) break;
    QX_INT64 want = n - done;
    if (b.left > 0 && want > b.left) want = b.left;
    if (!out) {  // passed over: nothing needs reading
      b.pos += want;
      if (b.left > 0) b.left -= want;
      done += want;
      continue;
    }
    if (b.pos < 0 || b.pos > kMaxAddress) break;
    if (s->input->position() != b.pos) s->input->seek(static_cast<QX_INT32>(b.pos));
    QX_INT32 got = s->input->read(out + done, static_cast<QX_INT32>(want > 4096 ? 4096 : want));
    if (got <= 0) break;
    b.pos += got;
    if (b.left > 0) b.left -= got;
    done += got;
  }
  return done;
}

bool take_byte(jk_tile* tile, jk_tile_bytes& b, QX_BYTE& v) {
  if (!b.from_input) {
    if (b.pos >= b.end) return false;
    v = b.data[b.pos++];
    return true;
  }
  return take_bytes(tile, b, &v, 1) == 1;
}

// Packet header bits (T.800 B.10.1): after a 0xFF byte only 7 bits of the next byte are used.
struct jk_header_in {
  jk_tile* tile;
  jk_tile_bytes* source;
  QX_UINT32 byte = 0;
  int bits_left = 0;

  int get_bit() {
    if (bits_left == 0) {
      QX_BYTE next;
      if (!take_byte(tile, *source, next)) throw kHeaderExhausted;
      bits_left = byte == 0xFF ? 7 : 8;
      byte = next;
    }
    return static_cast<int>((byte >> --bits_left) & 1);
  }
  QX_UINT32 get_bits(int n) {
    QX_UINT32 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<QX_UINT32>(get_bit());
    return v;
  }
  // A header never ends on 0xFF: the byte that follows one (its stuffed bit) belongs to it even
  // when no bit of it is needed.
  void finish() {
    QX_BYTE next;
    if (byte == 0xFF && !take_byte(tile, *source, next)) throw kHeaderExhausted;
    bits_left = 0;
  }
};

// ---- Tag trees over the block states of a precinct band.

// Decodes from the root down to `leaf` against `threshold`; true when the leaf's value is below
// it. `value` and `bound` name the tree's fields in the nodes.
bool decode_tree(jk_header_in& bits, jk_block_state* leaf, QX_INT32 threshold,
                 QX_INT32 jk_block_state::*value, QX_INT32 jk_block_state::*bound) {
  jk_block_state* path[40];
  int depth = 0;
  for (jk_block_state* n = leaf; n && depth < 40; n = n->parent) path[depth++] = n;
  QX_INT32 low = 0;
  for (int k = depth - 1; k >= 0; --k) {
    jk_block_state& node = *path[k];
    if (low > node.*bound) node.*bound = low;
    else low = node.*bound;
    while (low < threshold && low < node.*value) {
      if (bits.get_bit()) node.*value = low;
      else ++low;
    }
    node.*bound = low;
  }
  return leaf->*value < threshold;
}

// ---- Code-block data in chunks.

// Room in the block's last chunk, a new one when it is full.
void make_room(jk_chunk_server& server, jk_block_state& b) {
  if (b.current_chunk && b.write_pos < 28) return;
  jk_chunk* chunk = server.get_chunk();
  chunk->next = nullptr;
  if (b.current_chunk) b.current_chunk->next = chunk;
  else b.first_chunk = chunk;
  b.current_chunk = chunk;
  b.write_pos = 0;
}

void append_bytes(jk_chunk_server& server, jk_block_state& b, const QX_BYTE* data, QX_INT32 n) {
  while (n > 0) {
    make_room(server, b);
    QX_INT32 room = 28 - b.write_pos;
    QX_INT32 take = n < room ? n : room;
    QX_MemCopy(b.current_chunk->bytes + b.write_pos, data, static_cast<QX_SIZE>(take));
    b.write_pos += take;
    data += take;
    n -= take;
  }
}

// Reads `n` body bytes of block `b` from the tile bytes into its chunks; false when fewer came.
bool read_block_body(jk_tile* tile, jk_tile_bytes& src, jk_block_state& b, QX_INT64 n) {
  if (b.passes_stored == JK_DISCARD_BLOCK) return take_bytes(tile, src, nullptr, n) == n;
  jk_chunk_server& server = tile->stream->chunk_server;
  while (n > 0) {
    make_room(server, b);
    QX_INT64 room = 28 - b.write_pos;
    QX_INT64 want = n < room ? n : room;
    QX_INT64 got = take_bytes(tile, src, b.current_chunk->bytes + b.write_pos, want);
    b.write_pos += static_cast<QX_INT32>(got);
    b.inclusion_bound += static_cast<QX_INT32>(got);
    n -= got;
    if (got < want) return false;
  }
  return true;
}

int floor_log2(int v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Passes of a new contribution (T.800 Table B.4).
int read_pass_count(jk_header_in& bits) {
  if (!bits.get_bit()) return 1;
  if (!bits.get_bit()) return 2;
  int v = static_cast<int>(bits.get_bits(2));
  if (v < 3) return 3 + v;
  v = static_cast<int>(bits.get_bits(5));
  if (v < 31) return 6 + v;
  return 37 + static_cast<int>(bits.get_bits(7));
}

// Passes in the codeword segment that starts after `parsed` passes.
int segment_passes(int modes, int parsed, int left) {
  int seg;
  if (modes & J2K_MODE_RESTART) seg = 1;
  else if (modes & J2K_MODE_BYPASS)
    seg = parsed < 10 ? 10 - parsed : ((parsed - 10) % 3 == 0 ? 2 : 1);
  else seg = left;
  return seg > left ? left : seg;
}

// One code-block's part of a packet header (T.800 B.10); the block's body bytes in the packet
// go to its pending count.
void parse_block_header(jk_header_in& bits, jk_chunk_server& server, jk_block_state& b, int layer) {
  b.pending_bytes = 0;
  if (b.lblock > 0) {
    if (!bits.get_bit()) return;
  } else {
    if (!decode_tree(bits, &b, layer + 1, &jk_block_state::inclusion_value,
                     &jk_block_state::inclusion_bound))
      return;
    if (b.inclusion_value != layer) throw kIllegalInclusion;
    QX_INT32 threshold = 1;
    while (!decode_tree(bits, &b, threshold, &jk_block_state::msbs, &jk_block_state::lblock))
      if (++threshold > kIllegalMsbs + 1) throw kIllegalMsbs;
    if (b.msbs > kIllegalMsbs) throw kIllegalMsbs;
    b.lblock = 3;
    b.inclusion_bound = 0;  // from now on: body bytes received
  }
  bool keep = b.passes_stored != JK_DISCARD_BLOCK;
  if (keep) {
    QX_BYTE l[2] = {static_cast<QX_BYTE>(layer >> 8), static_cast<QX_BYTE>(layer)};
    append_bytes(server, b, l, 2);
  }
  int passes = read_pass_count(bits);
  while (bits.get_bit())
    if (++b.lblock > 24) throw kUnreasonablyLarge;
  // Pass counts live in 8 bits; more passes than that cannot be legal.
  if (b.passes_parsed + passes > kMaxPasses) throw kUnreasonablyLarge;
  int parsed = b.passes_parsed, left = passes;
  QX_INT64 bytes = 0;
  while (left > 0) {
    int seg = segment_passes(b.modes, parsed, left);
    QX_UINT32 length = bits.get_bits(b.lblock + floor_log2(seg));
    if (length >= 32768) throw kUnreasonablyLarge;
    bytes += length;
    parsed += seg;
    left -= seg;
    if (keep) {
      QX_UINT32 word = length | (left > 0 ? 0x8000u : 0u);
      QX_BYTE r[3] = {static_cast<QX_BYTE>(word >> 8), static_cast<QX_BYTE>(word),
                      static_cast<QX_BYTE>(seg)};
      append_bytes(server, b, r, 3);
    }
  }
  if (static_cast<QX_INT64>(b.inclusion_bound) + bytes > 0x7FFFFFF) throw kUnreasonablyLarge;
  b.pending_bytes = static_cast<QX_INT32>(bytes);
  b.passes_parsed = parsed;
  if (keep) b.passes_stored = parsed;
}

void raise_header_code(int code) {
  j2k_raise_core(code == kIllegalInclusion ? kInclusionText
                 : code == kIllegalMsbs    ? kMsbText
                                           : kLargeText);
}

// A SOP marker segment before the packet, when there is one: checked and passed over.
void pass_sop(jk_tile* tile, jk_tile_bytes& src, bool check) {
  jk_tile_bytes saved = src;
  QX_BYTE m[6];
  if (take_bytes(tile, src, m, 2) != 2 || m[0] != 0xFF || m[1] != 0x91) {
    src = saved;
    return;
  }
  if (take_bytes(tile, src, m + 2, 4) != 4) return;
  int nsop = (m[4] << 8) | m[5];
  if (!check || !tile->use_sop || nsop == tile->sop_count) return;
  j2k_error error;
  error.write_text(
      "Out-of-sequence SOP marker found while attempting to read a packet from the "
      "code-stream!\n");
  error.write_text("\tFound sequence number ");
  error.write_number(nsop);
  error.write_text(", but expected ");
  error.write_number(tile->sop_count);
  error.write_text(".\n");
  error.write_text("Use the resilient option if you would like to try to recover from this error.");
}

void check_eph(jk_header_in& bits) {
  QX_BYTE m[2];
  if (take_bytes(bits.tile, *bits.source, m, 2) != 2) throw kHeaderExhausted;
  if (m[0] == 0xFF && m[1] == 0x92) return;
  j2k_error error;
  error.write_text("Expected to find EPH marker following packet header.  Found ");
  print_marker((m[0] << 8) | m[1], error);
  error.write_text(" instead.");
}

template <typename F>
void for_each_block(jk_precinct_state* p, F f) {
  jk_resolution_level* res = p->resolution;
  for (int b = res->first_band; b <= res->last_band; ++b) {
    jk_precinct_band& pb = p->bands[b];
    QX_INT64 leaves = static_cast<QX_INT64>(pb.num_blocks.y) * pb.num_blocks.x;
    for (QX_INT64 k = 0; k < leaves; ++k) f(pb.blocks[k]);
  }
}

// Reads the next packet of precinct `p` from `src` (T.800 B.9); false when none could be read.
bool read_packet(jk_tile* tile, jk_precinct_state* p, jk_tile_bytes& src) {
  if (p->packets_read < 0) return false;
  jk_stream* s = tile->stream;
  pass_sop(tile, src, !p->addressable && !tile->plt);
  jk_tile_bytes* header = tile->has_packed ? &tile->packed : &src;
  QX_INT64 body_bytes = 0;
  try {
    jk_header_in bits{tile, header};
    if (bits.get_bit()) {
      int layer = p->packets_read;
      for_each_block(p, [&](jk_block_state& b) {
        parse_block_header(bits, s->chunk_server, b, layer);
        body_bytes += b.pending_bytes;
      });
    } else {
      for_each_block(p, [](jk_block_state& b) { b.pending_bytes = 0; });
    }
    bits.finish();
    if (tile->use_eph) check_eph(bits);
  } catch (int code) {
    if (code != kHeaderExhausted) raise_header_code(code);
    if (tile->has_packed)
      j2k_raise_core(
          "Exhausted PPM/PPT marker segment data while attempting to parse a packet header!");
    if (p->addressable && p->packets_read == 0) p->packets_read = -1;
    return false;
  }
  bool whole = true;
  if (body_bytes > 0) {
    for_each_block(p, [&](jk_block_state& b) {
      if (whole && b.pending_bytes > 0) whole = read_block_body(tile, src, b, b.pending_bytes);
    });
  }
  p->packets_read++;
  (void)whole;  // a cut body keeps what arrived; the next read finds the end
  return true;
}

// The next packet's precinct in the tile's sequence; with PLT lengths, precincts not yet reached
// get their addresses instead of being read. False at the end of the sequence.
bool next_in_sequence(jk_tile* tile, jk_resolution_level*& res, QX_INT32& k) {
  if (tile->packets_done >= tile->packets_expected) return false;
  if (!jk_sequencer_next(tile, res, k)) return false;
  if (!tile->plt) return true;
  jk_precinct_state* p = jk_slot_state(res->slots[k]);
  if (jk_slot_released(res->slots[k]) || (p && p->packets_sequenced > 0)) return true;
  QX_INT64 address = jk_plt_next_address(tile);
  if (address < 0) return false;
  if (address > 0) jk_store_precinct_address(res, k, address);
  return true;
}

// Reads one packet in the tile's sequence into the precinct it belongs to (made when needed).
// False when the sequence or the data ended.
bool read_in_sequence(jk_tile* tile) {
  jk_resolution_level* res = nullptr;
  QX_INT32 k = 0;
  if (!next_in_sequence(tile, res, k)) return false;
  jk_precinct_slot slot = res->slots[k];
  if (tile->finished) return true;
  jk_precinct_state* p = jk_slot_state(slot);
  if (jk_slot_released(slot) || (p && p->complete)) return true;  // passed over by address
  if (!p) p = jk_make_precinct(res, k);
  else if (p->parked) jk_reuse_precinct(p);
  if (!read_packet(tile, p, tile->body)) return false;
  tile->sop_count = static_cast<QX_WORD>(tile->sop_count + 1);
  p->packets_sequenced++;
  bool counts = p->of_interest && p->packets_sequenced <= tile->max_layers;
  if (p->packets_sequenced >= tile->num_layers) {
    p->complete = true;
    if (p->outstanding == 0) jk_close_precinct(p);
  }
  if (counts && ++tile->packets_done >= tile->packets_expected) finish_reading(tile);
  return true;
}

void load_by_address(jk_tile* tile, jk_precinct_state* p) {
  if (!p->addressable || p->address == 0 || p->packets_read != 0) return;
  jk_tile_bytes at;
  at.from_input = true;
  at.unbounded = true;
  at.pos = p->address;
  at.left = -1;
  while (p->packets_read >= 0 && p->packets_read < p->layers_needed && read_packet(tile, p, at)) {
  }
}

// Block-state reading over a chunk chain; it never reads past what was written (`ok` turns false
// when a record would run beyond it).
struct chunk_reader {
  jk_chunk* chunk;
  QX_INT32 pos;
  const jk_block_state* owner;
  bool ok = true;
  bool at_end() const {
    return !chunk || (chunk == owner->current_chunk && pos >= owner->write_pos);
  }
  bool more() const { return ok && !at_end(); }
  // Steps into the next chunk at a chunk's end; false (and `ok` false) past the written bytes.
  bool ready() {
    if (chunk && pos == 28) {
      chunk = chunk->next;
      pos = 0;
    }
    if (at_end()) ok = false;
    return ok;
  }
  QX_BYTE get() { return ready() ? chunk->bytes[pos++] : 0; }
  void copy(QX_BYTE* out, QX_INT32 n) {
    while (n > 0 && ready()) {
      QX_INT32 take = 28 - pos < n ? 28 - pos : n;
      if (chunk == owner->current_chunk && owner->write_pos - pos < take)
        take = owner->write_pos - pos;
      QX_MemCopy(out, chunk->bytes + pos, static_cast<QX_SIZE>(take));
      out += take;
      pos += take;
      n -= take;
    }
  }
};

void grow_block_buffers(jk_block_data& d, QX_INT64 bytes, int passes) {
  if (d.byte_capacity < bytes + 2) {
    if (d.byte_buffer) QX_Free(d.byte_buffer, 0);
    d.byte_buffer = nullptr;
    d.byte_capacity = 0;
    QX_INT64 capacity = bytes + 4096;
    d.byte_buffer = static_cast<QX_BYTE*>(QX_Allocate(static_cast<QX_SIZE>(capacity), 0));
    if (!d.byte_buffer)
      j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-block data.");
    d.byte_capacity = static_cast<QX_INT32>(capacity);
  }
  if (d.pass_capacity < passes) {
    if (d.pass_lengths) QX_Free(d.pass_lengths, 0);
    if (d.pass_slopes) QX_Free(d.pass_slopes, 0);
    d.pass_capacity = 0;
    d.pass_lengths = static_cast<QX_INT32*>(QX_AllocateArray(passes + 32, sizeof(QX_INT32), 0));
    d.pass_slopes = static_cast<QX_INT32*>(QX_AllocateArray(passes + 32, sizeof(QX_INT32), 0));
    if (!d.pass_lengths || !d.pass_slopes)
      j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-block data.");
    d.pass_capacity = passes + 32;
  }
}

// The passes of layers below `limit` whose bytes all arrived (the chain is only read).
void retrieve_block(const jk_block_state& b, int limit, jk_block_data& d) {
  d.num_passes = 0;
  if (b.lblock == 0 || b.passes_stored == JK_DISCARD_BLOCK || !b.first_chunk) return;
  grow_block_buffers(d, b.inclusion_bound, b.passes_stored);
  chunk_reader in{b.first_chunk, 0, &b};
  QX_INT64 received = b.inclusion_bound;
  QX_INT32 position = 0;
  int pass = 0;
  struct segment {
    QX_INT32 length;
    int passes;
  } segs[256];
  while (in.more()) {
    int layer = in.get() << 8;
    layer |= in.get();
    if (layer >= limit) break;
    int n = 0;
    bool more = true;
    while (more && n < 256) {
      int hi = in.get(), lo = in.get();
      segs[n].length = ((hi & 0x7F) << 8) | lo;
      segs[n].passes = in.get();
      more = (hi & 0x80) != 0;
      ++n;
    }
    if (!in.ok) break;
    for (int k = 0; k < n; ++k) {
      if (segs[k].length > received || pass + segs[k].passes > d.pass_capacity) {
        d.num_passes = pass;
        return;
      }
      in.copy(d.byte_buffer + position, segs[k].length);
      if (!in.ok) {
        d.num_passes = pass;
        return;
      }
      position += segs[k].length;
      received -= segs[k].length;
      for (int m = 0; m < segs[k].passes; ++m) {
        d.pass_lengths[pass] = m == 0 ? segs[k].length : 0;
        d.pass_slopes[pass] = 0;
        ++pass;
      }
    }
    if (pass > 0) d.pass_slopes[pass - 1] = 0xFFFF - layer;
    d.num_passes = pass;
  }
}

}  // namespace

QX_INT64 jk_plt_next_address(jk_tile* tile) {
  jk_plt_reader* r = tile->plt;
  if (!r) return 0;
  jk_tile_ref* ref = tile->stream->tile_refs + tile->t_num;
  if (r->tpart < 0 || r->left == 0) {
    // The tile-part is done: on to the next one with a body, unless the lengths stopped there.
    jk_tile_bytes next;
    next.tpart = r->tpart;
    if (!next_tile_part(ref, next)) return -1;
    if (r->stop_tpart >= 0 && next.tpart >= r->stop_tpart) {
      if (r->used) j2k_raise_core(r->stopped_by_segment ? kPltChangedWhile : kPltChangedAfter);
      tile->plt = nullptr;
      return 0;
    }
    r->tpart = next.tpart;
    r->address = next.pos;
    r->left = next.left;
  }
  if (r->stored == 0) j2k_raise_core(kPltRanOut);
  QX_INT64 value = r->pop();
  if (r->left >= 0 && value > r->left) j2k_raise_core(kPltSplitPrecinct);
  r->used = true;
  QX_INT64 at = r->address;
  r->address += value;
  if (r->left > 0) r->left -= value;
  return at;
}

void jk_start_packets(jk_tile* tile) {
  jk_stream* s = tile->stream;
  jk_tile_ref* ref = s->tile_refs + tile->t_num;
  tile->finished = false;
  tile->sop_count = 0;
  tile->packets_done = 0;
  tile->has_packed = ref->has_packed;
  tile->packed = jk_tile_bytes();
  jk_tile_data* data = ref->data;
  if (data) {
    tile->packed.data = data->packed.data();
    tile->packed.end = data->packed.size();
  }
  tile->body = jk_tile_bytes();
  if (s->by_address) {
    tile->body.from_input = true;
  } else if (data) {
    tile->body.data = data->body.data();
    tile->body.end = data->body.size();
  }
  // Precincts are located by PLT lengths only where tile-parts are reached by address.
  tile->plt = s->by_address && data && data->plt.present ? &data->plt : nullptr;
  // Without data the tile is finished when its first code-block is opened, as when its data
  // ends; its components are not all built, so it has no sequence.
  if (tile->without_data) return;
  jk_sequencer_start(tile);
  if (tile->packets_done >= tile->packets_expected) finish_reading(tile);
}

void finish_reading(jk_tile* tile) {
  if (tile->finished) return;
  tile->finished = true;
  for (int c = 0; c < tile->num_components; ++c) {
    jk_tile_component* tc = tile->comps + c;
    for (int r = 0; tc->built && r <= tc->dwt_levels; ++r) {
      jk_resolution_level* res = tc->resolutions + r;
      QX_INT32 count =
          res->precincts.is_empty() ? 0 : res->precincts.size.y * res->precincts.size.x;
      for (QX_INT32 k = 0; k < count; ++k) {
        jk_precinct_state* p = jk_slot_state(res->slots[k]);
        if (!p) continue;
        p->complete = true;
        if (!p->addressable && p->packets_read == 0) {
          p->addressable = true;
          p->address = 0;
        }
        if (p->outstanding == 0 && !p->parked) jk_close_precinct(p);
      }
    }
  }
}

jk_block_data* jk_band::open_block(jk_point idx, int* tpart_out) {
  jk_stream* s = stream;
  jk_tile* tile = resolution->tile_comp->tile;
  if (s->block_lent) j2k_raise_core("Only one code-block may be open at a time.");
  if (idx.y < blocks.pos.y || idx.x < blocks.pos.x || idx.y - blocks.pos.y >= blocks.size.y ||
      idx.x - blocks.pos.x >= blocks.size.x)
    j2k_raise_core("Attempting to open a code-block outside its subband.");
  jk_resolution_level* res = resolution;
  // Arithmetic shifts: the first precinct of a partition anchored at 1 has index -1.
  QX_INT32 py = (idx.y >> blocks_per_precinct_log2.y) - res->precincts.pos.y;
  QX_INT32 px = (idx.x >> blocks_per_precinct_log2.x) - res->precincts.pos.x;
  if (py < 0 || px < 0 || py >= res->precincts.size.y || px >= res->precincts.size.x)
    j2k_raise_core("Attempting to open a code-block outside its subband.");
  QX_INT32 k = py * res->precincts.size.x + px;
  jk_precinct_slot slot = res->slots[k];
  if (slot == JK_SLOT_GONE) j2k_raise_core(kOnlyOnce);
  jk_precinct_state* p = jk_slot_state(slot);
  if (!p) p = jk_make_precinct(res, k);
  else if (p->parked || p->closing) jk_reuse_precinct(p);
  jk_precinct_band& pb = p->bands[orientation];
  jk_block_state& b = pb.blocks[static_cast<QX_INT64>(idx.y - pb.first_block.y) * pb.num_blocks.x +
                                (idx.x - pb.first_block.x)];
  if (p->outstanding == 0 || b.passes_stored == JK_DISCARD_BLOCK) j2k_raise_core(kOnlyOnce);
  while (!tile->finished && p->packets_sequenced < p->layers_needed)
    if (!read_in_sequence(tile)) finish_reading(tile);
  load_by_address(tile, p);

  jk_block_data& d = s->block;
  jk_region sized = block_cell(idx);
  d.size = sized.size;
  jk_region roi = jk_intersect(sized, region);
  d.region.pos.y = roi.pos.y - sized.pos.y;
  d.region.pos.x = roi.pos.x - sized.pos.x;
  d.region.size = roi.size;
  if (roi.is_empty()) d.region.pos = jk_point();
  d.modes = resolution->tile_comp->modes;
  d.orientation = orientation;
  d.K_max_prime = K_max_prime;
  d.missing_msbs = b.lblock > 0 ? b.msbs : 0;
  if (tpart_out) *tpart_out = s->tile_refs[tile->t_num].tparts - 1;
  s->block_lent = true;
  s->open_precinct = p;
  s->open_state = &b;
  retrieve_block(b, p->layers_needed, d);
  return &d;
}

void jk_band::close_block(jk_block_data* block) {
  (void)block;
  jk_stream* s = stream;
  s->block_lent = false;
  jk_precinct_state* p = s->open_precinct;
  jk_block_state* b = s->open_state;
  s->open_precinct = nullptr;
  s->open_state = nullptr;
  if (!p || !b) return;
  jk_release_block_chunks(s->chunk_server, *b);
  b->passes_stored = JK_DISCARD_BLOCK;
  if (--p->outstanding <= 0) jk_close_precinct(p);
}

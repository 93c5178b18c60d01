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

// ---- Packet bytes: the code-stream input, within the active tile-part's body when reading in
// sequence, from a precinct's address on otherwise; packet headers from there too, or from the
// tile's packed headers (PPM or PPT).

struct packet_source {
  jk_compressed_input* input;
  QX_INT64 end;  // no byte at or beyond it is read; -1 unbounded
};

packet_source source_in_sequence(jk_stream* s) { return packet_source{s->input, s->active_end}; }

// Up to `n` bytes into `out` (null: passed over); returns how many there were.
QX_INT64 take_bytes(packet_source& src, QX_BYTE* out, QX_INT64 n) {
  if (src.end >= 0) {
    QX_INT64 left = src.end - src.input->position();
    if (left < n) n = left > 0 ? left : 0;
  }
  QX_INT64 done = 0;
  while (done < n) {
    QX_INT32 want = n - done > 4096 ? 4096 : static_cast<QX_INT32>(n - done);
    QX_INT32 got = out ? src.input->read(out + done, want) : src.input->skip(want);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// Packet header bits (T.800 B.10.1): after a 0xFF byte only 7 bits of the next byte are used.
struct jk_header_in {
  packet_source* source;
  jk_pph_input* packed;  // null: the header lies in the packet
  QX_UINT32 byte = 0;
  int bits_left = 0;

  bool take(QX_BYTE& next) {
    return packed ? packed->get(next) : take_bytes(*source, &next, 1) == 1;
  }
  int get_bit() {
    if (bits_left == 0) {
      QX_BYTE next;
      if (!take(next)) throw kHeaderExhausted;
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
    if (byte == 0xFF && !take(next)) throw kHeaderExhausted;
    bits_left = 0;
  }
};

// ---- Tag trees over the block states of a precinct band.

// Decodes from the root down to `leaf` against `threshold`; true when the leaf's value is below
// it. `value` and `bound` name the tree's fields in the nodes.
template <typename Value, typename Bound>
bool decode_tree(jk_header_in& bits, jk_block_state* leaf, QX_INT32 threshold,
                 Value jk_block_state::*value, Bound jk_block_state::*bound) {
  jk_block_state* path[40];
  int depth = 0;
  for (jk_block_state* n = leaf; n && depth < 40; n = n->parent) path[depth++] = n;
  QX_INT32 low = 0;
  for (int k = depth - 1; k >= 0; --k) {
    jk_block_state& node = *path[k];
    if (low > node.*bound) node.*bound = low;
    else low = node.*bound;
    while (low < threshold && low < node.*value) {
      if (bits.get_bit()) node.*value = static_cast<Value>(low);
      else ++low;
    }
    node.*bound = static_cast<Bound>(low);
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
    b.write_pos = static_cast<QX_BYTE>(b.write_pos + take);
    data += take;
    n -= take;
  }
}

// Reads `n` body bytes of block `b` into its chunks; false when fewer came.
bool read_block_body(jk_chunk_server& server, packet_source& src, jk_block_state& b, QX_INT64 n) {
  if (b.passes_stored == JK_DISCARD_BLOCK) return take_bytes(src, nullptr, n) == n;
  while (n > 0) {
    make_room(server, b);
    QX_INT64 room = 28 - b.write_pos;
    QX_INT64 want = n < room ? n : room;
    QX_INT64 got = take_bytes(src, b.current_chunk->bytes + b.write_pos, want);
    b.write_pos = static_cast<QX_BYTE>(b.write_pos + got);
    b.inclusion_bound = static_cast<QX_WORD>(b.inclusion_bound + got);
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
  if (b.inclusion_bound + bytes > JK_MAX_BLOCK_BYTES) throw kUnreasonablyLarge;
  b.pending_bytes = static_cast<QX_WORD>(bytes);
  b.passes_parsed = static_cast<QX_BYTE>(parsed);
  if (keep) b.passes_stored = static_cast<QX_BYTE>(parsed);
}

void raise_header_code(int code) {
  j2k_raise_core(code == kIllegalInclusion ? kInclusionText
                 : code == kIllegalMsbs    ? kMsbText
                                           : kLargeText);
}

void raise_out_of_sequence_sop(int found, int expected) {
  j2k_error error;
  error.write_text(
      "Out-of-sequence SOP marker found while attempting to read a packet from the "
      "code-stream!\n");
  error.write_text("\tFound sequence number ");
  error.write_number(found);
  error.write_text(", but expected ");
  error.write_number(expected);
  error.write_text(".\n");
  error.write_text("Use the resilient option if you would like to try to recover from this error.");
}

// Looks for a marker where the packet should start: SOT, or the end of the tile-part's body,
// ends the tile-part (false); a SOP is checked (when its precinct is read in sequence) and
// passed over; any other marker is an error.
bool check_packet_marker(jk_tile* tile, const packet_source& src, bool check_sop) {
  jk_stream* s = tile->stream;
  jk_marker_reader& marker = s->marker;
  bool ended = src.end >= 0 && src.input->position() >= src.end;
  if (!ended && !marker.read(true, false)) return true;
  if (ended || marker.code == JK_SOT) {
    if (s->active_tile == tile) s->active_tile = nullptr;
    return false;
  }
  if (marker.code == JK_SOP) {
    if (!check_sop || !tile->use_sop || marker.length < 2) return true;
    int nsop = (marker.body[0] << 8) | marker.body[1];
    if (nsop != tile->sop_count) raise_out_of_sequence_sop(nsop, tile->sop_count);
    return true;
  }
  j2k_error error;
  error.write_text(
      "Illegal marker code found while attempting to read a packet from the code-stream!\n");
  error.write_text("\tIllegal marker code is ");
  print_marker(marker.code, error);
  error.write_text(".\n");
  error.write_text("Use the resilient option if you would like to try to recover from this error.");
  return false;
}

void check_eph(jk_header_in& bits) {
  QX_BYTE m[2];
  if (!bits.take(m[0]) || !bits.take(m[1])) throw kHeaderExhausted;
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

// Reads the next packet of precinct `p` from `src` (T.800 B.9); false when none could be read:
// the tile-part ended (SOT) or the data ran out (the tile then finishes reading).
bool read_packet(jk_tile* tile, jk_precinct_state* p, packet_source& src) {
  if (p->packets_read < 0) return false;
  jk_stream* s = tile->stream;
  if (!check_packet_marker(tile, src, !p->addressable)) return false;
  QX_INT64 body_bytes = 0;
  try {
    jk_header_in bits{&src, tile->pph};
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
    if (tile->pph)
      j2k_raise_core(
          "Exhausted PPM/PPT marker segment data while attempting to parse a packet header!");
    if (p->addressable && p->packets_read == 0) p->packets_read = -1;
    if (!p->addressable) finish_reading(tile);
    return false;
  }
  bool whole = true;
  if (body_bytes > 0) {
    for_each_block(p, [&](jk_block_state& b) {
      if (whole && b.pending_bytes > 0)
        whole = read_block_body(s->chunk_server, src, b, b.pending_bytes);
    });
  }
  p->packets_read++;
  (void)whole;  // a cut body keeps what arrived; the next read finds the end
  return true;
}

// The next packet's precinct in the tile's sequence; with PLT lengths, precincts not yet reached
// get their addresses instead of being read. False at the end of the sequence or the tile-part.
bool next_in_sequence(jk_tile* tile, jk_resolution_level*& res, QX_INT32& k) {
  if (tile->packets_done >= tile->packets_expected) return false;
  if (!jk_sequencer_next(tile, res, k)) return false;
  if (!tile->plt || tile->plt->stopped) return true;
  jk_precinct_state* p = jk_slot_state(res->slots[k]);
  if (jk_slot_released(res->slots[k]) || (p && p->packets_sequenced > 0)) return true;
  QX_INT64 address = jk_plt_next_address(tile);
  if (address < 0) return false;
  if (address > 0) jk_store_precinct_address(res, k, address);
  return true;
}

void load_by_address(jk_tile* tile, jk_precinct_state* p) {
  if (!p->addressable || p->address == 0 || p->packets_read != 0) return;
  jk_stream* s = tile->stream;
  if (p->address > kMaxAddress) return;
  // The active tile-part goes on where it was once this precinct is in.
  QX_INT64 resume = s->active_tile ? s->input->position() : -1;
  s->input->seek(static_cast<QX_INT32>(p->address));
  packet_source at{s->input, -1};
  while (p->packets_read >= 0 && p->packets_read < p->layers_needed && read_packet(tile, p, at)) {
  }
  if (resume >= 0) s->input->seek(static_cast<QX_INT32>(resume));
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

bool jk_read_in_sequence(jk_tile* tile) {
  jk_resolution_level* res = nullptr;
  QX_INT32 k = 0;
  if (tile->stream->active_tile != tile) return false;
  if (!next_in_sequence(tile, res, k)) return false;
  if (tile->finished) return true;
  jk_precinct_slot slot = res->slots[k];
  jk_precinct_state* p = jk_slot_state(slot);
  if (jk_slot_released(slot) || (p && p->complete)) return true;  // passed over by address
  if (!p) p = jk_make_precinct(res, k);
  else if (p->parked) jk_reuse_precinct(p);
  packet_source src = source_in_sequence(tile->stream);
  if (!read_packet(tile, p, src)) return false;
  tile->sop_count = (tile->sop_count + 1) & 0xFFFF;
  p->packets_sequenced++;
  bool counts = p->of_interest && p->packets_sequenced <= tile->max_layers;
  if (p->packets_sequenced >= tile->num_layers) {
    p->complete = true;
    if (p->outstanding == 0) jk_close_precinct(p);
  }
  if (counts && ++tile->packets_done >= tile->packets_expected) finish_reading(tile);
  return true;
}

QX_INT64 jk_plt_next_address(jk_tile* tile) {
  jk_plt_reader* r = tile->plt;
  if (!r || r->stopped) return 0;
  if (r->stored == 0) {
    if (r->left != 0) j2k_raise_core(kPltRanOut);
    return -1;
  }
  if (r->left == 0) return -1;
  QX_INT64 value = r->pop();
  if (r->left >= 0 && value > r->left) j2k_raise_core(kPltSplitPrecinct);
  r->used = true;
  QX_INT64 at = r->address;
  r->address += value;
  if (r->left > 0) r->left -= value;
  return at;
}

void jk_start_packets(jk_tile* tile) {
  tile->sop_count = 0;
  tile->packets_done = 0;
  // Without data the tile is finished when its first code-block is opened, as when its data
  // ends; its components are not all built, so it has no sequence.
  if (tile->without_data) return;
  jk_sequencer_start(tile);
  if (tile->packets_done >= tile->packets_expected) finish_reading(tile);
}

void finish_reading(jk_tile* tile) {
  jk_stream* s = tile->stream;
  if (s->active_tile == tile) s->active_tile = nullptr;
  if (tile->finished) return;
  tile->finished = true;
  if (tile->is_closed) {
    s->release_tile(tile);
    return;
  }
  jk_for_each_precinct(tile, [](jk_precinct_state* p) {
    p->complete = true;
    if (!p->addressable && p->packets_read == 0) {
      p->addressable = true;
      p->address = 0;
    }
    if (p->outstanding == 0 && !p->parked) jk_close_precinct(p);
  });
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
  // Read on in the tile's sequence, tile-part after tile-part, until the precinct is in.
  while (!tile->finished && p->packets_sequenced < p->layers_needed) {
    if (jk_read_in_sequence(tile)) continue;
    if (!tile->finished && !read_tile_part_header(tile)) finish_reading(tile);
  }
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
  if (tpart_out) *tpart_out = tile->tparts_read - 1;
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

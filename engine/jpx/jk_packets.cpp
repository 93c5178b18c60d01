// Precincts, packet sequencing (the five progression orders and POC), packet headers and the
// code-block data that open_block hands to the block decoder.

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
const int kMaxPasses = 255;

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

// Bytes of a tile body or of its packed headers, read from `pos` up to `end`.
struct jk_cursor {
  const QX_BYTE* data;
  QX_INT32 pos;
  QX_INT32 end;
};

// Packet header bits (T.800 B.10.1): after a 0xFF byte only 7 bits of the next byte are used.
struct jk_header_in {
  jk_cursor* source;
  QX_UINT32 byte = 0;
  int bits_left = 0;

  int get_bit() {
    if (bits_left == 0) {
      if (source->pos >= source->end) throw kHeaderExhausted;
      bits_left = byte == 0xFF ? 7 : 8;
      byte = source->data[source->pos++];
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
    if (byte == 0xFF) {
      if (source->pos >= source->end) throw kHeaderExhausted;
      source->pos++;
    }
    bits_left = 0;
  }
};

int floor_log2(int v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

jk_precinct* make_precinct(jk_resolution_level* res, QX_INT32 slot_idx) {
  jk_precinct* p = jk_new_array<jk_precinct>(1);
  res->slots[slot_idx] = p;
  QX_INT32 py = res->precincts.pos.y + slot_idx / res->precincts.size.x;
  QX_INT32 px = res->precincts.pos.x + slot_idx % res->precincts.size.x;
  for (int b = res->first_band; b <= res->last_band; ++b) {
    jk_band* band = res->bands + b;
    jk_precinct::band_part& part = p->parts[b];
    // The precinct's cell in band block indices, clipped to the band's code-blocks. Both
    // partitions share the band's anchor, so precinct -1 (anchor 1) holds blocks from -2^k on.
    jk_region cell;
    cell.size.y = 1 << band->blocks_per_precinct_log2.y;
    cell.size.x = 1 << band->blocks_per_precinct_log2.x;
    cell.pos.y = static_cast<QX_INT32>(static_cast<QX_INT64>(py) * cell.size.y);
    cell.pos.x = static_cast<QX_INT32>(static_cast<QX_INT64>(px) * cell.size.x);
    part.blocks = jk_intersect(cell, band->blocks);
    if (!part.blocks.is_empty()) {
      part.inclusion.build(part.blocks.size.y, part.blocks.size.x);
      part.msbs.build(part.blocks.size.y, part.blocks.size.x);
    }
  }
  return p;
}

// Precinct addresses from a tile's PLT packet lengths (T.800 A.7.3): when all packets of a
// precinct follow each other, their lengths summed give where the next precinct starts.
struct plt_walk {
  jk_tile_ref* ref;
  int layers;
  QX_INT32 next_length = 0;
  QX_INT32 tpart = -1;
  QX_INT64 address = 0;
  QX_INT64 left = 0;  // bytes of the current tile-part not yet given to a precinct; -1 unknown

  // Address and length of the next precinct in sequence; false when the tile-parts hold no more.
  bool next(QX_INT64& at, QX_INT64& length) {
    while (tpart < 0 || left == 0) {
      if (++tpart >= ref->tpart_list.size()) return false;
      const jk_tpart& part = ref->tpart_list[tpart];
      if (part.body_start < 0 || part.body_length == 0) {
        left = 0;
        continue;
      }
      address = part.body_start;
      left = part.body_length;
    }
    if (static_cast<QX_INT64>(next_length) + layers > ref->plt.lengths.size())
      j2k_raise_core(
          "Unexpectedly ran out of packet length information while processing tile-parts.  "
          "Most likely cause is that PLT marker segments are malformed, incomplete, or do not "
          "appear until after the packets whose lengths they describe.  All of these "
          "conditions are violations of the standard!");
    QX_INT64 sum = 0;
    for (int k = 0; k < layers; ++k) sum += ref->plt.lengths[next_length++];
    if (left >= 0 && sum > left)
      j2k_raise_core(
          "Tile-part holds some but not all the packets of a precinct for which PLT "
          "information is being used to extract precinct addresses for random access.  In "
          "particular, the current tile has its packets sequenced so that all packets of any "
          "given precinct appear consecutively and yet a tile-part boundary has been inserted "
          "between the packets of a precinct.  While this is not illegal, it indicates very "
          "poor judgement in the placement of tile-part boundaries.  To process this "
          "code-stream, you will have to open it again with file seeking disabled.");
    at = address;
    length = sum;
    address += sum;
    if (left >= 0) left -= sum;
    return true;
  }
};

// Whether any code-block of precinct `p` can be opened: its component is apparent and its
// resolution is not discarded. The decoding stage opens every code-block of a band it decodes,
// so the region of interest does not narrow this further.
bool precinct_of_interest(jk_tile* tile, jk_resolution_level* res, const jk_precinct* p) {
  jk_tile_component* tc = res->tile_comp;
  if (tc->comp_idx < tile->first_apparent ||
      tc->comp_idx >= tile->first_apparent + tile->num_apparent)
    return false;
  if (res->res_level > tc->apparent_levels) return false;
  for (int b = res->first_band; b <= res->last_band; ++b)
    if (!p->parts[b].blocks.is_empty()) return true;
  return false;
}

struct packet_reader {
  jk_tile* tile;
  jk_tile_ref* ref;
  jk_cursor body;
  jk_cursor packed;
  jk_cursor* header;
  QX_WORD sop_count = 0;
  bool stopped = false;
  plt_walk* plt = nullptr;  // set when precincts are read by address

  void parse_block_header(jk_header_in& bits, jk_band* band, jk_precinct::band_part& part, int leaf,
                          jk_block_state& bs, int layer, QX_INT64& packet_bytes) {
    bool included;
    if (bs.lblock > 0) {
      included = bits.get_bit() != 0;
    } else {
      included = part.inclusion.decode(bits, leaf, layer + 1);
      if (included && part.inclusion.value(leaf) != layer) throw kIllegalInclusion;
    }
    if (!included) return;
    if (bs.lblock == 0) {
      int threshold = 1;
      while (!part.msbs.decode(bits, leaf, threshold)) {
        if (++threshold > kIllegalMsbs + 1) throw kIllegalMsbs;
      }
      int msbs = part.msbs.value(leaf);
      if (msbs > kIllegalMsbs) throw kIllegalMsbs;
      bs.missing_msbs = msbs;
      bs.lblock = 3;
    }
    int passes = 1;
    if (bits.get_bit()) {
      passes = 2;
      if (bits.get_bit()) {
        int v = static_cast<int>(bits.get_bits(2));
        passes = 3 + v;
        if (v == 3) {
          v = static_cast<int>(bits.get_bits(5));
          passes = 6 + v;
          if (v == 31) passes = 37 + static_cast<int>(bits.get_bits(7));
        }
      }
    }
    while (bits.get_bit()) {
      if (++bs.lblock > 24) throw kUnreasonablyLarge;
    }
    // Pass counts live in 8 bits downstream; more passes than that cannot be legal.
    if (bs.passes + passes > kMaxPasses) throw kUnreasonablyLarge;
    int modes = band->resolution->tile_comp->modes;
    int parsed = bs.passes;
    int left = passes;
    while (left > 0) {
      int seg;
      if (modes & J2K_MODE_RESTART) seg = 1;
      else if (modes & J2K_MODE_BYPASS)
        seg = parsed < 10 ? 10 - parsed : ((parsed - 10) % 3 == 0 ? 2 : 1);
      else seg = left;
      if (seg > left) seg = left;
      int n = bs.lblock + floor_log2(seg);
      QX_UINT32 length = bits.get_bits(n);
      if (length >= 32768) throw kUnreasonablyLarge;
      packet_bytes += length;
      jk_segment_record record;
      record.next = -1;
      record.offset = 0;
      record.length = static_cast<QX_INT32>(length);
      record.layer = static_cast<QX_WORD>(layer);
      record.passes = static_cast<QX_WORD>(seg);
      QX_INT32 index = ref->records.size();
      ref->records.push(record);
      if (bs.last_record >= 0) ref->records[bs.last_record].next = index;
      else bs.first_record = index;
      bs.last_record = index;
      parsed += seg;
      left -= seg;
    }
    bs.passes = parsed;
  }

  // Reads one packet of precinct `slot_idx` of `res`; false when the data ran out.
  bool read_packet(jk_resolution_level* res, QX_INT32 slot_idx) {
    if (stopped) return false;
    jk_precinct* p = res->slots[slot_idx];
    if (!p) p = make_precinct(res, slot_idx);
    if (plt && !p->addressed) {
      if (!fetch_precinct(res, p)) return stop();
      if (p->next_layer >= tile->num_layers) return true;  // passed over
    }
    int layer = p->next_layer;
    if (body.pos + 1 < body.end && body.data[body.pos] == 0xFF && body.data[body.pos + 1] == 0x91) {
      if (body.pos + 6 > body.end) return stop();
      int nsop = (body.data[body.pos + 4] << 8) | body.data[body.pos + 5];
      // Packets reached by address skip others, so their sequence numbers are taken as they come.
      if (tile->use_sop && !plt && nsop != sop_count) {
        j2k_error error;
        error.write_text(
            "Out-of-sequence SOP marker found while attempting to read a packet from "
            "the code-stream!\n");
        error.write_text("\tFound sequence number ");
        error.write_number(nsop);
        error.write_text(", but expected ");
        error.write_number(sop_count);
        error.write_text(".\n");
        error.write_text(
            "Use the resilient option if you would like to try to recover from this "
            "error.");
      }
      body.pos += 6;
    }
    if (header->pos >= header->end) return stop();
    QX_INT32 first_record = ref->records.size();
    QX_INT64 packet_bytes = 0;
    try {
      jk_header_in bits{header};
      if (bits.get_bit()) {
        for (int b = res->first_band; b <= res->last_band; ++b) {
          jk_band* band = res->bands + b;
          jk_precinct::band_part& part = p->parts[b];
          if (part.blocks.is_empty()) continue;
          int leaf = 0;
          for (QX_INT32 y = 0; y < part.blocks.size.y; ++y) {
            QX_INT32 row = part.blocks.pos.y + y - band->blocks.pos.y;
            for (QX_INT32 x = 0; x < part.blocks.size.x; ++x, ++leaf) {
              QX_INT32 col = part.blocks.pos.x + x - band->blocks.pos.x;
              jk_block_state& bs =
                  band->block_states[static_cast<QX_INT64>(row) * band->blocks.size.x + col];
              parse_block_header(bits, band, part, leaf, bs, layer, packet_bytes);
            }
          }
        }
      }
      bits.finish();
      if (tile->use_eph) {
        if (header->pos + 2 > header->end) throw kHeaderExhausted;
        if (header->data[header->pos] != 0xFF || header->data[header->pos + 1] != 0x92) {
          j2k_error error;
          error.write_text("Expected to find EPH marker following packet header.  Found ");
          print_marker((header->data[header->pos] << 8) | header->data[header->pos + 1], error);
          error.write_text(" instead.");
        }
        header->pos += 2;
      }
    } catch (int code) {
      if (code == kHeaderExhausted) {
        if (header == &packed)
          j2k_raise_core(
              "Exhausted PPM/PPT marker segment data while attempting to parse a "
              "packet header!");
        // Records of a packet whose header was cut short are dropped with it.
        return stop(first_record);
      }
      j2k_raise_core(code == kIllegalInclusion ? kInclusionText
                     : code == kIllegalMsbs    ? kMsbText
                                               : kLargeText);
    }
    // Body bytes follow in the same order as the segment records of this packet.
    QX_INT64 offset = body.pos;
    for (QX_INT32 k = first_record; k < ref->records.size(); ++k) {
      ref->records[k].offset = static_cast<QX_INT32>(offset > 0x7FFFFFFF ? 0x7FFFFFFF : offset);
      offset += ref->records[k].length;
    }
    body.pos = static_cast<QX_INT32>(offset > body.end ? body.end : offset);
    p->next_layer++;
    sop_count++;
    return true;
  }

  // Finds where precinct `p` lies from the PLT lengths; reads its packets into the tile body
  // only when a code-block of it will be opened, else passes over them. False at the end.
  bool fetch_precinct(jk_resolution_level* res, jk_precinct* p) {
    QX_INT64 address = 0, length = 0;
    if (!plt->next(address, length)) return false;
    p->addressed = true;
    if (!precinct_of_interest(tile, res, p)) {
      p->next_layer = tile->num_layers;
      return true;
    }
    QX_INT32 start = ref->body.size();
    tile->stream->fetch_bytes(address, length, ref->body);
    body.data = ref->body.data();
    body.pos = start;
    body.end = ref->body.size();
    return true;
  }

  bool stop(QX_INT32 drop_from = -1) {
    if (drop_from >= 0) {
      // Unlink records of the cut packet: they are the last of their blocks.
      for (QX_INT32 k = drop_from; k < ref->records.size(); ++k) ref->records[k].length = -1;
    }
    stopped = true;
    return false;
  }
};

struct progression {
  int res_start, comp_start, layer_end, res_end, comp_end, order;
};

// Where precinct `index` starts on the canvas, (index 2^shift) sub_sampling + origin, in 64 bits
// since many levels shift far; a precinct that starts before the tile counts from the tile's
// start, the first position a spatial progression visits.
QX_INT64 canvas_position(QX_INT32 index, int sub_sampling, int shift, int origin,
                         QX_INT32 tile_start) {
  // Index -1 (a partition anchored at 1) always starts before the tile.
  if (index < 0) return tile_start;
  const QX_INT64 far = 0x3FFFFFFFFFFFFFFFLL;  // beyond any canvas; keeps the order
  QX_INT64 v = static_cast<QX_INT64>(index) * sub_sampling;
  if (v > 0 && (shift >= 62 || v > (far >> shift))) return far;
  v = (v << shift) + origin;
  return v > tile_start ? v : tile_start;
}

struct precinct_entry {
  QX_INT64 y, x;
  int comp, res;
  QX_INT32 slot;
};

void sort_entries(jk_array<precinct_entry>& entries, int order) {
  // Keys: position first, then component then resolution (PCRL), resolution (CPRL) or component
  // (RPCL, one resolution at a time).
  auto less = [order](const precinct_entry& a, const precinct_entry& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    if (order == 4) return a.res < b.res;
    if (a.comp != b.comp) return a.comp < b.comp;
    return a.res < b.res;
  };
  // Insertion into a merge sort over a scratch array keeps this allocation-light and stable.
  QX_INT32 n = entries.size();
  if (n < 2) return;
  jk_array<precinct_entry> scratch;
  scratch.assign_zero(n);
  for (QX_INT32 width = 1; width < n; width *= 2) {
    for (QX_INT32 lo = 0; lo < n; lo += 2 * width) {
      QX_INT32 mid = lo + width < n ? lo + width : n;
      QX_INT32 hi = lo + 2 * width < n ? lo + 2 * width : n;
      QX_INT32 i = lo, j = mid, k = lo;
      while (i < mid && j < hi)
        scratch[k++] = less(entries[j], entries[i]) ? entries[j++] : entries[i++];
      while (i < mid) scratch[k++] = entries[i++];
      while (j < hi) scratch[k++] = entries[j++];
    }
    for (QX_INT32 k = 0; k < n; ++k) entries[k] = scratch[k];
  }
}

struct sequencer {
  jk_tile* tile;
  packet_reader* reader;

  jk_resolution_level* resolution(int c, int r) {
    jk_tile_component* tc = tile->comps + c;
    return r <= tc->dwt_levels ? tc->resolutions + r : nullptr;
  }

  // All remaining layers below layer_end of one precinct; false when the data ran out.
  bool precinct_layers(jk_resolution_level* res, QX_INT32 slot, int layer_end) {
    for (;;) {
      jk_precinct* p = res->slots[slot];
      int next = p ? p->next_layer : 0;
      if (next >= layer_end) return true;
      if (!reader->read_packet(res, slot)) return false;
    }
  }

  bool one_layer(jk_resolution_level* res, int layer) {
    QX_INT32 count = res->precincts.is_empty() ? 0 : res->precincts.size.y * res->precincts.size.x;
    for (QX_INT32 k = 0; k < count; ++k) {
      jk_precinct* p = res->slots[k];
      if ((p ? p->next_layer : 0) != layer) continue;
      if (!reader->read_packet(res, k)) return false;
    }
    return true;
  }

  void add_entries(jk_array<precinct_entry>& entries, int c, int r) {
    jk_resolution_level* res = resolution(c, r);
    if (!res || res->precincts.is_empty()) return;
    jk_tile_component* tc = tile->comps + c;
    int shift_y = res->precinct_size_log2.y + tc->dwt_levels - r;
    int shift_x = res->precinct_size_log2.x + tc->dwt_levels - r;
    for (QX_INT32 py = 0; py < res->precincts.size.y; ++py) {
      for (QX_INT32 px = 0; px < res->precincts.size.x; ++px) {
        precinct_entry e;
        e.y = canvas_position(res->precincts.pos.y + py, tc->sub_sampling.y, shift_y,
                              res->coding_origin.y, tile->dims.pos.y);
        e.x = canvas_position(res->precincts.pos.x + px, tc->sub_sampling.x, shift_x,
                              res->coding_origin.x, tile->dims.pos.x);
        e.comp = c;
        e.res = r;
        e.slot = py * res->precincts.size.x + px;
        entries.push(e);
      }
    }
  }

  bool run_entries(jk_array<precinct_entry>& entries, int order, int layer_end) {
    sort_entries(entries, order);
    for (QX_INT32 k = 0; k < entries.size(); ++k)
      if (!precinct_layers(resolution(entries[k].comp, entries[k].res), entries[k].slot, layer_end))
        return false;
    return true;
  }

  bool run(const progression& v) {
    switch (v.order) {
      case 0:  // LRCP
        for (int l = 0; l < v.layer_end; ++l)
          for (int r = v.res_start; r < v.res_end; ++r)
            for (int c = v.comp_start; c < v.comp_end; ++c)
              if (jk_resolution_level* res = resolution(c, r))
                if (!one_layer(res, l)) return false;
        return true;
      case 1:  // RLCP
        for (int r = v.res_start; r < v.res_end; ++r)
          for (int l = 0; l < v.layer_end; ++l)
            for (int c = v.comp_start; c < v.comp_end; ++c)
              if (jk_resolution_level* res = resolution(c, r))
                if (!one_layer(res, l)) return false;
        return true;
      case 2:  // RPCL
        for (int r = v.res_start; r < v.res_end; ++r) {
          jk_array<precinct_entry> entries;
          for (int c = v.comp_start; c < v.comp_end; ++c) add_entries(entries, c, r);
          if (!run_entries(entries, 2, v.layer_end)) return false;
        }
        return true;
      case 3: {  // PCRL
        jk_array<precinct_entry> entries;
        for (int c = v.comp_start; c < v.comp_end; ++c)
          for (int r = v.res_start; r < v.res_end; ++r) add_entries(entries, c, r);
        return run_entries(entries, 3, v.layer_end);
      }
      case 4:  // CPRL
        for (int c = v.comp_start; c < v.comp_end; ++c) {
          jk_array<precinct_entry> entries;
          for (int r = v.res_start; r < v.res_end; ++r) add_entries(entries, c, r);
          if (!run_entries(entries, 4, v.layer_end)) return false;
        }
        return true;
      default: j2k_raise_core("Illegal progression order found in COD or POC marker segment.");
    }
  }

  void check_spatial(int order) {
    if (order != 2 && order != 3) return;
    for (int c = 0; c < tile->num_components; ++c) {
      if (j2k_exact_log2(tile->comps[c].sub_sampling.y) < 0 ||
          j2k_exact_log2(tile->comps[c].sub_sampling.x) < 0)
        j2k_raise_core(
            "Attempting to use a spatially progressive packet sequence where position "
            "order dominates component order. This is illegal when the component "
            "sub-sampling factors are not exact powers of 2!");
    }
  }

  bool run_clipped(progression v, int max_levels) {
    if (v.layer_end > tile->num_layers) v.layer_end = tile->num_layers;
    if (v.comp_end > tile->num_components) v.comp_end = tile->num_components;
    if (v.res_end > max_levels + 1) v.res_end = max_levels + 1;
    check_spatial(v.order);
    return run(v);
  }

  void sequence() {
    jk_stream* s = tile->stream;
    int max_levels = 0;
    for (int c = 0; c < tile->num_components; ++c)
      if (tile->comps[c].dwt_levels > max_levels) max_levels = tile->comps[c].dwt_levels;
    j2k_params* poc = s->params->find_cluster("POC");
    bool any_poc = false;
    for (int inst = 0; poc; ++inst) {
      j2k_params* object = poc->resolve(tile->t_num, -1, inst, true);
      if (!object) break;
      int field0 = 0;
      if (!object->get("Porder", 0, 0, field0, false, false)) break;
      for (int n = 0;; ++n) {
        int f[6];
        bool ok = true;
        for (int k = 0; k < 6 && ok; ++k) ok = object->get("Porder", n, k, f[k], false, false);
        if (!ok) break;
        if (!any_poc && s->profile == 0 && (f[0] != 0 || f[1] != 0)) {
          j2k_warn(J2K_CORE_WARNING,
                   "Profile violation detected (code-stream is technically illegal).  In a "
                   "Profile-0 code-stream, the first progression record found in the first "
                   "POC marker segment of the main or any tile header may not describe a "
                   "progression which starts from resolution or component indices other than 0.");
          s->profile = 3;
        }
        any_poc = true;
        progression v{f[0], f[1], f[2], f[3], f[4], f[5]};
        if (!run_clipped(v, max_levels)) return;
      }
    }
    if (any_poc) return;
    progression v{0, 0, tile->num_layers, max_levels + 1, tile->num_components, tile->order};
    run_clipped(v, max_levels);
  }
};

}  // namespace

void jk_tag_tree::build(int rows, int columns) {
  QX_INT64 total = 0;
  int h = rows, w = columns;
  for (;;) {
    total += static_cast<QX_INT64>(h) * w;
    if (h <= 1 && w <= 1) break;
    h = (h + 1) / 2;
    w = (w + 1) / 2;
  }
  nodes_.assign_zero(total);
  QX_INT32 level_start = 0;
  h = rows;
  w = columns;
  while (!(h <= 1 && w <= 1)) {
    int ph = (h + 1) / 2, pw = (w + 1) / 2;
    QX_INT32 parent_start = level_start + h * w;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        nodes_[level_start + y * w + x].parent = parent_start + (y / 2) * pw + x / 2;
    level_start = parent_start;
    h = ph;
    w = pw;
  }
  nodes_[level_start].parent = -1;
  reset();
}

void jk_tag_tree::reset() {
  for (QX_INT32 k = 0; k < nodes_.size(); ++k) {
    nodes_[k].value = 0x7FFF;
    nodes_[k].low = 0;
  }
}

namespace {

// PLT lengths locate precincts only when every precinct's packets follow each other: one
// layer, or a position- or component-first order throughout the tile.
bool plt_usable(jk_tile* tile, const jk_tile_ref& ref) {
  jk_stream* s = tile->stream;
  if (!s->by_address || !ref.plt.present || ref.has_packed) return false;
  if (tile->num_layers == 1) return true;
  if (tile->order == 0 || tile->order == 1) return false;
  j2k_params* poc = s->params->find_cluster("POC");
  j2k_params* object = poc ? poc->resolve(tile->t_num, -1, 0, true) : nullptr;
  int field = 0;
  return !(object && object->get("Porder", 0, 0, field, false, false));
}

}  // namespace

void jk_load_packets(jk_tile* tile) {
  tile->packets_loaded = true;
  jk_stream* s = tile->stream;
  jk_tile_ref* ref = s->tile_refs + tile->t_num;
  plt_walk walk{ref, tile->num_layers};
  bool by_precinct = plt_usable(tile, *ref);
  if (s->by_address && !by_precinct) s->load_bodies(*ref);
  packet_reader reader;
  reader.tile = tile;
  reader.ref = ref;
  if (by_precinct) reader.plt = &walk;
  reader.body = jk_cursor{ref->body.data(), 0, ref->body.size()};
  reader.packed = jk_cursor{ref->packed.data(), 0, ref->packed.size()};
  reader.header = ref->has_packed ? &reader.packed : &reader.body;
  sequencer seq{tile, &reader};
  seq.sequence();
}

jk_block_data* jk_band::open_block(jk_point idx, int* tpart_out) {
  jk_stream* s = stream;
  jk_tile* tile = resolution->tile_comp->tile;
  if (s->block_lent) j2k_raise_core("Only one code-block may be open at a time.");
  if (!tile->packets_loaded) jk_load_packets(tile);
  if (idx.y < blocks.pos.y || idx.x < blocks.pos.x || idx.y - blocks.pos.y >= blocks.size.y ||
      idx.x - blocks.pos.x >= blocks.size.x)
    j2k_raise_core("Attempting to open a code-block outside its subband.");
  jk_block_state& bs = block_states[static_cast<QX_INT64>(idx.y - blocks.pos.y) * blocks.size.x +
                                    (idx.x - blocks.pos.x)];
  if (bs.opened)
    j2k_raise_core(
        "You are permitted to open each code-block only once from an open tile before "
        "closing that tile.  If the codestream object is marked as persistent, you may "
        "re-open code-blocks only after re-opening their containing tiles.");
  bs.opened = true;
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
  d.missing_msbs = bs.missing_msbs;
  d.num_passes = 0;
  if (tpart_out) *tpart_out = s->tile_refs[tile->t_num].tparts - 1;
  s->block_lent = true;

  // retrieve_block: the passes of layers below the limit whose bytes all arrived.
  jk_tile_ref& ref = s->tile_refs[tile->t_num];
  int limit = tile->max_layers;
  QX_INT64 bytes = 0;
  int passes = 0;
  for (QX_INT32 k = bs.first_record; k >= 0; k = ref.records[k].next) {
    const jk_segment_record& r = ref.records[k];
    if (r.layer >= limit || r.length < 0) break;
    if (static_cast<QX_INT64>(r.offset) + r.length > ref.body.size()) break;
    bytes += r.length;
    passes += r.passes;
  }
  if (passes == 0) return &d;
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
  QX_INT32 position = 0;
  int pass = 0;
  for (QX_INT32 k = bs.first_record; k >= 0 && pass < passes; k = ref.records[k].next) {
    const jk_segment_record& r = ref.records[k];
    QX_MemCopy(d.byte_buffer + position, ref.body.data() + r.offset,
               static_cast<QX_SIZE>(r.length));
    position += r.length;
    for (int n = 0; n < r.passes; ++n) {
      d.pass_lengths[pass] = n == 0 ? r.length : 0;
      d.pass_slopes[pass] = 0;
      ++pass;
    }
    d.pass_slopes[pass - 1] = 0xFFFF - r.layer;
  }
  d.num_passes = passes;
  return &d;
}

void jk_band::close_block(jk_block_data* block) {
  (void)block;
  stream->block_lent = false;
}

// Reading tile-part headers one at a time, as the code-stream brings them or by address on a
// seekable source (from the main header's TLM segments or from the SOTs passed over), with the
// PLT packet lengths and packed packet headers they carry; and the main header's TLM and COM
// segments.

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_stream.h"

namespace {

const QX_INT64 kMaxAddress = 0x7FFFFFFF;
// Packet lengths beyond this cannot lie in any source; keeping them bounded keeps sums exact.
const QX_INT64 kMaxPacketLength = static_cast<QX_INT64>(1) << 40;

QX_UINT32 big_endian(const QX_BYTE* p, int n) {
  QX_UINT32 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

struct sot_fields {
  int isot;
  QX_INT64 psot;
  int tpsot;
  int tnsot;
  QX_INT64 address;  // of the SOT marker's first byte
};

// The SOT segment just read by the marker reader.
sot_fields read_sot(jk_stream* s) {
  const QX_BYTE* sot = s->marker.body.data();
  sot_fields f;
  f.isot = static_cast<int>(big_endian(sot, 2));
  f.psot = big_endian(sot + 2, 4);
  f.tpsot = sot[6];
  f.tnsot = sot[7];
  f.address = s->input->position() - 12;
  if (f.isot >= s->tiles_y * s->tiles_x)
    j2k_raise_core(
        "Corrupt SOT marker segment found in codestream: tile-number lies outside the "
        "range of available tiles derived from the SIZ marker segment.");
  return f;
}

void expect_sot(jk_stream* s) {
  if (s->marker.code == JK_SOT) return;
  j2k_error error;
  error.write_text("Invalid marker code found in code-stream!\n");
  error.write_text("\tExpected SOT marker and got ");
  print_marker(s->marker.code, error);
  error.write_text(".");
}

void note_tnsot(jk_tile* tile, int isot, int tnsot) {
  if (tnsot == 0) return;
  if (tile->num_tparts != 0 && tile->num_tparts != tnsot) {
    j2k_error error;
    error.write_text("The number of tile-parts for tile number ");
    error.write_number(isot);
    error.write_text(
        " is identified by different non-zero values in different SOT markers for "
        "the tile!");
  }
  tile->num_tparts = tnsot;
}

const char* const kPltOutOfOrder =
    "PLT marker segments appear out of order within one or more tile-part headers.  While "
    "this is not illegal, it is highly inadvisable since it prevents immediate "
    "condensation of the pointer information by efficient parsers.  To process this "
    "code-stream, you will have to open it again, with file seeking disabled.";
const char* const kPltUndescribed =
    "There appears to be a problem with the PLT marker segments included in the input "
    "code-stream.  The PLT marker segments encountered so far do not have sufficient "
    "length information to describe the lengths of all packets in the tile-parts "
    "encountered so far.  To process this code-stream, you will have to open it again, "
    "with file seeking disabled.";
const char* const kPltMalformed =
    "Malformed PLT marker segment encountered in tile-part header.  Segment terminates "
    "part of the way through a multi-byte packet length specification!";

// What decides whether a tile's packets of one precinct follow each other: its layers, its order
// and whether POC records are in force, as the headers read so far set them.
struct plt_coding {
  int layers = 1;
  int order = 0;
  bool poc = false;
};

plt_coding tile_coding(jk_stream* s, int t) {
  plt_coding c;
  if (j2k_params* cod = s->params->find_cluster("COD")) {
    if (j2k_params* object = cod->resolve(t, -1, 0, true)) {
      object->get("Clayers", 0, 0, c.layers);
      object->get("Corder", 0, 0, c.order);
    }
  }
  j2k_params* poc = s->params->find_cluster("POC");
  j2k_params* object = poc ? poc->resolve(t, -1, 0, true) : nullptr;
  int field = 0;
  c.poc = object && object->get("Porder", 0, 0, field, false, false);
  return c;
}

// One value per precinct needs the layer count of the first segment, and with more than one
// layer an order that keeps a precinct's layers together throughout the tile.
bool condensable(const jk_plt_reader& r, const plt_coding& c) {
  return c.layers == r.layers && (c.layers == 1 || (c.order != 0 && c.order != 1 && !c.poc));
}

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

// Once lengths have given an address, the tile's precincts can no longer be read in order.
void stop_plt(jk_plt_reader& r, const char* error_when_used) {
  r.stopped = true;
  if (r.used) j2k_raise_core(error_when_used);
}

// A PLT segment of a header of tile `tile`: its packet lengths (7 bits a byte, most significant
// group first) summed per precinct. Zplt counts the segments of one header, so the first of a
// later tile-part may start again at 0; writers that count on through the tile are accepted too.
void add_plt_segment(jk_stream* s, jk_tile* tile, bool first_in_header) {
  const jk_marker_reader& marker = s->marker;
  jk_plt_reader* r = tile->plt;
  if (!r || r->stopped) return;
  if (marker.length >= 1 && first_in_header && marker.body[0] == 0) r->next_z = 0;
  if (marker.length < 1 || marker.body[0] != r->next_z) j2k_raise_core(kPltOutOfOrder);
  r->next_z++;
  if (first_in_header && r->described < r->bodies) j2k_raise_core(kPltUndescribed);
  plt_coding coding = tile_coding(s, tile->t_num);
  if (!r->present) {
    r->present = true;
    r->server = &s->chunk_server;
    r->layers = coding.layers;
    r->packets_left = coding.layers;
  }
  if (!condensable(*r, coding)) {
    stop_plt(*r, kPltChangedWhile);
    return;
  }
  QX_INT64 length = 0;
  bool inside = false;
  for (QX_INT32 k = 1; k < marker.length; ++k) {
    QX_BYTE b = marker.body[k];
    length = (length << 7) | (b & 0x7F);
    if (length > kMaxPacketLength) length = kMaxPacketLength;
    inside = (b & 0x80) != 0;
    if (inside) continue;
    r->described += length;
    r->sum += length;
    if (r->sum > kMaxPacketLength) r->sum = kMaxPacketLength;
    length = 0;
    if (--r->packets_left > 0) continue;
    r->push(r->sum);
    r->sum = 0;
    r->packets_left = r->layers;
  }
  if (inside) j2k_raise_core(kPltMalformed);
}

// The body of a tile-part of `tile` starts at `start`, `length` bytes long (-1 unknown: it is
// the last). The lengths serve its precincts only while the packets of a precinct still follow
// each other and packet headers lie in the packets.
void start_plt_tile_part(jk_stream* s, jk_tile* tile, QX_INT64 start, QX_INT64 length) {
  jk_plt_reader* r = tile->plt;
  if (!r || r->stopped || length == 0) return;
  if (r->stored == 0 && !r->used) {
    r->stopped = true;
    return;
  }
  if (tile->pph || !condensable(*r, tile_coding(s, tile->t_num))) {
    stop_plt(*r, kPltChangedAfter);
    return;
  }
  if (length > 0) r->bodies += length;
  r->address = start;
  r->left = length;
}

// This tile-part's share of the main header's packed headers: the next Nppm and that many
// bytes, appended to `into` (passed over when null).
void take_ppm_share(jk_stream* s, jk_pph_input* into) {
  jk_packed_headers& ppm = s->ppm;
  QX_INT32 segment = 0;
  while (segment < ppm.ends.size() && ppm.ends[segment] <= ppm.read) ++segment;
  if (segment == ppm.ends.size())
    j2k_raise_core("Insufficient packet header data in PPM marker segments!");
  if (ppm.read + 4 > ppm.ends[segment])
    j2k_raise_core(
        "Encountered malformed PPM marker: 4-byte Nppm values may not straddle multiple PPM "
        "marker segments.  Problem is most likely due to a previously incorrect Nppm value.");
  QX_INT64 nppm = big_endian(ppm.bytes.data() + ppm.read, 4);
  ppm.read += 4;
  if (nppm > ppm.bytes.size() - ppm.read)
    j2k_raise_core(
        "Insufficient packet header data in PPM marker segments, or else Nppm values "
        "must be incorrect!");
  if (into) into->add_bytes(ppm.bytes.data() + ppm.read, static_cast<QX_INT32>(nppm));
  ppm.read += static_cast<QX_INT32>(nppm);
}

jk_pph_input* packed_input(jk_stream* s, jk_tile* tile) {
  if (!tile->pph) {
    tile->pph = new jk_pph_input(&s->chunk_server);
    if (!tile->pph)
      j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
  }
  return tile->pph;
}

// The packed headers of a tile-part header's PPT segments, in Zppt order, go to the tile.
void keep_packed_headers(jk_stream* s, jk_tile* tile, const jk_indexed_segments& ppt) {
  for (QX_INT32 n = 0; n < ppt.count(); ++n)
    packed_input(s, tile)->add_bytes(jk_packed_bytes(ppt, n), ppt.length(n) - 1);
}

// Reads the markers of a tile-part header of `tile` up to SOD; false when the code-stream ends
// first.
bool read_header_markers(jk_stream* s, jk_tile* tile, int tpsot) {
  jk_marker_reader& marker = s->marker;
  jk_indexed_segments ppt;
  bool first_plt = true;
  for (;;) {
    if (!marker.read(false, false)) {
      if (!s->input->is_exhausted())
        j2k_raise_core(
            "Found non-marker code while looking for SOD marker to terminate a tile-part "
            "header.  Chances are that a marker segment length field is incorrect!");
      keep_packed_headers(s, tile, ppt);
      return false;
    }
    if (marker.code == JK_SOD) {
      keep_packed_headers(s, tile, ppt);
      return true;
    }
    if (marker.code == JK_PPT) {
      if (s->profile == 0) {
        j2k_warn(J2K_CORE_WARNING,
                 "Profile violation detected (code-stream is technically "
                 "illegal).  PPT marker segments may not appear within a "
                 "Profile-0 code-stream.  You should set \"Sprofile\" to 1 or 2.");
        s->profile = 3;
      }
      jk_add_packed_segment(marker, ppt);
      if (s->ppm.present) j2k_raise_core("Use of both PPM and PPT marker segments is illegal!");
      continue;
    }
    if (marker.code == JK_PLT) {
      add_plt_segment(s, tile, first_plt);
      first_plt = false;
      continue;
    }
    if (marker.code == JK_COM || marker.code == JK_SOC || marker.code == JK_EPH) continue;
    s->params->accept_marker_segment(marker.code, marker.length, marker.body.data(), tile->t_num,
                                     tpsot);
  }
}

QX_INT64 body_length_of(QX_INT64 sot_address, QX_INT64 psot, QX_INT64 body_start) {
  if (psot == 0) return -1;
  QX_INT64 length = sot_address + psot - body_start;
  if (length < 0)
    j2k_raise_core(
        "Corrupt SOT marker segment found in codestream: the tile-part length is "
        "smaller than its header.");
  return length;
}

// Reads the header of the tile-part whose SOT was just read into `tile`, which then becomes the
// active tile; false when the code-stream ends inside the header.
bool read_into_tile(jk_stream* s, jk_tile* tile, const sot_fields& f) {
  note_tnsot(tile, f.isot, f.tnsot);
  if (!read_header_markers(s, tile, f.tpsot)) return false;
  if (s->ppm.present) take_ppm_share(s, packed_input(s, tile));
  QX_INT64 start = s->input->position();
  QX_INT64 length = body_length_of(f.address, f.psot, start);
  start_plt_tile_part(s, tile, start, length);
  tile->tparts_read++;
  s->tile_parts_read++;
  // A later tile-part may carry the POC records that continue the sequence.
  tile->sequencer.ended = false;
  s->active_tile = tile;
  s->active_end = length < 0 ? -1 : start + length;
  return true;
}

// Reads what is left of the active tile `a`'s current tile-part into its precincts, so that the
// input can move on; a closed tile wants nothing more.
void leave_active_tile(jk_stream* s, jk_tile* a) {
  if (a->is_closed) finish_reading(a);
  while (s->active_tile == a && jk_read_in_sequence(a)) {
  }
  if (s->active_tile == a) s->active_tile = nullptr;
}

bool seek_to(jk_stream* s, QX_INT64 address) {
  if (address < 0 || address > kMaxAddress) return false;
  s->input->seek(static_cast<QX_INT32>(address));
  return true;
}

// Brings the next SOT that can hold a tile-part of `t` into the marker reader. False when `t`
// has no tile-part left (`t` finished with its index complete) or none can be found.
bool find_next_sot(jk_stream* s, jk_tile* t) {
  jk_marker_reader& marker = s->marker;
  if (s->tlm) {
    jk_tile_ref& ref = s->tile_refs[t->t_num];
    if (t->next_tpart) {
      QX_INT64 address = t->next_tpart->value;
      t->next_tpart = t->next_tpart->next;
      if (!seek_to(s, address)) return false;
      marker.read(false, false);
    } else if (s->tlm->done || ref.list_complete()) {
      t->num_tparts = t->tparts_read;
      finish_reading(t);
      return false;
    } else if (marker.code == JK_SOT && s->tiles_y * s->tiles_x == 1) {
      // Read on in order: the SOT that ended the previous tile-part is the next one.
      if (s->next_sot > 0) s->next_sot = 0;
    } else if (s->next_sot > 0 && !s->input->is_exhausted()) {
      if (!seek_to(s, s->next_sot)) return false;
      marker.read(false, false);
      s->next_sot = 0;
    } else if (s->next_sot < 0) {
      return false;
    }
  } else {
    if (marker.code != JK_SOT && !s->input->is_exhausted()) {
      // The last tile-part ran to the end of the code-stream: no SOT follows it.
      if (s->next_sot < 0) return false;
      QX_INT64 ahead = s->next_sot - s->input->position();
      if (ahead > 0)
        s->input->skip(static_cast<QX_INT32>(ahead > kMaxAddress ? kMaxAddress : ahead));
      marker.read(false, false);
    }
    if (s->next_sot > 0) s->next_sot = 0;
  }
  if (s->input->is_exhausted() && marker.code != JK_SOT) {
    if (s->next_sot == 0) s->next_sot = -1;
    return false;
  }
  expect_sot(s);
  return true;
}

// Notes the SOT just read: where the next one lies and, on a seekable source without TLM, its
// place in its tile's address list.
void note_sot(jk_stream* s, const sot_fields& f) {
  jk_tile_ref& ref = s->tile_refs[f.isot];
  // A SOT reached through an address list lies behind the next one to pass over.
  if (s->next_sot != 0) return;
  s->next_sot = f.psot == 0 ? -1 : f.address + f.psot;
  if (!s->tlm || s->tlm->done || ref.list_complete()) return;
  s->tlm->append(ref, f.address);
  if (f.psot == 0) {
    ref.tpart_tail = nullptr;
    s->next_sot = -1;
  }
}

// A tile-part of tile `p` (not the one being read) is met with an index: `p` is to seek to it
// when it next wants a tile-part.
void point_to_tile_part(jk_stream* s, jk_tile* p) {
  if (!p || p->next_tpart) return;
  jk_tile_ref& ref = s->tile_refs[p->t_num];
  if (ref.tpart_tail) {
    p->next_tpart = ref.tpart_tail;
    return;
  }
  int position = p->tparts_read > 1 ? p->tparts_read : 1;
  jk_tpart_address* node = ref.tpart_head;
  for (int k = 1; node && k < position; ++k) node = node->next;
  p->next_tpart = node;
}

}  // namespace

bool read_tile_part_header(jk_tile* t) {
  jk_stream* s = t->stream;
  if (t->finished) return false;
  // Its current tile-part, if any, is left behind: the input moves on.
  if (s->active_tile == t) s->active_tile = nullptr;
  for (;;) {
    jk_tile* a = s->active_tile;
    if (a && a != t) leave_active_tile(s, a);
    if (t->finished) return false;
    if (!find_next_sot(s, t)) return false;
    sot_fields f = read_sot(s);
    note_sot(s, f);
    jk_tile_ref& ref = s->tile_refs[f.isot];
    jk_tile* p = ref.tile;
    if (p && p->is_closed && p != t) {
      // Closed before its last tile-part: nothing of it will be opened again.
      finish_reading(p);
      p = ref.tile;
    }
    if (ref.discarded || (p && p->finished)) {
      if (s->ppm.present) take_ppm_share(s, nullptr);
      s->marker.code = 0;
      continue;
    }
    if (f.isot != t->t_num) {
      if (s->tlm) {
        point_to_tile_part(s, p);
        continue;
      }
      if (f.psot == 0) {
        finish_reading(t);
        return false;
      }
    }
    if (!p) {
      // Its initialisation reads this very header and makes it active.
      s->create_tile(f.isot / s->tiles_x, f.isot % s->tiles_x);
    } else if (!read_into_tile(s, p, f)) {
      return false;
    }
    if (s->active_tile == t) return true;
  }
}

void jk_plt_reader::push(QX_INT64 value) {
  int groups = 1;
  while (groups < 10 && (value >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g) {
    if (!write_chunk || write_pos == 28) {
      jk_chunk* chunk = server->get_chunk();
      chunk->next = nullptr;
      if (write_chunk) write_chunk->next = chunk;
      else read_chunk = chunk;
      write_chunk = chunk;
      write_pos = 0;
    }
    QX_BYTE b = static_cast<QX_BYTE>((value >> (7 * g)) & 0x7F);
    write_chunk->bytes[write_pos++] = static_cast<QX_BYTE>(b | (g > 0 ? 0x80 : 0));
  }
  stored++;
}

QX_INT64 jk_plt_reader::pop() {
  QX_INT64 value = 0;
  QX_BYTE b;
  do {
    if (read_pos == 28) {  // a value follows, so the chain goes on
      jk_chunk* done = read_chunk;
      read_chunk = done->next;
      read_pos = 0;
      server->release_chunk(done);
    }
    b = read_chunk->bytes[read_pos++];
    value = (value << 7) | (b & 0x7F);
  } while (b & 0x80);
  stored--;
  return value;
}

void jk_plt_reader::release() {
  while (read_chunk) {
    jk_chunk* next = read_chunk == write_chunk ? nullptr : read_chunk->next;
    server->release_chunk(read_chunk);
    read_chunk = next;
  }
  write_chunk = nullptr;
  read_pos = write_pos = 0;
  stored = 0;
}

void jk_stream::add_tlm_segment() {
  if (marker.length < 4) j2k_raise_core("TLM marker segments must be at least 6 bytes long!");
  tlm->segments.add(marker,
                    "Found multiple TLM marker segments with identical Ztlm indices within the "
                    "main header!");
}

void jk_stream::build_tlm_index(QX_INT64 first_sot) {
  QX_INT64 address = first_sot;
  QX_INT64 num_tiles = static_cast<QX_INT64>(tiles_y) * tiles_x;
  QX_INT64 previous = -1;
  bool stopped = false;
  for (QX_INT32 n = 0; n < tlm->segments.count() && !stopped; ++n) {
    const QX_BYTE* body = tlm->segments.body(n);
    QX_INT32 length = tlm->segments.length(n);
    int stlm = body[1];
    int st = (stlm >> 4) & 3;
    int sp = (stlm >> 6) & 1 ? 4 : 2;
    if (st == 3) j2k_raise_core("Illegal Stlm field encountered in TLM marker segment!");
    QX_INT32 entry = st + sp;
    QX_INT32 rest = length - 2;
    if (rest <= 0 || rest % entry != 0)
      j2k_raise_core(
          "Malformed TLM marker segment encountered in main header.  Segment length is "
          "inconsistent with the number of bytes used to represent pointer info for each "
          "tile-part.");
    for (const QX_BYTE* p = body + 2; p < body + length; p += entry) {
      QX_INT64 tile = st == 0 ? previous + 1 : big_endian(p, st);
      if (tile >= num_tiles)
        j2k_raise_core(
            "Illegal TLM marker segment data encountered in main header.  An illegal tile "
            "number has been identified, either explicitly or implicitly (through the rule "
            "that missing tile identifiers are legal only when tiles appear in order with only "
            "one tile-part each).");
      previous = tile;
      tlm->append(tile_refs[tile], address);
      QX_INT64 ptlm = big_endian(p + st, sp);
      if (ptlm < 14) {
        j2k_warn(J2K_CORE_WARNING,
                 "TLM marker segments contain one or more illegal lengths (< 14 bytes).  "
                 "Proceeding with incomplete tile-part length information.");
        stopped = true;
        break;
      }
      address += ptlm;
    }
  }
  tlm->segments.reset();
  tlm->done = true;
  for (QX_INT64 t = 0; t < num_tiles; ++t) tile_refs[t].tpart_tail = nullptr;
}

jk_tlm_index::~jk_tlm_index() {
  while (blocks) {
    node_block* next = blocks->next;
    jk_delete_array(blocks, 1);
    blocks = next;
  }
}

void jk_tlm_index::append(jk_tile_ref& ref, QX_INT64 address) {
  if (used == 32) {
    node_block* block = jk_new_array<node_block>(1);
    block->next = blocks;
    blocks = block;
    used = 0;
  }
  jk_tpart_address* node = blocks->nodes + used++;
  node->value = address;
  node->next = nullptr;
  if (ref.tpart_tail) ref.tpart_tail->next = node;
  else ref.tpart_head = node;
  ref.tpart_tail = node;
}

void jk_stream::add_comment() {
  // Only text comments (Rcom = 1) are kept; a zero that ends the text is not part of it.
  if (marker.length <= 2 || marker.body[0] != 0 || marker.body[1] != 1) return;
  QX_INT32 length = marker.length - 2;
  const QX_BYTE* text = marker.body.data() + 2;
  if (text[length - 1] == 0) --length;
  jk_comment* comment = jk_new_array<jk_comment>(1);
  comment->bytes = static_cast<char*>(QX_Allocate(static_cast<QX_SIZE>(length) + 1, 0));
  if (!comment->bytes) {
    jk_delete_array(comment, 1);
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
  }
  QX_MemCopy(comment->bytes, text, static_cast<QX_SIZE>(length));
  comment->bytes[length] = '\0';
  comment->length = length;
  comment->capacity = length + 1;
  if (comments_tail) comments_tail->next = comment;
  else comments = comment;
  comments_tail = comment;
}

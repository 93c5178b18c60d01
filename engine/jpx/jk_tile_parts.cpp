// Finding and reading tile-parts: in order, or by address on a seekable source (from the main
// header's TLM segments or from the SOTs passed over), with the PLT packet lengths of their
// headers and the main header's TLM and COM segments.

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
};

// The SOT segment just read by the marker reader.
sot_fields read_sot(jk_stream* s) {
  const QX_BYTE* sot = s->marker.body.data();
  sot_fields f;
  f.isot = static_cast<int>(big_endian(sot, 2));
  f.psot = big_endian(sot + 2, 4);
  f.tpsot = sot[6];
  f.tnsot = sot[7];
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

void note_tnsot(jk_tile_ref& ref, int isot, int tnsot) {
  if (tnsot == 0) return;
  if (ref.tnsot != 0 && ref.tnsot != tnsot) {
    j2k_error error;
    error.write_text("The number of tile-parts for tile number ");
    error.write_number(isot);
    error.write_text(
        " is identified by different non-zero values in different SOT markers for "
        "the tile!");
  }
  ref.tnsot = tnsot;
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

void stop_plt(jk_plt_reader& r, int tpart, bool by_segment) {
  r.stopped = true;
  r.stop_tpart = tpart;
  r.stopped_by_segment = by_segment;
}

// A PLT segment of the header of tile-part `tpart` of tile `t`: its packet lengths (7 bits a
// byte, most significant group first) summed per precinct. Zplt counts the segments of one
// header, so the first of a later tile-part may start again at 0; writers that count on through
// the tile are accepted too.
void add_plt_segment(jk_stream* s, jk_tile_ref& ref, int t, int tpart, bool first_in_header) {
  const jk_marker_reader& marker = s->marker;
  jk_plt_reader& r = ref.more().plt;
  if (r.stopped) return;
  if (marker.length >= 1 && first_in_header && marker.body[0] == 0) r.next_z = 0;
  if (marker.length < 1 || marker.body[0] != r.next_z) j2k_raise_core(kPltOutOfOrder);
  r.next_z++;
  if (first_in_header && r.described < r.bodies) j2k_raise_core(kPltUndescribed);
  plt_coding coding = tile_coding(s, t);
  if (!r.present) {
    r.present = true;
    r.server = &s->chunk_server;
    r.layers = coding.layers;
    r.packets_left = coding.layers;
  }
  if (!condensable(r, coding)) {
    stop_plt(r, tpart, true);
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
    r.described += length;
    r.sum += length;
    if (r.sum > kMaxPacketLength) r.sum = kMaxPacketLength;
    length = 0;
    if (--r.packets_left > 0) continue;
    r.push(r.sum);
    r.sum = 0;
    r.packets_left = r.layers;
  }
  if (inside) j2k_raise_core(kPltMalformed);
}

// The body of tile-part `tpart` of tile `t` starts: the lengths serve its precincts only while
// the packets of a precinct still follow each other. A body of unknown length (-1) is the last.
void start_plt_tile_part(jk_stream* s, jk_tile_ref& ref, int t, int tpart, QX_INT64 length) {
  if (length == 0) return;
  jk_plt_reader& r = ref.more().plt;
  if (r.stopped) return;
  if (r.stored == 0 && !r.used) {
    stop_plt(r, tpart, false);
    return;
  }
  if (ref.has_packed || !condensable(r, tile_coding(s, t))) {
    stop_plt(r, tpart, false);
    return;
  }
  if (length > 0) r.bodies += length;
}

// Reads the markers of a tile-part header up to SOD, then takes this tile-part's share of the
// main header's packed headers. False when the code-stream ends first.
// `tpart` is the tile-part's index in the tile's list when its tile-parts are reached by address
// (-1 when the code-stream is read in order).
bool read_tile_part_header(jk_stream* s, int isot, int tpsot, jk_tile_ref& ref, bool keep,
                           int tpart) {
  jk_marker_reader& marker = s->marker;
  int last_ppt_z = -1;
  bool first_plt = true;
  for (;;) {
    if (!marker.read(false, false)) {
      if (s->input->is_exhausted()) return false;
      j2k_raise_core(
          "Found non-marker code while looking for SOD marker to terminate a tile-part "
          "header.  Chances are that a marker segment length field is incorrect!");
    }
    if (marker.code == JK_SOD) break;
    if (marker.code == JK_PPT) {
      if (s->profile == 0) {
        j2k_warn(J2K_CORE_WARNING,
                 "Profile violation detected (code-stream is technically "
                 "illegal).  PPT marker segments may not appear within a "
                 "Profile-0 code-stream.  You should set \"Sprofile\" to 1 or 2.");
        s->profile = 3;
      }
      const QX_BYTE* packed = jk_packed_segment_bytes(marker, last_ppt_z);
      if (s->ppm.present) j2k_raise_core("Use of both PPM and PPT marker segments is illegal!");
      ref.has_packed = true;
      if (keep) ref.more().packed.append(packed, marker.length - 1);
      continue;
    }
    if (marker.code == JK_PLT) {
      // Lengths serve only random access, which needs a source that can seek.
      if (tpart >= 0) add_plt_segment(s, ref, isot, tpart, first_plt);
      first_plt = false;
      continue;
    }
    if (marker.code == JK_COM || marker.code == JK_SOC || marker.code == JK_EPH) continue;
    s->params->accept_marker_segment(marker.code, marker.length, marker.body.data(), isot, tpsot);
  }
  if (s->ppm.present) {
    if (s->ppm.read + 4 > s->ppm.bytes.size())
      j2k_raise_core("Insufficient packet header data in PPM marker segments!");
    QX_INT64 nppm = big_endian(s->ppm.bytes.data() + s->ppm.read, 4);
    s->ppm.read += 4;
    if (nppm > s->ppm.bytes.size() - s->ppm.read)
      j2k_raise_core(
          "Insufficient packet header data in PPM marker segments, or else Nppm values "
          "must be incorrect!");
    ref.has_packed = true;
    if (keep)
      ref.more().packed.append(s->ppm.bytes.data() + s->ppm.read, static_cast<QX_INT32>(nppm));
    s->ppm.read += static_cast<QX_INT32>(nppm);
  }
  return true;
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

void complete_all_lists(jk_stream* s) {
  QX_INT64 count = static_cast<QX_INT64>(s->tiles_y) * s->tiles_x;
  for (QX_INT64 t = 0; t < count; ++t) s->tile_refs[t].list_complete = true;
  s->tile_parts_ended = true;
}

// Seeks the input; false for an address no source of ours can hold.
bool seek_to(jk_stream* s, QX_INT64 address) {
  if (address < 0 || address > kMaxAddress) return false;
  s->input->seek(static_cast<QX_INT32>(address));
  return true;
}

// Reads the SOT at the next known address and adds it to its tile's list; false at the end.
bool pass_over_sot(jk_stream* s) {
  QX_INT64 address = s->next_sot;
  if (s->tile_parts_ended || !seek_to(s, address) || !s->marker.read(false, false)) {
    complete_all_lists(s);
    return false;
  }
  expect_sot(s);
  sot_fields f = read_sot(s);
  jk_tile_ref& ref = s->tile_refs[f.isot];
  note_tnsot(ref, f.isot, f.tnsot);
  if (!ref.list_complete) {
    jk_tpart part = {address, -1, -1};
    ref.more().tpart_list.push(part);
    if (f.tnsot != 0 && ref.tpart_count() >= f.tnsot) ref.list_complete = true;
  }
  if (f.psot == 0) complete_all_lists(s);  // the last tile-part runs to the end
  else s->next_sot = address + f.psot;
  return true;
}

// Reads the header of tile-part `k` of tile `t` at its address; the body is left for later.
void read_tile_part_at(jk_stream* s, int t, int k) {
  jk_tile_ref& ref = s->tile_refs[t];
  jk_array<jk_tpart>& list = ref.data->tpart_list;  // k is one of its entries
  jk_tpart& part = list[k];
  part.body_start = 0;
  part.body_length = 0;
  if (!seek_to(s, part.sot)) return;
  // An address past the end holds nothing; anything but a SOT there is a corrupt index.
  if (!s->marker.read(false, false) && s->input->is_exhausted()) return;
  expect_sot(s);
  sot_fields f = read_sot(s);
  // An index entry that leads to another tile's tile-part holds nothing of this tile.
  if (f.isot != t) return;
  note_tnsot(ref, f.isot, f.tnsot);
  if (!read_tile_part_header(s, t, f.tpsot, ref, true, k)) return;
  ref.tparts++;
  QX_INT64 start = s->input->position();
  list[k].body_start = start;
  list[k].body_length = body_length_of(list[k].sot, f.psot, start);
  start_plt_tile_part(s, ref, t, k, list[k].body_length);
}

// Appends up to `length` bytes (all that are left when negative) from the input to `out`.
void read_into(jk_compressed_input* input, QX_INT64 length, jk_array<QX_BYTE>& out) {
  QX_BYTE buffer[4096];
  while (length != 0) {
    QX_INT32 want = length < 0 || length > 4096 ? 4096 : static_cast<QX_INT32>(length);
    QX_INT32 got = input->read(buffer, want);
    if (got <= 0) break;
    out.append(buffer, got);
    if (length > 0) length -= got;
  }
}

}  // namespace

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

bool jk_stream::read_one_tile_part() {
  if (marker.code != JK_SOT) {
    tile_parts_ended = true;
    return false;
  }
  sot_fields f = read_sot(this);
  QX_INT64 sot_address = input->position() - 12;
  jk_tile_ref& ref = tile_refs[f.isot];
  note_tnsot(ref, f.isot, f.tnsot);
  bool keep =
      !ref.discarded && jk_tile_cell(this, f.isot / tiles_x, f.isot % tiles_x).intersects(region);
  if (!read_tile_part_header(this, f.isot, f.tpsot, ref, keep, -1)) {
    tile_parts_ended = true;
    return false;
  }
  ref.tparts++;
  QX_INT64 body_length = body_length_of(sot_address, f.psot, input->position());
  if (keep) {
    read_into(input, body_length, ref.more().body);
  } else if (body_length >= 0) {
    input->skip(static_cast<QX_INT32>(body_length > kMaxAddress ? kMaxAddress : body_length));
  } else {
    QX_BYTE buffer[4096];
    while (input->read(buffer, 4096) > 0) {
    }
  }
  if (f.psot == 0 || !marker.read(false, false)) {
    tile_parts_ended = true;
    return false;
  }
  expect_sot(this);
  return true;
}

void jk_stream::find_tile_parts(int t) {
  jk_tile_ref& ref = tile_refs[t];
  if (!by_address) {
    while (!tile_parts_ended && !(ref.tnsot != 0 && ref.tparts >= ref.tnsot)) read_one_tile_part();
    return;
  }
  while (!ref.list_complete && pass_over_sot(this)) {
  }
  for (QX_INT32 k = 0; k < ref.tpart_count(); ++k)
    if (ref.data->tpart_list[k].body_start < 0) read_tile_part_at(this, t, k);
}

void jk_stream::add_tlm_segment() {
  if (marker.length < 4) j2k_raise_core("TLM marker segments must be at least 6 bytes long!");
  int z = marker.body[0];
  QX_INT32 at = tlm.segments.size();
  while (at > 0 && tlm.segments[at - 1].z > z) --at;
  if (at > 0 && tlm.segments[at - 1].z == z)
    j2k_raise_core(
        "Found multiple TLM marker segments with identical Ztlm indices within the main "
        "header!");
  jk_tlm_segment segment = {z, tlm.bytes.size(), marker.length};
  tlm.bytes.append(marker.body.data(), marker.length);
  tlm.segments.push(segment);
  for (QX_INT32 k = tlm.segments.size() - 1; k > at; --k) tlm.segments[k] = tlm.segments[k - 1];
  tlm.segments[at] = segment;
}

void jk_stream::build_tlm_index(QX_INT64 first_sot) {
  QX_INT64 address = first_sot;
  QX_INT64 num_tiles = static_cast<QX_INT64>(tiles_y) * tiles_x;
  QX_INT64 previous = -1;
  bool stopped = false;
  for (QX_INT32 n = 0; n < tlm.segments.size() && !stopped; ++n) {
    const QX_BYTE* body = tlm.bytes.data() + tlm.segments[n].offset;
    QX_INT32 length = tlm.segments[n].length;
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
      jk_tpart part = {address, -1, -1};
      tile_refs[tile].more().tpart_list.push(part);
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
  tlm.segments.reset();
  tlm.bytes.reset();
  tlm.done = true;
  complete_all_lists(this);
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

/*
 * Opens a JPEG2000 code-stream and answers questions about it. `create` reads SOC and SIZ, fills
 * the `jk_stream` with canvas, component and tiling data, attaches the coding parameter clusters
 * to the SIZ object, and then consumes main-header marker segments up to the first SOT or EOC.
 * Along the way it collects PPM packed headers and, on seekable sources, a TLM tile-part index.
 * `jk_marker_reader::read` tokenizes the input for all of this. The accessors report apparent
 * components, shifting indices by `first_comp` and scaling by `discard_levels`.
 * `apply_input_restrictions` is accepted only before the first `open_tile`, and tiles are created
 * lazily on that first open.
 */
#include "jpx/j2k_codestream.h"

#include <cmath>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_qcd_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_stream.h"

namespace {

// Limit on the tile count; `make_tile_grid` checks it per axis and for the product.
const QX_INT64 kMaxTiles = 65535;

// Marker codes that carry a segment.
bool has_segment(int code) {
  // Only decides whether `read` warns about an unknown marker; unknown markers still have their
  // length field and body consumed.
  switch (code) {
    case JK_SIZ:
    case JK_COD:
    case JK_COC:
    case JK_TLM:
    case JK_PLM:
    case JK_PLT:
    case JK_QCD:
    case JK_QCC:
    case JK_RGN:
    case JK_POC:
    case JK_PPM:
    case JK_PPT:
    case JK_CRG:
    case JK_COM:
    case JK_SOT:
    case JK_SOP: return true;
    default: return false;
  }
}

// Lowering the profile to 3 after warning means later checks that test for profile 0 or 1 (e.g.
// the PPM check in the main header) stay quiet for the rest of the stream.
void profile_warning(jk_stream* stream, const char* text) {
  j2k_warn(J2K_CORE_WARNING, text);
  stream->profile = 3;
}

// Bounds are summed in 64 bits so that pos+size cannot overflow. Example: a=[0,10) and b=[5,15)
// give pos 5, size 5. Disjoint a=[0,10) and b=[20,30) give pos 20, size 0.
jk_region intersect(const jk_region& a, const jk_region& b) {
  QX_INT64 y0 = a.pos.y > b.pos.y ? a.pos.y : b.pos.y;
  QX_INT64 x0 = a.pos.x > b.pos.x ? a.pos.x : b.pos.x;
  QX_INT64 ay1 = static_cast<QX_INT64>(a.pos.y) + a.size.y,
           by1 = static_cast<QX_INT64>(b.pos.y) + b.size.y;
  QX_INT64 ax1 = static_cast<QX_INT64>(a.pos.x) + a.size.x,
           bx1 = static_cast<QX_INT64>(b.pos.x) + b.size.x;
  QX_INT64 y1 = ay1 < by1 ? ay1 : by1;
  QX_INT64 x1 = ax1 < bx1 ? ax1 : bx1;
  jk_region r;
  r.pos.y = static_cast<QX_INT32>(y0);
  r.pos.x = static_cast<QX_INT32>(x0);
  r.size.y = static_cast<QX_INT32>(y1 > y0 ? y1 - y0 : 0);
  r.size.x = static_cast<QX_INT32>(x1 > x0 ? x1 - x0 : 0);
  return r;
}

// Saturates to the 32-bit signed range instead of wrapping; used wherever a scaled coordinate is
// narrowed.
QX_INT32 clamp32(QX_INT64 v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
  return static_cast<QX_INT32>(v);
}

}  // namespace

jk_region jk_intersect(const jk_region& a, const jk_region& b) { return intersect(a, b); }

// Keeps `entries` sorted by the first body byte (the Zppm/Zppt index), while the bodies are
// appended to `bytes` in arrival order and located through each entry's offset. Example: with z
// values 0,2,3, adding 1 walks `at` from 3 to 1, the new entry is pushed, the tail is shifted
// right, and it lands at index 1. A repeated index raises `duplicate`.
void jk_indexed_segments::add(const jk_marker_reader& marker, const char* duplicate) {
  int z = marker.body[0];
  QX_INT32 at = entries.size();
  while (at > 0 && entries[at - 1].z > z) --at;
  if (at > 0 && entries[at - 1].z == z) j2k_raise_core(duplicate);
  entry added = {z, bytes.size(), marker.length};
  bytes.append(marker.body.data(), marker.length);
  entries.push(added);
  for (QX_INT32 k = entries.size() - 1; k > at; --k) entries[k] = entries[k - 1];
  entries[at] = added;
}

// `length` excludes the 2-byte length field, so at least one body byte (the index) means a segment
// of at least 3 bytes.
void jk_add_packed_segment(const jk_marker_reader& marker, jk_indexed_segments& segments) {
  if (marker.length < 1) j2k_raise_core("PPM/PPT marker segments must be at least 3 bytes long!");
  segments.add(marker,
               "Found multiple PPM/PPT marker segments with identical Zppt/Zppm indices "
               "within the same header scope (main or tile-part header)!");
}

// Maps a canvas region onto a grid sub-sampled by sy,sx after removing the offset, taking the
// ceiling of both edges. Example: [3,8) with s=2, o=0 gives ceil(3/2)=2 and ceil(8/2)=4, so pos 2,
// size 2.
jk_region jk_ceil_region(const jk_region& r, QX_INT64 sy, QX_INT64 sx, QX_INT64 oy, QX_INT64 ox) {
  QX_INT64 y0 = j2k_ceil_div(r.pos.y - oy, sy), x0 = j2k_ceil_div(r.pos.x - ox, sx);
  QX_INT64 y1 = j2k_ceil_div(static_cast<QX_INT64>(r.pos.y) + r.size.y - oy, sy);
  QX_INT64 x1 = j2k_ceil_div(static_cast<QX_INT64>(r.pos.x) + r.size.x - ox, sx);
  return jk_region::from_bounds(y0, x0, y1, x1);
}

// Returns true with `code`, `length` and `body` set for one marker. Without `skip_to_marker`, a
// non-marker is pushed back so the input is left where it was and false is returned. With
// `skip_to_marker`, bytes are discarded until a marker is found. With `exclude_stuffing`, FF
// followed by a byte up to 0x8F is treated as data, not a marker.
bool jk_marker_reader::read(bool exclude_stuffing, bool skip_to_marker) {
  code = 0;
  length = 0;
  QX_BYTE byte = 0;
  // Set when an FF is followed by another FF, so the second FF is examined as a possible marker
  // start instead of being lost.
  bool pending_ff = false;
  for (;;) {
    if (!pending_ff) {
      if (!input->get(byte)) return false;
      if (byte != 0xFF) {
        if (skip_to_marker) continue;
        input->put_back(byte);
        return false;
      }
    }
    pending_ff = false;
    if (!input->get(byte)) return false;
    int candidate = 0xFF00 | byte;
    if (exclude_stuffing && byte <= 0x8F) {
      if (!skip_to_marker) {
        input->put_back(byte);
        input->put_back(0xFF);
        return false;
      }
      if (byte == 0xFF) pending_ff = true;
      continue;
    }
    // Valid SOT and SOP segments have fixed lengths (Lsot 10, Lsop 4), which separates real
    // markers from matching byte pairs in corrupt data. On mismatch, the length bytes are pushed
    // back last-first to restore their original order.
    if (candidate == JK_SOT || candidate == JK_SOP) {
      QX_BYTE len[2];
      QX_INT32 got = input->read(len, 2);
      int field = got == 2 ? (len[0] << 8) | len[1] : -1;
      if (field != (candidate == JK_SOT ? 10 : 4)) {
        for (QX_INT32 k = got - 1; k >= 0; --k) input->put_back(len[k]);
        j2k_warn(J2K_CORE_WARNING, candidate == JK_SOT ? "Skipping over corrupt SOT marker code!"
                                                       : "Skipping over corrupt SOP marker code!");
        if (skip_to_marker) continue;
        input->put_back(byte);
        input->put_back(0xFF);
        return false;
      }
      // Body length is the field minus its own 2 bytes: 8 for SOT, 2 for SOP.
      length = field - 2;
      body.reserve(2 * length + 2);
      if (input->read(body.data(), length) < length) return false;
      code = candidate;
      return true;
    }
    // Returns false with `code` 0; callers tell this apart from a failure through `is_exhausted`.
    if (candidate == JK_EOC) {
      QX_BYTE extra;
      if (input->get(extra)) input->put_back(extra);
      // The end of the code-stream: nothing after EOC is read.
      input->set_exhausted();
      return false;
    }
    // The reserved range is skipped without a segment, and the warning is issued once per reader
    // through `warned_reserved`.
    if (candidate >= 0xFF30 && candidate <= 0xFF3F) {
      if (!warned_reserved)
        j2k_warn(J2K_CORE_WARNING,
                 "Encountered one or more marker codes in the range 0xFF30 to "
                 "0xFF3F.  These are to be ignored.");
      warned_reserved = true;
      continue;
    }
    // 0xFF4F (SOC) is the lowest marker accepted, so lower second bytes are data. This test only
    // matters without `exclude_stuffing`, since those bytes are already handled above when it is
    // set.
    if (byte < 0x4F && !exclude_stuffing) {
      // Not a marker code at all.
      if (skip_to_marker) {
        if (byte == 0xFF) pending_ff = true;
        continue;
      }
      input->put_back(byte);
      input->put_back(0xFF);
      return false;
    }
    if (candidate == JK_SOC || candidate == JK_EPH || candidate == JK_SOD) {
      code = candidate;
      return true;
    }
    // Unknown markers are still read with their segment so that the next read starts at a marker
    // boundary.
    if (!has_segment(candidate)) {
      j2k_warning warning;
      warning.write_text("Unrecognized/unimplemented marker code, ");
      print_marker(candidate, warning);
      warning.write_text(", found in code-stream.");
    }
    QX_BYTE len[2];
    if (input->read(len, 2) < 2) return false;
    // Example: an Lxxx of 5 gives 3 body bytes. Lxxx of 0 or 1 yields a negative length and fails.
    length = ((len[0] << 8) | len[1]) - 2;
    if (length < 0) return false;
    body.reserve(2 * static_cast<QX_INT64>(length) + 2);
    if (input->read(body.data(), length) < length) return false;
    code = candidate;
    return true;
  }
}

// The tile slots number tiles_y*tiles_x, matching their allocation in `make_tile_grid`; every
// owned buffer is released here.
jk_stream::~jk_stream() {
  if (tile_refs) {
    QX_INT64 count = static_cast<QX_INT64>(tiles_y) * tiles_x;
    for (QX_INT64 t = 0; t < count; ++t)
      if (tile_refs[t].tile) destroy_tile(tile_refs[t].tile);
    jk_delete_array(tile_refs, count);
  }
  // Recycled tiles are kept in a singly linked list through `next_free`.
  while (free_tiles) {
    jk_tile* next = free_tiles->next_free;
    destroy_tile(free_tiles);
    free_tiles = next;
  }
  if (tlm) jk_delete_array(tlm, 1);
  if (params) delete params;
  if (input) delete input;
  if (sub_sampling) QX_Free(sub_sampling, 0);
  if (precision) QX_Free(precision, 0);
  if (is_signed) QX_Free(is_signed, 0);
  if (crg_y) QX_Free(crg_y, 0);
  if (crg_x) QX_Free(crg_x, 0);
  if (block.pass_lengths) QX_Free(block.pass_lengths, 0);
  if (block.pass_slopes) QX_Free(block.pass_slopes, 0);
  if (block.byte_buffer) QX_Free(block.byte_buffer, 0);
  // Each comment node owns its byte buffer, freed before the node.
  while (comments) {
    jk_comment* next = comments->next;
    QX_Free(comments->bytes, 0);
    jk_delete_array(comments, 1);
    comments = next;
  }
}

namespace {

// Links a new parameter cluster to the SIZ object, which then owns it; an object that could
// not be linked is deleted here, since nothing else would.
void add_cluster(siz_params* siz, j2k_params* cluster, int tiles, int comps) {
  if (!cluster) j2k_raise_core("Out of memory creating code-stream parameters.");
  try {
    cluster->link(siz, -1, -1, tiles, comps);
  } catch (...) {
    delete cluster;
    throw;
  }
}

// Reads the canvas, tiling and component count into the stream and checks that the first tile
// meets the image.
void read_canvas(jk_stream* stream, siz_params* siz) {
  // Sprofile is optional and defaults to 2; the other SIZ fields are required.
  int profile = 2, comps = 0;
  jk_point size, origin, tiles, tile_origin;
  siz->get("Sprofile", 0, 0, profile);
  if (!siz->get("Scomponents", 0, 0, comps) || !siz->get("Ssize", 0, 0, size.y) ||
      !siz->get("Ssize", 0, 1, size.x) || !siz->get("Sorigin", 0, 0, origin.y) ||
      !siz->get("Sorigin", 0, 1, origin.x) || !siz->get("Stiles", 0, 0, tiles.y) ||
      !siz->get("Stiles", 0, 1, tiles.x) || !siz->get("Stile_origin", 0, 0, tile_origin.y) ||
      !siz->get("Stile_origin", 0, 1, tile_origin.x))
    j2k_raise_core(
        "Code-stream must contain a valid SIZ marker segment, immediately after the SOC "
        "marker!");
  stream->profile = profile;
  stream->num_components = comps;
  stream->image.pos = origin;
  // Ssize gives the far edge of the canvas, so the extent is Ssize minus Sorigin. Example: Ssize
  // 1000, Sorigin 100 gives 900.
  stream->image.size.y = size.y - origin.y;
  stream->image.size.x = size.x - origin.x;
  stream->tile_origin = tile_origin;
  stream->tile_size = tiles;
  // The image origin must lie within the first tile. Example: tile origin 0 and tile size 256
  // reject an image origin of 300, since 300 >= 256.
  if (stream->image.size.y < 1 || stream->image.size.x < 1 || origin.y < tile_origin.y ||
      origin.x < tile_origin.x ||
      static_cast<QX_INT64>(origin.y) >= static_cast<QX_INT64>(tile_origin.y) + tiles.y ||
      static_cast<QX_INT64>(origin.x) >= static_cast<QX_INT64>(tile_origin.x) + tiles.x ||
      tiles.y < 1 || tiles.x < 1 || comps < 1)
    j2k_raise_core(
        "Illegal canvas coordinates: the first tile is required to have a non-empty "
        "intersection with the image on the high resolution grid.");
}

void read_components(jk_stream* stream, siz_params* siz) {
  int comps = stream->num_components;
  // These arrays are owned by the stream and freed in its destructor.
  stream->sub_sampling = static_cast<jk_point*>(QX_AllocateArray(comps, sizeof(jk_point), 0));
  stream->precision = static_cast<int*>(QX_AllocateArray(comps, sizeof(int), 0));
  stream->is_signed = static_cast<bool*>(QX_AllocateArray(comps, sizeof(bool), 0));
  if (!stream->sub_sampling || !stream->precision || !stream->is_signed)
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
  for (int c = 0; c < comps; ++c) {
    if (!siz->get("Sprecision", c, 0, stream->precision[c]))
      j2k_raise_core(
          "No information available concerning component sample bit-depths (i.e., "
          "sample precision).");
    if (!siz->get("Ssigned", c, 0, stream->is_signed[c]))
      j2k_raise_core(
          "No information available regarding whether components are signed or "
          "unsigned.");
    if (!siz->get("Ssampling", c, 0, stream->sub_sampling[c].y) ||
        !siz->get("Ssampling", c, 1, stream->sub_sampling[c].x))
      j2k_raise_core("No information available concerning component sub-sampling factors.");
    // Sub-sampling must be positive and precision must lie in 1..38; otherwise the SIZ segment is
    // rejected.
    if (stream->sub_sampling[c].y < 1 || stream->sub_sampling[c].x < 1 ||
        stream->precision[c] < 1 || stream->precision[c] > 38)
      j2k_raise_core(
          "Code-stream must contain a valid SIZ marker segment, immediately after the "
          "SOC marker!");
  }
}

// Counts the tiles on the canvas and makes their slots.
void make_tile_grid(jk_stream* stream) {
  const jk_point& origin = stream->image.pos;
  const jk_point& tile_origin = stream->tile_origin;
  const jk_point& tiles = stream->tile_size;
  // Each axis is checked on its own before the product, so no count can wrap.
  QX_INT64 ty =
      j2k_ceil_div(static_cast<QX_INT64>(origin.y) + stream->image.size.y - tile_origin.y, tiles.y);
  QX_INT64 tx =
      j2k_ceil_div(static_cast<QX_INT64>(origin.x) + stream->image.size.x - tile_origin.x, tiles.x);
  if (ty < 1 || tx < 1 || ty > kMaxTiles || tx > kMaxTiles || ty * tx > kMaxTiles)
    j2k_raise_core(
        "Maximum number of allowable tiles is 65535 for any JPEG2000 code-stream.  You "
        "have managed to exceed this number!!");
  stream->tiles_y = static_cast<int>(ty);
  stream->tiles_x = static_cast<int>(tx);
  // One slot per tile, row-major; `open_tile` indexes it as row*tiles_x+column.
  stream->tile_refs = jk_new_array<jk_tile_ref>(ty * tx);
}

// Warns, once, about the first limit of the declared profile that the stream breaks.
void check_profile_limits(jk_stream* stream) {
  int profile = stream->profile, comps = stream->num_components;
  const jk_point& origin = stream->image.pos;
  const jk_point& tile_origin = stream->tile_origin;
  const jk_point& tiles = stream->tile_size;
  QX_INT64 num_tiles = static_cast<QX_INT64>(stream->tiles_y) * stream->tiles_x;
  // Profile-1 limits apply only to tiled streams. Tile size is compared per component against 1024
  // times its sub-sampling, so with sampling 2 a 2048-sample canvas tile is still allowed. The
  // `break` keeps this to one warning.
  if (profile == 1 && num_tiles > 1) {
    if (tiles.x != tiles.y) {
      profile_warning(stream,
                      "Profile violation detected (code-stream is technically illegal).  "
                      "Profile-1 code-streams must either be untiled or else the horizontal "
                      "and vertical tile dimensions must be identical (square tiles on the "
                      "hi-res canvas).  You might like to set \"Sprofile\" to 2 or avoid "
                      "using tiles.");
    } else {
      for (int c = 0; c < comps; ++c) {
        if (static_cast<QX_INT64>(tiles.y) > 1024LL * stream->sub_sampling[c].y ||
            static_cast<QX_INT64>(tiles.x) > 1024LL * stream->sub_sampling[c].x) {
          profile_warning(stream,
                          "Profile violation detected (code-stream is technically "
                          "illegal).  If a Profile-1 code-stream is tiled (has multiple "
                          "tiles), the width and height of its tiles, projected onto any "
                          "given image component, may not exceed 1024.  You might like to "
                          "set \"Sprofile\" to 2 or avoid using tiles.");
          break;
        }
      }
    }
  } else if (profile == 0) {
    // Sampling is checked for all components first, but the else-if chain below reports only the
    // first violated rule.
    bool bad_sampling = false;
    for (int c = 0; c < comps; ++c) {
      int sy = stream->sub_sampling[c].y, sx = stream->sub_sampling[c].x;
      if ((sy != 1 && sy != 2 && sy != 4) || (sx != 1 && sx != 2 && sx != 4)) bad_sampling = true;
    }
    if (num_tiles > 1 && (tiles.y != 128 || tiles.x != 128))
      profile_warning(stream,
                      "Profile violation detected (code-stream is technically illegal).  "
                      "Profile-0 code-streams must either be untiled or else the tile "
                      "dimensions must be exactly 128x128.  Try setting \"Sprofile\" to 1 "
                      "or 2 or avoid using tiles.");
    else if (origin.y || origin.x || tile_origin.y || tile_origin.x)
      profile_warning(stream,
                      "Profile violation detected (code-stream is technically illegal).  "
                      "Profile-0 code-streams must have image and tiling origins (anchor "
                      "points) set to zero.  Try setting \"Sprofile\" to 1 or 2.");
    else if (bad_sampling)
      profile_warning(stream,
                      "Profile violation detected (code-stream is technically illegal).  "
                      "Component sub-sampling factors for Profile-0 code-streams are "
                      "restricted to the values 1, 2 and 4.  Try setting \"Sprofile\" to 1 "
                      "or 2.");
  }
}

// Each cluster is linked with the tile and component counts that it is given; CRG gets zero for
// both.
void add_parameter_clusters(siz_params* siz, int num_tiles, int comps) {
  add_cluster(siz, new cod_params, num_tiles, comps);
  add_cluster(siz, new qcd_params, num_tiles, comps);
  add_cluster(siz, new rgn_params, num_tiles, comps);
  add_cluster(siz, new poc_params, num_tiles, 0);
  add_cluster(siz, new org_params, num_tiles, 0);
  add_cluster(siz, new crg_params, 0, 0);
}

// The order matters: the component count comes from `read_canvas`, the tile count from
// `make_tile_grid`, and both are needed by the later steps.
void read_siz(jk_stream* stream) {
  siz_params* siz = stream->params;
  siz->finalize();
  read_canvas(stream, siz);
  read_components(stream, siz);
  make_tile_grid(stream);
  check_profile_limits(stream);
  add_parameter_clusters(siz, stream->tiles_y * stream->tiles_x, stream->num_components);
}

// The main header's PPM segments, in Zppm order, become the packed headers that tile-parts take
// their shares of.
void keep_packed_headers(jk_stream* stream, const jk_indexed_segments& ppm) {
  // Each body is appended without its leading Zppm byte, and `ends` records the cumulative end
  // offsets. Example: segment lengths 5 and 3 give ends 4 and 6.
  for (QX_INT32 n = 0; n < ppm.count(); ++n) {
    stream->ppm.present = true;
    stream->ppm.bytes.append(jk_packed_bytes(ppm, n), ppm.length(n) - 1);
    stream->ppm.ends.push(stream->ppm.bytes.size());
  }
}

void read_main_header(jk_stream* stream, bool seekable) {
  jk_marker_reader& marker = stream->marker;
  jk_indexed_segments ppm;
  bool seen_tlm = false;
  // Tile-parts can be reached by address only where the source can seek.
  if (seekable) stream->tlm = jk_new_array<jk_tlm_index>(1);
  for (;;) {
    // Reading without skipping means any stray data byte is a failure, while EOC leaves the input
    // exhausted and ends the header normally.
    if (!marker.read(false, false)) {
      if (stream->input->is_exhausted()) break;
      j2k_raise_core("Main code-stream header appears corrupt!");
    }
    // The SOT body stays in `marker` for the caller that reads the first tile-part.
    if (marker.code == JK_SOT) break;
    if (marker.code == JK_PPM) {
      if (stream->profile == 0)
        profile_warning(stream,
                        "Profile violation detected (code-stream is technically illegal).  "
                        "PPM marker segments may not appear within a Profile-0 "
                        "code-stream.  You should set \"Sprofile\" to 1 or 2.");
      jk_add_packed_segment(marker, ppm);
      continue;
    }
    if (marker.code == JK_TLM) {
      if (stream->tlm) stream->add_tlm_segment();
      seen_tlm = true;
      continue;
    }
    if (marker.code == JK_COM) {
      stream->add_comment();
      continue;
    }
    if (marker.code == JK_SOC || marker.code == JK_EPH || marker.code == JK_SOD) continue;
    stream->params->accept_marker_segment(marker.code, marker.length, marker.body.data(), -1, 0);
  }
  // The packed headers are kept even when TLM indexing is off.
  keep_packed_headers(stream, ppm);
  if (!stream->tlm) return;
  if (stream->ppm.present) {
    // Packed headers are handed to tile-parts in code-stream order, which seeking would break.
    if (seen_tlm)
      j2k_warn(J2K_CORE_WARNING,
               "Dynamic indexing of tile-parts, whether by TLM (tile-part length) marker "
               "segments or otherwise, cannot be used by the current implementation when PPM "
               "(packed packet header) marker segments are also used.");
    jk_delete_array(stream->tlm, 1);
    stream->tlm = nullptr;
    return;
  }
  // The 12 bytes are SOT's 2-byte code, 2-byte length and 8-byte body, so this is the file
  // position of the first SOT.
  if (marker.code == JK_SOT && stream->tlm->segments.count() > 0)
    stream->build_tlm_index(stream->input->position() - 12);
  stream->tlm->segments.reset();
}

}  // namespace

void j2k_codestream::create(j2k_compressed_source* source) {
  state_ = jk_new_array<jk_stream>(1);
  jk_stream* stream = state_;
  stream->input = new jk_compressed_input(source);
  if (!stream->input)
    j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
  stream->marker.input = stream->input;
  // The very first marker must be SOC, and the next one must be a SIZ that the parameter object
  // accepts.
  if (!stream->marker.read(false, false) || stream->marker.code != JK_SOC)
    j2k_raise_core("Code-stream must start with an SOC marker!");
  stream->params = new siz_params;
  if (!stream->params) j2k_raise_core("Out of memory creating code-stream parameters.");
  if (!stream->marker.read(false, false) ||
      !stream->params->accept_marker_segment(stream->marker.code, stream->marker.length,
                                             stream->marker.body.data(), -1, 0))
    j2k_raise_core(
        "Code-stream must contain a valid SIZ marker segment, immediately after the SOC "
        "marker!");
  read_siz(stream);
  // Seekability decides whether a TLM index is kept.
  read_main_header(stream, (source->capabilities() & J2K_SOURCE_CAP_SEEKABLE) != 0);
  // No restrictions yet: the whole image, all components, and no discarded levels.
  stream->region = stream->image;
  stream->first_comp = 0;
  stream->num_apparent_comps = stream->num_components;
  stream->discard_levels = 0;
  // Any value above 32 means "not yet looked up"; `get_min_dwt_levels` replaces it lazily.
  stream->min_dwt_levels = 100;
  // 65535 also serves as "no layer limit" in `apply_input_restrictions`.
  stream->max_layers = 65535;
  stream->max_tile_layers = 1;
  stream->tiles_accessed = false;
  stream->header_done = true;
}

// Safe to call repeatedly, since `state_` is cleared.
void j2k_codestream::destroy() {
  if (state_) jk_delete_array(state_, 1);
  state_ = nullptr;
}

// Allowed only before the first `open_tile`; after that it always raises, with a message that
// depends on whether tiles are still open.
void j2k_codestream::apply_input_restrictions(int first_component, int max_components,
                                              int discard_levels, int max_layers,
                                              const jk_region* region) {
  jk_stream* s = state_;
  if (s->tiles_accessed) {
    if (s->num_open_tiles > 0)
      j2k_raise_core(
          "You may apply restrictions to the resolution or number of image components "
          "only after closing all open tiles.");
    j2k_raise_core(
        "You may not apply restrictions to the resolution or number of image components "
        "after the first tile access, unless the codestream object is set up to be "
        "persistent.");
  }
  if (first_component < 0 || first_component >= s->num_components)
    j2k_raise_core(
        "The range of apparent image components supplied to "
        "`j2k_codestream::apply_input_restrictions' is empty or illegal!");
  s->first_comp = first_component;
  // Example: 3 components, first_component 1 and max_components 0 give 2 apparent components; a
  // max of 1 would give 1.
  s->num_apparent_comps = s->num_components - first_component;
  if (max_components >= 1 && max_components < s->num_apparent_comps)
    s->num_apparent_comps = max_components;
  // A negative discard count becomes 0, and a non-positive layer count means the 65535 limit.
  s->discard_levels = discard_levels < 0 ? 0 : discard_levels;
  s->max_layers = max_layers > 0 ? max_layers : 65535;
  s->region = s->image;
  // `region` is in canvas coordinates and is clipped to the image.
  if (region) s->region = intersect(s->image, *region);
}

int j2k_codestream::get_num_components() { return state_->num_apparent_comps; }

// `c` is an apparent index, shifted by `first_comp`; out-of-range indices give a depth of 0.
int j2k_codestream::get_bit_depth(int c) {
  c += state_->first_comp;
  return c >= 0 && c < state_->num_components ? state_->precision[c] : 0;
}

bool j2k_codestream::get_signed(int c) {
  c += state_->first_comp;
  return c >= 0 && c < state_->num_components && state_->is_signed[c];
}

// An out-of-range index falls back to the first codestream component. Each discarded level doubles
// the factor, and the shift is capped at 30. Example: sampling 2 with 3 discarded levels gives 16.
void j2k_codestream::get_subsampling(int c, jk_point& subs) {
  c += state_->first_comp;
  if (c < 0 || c >= state_->num_components) c = 0;
  int shift = state_->discard_levels > 30 ? 30 : state_->discard_levels;
  subs.y = clamp32(static_cast<QX_INT64>(state_->sub_sampling[c].y) << shift);
  subs.x = clamp32(static_cast<QX_INT64>(state_->sub_sampling[c].x) << shift);
}

void j2k_codestream::get_dims(int c, jk_region& dims) {
  dims = state_->region;
  // A negative `c` returns the canvas region unscaled.
  if (c < 0) return;
  jk_point s;
  get_subsampling(c, s);
  dims = jk_ceil_region(state_->region, s.y, s.x);
}

// The reverse of `get_dims`: the region is scaled up by the component's factors (or by
// 2^discard_levels when `c` is negative), saturated, and then clipped to the image.
jk_region j2k_codestream::map_region(int c, jk_region region) {
  jk_point s;
  if (c < 0) {
    int shift = state_->discard_levels > 30 ? 30 : state_->discard_levels;
    s.y = s.x = 1 << shift;
  } else {
    get_subsampling(c, s);
  }
  jk_region r;
  r.pos.y = clamp32(static_cast<QX_INT64>(region.pos.y) * s.y);
  r.pos.x = clamp32(static_cast<QX_INT64>(region.pos.x) * s.x);
  r.size.y = clamp32(static_cast<QX_INT64>(region.size.y) * s.y);
  r.size.x = clamp32(static_cast<QX_INT64>(region.size.x) * s.x);
  return intersect(r, state_->image);
}

// The tile index range is floor of the start and ceiling of the end, measured from the tile
// origin. Example: region [300,700) with tile size 256 gives indices 1 and 2 (pos 1, size 2). An
// empty region gives size 0.
void j2k_codestream::get_valid_tiles(jk_region& indices) {
  const jk_region& r = state_->region;
  indices.pos.y = indices.pos.x = 0;
  indices.size.y = indices.size.x = 0;
  if (r.is_empty()) return;
  QX_INT64 y0 =
      j2k_floor_div(static_cast<QX_INT64>(r.pos.y) - state_->tile_origin.y, state_->tile_size.y);
  QX_INT64 x0 =
      j2k_floor_div(static_cast<QX_INT64>(r.pos.x) - state_->tile_origin.x, state_->tile_size.x);
  QX_INT64 y1 = j2k_ceil_div(static_cast<QX_INT64>(r.pos.y) + r.size.y - state_->tile_origin.y,
                             state_->tile_size.y);
  QX_INT64 x1 = j2k_ceil_div(static_cast<QX_INT64>(r.pos.x) + r.size.x - state_->tile_origin.x,
                             state_->tile_size.x);
  indices = jk_region::from_bounds(y0, x0, y1, x1);
}

// Only the main COD's Clevels is read, and only when the value is still unset. If no COD is found,
// it stays at 100 and the lookup repeats on each call.
int j2k_codestream::get_min_dwt_levels() {
  if (state_->min_dwt_levels > 32) {
    j2k_params* cod = state_->params->find_cluster("COD");
    int levels = 0;
    if (cod && cod->get("Clevels", 0, 0, levels) && levels < state_->min_dwt_levels)
      state_->min_dwt_levels = levels;
  }
  return state_->min_dwt_levels;
}

void j2k_codestream::get_registration(int c, jk_point expansion, jk_point& offset) {
  jk_stream* s = state_;
  // CRG offsets are loaded once for all components, defaulting to 0 when there is no CRG cluster.
  if (!s->crg_loaded) {
    s->crg_y = static_cast<float*>(QX_AllocateArray(s->num_components, sizeof(float), 0));
    s->crg_x = static_cast<float*>(QX_AllocateArray(s->num_components, sizeof(float), 0));
    if (!s->crg_y || !s->crg_x)
      j2k_raise_core("Heap exhausted.  Unable to allocate sufficient memory for code-stream data.");
    j2k_params* crg = s->params->find_cluster("CRG");
    for (int k = 0; k < s->num_components; ++k) {
      float y = 0.0f, x = 0.0f;
      if (crg) {
        crg->get("CRGoffset", k, 0, y);
        crg->get("CRGoffset", k, 1, x);
      }
      s->crg_y[k] = y;
      s->crg_x[k] = x;
    }
    s->crg_loaded = true;
  }
  c += s->first_comp;
  offset.y = offset.x = 0;
  if (c < 0 || c >= s->num_components) return;
  // Rounds half up. Example: an offset of 0.375 with expansion 4 gives floor(1.5+0.5)=2.
  offset.y = static_cast<QX_INT32>(std::floor(s->crg_y[c] * expansion.y + 0.5));
  offset.x = static_cast<QX_INT32>(std::floor(s->crg_x[c] * expansion.x + 0.5));
}

jk_tile* j2k_codestream::open_tile(int row, int column) {
  jk_stream* s = state_;
  // This is set even if the call then raises, which blocks `apply_input_restrictions` from then
  // on.
  s->tiles_accessed = true;
  if (row < 0 || column < 0 || row >= s->tiles_y || column >= s->tiles_x)
    j2k_raise_core("Attempting to access a tile which has already been discarded or closed!");
  jk_tile_ref& ref = s->tile_refs[row * s->tiles_x + column];
  // The tile is created on first access only; a discarded slot is never recreated.
  if (!ref.tile && !ref.discarded) s->create_tile(row, column);
  if (ref.discarded || !ref.tile || ref.tile->is_closed)
    j2k_raise_core("Attempting to access a tile which has already been discarded or closed!");
  jk_tile* tile = ref.tile;
  if (tile->is_open) j2k_raise_core("You must close a tile before you can re-open it.");
  tile->is_open = true;
  // `apply_input_restrictions` checks this count to choose its error message.
  s->num_open_tiles++;
  return tile;
}

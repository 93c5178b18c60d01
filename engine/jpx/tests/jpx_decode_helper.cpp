/*
 * Decodes raw code-streams for tests into plain integer samples per component. Each entry point
 * redirects error_sink to a capturing message for its call and restores it afterwards, on success
 * and on failure alike. decode_codestream_from creates the code-stream, applies the discard, layer
 * and region limits, sizes the output with size_components, and then opens each valid tile in
 * turn. decode_tile gives every component a pull engine and a line buffer drawing on one shared
 * sample store, pulls row by row, undoes the colour transform on the first three components, and
 * writes each row at its place in the component.
 */
#include "jpx_decode_helper.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_decoder.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jk_stream.h"
#include "jpx/jk_ycc_to_rgb.h"

namespace {

// Gathers the message text so a failing decode can hand the decoder's description back through
// error.
struct error_capture : j2k_message {
  std::string text;
  void write_text(const char* t) override { text += t; }
};

// Reversible 16-bit and all 32-bit samples are taken as they are. Irreversible 16-bit samples
// treat 8192 as one unit and floats treat 1.0 as one unit, each scaled by 2^precision. Unsigned
// components are then shifted up by half the range and clamped. At precision 8 the short 1024
// gives 32, then 160.
int32_t to_sample(const jk_line_buffer& line, int i, int precision, bool is_signed) {
  int64_t v;
  if (const int16_t* s = line.get_buf16()) {
    if (line.reversible()) {
      v = s[i];
    } else {
      double d = s[i] / 8192.0 * std::ldexp(1.0, precision);
      v = static_cast<int64_t>(std::floor(d + 0.5));
    }
  } else if (const int32_t* w = line.get_buf32()) {
    v = w[i];
  } else {
    double d = static_cast<double>(line.get_floats()[i]) * std::ldexp(1.0, precision);
    v = static_cast<int64_t>(std::floor(d + 0.5));
  }
  int64_t half = int64_t(1) << (precision - 1);
  if (!is_signed) v += half;
  int64_t lo = is_signed ? -half : 0, hi = is_signed ? half - 1 : 2 * half - 1;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<int32_t>(v);
}

// The (y, x, height, width) of a region as the code-stream takes it.
jk_region region_of(const int* region) {
  jk_region limit;
  // Without a region the default-constructed region is returned, and callers pass a null limit in
  // that case anyway.
  if (region) {
    limit.pos.y = region[0];
    limit.pos.x = region[1];
    limit.size.y = region[2];
    limit.size.x = region[3];
  }
  return limit;
}

}  // namespace

// Returns the component's origin after the same restrictions as decoding, so a test can tell where
// decoded samples begin; the error text is discarded.
bool component_start(const std::vector<uint8_t>& bytes, int discard_levels, int c,
                     const int* region, int& y, int& x) {
  error_capture capture;
  j2k_message* saved = error_sink;
  error_sink = &capture;
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  bool ok = true;
  try {
    cs.create(&source);
    jk_region limit = region_of(region);
    cs.apply_input_restrictions(0, 0, discard_levels, 0, region ? &limit : nullptr);
    jk_region dims;
    cs.get_dims(c, dims);
    y = dims.pos.y;
    x = dims.pos.x;
  } catch (int) {
    ok = false;
  }
  // Reached on both paths, because the catch falls through, so the code-stream is destroyed and
  // the sink restored even after an error.
  cs.destroy();
  error_sink = saved;
  return ok;
}

bool decode_codestream(const std::vector<uint8_t>& bytes, int discard_levels, int max_layers,
                       bool use_shorts, std::vector<decoded_component>& out, std::string& error,
                       const int* region) {
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  return decode_codestream_from(source, discard_levels, max_layers, use_shorts, out, error, region);
}

// Sizes come from get_dims after restrictions, so they reflect discarded levels and any region;
// width times height is computed in size_t.
void size_components(j2k_codestream& cs, std::vector<decoded_component>& out) {
  int comps = cs.get_num_components();
  out.assign(comps, decoded_component());
  for (int c = 0; c < comps; ++c) {
    jk_region d;
    cs.get_dims(c, d);
    out[c].width = d.size.x;
    out[c].height = d.size.y;
    out[c].precision = cs.get_bit_depth(c);
    out[c].is_signed = cs.get_signed(c);
    out[c].samples.assign(static_cast<size_t>(d.size.x) * d.size.y, 0);
  }
}

void decode_tile(j2k_codestream& cs, jk_tile* tile, bool use_shorts,
                 std::vector<decoded_component>& out) {
  int comps = cs.get_num_components();
  bool ycc = tile->get_ycc();
  std::vector<std::unique_ptr<j2k_pull_ifc>> engines(comps);
  std::vector<jk_region> regions(comps);
  jk_sample_store store;
  std::vector<std::unique_ptr<jk_line_buffer>> lines(comps);
  for (int c = 0; c < comps; ++c) {
    jk_tile_component* tc = tile->access_component(c);
    jk_resolution_level* res = tc->access_resolution();
    res->get_dims(regions[c]);
    // Short buffers are used only when asked for, and never for a reversible component deeper than
    // 16 bits.
    bool shorts = use_shorts && !(tc->get_reversible() && tc->get_bit_depth(true) > 16);
    // Under the colour transform the first three components all follow component 0's choice, so
    // jk_ycc_to_rgb receives lines of one kind.
    if (ycc && c < 3)
      shorts = use_shorts && !(tile->access_component(0)->get_reversible() &&
                               tile->access_component(0)->get_bit_depth(true) > 16);
    // Above level 0 a synthesis engine rebuilds the resolution; at level 0 only the lowest band
    // exists and is decoded directly.
    if (res->get_res_level() > 0) {
      auto* s = new j2k_synthesis(res, &store, shorts);
      engines[c].reset(s);
    } else {
      auto* dcd = new j2k_decoder(res->access_band(0), &store, shorts);
      engines[c].reset(dcd);
    }
    lines[c].reset(new jk_line_buffer);
    // Every buffer must be pre-created before the store allocates and created only after it; the
    // engines were registered with the same store above.
    lines[c]->pre_create(&store, regions[c].size.x, tc->get_reversible(), shorts);
  }
  store.allocate();
  for (int c = 0; c < comps; ++c) lines[c]->create();
  int max_rows = 0;
  // Components can differ in height, for example when subsampled, so rows run to the tallest and
  // shorter components skip rows they lack.
  for (int c = 0; c < comps; ++c) max_rows = std::max(max_rows, regions[c].size.y);
  jk_region comp_dims;
  for (int row = 0; row < max_rows; ++row) {
    for (int c = 0; c < comps; ++c)
      if (row < regions[c].size.y) engines[c]->pull(*lines[c]);
    if (ycc && row < regions[0].size.y) jk_ycc_to_rgb(*lines[0], *lines[1], *lines[2]);
    for (int c = 0; c < comps; ++c) {
      if (row >= regions[c].size.y) continue;
      cs.get_dims(c, comp_dims);
      // Tile rows are placed relative to the component's own origin: a component starting at y 10
      // with the tile region at 26 writes row r to output row 16 + r.
      int y = regions[c].pos.y - comp_dims.pos.y + row;
      int x0 = regions[c].pos.x - comp_dims.pos.x;
      for (int i = 0; i < regions[c].size.x; ++i)
        out[c].samples[static_cast<size_t>(y) * out[c].width + x0 + i] =
            to_sample(*lines[c], i, out[c].precision, out[c].is_signed);
    }
  }
}

bool decode_codestream_from(j2k_compressed_source& source, int discard_levels, int max_layers,
                            bool use_shorts, std::vector<decoded_component>& out,
                            std::string& error, const int* region, int* located) {
  error_capture capture;
  j2k_message* saved = error_sink;
  error_sink = &capture;
  j2k_codestream cs;
  bool ok = true;
  // Cleared first so the count is 0 even when decoding fails early.
  if (located) *located = 0;
  try {
    cs.create(&source);
    jk_region limit = region_of(region);
    cs.apply_input_restrictions(0, 0, discard_levels, max_layers, region ? &limit : nullptr);
    size_components(cs, out);
    jk_region tiles;
    // Tile indices are offsets from the valid region's position, so a region that excludes tiles
    // skips them.
    cs.get_valid_tiles(tiles);
    for (int ty = 0; ty < tiles.size.y; ++ty) {
      for (int tx = 0; tx < tiles.size.x; ++tx) {
        jk_tile* tile = cs.open_tile(tiles.pos.y + ty, tiles.pos.x + tx);
        decode_tile(cs, tile, use_shorts, out);
        if (located && tile->plt && tile->plt->used) ++*located;
        tile->close_tile();
      }
    }
  } catch (int) {
    // error is written only on failure; a successful decode leaves it as it was.
    ok = false;
    error = capture.text;
  }
  cs.destroy();
  error_sink = saved;
  return ok;
}

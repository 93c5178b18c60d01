/*
 * Rebuilds a code-stream with its parameter segments regenerated. split_stream cuts the stream
 * into the main header, tile-part headers and bodies. rewriter::read_headers reads every parameter
 * segment into a siz_params object and the clusters linked to it. rewriter::write then asks the
 * object that governs each segment's scope to write that segment again into a byte_collector, and
 * join_stream reassembles the pieces. Failures while reading or writing are thrown as an int,
 * which rewrite_parameter_segments turns into false with an error text.
 */
#include "marker_rewrite.h"

#include <memory>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_qcd_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_input.h"
#include "stream_pieces.h"

namespace {

// Gathers what a parameter writer emits through the output buffer into a growing vector.
class byte_collector : public jk_marker_output {
 public:
  // Flushes first so bytes still in the buffer are included; the swap leaves the collector empty
  // for a further take.
  std::vector<uint8_t> take() {
    flush();
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
  }

 protected:
  // Appends the bytes from buffer up to next_free, then rewinds next_free so the same buffer is
  // reused.
  void flush() override {
    bytes_.insert(bytes_.end(), buffer, next_free);
    next_free = buffer;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// True for the eight parameter segment codes: SIZ, COD, COC, QCD, QCC, RGN, POC and CRG.
bool is_parameter_segment(int code) {
  switch (code) {
    case 0xFF51:
    case 0xFF52:
    case 0xFF53:
    case 0xFF5C:
    case 0xFF5D:
    case 0xFF5E:
    case 0xFF5F:
    case 0xFF63: return true;
    default: return false;
  }
}

class rewriter {
 public:
  rewriter(bool with_refs, rewritten_stream& out) : with_refs_(with_refs), out_(out) {}

  void read_headers(const std::vector<stream_segment>& main,
                    const std::vector<stream_tile_part>& parts) {
    siz_.reset(new siz_params);
    // SIZ must be the first main-header segment and must be accepted; anything else throws 1.
    if (main.empty() || main[0].code != 0xFF51 ||
        !siz_->accept_marker_segment(0xFF51, main[0].body_length(), main[0].body(), -1, 0))
      throw 1;
    siz_->finalize();
    int comps = 0, size[2], tiles[2], tile_origin[2];
    siz_->get("Scomponents", 0, 0, comps);
    int count = 1;
    for (int d = 0; d < 2; ++d) {
      siz_->get("Ssize", 0, d, size[d]);
      siz_->get("Stiles", 0, d, tiles[d]);
      siz_->get("Stile_origin", 0, d, tile_origin[d]);
      // Tiles per dimension are ceil((size - origin) / tile size); e.g. size 1000, origin 0 and
      // tile 256 give 4, so 16 tiles over both dimensions.
      count *= static_cast<int>(j2k_ceil_div(size[d] - tile_origin[d], tiles[d]));
    }
    // COD, QCD and RGN get per-component objects, POC and ORG only tile scopes, and CRG a single
    // main object; all are linked before any other segment is offered to siz_.
    link(new cod_params, count, comps);
    link(new qcd_params, count, comps);
    link(new rgn_params, count, comps);
    link(new poc_params, count, 0);
    link(new org_params, count, 0);
    link(new crg_params, 0, 0);
    // Main-header segments are read with tile -1; SIZ is skipped since it was read above.
    for (const stream_segment& seg : main)
      if (seg.code != 0xFF51 && is_parameter_segment(seg.code))
        siz_->accept_marker_segment(seg.code, seg.body_length(), seg.body(), -1, 0);
    // Tile-part header segments are read with their tile and tile-part index.
    for (const stream_tile_part& part : parts)
      for (const stream_segment& seg : part.header)
        if (is_parameter_segment(seg.code))
          siz_->accept_marker_segment(seg.code, seg.body_length(), seg.body(), part.tile(),
                                      part.index());
  }

  // The segments that replace `seg` of the header of `tile` (-1: main header); `poc_count`
  // counts the POC segments met so far in that scope.
  std::vector<uint8_t> write(const stream_segment& seg, int tile, int& poc_count) {
    if (seg.code == 0xFF55) return {};  // TLM: lengths may change
    if (!is_parameter_segment(seg.code)) return seg.bytes;
    j2k_params* object = nullptr;
    j2k_params* ref = nullptr;
    int inst = 0;
    if (seg.code == 0xFF51) {
      object = siz_.get();
    } else if (seg.code == 0xFF63) {
      object = siz_->find_cluster("CRG");
    } else if (seg.code == 0xFF5F) {
      j2k_params* main = siz_->find_cluster("POC");
      // Each POC in a scope is a further instance of one object, so the n-th POC met writes
      // instance n; tile POCs are written against the main object when references are used.
      inst = poc_count++;
      object = main->find_exact(tile, -1, 0);
      if (tile >= 0) ref = main;
    } else {
      // Codes up to 0xFF53 here are COD and COC (SIZ was handled above), 0xFF5E is RGN, and 0xFF5C
      // and 0xFF5D are QCD and QCC.
      const char* cluster = seg.code <= 0xFF53 ? "COD" : seg.code == 0xFF5E ? "RGN" : "QCD";
      j2k_params* main = siz_->find_cluster(cluster);
      int comp = -1;
      // owns_marker sets comp from the segment body, so a COC or QCC finds its component's object,
      // while COD or QCD keep -1.
      main->owns_marker(seg.code, seg.body_length(), seg.body(), comp);
      object = main->find_exact(tile, comp, 0);
      ref = reference(main, tile, comp);
    }
    if (!object) throw 1;
    byte_collector collector;
    int length = object->write_marker(&collector, with_refs_ ? ref : nullptr, inst);
    std::vector<uint8_t> written = collector.take();
    // The reported length must equal the bytes collected, or the rewrite fails.
    if (length != static_cast<int>(written.size())) throw 1;
    // A zero length means the object adds nothing over ref; the segment is counted as dropped, and
    // add_written skips the empty result.
    if (length == 0) {
      ++out_.segments_dropped;
      return written;
    }
    ++out_.segments_written;
    if (!with_refs_ && written != seg.bytes) {
      char name[16];
      // Labels such as 0xFF52 T-1 for a main-header COD; snprintf truncates anything longer than
      // the buffer.
      std::snprintf(name, sizeof(name), "0x%04X T%d", seg.code, tile);
      out_.differences.push_back(name);
    }
    return written;
  }

 private:
  void link(j2k_params* cluster, int tiles, int comps) {
    try {
      // The cluster is deleted here only when link throws, and the exception is rethrown
      // unchanged.
      cluster->link(siz_.get(), -1, -1, tiles, comps);
    } catch (...) {
      delete cluster;
      throw;
    }
  }

  // What (tile, comp) would inherit without an object of its own: the tile object when it has
  // values, else the main header's object for the component.
  static j2k_params* reference(j2k_params* main, int tile, int comp) {
    // Main-header defaults have nothing to inherit from; a main-header component object or a tile
    // default inherits from main.
    if (tile == -1 && comp == -1) return nullptr;
    if (tile == -1 || comp == -1) return main;
    if (tile >= 0 && comp >= 0) {
      j2k_params* tile_object = main->find_exact(tile, -1, 0);
      if (tile_object && !tile_object->empty()) return tile_object;
    }
    // Otherwise the main header's object for the component, found through resolve.
    return main->resolve(-1, comp, 0, true);
  }

  bool with_refs_;
  rewritten_stream& out_;
  std::unique_ptr<siz_params> siz_;
};

// Adds a written segment (none when the writer dropped it).
void add_written(std::vector<stream_segment>& header, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  stream_segment seg;
  // The code is read big-endian from the first two bytes, so FF 52 gives 0xFF52.
  seg.code = (bytes[0] << 8) | bytes[1];
  seg.bytes = bytes;
  header.push_back(seg);
}

}  // namespace

bool rewrite_parameter_segments(const std::vector<uint8_t>& stream, bool with_refs,
                                rewritten_stream& out, std::string& error) {
  stream_pieces pieces;
  // out is reset first, so counts and differences never carry over from an earlier call.
  out = rewritten_stream();
  if (!split_stream(stream, pieces)) {
    error = "the stream does not split into segments";
    return false;
  }
  try {
    rewriter writer(with_refs, out);
    writer.read_headers(pieces.main, pieces.parts);
    stream_pieces written;
    written.tail = pieces.tail;
    // POC instances are counted separately for the main header and for each tile.
    int pocs = 0;
    for (const stream_segment& seg : pieces.main)
      add_written(written.main, writer.write(seg, -1, pocs));
    std::vector<int> tile_pocs;
    for (const stream_tile_part& part : pieces.parts) {
      // Grown on demand, so the tile-parts of one tile share a running POC count.
      if (tile_pocs.size() <= static_cast<size_t>(part.tile())) tile_pocs.resize(part.tile() + 1);
      stream_tile_part copy;
      copy.sot = part.sot;
      copy.body = part.body;
      for (const stream_segment& seg : part.header)
        add_written(copy.header, writer.write(seg, part.tile(), tile_pocs[part.tile()]));
      written.parts.push_back(copy);
    }
    out.bytes = join_stream(written);
  } catch (int) {
    error = "a parameter segment could not be read or written";
    return false;
  }
  return true;
}

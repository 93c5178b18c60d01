#include "marker_rewrite.h"

#include <memory>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_qcd_params.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_input.h"

namespace {

struct segment {
  int code = 0;
  std::vector<uint8_t> bytes;  // whole segment: marker, length field and body
  const uint8_t* body() const { return bytes.data() + 4; }
  int body_length() const { return static_cast<int>(bytes.size()) - 4; }
};

struct tile_part {
  std::vector<uint8_t> sot;  // the 8 bytes after the length field
  std::vector<segment> header;
  std::vector<uint8_t> body;
  int tile() const { return (sot[0] << 8) | sot[1]; }
  int index() const { return sot[6]; }
};

int word_at(const std::vector<uint8_t>& s, size_t pos) { return (s[pos] << 8) | s[pos + 1]; }

bool read_segments(const std::vector<uint8_t>& s, size_t& pos, int stop,
                   std::vector<segment>& out) {
  while (pos + 4 <= s.size() && word_at(s, pos) != stop) {
    segment seg;
    seg.code = word_at(s, pos);
    size_t end = pos + 2 + word_at(s, pos + 2);
    if (end > s.size()) return false;
    seg.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(pos),
                     s.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back(seg);
    pos = end;
  }
  return pos + 2 <= s.size();
}

bool split_stream(const std::vector<uint8_t>& s, std::vector<segment>& main,
                  std::vector<tile_part>& parts, std::vector<uint8_t>& tail) {
  if (s.size() < 4 || word_at(s, 0) != 0xFF4F) return false;
  size_t pos = 2;
  if (!read_segments(s, pos, 0xFF90, main)) return false;
  while (pos + 12 <= s.size() && word_at(s, pos) == 0xFF90) {
    tile_part part;
    size_t start = pos;
    part.sot.assign(s.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                    s.begin() + static_cast<std::ptrdiff_t>(pos + 12));
    size_t psot = (static_cast<size_t>(word_at(part.sot, 2)) << 16) | word_at(part.sot, 4);
    size_t end = psot ? start + psot : s.size() - 2;
    pos += 12;
    if (!read_segments(s, pos, 0xFF93, part.header) || end > s.size() || pos + 2 > end)
      return false;
    part.body.assign(s.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                     s.begin() + static_cast<std::ptrdiff_t>(end));
    parts.push_back(part);
    pos = end;
  }
  tail.assign(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end());
  return true;
}

class byte_collector : public jk_marker_output {
 public:
  std::vector<uint8_t> take() {
    flush();
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
  }

 protected:
  void flush() override {
    bytes_.insert(bytes_.end(), buffer, next_free);
    next_free = buffer;
  }

 private:
  std::vector<uint8_t> bytes_;
};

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

  void read_headers(const std::vector<segment>& main, const std::vector<tile_part>& parts) {
    siz_.reset(new siz_params);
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
      count *= static_cast<int>(j2k_ceil_div(size[d] - tile_origin[d], tiles[d]));
    }
    link(new cod_params, count, comps);
    link(new qcd_params, count, comps);
    link(new rgn_params, count, comps);
    link(new poc_params, count, 0);
    link(new org_params, count, 0);
    link(new crg_params, 0, 0);
    for (const segment& seg : main)
      if (seg.code != 0xFF51 && is_parameter_segment(seg.code))
        siz_->accept_marker_segment(seg.code, seg.body_length(), seg.body(), -1, 0);
    for (const tile_part& part : parts)
      for (const segment& seg : part.header)
        if (is_parameter_segment(seg.code))
          siz_->accept_marker_segment(seg.code, seg.body_length(), seg.body(), part.tile(),
                                      part.index());
  }

  // The segments that replace `seg` of the header of `tile` (-1: main header); `poc_count`
  // counts the POC segments met so far in that scope.
  std::vector<uint8_t> write(const segment& seg, int tile, int& poc_count) {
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
      inst = poc_count++;
      object = main->find_exact(tile, -1, 0);
      if (tile >= 0) ref = main;
    } else {
      const char* cluster = seg.code <= 0xFF53 ? "COD" : seg.code == 0xFF5E ? "RGN" : "QCD";
      j2k_params* main = siz_->find_cluster(cluster);
      int comp = -1;
      main->owns_marker(seg.code, seg.body_length(), seg.body(), comp);
      object = main->find_exact(tile, comp, 0);
      ref = reference(main, tile, comp);
    }
    if (!object) throw 1;
    byte_collector collector;
    int length = object->write_marker(&collector, with_refs_ ? ref : nullptr, inst);
    std::vector<uint8_t> written = collector.take();
    if (length != static_cast<int>(written.size())) throw 1;
    if (length == 0) {
      ++out_.segments_dropped;
      return written;
    }
    ++out_.segments_written;
    if (!with_refs_ && written != seg.bytes) {
      char name[16];
      std::snprintf(name, sizeof(name), "0x%04X T%d", seg.code, tile);
      out_.differences.push_back(name);
    }
    return written;
  }

 private:
  void link(j2k_params* cluster, int tiles, int comps) {
    try {
      cluster->link(siz_.get(), -1, -1, tiles, comps);
    } catch (...) {
      delete cluster;
      throw;
    }
  }

  // What (tile, comp) would inherit without an object of its own: the tile object when it has
  // values, else the main header's object for the component.
  static j2k_params* reference(j2k_params* main, int tile, int comp) {
    if (tile == -1 && comp == -1) return nullptr;
    if (tile == -1 || comp == -1) return main;
    if (tile >= 0 && comp >= 0) {
      j2k_params* tile_object = main->find_exact(tile, -1, 0);
      if (tile_object && !tile_object->empty()) return tile_object;
    }
    return main->resolve(-1, comp, 0, true);
  }

  bool with_refs_;
  rewritten_stream& out_;
  std::unique_ptr<siz_params> siz_;
};

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

bool rewrite_parameter_segments(const std::vector<uint8_t>& stream, bool with_refs,
                                rewritten_stream& out, std::string& error) {
  std::vector<segment> main;
  std::vector<tile_part> parts;
  std::vector<uint8_t> tail;
  out = rewritten_stream();
  if (!split_stream(stream, main, parts, tail)) {
    error = "the stream does not split into segments";
    return false;
  }
  try {
    rewriter writer(with_refs, out);
    writer.read_headers(main, parts);
    out.bytes = {0xFF, 0x4F};
    int pocs = 0;
    for (const segment& seg : main) append(out.bytes, writer.write(seg, -1, pocs));
    std::vector<int> tile_pocs;
    for (const tile_part& part : parts) {
      if (tile_pocs.size() <= static_cast<size_t>(part.tile())) tile_pocs.resize(part.tile() + 1);
      std::vector<uint8_t> header;
      for (const segment& seg : part.header)
        append(header, writer.write(seg, part.tile(), tile_pocs[part.tile()]));
      bool open_ended = word_at(part.sot, 2) == 0 && word_at(part.sot, 4) == 0;
      uint32_t psot = open_ended ? 0 : static_cast<uint32_t>(14 + header.size() + part.body.size());
      std::vector<uint8_t> sot = {0xFF,
                                  0x90,
                                  0,
                                  10,
                                  part.sot[0],
                                  part.sot[1],
                                  static_cast<uint8_t>(psot >> 24),
                                  static_cast<uint8_t>(psot >> 16),
                                  static_cast<uint8_t>(psot >> 8),
                                  static_cast<uint8_t>(psot),
                                  part.sot[6],
                                  part.sot[7]};
      append(out.bytes, sot);
      append(out.bytes, header);
      append(out.bytes, {0xFF, 0x93});
      append(out.bytes, part.body);
    }
    append(out.bytes, tail);
  } catch (int) {
    error = "a parameter segment could not be read or written";
    return false;
  }
  return true;
}

// Decodes arbitrary code-streams whole: main header, tile-parts, packets, code-blocks and the
// inverse DWT, pulling every row of every tile-component. Each input is decoded three ways: by
// address from a seekable source (TLM, SOT lengths and PLT in use), with one resolution discarded
// (PLT lets precincts be passed over), and in order from a source that cannot seek.
#include <cstddef>
#include <cstdint>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/jk_decoder.h"
#include "jpx/jk_line_buffer.h"

namespace {

void decode_tile(j2k_codestream& cs, int row, int column) {
  jk_tile* tile = cs.open_tile(row, column);
  for (int c = 0; c < tile->get_num_components(); ++c) {
    jk_tile_component* tc = tile->access_component(c);
    jk_resolution_level* res = tc->access_resolution();
    jk_region region;
    res->get_dims(region);
    jk_sample_store store;
    jk_line_buffer line;
    bool shorts = (c & 1) != 0;
    line.pre_create(&store, region.size.x, tc->get_reversible(), shorts);
    if (!store.allocate()) break;
    line.create();
    if (res->get_res_level() > 0) {
      j2k_synthesis engine(res, &store, shorts);
      for (int y = 0; y < region.size.y; ++y) engine.pull(line);
    } else {
      j2k_decoder engine(res->access_band(0), &store, shorts);
      for (int y = 0; y < region.size.y; ++y) engine.pull(line);
    }
  }
  tile->close_tile();
}

// The same bytes without seeking: tile-parts and packets can only be met in order.
class sequential_source : public j2k_compressed_source {
 public:
  sequential_source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  QX_INT32 read(QX_BYTE* destination, QX_INT32 count) override {
    size_t left = size_ - pos_;
    size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
    for (size_t i = 0; i < n; ++i) destination[i] = data_[pos_ + i];
    pos_ += n;
    return static_cast<QX_INT32>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void decode(j2k_compressed_source& source, int discard_levels) {
  j2k_codestream cs;
  try {
    cs.create(&source);
    if (discard_levels > 0) cs.apply_input_restrictions(0, 0, discard_levels, 0, nullptr);
    jk_region image;
    cs.get_dims(-1, image);
    // Keep each run small: the reconstruction holds a whole tile-component.
    if (static_cast<int64_t>(image.size.y) * image.size.x > (1 << 20) ||
        cs.get_num_components() > 4) {
      cs.destroy();
      return;
    }
    jk_region tiles;
    cs.get_valid_tiles(tiles);
    if (static_cast<int64_t>(tiles.size.y) * tiles.size.x > 256) {
      cs.destroy();
      return;
    }
    for (int y = 0; y < tiles.size.y; ++y)
      for (int x = 0; x < tiles.size.x; ++x) decode_tile(cs, tiles.pos.y + y, tiles.pos.x + x);
  } catch (int) {
  }
  cs.destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x40000) return 0;
  j2k_simple_mem_source seekable(data, static_cast<QX_INT32>(size));
  decode(seekable, 0);
  j2k_simple_mem_source reduced(data, static_cast<QX_INT32>(size));
  decode(reduced, 1);
  sequential_source in_order(data, size);
  decode(in_order, 0);
  return 0;
}

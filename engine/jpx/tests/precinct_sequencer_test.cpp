// Precinct records and the packet sequencer: the orders the five progressions and POC give over
// the corpus streams, the spatial-order refusal, precincts given back to the pool as their
// code-blocks close, and released precincts made again from their addresses or never again.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_decoder.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jk_stream.h"
#include "jpx_decode_helper.h"
#include "jpx_test_files.h"

namespace {

// One packet as the sequencer gave it: component, resolution, precinct and layer.
struct packet {
  int comp, res, precinct, layer;
  bool operator<(const packet& o) const {
    return std::tie(comp, res, precinct, layer) < std::tie(o.comp, o.res, o.precinct, o.layer);
  }
  bool operator==(const packet& o) const { return !(*this < o) && !(o < *this); }
};

// Drives the sequencer of a tile without reading: each precinct returned is made and its packet
// counted as passed, as the in-sequence read does.
std::vector<packet> sequence_of(jk_tile* tile) {
  std::vector<packet> order;
  jk_resolution_level* res = nullptr;
  QX_INT32 k = 0;
  while (jk_sequencer_next(tile, res, k)) {
    jk_precinct_state* p = jk_slot_state(res->slots[k]);
    if (!p) p = jk_make_precinct(res, k);
    order.push_back(packet{res->tile_comp->comp_idx, res->res_level, k, p->packets_sequenced});
    if (++p->packets_sequenced >= tile->num_layers) p->complete = true;
    if (order.size() > 1000000) break;
  }
  return order;
}

// Every packet of every precinct of the tile, once.
std::set<packet> all_packets(jk_tile* tile) {
  std::set<packet> all;
  for (int c = 0; c < tile->num_components; ++c) {
    jk_tile_component* tc = tile->comps + c;
    for (int r = 0; r <= tc->dwt_levels; ++r) {
      const jk_region& p = tc->resolutions[r].precincts;
      int count = p.is_empty() ? 0 : p.size.y * p.size.x;
      for (int k = 0; k < count; ++k)
        for (int l = 0; l < tile->num_layers; ++l) all.insert(packet{c, r, k, l});
    }
  }
  return all;
}

// The order's own rule between consecutive packets of one progression without POC.
void expect_order_rule(int order, const std::vector<packet>& seq) {
  for (size_t n = 1; n < seq.size(); ++n) {
    const packet& a = seq[n - 1];
    const packet& b = seq[n];
    bool same_precinct = a.comp == b.comp && a.res == b.res && a.precinct == b.precinct;
    switch (order) {
      case 0: EXPECT_LE(a.layer, b.layer) << "LRCP at " << n; break;
      case 1:
        EXPECT_TRUE(a.res < b.res || (a.res == b.res && a.layer <= b.layer)) << "RLCP at " << n;
        break;
      case 2: EXPECT_LE(a.res, b.res) << "RPCL at " << n; [[fallthrough]];
      case 3:
      case 4:
        // Position orders give all layers of a precinct before moving on.
        EXPECT_EQ(b.layer, same_precinct ? a.layer + 1 : 0) << "order " << order << " at " << n;
        if (order == 4) {
          EXPECT_LE(a.comp, b.comp) << "CPRL at " << n;
        }
        break;
    }
  }
}

TEST(PacketSequencer, EveryPacketOnceInItsOrder) {
  int streams = 0;
  std::vector<corpus_case> cases;
  load_manifest(JPX_CORPUS_DIR, cases);
  for (const corpus_case& c : cases) {
    const std::string& name = c.name;
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = corpus_file(name);
    message_capture capture;
    j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
    j2k_codestream cs;
    try {
      cs.create(&source);
      jk_region tiles;
      cs.get_valid_tiles(tiles);
      jk_tile* tile = cs.open_tile(tiles.pos.y, tiles.pos.x);
      std::vector<packet> seq = sequence_of(tile);
      std::set<packet> seen(seq.begin(), seq.end());
      EXPECT_EQ(seen.size(), seq.size()) << "a packet came twice";
      EXPECT_TRUE(seen == all_packets(tile)) << seq.size() << " packets sequenced";
      if (!tile->sequencer.poc) expect_order_rule(tile->order, seq);
      tile->close_tile();
      ++streams;
    } catch (int) {
      ADD_FAILURE() << capture.errors.text;
    }
    cs.destroy();
  }
  EXPECT_GT(streams, 20);
}

// The SIZ of `bytes` with its three components sub-sampled by `factor` in both directions (alike,
// as the colour transform needs).
void set_sub_sampling(std::vector<uint8_t>& bytes, uint8_t factor) {
  for (int c = 0; c < 3; ++c) {
    bytes[43 + 3 * c] = factor;
    bytes[44 + 3 * c] = factor;
  }
}

TEST(PacketSequencer, PositionFirstOrdersNeedPowerOfTwoSubSampling) {
  struct sampled {
    const char* stream;
    uint8_t factor;
    bool refused;
  };
  const sampled cases[] = {
      {"rgb_rpcl_prec", 3, true},
      {"rgb_pcrl_prec", 3, true},
      {"rgb_cprl_prec", 3, false},  // component first: each component keeps its own grid
      {"rgb_rpcl_prec", 2, false},
  };
  for (const sampled& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + " x" + std::to_string(c.factor));
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    ASSERT_EQ(bytes[2], 0xFF);
    ASSERT_EQ(bytes[3], 0x51);
    set_sub_sampling(bytes, c.factor);
    std::vector<decoded_component> out;
    std::string error;
    bool ok = decode_codestream(bytes, 0, 0, false, out, error);
    if (c.refused) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find("This is illegal when the component sub-sampling factors are not "
                           "exact powers of 2!"),
                std::string::npos)
          << error;
    } else {
      EXPECT_EQ(error.find("exact powers of 2"), std::string::npos) << error;
    }
  }
}

// Decodes every tile-component of a code-stream whole, watching the precinct pool.
struct pool_watch {
  QX_INT64 peak_bytes = 0;
  QX_INT64 records_made = 0;
  QX_INT64 precincts = 0;         // precincts of all tiles
  QX_INT64 packets = 0;           // packets of interest of all tiles
  QX_INT64 peak_chunks = 0;       // chunks of code-block data kept at once, at the most
  bool empty_after_tiles = true;  // no record nor chunk left in use after each tile
};

// Rows of the tile's components in turn, as the region decompressor takes them.
void decode_rows(jk_tile* tile) {
  const int comps = tile->get_num_components();
  jk_sample_store store;
  std::vector<j2k_synthesis> engines(static_cast<size_t>(comps));
  std::vector<jk_line_buffer> lines(static_cast<size_t>(comps));
  std::vector<jk_region> regions(static_cast<size_t>(comps));
  for (int c = 0; c < comps; ++c) {
    jk_resolution_level* res = tile->access_component(c)->access_resolution();
    res->get_dims(regions[c]);
    engines[c].create(res, &store, false);
    lines[c].pre_create(&store, regions[c].size.x, res->get_reversible(), false);
  }
  store.allocate();
  for (auto& line : lines) line.create();
  for (int y = 0;; ++y) {
    bool any = false;
    for (int c = 0; c < comps; ++c) {
      if (y >= regions[c].size.y) continue;
      engines[c].pull(lines[c]);
      any = true;
    }
    if (!any) break;
  }
  for (auto& e : engines) e.destroy();
}

// Every tile within `region` (null: the whole image).
bool decode_watching(const std::vector<uint8_t>& bytes, int discard, pool_watch& w,
                     const jk_region* region = nullptr) {
  message_capture capture;
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  bool ok = true;
  try {
    cs.create(&source);
    cs.apply_input_restrictions(0, 0, discard, 0, region);
    jk_stream* s = cs.get_state();
    jk_region tiles;
    cs.get_valid_tiles(tiles);
    for (int ty = 0; ty < tiles.size.y; ++ty) {
      for (int tx = 0; tx < tiles.size.x; ++tx) {
        jk_tile* tile = cs.open_tile(tiles.pos.y + ty, tiles.pos.x + tx);
        w.packets += tile->packets_expected;
        decode_rows(tile);
        for (int c = 0; c < tile->num_components; ++c)
          for (int r = 0; r <= tile->comps[c].dwt_levels; ++r) {
            const jk_region& p = tile->comps[c].resolutions[r].precincts;
            w.precincts += p.is_empty() ? 0 : static_cast<QX_INT64>(p.size.y) * p.size.x;
          }
        tile->close_tile();
        if (s->precinct_pool.bytes_in_use() != 0 || s->chunk_server.get_chunks_in_use() != 0)
          w.empty_after_tiles = false;
      }
    }
    w.peak_bytes = s->precinct_pool.peak_bytes();
    w.records_made = s->precinct_pool.records_made();
    w.peak_chunks = s->chunk_server.get_peak_chunks();
  } catch (int) {
    ok = false;
  }
  cs.destroy();
  return ok;
}

// Precinct records go back to the pool as their code-blocks close: a position-first stream
// never holds more than a fraction of its precincts, and nothing stays in use after a tile.
TEST(PrecinctPool, RecordsFollowThePrecinctsInUse) {
  struct pooled {
    const char* stream;
    int discard;
    int most_percent;  // records made, at most this share of all precincts
    bool first_tile;   // only the first tile, the one built on a new object
  };
  const pooled cases[] = {
      // Position first: about a precinct row of each resolution at a time.
      {"rgb_pcrl_prec", 0, 30, false},
      // PLT addresses: precincts are read only while their code-blocks are open. Later tiles
      // are built on the first one's recycled object, whose PLT lengths stay unused.
      {"rgb_tlm_plt_rpcl", 0, 7, true},
      {"rgb_tlm_plt_rpcl", 1, 7, true},
      // Records of one tile serve the next.
      {"rgb_tiles_offset", 0, 15, false},
      // One precinct per resolution, every layer before the next: all of them at once.
      {"rgb_lrcp_layers", 0, 100, false},
  };
  jk_region first_tile;
  first_tile.size.y = first_tile.size.x = 64;
  for (const pooled& c : cases) {
    SCOPED_TRACE(c.stream);
    pool_watch w;
    ASSERT_TRUE(
        decode_watching(corpus_file(c.stream), c.discard, w, c.first_tile ? &first_tile : nullptr));
    EXPECT_TRUE(w.empty_after_tiles);
    EXPECT_GT(w.records_made, 0);
    EXPECT_LE(w.records_made * 100, w.precincts * c.most_percent)
        << w.records_made << " records for " << w.precincts << " precincts";
  }
}

// The first code-block of the LL band of resolution 0 of tile (0, 0), opened and closed; returns
// the block's passes and bytes.
std::vector<int> open_first_block(jk_tile* tile, int c) {
  jk_band* band = tile->access_component(c)->resolutions[0].access_band(0);
  jk_region valid;
  band->get_valid_blocks(valid);
  jk_block_data* d = band->open_block(valid.pos);
  std::vector<int> passes{d->num_passes, d->missing_msbs};
  for (int k = 0; k < d->num_passes; ++k) passes.push_back(d->pass_lengths[k]);
  band->close_block(d);
  return passes;
}

jk_precinct_slot first_slot(jk_tile* tile, int c) {
  return tile->access_component(c)->resolutions[0].slots[0];
}

// A precinct released once it was read in sequence is gone (slot 3): its code-blocks cannot be
// opened again. One passed over with a PLT address is made again from it and reads the same.
TEST(PrecinctPool, ReleasedPrecinctsAreMadeAgainOnlyFromAnAddress) {
  struct released {
    const char* stream;
    bool by_address;
  };
  const released cases[] = {{"rgb_pcrl_prec", false}, {"rgb_tlm_plt_rpcl", true}};
  for (const released& c : cases) {
    SCOPED_TRACE(c.stream);
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    message_capture capture;
    j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
    j2k_codestream cs;
    try {
      cs.create(&source);
      jk_tile* tile = cs.open_tile(0, 0);
      std::vector<int> first = open_first_block(tile, 0);
      EXPECT_GT(first[0], 0);
      // Another precinct record makes the pool release what was parked.
      open_first_block(tile, 1);
      jk_precinct_slot slot = first_slot(tile, 0);
      ASSERT_TRUE(jk_slot_released(slot));
      if (c.by_address) {
        EXPECT_NE(slot, JK_SLOT_GONE);
        EXPECT_GT(jk_slot_address(slot), 0);
        EXPECT_EQ(open_first_block(tile, 0), first);
      } else {
        EXPECT_EQ(slot, JK_SLOT_GONE);
        EXPECT_THROW(open_first_block(tile, 0), int);
        EXPECT_NE(capture.errors.text.find("only once"), std::string::npos);
      }
      tile->close_tile();
    } catch (int) {
      ADD_FAILURE() << capture.errors.text;
    }
    cs.destroy();
  }
}

// A small region of a large tile keeps the data of the code-blocks that its synthesis reads, not
// the tile's; with precincts, only the precincts holding them count towards the packets of
// interest, so the tile stops reading once they are in.
TEST(RegionOfInterest, SmallRegionsOfLargeTilesOpenFewCodeBlocks) {
  struct small_region {
    const char* stream;
    int region[4];  // y, x, height, width on the canvas
    bool precincts;
  };
  const small_region cases[] = {
      {"gray_large_53", {255, 129, 1, 1}, false},
      {"gray_large_53", {0, 0, 3, 5}, false},
      {"gray_large_97_prec", {300, 201, 1, 1}, true},
      {"gray_large_97_prec", {516, 482, 1, 1}, true},
  };
  for (const small_region& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + " at " + std::to_string(c.region[0]) + ", " +
                 std::to_string(c.region[1]));
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    jk_region r;
    r.pos.y = c.region[0];
    r.pos.x = c.region[1];
    r.size.y = c.region[2];
    r.size.x = c.region[3];
    pool_watch whole, part;
    ASSERT_TRUE(decode_watching(bytes, 0, whole));
    ASSERT_TRUE(decode_watching(bytes, 0, part, &r));
    EXPECT_TRUE(part.empty_after_tiles);
    EXPECT_GT(part.peak_chunks, 0);
    EXPECT_LE(part.peak_chunks * 10, whole.peak_chunks)
        << part.peak_chunks << " of " << whole.peak_chunks;
    if (c.precincts)
      EXPECT_LE(part.packets * 8, whole.packets) << part.packets << " of " << whole.packets;
    else EXPECT_EQ(part.packets, whole.packets);
  }
}

}  // namespace

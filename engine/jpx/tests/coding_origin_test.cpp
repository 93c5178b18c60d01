// Code-block and precinct partitions anchored at 1 ("Calign_blk_last"): the tile set-up against a
// model of the partitions, packet reading over precincts and code-blocks of index -1, and
// streams cut the same way under both anchorings decoding to opj_decompress's samples.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_block_data.h"
#include "jpx/jk_stream.h"
#include "jpx_decode_helper.h"
#include "jpx_origin_cases.h"
#include "jpx_test_files.h"

namespace {

const char* const kOriginWarning =
    "Profile-0 and Profile-1 code-streams must have their coding origin (anchor point) set to 0.";

std::string describe(const origin_row& row) {
  return "tile " + std::to_string(row.tile) + " res " + std::to_string(row.res) + " band " +
         std::to_string(row.band) + " block " + std::to_string(row.iy) + "," +
         std::to_string(row.ix);
}

void expect_region(const jk_region& got, const origin_row& row) {
  EXPECT_EQ(got.pos.y, row.y) << describe(row);
  EXPECT_EQ(got.pos.x, row.x) << describe(row);
  EXPECT_EQ(got.size.y, row.h) << describe(row);
  EXPECT_EQ(got.size.x, row.w) << describe(row);
}

// Compares the partitions built for `tile` with the model's rows of that tile; returns how many
// rows it compared.
size_t check_tile_partitions(jk_tile* tile, const origin_case& c) {
  jk_tile_component* tc = tile->access_component(0);
  size_t checked = 0;
  for (unsigned k = 0; k < c.num_rows; ++k) {
    const origin_row& row = c.rows[k];
    if (row.tile != tile->t_num) continue;
    ++checked;
    if (row.res > tc->dwt_levels) {
      ADD_FAILURE() << "no such resolution: " << describe(row);
      continue;
    }
    jk_resolution_level* res = tc->resolutions + row.res;
    if (row.kind == 0) {
      expect_region(res->precincts, row);
      continue;
    }
    jk_band* band = res->access_band(row.band);
    if (row.kind == 1) {
      expect_region(band->blocks, row);
    } else {
      jk_point idx;
      idx.y = row.iy;
      idx.x = row.ix;
      expect_region(band->block_cell(idx), row);
    }
  }
  return checked;
}

// Opens every code-block of the tile in turn: reads all its packets over the anchored
// precincts. Each block must come out the size of its cell; false when the decoder raised an
// error (a stream whose packets the encoder cut another way may be refused).
bool open_every_block(jk_tile* tile) {
  jk_tile_component* tc = tile->access_component(0);
  try {
    for (int r = 0; r <= tc->dwt_levels; ++r) {
      jk_resolution_level* res = tc->resolutions + r;
      for (int b = res->first_band; b <= res->last_band; ++b) {
        jk_band* band = res->bands + b;
        for (int y = 0; y < band->blocks.size.y; ++y)
          for (int x = 0; x < band->blocks.size.x; ++x) {
            jk_point idx;
            idx.y = band->blocks.pos.y + y;
            idx.x = band->blocks.pos.x + x;
            jk_block_data* block = band->open_block(idx);
            jk_region cell = band->block_cell(idx);
            EXPECT_EQ(block->size.y, cell.size.y);
            EXPECT_EQ(block->size.x, cell.size.x);
            band->close_block(block);
          }
      }
    }
  } catch (int) {
    return false;
  }
  return true;
}

TEST(CodingOrigin, PartitionsFollowTheAnchor) {
  for (const origin_case& c : kOriginCases) {
    SCOPED_TRACE(c.name);
    message_capture messages;
    j2k_simple_mem_source source(c.stream, static_cast<QX_INT32>(c.stream_size));
    j2k_codestream cs;
    size_t checked = 0;
    bool blocks_read = true;
    try {
      cs.create(&source);
      jk_region tiles;
      cs.get_valid_tiles(tiles);
      for (int y = 0; y < tiles.size.y; ++y)
        for (int x = 0; x < tiles.size.x; ++x) {
          jk_tile* tile = cs.open_tile(tiles.pos.y + y, tiles.pos.x + x);
          checked += check_tile_partitions(tile, c);
          blocks_read = open_every_block(tile) && blocks_read;
          tile->close_tile();
        }
    } catch (int) {
      ADD_FAILURE() << "set-up failed: " << messages.errors.text;
    }
    cs.destroy();
    EXPECT_EQ(checked, c.num_rows);
    // Only the declared profiles 0 and 1 forbid the anchor.
    bool warned = messages.warnings.text.find(kOriginWarning) != std::string::npos;
    EXPECT_EQ(warned, c.samples != nullptr) << messages.warnings.text;
    if (c.samples) {
      EXPECT_TRUE(blocks_read) << messages.errors.text;
    }
  }
}

// Streams cut the same way under both anchorings decode, flagged, exactly as opj_decompress
// decodes them unflagged; so do streams without DWT levels moved by the anchor, whose blocks sit
// at anchored cells. The other anchored streams have no oracle (no encoder at hand writes them):
// they decode whole without an error.
TEST(CodingOrigin, AnchoredStreamsDecode) {
  for (const origin_case& c : kOriginCases) {
    SCOPED_TRACE(c.name);
    message_capture messages;
    std::vector<uint8_t> bytes(c.stream, c.stream + c.stream_size);
    std::vector<decoded_component> got;
    std::string error;
    bool ok = decode_codestream(bytes, 0, 0, false, got, error);
    if (!c.samples) {
      EXPECT_TRUE(ok) << error;
      continue;
    }
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].height, c.height);
    ASSERT_EQ(got[0].width, c.width);
    std::vector<int32_t> expected(c.samples, c.samples + c.height * c.width);
    EXPECT_EQ(got[0].samples, expected);
  }
}

}  // namespace

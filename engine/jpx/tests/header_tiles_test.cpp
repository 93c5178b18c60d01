// A main header that claims 65535 tiles of many components and carries no tile-part decodes to
// an image of empty tiles; the work and memory it takes must follow the data present.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "header_claims.h"
#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_region_decompressor.h"
#include "jpx/jk_stream.h"
#include "jpx/jpx_module.h"

namespace {

struct DecoderDeleter {
  void operator()(CCodec_JpxDecoder* d) const { CCodec_JpxModule().DestroyDecoder(d); }
};

// Through the module, as a page would: its status, or -1 when no decoder could be made.
int DecodeThroughModule(const std::vector<uint8_t>& stream) {
  CCodec_JpxModule module;
  std::unique_ptr<CCodec_JpxDecoder, DecoderDeleter> d(
      module.CreateDecoder(stream.data(), static_cast<QX_INT32>(stream.size()), 0));
  if (!d) return -1;
  QX_INT32 w = 0, h = 0, n = 0, colours = 0;
  module.GetImageInfo(d.get(), &w, &h, &n, &colours, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 8, 0xCD);
  QX_BYTE offsets[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  return module.Decode(d.get(), out.data(), w * 8, 0, offsets);
}

// The module's own path (channels from the code-stream, 8-bit rows), for what the tiles took:
// the tile-components built, and the channels the output reads.
struct tile_work {
  bool finished = false;
  int64_t components_built = 0;
  int channels = 0;
  int tiles = 0;
};

tile_work DecodeCountingBuilds(const std::vector<uint8_t>& stream) {
  tile_work work;
  j2k_simple_mem_source source(stream.data(), static_cast<QX_INT32>(stream.size()));
  j2k_codestream cs;
  try {
    cs.create(&source);
    jk_region image, tiles;
    cs.get_dims(-1, image);
    cs.get_valid_tiles(tiles);
    work.tiles = tiles.size.y * tiles.size.x;
    j2k_channel_mapping mapping;
    if (!mapping.configure(cs)) return work;
    work.channels = mapping.num_channels;
    std::vector<uint8_t> out(static_cast<size_t>(image.size.y) * image.size.x * 8);
    std::vector<QX_BYTE*> bufs;
    for (int c = 0; c < mapping.num_channels; ++c) bufs.push_back(out.data() + c);
    j2k_region_decompressor decompressor;
    jk_point one;
    one.y = one.x = 1;
    if (decompressor.start(cs, &mapping, -1, 0, 0x7FFFFFFF, image, one, one, false)) {
      jk_region incomplete = image, fresh;
      bool ok = true;
      while (ok && !incomplete.is_empty())
        ok = decompressor.process(bufs.data(), false, 8, image.pos, image.size.x * 8, 1 << 16, 0,
                                  incomplete, fresh, 8, false);
      work.finished = ok && incomplete.is_empty();
      decompressor.end_decompression();
    }
    work.components_built = cs.get_state()->components_built;
  } catch (int) {
  }
  cs.destroy();
  return work;
}

struct claim_case {
  unsigned comps;
  bool with_cod_qcd;  // without a coding style the first tile is refused
};

const claim_case kClaimCases[] = {{255, true}, {2000, false}};

// The tile table (a few counts per tile: 2 MB for 65535) and the parameters the header holds.
constexpr size_t kFewMegabytes = 4u << 20;

TEST(HeaderClaims, TilesWithoutDataTakeWorkForTheComponentsRead) {
  for (const claim_case& c : kClaimCases) {
    std::vector<uint8_t> stream = header_only_stream(65535, c.comps, c.with_cod_qcd);
    int status;
    {
      CountingSystem counting;
      status = DecodeThroughModule(stream);
      EXPECT_LT(CountingSystem::peak, kFewMegabytes) << c.comps << " components";
      EXPECT_EQ(CountingSystem::live, 0u) << c.comps << " components";
    }
    tile_work work = DecodeCountingBuilds(stream);
    EXPECT_EQ(status, c.with_cod_qcd ? 1 : 0) << c.comps << " components";
    EXPECT_EQ(work.finished, c.with_cod_qcd) << c.comps << " components";
    EXPECT_EQ(work.tiles, 65535) << c.comps << " components";
    // One tile checked whole; every other tile builds only the components its channels read.
    EXPECT_LE(work.components_built,
              static_cast<int64_t>(c.comps) + static_cast<int64_t>(work.tiles) * work.channels)
        << c.comps << " components";
  }
}

}  // namespace

// A main header may claim up to 65535 tiles and 16384 components without carrying any data for
// them; the parameter objects must take room for what the header holds, not for what it claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "header_claims.h"
#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_params.h"
#include "jpx/jpx_module.h"

namespace {

struct header_case {
  uint32_t tiles;
  unsigned comps;
  bool with_cod_qcd;
};

const header_case kHeaderCases[] = {
    {65535, 2000, false},  // 6044 bytes
    {65535, 255, true},    // 829 bytes
    {65535, 16384, false},
};

// Most of what is left is one record per tile and per component; a table per tile-component
// would need gigabytes.
constexpr size_t kFewMegabytes = 16u << 20;

TEST(HeaderClaims, ParametersTakeRoomForWhatTheHeaderHolds) {
  for (const header_case& c : kHeaderCases) {
    std::vector<uint8_t> stream = header_only_stream(c.tiles, c.comps, c.with_cod_qcd);
    CountingSystem counting;
    {
      j2k_simple_mem_source source(stream.data(), static_cast<QX_INT32>(stream.size()));
      j2k_codestream cs;
      try {
        cs.create(&source);
      } catch (int) {
        ADD_FAILURE() << c.comps << " components: the header was refused";
      }
      if (cs.exists()) {
        EXPECT_EQ(cs.get_num_components(), static_cast<int>(c.comps));
        jk_region tiles;
        cs.get_valid_tiles(tiles);
        EXPECT_EQ(static_cast<uint32_t>(tiles.size.x) * tiles.size.y, c.tiles);
      }
      cs.destroy();
    }
    EXPECT_LT(CountingSystem::peak, kFewMegabytes) << c.comps << " components";
    EXPECT_EQ(CountingSystem::live, 0u) << c.comps << " components";
  }
}

}  // namespace

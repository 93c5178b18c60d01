// Samples of more than 16 bits go through the 32-bit line paths: reversible streams of 20, 24 and
// 32 bits from gen_deep_streams.py decode to exactly the samples that went in (opj_decompress
// agrees for 20 and 24 bits; it reads no more than 31).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "jpx_decode_helper.h"
#include "jpx_test_files.h"

#ifndef JPX_DEEP_STREAMS_DIR
#error JPX_DEEP_STREAMS_DIR must name the generated deep streams
#endif

namespace {

TEST(DeepPrecision, ReversibleStreamsAboveSixteenBitsAreExact) {
  std::ifstream manifest(std::string(JPX_DEEP_STREAMS_DIR) + "/manifest.txt");
  std::string line;
  int streams = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name;
    int width = 0, height = 0, precision = 0, is_signed = 0;
    if (!(fields >> name >> width >> height >> precision >> is_signed)) continue;
    SCOPED_TRACE(name);
    ++streams;
    std::string base = std::string(JPX_DEEP_STREAMS_DIR) + "/" + name;
    std::vector<uint8_t> raw = read_file(base + ".raw");
    ASSERT_EQ(raw.size(), static_cast<size_t>(width) * height * 4);
    std::vector<decoded_component> comps;
    std::string error;
    ASSERT_TRUE(decode_codestream(read_file(base + ".j2k"), 0, 0, false, comps, error)) << error;
    ASSERT_EQ(comps.size(), 1u);
    EXPECT_EQ(comps[0].precision, precision);
    EXPECT_EQ(comps[0].is_signed, is_signed != 0);
    ASSERT_EQ(comps[0].width, width);
    ASSERT_EQ(comps[0].height, height);
    for (int i = 0; i < width * height; ++i) {
      uint32_t word;
      std::memcpy(&word, raw.data() + 4 * i, 4);
      ASSERT_EQ(static_cast<uint32_t>(comps[0].samples[i]), word) << "sample " << i;
    }
  }
  EXPECT_EQ(streams, 4);
}

}  // namespace

// Whole code-streams written by opj_compress over the option matrix, decoded through the
// code-stream object and compared with opj_decompress's samples.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jpx_decode_helper.h"

#ifndef JPX_CORPUS_DIR
#error JPX_CORPUS_DIR must name the generated corpus
#endif

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct corpus_case {
  std::string name;
  int layers = 0;
  int reduce = 0;
  int tolerance = 0;
};

std::vector<corpus_case> load_manifest() {
  std::vector<corpus_case> cases;
  std::ifstream in(std::string(JPX_CORPUS_DIR) + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    corpus_case c;
    if (fields >> c.name >> c.layers >> c.reduce >> c.tolerance) cases.push_back(c);
  }
  return cases;
}

// Compares with opj_decompress's raw output: components one after the other, each sample in 1
// byte (up to 8 bits) or 2 little-endian bytes, signed as signed.
void compare_with_oracle(const corpus_case& c, bool use_shorts) {
  SCOPED_TRACE(c.name + (use_shorts ? " (16-bit lines)" : " (32-bit lines)"));
  std::vector<uint8_t> stream = read_file(std::string(JPX_CORPUS_DIR) + "/" + c.name + ".j2k");
  std::vector<uint8_t> oracle = read_file(std::string(JPX_CORPUS_DIR) + "/" + c.name + ".rawl");
  ASSERT_FALSE(stream.empty());
  std::vector<decoded_component> comps;
  std::string error;
  ASSERT_TRUE(decode_codestream(stream, c.reduce, c.layers, use_shorts, comps, error)) << error;
  size_t pos = 0;
  int worst = 0;
  for (size_t k = 0; k < comps.size(); ++k) {
    const decoded_component& d = comps[k];
    int bytes = d.precision <= 8 ? 1 : 2;
    ASSERT_LE(pos + static_cast<size_t>(d.width) * d.height * bytes, oracle.size()) << "component " << k;
    for (int i = 0; i < d.width * d.height; ++i) {
      int32_t expected;
      if (bytes == 1) {
        expected = d.is_signed ? static_cast<int8_t>(oracle[pos]) : oracle[pos];
      } else {
        uint16_t u = static_cast<uint16_t>(oracle[pos] | (oracle[pos + 1] << 8));
        expected = d.is_signed ? static_cast<int16_t>(u) : u;
      }
      pos += bytes;
      int diff = std::abs(expected - d.samples[i]);
      if (diff > worst) worst = diff;
      if (diff > c.tolerance) {
        FAIL() << "component " << k << " sample (" << i / d.width << ", " << i % d.width << "): got "
               << d.samples[i] << ", opj_decompress " << expected;
      }
    }
  }
  EXPECT_EQ(pos, oracle.size());
}

TEST(CodestreamCorpus, DecodesLikeOpjDecompress) {
  std::vector<corpus_case> cases = load_manifest();
  ASSERT_GT(cases.size(), 20u);
  for (const corpus_case& c : cases) compare_with_oracle(c, false);
}

TEST(CodestreamCorpus, SixteenBitLinesDecodeLikeOpjDecompress) {
  for (const corpus_case& c : load_manifest()) {
    // Fixed-point lines hold 13 fraction bits: only 8-bit irreversible data stay within 1.
    if (c.tolerance > 0 && c.name.find("12bit") != std::string::npos) continue;
    compare_with_oracle(c, true);
  }
}

}  // namespace

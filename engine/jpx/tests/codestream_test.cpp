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

namespace {

// Damaged streams must end in a decoder error or a decode, never in a crash (ASan/UBSan builds
// check the memory side).
TEST(CodestreamCorpus, DamagedStreamsFailCleanly) {
  const char* names[] = {"rgb_lrcp_layers", "gray_sop_eph", "rgb_tiles_offset", "gray_poc",
                         "gray_modes_63", "rgb_97_rate", "gray_roi", "gray_plt_tlm"};
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> original = read_file(std::string(JPX_CORPUS_DIR) + "/" + name + ".j2k");
    ASSERT_FALSE(original.empty());
    std::vector<decoded_component> comps;
    std::string error;
    for (int k = 1; k <= 12; ++k) {
      std::vector<uint8_t> cut(original.begin(), original.begin() + original.size() * k / 13);
      decode_codestream(cut, 0, 0, k & 1, comps, error);
    }
    for (int k = 0; k < 40; ++k) {
      std::vector<uint8_t> flipped = original;
      for (int n = 0; n < 1 + k % 4; ++n) flipped[next() % flipped.size()] ^= static_cast<uint8_t>(1 + next() % 255);
      decode_codestream(flipped, 0, 0, k & 1, comps, error);
    }
  }
}

// Hostile headers are refused with the decoder's message.
TEST(CodestreamCorpus, HostileHeadersAreRefused) {
  struct hostile {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // SIZ: 65536 x 65536 canvas, 1 x 1 tiles: 2^32 tiles on each axis product.
  std::vector<uint8_t> siz_many_tiles = {
      0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00,  // SOC, SIZ, Lsiz, Rsiz
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,  // Xsiz, Ysiz = 65536
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // image origin
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // 1 x 1 tiles
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // tile origin
      0x00, 0x01, 0x07, 0x01, 0x01};                   // one 8-bit component
  std::vector<hostile> cases = {
      {"no SOC", {0x00, 0x01, 0x02}, "must start with an SOC"},
      {"SOC only", {0xFF, 0x4F}, "valid SIZ marker segment"},
      {"too many tiles", siz_many_tiles, "Maximum number of allowable tiles is 65535"},
  };
  for (const hostile& h : cases) {
    SCOPED_TRACE(h.label);
    std::vector<decoded_component> comps;
    std::string error;
    EXPECT_FALSE(decode_codestream(h.bytes, 0, 0, false, comps, error));
    EXPECT_NE(error.find(h.message), std::string::npos) << error;
  }
}

}  // namespace

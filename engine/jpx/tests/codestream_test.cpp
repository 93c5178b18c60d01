// Whole code-streams written by opj_compress over the option matrix, decoded through the
// code-stream object and compared with opj_decompress's samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jpx_decode_helper.h"
#include "jpx_test_files.h"
#include "stream_pieces.h"

#ifndef JPX_CORPUS_DIR
#error JPX_CORPUS_DIR must name the generated corpus
#endif

namespace {

// The cases of the generated corpus.
std::vector<corpus_case> corpus_cases() {
  std::vector<corpus_case> cases;
  load_manifest(JPX_CORPUS_DIR, cases);
  return cases;
}

// Compares with opj_decompress's raw output: components one after the other, each sample in 1
// byte (up to 8 bits) or 2 little-endian bytes, signed as signed.
void compare_with_oracle(const corpus_case& c, bool use_shorts) {
  SCOPED_TRACE(c.name + (use_shorts ? " (16-bit lines)" : " (32-bit lines)"));
  std::vector<uint8_t> stream = corpus_file(c.name);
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
    ASSERT_LE(pos + static_cast<size_t>(d.width) * d.height * bytes, oracle.size())
        << "component " << k;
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
        FAIL() << "component " << k << " sample (" << i / d.width << ", " << i % d.width
               << "): got " << d.samples[i] << ", opj_decompress " << expected;
      }
    }
  }
  EXPECT_EQ(pos, oracle.size());
}

TEST(CodestreamCorpus, DecodesLikeOpjDecompress) {
  std::vector<corpus_case> cases = corpus_cases();
  ASSERT_GT(cases.size(), 20u);
  for (const corpus_case& c : cases) compare_with_oracle(c, false);
}

TEST(CodestreamCorpus, SixteenBitLinesDecodeLikeOpjDecompress) {
  for (const corpus_case& c : corpus_cases()) {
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
                         "gray_modes_63",   "rgb_97_rate",  "gray_roi",         "gray_plt_tlm"};
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> original = corpus_file(name);
    ASSERT_FALSE(original.empty());
    std::vector<decoded_component> comps;
    std::string error;
    for (int k = 1; k <= 12; ++k) {
      std::vector<uint8_t> cut(original.begin(), original.begin() + original.size() * k / 13);
      decode_codestream(cut, 0, 0, k & 1, comps, error);
    }
    for (int k = 0; k < 40; ++k) {
      std::vector<uint8_t> flipped = original;
      for (int n = 0; n < 1 + k % 4; ++n)
        flipped[next() % flipped.size()] ^= static_cast<uint8_t>(1 + next() % 255);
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

namespace {

// Offset of the first marker segment with `code` in a stream, or npos.
size_t find_marker(const std::vector<uint8_t>& s, uint8_t code) {
  size_t pos = 2;
  while (pos + 4 <= s.size() && s[pos] == 0xFF) {
    if (s[pos + 1] == code) return pos;
    if (s[pos + 1] == 0x90) break;
    pos += 2 + ((s[pos + 2] << 8) | s[pos + 3]);
  }
  return std::string::npos;
}

// Header values outside T.800's limits are refused when read; values that would shift or index
// out of range decode without undefined behaviour (the ASan/UBSan build checks that).
TEST(CodestreamCorpus, HeaderLimitsAreEnforced) {
  struct edit {
    const char* label;
    const char* stream;
    uint8_t marker;
    size_t offset;  // from the marker's first byte
    uint8_t value;
    const char* message;  // null: must decode
  };
  const edit edits[] = {
      {"33 DWT levels", "gray_default", 0x52, 9, 33, "Illegal number of DWT levels"},
      {"2048-wide code-blocks", "gray_default", 0x52, 10, 9, "Illegal code-block size"},
      {"64 x 128 code-blocks", "gray_default", 0x52, 10, 4, "Illegal code-block size"},
      {"Rshift 255", "gray_roi", 0x5E, 6, 255, nullptr},
      {"Rshift 31", "gray_roi", 0x5E, 6, 31, nullptr},
      {"31 guard bits and 31 range bits", "gray_default", 0x5C, 4, 0xE0, nullptr},
  };
  for (const edit& e : edits) {
    SCOPED_TRACE(e.label);
    std::vector<uint8_t> s = corpus_file(e.stream);
    size_t at = find_marker(s, e.marker);
    ASSERT_NE(at, std::string::npos);
    if (e.marker == 0x52 && e.offset == 10 && e.value == 4) s[at + 11] = 5;  // 64 x 128
    s[at + e.offset] = e.value;
    std::vector<decoded_component> comps;
    std::string error;
    bool ok = decode_codestream(s, 0, 0, false, comps, error);
    if (e.message) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(e.message), std::string::npos) << error;
    } else {
      EXPECT_TRUE(ok || !error.empty());
    }
  }
}

// A QCD that lists fewer subbands than the decomposition needs is refused, not extrapolated.
TEST(CodestreamCorpus, MissingSubbandQuantisationIsRefused) {
  std::vector<uint8_t> s = corpus_file("gray_default");
  size_t at = find_marker(s, 0x5C);
  ASSERT_NE(at, std::string::npos);
  // Shorten the segment by two subbands: rewrite its length and drop two exponent bytes.
  int length = (s[at + 2] << 8) | s[at + 3];
  s.erase(s.begin() + static_cast<long>(at) + 2 + length - 2,
          s.begin() + static_cast<long>(at) + 2 + length);
  length -= 2;
  s[at + 2] = static_cast<uint8_t>(length >> 8);
  s[at + 3] = static_cast<uint8_t>(length);
  std::vector<decoded_component> comps;
  std::string error;
  EXPECT_FALSE(decode_codestream(s, 0, 0, false, comps, error));
  EXPECT_NE(error.find("do not provide a value for every subband"), std::string::npos) << error;
}

}  // namespace

#include <cstring>

#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/jk_decoder.h"
#include "jpx/jk_line_buffer.h"

namespace {

// FNV-1a over the bits of every float that the synthesis of the first component hands out.
uint64_t float_line_hash(const char* name) {
  std::vector<uint8_t> bytes = corpus_file(name);
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  uint64_t hash = 1469598103934665603ull;
  try {
    cs.create(&source);
    jk_tile* tile = cs.open_tile(0, 0);
    jk_resolution_level* res = tile->access_component(0)->access_resolution();
    jk_region region;
    res->get_dims(region);
    jk_sample_store store;
    j2k_synthesis engine(res, &store, false);
    jk_line_buffer line;
    line.pre_create(&store, region.size.x, false, false);
    store.allocate();
    line.create();
    for (int y = 0; y < region.size.y; ++y) {
      engine.pull(line);
      for (int x = 0; x < region.size.x; ++x) {
        uint32_t bits;
        std::memcpy(&bits, line.get_floats() + x, 4);
        hash = (hash ^ bits) * 1099511628211ull;
      }
    }
    engine.destroy();
    tile->close_tile();
  } catch (int) {
    hash = 0;
  }
  cs.destroy();
  return hash;
}

// The irreversible path gives the same floats in every build (native and MinGW alike): no
// contraction into fused multiply-adds and no x87 intermediates. The values belong to the streams
// that Debian 12's opj_compress writes for the corpus.
TEST(CodestreamCorpus, IrreversibleFloatsAreTheSameInEveryBuild) {
  EXPECT_EQ(float_line_hash("rgb_97"), 14590592654899719311ull);
  EXPECT_EQ(float_line_hash("gray_12bit_97"), 14312670971095217654ull);
}

}  // namespace

namespace {

// A region of interest decodes to the same samples as the whole image has there, across tile
// boundaries and with discarded levels: the code-blocks kept for it are all the synthesis reads.
TEST(CodestreamCorpus, RegionsMatchTheWholeImage) {
  struct region_case {
    const char* stream;
    int discard;
    int region[4];  // y, x, height, width on the canvas
  };
  // Regions start at odd and even rows and columns, so that a stage's first input sample is now
  // low, now high, and cut edges lie inside deep 9/7 and 5/3 transforms; corners and single
  // samples reach the tile's edges, where the extension is symmetric.
  const region_case cases[] = {
      {"rgb_tiles_offset", 0, {10, 7, 30, 41}},
      {"rgb_tiles_offset", 0, {34, 28, 2, 3}},  // across four tiles
      {"rgb_tiles_offset", 0, {3, 5, 1, 1}},    // the image's first sample
      {"rgb_tiles_offset", 0, {77, 70, 1, 1}},  // its last
      {"rgb_default", 0, {5, 9, 13, 17}},
      {"rgb_97", 0, {1, 2, 30, 40}},
      {"rgb_97", 0, {36, 52, 1, 1}},
      {"rgb_reduce1", 1, {20, 30, 40, 50}},
      {"rgb_reduce1", 1, {34, 42, 1, 1}},
      {"gray_subsampled", 0, {9, 11, 31, 27}},
      {"gray_subsampled", 0, {17, 23, 2, 2}},
      {"gray_levels8", 0, {101, 77, 50, 63}},
      {"gray_levels8", 0, {151, 0, 1, 1}},
      {"gray_97_deep", 0, {33, 21, 40, 57}},
      {"gray_97_deep", 0, {65, 75, 1, 1}},
      {"gray_97_odd_origin", 0, {8, 12, 29, 31}},
      {"gray_single_row", 0, {3, 10, 1, 21}},
      {"gray_tiles_1px", 0, {2, 3, 3, 4}},
      {"rgb_rpcl_prec", 0, {31, 33, 5, 3}},
      {"rgb_cprl_prec", 0, {63, 15, 27, 1}},
      {"grk_irreversible", 0, {24, 31, 3, 3}},
      {"opj_420_signed12", 0, {13, 27, 7, 9}},
      {"gray_large_53", 0, {0, 0, 1, 1}},
      {"gray_large_53", 0, {511, 479, 1, 1}},
      {"gray_large_53", 0, {255, 129, 3, 2}},
      {"gray_large_53", 2, {255, 129, 9, 5}},
      {"gray_large_97_prec", 0, {5, 3, 1, 1}},
      {"gray_large_97_prec", 0, {516, 482, 1, 1}},
      {"gray_large_97_prec", 0, {200, 131, 64, 1}},
      {"gray_large_97_prec", 1, {77, 300, 2, 31}},
      {"gray_large_97_prec", 3, {301, 43, 17, 17}},
  };
  // 16-bit lines (fixed point when irreversible) and 32-bit lines alike.
  for (const region_case& c : cases)
    for (bool shorts : {false, true}) {
      SCOPED_TRACE(std::string(c.stream) + " reduced " + std::to_string(c.discard) + " at " +
                   std::to_string(c.region[0]) + ", " + std::to_string(c.region[1]) +
                   (shorts ? " in 16-bit lines" : " in 32-bit lines"));
      std::vector<uint8_t> bytes = corpus_file(c.stream);
      ASSERT_FALSE(bytes.empty());
      std::vector<decoded_component> whole, part;
      std::string error;
      ASSERT_TRUE(decode_codestream(bytes, c.discard, 0, shorts, whole, error)) << error;
      ASSERT_TRUE(decode_codestream(bytes, c.discard, 0, shorts, part, error, c.region)) << error;
      ASSERT_EQ(whole.size(), part.size());
      for (size_t k = 0; k < part.size(); ++k) {
        const int comp = static_cast<int>(k);
        int at_y = 0, at_x = 0, image_y = 0, image_x = 0;
        ASSERT_TRUE(component_start(bytes, c.discard, comp, c.region, at_y, at_x));
        ASSERT_TRUE(component_start(bytes, c.discard, comp, nullptr, image_y, image_x));
        const int dy = at_y - image_y, dx = at_x - image_x;
        ASSERT_GT(part[k].width * part[k].height, 0) << "component " << k;
        for (int y = 0; y < part[k].height; ++y)
          for (int x = 0; x < part[k].width; ++x)
            ASSERT_EQ(part[k].samples[static_cast<size_t>(y) * part[k].width + x],
                      whole[k].samples[static_cast<size_t>(y + dy) * whole[k].width + x + dx])
                << "component " << k << " at (" << y << ", " << x << ")";
      }
    }
}

}  // namespace

namespace {

// Packed headers and restrictions that cannot be honoured end with the decoder's messages.
TEST(CodestreamCorpus, PackedHeaderAndRestrictionErrors) {
  struct failing {
    const char* label;
    std::vector<uint8_t> bytes;
    int discard;
    const char* message;
  };
  std::vector<uint8_t> ppm = corpus_file("rgb_ppm");
  size_t at = find_marker(ppm, 0x60);
  ASSERT_NE(at, std::string::npos);
  std::vector<uint8_t> huge_nppm = ppm;
  huge_nppm[at + 5] = 0x7F;  // first Nppm of the first segment (after Lppm and Zppm)
  // The PPM segment cut in two after the first two bytes of the first Nppm.
  size_t lppm = (static_cast<size_t>(ppm[at + 2]) << 8) | ppm[at + 3];
  std::vector<uint8_t> straddling(ppm.begin(), ppm.begin() + static_cast<long>(at));
  straddling.insert(straddling.end(),
                    {0xFF, 0x60, 0x00, 0x05, ppm[at + 4], ppm[at + 5], ppm[at + 6]});
  straddling.insert(straddling.end(),
                    {0xFF, 0x60, static_cast<uint8_t>((lppm - 2) >> 8),
                     static_cast<uint8_t>(lppm - 2), static_cast<uint8_t>(ppm[at + 4] + 1)});
  straddling.insert(straddling.end(), ppm.begin() + static_cast<long>(at + 7), ppm.end());
  ASSERT_FALSE(ppm[at + 2 + lppm] == 0xFF && ppm[at + 3 + lppm] == 0x60);  // the only segment
  std::vector<uint8_t> ppt = corpus_file("gray_ppt");
  size_t sot = 2;
  while (sot + 4 <= ppt.size() && !(ppt[sot] == 0xFF && ppt[sot + 1] == 0x90))
    sot += 2 + ((ppt[sot + 2] << 8) | ppt[sot + 3]);
  std::vector<uint8_t> both = ppt;
  const uint8_t empty_ppm[] = {0xFF, 0x60, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};
  both.insert(both.begin() + static_cast<long>(sot), empty_ppm, empty_ppm + sizeof(empty_ppm));
  std::vector<failing> cases = {
      {"Nppm past the data", huge_nppm, 0, "Nppm values must be incorrect"},
      {"Nppm across two segments", straddling, 0,
       "4-byte Nppm values may not straddle multiple PPM marker segments"},
      {"PPM and PPT", both, 0, "Use of both PPM and PPT marker segments is illegal!"},
      {"too many levels discarded", corpus_file("rgb_default"), 6,
       "Attempting to access a non-existent resolution level"},
  };
  for (const failing& f : cases) {
    SCOPED_TRACE(f.label);
    std::vector<decoded_component> comps;
    std::string error;
    EXPECT_FALSE(decode_codestream(f.bytes, f.discard, 0, false, comps, error));
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
  }
}

// `packed` cut at `cuts` into three segments with `code` whose indices are `z`, written in the
// order `written` (positions into the three).
std::vector<stream_segment> packed_segments(int code, const std::vector<uint8_t>& packed,
                                            const std::vector<size_t>& cuts, const int (&z)[3],
                                            const int (&written)[3]) {
  std::vector<size_t> ends = {cuts[0], cuts[1], packed.size()};
  std::vector<stream_segment> out;
  for (int k : written) {
    size_t begin = k == 0 ? 0 : ends[static_cast<size_t>(k) - 1];
    size_t end = ends[static_cast<size_t>(k)];
    std::vector<uint8_t> body(1 + end - begin, static_cast<uint8_t>(z[k]));
    std::copy(packed.begin() + static_cast<long>(begin), packed.begin() + static_cast<long>(end),
              body.begin() + 1);
    out.push_back(make_segment(code, body));
  }
  return out;
}

// The packed headers of the PPM or PPT segments of `header` (in the order written), and the
// header without them.
std::vector<uint8_t> take_packed(std::vector<stream_segment>& header, int code) {
  std::vector<uint8_t> packed;
  std::vector<stream_segment> rest;
  for (const stream_segment& seg : header) {
    if (seg.code == code)
      packed.insert(packed.end(), seg.body() + 1, seg.body() + seg.body_length());
    else rest.push_back(seg);
  }
  header = rest;
  return packed;
}

// `stream` with its packed headers cut into three segments per header, indexed by `z` and
// written in the order `written`. PPM data are cut inside the packet headers of the first two
// tile-parts, never inside an Nppm.
std::vector<uint8_t> repacked(const std::string& stream, int code, const int (&z)[3],
                              const int (&written)[3]) {
  stream_pieces pieces;
  if (!split_stream(corpus_file(stream), pieces)) return {};
  if (code == 0xFF60) {
    std::vector<uint8_t> packed = take_packed(pieces.main, code);
    auto nppm = [&](size_t at) {
      return static_cast<size_t>(packed[at]) << 24 | static_cast<size_t>(packed[at + 1]) << 16 |
             static_cast<size_t>(packed[at + 2]) << 8 | packed[at + 3];
    };
    size_t second = 4 + nppm(0);
    std::vector<size_t> cuts = {4 + nppm(0) / 2, second + 4 + nppm(second) / 2};
    std::vector<stream_segment> segs = packed_segments(code, packed, cuts, z, written);
    pieces.main.insert(pieces.main.end(), segs.begin(), segs.end());
  } else {
    for (stream_tile_part& part : pieces.parts) {
      std::vector<uint8_t> packed = take_packed(part.header, code);
      std::vector<size_t> cuts = {packed.size() / 3, packed.size() * 2 / 3};
      std::vector<stream_segment> segs = packed_segments(code, packed, cuts, z, written);
      part.header.insert(part.header.end(), segs.begin(), segs.end());
    }
  }
  return join_stream(pieces);
}

// Packed headers are read in the order of their segments' indices, whatever order the segments
// stand in; an index used twice in one header is refused, also when other segments stand between.
TEST(CodestreamCorpus, PackedHeaderSegmentsAreReadInIndexOrder) {
  struct packed_case {
    const char* label;
    const char* stream;
    int code;
    int z[3];
    int written[3];
    bool refused;
  };
  const packed_case cases[] = {
      {"PPM written 1, 2, 0", "rgb_ppm", 0xFF60, {0, 1, 2}, {1, 2, 0}, false},
      {"PPM written 2, 1, 0", "rgb_ppm", 0xFF60, {0, 1, 2}, {2, 1, 0}, false},
      {"PPT written 2, 0, 1", "gray_ppt", 0xFF61, {0, 1, 2}, {2, 0, 1}, false},
      {"PPM index 0 twice, apart", "rgb_ppm", 0xFF60, {0, 1, 0}, {0, 1, 2}, true},
      {"PPT index 3 twice, apart", "gray_ppt", 0xFF61, {3, 0, 3}, {0, 1, 2}, true},
  };
  for (const packed_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = repacked(c.stream, c.code, c.z, c.written);
    ASSERT_FALSE(bytes.empty());
    std::vector<decoded_component> want, got;
    std::string error;
    ASSERT_TRUE(decode_codestream(corpus_file(c.stream), 0, 0, false, want, error)) << error;
    bool ok = decode_codestream(bytes, 0, 0, false, got, error);
    if (c.refused) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find("Found multiple PPM/PPT marker segments with identical Zppt/Zppm "
                           "indices within the same header scope"),
                std::string::npos)
          << error;
      continue;
    }
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(got.size(), want.size());
    for (size_t k = 0; ok && k < got.size() && k < want.size(); ++k)
      EXPECT_TRUE(got[k].samples == want[k].samples) << "component " << k;
  }
}

}  // namespace

namespace {

// Streams outside Part 1 and spatial progressions over sub-sampling that is not a power of 2
// are refused with the decoder's messages.
TEST(CodestreamCorpus, UnsupportedStreamsAreRefused) {
  struct patch {
    const char* label;
    const char* stream;
    std::vector<std::pair<size_t, uint8_t>> siz_bytes;  // offsets from the SIZ marker
    int order;                                          // new progression order, or -1
    const char* message;
  };
  const patch patches[] = {
      {"high-throughput Rsiz",
       "gray_default",
       {{4, 0x40}, {5, 0x00}},
       -1,
       "Non-Part1 SIZ marker segment"},
      {"Part 2 Rsiz", "gray_default", {{4, 0x80}, {5, 0x00}}, -1, "Non-Part1 SIZ marker segment"},
      {"RPCL with 3 x 1 sub-sampling",
       "opj_422_cprl",
       {{44, 3}, {47, 3}},
       2,
       "sub-sampling factors are not exact powers of 2"},
      {"PCRL with 3 x 1 sub-sampling",
       "opj_422_cprl",
       {{44, 3}, {47, 3}},
       3,
       "sub-sampling factors are not exact powers of 2"},
  };
  for (const patch& p : patches) {
    SCOPED_TRACE(p.label);
    std::vector<uint8_t> s = corpus_file(p.stream);
    size_t siz = find_marker(s, 0x51);
    ASSERT_NE(siz, std::string::npos);
    for (const auto& edit : p.siz_bytes) s[siz + edit.first] = edit.second;
    if (p.order >= 0) {
      size_t cod = find_marker(s, 0x52);
      ASSERT_NE(cod, std::string::npos);
      s[cod + 5] = static_cast<uint8_t>(p.order);
    }
    std::vector<decoded_component> comps;
    std::string error;
    EXPECT_FALSE(decode_codestream(s, 0, 0, false, comps, error));
    EXPECT_NE(error.find(p.message), std::string::npos) << error;
  }
}

}  // namespace

namespace {

// Bits of packet headers, most significant first, with a 0 bit stuffed after every 0xFF byte.
struct header_bits {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits of the last byte written
  int room = 8;  // bits the last byte may hold
  void put(int bit) {
    if (used == room) {
      room = !bytes.empty() && bytes.back() == 0xFF ? 7 : 8;
      bytes.push_back(0);
      used = 0;
    }
    bytes.back() |= static_cast<uint8_t>(bit << (room - 1 - used));
    ++used;
  }
  void put(uint32_t value, int count) {
    for (int k = count - 1; k >= 0; --k) put(static_cast<int>((value >> k) & 1));
  }
};

// A 64 x 64 one-component stream of one code-block (no DWT levels, 5/3), one packet per layer,
// whose block, with `missing_msbs`, brings one coding pass of `lengths[l]` zero bytes in layer l
// (Lblock grown to hold the first length).
std::vector<uint8_t> one_block_stream(const std::vector<uint32_t>& lengths, int missing_msbs) {
  std::vector<uint8_t> packets;
  int lblock = 3;
  for (size_t l = 0; l < lengths.size(); ++l) {
    header_bits h;
    h.put(1);  // not empty
    h.put(1);  // included (first time: the inclusion tree's one node says layer 0)
    if (l == 0) {
      for (int z = 0; z < missing_msbs; ++z) h.put(0);
      h.put(1);
    }
    h.put(0);  // one pass
    int bits = 3;
    while (lengths[l] >> bits) ++bits;
    for (; lblock < bits; ++lblock) h.put(1);
    h.put(0);
    h.put(lengths[l], lblock);
    packets.insert(packets.end(), h.bytes.begin(), h.bytes.end());
    packets.insert(packets.end(), lengths[l], 0);
  }
  const uint8_t layers = static_cast<uint8_t>(lengths.size());
  std::vector<uint8_t> s = {
      0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00,    // SOC, SIZ, Lsiz, Rsiz
      0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40,    // Xsiz, Ysiz = 64
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // image origin
      0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40,    // tile size 64
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // tile origin
      0x00, 0x01, 0x07, 0x01, 0x01,                      // one 8-bit component
      0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, layers,  // COD: LRCP, layers
      0x00, 0x00, 0x04, 0x04, 0x00, 0x01,                // no levels, 64 x 64 blocks, 5/3
      0xFF, 0x5C, 0x00, 0x04, 0x40, 0x40,                // QCD: 2 guard bits, 8 ranges
  };
  const uint32_t psot = static_cast<uint32_t>(12 + 2 + packets.size());
  const uint8_t sot[] = {0xFF,
                         0x90,
                         0x00,
                         0x0A,
                         0x00,
                         0x00,
                         static_cast<uint8_t>(psot >> 24),
                         static_cast<uint8_t>(psot >> 16),
                         static_cast<uint8_t>(psot >> 8),
                         static_cast<uint8_t>(psot),
                         0x00,
                         0x01,
                         0xFF,
                         0x93};
  s.insert(s.end(), sot, sot + sizeof sot);
  s.insert(s.end(), packets.begin(), packets.end());
  s.push_back(0xFF);
  s.push_back(0xD9);
  return s;
}

// A codeword segment holds at most 32767 bytes, a code-block at most 65535 in all its packets
// and at most 74 missing MSBs: past any of these the stream is refused with the decoder's message.
TEST(CodestreamPackets, SegmentBlockAndMsbLimits) {
  const char* const too_large =
      "Packet header contains a representation which is not strictly illegal, but unreasonably "
      "large";
  const char* const too_many_msbs = "Illegal number of missing MSB's signalled";
  struct limit_case {
    const char* label;
    std::vector<uint32_t> lengths;
    int missing_msbs;
    const char* refusal;  // null: decodes
  };
  const limit_case cases[] = {
      {"segment of 32767", {32767}, 0, nullptr},
      {"segment of 32768", {32768}, 0, too_large},
      {"block of 65535 in three layers", {32767, 32767, 1}, 0, nullptr},
      {"block of 65536 in three layers", {32767, 32767, 2}, 0, too_large},
      {"74 missing MSBs", {1}, 74, nullptr},
      {"75 missing MSBs", {1}, 75, too_many_msbs},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<decoded_component> comps;
    std::string error;
    const bool decoded =
        decode_codestream(one_block_stream(c.lengths, c.missing_msbs), 0, 0, false, comps, error);
    if (c.refusal) {
      EXPECT_FALSE(decoded);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    } else {
      EXPECT_TRUE(decoded) << error;
      ASSERT_EQ(comps.size(), 1u);
      EXPECT_EQ(comps[0].width, 64);
    }
  }
}

}  // namespace

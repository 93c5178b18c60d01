// Random access into code-streams: tile-parts found through TLM segments or by passing over
// SOTs, precincts located by PLT lengths, and what happens when those indexes are wrong. The
// streams come from opj_compress and grk_compress (the generated corpus).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "header_claims.h"
#include "jpx/j2k_codestream.h"
#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"
#include "jpx/j2k_siz_params.h"
#include "jpx/jk_stream.h"
#include "jpx_decode_helper.h"
#include "jpx_test_files.h"
#include "stream_pieces.h"

#ifndef JPX_CORPUS_DIR
#error JPX_CORPUS_DIR must name the generated corpus
#endif

namespace {

// A source over a buffer; it can be told not to seek, and it records every read.
class test_source : public j2k_compressed_source {
 public:
  test_source(const std::vector<uint8_t>& bytes, bool seekable)
      : data_(bytes), seekable_(seekable) {}
  int capabilities() override {
    return J2K_SOURCE_CAP_SEQUENTIAL | (seekable_ ? J2K_SOURCE_CAP_SEEKABLE : 0);
  }
  QX_INT32 read(QX_BYTE* destination, QX_INT32 count) override {
    QX_INT32 left = static_cast<QX_INT32>(data_.size()) - pos_;
    QX_INT32 got = std::min(count, std::max(left, 0));
    if (got > 0) {
      std::memcpy(destination, data_.data() + pos_, static_cast<size_t>(got));
      reads.emplace_back(pos_, pos_ + got);
    }
    pos_ += got;
    return got;
  }
  bool seek(QX_INT32 position) override {
    if (!seekable_) return false;
    pos_ = position;
    return true;
  }
  QX_INT32 position() override { return pos_; }

  std::vector<std::pair<QX_INT32, QX_INT32>> reads;  // [start, end) of each read

 private:
  const std::vector<uint8_t>& data_;
  bool seekable_;
  QX_INT32 pos_ = 0;
};

int be16(const std::vector<uint8_t>& b, size_t at) { return (b[at] << 8) | b[at + 1]; }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(be16(b, at)) << 16) | static_cast<uint32_t>(be16(b, at + 2));
}

struct tile_part {
  int tile;
  size_t sot, body, end;
};

// Tile-parts of a stream whose SOTs carry their lengths.
std::vector<tile_part> tile_parts(const std::vector<uint8_t>& b) {
  std::vector<tile_part> parts;
  size_t pos = 2;
  while (be16(b, pos) != 0xFF90) pos += 2 + be16(b, pos + 2);
  while (pos + 12 <= b.size() && be16(b, pos) == 0xFF90) {
    tile_part p{be16(b, pos + 4), pos, 0, pos + be32(b, pos + 6)};
    size_t at = pos + 12;
    while (be16(b, at) != 0xFF93) at += 2 + be16(b, at + 2);
    p.body = at + 2;
    parts.push_back(p);
    pos = p.end;
  }
  return parts;
}

// Offsets of the marker segments with `code` in the main and tile-part headers.
std::vector<size_t> segments(const std::vector<uint8_t>& b, int code) {
  std::vector<size_t> found;
  size_t pos = 2;
  while (be16(b, pos) != 0xFF90) {
    if (be16(b, pos) == code) found.push_back(pos);
    pos += 2 + be16(b, pos + 2);
  }
  for (const tile_part& p : tile_parts(b)) {
    for (size_t at = p.sot + 12; be16(b, at) != 0xFF93; at += 2 + be16(b, at + 2))
      if (be16(b, at) == code) found.push_back(at);
  }
  return found;
}

bool decode(const std::vector<uint8_t>& bytes, bool seekable, std::vector<decoded_component>& out,
            std::string& error, const int* region = nullptr) {
  test_source source(bytes, seekable);
  return decode_codestream_from(source, 0, 0, false, out, error, region);
}

void expect_same(const std::vector<decoded_component>& a, const std::vector<decoded_component>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t c = 0; c < a.size(); ++c) {
    EXPECT_EQ(a[c].width, b[c].width);
    EXPECT_EQ(a[c].height, b[c].height);
    EXPECT_TRUE(a[c].samples == b[c].samples) << "component " << c;
  }
}

// The samples of `whole` inside `region` (y, x, height, width; unsampled components).
std::vector<int32_t> crop(const decoded_component& whole, const int* region) {
  std::vector<int32_t> out;
  for (int y = region[0]; y < region[0] + region[2]; ++y)
    for (int x = region[1]; x < region[1] + region[3]; ++x)
      out.push_back(whole.samples[static_cast<size_t>(y) * whole.width + x]);
  return out;
}

// Streams with TLM and PLT segments, tile-parts, PPM/PPT and interleaving, all of whose decodes
// through a seekable source (by address) must equal the decodes read in order, for the whole
// image and for a region.
TEST(CodestreamAccess, AddressedAndSequentialDecodesAgree) {
  const char* names[] = {"rgb_tlm_plt_rpcl",   "gray_tlm_tp_r",    "rgb_plt_lrcp_layers",
                         "gray_plt_sop_eph",   "gray_plt_tlm",     "grk_plt_rpcl",
                         "grk_plt_tile_parts", "rgb_interleaved",  "rgb_ppm",
                         "gray_ppt",           "gray_tile_parts_r"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = corpus_file(name);
    ASSERT_FALSE(bytes.empty());
    std::vector<decoded_component> by_address, in_order;
    std::string error;
    ASSERT_TRUE(decode(bytes, true, by_address, error)) << error;
    ASSERT_TRUE(decode(bytes, false, in_order, error)) << error;
    expect_same(by_address, in_order);

    int region[4] = {by_address[0].height / 3, by_address[0].width / 4, by_address[0].height / 3,
                     by_address[0].width / 2};
    std::vector<decoded_component> part;
    ASSERT_TRUE(decode(bytes, true, part, error, region)) << error;
    EXPECT_TRUE(part[0].samples == crop(by_address[0], region));
    ASSERT_TRUE(decode(bytes, false, part, error, region)) << error;
    EXPECT_TRUE(part[0].samples == crop(by_address[0], region));
  }
}

// PLT lengths locate precincts wherever all packets of a precinct follow each other: one layer,
// or a position- or component-first order throughout the tile, in one tile-part or several. With
// layers in a layer- or resolution-first order they cannot, and the tile is read in order. Only
// the first tile is built on a new object; the others reuse it, and a reused object leaves its
// PLT lengths unused.
TEST(CodestreamAccess, PltLocatesPrecinctsWhoseLayersFollowEachOther) {
  struct located_case {
    const char* name;
    bool located;
  };
  const located_case cases[] = {
      {"rgb_tlm_plt_rpcl", true},      // RPCL, three layers
      {"gray_plt_sop_eph", true},      // PCRL, two layers, SOP and EPH
      {"gray_tlm_tp_r", true},         // CPRL, a tile-part per resolution, each with its PLT
      {"rgb_plt_cprl_tp_c", true},     // CPRL, a tile-part per component
      {"gray_plt_tlm", true},          // LRCP, one layer
      {"grk_plt_rpcl", true},          // from grk_compress
      {"grk_plt_tile_parts", true},    // all lengths in the first tile-part's header
      {"rgb_plt_lrcp_layers", false},  // LRCP, three layers
      // A tile-part per layer: the first holds no precinct whole, so no address can be given.
      {"gray_plt_tp_l_rpcl", false},
  };
  for (const located_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = corpus_file(c.name);
    ASSERT_FALSE(bytes.empty());
    std::vector<decoded_component> by_address, in_order;
    std::string error;
    int located = -1;
    test_source seeking(bytes, true);
    ASSERT_TRUE(decode_codestream_from(seeking, 0, 0, false, by_address, error, nullptr, &located))
        << error;
    ASSERT_TRUE(decode(bytes, false, in_order, error)) << error;
    expect_same(by_address, in_order);
    EXPECT_EQ(located, c.located ? 1 : 0);
  }
}

// Size of the union of the byte ranges read.
size_t bytes_read(const test_source& source) {
  std::vector<std::pair<QX_INT32, QX_INT32>> reads = source.reads;
  std::sort(reads.begin(), reads.end());
  size_t total = 0;
  QX_INT32 covered = 0;
  for (const auto& r : reads) {
    QX_INT32 from = std::max(r.first, covered);
    if (r.second > from) total += static_cast<size_t>(r.second - from);
    covered = std::max(covered, r.second);
  }
  return total;
}

// A region inside the first tile reads nothing of the other tiles' tile-parts beyond their SOT:
// TLM leads straight to the tile's own tile-parts, or the SOTs of the others are passed over.
// Read in order, the code-stream is read no further than the tile's last tile-part.
TEST(CodestreamAccess, RegionReadsNoOtherTile) {
  const char* names[] = {"rgb_tlm_plt_rpcl", "grk_plt_tile_parts", "gray_tile_parts_r"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = corpus_file(name);
    std::vector<tile_part> parts = tile_parts(bytes);
    std::vector<decoded_component> whole, part;
    std::string error;
    ASSERT_TRUE(decode(bytes, true, whole, error)) << error;
    int region[4] = {2, 2, 5, 5};
    test_source source(bytes, true);
    ASSERT_TRUE(decode_codestream_from(source, 0, 0, false, part, error, region)) << error;
    EXPECT_TRUE(part[0].samples == crop(whole[0], region));
    for (const tile_part& p : parts) {
      if (p.tile == parts.front().tile) continue;
      for (const auto& r : source.reads)
        EXPECT_FALSE(static_cast<size_t>(r.first) > p.sot + 12 &&
                     static_cast<size_t>(r.first) < p.end)
            << "read at " << r.first << " inside tile " << p.tile << "'s tile-part";
    }
    EXPECT_LT(bytes_read(source) * 2, bytes.size());

    test_source in_order(bytes, false);
    ASSERT_TRUE(decode_codestream_from(in_order, 0, 0, false, part, error, region)) << error;
    EXPECT_TRUE(part[0].samples == crop(whole[0], region));
    size_t last_end = 0;
    for (const tile_part& p : parts)
      if (p.tile == parts.front().tile) last_end = p.end;
    for (const auto& r : in_order.reads)
      EXPECT_LE(static_cast<size_t>(r.first), last_end + 12) << "read at " << r.first;
  }
}

// With PLT lengths the precincts of a discarded resolution are passed over unread; without them
// every packet before the last one of interest must be read to find the next, and reading stops
// there (packet bodies of discarded code-blocks are passed over by seeking).
TEST(CodestreamAccess, DiscardedResolutionsAreNotReadWithPlt) {
  struct access_case {
    const char* name;
    bool has_plt;
  };
  const access_case cases[] = {
      {"rgb_tlm_plt_rpcl", true},
      {"grk_plt_tile_parts", true},
      {"rgb_tile_parts_tiles", false},
  };
  for (const access_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = corpus_file(c.name);
    std::vector<decoded_component> by_address, in_order;
    std::string error;
    test_source seeking(bytes, true), sequential(bytes, false);
    ASSERT_TRUE(decode_codestream_from(seeking, 1, 0, false, by_address, error)) << error;
    ASSERT_TRUE(decode_codestream_from(sequential, 1, 0, false, in_order, error)) << error;
    expect_same(by_address, in_order);
    size_t read = bytes_read(seeking);
    if (c.has_plt) EXPECT_LT(read * 10, bytes.size() * 6) << read << " of " << bytes.size();
    else EXPECT_GT(read * 10, bytes.size() * 3) << read << " of " << bytes.size();
  }
}

std::vector<uint8_t> with_segment_inserted(const std::vector<uint8_t>& b, size_t at,
                                           const std::vector<uint8_t>& segment) {
  std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<long>(at));
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), b.begin() + static_cast<long>(at), b.end());
  return out;
}

// Inserts `segment` into the header of the `k`-th tile-part (in code-stream order), first or
// last (before SOD), its Psot grown to match.
void insert_in_tile_part(std::vector<uint8_t>& b, size_t k, bool last,
                         const std::vector<uint8_t>& segment) {
  tile_part p = tile_parts(b)[k];
  uint32_t psot = be32(b, p.sot + 6) + static_cast<uint32_t>(segment.size());
  for (int i = 0; i < 4; ++i) b[p.sot + 6 + i] = static_cast<uint8_t>(psot >> (24 - 8 * i));
  b = with_segment_inserted(b, last ? p.body - 2 : p.sot + 12, segment);
}

// A POC record for one component, four resolutions and two layers in RPCL: the order of COD of
// gray_plt_tp_r_layers, spelt out again.
const std::vector<uint8_t> kWholePoc = {0xFF, 0x5F, 0x00, 0x09, 0, 0, 0x00, 0x02, 4, 1, 2};

// Broken TLM and PLT segments: refused with the decoder's message when the source can seek (the
// indexes are used), ignored when it cannot (tile-parts and packets are met in order).
TEST(CodestreamAccess, BrokenIndexesAreRefusedWhenUsed) {
  struct broken {
    const char* label;
    const char* stream;
    void (*damage)(std::vector<uint8_t>&);
    const char* message;
  };
  const broken cases[] = {
      {"PLT index skips one", "gray_tlm_tp_r",
       [](std::vector<uint8_t>& b) { b[segments(b, 0xFF58)[0] + 4] = 1; },
       "PLT marker segments appear out of order"},
      {"PLT ends inside a length", "rgb_tlm_plt_rpcl",
       [](std::vector<uint8_t>& b) {
         size_t at = segments(b, 0xFF58)[0];
         b[at + 2 + be16(b, at + 2) - 1] |= 0x80;
       },
       "Segment terminates part of the way through a multi-byte packet length"},
      {"PLT of a later tile-part missing", "gray_tlm_tp_r",
       [](std::vector<uint8_t>& b) {
         // The PLT of the first tile's last tile-part becomes a comment: its packets have no
         // lengths.
         std::vector<tile_part> parts = tile_parts(b);
         size_t last = 0;
         for (size_t k = 0; k < parts.size(); ++k)
           if (parts[k].tile == parts[0].tile) last = k;
         ASSERT_GT(last, 0u);
         for (size_t at : segments(b, 0xFF58))
           if (at > parts[last].sot && at < parts[last].body) b[at + 1] = 0x64;
       },
       "Unexpectedly ran out of packet length information"},
      {"PLT length too long for its tile-part", "gray_plt_tlm",
       [](std::vector<uint8_t>& b) {
         size_t at = segments(b, 0xFF58)[0];
         b[at + 2 + be16(b, at + 2) - 1] = 0x7F;
       },
       "Tile-part holds some but not all the packets of a precinct"},
      {"PLT of a tile-part describes too few bytes", "gray_tlm_tp_r",
       [](std::vector<uint8_t>& b) {
         size_t at = segments(b, 0xFF58)[0];
         ASSERT_LT(at, tile_parts(b)[0].body);
         size_t end = at + 2 + be16(b, at + 2);
         for (size_t k = at + 5; k < end; ++k)
           if (b[k] > 0 && b[k] < 0x80 && !(b[k - 1] & 0x80)) {
             b[k] -= 1;
             break;
           }
       },
       // Read a tile-part at a time, its lengths run out before the next header is reached.
       "Unexpectedly ran out of packet length information"},
      {"POC in a later tile-part, after the lengths were used", "gray_plt_tp_r_layers",
       [](std::vector<uint8_t>& b) { insert_in_tile_part(b, 1, true, kWholePoc); },
       "Unexpected change in coding parameters or packet sequencing detected after parsing "
       "packet length information in PLT marker segments."},
      {"POC before a later tile-part's PLT", "gray_plt_tp_r_layers",
       [](std::vector<uint8_t>& b) {
         std::vector<uint8_t> both(kWholePoc.begin(), kWholePoc.end());
         both.insert(both.end(), {0xFF, 0x58, 0x00, 0x04, 0x00, 0x01});  // Zplt 0, one length
         insert_in_tile_part(b, 1, false, both);
       },
       "Unexpected change in coding parameters or packet sequencing detected while parsing "
       "packet length information in PLT marker segments."},
      {"TLM with Stlm 3", "gray_plt_tlm",
       [](std::vector<uint8_t>& b) { b[segments(b, 0xFF55)[0] + 5] |= 0x30; },
       "Illegal Stlm field encountered in TLM marker segment!"},
      {"TLM tile number out of range", "gray_plt_tlm",
       [](std::vector<uint8_t>& b) {
         size_t at = segments(b, 0xFF55)[0];
         int st = (b[at + 5] >> 4) & 3;
         ASSERT_GT(st, 0);
         b[at + 6 + st - 1] = 0xFF;
         if (st == 2) b[at + 6] = 0xFF;
       },
       "An illegal tile number has been identified"},
      {"TLM length off by one", "gray_plt_tlm",
       [](std::vector<uint8_t>& b) {
         size_t at = segments(b, 0xFF55)[0];
         int st = (b[at + 5] >> 4) & 3;
         b[at + 6 + st + ((b[at + 5] & 0x40) ? 3 : 1)] += 1;
       },
       "Expected SOT marker and got"},
      {"TLM segment too short", "gray_tile_parts_r",
       [](std::vector<uint8_t>& b) {
         b = with_segment_inserted(b, 4 + be16(b, 4), {0xFF, 0x55, 0x00, 0x05, 0x00, 0x50, 0x00});
       },
       "TLM marker segments must be at least 6 bytes long!"},
      {"two TLM segments with one index", "gray_plt_tlm",
       [](std::vector<uint8_t>& b) {
         size_t at = segments(b, 0xFF55)[0];
         std::vector<uint8_t> copy(b.begin() + static_cast<long>(at),
                                   b.begin() + static_cast<long>(at + 2 + be16(b, at + 2)));
         b = with_segment_inserted(b, at, copy);
       },
       "Found multiple TLM marker segments with identical Ztlm indices"},
  };
  for (const broken& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    std::vector<decoded_component> expected, got;
    std::string error;
    ASSERT_TRUE(decode(bytes, false, expected, error)) << error;
    c.damage(bytes);
    EXPECT_FALSE(decode(bytes, true, got, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    ASSERT_TRUE(decode(bytes, false, got, error)) << error;
    expect_same(got, expected);
  }
}

// The last tile-part then runs to the end of the code-stream.
void zero_last_psot(std::vector<uint8_t>& b) {
  size_t sot = tile_parts(b).back().sot;
  for (int k = 6; k < 10; ++k) b[sot + k] = 0;
}

// Changes that leave the image as it was: a last tile-part of unknown length (Psot = 0), and
// TLM segments beside PPM segments (packed headers go to tile-parts in code-stream order, so
// the index is dropped, with a warning when the source could have used it).
TEST(CodestreamAccess, EquivalentStreamsDecodeTheSame) {
  struct variant {
    const char* label;
    const char* stream;
    void (*change)(std::vector<uint8_t>&);
    const char* warning_when_seekable;
  };
  const variant cases[] = {
      {"last Psot 0", "gray_tlm_tp_r", zero_last_psot, nullptr},
      {"last Psot 0 without TLM", "rgb_interleaved", zero_last_psot, nullptr},
      {"TLM beside PPM", "rgb_ppm",
       [](std::vector<uint8_t>& b) {
         // Stlm 3 would be refused if the index were built.
         b = with_segment_inserted(b, 4 + be16(b, 4), {0xFF, 0x55, 0x00, 0x06, 0x00, 0x30, 0, 0});
       },
       "cannot be used by the current implementation when PPM"},
  };
  for (const variant& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    std::vector<decoded_component> expected, got;
    std::string error;
    ASSERT_TRUE(decode(bytes, false, expected, error)) << error;
    c.change(bytes);
    for (bool seekable : {true, false}) {
      text_capture warnings;
      j2k_message* saved = warning_sink;
      warning_sink = &warnings;
      bool ok = decode(bytes, seekable, got, error);
      warning_sink = saved;
      ASSERT_TRUE(ok) << error;
      expect_same(got, expected);
      if (c.warning_when_seekable && seekable)
        EXPECT_NE(warnings.text.find(c.warning_when_seekable), std::string::npos);
      else EXPECT_TRUE(warnings.text.empty()) << warnings.text;
    }
  }
}

// A TLM length below 14 stops the index with a warning; the tile-parts listed before it (and the
// one it names) are still found, those after it are not.
TEST(CodestreamAccess, ShortTlmLengthKeepsTheTilePartsBeforeIt) {
  std::vector<uint8_t> bytes = corpus_file("gray_plt_tlm");
  std::vector<decoded_component> whole, got;
  std::string error;
  ASSERT_TRUE(decode(bytes, true, whole, error)) << error;
  size_t at = segments(bytes, 0xFF55)[0];
  int st = (bytes[at + 5] >> 4) & 3;
  int sp = (bytes[at + 5] & 0x40) ? 4 : 2;
  size_t second_length = at + 6 + (st + sp) + st;
  for (int k = 0; k < sp; ++k) bytes[second_length + k] = 0;
  bytes[second_length + sp - 1] = 13;
  text_capture warnings;
  j2k_message* saved = warning_sink;
  warning_sink = &warnings;
  bool ok = decode(bytes, true, got, error);
  warning_sink = saved;
  ASSERT_TRUE(ok) << error;
  EXPECT_NE(warnings.text.find("illegal lengths (< 14 bytes)"), std::string::npos);
  // 16 x 16 tiles: the first two tiles are found, the third is not.
  int first_two[4] = {0, 0, 16, 32};
  int third[4] = {0, 32, 16, 16};
  EXPECT_TRUE(crop(got[0], first_two) == crop(whole[0], first_two));
  EXPECT_FALSE(crop(got[0], third) == crop(whole[0], third));
}

// Text comments of the main header are kept without their Rcom bytes and closing zero; binary
// ones are dropped.
TEST(CodestreamAccess, TextCommentsAreKept) {
  std::vector<uint8_t> bytes = corpus_file("gray_default");
  size_t siz_end = 4 + be16(bytes, 4);
  const std::vector<uint8_t> text = {0xFF, 0x64, 0x00, 0x09, 0x00, 0x01, 'n', 'o', 't', 'e', 0x00};
  const std::vector<uint8_t> binary = {0xFF, 0x64, 0x00, 0x06, 0x00, 0x00, 0x12, 0x34};
  const std::vector<uint8_t> second = {0xFF, 0x64, 0x00, 0x07, 0x00, 0x01, 'a', 'b', 'c'};
  bytes = with_segment_inserted(bytes, siz_end, second);
  bytes = with_segment_inserted(bytes, siz_end, binary);
  bytes = with_segment_inserted(bytes, siz_end, text);
  text_capture errors;
  j2k_message* saved = error_sink;
  error_sink = &errors;
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  try {
    cs.create(&source);
  } catch (int) {
  }
  error_sink = saved;
  ASSERT_TRUE(cs.exists());
  ASSERT_TRUE(errors.text.empty()) << errors.text;
  jk_stream* s = cs.get_state();
  std::vector<std::string> kept;
  for (const jk_comment* c = s->comments; c; c = c->next) kept.emplace_back(c->bytes, c->length);
  cs.destroy();
  // opj_compress writes a text comment of its own after ours.
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[0], "note");
  EXPECT_EQ(kept[1], "abc");
}

// Opens and closes every code-block of the tile that its apparent resolutions hold: the tile then
// has read all its packets of interest.
void read_whole_tile(jk_tile* tile) {
  for (int c = 0; c < tile->get_num_components(); ++c) {
    for (jk_resolution_level* res = tile->access_component(c)->access_resolution(); res;
         res = res->access_next()) {
      for (int b = res->get_res_level() == 0 ? 0 : 1; b <= (res->get_res_level() == 0 ? 0 : 3);
           ++b) {
        jk_band* band = res->access_band(b);
        jk_region blocks;
        band->get_valid_blocks(blocks);
        for (int y = 0; y < blocks.size.y; ++y)
          for (int x = 0; x < blocks.size.x; ++x) {
            jk_point idx;
            idx.y = blocks.pos.y + y;
            idx.x = blocks.pos.x + x;
            band->close_block(band->open_block(idx));
          }
      }
    }
  }
}

// Samples of tile `t` (raster index) of a whole-image decode of one component.
std::vector<int32_t> tile_samples(const decoded_component& whole, const std::vector<uint8_t>& b,
                                  int t) {
  // SIZ: XTsiz and YTsiz; the image and tile origins of these streams are 0.
  int tile_w = static_cast<int>(be32(b, 24)), tile_h = static_cast<int>(be32(b, 28));
  int across = (whole.width + tile_w - 1) / tile_w;
  int region[4] = {t / across * tile_h, t % across * tile_w, 0, 0};
  region[2] = std::min(tile_h, whole.height - region[0]);
  region[3] = std::min(tile_w, whole.width - region[1]);
  return crop(whole, region);
}

struct stream_under_test {
  test_source source;
  text_capture errors;
  j2k_message* saved;
  j2k_codestream cs;
  stream_under_test(const std::vector<uint8_t>& bytes, bool seekable)
      : source(bytes, seekable), saved(error_sink) {
    error_sink = &errors;
  }
  ~stream_under_test() {
    cs.destroy();
    error_sink = saved;
  }
  jk_stream* state() { return cs.get_state(); }
};

// Tile-parts of tiles interleaved in the code-stream, read in order from a source that cannot
// seek: reading the first tile builds every tile met on the way and reads their packets into
// their precincts, whose code-block data live in chunks. With two large tiles, the first one's
// last tile-part after the whole second, the second tile's data wait in chunks and no allocation
// could hold its body as it came. The images are opj_decompress's.
TEST(TileParts, InterleavedTilePartsAreReadInOrder) {
  struct interleaved {
    const char* stream;
    bool one_large_body;  // the first tile's last tile-part follows the whole other tile
  };
  const interleaved cases[] = {{"gray_interleaved", false}, {"gray_interleaved_last_first", true}};
  for (const interleaved& c : cases) {
    SCOPED_TRACE(c.stream);
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    std::vector<tile_part> parts = tile_parts(bytes);
    size_t last = 0, other_bytes = 0;
    int tiles = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (parts[k].tile == 0) last = k;
      tiles = std::max(tiles, parts[k].tile + 1);
    }
    ASSERT_GT(tiles, 1);
    std::vector<int> met(static_cast<size_t>(tiles), 0);
    for (size_t k = 0; k <= last; ++k) {
      met[static_cast<size_t>(parts[k].tile)]++;
      if (parts[k].tile != 0) other_bytes += parts[k].end - parts[k].body;
    }
    {
      CountingSystem counting;
      stream_under_test s(bytes, false);
      try {
        s.cs.create(&s.source);
        jk_tile* tile = s.cs.open_tile(0, 0);
        read_whole_tile(tile);
        EXPECT_EQ(s.state()->tile_parts_read, static_cast<QX_INT64>(last + 1));
        for (int t = 1; t < tiles; ++t) {
          jk_tile* other = s.state()->tile_refs[t].tile;
          ASSERT_NE(other, nullptr) << "tile " << t;
          EXPECT_EQ(other->tparts_read, met[static_cast<size_t>(t)]) << "tile " << t;
        }
        if (c.one_large_body) {
          // The other tile's code-block data wait in chunks of 28 bytes; nothing holds its
          // body in one piece.
          QX_INT64 chunk_bytes = s.state()->chunk_server.get_chunks_in_use() * 28;
          EXPECT_GT(chunk_bytes * 10, static_cast<QX_INT64>(other_bytes) * 9);
          EXPECT_LT(CountingSystem::largest * 4, other_bytes)
              << CountingSystem::largest << " bytes in one block, for " << other_bytes;
        }
        tile->close_tile();
      } catch (int) {
        ADD_FAILURE() << s.errors.text;
      }
    }
    std::ifstream in(std::string(JPX_CORPUS_DIR) + "/" + c.stream + ".rawl", std::ios::binary);
    std::vector<uint8_t> oracle((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    std::vector<decoded_component> got;
    std::string error;
    ASSERT_TRUE(decode(bytes, false, got, error)) << error;
    ASSERT_EQ(got[0].samples.size(), oracle.size());
    EXPECT_TRUE(std::equal(oracle.begin(), oracle.end(), got[0].samples.begin()));
  }
}

// Reading one tile: on a seekable source its tile-parts are reached by address (TLM, or the SOTs
// passed over) and no other tile's tile-part header is read nor any other tile built; in order,
// every tile-part before the tile's last is read into the tile it belongs to.
TEST(TileParts, OtherTilesAreParsedOnlyWhenReadInOrder) {
  struct reading {
    const char* stream;
    bool seekable;
  };
  const reading cases[] = {{"gray_tlm_tp_r", true},
                           {"gray_tlm_tp_r", false},
                           {"gray_interleaved", true},
                           {"gray_interleaved", false}};
  for (const reading& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + (c.seekable ? " by address" : " in order"));
    std::vector<uint8_t> bytes = corpus_file(c.stream);
    std::vector<tile_part> parts = tile_parts(bytes);
    std::vector<decoded_component> whole;
    std::string error;
    ASSERT_TRUE(decode(bytes, true, whole, error)) << error;
    int tiles = 0;
    for (const tile_part& p : parts) tiles = std::max(tiles, p.tile + 1);
    const int t = tiles / 2;
    size_t own = 0, last = 0;
    for (size_t k = 0; k < parts.size(); ++k)
      if (parts[k].tile == t) {
        ++own;
        last = k;
      }
    stream_under_test s(bytes, c.seekable);
    try {
      s.cs.create(&s.source);
      std::vector<decoded_component> out;
      size_components(s.cs, out);
      jk_region grid;
      s.cs.get_valid_tiles(grid);
      jk_tile* tile = s.cs.open_tile(t / grid.size.x, t % grid.size.x);
      decode_tile(s.cs, tile, false, out);
      EXPECT_EQ(s.state()->tile_parts_read, static_cast<QX_INT64>(c.seekable ? own : last + 1));
      for (int u = 0; u < tiles; ++u) {
        if (u == t) continue;
        bool built = s.state()->tile_refs[u].tile != nullptr;
        bool before = false;
        for (size_t k = 0; k < last; ++k) before = before || parts[k].tile == u;
        EXPECT_EQ(built, !c.seekable && before) << "tile " << u;
      }
      EXPECT_TRUE(tile_samples(out[0], bytes, t) == tile_samples(whole[0], bytes, t));
      tile->close_tile();
    } catch (int) {
      ADD_FAILURE() << s.errors.text;
    }
  }
}

// A tile closed after its first tile-part stays until its next tile-part is met, which then
// releases it and is passed over; the next tile reads and decodes as in the whole image.
TEST(TileParts, TileClosedBeforeItsLastTilePartIsPassedOver) {
  std::vector<uint8_t> bytes = corpus_file("rgb_interleaved");
  std::vector<tile_part> parts = tile_parts(bytes);
  std::vector<decoded_component> whole;
  std::string error;
  ASSERT_TRUE(decode(bytes, true, whole, error)) << error;
  size_t last_of_next = 0, first_parts = 0;
  for (size_t k = 0; k < parts.size(); ++k)
    if (parts[k].tile == 1) last_of_next = k;
  for (size_t k = 0; k <= last_of_next; ++k) first_parts += parts[k].tile == 0 ? 1 : 0;
  ASSERT_GT(first_parts, 1u);
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "by address" : "in order");
    stream_under_test s(bytes, seekable);
    try {
      s.cs.create(&s.source);
      std::vector<decoded_component> out;
      size_components(s.cs, out);
      jk_tile* first = s.cs.open_tile(0, 0);
      jk_band* ll = first->access_component(0)->resolutions[0].access_band(0);
      jk_region blocks;
      ll->get_valid_blocks(blocks);
      ll->close_block(ll->open_block(blocks.pos));
      EXPECT_EQ(first->tparts_read, 1);
      first->close_tile();
      EXPECT_EQ(s.state()->tile_refs[0].tile, first);  // not finished: kept
      EXPECT_THROW(s.cs.open_tile(0, 0), int);
      jk_tile* next = s.cs.open_tile(0, 1);
      decode_tile(s.cs, next, false, out);
      EXPECT_EQ(s.state()->tile_refs[0].tile, nullptr);
      EXPECT_TRUE(s.state()->tile_refs[0].discarded);
      // In order, the tile-parts before the next tile's last are read, the first tile's after
      // its first one excepted.
      if (!seekable) {
        EXPECT_EQ(s.state()->tile_parts_read,
                  static_cast<QX_INT64>(last_of_next + 1 - (first_parts - 1)));
      }
      for (size_t c = 0; c < whole.size(); ++c)
        EXPECT_TRUE(tile_samples(out[c], bytes, 1) == tile_samples(whole[c], bytes, 1))
            << "component " << c;
      next->close_tile();
    } catch (int) {
      ADD_FAILURE() << s.errors.text;
    }
  }
}

// A closed tile whose parameters are the main header's is kept and serves the next tile opened,
// whatever the sizes of its precinct and code-block partitions there (edge tiles are smaller);
// the decodes through reused tiles are those of the corpus tests.
TEST(CodestreamAccess, ClosedTypicalTilesAreReused) {
  std::vector<uint8_t> bytes = corpus_file("rgb_tiles_offset");
  text_capture errors;
  j2k_message* saved = error_sink;
  error_sink = &errors;
  j2k_simple_mem_source source(bytes.data(), static_cast<QX_INT32>(bytes.size()));
  j2k_codestream cs;
  std::vector<jk_tile*> opened, kept;
  try {
    cs.create(&source);
    jk_region tiles;
    cs.get_valid_tiles(tiles);
    for (int y = 0; y < tiles.size.y; ++y)
      for (int x = 0; x < tiles.size.x; ++x) {
        jk_tile* tile = cs.open_tile(tiles.pos.y + y, tiles.pos.x + x);
        opened.push_back(tile);
        read_whole_tile(tile);  // finished reading: released when closed
        tile->close_tile();
        kept.push_back(cs.get_state()->free_tiles);
      }
  } catch (int) {
  }
  error_sink = saved;
  cs.destroy();
  ASSERT_TRUE(errors.text.empty()) << errors.text;
  ASSERT_GT(opened.size(), 2u);
  for (size_t k = 0; k < opened.size(); ++k) {
    EXPECT_EQ(kept[k], opened[k]);
    EXPECT_EQ(opened[k], opened.front());
  }
}

// A tile whose tile-part headers carry parameters of its own gives them back when it is
// released: the code-stream's memory then stays that of one tile however many tiles pass.
TEST(CodestreamAccess, ReleasedTilesTakeTheirParametersWithThem) {
  std::vector<uint8_t> original = corpus_file("gray_tiles_1px");
  stream_pieces pieces;
  ASSERT_TRUE(split_stream(original, pieces));
  // The main header's COD and QCD, said again at the start of every tile's first tile-part.
  std::vector<stream_segment> again;
  for (const stream_segment& seg : pieces.main)
    if (seg.code == 0xFF52 || seg.code == 0xFF5C) again.push_back(seg);
  ASSERT_EQ(again.size(), 2u);
  for (stream_tile_part& part : pieces.parts)
    if (part.index() == 0) part.header.insert(part.header.begin(), again.begin(), again.end());
  std::vector<uint8_t> bytes = join_stream(pieces);
  std::vector<decoded_component> whole, out;
  std::string error;
  ASSERT_TRUE(decode(original, false, whole, error)) << error;
  size_t tiles = 0, live_after_first = 0, live_after_last = 0;
  {
    CountingSystem counting;
    stream_under_test s(bytes, false);
    try {
      s.cs.create(&s.source);
      size_components(s.cs, out);
      jk_region grid;
      s.cs.get_valid_tiles(grid);
      j2k_params* cod = s.state()->params->find_cluster("COD");
      j2k_params* qcd = s.state()->params->find_cluster("QCD");
      for (int t = 0; t < grid.size.y * grid.size.x; ++t) {
        jk_tile* tile = s.cs.open_tile(t / grid.size.x, t % grid.size.x);
        EXPECT_NE(cod->find_exact(t, -1, 0), nullptr) << "tile " << t;
        decode_tile(s.cs, tile, false, out);
        tile->close_tile();
        EXPECT_EQ(s.state()->tile_refs[t].tile, nullptr) << "tile " << t;  // released
        EXPECT_EQ(cod->find_exact(t, -1, 0), nullptr) << "tile " << t;
        EXPECT_EQ(qcd->find_exact(t, -1, 0), nullptr) << "tile " << t;
        if (t == 0) live_after_first = CountingSystem::live;
        ++tiles;
      }
      live_after_last = CountingSystem::live;
    } catch (int) {
      ADD_FAILURE() << s.errors.text;
    }
  }
  ASSERT_GT(tiles, 60u);
  // A tile's COD and QCD objects take some 2 KB; what stays per tile is a cleared table entry.
  EXPECT_LT(static_cast<double>(live_after_last) - static_cast<double>(live_after_first),
            static_cast<double>(tiles) * 100)
      << live_after_first << " bytes after the first tile, " << live_after_last << " after all";
  ASSERT_EQ(out.size(), whole.size());
  EXPECT_TRUE(out[0].samples == whole[0].samples);
}

}  // namespace

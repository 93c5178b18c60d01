/*
 * Exercises the compressed-input layer over small memory buffers: reading, skipping, seeking and
 * put-back on jk_compressed_input, its marker watch that throws marker codes met inside packet
 * data, jk_pph_input drawing chunks from a jk_chunk_server, the server's refill and reuse, marker
 * printing and big-endian marker output, and region intersection. Most tests build a mem_input,
 * which owns a copy of the bytes together with the source and input that read them. Errors arrive
 * as thrown ints.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpx/j2k_compressed_source.h"
#include "jpx/j2k_messages.h"
#include "jpx/jk_geometry.h"
#include "jpx/jk_input.h"

namespace {

using bytes = std::vector<QX_BYTE>;

// Compressed input over a memory buffer, with the source kept alongside.
struct mem_input {
  // Fields initialise in declaration order, so data is copied before source points into it, and
  // source exists before input takes its address. Reordering the fields would hand out pointers to
  // unbuilt members.
  explicit mem_input(const bytes& data)
      : data(data),
        source(this->data.data(), static_cast<QX_INT32>(this->data.size())),
        input(&source) {}
  bytes data;
  j2k_simple_mem_source source;
  jk_compressed_input input;
};

// Byte i is i*7+1 cut to 8 bits, so neighbouring bytes differ and a read from the wrong offset
// shows. For example, byte 1000 is 7001 mod 256 = 89.
bytes counting(int n) {
  bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<QX_BYTE>(i * 7 + 1);
  return b;
}

std::vector<int> get_all(jk_input& input, int n) {
  std::vector<int> out;
  QX_BYTE byte;
  for (int i = 0; i < n && input.get(byte); ++i) out.push_back(byte);
  return out;
}

TEST(CompressedInputTest, ReadsSkipsAndSeeksAcrossBufferLoads) {
  mem_input m(counting(1500));
  QX_BYTE first[700];
  ASSERT_EQ(m.input.read(first, 700), 700);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(first[i], m.data[static_cast<size_t>(i)]);
  // Reading 700 bytes and skipping 300 puts the next byte at offset 1000.
  EXPECT_EQ(m.input.skip(300), 300);
  QX_BYTE byte = 0;
  ASSERT_TRUE(m.input.get(byte));
  EXPECT_EQ(byte, m.data[1000]);
  m.input.put_back(byte);
  ASSERT_TRUE(m.input.get(byte));
  EXPECT_EQ(byte, m.data[1000]);
  m.input.seek(5);
  ASSERT_TRUE(m.input.get(byte));
  EXPECT_EQ(byte, m.data[5]);
  EXPECT_EQ(m.input.get_bytes_read(), 1001);  // the furthest byte consumed so far
  m.input.seek(1490);
  QX_BYTE rest[64];
  // Of the 1500 bytes, 10 remain after offset 1490, so the 64-byte request comes up short and the
  // input is then exhausted.
  EXPECT_EQ(m.input.read(rest, 64), 10);
  EXPECT_FALSE(m.input.get(byte));
  EXPECT_TRUE(m.input.is_exhausted());
  EXPECT_EQ(m.input.read(rest, 4), 0);
}

TEST(CompressedInputTest, SeekAtOrPastTheLimitLeavesTheInputExhausted) {
  for (QX_INT32 target : {0x3FFFFFFF, 0x40000000, 0x7FFFFFFF}) {
    mem_input m(counting(20));
    m.input.seek(target);
    QX_BYTE byte;
    EXPECT_FALSE(m.input.get(byte)) << target;
    EXPECT_TRUE(m.input.is_exhausted());
  }
}

TEST(CompressedInputTest, SourcesThatCannotSeekOrCacheRaiseErrors) {
  // Overrides only read, so its capabilities are whatever the base class reports. Each read fills
  // the request with 0, 1, 2 and so on. Skip therefore works by reading, while every seek throws.
  struct stream_only : j2k_compressed_source {
    QX_INT32 read(QX_BYTE* d, QX_INT32 n) override {
      for (QX_INT32 i = 0; i < n; ++i) d[i] = static_cast<QX_BYTE>(i);
      return n;
    }
  } source;
  jk_compressed_input input(&source);
  EXPECT_EQ(input.skip(1000), 1000);  // skips by reading
  EXPECT_THROW(input.seek(5), int);
  EXPECT_THROW(input.seek(-1), int);
  EXPECT_THROW(input.load_tile_header(0, 1), int);

  struct refusing_cache : stream_only {
    // Claiming the cached capability without any tile-header loading makes load_tile_header report
    // failure rather than throw, and leaves no byte to get.
    int capabilities() override { return J2K_SOURCE_CAP_CACHED; }
  } cache;
  jk_compressed_input cached(&cache);
  EXPECT_FALSE(cached.load_tile_header(3, 4));
  QX_BYTE byte;
  EXPECT_FALSE(cached.get(byte));
}

TEST(MarkerWatchTest, MarkerCodesInsidePacketData) {
  // An SOP code counts as a marker only when a complete length of 4 follows it. A length of 5, or
  // a cut-short length field, leaves the bytes as data. After FF FF the second FF begins the code,
  // so marker_at is 1.
  struct Case {
    const char* what;
    bytes data;
    bool reject_all;
    int thrown;     // 0: nothing thrown
    int marker_at;  // index of the FF that starts the thrown code
  } cases[] = {
      {"SOP with length 4", {0x12, 0xFF, 0x91, 0x00, 0x04, 0x33}, false, 0xFF91, 1},
      {"SOP with length 5 is data", {0xFF, 0x91, 0x00, 0x05}, false, 0, 0},
      {"FF FF then SOT", {0xFF, 0xFF, 0x90, 0x00, 0x0A, 0x00}, false, 0xFF90, 1},
      {"SOD while rejecting all", {0x01, 0xFF, 0x93}, true, 0xFF93, 1},
      {"FF 8F never", {0xFF, 0x8F, 0xFF, 0x8F}, true, 0, 0},
      {"SOP cut short", {0xFF, 0x91, 0x00}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mem_input m(c.data);
    m.input.start_marker_watch(c.reject_all);
    std::vector<int> got;
    int thrown = 0;
    try {
      QX_BYTE byte;
      while (m.input.get(byte)) got.push_back(byte);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, c.thrown);
    if (thrown) {
      // The code is put back; watching is off, so it reads again as plain bytes.
      ASSERT_EQ(static_cast<int>(got.size()), c.marker_at + 1);
      EXPECT_EQ(get_all(m.input, 100),
                std::vector<int>(c.data.begin() + c.marker_at, c.data.end()));
    } else {
      EXPECT_EQ(got, std::vector<int>(c.data.begin(), c.data.end()));
    }
  }
}

TEST(MarkerWatchTest, MarkerSplitAcrossBufferLoads) {
  bytes data(515, 0x11);
  const QX_BYTE tail[] = {0xFF, 0x91, 0x00, 0x04, 0x55};
  for (int i = 0; i < 5; ++i) data[static_cast<size_t>(510 + i)] = tail[i];
  mem_input m(data);
  m.input.start_marker_watch(false);
  QX_BYTE byte;
  // The FF is the 511th byte, so 511 gets succeed and the 512th, on the 0x91, throws.
  for (int i = 0; i < 511; ++i) ASSERT_TRUE(m.input.get(byte));
  EXPECT_THROW(m.input.get(byte), int);
  EXPECT_EQ(get_all(m.input, 10), (std::vector<int>{0xFF, 0x91, 0x00, 0x04, 0x55}));
  EXPECT_TRUE(m.input.stop_marker_watch());
}

TEST(MarkerWatchTest, StopWithPendingFF) {
  mem_input m({0x00, 0xFF, 0x00});
  m.input.start_marker_watch(false);
  QX_BYTE byte;
  ASSERT_TRUE(m.input.get(byte));
  ASSERT_TRUE(m.input.get(byte));
  // Returns false while the FF read last still waits for the byte after it. The first stop clears
  // that state, so the second returns true.
  EXPECT_FALSE(m.input.stop_marker_watch());
  EXPECT_TRUE(m.input.stop_marker_watch());
}

TEST(PphInputTest, HandsOutBytesAcrossChunks) {
  jk_chunk_server server;
  {
    jk_pph_input input(&server);
    QX_BYTE byte;
    EXPECT_FALSE(input.get(byte));  // nothing added yet
  }
  // Chunks hold 28 bytes, going by (total + 27) / 28: 60 bytes take 3 chunks, 28 take 1 and 1200
  // take 43. The first add stops at 25 bytes, so the second add crosses a chunk edge.
  for (int total : {60, 28, 1200}) {
    SCOPED_TRACE(total);
    jk_pph_input input(&server);
    bytes data = counting(total);
    input.add_bytes(data.data(), 25);
    input.add_bytes(data.data() + 25, total - 25);
    EXPECT_EQ(server.get_chunks_in_use(), (total + 27) / 28);
    std::vector<QX_BYTE> out(static_cast<size_t>(total) + 10);
    EXPECT_EQ(input.read(out.data(), total + 10), total);
    out.resize(static_cast<size_t>(total));
    EXPECT_EQ(out, data);
  }
  EXPECT_EQ(server.get_chunks_in_use(), 0);
  // One refill of 200 covered the peak of 43 chunks from the 1200-byte case. Destroying each input
  // returned its chunks.
  EXPECT_EQ(server.get_chunks_made(), 200);
  EXPECT_EQ(server.get_peak_chunks(), 43);
}

TEST(ChunkServerTest, RefillsTwoHundredAtATime) {
  jk_chunk_server server;
  std::vector<jk_chunk*> chunks;
  for (int i = 0; i < 401; ++i) {
    chunks.push_back(server.get_chunk());
    EXPECT_EQ(chunks.back()->next, nullptr);
  }
  // Handing out 401 chunks takes three refills of 200.
  EXPECT_EQ(server.get_chunks_made(), 600);
  for (jk_chunk* c : chunks) server.release_chunk(c);
  EXPECT_EQ(server.get_chunks_in_use(), 0);
  EXPECT_EQ(server.get_chunk(), chunks.back());  // last released, first reused
  server.release_chunk(chunks.back());
}

class capture : public j2k_message {
 public:
  void write_text(const char* text) override { out += text; }
  std::string out;
};

TEST(MarkerPrintTest, NamesAndHexadecimal) {
  capture message;
  // Named codes print in angle brackets, while 0xFF30 has no name and prints as lower-case hex.
  print_marker(0xFF52, message);
  print_marker(0xFFD9, message);
  print_marker(0xFF30, message);
  EXPECT_EQ(message.out, "<COD><EOC>0xff30");
  EXPECT_FALSE(message.hex_mode);
}

TEST(MarkerOutputTest, BigEndianThroughTheBuffer) {
  struct collect : jk_marker_output {
    void flush() override {
      out.insert(out.end(), buffer, next_free);
      next_free = buffer;
    }
    bytes out;
  } output;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(output.put_word(0xFF52), 2);
    EXPECT_EQ(output.put_dword(0x01020304u), 4);
  }
  output.flush();
  // 200 passes of 6 bytes give 1200, and the last pair of words starts at 1194, high byte first.
  ASSERT_EQ(output.out.size(), 1200u);
  EXPECT_EQ(output.out[1194], 0xFF);
  EXPECT_EQ(output.out[1195], 0x52);
  EXPECT_EQ(output.out[1196], 0x01);
  EXPECT_EQ(output.out[1199], 0x04);
}

TEST(RegionTest, Intersects) {
  auto r = [](int y, int x, int h, int w) {
    jk_region g;
    g.pos.y = y;
    g.pos.x = x;
    g.size.y = h;
    g.size.x = w;
    return g;
  };
  EXPECT_TRUE(r(0, 0, 10, 10).intersects(r(9, 9, 5, 5)));
  EXPECT_FALSE(r(0, 0, 10, 10).intersects(r(10, 0, 5, 5)));
  EXPECT_FALSE(r(0, 0, 10, 10).intersects(r(0, 10, 5, 5)));
  EXPECT_FALSE(r(0, 0, 10, 10).intersects(r(2, 2, 0, 5)));
  // Both regions end exactly at 0x7FFFFFFF (0x7FFFFF00 + 0xFF and 0x7FFFFFF0 + 0xF), so computing
  // their ends must not overflow.
  EXPECT_TRUE(r(0x7FFFFF00, 0, 0xFF, 1).intersects(r(0x7FFFFFF0, 0, 0xF, 1)));
}

}  // namespace

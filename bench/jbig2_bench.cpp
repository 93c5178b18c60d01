// JBIG2 generic-region decoding beside jbig2dec decoding the same page streams. Two kinds of
// region: a band of a 300 dpi text page, coded here by a small encoder (long white runs, glyph
// edges: what scanned documents hold), and random coded bytes, which both decoders turn into the
// same noisy page and where the work is the arithmetic decoding alone. Each runs for templates
// 0 to 3, with and without typical prediction, and with the AT pixels nominal and moved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include "codec/jbig2/jbig2_arith.h"
#include "codec/jbig2/jbig2_module.h"
#include "text_page.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTextWidth = 2480;  // A4 at 300 dpi
constexpr int kTextHeight = 1100;
constexpr int kRandomSide = 1024;

// Big-endian: 0x01020304 goes out as 01 02 03 04.
void Put32(Bytes* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

// Header: a 4-byte segment number, the type byte, a 0 byte, page 1, then the 4-byte data length,
// followed by the data.
void Segment(Bytes* out, uint32_t number, uint8_t type, const Bytes& data) {
  Put32(out, number);
  out->push_back(type);
  out->push_back(0);
  out->push_back(1);
  Put32(out, static_cast<uint32_t>(data.size()));
  out->insert(out->end(), data.begin(), data.end());
}

// The MQ encoder (INITENC, ENCODE, RENORME, BYTEOUT, FLUSH), one context byte per context.
class MQEncoder {
 public:
  // Each context starts at state 0; the leading 0 byte in out_ gives ByteOut a previous byte to
  // test and carry into, and Finish drops it.
  explicit MQEncoder(size_t contexts) : states_(contexts) { out_.push_back(0); }

  void Encode(uint32_t cx, int d) {
    // A context byte holds the table index in bits 1 to 7 and the MPS in bit 0.
    uint8_t& state = states_[cx];
    const int index = state >> 1, mps = state & 1;
    const uint32_t qe = kJBig2Qe[index];
    const JBig2NextStates& next = kJBig2NextStates[index];
    a_ -= qe;
    if (d == mps) {
      // An MPS that leaves A at or above 0x8000 needs no renormalisation and no state change.
      if (a_ & 0x8000) {
        c_ += qe;
        return;
      }
      // When A has dropped below Qe, the MPS takes the Qe sub-interval instead, so A becomes Qe
      // and C stays.
      if (a_ < qe) a_ = qe;
      else c_ += qe;
      state = static_cast<uint8_t>(next.nmps << 1 | mps);
    } else {
      // If A fell below Qe, the LPS keeps the smaller A and C moves past Qe; otherwise A becomes
      // Qe.
      if (a_ < qe) c_ += qe;
      else a_ = qe;
      // switch_mps flips the MPS when the table says so.
      state = static_cast<uint8_t>(next.nlps << 1 | (mps ^ next.switch_mps));
    }
    // Doubles A and C until A's top bit is set again, sending a byte each time the bit count runs
    // out.
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while (!(a_ & 0x8000));
  }

  Bytes Finish() {
    // Sets C's low 16 bits, backs off by 0x8000 when that passes C + A, then flushes the two
    // remaining bytes.
    const uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    Bytes data(out_.begin() + 1, out_.end());
    // The data must end in FF AC; a trailing FF from the flush is reused rather than doubled.
    if (data.empty() || data.back() != 0xFF) data.push_back(0xFF);
    data.push_back(0xAC);
    return data;
  }

 private:
  void ByteOut() {
    // After an FF only 7 bits go out, so the new byte's top bit is 0 and a later carry cannot
    // reach the FF.
    if (out_.back() == 0xFF) {
      Emit(20, 0xFFFFF, 7);
    } else if (c_ < 0x8000000) {
      Emit(19, 0x7FFFF, 8);
    } else if (++out_.back() == 0xFF) {
      c_ &= 0x7FFFFFF;
      Emit(20, 0xFFFFF, 7);
    } else {
      Emit(19, 0x7FFFF, 8);
    }
  }
  // Writes the bits from shift upward as one byte, keeps the rest in C, and resets the bit count
  // to 7 or 8.
  void Emit(int shift, uint32_t keep, int ct) {
    out_.push_back(static_cast<uint8_t>(c_ >> shift));
    c_ &= keep;
    ct_ = ct;
  }

  std::vector<uint8_t> states_;
  Bytes out_;
  // A starts at 0x8000 and C at 0; the first byte goes out after 12 shifts.
  uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
};

struct Layout {
  int gbtemplate;
  bool tpgdon;
  // AT offsets as (dx, dy) pairs: four pairs for template 0, one pair for the others, with the
  // rest 0.
  int8_t at[8];
};

Layout MakeLayout(int gbtemplate, bool tpgdon, bool moved) {
  static const int8_t kNominal[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};
  // One AT pixel moved per template: beside its place, on this row, further out, a row higher.
  static const int8_t kMoved[4][8] = {{2, -1, -3, -1, 2, -2, -2, -2}, {-4, 0}, {-3, -1}, {1, -2}};
  Layout layout{gbtemplate, tpgdon, {}};
  // Copies all eight bytes; short initialisers like {3, -1} are zero-filled.
  std::memcpy(layout.at, moved ? kMoved[gbtemplate] : kNominal[gbtemplate], 8);
  return layout;
}

// The template's context of pixel (x, y); pixels outside the image are 0.
uint32_t Context(const Bytes& page, int width, int height, const Layout& l, int x, int y) {
  // Rows are packed MSB first at (width + 7) / 8 bytes.
  const int pitch = (width + 7) / 8;
  auto p = [&](int dx, int dy) -> uint32_t {
    const int xx = x + dx, yy = y + dy;
    if (xx < 0 || yy < 0 || xx >= width || yy >= height) return 0;
    return page[static_cast<size_t>(yy) * pitch + xx / 8] >> (7 - xx % 8) & 1;
  };
  const int8_t* a = l.at;
  switch (l.gbtemplate) {
    case 0:
      // Template 0 gathers 16 pixels, so contexts go up to 65535, which is why the encoder is made
      // with 65536.
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(a[0], a[1]) << 4 |
             p(2, -1) << 5 | p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 |
             p(a[2], a[3]) << 10 | p(a[4], a[5]) << 11 | p(1, -2) << 12 | p(0, -2) << 13 |
             p(-1, -2) << 14 | p(a[6], a[7]) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(a[0], a[1]) << 3 | p(2, -1) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 |
             p(1, -2) << 10 | p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | p(a[0], a[1]) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
             p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(a[0], a[1]) << 4 |
             p(1, -1) << 5 | p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

Bytes EncodeGeneric(const Bytes& page, int width, int height, const Layout& l) {
  // The context that codes each row's typical-prediction bit, one per template.
  static const uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  const int pitch = (width + 7) / 8;
  MQEncoder encoder(65536);
  int ltp = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = page.data() + static_cast<size_t>(y) * pitch;
    if (l.tpgdon) {
      // A row is typical when it equals the row above; row 0 is compared with the all-zero row
      // above the image.
      const int typical = y > 0 ? std::memcmp(row, row - pitch, pitch) == 0
                                : std::all_of(row, row + pitch, [](uint8_t b) { return b == 0; });
      // What gets coded is the change in typicality from the previous row: two typical rows in a
      // row code 1, then 0.
      encoder.Encode(kSltp[l.gbtemplate], typical ^ ltp);
      ltp = typical;
      // A typical row codes no pixels.
      if (typical) continue;
    }
    for (int x = 0; x < width; ++x) {
      encoder.Encode(Context(page, width, height, l, x, y), row[x / 8] >> (7 - x % 8) & 1);
    }
  }
  return encoder.Finish();
}

// A page of width x height holding one immediate generic region with the coded bytes.
Bytes PageStream(int width, int height, const Layout& l, const Bytes& coded) {
  Bytes out, info, region;
  // Page width, height and two zero words, then three more zero bytes.
  for (uint32_t v : {uint32_t(width), uint32_t(height), 0u, 0u}) Put32(&info, v);
  info.insert(info.end(), {0, 0, 0});
  Segment(&out, 0, 48, info);
  // A region of the full page size at (0, 0).
  for (uint32_t v : {uint32_t(width), uint32_t(height), 0u, 0u}) Put32(&region, v);
  region.push_back(0);
  // Template in bits 1 to 2, TPGDON as bit 3, bit 0 (MMR) clear; template 2 with TPGDON gives
  // 0x0C.
  region.push_back(static_cast<uint8_t>(l.gbtemplate << 1 | (l.tpgdon ? 8 : 0)));
  // Template 0 carries four AT pairs, the others one.
  for (int i = 0; i < (l.gbtemplate == 0 ? 8 : 2); ++i)
    region.push_back(static_cast<uint8_t>(l.at[i]));
  region.insert(region.end(), coded.begin(), coded.end());
  Segment(&out, 1, 38, region);
  // A last segment with no data ends the page.
  Segment(&out, 2, 49, {});
  return out;
}

Bytes RandomCoded(int side) {
  std::mt19937 random(42);
  Bytes coded;
  // For the 1024 side this is 1024 * 1024 / 16 = 65,536 bytes, from a fixed seed so every run gets
  // the same stream.
  for (int i = 0; i < side * side / 16; ++i) {
    const uint8_t byte = static_cast<uint8_t>(random());
    // No FF inside the data, so the only FF is the closing FF AC.
    coded.push_back(byte == 0xFF ? 0x7F : byte);
  }
  coded.insert(coded.end(), {0xFF, 0xAC});
  return coded;
}

struct Case {
  int width = 0;
  int height = 0;
  Bytes stream;
  Bytes source;  // the text page, empty for random data
};

// The stream of a benchmark's arguments: text (0) or random (1), template, TPGDON, moved AT.
const Case& GetCase(const benchmark::State& state) {
  // Each argument tuple is built once, so Qx and Peer with the same arguments share one stream;
  // std::map keeps returned references valid as entries are added.
  static std::map<std::tuple<int64_t, int64_t, int64_t, int64_t>, Case> cases;
  const auto key = std::make_tuple(state.range(0), state.range(1), state.range(2), state.range(3));
  auto found = cases.find(key);
  if (found != cases.end()) return found->second;
  const Layout layout =
      MakeLayout(static_cast<int>(state.range(1)), state.range(2) != 0, state.range(3) != 0);
  Case c;
  if (state.range(0) == 0) {
    c.width = kTextWidth;
    c.height = kTextHeight;
    c.source = MakeTextPage(c.width, c.height);
    c.stream =
        PageStream(c.width, c.height, layout, EncodeGeneric(c.source, c.width, c.height, layout));
  } else {
    c.width = c.height = kRandomSide;
    c.stream = PageStream(c.width, c.height, layout, RandomCoded(kRandomSide));
  }
  return cases.emplace(key, std::move(c)).first->second;
}

// The caller frees *ctx, and the page when it is not null.
Jbig2Image* PeerDecode(Jbig2Ctx** ctx, const Bytes& stream) {
  *ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, nullptr, nullptr);
  jbig2_data_in(*ctx, stream.data(), stream.size());
  jbig2_complete_page(*ctx);
  return jbig2_page_out(*ctx);
}

// Both decoders must give the same page, and for the text page the page that was coded.
bool SamePage(const Case& c, const Bytes& ours, uint32_t pitch) {
  Jbig2Ctx* ctx = nullptr;
  Jbig2Image* image = PeerDecode(&ctx, c.stream);
  bool same = image != nullptr;
  // Stored row length without padding: a width of 2480 gives 310 bytes.
  const uint32_t bytes = (static_cast<uint32_t>(c.width) + 7) / 8;
  for (int y = 0; same && y < c.height; ++y) {
    for (uint32_t i = 0; i < bytes; ++i) {
      // Masks the unused low bits of a row's last byte; for a width of 10, the last byte keeps
      // 0xC0.
      const uint8_t mask =
          i + 1 == bytes && c.width % 8 ? static_cast<uint8_t>(0xFF << (8 - c.width % 8)) : 0xFF;
      const uint8_t theirs = image->data[static_cast<size_t>(y) * image->stride + i] & mask;
      // The engine's bit 1 is the inverse of jbig2dec's.
      if ((static_cast<uint8_t>(~ours[static_cast<size_t>(y) * pitch + i]) & mask) != theirs)
        same = false;
      // For the text page, jbig2dec's bits must also match the source rows exactly.
      if (!c.source.empty() && (c.source[static_cast<size_t>(y) * bytes + i] & mask) != theirs)
        same = false;
    }
  }
  if (image) jbig2_release_page(ctx, image);
  jbig2_ctx_free(ctx);
  return same;
}

void Qx(benchmark::State& state) {
  const Case& c = GetCase(state);
  // The engine's rows are padded to 4 bytes: a width of 2480 gives (2480 + 31) / 32 * 4 = 312.
  const uint32_t pitch = (static_cast<uint32_t>(c.width) + 31) / 32 * 4;
  Bytes page(static_cast<size_t>(pitch) * c.height);
  CCodec_Jbig2Module module;
  // One untimed decode checks the result before the loop.
  int ok = module.Decode(c.width, c.height, c.stream.data(), static_cast<uint32_t>(c.stream.size()),
                         nullptr, 0, page.data(), pitch, 0);
  if (!ok || !SamePage(c, page, pitch)) state.SkipWithError("the decoders disagree");
  for (auto _ : state) {
    ok = module.Decode(c.width, c.height, c.stream.data(), static_cast<uint32_t>(c.stream.size()),
                       nullptr, 0, page.data(), pitch, 0);
    benchmark::DoNotOptimize(ok);
  }
}

void Peer(benchmark::State& state) {
  const Case& c = GetCase(state);
  for (auto _ : state) {
    // Each pass makes and frees a whole context, so setup is timed along with the decoding.
    Jbig2Ctx* ctx = nullptr;
    Jbig2Image* image = PeerDecode(&ctx, c.stream);
    benchmark::DoNotOptimize(image);
    if (image) jbig2_release_page(ctx, image);
    jbig2_ctx_free(ctx);
  }
}

// Arguments: data (0 text, 1 random), template, TPGDON, moved AT.
void Cases(benchmark::internal::Benchmark* b) {
  // 2 * 4 * 2 * 2 = 32 argument sets per benchmark.
  b->ArgNames({"random", "template", "tpgdon", "moved"})->Unit(benchmark::kMillisecond);
  for (int data = 0; data < 2; ++data) {
    for (int gbtemplate = 0; gbtemplate < 4; ++gbtemplate) {
      for (int tpgdon = 0; tpgdon < 2; ++tpgdon) {
        for (int moved = 0; moved < 2; ++moved) b->Args({data, gbtemplate, tpgdon, moved});
      }
    }
  }
}

}  // namespace

BENCHMARK(Qx)->Name("jbig2_generic/qx")->Apply(Cases);
BENCHMARK(Peer)->Name("jbig2_generic/peer")->Apply(Cases);

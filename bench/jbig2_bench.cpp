// JBIG2 generic-region decoding beside jbig2dec decoding the same page stream. The coded bytes are
// random, which both decoders turn into the same (noisy) page; the work is the arithmetic decoding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include "codec/jbig2/jbig2_module.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

void Segment(Bytes* out, uint32_t number, uint8_t type, const Bytes& data) {
  Put32(out, number);
  out->push_back(type);
  out->push_back(0);
  out->push_back(1);
  Put32(out, static_cast<uint32_t>(data.size()));
  out->insert(out->end(), data.begin(), data.end());
}

// A page of side x side pixels holding one template-0 generic region.
Bytes PageStream(uint32_t side, bool nominal_at) {
  Bytes out, info, region;
  for (uint32_t v : {side, side, 0u, 0u}) Put32(&info, v);
  info.insert(info.end(), {0, 0, 0});
  Segment(&out, 0, 48, info);
  for (uint32_t v : {side, side, 0u, 0u}) Put32(&region, v);
  region.push_back(0);
  region.push_back(0);  // template 0, arithmetic, no typical prediction
  const int8_t nominal[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  const int8_t moved[8] = {2, -1, -3, -1, 2, -2, -2, -2};
  for (int8_t at : nominal_at ? nominal : moved) region.push_back(static_cast<uint8_t>(at));
  std::mt19937 random(42);
  for (uint32_t i = 0; i < side * side / 16; ++i) {
    uint8_t byte = static_cast<uint8_t>(random());
    region.push_back(byte == 0xFF ? 0x7F : byte);
  }
  region.insert(region.end(), {0xFF, 0xAC});
  Segment(&out, 1, 38, region);
  Segment(&out, 2, 49, {});
  return out;
}

void Jbig2Qx(benchmark::State& state, bool nominal_at) {
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  const Bytes stream = PageStream(side, nominal_at);
  const uint32_t pitch = (side + 31) / 32 * 4;
  Bytes page(static_cast<size_t>(pitch) * side);
  CCodec_Jbig2Module module;
  for (auto _ : state) {
    int ok = module.Decode(side, side, stream.data(), static_cast<uint32_t>(stream.size()), nullptr,
                           0, page.data(), pitch, 0);
    benchmark::DoNotOptimize(ok);
  }
}

void Jbig2Peer(benchmark::State& state, bool nominal_at) {
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  const Bytes stream = PageStream(side, nominal_at);
  for (auto _ : state) {
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, nullptr, nullptr);
    jbig2_data_in(ctx, stream.data(), stream.size());
    jbig2_complete_page(ctx);
    Jbig2Image* image = jbig2_page_out(ctx);
    benchmark::DoNotOptimize(image);
    if (image) jbig2_release_page(ctx, image);
    jbig2_ctx_free(ctx);
  }
}

void GenericNominalQx(benchmark::State& state) { Jbig2Qx(state, true); }
void GenericNominalPeer(benchmark::State& state) { Jbig2Peer(state, true); }
void GenericMovedAtQx(benchmark::State& state) { Jbig2Qx(state, false); }
void GenericMovedAtPeer(benchmark::State& state) { Jbig2Peer(state, false); }

}  // namespace

BENCHMARK(GenericNominalQx)->Name("jbig2_generic/qx")->Arg(256)->Arg(1024);
BENCHMARK(GenericNominalPeer)->Name("jbig2_generic/peer")->Arg(256)->Arg(1024);
BENCHMARK(GenericMovedAtQx)->Name("jbig2_generic_moved_at/qx")->Arg(256)->Arg(1024);
BENCHMARK(GenericMovedAtPeer)->Name("jbig2_generic_moved_at/peer")->Arg(256)->Arg(1024);

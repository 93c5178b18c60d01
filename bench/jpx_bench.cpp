// JPEG 2000 decoder stages: code-block decoding and the inverse colour transforms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "jpx/jk_block_decoder.h"
#include "jpx/jk_line_buffer.h"
#include "jpx/jk_ycc_to_rgb.h"

namespace {

// A 64 x 64 code-block whose passes all read pseudo-random bytes: the decoder's work does not
// depend on where the bytes came from.
void BlockDecode(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  std::vector<QX_BYTE> bytes(16384 + 2);
  uint32_t seed = 12345;
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<QX_BYTE>(seed >> 24);
    if (b == 0xFF) b = 0xFE;
  }
  std::vector<QX_INT32> lengths(static_cast<size_t>(passes), 0);
  lengths[0] = 16384;
  jk_block_data block;
  block.size.y = block.size.x = 64;
  block.missing_msbs = 30 - (passes + 2) / 3;
  block.K_max_prime = 30;
  block.num_passes = passes;
  block.pass_lengths = lengths.data();
  block.pass_capacity = passes;
  block.byte_buffer = bytes.data();
  block.byte_capacity = static_cast<QX_INT32>(bytes.size());
  jk_block_decoder decoder;
  for (auto _ : state) {
    decoder.decode(block);
    benchmark::DoNotOptimize(block.sample_buffer[0]);
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}

void YccToRgbFloat(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  jk_sample_store store;
  jk_line_buffer lines[3];
  for (auto& line : lines) line.pre_create(&store, width, false, false);
  store.allocate();
  for (auto& line : lines) {
    line.create();
    for (int i = 0; i < width; ++i) line.get_floats()[i] = 0.001f * static_cast<float>(i % 97);
  }
  for (auto _ : state) {
    jk_ycc_to_rgb(lines[0], lines[1], lines[2]);
    benchmark::DoNotOptimize(lines[0].get_floats()[0]);
  }
  state.SetItemsProcessed(state.iterations() * width);
}

}  // namespace

BENCHMARK(BlockDecode)->Name("jpx_block_decode/qx")->Arg(10)->Arg(25)->Arg(40);
BENCHMARK(YccToRgbFloat)->Name("jpx_ict/qx")->Arg(4096);

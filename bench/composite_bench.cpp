// Row compositors: each named member beside the general reference path on the same rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "graphics/row_compositors.h"

namespace {

struct BenchRows {
  std::vector<uint8_t> dest, src, clip, dest_alpha, src_alpha;
  explicit BenchRows(int width) {
    // A linear congruential step seeded with 777 gives identical rows for a given width in both
    // Member and General; each value is bits 16 to 23 of the state.
    uint32_t seed = 777;
    auto next = [&seed]() {
      seed = seed * 1103515245 + 12345;
      return (uint8_t)(seed >> 16);
    };
    // dest and src hold 4 bytes per pixel, while clip and both alpha rows hold one byte per pixel.
    dest.resize((size_t)width * 4);
    src.resize((size_t)width * 4);
    for (auto& v : dest) v = next();
    for (auto& v : src) v = next();
    for (int i = 0; i < width; ++i) {
      clip.push_back(next());
      dest_alpha.push_back(next());
      src_alpha.push_back(next());
    }
  }
};

struct Shape {
  QX_RowCompositeFunc member;
  int dest_kind;
  int src_kind;
  bool clip;
  int blend;
};

// The second benchmark argument indexes this table; each entry pairs a specialised member with the
// dest_kind and src_kind that describe the same case to the general path.
const Shape kShapes[] = {
    {QX_CompositeRow_Argb2Rgb_NoBlend, QX_ROWALPHA_NONE, QX_ROWALPHA_IN_PIXEL, false, 0},
    {QX_CompositeRow_Argb2Argb, QX_ROWALPHA_IN_PIXEL, QX_ROWALPHA_IN_PIXEL, false, 0},
    {QX_CompositeRow_Rgb2Rgb_NoBlend_Clip, QX_ROWALPHA_NONE, QX_ROWALPHA_NONE, true, 0},
    {QX_CompositeRow_Rgb2Rgb_Blend_NoClip, QX_ROWALPHA_NONE, QX_ROWALPHA_NONE, false, 1},
};

QX_RowArgs MakeArgs(BenchRows& rows, int width, const Shape& shape) {
  QX_RowArgs a;
  a.dest = rows.dest.data();
  a.src = rows.src.data();
  a.width = width;
  a.blend = shape.blend;
  a.dest_Bpp = 3;
  a.src_Bpp = 3;
  // A shape without clipping passes a null clip row.
  a.clip = shape.clip ? rows.clip.data() : nullptr;
  return a;
}

void Member(benchmark::State& state) {
  const int width = (int)state.range(0);
  const Shape& shape = kShapes[state.range(1)];
  BenchRows rows(width);
  const QX_RowArgs a = MakeArgs(rows, width, shape);
  for (auto _ : state) {
    // The compositor writes rows.dest in place, so each iteration after the first composites onto
    // the previous iteration's output.
    shape.member(a);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  // Items are pixels: iterations times width.
  state.SetItemsProcessed(state.iterations() * width);
}

void General(benchmark::State& state) {
  const int width = (int)state.range(0);
  const Shape& shape = kShapes[state.range(1)];
  BenchRows rows(width);
  const QX_RowArgs a = MakeArgs(rows, width, shape);
  for (auto _ : state) {
    QX_CompositeRow_General(a, false, false, shape.dest_kind, shape.src_kind);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * width);
}

// Second argument: 0 Argb over 24-bit, 1 Argb over Argb, 2 clipped copy, 3 multiply.
BENCHMARK(Member)->ArgsProduct({{640, 4096}, {0, 1, 2, 3}});
// ArgsProduct runs every width with every shape, giving 2 × 4 = 8 cases for each function.
BENCHMARK(General)->ArgsProduct({{640, 4096}, {0, 1, 2, 3}});

}  // namespace

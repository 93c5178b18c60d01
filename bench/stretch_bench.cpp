// Image stretching beside Pillow's resize of the same RGB pixels, run in this process through the
// embedded interpreter (one call per resize, so the interpreter's share is microseconds of the
// milliseconds measured). Bilinear and bicubic, up and down, from a 2048 x 1536 image.
#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/dib_bitmap.h"
#include "graphics/resample_engine.h"

namespace {

// Built once, on the first call; every benchmark then stretches this same bitmap.
constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

const CQX_DIBitmap& Source() {
  static CQX_DIBitmap* source = [] {
    auto* bitmap = new CQX_DIBitmap;
    bitmap->Create(kWidth, kHeight, QX_DIB_Rgb);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->GetScanline(y);
      for (int x = 0; x < kWidth * 3; ++x)
        row[x] = static_cast<uint8_t>((x * 7 + y * 3) ^ (x / 31));
    }
    return bitmap;
  }();
  return *source;
}

// Pillow's image of the same pixels (its rows are RGB, ours BGR: the order does not change the
// work), and the resampling constants.
struct Peer {
  PyObject* image = nullptr;
  PyObject* bilinear = nullptr;
  PyObject* bicubic = nullptr;
};

Peer& PillowPeer() {
  // Runs once, on the first peer benchmark and before its timed loop; the interpreter, image and
  // filter constants then live for the whole process.
  static Peer peer = [] {
    Peer p;
    Py_Initialize();
    PyObject* module = PyImport_ImportModule("PIL.Image");
    // Without Pillow no peer case can run, so the process stops with exit code 1.
    if (!module) {
      PyErr_Print();
      std::fprintf(stderr, "stretch_bench: Pillow (python3-pil) is needed as the peer\n");
      std::exit(1);
    }
    const CQX_DIBitmap& source = Source();
    // A null source asks Python for an unfilled bytes object of 2048 * 1536 * 3 = 9,437,184 bytes,
    // which is written in place below.
    PyObject* bytes =
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(kWidth) * kHeight * 3);
    char* data = PyBytes_AsString(bytes);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(data + static_cast<size_t>(y) * kWidth * 3, source.GetScanline(y), kWidth * 3);
    p.image = PyObject_CallMethod(module, "frombytes", "s(ii)O", "RGB", kWidth, kHeight, bytes);
    Py_DECREF(bytes);
    PyObject* resampling = PyObject_GetAttrString(module, "Resampling");
    p.bilinear = PyObject_GetAttrString(resampling, "BILINEAR");
    p.bicubic = PyObject_GetAttrString(resampling, "BICUBIC");
    Py_DECREF(resampling);
    Py_DECREF(module);
    return p;
  }();
  return peer;
}

void StretchQx(benchmark::State& state, uint32_t flags) {
  const CQX_DIBitmap& source = Source();
  // range(0) and range(1) are the target width and height of the Args pairs registered below.
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  for (auto _ : state) {
    CQX_DIBitmap* result = source.StretchedCopy(width, height, flags);
    benchmark::DoNotOptimize(result);
    // Deleting inside the loop keeps memory flat, and the freeing is timed along with the stretch.
    delete result;
  }
}

void StretchPeer(benchmark::State& state, bool bicubic) {
  Peer& peer = PillowPeer();
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  for (auto _ : state) {
    PyObject* result = PyObject_CallMethod(peer.image, "resize", "(ii)O", width, height,
                                           bicubic ? peer.bicubic : peer.bilinear);
    benchmark::DoNotOptimize(result);
    Py_XDECREF(result);
  }
}

void BilinearQx(benchmark::State& state) { StretchQx(state, QX_STRETCH_LINEAR); }
void BilinearPeer(benchmark::State& state) { StretchPeer(state, false); }
void BicubicQx(benchmark::State& state) { StretchQx(state, QX_STRETCH_BICUBIC); }
void BicubicPeer(benchmark::State& state) { StretchPeer(state, true); }

// 3072 x 2304 is 1.5 times the source each way (an upscale), and 1024 x 768 is half (a downscale).
#define STRETCH_CASE(function, name) \
  BENCHMARK(function)                \
      ->Name(name)                   \
      ->Args({3072, 2304})           \
      ->Args({1024, 768})            \
      ->Unit(benchmark::kMillisecond)

STRETCH_CASE(BilinearQx, "stretch_bilinear/qx");
STRETCH_CASE(BilinearPeer, "stretch_bilinear/peer");
STRETCH_CASE(BicubicQx, "stretch_bicubic/qx");
STRETCH_CASE(BicubicPeer, "stretch_bicubic/peer");

}  // namespace

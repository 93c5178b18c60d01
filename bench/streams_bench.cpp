// Stream reads of the engine against stdio over the same file, and memory-stream writes against a
// std::vector, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_stream.h"
#include "base/memory_stream.h"

namespace {

constexpr int kFileSize = 16 << 20;

// One test file for the whole run, removed at exit.
const std::string& TestFile() {
  static const struct File {
    std::string path;
    File() {
      path = (std::filesystem::temp_directory_path() / "qx_streams_bench.bin").string();
      std::vector<char> bytes(kFileSize);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
      FILE* out = std::fopen(path.c_str(), "wb");
      if (out) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
      }
    }
    ~File() { std::remove(path.c_str()); }
  } file;
  return file.path;
}

// The test file through the engine and through stdio; null, with the run marked skipped, when it
// cannot be opened.
IQX_FileRead* OpenQx(benchmark::State& state) {
  IQX_FileRead* in = QX_OpenReadableFile(TestFile().c_str());
  if (!in) state.SkipWithError("cannot open the test file");
  return in;
}

FILE* OpenPeer(benchmark::State& state) {
  FILE* in = std::fopen(TestFile().c_str(), "rb");
  if (!in) state.SkipWithError("cannot open the test file");
  return in;
}

// Reads the whole file front to back in blocks of range(0) bytes.
void SequentialRead_qx(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  std::vector<char> buffer(block);
  IQX_FileRead* in = OpenQx(state);
  if (!in) return;
  for (auto _ : state) {
    in->SetRange(0, kFileSize);
    while (in->ReadNext(buffer.data(), block) > 0) benchmark::ClobberMemory();
  }
  in->Release();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

void SequentialRead_peer(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(block);
  FILE* in = OpenPeer(state);
  if (!in) return;
  for (auto _ : state) {
    std::fseek(in, 0, SEEK_SET);
    while (std::fread(buffer.data(), 1, block, in) > 0) benchmark::ClobberMemory();
  }
  std::fclose(in);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
}

// Reads blocks at scattered offsets, as a PDF reader does.
void ScatteredRead_qx(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  std::vector<char> buffer(block);
  IQX_FileRead* in = OpenQx(state);
  if (!in) return;
  int offset = 0;
  for (auto _ : state) {
    offset = (offset + 7919 * 64) % (kFileSize - block);
    benchmark::DoNotOptimize(in->ReadAt(buffer.data(), offset, block));
  }
  in->Release();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block));
}

void ScatteredRead_peer(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(block);
  FILE* in = OpenPeer(state);
  if (!in) return;
  long offset = 0;
  for (auto _ : state) {
    offset = (offset + 7919 * 64) % (kFileSize - static_cast<long>(block));
    std::fseek(in, offset, SEEK_SET);
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, block, in));
  }
  std::fclose(in);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block));
}

// Appends 1 MiB in pieces of range(0) bytes to a memory stream (range(1): single buffer) and to a
// vector.
void MemoryStreamAppend_qx(benchmark::State& state) {
  const int piece = static_cast<int>(state.range(0));
  const bool single = state.range(1) != 0;  // the vector peer ignores the mode
  std::vector<char> bytes(piece, 'x');
  for (auto _ : state) {
    IQX_MemoryStream* stream = QX_NewMemoryStream(single);
    for (int written = 0; written < (1 << 20); written += piece)
      stream->Append(bytes.data(), piece);
    stream->Release();
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

void MemoryStreamAppend_peer(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  std::vector<char> bytes(piece, 'x');
  for (auto _ : state) {
    std::vector<char> out;
    for (size_t written = 0; written < (1u << 20); written += piece)
      out.insert(out.end(), bytes.begin(), bytes.end());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

}  // namespace

#define QX_BENCH_PAIR(area, name, ...)                \
  BENCHMARK(area##_qx)->Name(name "/qx") __VA_ARGS__; \
  BENCHMARK(area##_peer)->Name(name "/peer") __VA_ARGS__

QX_BENCH_PAIR(SequentialRead, "FileSequentialRead", ->Arg(4096)->Arg(1 << 20));
QX_BENCH_PAIR(ScatteredRead, "FileScatteredRead", ->Arg(512)->Arg(65536));
QX_BENCH_PAIR(MemoryStreamAppend, "MemoryStreamAppendBlocks", ->Args({64, 0})->Args({4096, 0}));
QX_BENCH_PAIR(MemoryStreamAppend, "MemoryStreamAppendSingle", ->Args({64, 1})->Args({4096, 1}));

// The base library's primitives, strings and formatting beside glibc and the standard library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/byte_string.h"
#include "base/memory_primitives.h"
#include "base/number_text.h"
#include "base/wide_string.h"

namespace {

// Memory primitives. The +1 offsets measure the unaligned paths too.
void MemCopy_qx(benchmark::State& state) {
  // range(0) is the byte count n from the Arg list at the bottom (64, 4096 or 1 << 20), and both
  // vectors carry 8 spare bytes so a write starting at offset 1 stays inside storage; for n = 64,
  // bytes 1 through 64 of a 72-byte vector are written.
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> from(n + 8, 'a'), to(n + 8);
  for (auto _ : state) {
    QX_MemCopy(to.data() + 1, from.data(), n);
    // DoNotOptimize on the destination and ClobberMemory together make the compiler treat the
    // written bytes as observed, so the copy cannot be dropped or moved out of the loop as dead
    // work.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  // Reporting iterations times n turns the timing into throughput; for example, 1000 iterations at
  // n = 4096 count 4,096,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void MemCopy_peer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> from(n + 8, 'a'), to(n + 8);
  for (auto _ : state) {
    memcpy(to.data() + 1, from.data(), n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void MemMove_qx(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // The 16 spare bytes cover the shift by 3, and source and destination overlap whenever n > 3
  // with the destination above the source, so a plain forward copy would overwrite source bytes
  // before reading them.
  std::vector<char> buffer(n + 16, 'a');
  for (auto _ : state) {
    QX_MemMove(buffer.data() + 3, buffer.data(), n);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void MemMove_peer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(n + 16, 'a');
  for (auto _ : state) {
    memmove(buffer.data() + 3, buffer.data(), n);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void MemCompare_qx(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // The buffers match except in their last byte, so the comparison must scan all n bytes before
  // finding the difference; b[n - 1] needs n of at least 1, which every registered Arg satisfies.
  std::vector<char> a(n, 'a'), b(n, 'a');
  b[n - 1] = 'b';
  for (auto _ : state) {
    // Passing the result to DoNotOptimize keeps the call from being removed as unused.
    benchmark::DoNotOptimize(QX_MemCompare(a.data(), b.data(), n));
    benchmark::ClobberMemory();
  }
}

void MemCompare_peer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> a(n, 'a'), b(n, 'a');
  b[n - 1] = 'b';
  for (auto _ : state) {
    benchmark::DoNotOptimize(memcmp(a.data(), b.data(), n));
    benchmark::ClobberMemory();
  }
}

void MemFill32_qx(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> to(n + 8);
  for (auto _ : state) {
    // This fill has no peer function and is registered alone at the bottom, so the ratio printer
    // finds no "/peer" case for it and prints no ratio line.
    QX_MemFill32(to.data() + 1, 0x11223344, n);
    benchmark::ClobberMemory();
  }
}

void MemFill_qx(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> to(n + 8);
  for (auto _ : state) {
    // The destination uses the same one-byte offset as memset in the peer, so both sides fill the
    // same unaligned range with 0xFF.
    QX_MemFill(to.data() + 1, 0xFF, n);
    benchmark::ClobberMemory();
  }
}

void MemFill_peer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> to(n + 8);
  for (auto _ : state) {
    memset(to.data() + 1, 0xFF, n);
    benchmark::ClobberMemory();
  }
}

// String append: the engine's blocks grow to the exact size, the standard library's geometrically.
void AppendChar_qx(benchmark::State& state) {
  // Each iteration starts from an empty string, so the timing includes every reallocation caused
  // by range(0) single-character appends, plus the final release of the string.
  for (auto _ : state) {
    CQX_ByteStr s;
    for (int64_t i = 0; i < state.range(0); ++i) s += 'x';
    benchmark::DoNotOptimize(s.c_str());
  }
}

void AppendChar_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < state.range(0); ++i) s += 'x';
    benchmark::DoNotOptimize(s.c_str());
  }
}

void AppendWideText_qx(benchmark::State& state) {
  // The text is spelled out as a zero-terminated QX_WCHAR array of five characters, while the peer
  // uses a u"..." literal; Arg(1000) therefore appends 5000 characters per iteration.
  const QX_WCHAR word[] = {'w', 'o', 'r', 'd', ' ', 0};
  for (auto _ : state) {
    CQX_WideStr s;
    for (int64_t i = 0; i < state.range(0); ++i) s += word;
    benchmark::DoNotOptimize(s.c_str());
  }
}

void AppendWideText_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string s;
    for (int64_t i = 0; i < state.range(0); ++i) s += u"word ";
    benchmark::DoNotOptimize(s.c_str());
  }
}

void CopyString_qx(benchmark::State& state) {
  // The source is built once, outside the loop, from a std::string of range(0) 'c' characters, so
  // only the copy constructor and the copy's destruction are timed.
  const CQX_ByteStr source(std::string(static_cast<size_t>(state.range(0)), 'c').c_str());
  for (auto _ : state) {
    CQX_ByteStr copy(source);
    benchmark::DoNotOptimize(copy.c_str());
  }
}

void CopyString_peer(benchmark::State& state) {
  const std::string source(static_cast<size_t>(state.range(0)), 'c');
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.c_str());
  }
}

// Formatting.
void FormatBytes_qx(benchmark::State& state) {
  // Declaring s outside the loop lets each Format reuse the same object; the peer reuses its
  // std::string in the same way.
  CQX_ByteStr s;
  for (auto _ : state) {
    s.Format("%d %s %08x %5.2f", 12345, "text", 0xBEEF, 3.14159);
    benchmark::DoNotOptimize(s.c_str());
  }
}

void FormatBytes_peer(benchmark::State& state) {
  std::string s;
  for (auto _ : state) {
    char buffer[128];
    // snprintf returns the length of the full formatted text, which here is far below 128, so n is
    // the exact length that assign copies.
    const int n =
        snprintf(buffer, sizeof buffer, "%d %s %08x %5.2f", 12345, "text", 0xBEEF, 3.14159);
    s.assign(buffer, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.c_str());
  }
}

void FormatWide_qx(benchmark::State& state) {
  // The engine's format takes %s for wide text, while the peer needs %ls, because swprintf's %s
  // expects a narrow string.
  const QX_WCHAR format[] = {'%', 'd', ' ', '%', 's', ' ', '%', 'x', 0};
  const QX_WCHAR text[] = {'t', 'e', 'x', 't', 0};
  CQX_WideStr s;
  for (auto _ : state) {
    s.Format(format, 12345, text, 0xBEEF);
    benchmark::DoNotOptimize(s.c_str());
  }
}

void FormatWide_peer(benchmark::State& state) {
  std::wstring s;
  for (auto _ : state) {
    wchar_t buffer[128];
    // swprintf takes the buffer size in wide characters (128), not bytes, and returns the count
    // written.
    const int n = swprintf(buffer, 128, L"%d %ls %x", 12345, L"text", 0xBEEF);
    s.assign(buffer, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.c_str());
  }
}

void FloatText_qx(benchmark::State& state) {
  char buffer[32];
  // value rises by 0.37 every iteration (1.05, 1.42, 1.79, ...), so each conversion sees a
  // different number and cannot be folded into a constant.
  float value = 1.05f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QX_FloatToText(value, buffer));
    value += 0.37f;
  }
}

void FloatText_peer(benchmark::State& state) {
  char buffer[32];
  float value = 1.05f;
  for (auto _ : state) {
    // The peer formats with %.6g, up to six significant digits, into the same 32-byte buffer size.
    benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%.6g", value));
    value += 0.37f;
  }
}

}  // namespace

// Both functions get the same trailing Arg calls, so every qx case has a peer with an equal
// argument for the ratio reporter to pair by name; MemCopy with Arg(64) becomes "MemCopy/qx/64"
// and "MemCopy/peer/64".
#define QX_BENCH_PAIR(area, ...)                       \
  BENCHMARK(area##_qx)->Name(#area "/qx") __VA_ARGS__; \
  BENCHMARK(area##_peer)->Name(#area "/peer") __VA_ARGS__

QX_BENCH_PAIR(MemCopy, ->Arg(64)->Arg(4096)->Arg(1 << 20));
QX_BENCH_PAIR(MemMove, ->Arg(64)->Arg(4096)->Arg(1 << 20));
QX_BENCH_PAIR(MemCompare, ->Arg(64)->Arg(4096)->Arg(1 << 20));
QX_BENCH_PAIR(MemFill, ->Arg(64)->Arg(4096)->Arg(1 << 20));
BENCHMARK(MemFill32_qx)->Name("MemFill32/qx")->Arg(64)->Arg(4096)->Arg(1 << 20);
QX_BENCH_PAIR(AppendChar, ->Arg(100)->Arg(1000)->Arg(10000));
QX_BENCH_PAIR(AppendWideText, ->Arg(100)->Arg(1000));
QX_BENCH_PAIR(CopyString, ->Arg(16)->Arg(4096));
// An empty variadic part registers the case with no Arg, so the names end at "/qx" and "/peer"
// with no argument suffix.
QX_BENCH_PAIR(FormatBytes, );
QX_BENCH_PAIR(FormatWide, );
QX_BENCH_PAIR(FloatText, );

// The engine's containers side by side with the standard ones, same data and sizes in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/chunked_array.h"
#include "base/compact_str_map.h"
#include "base/pointer_list.h"
#include "base/ptr_hash_map.h"
#include "base/raw_array.h"
#include "base/str_hash_map.h"

namespace {

std::vector<void*> PointerKeys(int n) {
  // The fixed seed 1 gives the same keys on every run; shifting by 4 leaves the low four bits
  // zero, as in 16-byte-aligned addresses. The keys are never dereferenced.
  std::mt19937 random(1);
  std::vector<void*> keys(n);
  for (auto& key : keys) key = reinterpret_cast<void*>(static_cast<uintptr_t>(random()) << 4);
  return keys;
}

std::vector<std::string> TextKeys(int n) {
  std::vector<std::string> keys(n);
  char text[32];
  for (int i = 0; i < n; ++i) {
    // Odd i produces "Key<i>" and even i produces the longer "/SomewhatLongerName<i>", so i = 0
    // gives "/SomewhatLongerName0" and i = 1 gives "Key1"; the longest, with 4 digits, is 24
    // characters and fits in 32 bytes.
    std::snprintf(text, sizeof text, i % 2 ? "Key%d" : "/SomewhatLongerName%d", i);
    keys[i] = text;
  }
  return keys;
}

CQX_ByteSpan Span(const std::string& text) {
  // The span points into the std::string's storage, so it stays valid only while the keys vector
  // lives, which here lasts for the whole benchmark.
  return CQX_ByteSpan(text.data(), static_cast<int>(text.size()));
}

// The engine's maps keep the bucket count their owner chose; 16 is the default, callers with many
// keys size the table first. Both are measured.
void PtrMapInsert_qx(benchmark::State& state) {
  const auto keys = PointerKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CQX_PtrHashMap map(64);
    // range(1) selects the variant: 0 keeps the default table, and nonzero sizes it to the key
    // count before any insert.
    if (state.range(1)) map.InitHashTable(static_cast<uint32_t>(keys.size()), true);
    // operator[] inserts each key with itself as the value; the map is built and destroyed inside
    // the loop, so teardown is timed too.
    for (void* key : keys) map[key] = key;
    benchmark::DoNotOptimize(map.GetCount());
  }
  // Items are keys handled: iterations times key count.
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void PtrMapInsert_peer(benchmark::State& state) {
  const auto keys = PointerKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<void*, void*> map;
    for (void* key : keys) map[key] = key;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void PtrMapLookup_qx(benchmark::State& state) {
  const auto keys = PointerKeys(static_cast<int>(state.range(0)));
  // The map is filled once, outside the loop, so only lookups are timed.
  CQX_PtrHashMap map(64);
  if (state.range(1)) map.InitHashTable(static_cast<uint32_t>(keys.size()), true);
  for (void* key : keys) map[key] = key;
  for (auto _ : state) {
    // DoNotOptimize on each result keeps the lookups from being removed as unused.
    for (void* key : keys) benchmark::DoNotOptimize(map.GetValueAt(key));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void PtrMapLookup_peer(benchmark::State& state) {
  const auto keys = PointerKeys(static_cast<int>(state.range(0)));
  std::unordered_map<void*, void*> map;
  for (void* key : keys) map[key] = key;
  for (auto _ : state) {
    for (void* key : keys) benchmark::DoNotOptimize(map.find(key));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void StrMapLookup_qx(benchmark::State& state) {
  const auto keys = TextKeys(static_cast<int>(state.range(0)));
  CQX_StrHashMap map(64);
  if (state.range(1)) map.InitHashTable(static_cast<uint32_t>(keys.size()), true);
  // Every value is nullptr; only the keys are looked up afterwards.
  for (const auto& key : keys) map[Span(key)] = nullptr;
  for (auto _ : state) {
    for (const auto& key : keys) benchmark::DoNotOptimize(map.GetValueAt(Span(key)));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void StrMapLookup_peer(benchmark::State& state) {
  const auto keys = TextKeys(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, void*> map;
  for (const auto& key : keys) map[key] = nullptr;
  for (auto _ : state) {
    for (const auto& key : keys) benchmark::DoNotOptimize(map.find(key));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

// The compact map serves dictionaries of a few dozen keys and searches linearly.
void CompactMapSetAndLookup_qx(benchmark::State& state) {
  // Each iteration builds a new map of 8 or 32 keys and then looks up every key once, so
  // construction, insertion and lookup are timed together.
  const auto keys = TextKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CQX_CompactStrMap map;
    for (const auto& key : keys) map.SetAt(Span(key), nullptr);
    // value is reused as the out-parameter for every Lookup, and only Lookup's return value is
    // kept.
    void* value;
    for (const auto& key : keys) benchmark::DoNotOptimize(map.Lookup(Span(key), value));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void CompactMapSetAndLookup_peer(benchmark::State& state) {
  const auto keys = TextKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, void*> map;
    for (const auto& key : keys) map[key] = nullptr;
    for (const auto& key : keys) benchmark::DoNotOptimize(map.find(key));
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void ArrayAppend_qx(benchmark::State& state) {
  for (auto _ : state) {
    // A new array per iteration times growth from empty across range(0) appends.
    CQX_TypedArray<uint32_t> array;
    for (int i = 0; i < state.range(0); ++i) array.Add(static_cast<uint32_t>(i));
    benchmark::DoNotOptimize(array.GetData());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ArrayAppend_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint32_t> array;
    for (int i = 0; i < state.range(0); ++i) array.push_back(static_cast<uint32_t>(i));
    benchmark::DoNotOptimize(array.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ChunkedArrayAddAndRead_qx(benchmark::State& state) {
  for (auto _ : state) {
    CQX_ChunkedArray array(sizeof(uint32_t), 16, 4);
    // Add returns a pointer to a new element slot, which is written through the cast; GetAt(i)
    // reads it back by index in the second loop.
    for (int i = 0; i < state.range(0); ++i)
      *static_cast<uint32_t*>(array.Add()) = static_cast<uint32_t>(i);
    // The sum keeps the reads from being dropped; for 10000 elements it is 0 + 1 + ... + 9999 =
    // 49,995,000, well within uint32_t.
    uint32_t sum = 0;
    for (int i = 0; i < state.range(0); ++i) sum += *static_cast<uint32_t*>(array.GetAt(i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ChunkedArrayAddAndRead_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint32_t> array;
    for (int i = 0; i < state.range(0); ++i) array.push_back(static_cast<uint32_t>(i));
    uint32_t sum = 0;
    for (int i = 0; i < state.range(0); ++i) sum += array[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListAddTail_qx(benchmark::State& state) {
  for (auto _ : state) {
    CQX_PointerList list(128);
    // The list's own address serves as the payload; it is stored and returned but never
    // dereferenced.
    for (int i = 0; i < state.range(0); ++i) list.AddTail(&list);
    benchmark::DoNotOptimize(list.GetTail());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListAddTail_peer(benchmark::State& state) {
  for (auto _ : state) {
    std::list<void*> list;
    for (int i = 0; i < state.range(0); ++i) list.push_back(&list);
    benchmark::DoNotOptimize(list.back());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Each area is measured as "<area>/qx" and "<area>/peer"; the main prints their ratio.
#define QX_BENCH_PAIR(area, name, ...)                \
  BENCHMARK(area##_qx)->Name(name "/qx") __VA_ARGS__; \
  BENCHMARK(area##_peer)->Name(name "/peer") __VA_ARGS__

// The maps keep the bucket count their owner chose: 16 unless it sized the table first.
QX_BENCH_PAIR(PtrMapInsert, "PtrMapInsert16", ->Args({100, 0})->Args({10000, 0}));
// The same function is registered again under another name, and range(1) = 1 picks the sized
// table; the ratio printer pairs "PtrMapInsertSized/qx/100/1" with "PtrMapInsertSized/peer/100/1".
QX_BENCH_PAIR(PtrMapInsert, "PtrMapInsertSized", ->Args({100, 1})->Args({10000, 1}));
QX_BENCH_PAIR(PtrMapLookup, "PtrMapLookup16", ->Args({100, 0})->Args({10000, 0}));
QX_BENCH_PAIR(PtrMapLookup, "PtrMapLookupSized", ->Args({100, 1})->Args({10000, 1}));
QX_BENCH_PAIR(StrMapLookup, "StrMapLookup16", ->Args({100, 0})->Args({10000, 0}));
QX_BENCH_PAIR(StrMapLookup, "StrMapLookupSized", ->Args({100, 1})->Args({10000, 1}));
// 8 and 32 keys keep the compact map at the dictionary sizes it serves.
QX_BENCH_PAIR(CompactMapSetAndLookup, "CompactMapSetAndLookup", ->Arg(8)->Arg(32));
QX_BENCH_PAIR(ArrayAppend, "ArrayAppend", ->Arg(10000));
QX_BENCH_PAIR(ChunkedArrayAddAndRead, "ChunkedArrayAddAndRead", ->Arg(10000));
QX_BENCH_PAIR(ListAddTail, "ListAddTail", ->Arg(10000));

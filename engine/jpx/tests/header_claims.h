#ifndef JPX_TESTS_HEADER_CLAIMS_H_
#define JPX_TESTS_HEADER_CLAIMS_H_

// Crafted main headers that claim many tiles and components, and an allocator that measures what
// the engine takes for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/memory_manager.h"

// Counts the bytes the engine holds, through the default manager's system table.
class CountingSystem {
 public:
  CountingSystem() {
    QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
    saved_ = manager->system;
    table_.Allocate = [](QX_SystemAllocator*, QX_SIZE size, QX_DWORD) { return allocate(size); };
    table_.AllocateTagged = [](QX_SystemAllocator*, QX_SIZE size, QX_DWORD, const char*, int) {
      return allocate(size);
    };
    table_.Reallocate = [](QX_SystemAllocator*, void* p, QX_SIZE size, QX_DWORD) {
      return reallocate(p, size);
    };
    table_.ReallocateTagged = [](QX_SystemAllocator*, void* p, QX_SIZE size, QX_DWORD, const char*,
                                 int) { return reallocate(p, size); };
    table_.Reserved1 = nullptr;
    table_.Reserved2 = nullptr;
    table_.Free = [](QX_SystemAllocator*, void* p, QX_DWORD) { release(p); };
    live = peak = allocations = largest = 0;
    manager->system = &table_;
  }
  ~CountingSystem() { QX_GetDefaultMemoryManager()->system = saved_; }
  CountingSystem(const CountingSystem&) = delete;
  CountingSystem& operator=(const CountingSystem&) = delete;

  static inline size_t live = 0, peak = 0, allocations = 0, largest = 0;  // largest: one block

 private:
  static constexpr size_t kHeader = 16;  // keeps the caller's block 16-byte aligned
  static void* allocate(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    ++allocations;
    if (size > largest) largest = size;
    count(static_cast<std::ptrdiff_t>(size));
    return block + kHeader;
  }
  static void* reallocate(void* p, size_t size) {
    if (!p) return allocate(size);
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    size_t old = *reinterpret_cast<size_t*>(block);
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!moved) return nullptr;
    *reinterpret_cast<size_t*>(moved) = size;
    if (size > largest) largest = size;
    count(static_cast<std::ptrdiff_t>(size) - static_cast<std::ptrdiff_t>(old));
    return moved + kHeader;
  }
  static void release(void* p) {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    count(-static_cast<std::ptrdiff_t>(*reinterpret_cast<size_t*>(block)));
    std::free(block);
  }
  static void count(std::ptrdiff_t delta) {
    live = static_cast<size_t>(static_cast<std::ptrdiff_t>(live) + delta);
    if (live > peak) peak = live;
  }

  QX_SystemAllocator* saved_;
  QX_SystemAllocator table_;
};

inline void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// SOC, a SIZ of `tiles` tiles of 1 x 1 sample in one row and `comps` 8-bit components, the given
// further segments, and EOC: a main header without any tile-part. The same streams are in the
// fuzz corpus of jpx_codestream_fuzzer.
inline std::vector<uint8_t> header_only_stream(uint32_t tiles, unsigned comps, bool with_cod_qcd) {
  std::vector<uint8_t> s = {0xFF, 0x4F, 0xFF, 0x51};
  put16(s, 38 + 3 * comps);
  put16(s, 0);
  for (uint32_t v : {tiles, 1u, 0u, 0u, 1u, 1u, 0u, 0u}) put32(s, v);
  put16(s, comps);
  for (unsigned c = 0; c < comps; ++c) s.insert(s.end(), {7, 1, 1});
  if (with_cod_qcd) {
    // COD: LRCP, one layer, no transform levels, 64 x 64 blocks, 5/3; QCD: one reversible band.
    s.insert(s.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
    s.insert(s.end(), {0xFF, 0x5C, 0, 4, 0x40, 8 << 3});
  }
  s.insert(s.end(), {0xFF, 0xD9});
  return s;
}

#endif  // JPX_TESTS_HEADER_CLAIMS_H_

/*
 * Maps the row's capacity rounded up to whole pages plus one more page, then makes that last page
 * inaccessible, aborting if either step fails; capacity 2564 with 4096-byte pages maps 8192 bytes.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "simd/tests/guarded_row.h"

namespace qxhal_test {

GuardedRow::GuardedRow(size_t capacity) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t span = (capacity + page - 1) / page * page;
  length_ = span + page;
  void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  base_ = static_cast<uint8_t*>(p);
  guard_ = base_ + span;
  if (mprotect(guard_, page, PROT_NONE) != 0) std::abort();
}

GuardedRow::~GuardedRow() { munmap(base_, length_); }

}  // namespace qxhal_test

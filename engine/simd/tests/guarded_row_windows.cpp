/*
 * Commits the capacity rounded up to whole pages plus one page with VirtualAlloc, marks the last
 * page no-access, and aborts if either call fails; the destructor releases the whole region in one
 * call.
 */
#include <windows.h>

#include <cstdlib>

#include "simd/tests/guarded_row.h"

namespace qxhal_test {

GuardedRow::GuardedRow(size_t capacity) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t span = (capacity + page - 1) / page * page;
  length_ = span + page;
  base_ = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, length_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!base_) std::abort();
  guard_ = base_ + span;
  DWORD previous = 0;
  if (!VirtualProtect(guard_, page, PAGE_NOACCESS, &previous)) std::abort();
}

GuardedRow::~GuardedRow() { VirtualFree(base_, 0, MEM_RELEASE); }

}  // namespace qxhal_test

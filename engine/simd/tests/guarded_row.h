// Rows that end exactly where an inaccessible page begins.
#ifndef SIMD_TESTS_GUARDED_ROW_H_
#define SIMD_TESTS_GUARDED_ROW_H_

#include <cstddef>
#include <cstdint>

namespace qxhal_test {

// Room for a row of up to `capacity` bytes followed by a page that can be neither read nor
// written: a compositor that touches one byte past a row placed here faults at once, where
// guard bytes in ordinary memory catch only writes.
class GuardedRow {
 public:
  explicit GuardedRow(size_t capacity);
  ~GuardedRow();
  GuardedRow(const GuardedRow&) = delete;
  GuardedRow& operator=(const GuardedRow&) = delete;

  // The last `bytes` bytes before the inaccessible page (at most the capacity).
  uint8_t* End(size_t bytes) { return guard_ - bytes; }

 private:
  uint8_t* base_ = nullptr;
  size_t length_ = 0;
  uint8_t* guard_ = nullptr;
};

}  // namespace qxhal_test

#endif  // SIMD_TESTS_GUARDED_ROW_H_

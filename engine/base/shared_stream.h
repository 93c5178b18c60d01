#ifndef BASE_SHARED_STREAM_H_
#define BASE_SHARED_STREAM_H_

#include <cstdint>

#include "base/allocator_calls.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/stream_interfaces.h"

// What every stream of the engine shares: the reference count, the lock that guards it and the
// stream's own state, the allocator that made the stream, and the optional range that narrows it.
// Derived is the final stream class; the last Release deletes it through that allocator.
template <typename Interface, typename Derived>
class CQX_SharedStream : public Interface {
 public:
  void Release() override {
    bool last;
    {
      CQX_ScopedLock lock(&mutex_);
      last = --refs_ == 0;
    }
    if (last) QX_DeleteObject(allocator_, static_cast<Derived*>(this));
  }

  IQX_FileStream* AddRef() override {
    CQX_ScopedLock lock(&mutex_);
    ++refs_;
    return this;
  }

  void ClearRange() override {
    CQX_ScopedLock lock(&mutex_);
    has_range_ = false;
  }

 protected:
  explicit CQX_SharedStream(QX_Allocator* allocator) : allocator_(allocator) {}
  ~CQX_SharedStream() = default;

  // Narrows the stream to size bytes at offset when they lie within total bytes; the caller holds
  // the lock and moves its position to the start of the range.
  bool StartRange(int offset, int size, int64_t total) {
    if (offset < 0 || size < 0 || static_cast<int64_t>(offset) + size > total) return false;
    has_range_ = true;
    range_offset_ = offset;
    range_size_ = size;
    return true;
  }

  QX_Mutex mutex_;
  QX_Allocator* const allocator_;
  bool has_range_ = false;
  int range_offset_ = 0;
  int range_size_ = 0;

 private:
  int refs_ = 1;
};

#endif  // BASE_SHARED_STREAM_H_

#ifndef BASE_MUTEX_H_
#define BASE_MUTEX_H_

#include "base/base_types.h"

// The engine's one lock: recursive for its owning thread, embedded by value in its owner. The
// platform object lives in opaque storage so that no system header leaks into engine code.
struct QX_Mutex {
  alignas(8) unsigned char storage[64];
  bool initialized = false;

  // Ready for use on construction, so that an owner that never calls QX_MutexInit still locks;
  // QX_MutexInit on a ready mutex does nothing.
  QX_Mutex();
  QX_Mutex(const QX_Mutex&) = delete;
  QX_Mutex& operator=(const QX_Mutex&) = delete;
  // Destroys the lock if its owner has not done so already.
  ~QX_Mutex();
};

// Each accepts null and then does nothing and returns 0.
int QX_MutexInit(QX_Mutex* mutex);
int QX_MutexDestroy(QX_Mutex* mutex);
int QX_MutexTryLock(QX_Mutex* mutex);  // non-zero when the lock was taken
int QX_MutexLock(QX_Mutex* mutex);
int QX_MutexUnlock(QX_Mutex* mutex);

// Unlocks an already locked mutex when the scope ends; null is allowed.
class CQX_MutexGuard {
 public:
  explicit CQX_MutexGuard(QX_Mutex* mutex) : mutex_(mutex) {}
  ~CQX_MutexGuard() {
    if (mutex_) QX_MutexUnlock(mutex_);
  }
  CQX_MutexGuard(const CQX_MutexGuard&) = delete;
  CQX_MutexGuard& operator=(const CQX_MutexGuard&) = delete;

 private:
  QX_Mutex* mutex_;
};

// Locks the mutex and unlocks it when the scope ends; null is allowed.
class CQX_ScopedLock {
 public:
  explicit CQX_ScopedLock(QX_Mutex* mutex) : guard_((QX_MutexLock(mutex), mutex)) {}

 private:
  CQX_MutexGuard guard_;
};

#endif  // BASE_MUTEX_H_

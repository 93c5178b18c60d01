/*
 * Builds a recursive pthread mutex in place inside the QX_Mutex storage and forwards each lock
 * call to it; the static_assert stops the build if the storage is too small.
 */
#include <pthread.h>

#include <new>

#include "base/platform/platform_mutex.h"

static_assert(sizeof(pthread_mutex_t) <= kQX_PlatformMutexStorage, "pthread mutex too large");

// Recursive, like the critical section it stands for on Windows.
bool QX_PlatformMutexInit(void* storage) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  // Placement new starts the pthread object's lifetime in the caller's storage, which
  // pthread_mutex_init then fills.
  auto* mutex = new (storage) pthread_mutex_t;
  const bool ok = pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

void QX_PlatformMutexDestroy(void* storage) {
  pthread_mutex_destroy(static_cast<pthread_mutex_t*>(storage));
}

bool QX_PlatformMutexTryLock(void* storage) {
  return pthread_mutex_trylock(static_cast<pthread_mutex_t*>(storage)) == 0;
}

void QX_PlatformMutexLock(void* storage) {
  pthread_mutex_lock(static_cast<pthread_mutex_t*>(storage));
}

void QX_PlatformMutexUnlock(void* storage) {
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(storage));
}

/*
 * Wraps the platform lock behind an initialized flag that every call checks first, so a mutex that
 * failed to initialize, or was already destroyed, refuses to lock or unlock and reports 0.
 */
#include "base/mutex.h"

#include "base/platform/platform_mutex.h"

QX_Mutex::QX_Mutex() { QX_MutexInit(this); }

QX_Mutex::~QX_Mutex() {
  if (initialized) QX_MutexDestroy(this);
}

int QX_MutexInit(QX_Mutex* mutex) {
  if (!mutex) return 0;
  if (mutex->initialized) return 1;
  // On failure the flag stays false, so later locks return 0 rather than touch unbuilt storage.
  if (!QX_PlatformMutexInit(mutex->storage)) return 0;
  mutex->initialized = true;
  return 1;
}

int QX_MutexDestroy(QX_Mutex* mutex) {
  if (!mutex || !mutex->initialized) return 0;
  QX_PlatformMutexDestroy(mutex->storage);
  mutex->initialized = false;
  return 1;
}

int QX_MutexTryLock(QX_Mutex* mutex) {
  if (!mutex || !mutex->initialized) return 0;
  return QX_PlatformMutexTryLock(mutex->storage) ? 1 : 0;
}

int QX_MutexLock(QX_Mutex* mutex) {
  if (!mutex || !mutex->initialized) return 0;
  QX_PlatformMutexLock(mutex->storage);
  return 1;
}

int QX_MutexUnlock(QX_Mutex* mutex) {
  if (!mutex || !mutex->initialized) return 0;
  QX_PlatformMutexUnlock(mutex->storage);
  return 1;
}

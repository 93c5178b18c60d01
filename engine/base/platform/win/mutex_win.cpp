/*
 * Implements the platform mutex as a Win32 critical section constructed in the caller's storage;
 * Init precedes every other call on it and Destroy follows the last.
 */
#include <windows.h>

#include <new>

#include "base/platform/platform_mutex.h"

static_assert(sizeof(CRITICAL_SECTION) <= kQX_PlatformMutexStorage, "critical section too large");

bool QX_PlatformMutexInit(void* storage) {
  auto* section = new (storage) CRITICAL_SECTION;
  // Spin count 0: a contended Lock waits without spinning first.
  return InitializeCriticalSectionAndSpinCount(section, 0) != 0;
}

void QX_PlatformMutexDestroy(void* storage) {
  DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(storage));
}

bool QX_PlatformMutexTryLock(void* storage) {
  return TryEnterCriticalSection(static_cast<CRITICAL_SECTION*>(storage)) != 0;
}

void QX_PlatformMutexLock(void* storage) {
  EnterCriticalSection(static_cast<CRITICAL_SECTION*>(storage));
}

void QX_PlatformMutexUnlock(void* storage) {
  LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(storage));
}

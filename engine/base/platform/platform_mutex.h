#ifndef QX_BASE_PLATFORM_PLATFORM_MUTEX_H
#define QX_BASE_PLATFORM_PLATFORM_MUTEX_H

// The system lock behind QX_Mutex, built in the 64 bytes of storage the mutex provides.
constexpr unsigned kQX_PlatformMutexStorage = 64;

bool QX_PlatformMutexInit(void* storage);
void QX_PlatformMutexDestroy(void* storage);
bool QX_PlatformMutexTryLock(void* storage);
void QX_PlatformMutexLock(void* storage);
void QX_PlatformMutexUnlock(void* storage);

#endif  // QX_BASE_PLATFORM_PLATFORM_MUTEX_H

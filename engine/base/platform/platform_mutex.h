#ifndef BASE_PLATFORM_PLATFORM_MUTEX_H_
#define BASE_PLATFORM_PLATFORM_MUTEX_H_

// The system lock behind QX_Mutex, built in the 64 bytes of storage the mutex provides.
constexpr unsigned kQX_PlatformMutexStorage = 64;

bool QX_PlatformMutexInit(void* storage);
void QX_PlatformMutexDestroy(void* storage);
bool QX_PlatformMutexTryLock(void* storage);
void QX_PlatformMutexLock(void* storage);
void QX_PlatformMutexUnlock(void* storage);

#endif  // BASE_PLATFORM_PLATFORM_MUTEX_H_

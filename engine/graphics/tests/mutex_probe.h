// Asks from another thread whether a mutex is taken: the font tests check which locks a
// callback runs under.
#ifndef GRAPHICS_TESTS_MUTEX_PROBE_H_
#define GRAPHICS_TESTS_MUTEX_PROBE_H_

#include <atomic>
#include <thread>

#include "graphics/base_deps.h"

// Whether another thread finds `mutex` taken.
inline bool HeldElsewhere(QX_Mutex* mutex) {
  std::atomic<bool> held{false};
  std::thread probe([&] {
    if (QX_MutexTryLock(mutex)) QX_MutexUnlock(mutex);
    else held = true;
  });
  probe.join();
  return held;
}

#endif  // GRAPHICS_TESTS_MUTEX_PROBE_H_

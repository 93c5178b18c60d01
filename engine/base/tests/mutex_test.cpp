/*
 * Tests the recursive mutex functions and the scope guard. A null mutex is ignored and returns 0.
 * The owner may lock again while other threads are shut out. A mutex is ready on first lock
 * without an explicit init, and destroy works only once. Contention is checked from separate
 * threads, because a TryLock from the owning thread would succeed recursively.
 */
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Mutex, NullIsIgnored) {
  EXPECT_EQ(QX_MutexInit(nullptr), 0);
  EXPECT_EQ(QX_MutexLock(nullptr), 0);
  EXPECT_EQ(QX_MutexTryLock(nullptr), 0);
  EXPECT_EQ(QX_MutexUnlock(nullptr), 0);
  EXPECT_EQ(QX_MutexDestroy(nullptr), 0);
  // Building and destroying a guard over null has no effect.
  CQX_MutexGuard guard(nullptr);
}

TEST(Mutex, RecursiveForOwnerExclusiveForOthers) {
  QX_Mutex mutex;
  ASSERT_NE(QX_MutexInit(&mutex), 0);
  QX_MutexLock(&mutex);
  // The owner now holds the mutex twice, so it takes the two unlocks below to free it.
  EXPECT_NE(QX_MutexTryLock(&mutex), 0);  // the owner may lock again
  int taken_elsewhere = -1;
  std::thread([&] { taken_elsewhere = QX_MutexTryLock(&mutex); }).join();
  EXPECT_EQ(taken_elsewhere, 0);
  QX_MutexUnlock(&mutex);
  QX_MutexUnlock(&mutex);
  std::thread([&] {
    taken_elsewhere = QX_MutexTryLock(&mutex);
    if (taken_elsewhere) QX_MutexUnlock(&mutex);
  }).join();
  EXPECT_NE(taken_elsewhere, 0);
  EXPECT_NE(QX_MutexDestroy(&mutex), 0);
}

TEST(Mutex, GuardUnlocksAtScopeEnd) {
  QX_Mutex mutex;
  QX_MutexInit(&mutex);
  int taken = -1;
  {
    // The lock is taken before the guard is made, and the guard's unlock at scope end leaves the
    // mutex free for the thread below.
    QX_MutexLock(&mutex);
    CQX_MutexGuard guard(&mutex);
    std::thread([&] { taken = QX_MutexTryLock(&mutex); }).join();
    EXPECT_EQ(taken, 0);
  }
  std::thread([&] {
    taken = QX_MutexTryLock(&mutex);
    if (taken) QX_MutexUnlock(&mutex);
  }).join();
  EXPECT_NE(taken, 0);
}

TEST(Mutex, ReadyWithoutExplicitInitAndDestroyedOnce) {
  QX_Mutex mutex;
  // A lock on a mutex that was never initialized succeeds, so setup happens on first use.
  EXPECT_NE(QX_MutexLock(&mutex), 0);
  int taken = -1;
  std::thread([&] { taken = QX_MutexTryLock(&mutex); }).join();
  EXPECT_EQ(taken, 0);
  QX_MutexUnlock(&mutex);
  EXPECT_NE(QX_MutexInit(&mutex), 0);  // already ready: nothing happens
  EXPECT_NE(QX_MutexDestroy(&mutex), 0);
  // After destroy, further destroy and lock calls return 0.
  EXPECT_EQ(QX_MutexDestroy(&mutex), 0);  // the destructor will not destroy it again
  EXPECT_EQ(QX_MutexLock(&mutex), 0);
}

TEST(Mutex, ManyThreadsCountExactly) {
  QX_Mutex mutex;
  QX_MutexInit(&mutex);
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The shared total is raised only under the lock, so the four threads must add up to exactly
    // 40000.
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        QX_MutexLock(&mutex);
        CQX_MutexGuard guard(&mutex);
        ++total;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 40000);
}

}  // namespace

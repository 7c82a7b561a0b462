// The pool that runs asynchronous validations: bounded concurrency with the
// rest queued, every job run, and idle threads retired.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "python/blocking_pool.hpp"

namespace orvel::py {
namespace {

using namespace std::chrono_literals;

// Waits (polling) until `done` holds; false when it still does not after a
// generous deadline, which only a broken pool misses.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BlockingPool, RunsEveryJobWithAtMostTheBoundAtOnceAndRetiresIdleThreads) {
  BlockingPool pool(3, 20ms);
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::atomic<int> finished{0};
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i) {
    pool.submit([&] {
      const int now = running.fetch_add(1) + 1;
      int seen = most_running.load();
      while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
      }
      {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [&] { return open; });
      }
      running.fetch_sub(1);
      finished.fetch_add(1);
    });
  }
  // Three jobs hold their threads; the others wait in the queue.
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
  EXPECT_EQ(pool.thread_count(), 3u);
  EXPECT_EQ(finished.load(), 0);
  {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
  }
  opened.notify_all();
  ASSERT_TRUE(eventually([&] { return finished.load() == kJobs; }));
  EXPECT_EQ(most_running.load(), 3);
  EXPECT_EQ(pool.peak_thread_count(), 3u);

  // Idle threads end; a later job starts a thread again.
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  std::atomic<bool> ran{false};
  pool.submit([&] { ran = true; });
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(BlockingPool, ClosingRunsTheQueuedJobsFirst) {
  std::atomic<int> finished{0};
  {
    BlockingPool pool(1, 10s);
    for (int i = 0; i < 10; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(1ms);
        finished.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(finished.load(), 10);
}

}  // namespace
}  // namespace orvel::py

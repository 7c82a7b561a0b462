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

// Counts the ends of the thread-local state that a job sets up.
std::atomic<int> g_thread_states_ended{0};
struct ThreadState {
  bool used = false;
  ~ThreadState() { g_thread_states_ended.fetch_add(1); }
};
thread_local ThreadState t_state;

TEST(BlockingPool, RetiringEndsTheIdleThreadsCompletelyAndLeavesBusyOnesAlone) {
  BlockingPool pool(4, 10s);
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  bool release_busy = false;
  std::atomic<int> finished{0};
  // Four jobs hold four threads until all have started; then three end and
  // the fourth stays busy until released.
  for (int i = 0; i < 4; ++i) {
    pool.submit([&, busy = i == 3] {
      t_state.used = true;
      std::unique_lock<std::mutex> guard(lock);
      ++started;
      changed.notify_all();
      changed.wait(guard, [&] { return started == 4 && (!busy || release_busy); });
      finished.fetch_add(1);
    });
  }
  ASSERT_TRUE(eventually([&] { return finished.load() == 3 && pool.idle_thread_count() == 3; }));
  g_thread_states_ended = 0;
  pool.retire_idle_threads();
  // Returned only once the three idle threads had ended, their thread-local
  // state included.
  EXPECT_EQ(g_thread_states_ended.load(), 3);
  EXPECT_EQ(pool.thread_count(), 1u);
  EXPECT_EQ(pool.idle_thread_count(), 0u);
  {
    std::lock_guard<std::mutex> guard(lock);
    release_busy = true;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] { return finished.load() == 4; }));
  // Later jobs start threads again.
  std::atomic<bool> ran{false};
  pool.submit([&] { ran = true; });
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
}

}  // namespace
}  // namespace orvel::py

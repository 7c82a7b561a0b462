// The pool that runs asynchronous validations: bounded concurrency with the
// rest queued, every job run, and idle threads retired.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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

// Jobs that, while paused (as in a progress callback), submit jobs of their
// own and wait for them, nested `depth` deep. With every thread of the pool
// waiting so, the nested jobs still run: a paused thread leaves its place to
// a queued job.
TEST(BlockingPool, APausedJobLetsTheJobsItWaitsForRunWhateverTheirNumber) {
  struct Case {
    std::size_t bound;
    int outer;
    int depth;
  };
  for (const Case c : {Case{1, 1, 3}, Case{2, 2, 1}, Case{2, 8, 2}, Case{4, 16, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << c.bound << " threads, " << c.outer << " jobs, depth " << c.depth);
    BlockingPool pool(c.bound, 50ms);
    std::atomic<int> finished{0};
    std::function<void(int)> job = [&](int depth) {
      std::this_thread::sleep_for(2ms);
      if (depth > 0) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        pool.pause();
        pool.submit([&job, depth, done] {
          job(depth - 1);
          *done = true;
        });
        const bool in_time = eventually([&] { return done->load(); });
        pool.resume();
        if (!in_time) return;
      }
      finished.fetch_add(1);
    };
    for (int i = 0; i < c.outer; ++i) pool.submit([&job, c] { job(c.depth); });
    ASSERT_TRUE(eventually([&] { return finished.load() == c.outer * (c.depth + 1); }));
    ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  }
}

// A job that resumes goes on at once, even with the bound reached while it
// was paused; the jobs at work then come back within the bound before a
// queued job starts.
TEST(BlockingPool, AResumedJobGoesOnAndTheBoundComesBackBeforeTheQueueMoves) {
  BlockingPool pool(1, 10s);
  std::mutex lock;
  std::condition_variable changed;
  bool nested_started = false;
  bool release_nested = false;
  std::atomic<bool> outer_done{false};
  std::atomic<bool> queued_ran{false};
  pool.submit([&] {
    pool.pause();
    pool.submit([&] {
      std::unique_lock<std::mutex> guard(lock);
      nested_started = true;
      changed.notify_all();
      changed.wait_for(guard, 30s, [&] { return release_nested; });
    });
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait_for(guard, 30s, [&] { return nested_started; });
    }
    pool.resume();
    // Two jobs at work with a bound of one.
    outer_done = true;
  });
  ASSERT_TRUE(eventually([&] { return outer_done.load(); }));
  pool.submit([&] { queued_ran = true; });
  // The nested job still holds the one place: the queued job waits for it.
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(queued_ran.load());
  {
    std::lock_guard<std::mutex> guard(lock);
    release_nested = true;
  }
  changed.notify_all();
  EXPECT_TRUE(eventually([&] { return queued_ran.load(); }));
}

}  // namespace
}  // namespace orvel::py

// The pool that runs asynchronous validations: bounded concurrency with the
// rest queued, every job run, nested jobs started at once, and idle threads
// ended.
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

TEST(BlockingPool, RunsEveryJobWithAtMostTheBoundAtOnceAndEndsIdleThreads) {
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

// Jobs that wait on something outside the pool (as a validation waits for
// its progress callback) keep their places: however long they wait, no more
// than the bound are at work, and no thread is started beyond it.
TEST(BlockingPool, JobsThatWaitKeepTheirPlaces) {
  BlockingPool pool(2, 10s);
  std::atomic<int> finished{0};
  constexpr int kJobs = 24;
  for (int i = 0; i < kJobs; ++i) {
    pool.submit([&] {
      std::this_thread::sleep_for(15ms);
      finished.fetch_add(1);
    });
  }
  ASSERT_TRUE(eventually([&] { return finished.load() == kJobs; }));
  EXPECT_EQ(pool.peak_bounded_at_work(), 2u);
  EXPECT_EQ(pool.peak_thread_count(), 2u);
}

// Jobs that submit nested jobs and wait for them, nested `depth` deep, with
// every place of the bound taken by such jobs: the nested jobs start at once
// on threads of their own, so every job ends, and the bounded jobs at work
// never exceed the bound.
TEST(BlockingPool, NestedJobsRunWhateverTheNumberOfJobsThatWaitForThem) {
  struct Case {
    std::size_t bound;
    int outer;
    int depth;
  };
  for (const Case c : {Case{1, 1, 3}, Case{1, 4, 1}, Case{2, 2, 1}, Case{2, 8, 2},
                       Case{4, 16, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << c.bound << " threads, " << c.outer << " jobs, depth " << c.depth);
    BlockingPool pool(c.bound, 50ms);
    std::atomic<int> finished{0};
    std::function<void(int)> job = [&](int depth) {
      std::this_thread::sleep_for(2ms);
      if (depth > 0) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        pool.submit(
            [&job, depth, done] {
              job(depth - 1);
              *done = true;
            },
            BlockingPool::Kind::Nested);
        if (!eventually([&] { return done->load(); })) return;
      }
      finished.fetch_add(1);
    };
    for (int i = 0; i < c.outer; ++i) pool.submit([&job, c] { job(c.depth); });
    ASSERT_TRUE(eventually([&] { return finished.load() == c.outer * (c.depth + 1); }));
    EXPECT_LE(pool.peak_bounded_at_work(), c.bound);
    ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  }
}

// A nested job starts before the bounded jobs queued ahead of it, and they
// still wait for a place: the job that asked for it keeps its own.
TEST(BlockingPool, ANestedJobOvertakesTheQueueAndTakesNoPlace) {
  BlockingPool pool(1, 10s);
  std::mutex lock;
  std::condition_variable changed;
  bool release_outer = false;
  std::atomic<bool> nested_ran{false};
  std::atomic<int> queued_ran{0};
  pool.submit([&] {
    for (int i = 0; i < 3; ++i) pool.submit([&] { queued_ran.fetch_add(1); });
    pool.submit([&] { nested_ran = true; }, BlockingPool::Kind::Nested);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, 30s, [&] { return release_outer; });
  });
  ASSERT_TRUE(eventually([&] { return nested_ran.load(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(queued_ran.load(), 0);
  {
    std::lock_guard<std::mutex> guard(lock);
    release_outer = true;
  }
  changed.notify_all();
  EXPECT_TRUE(eventually([&] { return queued_ran.load() == 3; }));
  EXPECT_EQ(pool.peak_bounded_at_work(), 1u);
}

}  // namespace
}  // namespace orvel::py

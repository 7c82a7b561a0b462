#include "util/parallel.hpp"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(JoinBoth, RunsBothSidesEvenWhenOneFails) {
  std::atomic<bool> right_done{false};
  EXPECT_THROW(orvel::join_both([] { throw std::runtime_error("left"); },
                                [&] { right_done = true; }),
               std::runtime_error);
  EXPECT_TRUE(right_done);
}

TEST(JoinBoth, RethrowsTheLeftFailureWhenBothFail) {
  try {
    orvel::join_both([] { throw std::runtime_error("left"); },
                     [] { throw std::logic_error("right"); });
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "left");
  }
}

TEST(JoinBoth, FirstSideRunsAtOnceOnTheCallingThread) {
  for (int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    tbb::task_arena arena(workers);
    arena.execute([&] {
      const std::thread::id caller = std::this_thread::get_id();
      std::mutex lock;
      std::vector<std::string> order;
      std::thread::id first_side;
      orvel::join_both(
          [&] {
            first_side = std::this_thread::get_id();
            std::lock_guard<std::mutex> guard(lock);
            order.push_back("first");
          },
          [&] {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back("second");
          });
      EXPECT_EQ(first_side, caller);
      ASSERT_EQ(order.size(), 2u);
      // With one worker nothing can take the second side before the first
      // side has run.
      if (workers == 1) {
        EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
      }
    });
  }
}

// A join tree of the given depth over 2^depth leaves; leaf `failing` (if
// any) throws its own index.
void join_tree(int depth, int first_leaf, const std::vector<int>& failing,
               std::atomic<int>& leaves) {
  if (depth == 0) {
    leaves++;
    for (int f : failing) {
      if (f == first_leaf) throw std::runtime_error(std::to_string(f));
    }
    return;
  }
  const int half = 1 << (depth - 1);
  orvel::join_both([&] { join_tree(depth - 1, first_leaf, failing, leaves); },
                   [&] { join_tree(depth - 1, first_leaf + half, failing, leaves); });
}

TEST(JoinBoth, NestedJoinsFinishOnEveryPoolSizeAndTheLeftmostFailureWins) {
  struct Case {
    std::vector<int> failing;
    std::string winner;  // empty: no failure
  };
  const std::vector<Case> cases = {
      {{}, ""}, {{63}, "63"}, {{40, 7, 63}, "7"}, {{32, 31}, "31"}, {{0, 1}, "0"},
  };
  for (int workers : {1, 2, 8}) {
    tbb::task_arena arena(workers);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, winner " << c.winner);
      std::atomic<int> leaves{0};
      std::string thrown;
      arena.execute([&] {
        try {
          join_tree(6, 0, c.failing, leaves);
        } catch (const std::runtime_error& e) {
          thrown = e.what();
        }
      });
      EXPECT_EQ(leaves.load(), 64);  // every leaf ran, failures or not
      EXPECT_EQ(thrown, c.winner);
    }
  }
}

TEST(RunIsolated, RethrowsAfterTheParallelWorkEnded) {
  std::atomic<int> done{0};
  EXPECT_THROW(orvel::run_isolated([&] {
                 orvel::parallel_for_each_index(64, [&](std::size_t i) {
                   done++;
                   if (i == 5) throw std::runtime_error("chunk");
                 });
               }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 64);
}

TEST(ParallelForEachIndex, VisitsEveryIndexOnceAndReportsLowestFailure) {
  constexpr std::size_t n = 1000;
  std::vector<std::atomic<int>> hits(n);
  try {
    orvel::parallel_for_each_index(n, [&](std::size_t i) {
      hits[i]++;
      if (i == 700 || i == 300) throw std::out_of_range(std::to_string(i));
    });
    FAIL() << "expected a failure";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "300");
  }
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_GE(orvel::pool_concurrency(), 1u);
}

}  // namespace

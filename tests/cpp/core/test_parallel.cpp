/*
 * Checks the failure rules of the parallel helpers. join_both runs both callables and rethrows the
 * left failure when both fail. run_isolated lets all nested parallel work finish before
 * rethrowing. parallel_for_each_index visits each index exactly once and rethrows the failure of
 * the lowest failing index.
 */
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(JoinBoth, RunsBothSidesEvenWhenOneFails) {
  std::atomic<bool> right_done{false};
  EXPECT_THROW(orvel::join_both([] { throw std::runtime_error("left"); },
                                [&] { right_done = true; }),
               std::runtime_error);
  // The right side still ran although the left threw, so join_both waits for both before
  // rethrowing.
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

TEST(RunIsolated, RethrowsAfterTheParallelWorkEnded) {
  std::atomic<int> done{0};
  EXPECT_THROW(orvel::run_isolated([&] {
                 orvel::parallel_for_each_index(64, [&](std::size_t i) {
                   done++;
                   if (i == 5) throw std::runtime_error("chunk");
                 });
               }),
               std::runtime_error);
  // All 64 indices ran although index 5 threw, so the exception is held until every chunk has
  // finished.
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
    // Index 300 is reported rather than 700, whichever of them failed first in time.
    EXPECT_STREQ(e.what(), "300");
  }
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_GE(orvel::pool_concurrency(), 1u);
}

}  // namespace

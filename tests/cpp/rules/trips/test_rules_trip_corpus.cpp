// The trip and stop-time rules over every feed of the shared corpus: the same
// notices, counters and tallies on one worker and on eight, with the mode
// switches off and on and under a notice cap, and no rule failure.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include "input/input.hpp"
#include "../../feed_corpus.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Runs each listed trip and stop-time rule on every corpus feed under three settings, once in a
// one-worker arena and once in an eight-worker one. It requires equal notices, counts and tallies,
// no exception on one worker, and every notice of a declared kind. The list names the rules by id
// for rule_by_id, and the test skips when the corpus is empty.
constexpr std::string_view kTripRules[] = {
    "trip_usage",
    "stop_time_arrival_departure_time",
    "timepoint_time",
    "missing_trip_edge",
    "stop_times_record",
    "stop_time_increasing_distance",
    "stop_times_shape_dist_traveled_presence",
    "stop_time_travel_speed",
    "block_trips_with_overlapping_stop_times",
    "duplicate_stop_sequence",
    "inconsistent_route_type_for_block_id",
    "unsorted_stop_times",
    "trip_headsign_matches_intermediate_stop",
    "trip_with_shape_dist_traveled_but_no_shape_distances",
    "trip_service_id_foreign_key",
    "trip_usability",
    "frequencies_basic",
    "overlapping_frequency",
    "duplicate_trip",
    "headway_reasonableness",
};

NoticeContainer run_on_pool(const Validator& rule, const GtfsFeed& feed, const Settings& settings,
                            int threads) {
  // The arena caps how many threads the parallel work inside run_rule can use; execute runs the
  // lambda inside it and hands back its result.
  tbb::task_arena arena(threads);
  return arena.execute([&] { return run_rule(rule, feed, settings); });
}

TEST(TripRulesOnTheCorpus, SameResultOnOneAndEightWorkersAndNoFailure) {
  const auto zips = feed_corpus_zips();
  if (zips.empty()) GTEST_SKIP() << "no feed corpus";
  for (const auto& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    const GtfsInput input = new_gtfs_input(InputLocation{zip.string(), 0}, read_input_limits());
    NoticeContainer load_notices;
    auto loaded = load_feed(input, load_notices, nullptr);
    // A feed that fails to load stops the whole test, not just this zip.
    ASSERT_TRUE(loaded.ok());
    const GtfsFeed& feed = loaded.value();
    // The third setting adds a cap of 3 to the second, so the cap is checked with both switches
    // on.
    for (const Settings& settings :
         {Settings{}, Settings{.thorough = true, .google = true},
          Settings{.thorough = true, .google = true, .cap = std::size_t{3}}}) {
      for (const std::string_view id : kTripRules) {
        SCOPED_TRACE(std::string(id) + (settings.google ? " with the switches on" : "") +
                     (settings.cap ? " under a cap" : ""));
        const Validator& rule = rule_by_id(id);
        NoticeContainer one;
        // Only the one-worker run is guarded against throwing; an exception from the eight-worker
        // run still fails the test as an uncaught exception.
        ASSERT_NO_THROW(one = run_on_pool(rule, feed, settings, 1));
        const NoticeContainer eight = run_on_pool(rule, feed, settings, 8);
        EXPECT_TRUE(one.notices == eight.notices);
        EXPECT_EQ(one.counts, eight.counts);
        EXPECT_TRUE(one.tallies == eight.tallies);
        for (const ValidationNotice& n : one.notices) {
          ASSERT_TRUE(fits_a_declared_kind(n));
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvel

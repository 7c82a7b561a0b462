// Stop-time order rules: repeated stop_sequence values within a trip, and
// trips whose stop times are unsorted or split in the file.
#include <gtest/gtest.h>

#include "rules/stop_times/stop_time_order.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

Expected duplicate_sequence(const char* trip_id, std::uint32_t sequence, std::uint64_t new_row,
                            std::uint64_t old_row) {
  return {"duplicate_key", kError, "duplicate key",
          {{"fieldName1", "trip_id"},
           {"fieldName2", "stop_sequence"},
           {"fieldValue1", trip_id},
           {"fieldValue2", sequence},
           {"filename", "stop_times.txt"},
           {"newCsvRowNumber", new_row},
           {"oldCsvRowNumber", old_row}}};
}

Members stop_times(const std::string& rows) {
  return {{"stop_times.txt", "trip_id,stop_id,stop_sequence\n" + rows}};
}

TEST(RuleDuplicateStopSequence, EveryRepeatAgainstTheFirstRowOfItsValue) {
  // Rows 2..7: B's 2 is stored before its 1; A repeats 2 three times.
  const NoticeContainer notices = run_rule(
      "duplicate_stop_sequence", stop_times("A,S1,1\nB,S1,2\nA,S2,2\nA,S3,2\nB,S2,1\nA,S4,2\nB,S3,2\n"));
  expect_notices(notices, {duplicate_sequence("A", 2, 5, 4), duplicate_sequence("A", 2, 7, 4),
                           duplicate_sequence("B", 2, 8, 3)});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleDuplicateStopSequence, NothingWhenEverySequenceIsOnce) {
  EXPECT_TRUE(run_rule("duplicate_stop_sequence", stop_times("A,S1,1\nA,S2,3\nA,S3,2\nB,S1,1\n"))
                  .notices.empty());
}

Expected unsorted(const char* trip_id, std::uint64_t start, std::uint64_t end) {
  return {"unsorted_stop_times", kInfo,
          "stop times for a trip are unsorted or non-contiguous in the file",
          {{"tripId", trip_id}, {"startCsvRowNumber", start}, {"endCsvRowNumber", end}}};
}

TEST(RuleUnsortedStopTimes, UnsortedOrSplitTrips) {
  struct Case {
    const char* label;
    std::string rows;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"sorted and together", "A,S1,1\nA,S2,2\nB,S1,5\nB,S2,9\n", {}},
      {"split by another trip", "A,S1,1\nA,S2,2\nB,S1,1\nA,S3,3\n", {unsorted("A", 2, 5)}},
      {"a sequence lower than the one before", "A,S1,1\nA,S2,3\nA,S3,2\n", {unsorted("A", 2, 4)}},
      {"an equal sequence", "A,S1,1\nA,S2,2\nA,S3,2\n", {unsorted("A", 2, 4)}},
      {"trips in order of first appearance",
       "B,S1,2\nB,S2,1\nA,S1,1\nC,S1,1\nA,S2,2\n", {unsorted("B", 2, 3), unsorted("A", 4, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_notices(run_rule("unsorted_stop_times", stop_times(c.rows)), c.expected);
  }
}

TEST(RuleUnsortedStopTimes, ARowLeftOutOfTheTableSplitsATrip) {
  // The loader leaves out the row of empty fields between A's two rows; the
  // gap in the row numbers shows that A's stop times are not together.
  expect_notices(run_rule("unsorted_stop_times", stop_times("A,S1,1\n,,\nA,S3,3\nB,S1,1\n")),
                 {unsorted("A", 2, 4)});
}

TEST(RuleUnsortedStopTimes, AStopTimeWithoutTripIdEndsARun) {
  // Built in memory: through the loader such a row is an error of the file.
  GtfsFeed feed = new_test_feed();
  const StringId a = intern(feed, "A");
  for (const auto& [trip_id, sequence] : {std::pair{a, 1u}, std::pair{StringId{0}, 2u},
                                          std::pair{StringId{0}, 3u}, std::pair{a, 4u}}) {
    StopTime st;
    st.trip_id = trip_id;
    st.stop_sequence = sequence;
    add_record(feed.stop_times, st);
  }
  expect_notices(run_rule(rule_by_id("unsorted_stop_times"), feed), {unsorted("A", 2, 5)});
}

TEST(RuleUnsortedStopTimes, SilentWhenStopTimesHaveErrors) {
  EXPECT_TRUE(run_rule("unsorted_stop_times", stop_times("A,S1,2\nA,S2,1\nA,S3,\n")).notices.empty());
}

}  // namespace
}  // namespace orvel

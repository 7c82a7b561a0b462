// Stop-time distance rules: shape_dist_traveled increasing along each trip,
// forbidden where a stop time has no stop or has a window, and given on stop
// times of trips whose shape lacks it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rules/stop_times/stop_time_distances.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Builds the expected notice for one stop time whose distance does not exceed the one before it.
// Row numbers count the header as row 1, so the first data row is row 2.
Expected decreasing(std::uint64_t row, std::uint64_t prev_row, double prev_distance,
                    std::uint32_t prev_sequence, double distance, const char* stop_id,
                    std::uint32_t sequence, const char* trip_id) {
  return {"decreasing_or_equal_stop_time_distance", kError,
          "shape_dist_traveled must increase between stop_times",
          {{"csvRowNumber", row},
           {"prevCsvRowNumber", prev_row},
           {"prevShapeDistTraveled", prev_distance},
           {"prevStopSequence", prev_sequence},
           {"shapeDistTraveled", distance},
           {"stopId", stop_id},
           {"stopSequence", sequence},
           {"tripId", trip_id}}};
}

// Wraps rows in a stop_times.txt with both stop_id and location_id. Each row reads trip_id,
// stop_id, location_id, stop_sequence, shape_dist_traveled.
Members distances(const std::string& rows) {
  return {{"stop_times.txt",
           "trip_id,stop_id,location_id,stop_sequence,shape_dist_traveled\n" + rows}};
}

// Several cases trace how the chain behaves. An empty distance resets the chain, so S3's 3 is
// never compared with S1's 5. A row with a location and no stop is skipped, so S3 at row 4 is
// compared with row 2. A row with both a stop and a location is skipped as well; were it compared,
// its 1 against 5 would fire. In the last case B's sequence 1 is row 4 and its sequence 2 is row
// 2, so B reports row 2 against row 4. B comes before A because B's first row comes first.
TEST(RuleStopTimeIncreasingDistance, AlongEachTripInStopSequenceOrder) {
  struct Case {
    const char* label;
    std::string rows;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"equal counts as not increasing", "A,S1,,1,0\nA,S2,,2,5\nA,S3,,3,5\n",
       {decreasing(4, 3, 5.0, 2, 5.0, "S3", 3, "A")}},
      {"a decrease", "A,S1,,1,5\nA,S2,,2,3\n", {decreasing(3, 2, 5.0, 1, 3.0, "S2", 2, "A")}},
      {"a stop time without a distance breaks the chain", "A,S1,,1,5\nA,S2,,2,\nA,S3,,3,3\n", {}},
      {"a flexible stop time is skipped", "A,S1,,1,5\nA,,Z1,2,1\nA,S3,,3,3\n",
       {decreasing(4, 2, 5.0, 1, 3.0, "S3", 3, "A")}},
      {"a stop time with both a stop and a location is skipped too",
       "A,S1,,1,5\nA,S2,Z1,2,1\nA,S3,,3,6\n", {}},
      {"stop_sequence order, trips by first row",
       "B,S1,,2,1\nA,S1,,1,9\nB,S2,,1,2\nA,S2,,2,8\n",
       {decreasing(2, 4, 2.0, 1, 1.0, "S1", 2, "B"), decreasing(5, 3, 9.0, 1, 8.0, "S2", 2, "A")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_notices(run_rule("stop_time_increasing_distance", distances(c.rows)), c.expected);
  }
}

// Without the shape_dist_traveled column, the decreasing distances 5 and 3 go unreported. Without
// stop_id, every row is a location, and nothing is reported either.
TEST(RuleStopTimeIncreasingDistance, NeedsBothColumns) {
  EXPECT_TRUE(run_rule("stop_time_increasing_distance",
                       {{"stop_times.txt", "trip_id,stop_id,stop_sequence\nA,S1,1\nA,S2,2\n"}})
                  .notices.empty());
  EXPECT_TRUE(run_rule("stop_time_increasing_distance",
                       {{"stop_times.txt",
                         "trip_id,location_id,stop_sequence,shape_dist_traveled\nA,Z,1,5\nA,Z,2,3\n"}})
                  .notices.empty());
}

// The feed is built in memory so that a NaN distance reaches the rule. The distance 1 after NaN
// raises nothing, so NaN is not compared with anything. The 0.5 after 1 still fires, at row 5
// against row 4.
TEST(RuleStopTimeIncreasingDistance, NaNComparesWithNothing) {
  GtfsFeed feed = new_test_feed();
  // The headers are set by hand because the rule checks for its columns before reading any
  // records.
  feed.stop_times.headers = {"trip_id", "stop_id", "stop_sequence", "shape_dist_traveled"};
  const StringId a = intern(feed, "A");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [sequence, distance] :
       {std::pair{1u, 5.0}, std::pair{2u, nan}, std::pair{3u, 1.0}, std::pair{4u, 0.5}}) {
    StopTime st;
    st.trip_id = a;
    st.stop_id = intern(feed, "S" + std::to_string(sequence));
    st.stop_sequence = sequence;
    st.shape_dist_traveled = distance;
    // Records are numbered as rows from 2 in the order they are added, so sequence 4 becomes row
    // 5.
    add_record(feed.stop_times, st);
  }
  expect_notices(run_rule(rule_by_id("stop_time_increasing_distance"), feed),
                 {decreasing(5, 4, 1.0, 3, 0.5, "S4", 4, "A")});
}

// ---- stop_times_shape_dist_traveled_presence ----------------------------------

Expected with_window(std::uint64_t row, double distance, const char* trip_id) {
  // The notice for a distance on a stop time that defines a pickup or drop-off window.
  return {"forbidden_shape_dist_traveled", kError,
          "shape_dist_traveled is forbidden when pickup/drop-off windows are defined",
          {{"csvRowNumber", row}, {"shapeDistTraveled", distance}, {"tripId", trip_id}}};
}

// The notice for a distance on a stop time without a stop_id. Both location fields are always
// present, with an empty string for the one that is not set.
Expected without_stop(std::uint64_t row, const char* group, const char* location,
                      double distance, const char* trip_id) {
  return {"forbidden_shape_dist_traveled", kError, "shape_dist_traveled is forbidden without stop_id",
          {{"csvRowNumber", row},
           {"locationGroupId", group},
           {"locationId", location},
           {"shapeDistTraveled", distance},
           {"tripId", trip_id}}};
}

// Row 4 is silent because it has a stop, even though it also has a location. Row 5 has both
// reasons but gets only the window notice, so the window is checked first. Row 6 has no distance,
// so nothing applies to it.
TEST(RuleStopTimesShapeDistTraveledPresence, WindowFirstThenMissingStop) {
  const Members members = {
      {"stop_times.txt",
       "trip_id,stop_id,location_group_id,location_id,stop_sequence,start_pickup_drop_off_window,"
       "shape_dist_traveled\n"
       "A,S1,,,1,08:00:00,1.5\n"  // row 2: a window
       "A,,,Z1,2,,2.5\n"          // row 3: a location instead of a stop
       "A,S2,,Z1,3,,3.5\n"        // row 4: both a stop and a location
       "A,,G1,,4,08:00:00,4.5\n"  // row 5: both reasons, one notice
       "A,,G1,,5,,\n"             // row 6: no distance
       "A,S3,,,6,,6.5\n"}};       // row 7: a plain stop time
  const std::vector<Expected> expected = {with_window(2, 1.5, "A"),
                                          without_stop(3, "", "Z1", 2.5, "A"),
                                          with_window(5, 4.5, "A")};
  expect_notices(run_rule("stop_times_shape_dist_traveled_presence", members, {.thorough = true}),
                 expected);
  // With default settings the rule does not run, and the same rows give no notice.
  EXPECT_TRUE(run_rule("stop_times_shape_dist_traveled_presence", members).notices.empty());
}

// With neither a window column nor a location column, a row lacking both a stop and a trip gives
// nothing.
TEST(RuleStopTimesShapeDistTraveledPresence, NeedsTheDistanceAndAWindowOrLocationColumn) {
  EXPECT_TRUE(run_rule("stop_times_shape_dist_traveled_presence",
                       {{"stop_times.txt", "trip_id,stop_id,stop_sequence,shape_dist_traveled\n,,1,5\n"}},
                       {.thorough = true})
                  .notices.empty());
  // End window alone is enough for the header test.
  expect_notices(run_rule("stop_times_shape_dist_traveled_presence",
                          {{"stop_times.txt",
                            "trip_id,stop_id,stop_sequence,end_pickup_drop_off_window,"
                            "shape_dist_traveled\nA,S1,1,09:00:00,5\n"}},
                          {.thorough = true}),
                 {with_window(2, 5.0, "A")});
}

// ---- trip_with_shape_dist_traveled_but_no_shape_distances ----------------------

Expected incomplete_shape(std::uint64_t trip_row, const char* trip_id, const char* shape_id,
                          std::uint64_t stop_time_row) {
  // Informational severity. It points at the trip's row and at the trip's first stop time that
  // carries a distance.
  return {"trip_with_shape_dist_traveled_but_no_shape_distances", kInfo,
          "stop times contain shape distances but the referenced shape is incomplete",
          {{"tripCsvRowNumber", trip_row},
           {"tripId", trip_id},
           {"shapeId", shape_id},
           {"stopTimeCsvRowNumber", stop_time_row}}};
}

// PART lacks a distance on its second point; FULL has a distance on every point. NOPTS names a
// shape with no points at all.
Members shape_feed() {
  return {{"shapes.txt",
           "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n"
           "PART,50,14,1,0\nPART,50.1,14,2,\nPART,50.2,14,3,20\n"
           "FULL,50,14,1,0\nFULL,50.1,14,2,10\n"},
          {"trips.txt",
           "route_id,service_id,trip_id,shape_id\n"
           "R,S,T1,PART\n"    // row 2
           "R,S,T2,PART\n"    // row 3
           "R,S,T3,FULL\n"    // row 4
           "R,S,T4,\n"        // row 5: no shape
           "R,S,T5,NOPTS\n"   // row 6: a shape without points
           "R,S,T1,PART\n"},  // row 7: T1 again, the last row counts
          {"stop_times.txt",
           "trip_id,stop_id,stop_sequence,shape_dist_traveled\n"
           "T1,S1,1,\n"    // row 2: no distance
           "T2,S1,1,0\n"   // row 3: T2's first distance
           "T1,S2,2,5\n"   // row 4: T1's first distance
           "T3,S1,1,0\n"
           "T4,S1,1,0\n"
           "T5,S1,1,0\n"
           "T2,S2,2,5\n"}};
}

// T2's first distance is at row 3 and T1's at row 4, since T1's row 2 is empty, so T2 is reported
// first. T1 reports trip row 7. T3's shape is complete, T4 has no shape, and T5's shape has no
// points, so none of them is reported.
TEST(RuleTripWithShapeDistTraveledButNoShapeDistances, TripsInOrderOfTheirFirstDistance) {
  expect_notices(run_rule("trip_with_shape_dist_traveled_but_no_shape_distances", shape_feed()),
                 {incomplete_shape(3, "T2", "PART", 3), incomplete_shape(7, "T1", "PART", 4)});
}

TEST(RuleTripWithShapeDistTraveledButNoShapeDistances, NothingWithoutShapesOrTheColumn) {
  Members members = shape_feed();
  // The first member is shapes.txt; removing it leaves the rule nothing to check.
  members.erase(members.begin());
  EXPECT_TRUE(run_rule("trip_with_shape_dist_traveled_but_no_shape_distances", members)
                  .notices.empty());
  members = shape_feed();
  // The third member is stop_times.txt, now without a shape_dist_traveled column.
  members[2].second = "trip_id,stop_id,stop_sequence\nT1,S1,1\nT2,S1,1\n";
  EXPECT_TRUE(run_rule("trip_with_shape_dist_traveled_but_no_shape_distances", members)
                  .notices.empty());
}

}  // namespace
}  // namespace orvel

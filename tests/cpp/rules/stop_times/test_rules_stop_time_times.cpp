// Stop-time time rules: arrival and departure pairs and order, timepoints,
// trip edges and lone window stop times.
#include <gtest/gtest.h>

#include "rules/stop_times/stop_time_times.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

Expected only_one(std::uint64_t row, const char* field, std::uint32_t sequence,
                  const char* trip_id) {
  return {"stop_time_with_only_arrival_or_departure_time", kError,
          "arrival_time and departure_time must both be set or both empty",
          {{"csvRowNumber", row},
           {"specifiedField", field},
           {"stopSequence", sequence},
           {"tripId", trip_id}}};
}

Expected out_of_order(std::uint64_t row, const char* arrival, const char* departure) {
  return {"start_and_end_range_out_of_order", kError, "arrival_time must be <= departure_time",
          {{"csvRowNumber", row},
           {"endFieldName", "departure_time"},
           {"endValue", departure},
           {"filename", "stop_times.txt"},
           {"startFieldName", "arrival_time"},
           {"startValue", arrival}}};
}

Expected before_previous(const char* arrival, std::uint64_t row, const char* departure,
                         std::uint64_t prev_row, const char* trip_id) {
  return {"stop_time_with_arrival_before_previous_departure_time", kError,
          "arrival_time is before previous stop departure_time",
          {{"arrivalTime", arrival},
           {"csvRowNumber", row},
           {"departureTime", departure},
           {"prevCsvRowNumber", prev_row},
           {"tripId", trip_id}}};
}

Members timed(const std::string& rows) {
  return {{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" + rows}};
}

TEST(RuleStopTimeArrivalDepartureTime, PairsOrderAndThePreviousDeparture) {
  struct Case {
    const char* label;
    std::string rows;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"departure before arrival; equal times pass",
       "A,08:00:00,07:59:59,S1,1\nA,09:00:00,09:00:00,S2,2\n",
       {out_of_order(2, "08:00:00", "07:59:59")}},
      {"a stop time without times keeps the previous departure",
       "A,08:10:00,08:10:00,S1,1\nA,,,S2,2\nA,08:05:00,08:05:00,S3,3\n",
       {before_previous("08:05:00", 4, "08:10:00", 2, "A")}},
      {"an arrival alone is compared but does not become the previous departure",
       "A,08:10:00,08:10:00,S1,1\nA,08:05:00,,S2,2\nA,08:07:00,08:07:00,S3,3\n",
       {only_one(3, "arrival_time", 2, "A"), before_previous("08:05:00", 3, "08:10:00", 2, "A"),
        before_previous("08:07:00", 4, "08:10:00", 2, "A")}},
      {"a departure alone becomes the previous departure",
       "A,,08:10:00,S1,1\nA,08:05:00,08:06:00,S2,2\n",
       {only_one(2, "departure_time", 1, "A"), before_previous("08:05:00", 3, "08:10:00", 2, "A")}},
      {"stop_sequence order, and each trip starts afresh; hours past 24",
       "A,25:30:00,25:30:00,S2,2\nB,08:00:00,08:00:00,S1,1\nA,26:00:00,26:00:00,S1,1\n",
       {before_previous("25:30:00", 2, "26:00:00", 4, "A")}},
      {"out of order, then before the previous departure",
       "A,09:00:00,09:00:00,S1,1\nA,08:50:00,08:40:00,S2,2\n",
       {out_of_order(3, "08:50:00", "08:40:00"), before_previous("08:50:00", 3, "09:00:00", 2, "A")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NoticeContainer notices = run_rule("stop_time_arrival_departure_time", timed(c.rows));
    expect_notices(notices, c.expected);
    for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

Expected edge(std::uint64_t row, const char* field, std::uint32_t sequence, const char* trip_id) {
  return {"missing_trip_edge", kError, "missing arrival_time or departure_time at trip edge",
          {{"csvRowNumber", row},
           {"specifiedField", field},
           {"stopSequence", sequence},
           {"tripId", trip_id}}};
}

TEST(RuleMissingTripEdge, FirstThenLastStopTimeOfEveryTrip) {
  const Members members = {
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,start_pickup_drop_off_window\n"
       "A,,,S3,3,\n"              // row 2: A's last
       "A,08:00:00,,S1,1,\n"      // row 3: A's first
       "A,,,S2,2,\n"              // row 4: in between, not an edge
       "ONE,,,S1,1,\n"            // row 5: single stop time, both edges
       "WIN,,,S1,1,08:00:00\n"    // row 6: a window exempts the edge
       "WIN,09:00:00,09:00:00,S2,2,\n"
       "OK,08:00:00,08:00:00,S1,1,\n"
       "OK,09:00:00,09:00:00,S2,2,\n"}};
  expect_notices(run_rule("missing_trip_edge", members),
                 {edge(3, "departure_time", 1, "A"), edge(2, "arrival_time", 3, "A"),
                  edge(2, "departure_time", 3, "A"), edge(5, "arrival_time", 1, "ONE"),
                  edge(5, "departure_time", 1, "ONE"), edge(5, "arrival_time", 1, "ONE"),
                  edge(5, "departure_time", 1, "ONE")});
}

}  // namespace
}  // namespace orvel

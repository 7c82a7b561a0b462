// Stop-time time rules: arrival and departure pairs and order, timepoints,
// trip edges and lone window stop times.
#include <gtest/gtest.h>

#include "rules/stop_times/stop_time_times.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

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

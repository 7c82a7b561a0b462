// Stop-time time rules: arrival and departure pairs and order, timepoints,
// trip edges and lone window stop times.
#include <gtest/gtest.h>

#include "rules/stop_times/stop_time_times.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// specifiedField names the one time that is set. An arrival alone gives arrival_time.
Expected only_one(std::uint64_t row, const char* field, std::uint32_t sequence,
                  const char* trip_id) {
  return {"stop_time_with_only_arrival_or_departure_time", kError,
          "arrival_time and departure_time must both be set or both empty",
          {{"csvRowNumber", row},
           {"specifiedField", field},
           {"stopSequence", sequence},
           {"tripId", trip_id}}};
}

// The range notice for a single row whose departure comes before its arrival; start and end field
// names are fixed.
Expected out_of_order(std::uint64_t row, const char* arrival, const char* departure) {
  return {"start_and_end_range_out_of_order", kError, "arrival_time must be <= departure_time",
          {{"csvRowNumber", row},
           {"endFieldName", "departure_time"},
           {"endValue", departure},
           {"filename", "stop_times.txt"},
           {"startFieldName", "arrival_time"},
           {"startValue", arrival}}};
}

// Pairs the current row's arrival with the previous departure and the row that gave it.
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

// Wraps rows in a stop_times.txt whose rows read trip_id, arrival_time, departure_time, stop_id,
// stop_sequence.
Members timed(const std::string& rows) {
  return {{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" + rows}};
}

// Traced through the cases, only a set departure becomes the previous departure; a row with no
// times or only an arrival leaves it unchanged. An arrival alone is still compared with it. In the
// hours-past-24 case, A sorted by stop_sequence puts row 4 (26:00) before row 2 (25:30), so 25:30
// is reported against row 4. Within a row, the pair or order notice comes before the
// previous-departure notice.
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
    // Each notice must also match one of the notice kinds the rule declares.
    for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

// specifiedField names the time that is missing at the trip's first or last stop time.
Expected edge(std::uint64_t row, const char* field, std::uint32_t sequence, const char* trip_id) {
  return {"missing_trip_edge", kError, "missing arrival_time or departure_time at trip edge",
          {{"csvRowNumber", row},
           {"specifiedField", field},
           {"stopSequence", sequence},
           {"tripId", trip_id}}};
}

// Each trip is reported first for its first stop time and then for its last, with trips in order
// of first appearance. A's first is row 3, by stop_sequence, which lacks only a departure; its
// last is row 2, which lacks both times. ONE's single stop time is both first and last, so its two
// notices appear twice. WIN's window exempts its first stop time, and its last has both times.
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

// A warning raised when a row has a time but an empty timepoint.
Expected missing_timepoint(std::uint64_t row, std::uint32_t sequence, const char* trip_id) {
  return {"missing_timepoint_value", kWarning,
          "timepoint is required when arrival_time or departure_time is provided",
          {{"csvRowNumber", row}, {"stopSequence", sequence}, {"tripId", trip_id}}};
}

// One notice for each time missing on a row whose timepoint is 1.
Expected timepoint_without(std::uint64_t row, const char* field, std::uint32_t sequence,
                           const char* trip_id) {
  return {"stop_time_timepoint_without_times", kError,
          "timepoint=1 requires arrival_time and departure_time",
          {{"csvRowNumber", row},
           {"specifiedField", field},
           {"stopSequence", sequence},
           {"tripId", trip_id}}};
}

// Row 4 has an arrival and timepoint 1, so it reports the missing departure but not a missing
// timepoint. Timepoints 0 and 2 never need times. Row 9 shows that an unknown value still counts
// as a given timepoint.
TEST(RuleTimepointTime, TimesAndTimepointsRowByRow) {
  const Members members = {
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,timepoint\n"
       "A,08:00:00,08:00:00,S1,1,1\n"  // row 2: fine
       "A,,,S2,2,1\n"                  // row 3: timepoint 1 without times
       "A,08:10:00,,S3,3,1\n"          // row 4: without its departure
       "A,08:20:00,,S4,4,\n"           // row 5: a time without timepoint
       "A,,,S5,5,\n"                   // row 6: nothing to say
       "A,,,S6,6,0\n"                  // row 7: timepoint 0 without times
       "A,,,S7,7,2\n"                  // row 8: an unknown timepoint takes no part
       "B,,08:30:00,S1,9,2\n"}};       // row 9: a time with an unknown timepoint
  expect_notices(run_rule("timepoint_time", members),
                 {timepoint_without(3, "arrival_time", 2, "A"),
                  timepoint_without(3, "departure_time", 2, "A"),
                  timepoint_without(4, "departure_time", 3, "A"), missing_timepoint(5, 4, "A")});
}

// The second row has no times, so once its timepoint reads as absent nothing applies to it; only
// row 2 fires.
TEST(RuleTimepointTime, TheColumnTestIgnoresCaseButTheRecordsDoNot) {
  const std::string rows =
      "A,08:00:00,08:00:00,S1,1,1\n"
      "A,,,S2,2,1\n";
  // No timepoint column at all: nothing.
  EXPECT_TRUE(run_rule("timepoint_time",
                       {{"stop_times.txt",
                         "trip_id,arrival_time,departure_time,stop_id,stop_sequence,other\n" + rows}})
                  .notices.empty());
  // "TimePoint" passes the column test, yet every record reads it as absent:
  // each stop time with a time lacks its timepoint.
  expect_notices(run_rule("timepoint_time",
                          {{"stop_times.txt",
                            "trip_id,arrival_time,departure_time,stop_id,stop_sequence,TimePoint\n" +
                                rows}}),
                 {missing_timepoint(2, 1, "A")});
}

// A stop time whose window is its trip's only record. Both location fields are always present,
// with an empty string for the one that is not set.
Expected lone_window(std::uint64_t row, const char* group, const char* location,
                     const char* trip_id) {
  return {"missing_stop_times_record", kError,
          "only one stop_times record present for pickup/dropoff window",
          {{"csvRowNumber", row},
           {"locationGroupId", group},
           {"locationId", location},
           {"tripId", trip_id}}};
}

// Trips in these tests are rows of one file, so each row reads trip, stop, group, location,
// sequence, both window ends, pickup_type, drop_off_type.
constexpr const char* kWindowHeader =
    "trip_id,stop_id,location_group_id,location_id,stop_sequence,start_pickup_drop_off_window,"
    "end_pickup_drop_off_window,pickup_type,drop_off_type\n";

// B's drop_off_type of 1 keeps it out even though its pickup_type is 2. C has two records, and D
// has only a start window, so neither is reported. Only A and E meet every condition.
TEST(RuleStopTimesRecord, ALoneWindowStopTimeBookedByPhone) {
  const Members members = {{"stop_times.txt", std::string(kWindowHeader) +
                                                  "A,,,Z1,1,08:00:00,09:00:00,2,2\n"    // row 2
                                                  "B,,G1,,1,08:00:00,09:00:00,2,1\n"    // drop-off 1
                                                  "C,,G1,,1,08:00:00,09:00:00,2,2\n"    // two of C
                                                  "C,,G1,,2,08:00:00,09:00:00,2,2\n"
                                                  "D,,G2,,1,08:00:00,,2,2\n"            // one window
                                                  "E,,G3,,1,08:00:00,09:00:00,2,2\n"}};  // row 7
  expect_notices(run_rule("stop_times_record", members),
                 {lone_window(2, "", "Z1", "A"), lone_window(7, "G3", "", "E")});
}

TEST(RuleStopTimesRecord, NeedsAllFourColumnsAndAFileWithoutErrors) {
  const std::string row = "A,,,Z1,1,08:00:00,09:00:00,2,2\n";
  std::string without_pickup = kWindowHeader;
  // 11 is the length of "pickup_type", so only that column name is replaced; the window columns do
  // not contain the text.
  without_pickup.replace(without_pickup.find("pickup_type"), 11, "other_type");
  EXPECT_TRUE(run_rule("stop_times_record", {{"stop_times.txt", without_pickup + row}}).notices.empty());
  // A column spelled in another case passes the test but is absent in the
  // records, so no pickup_type is 2.
  std::string other_case = kWindowHeader;
  other_case.replace(other_case.find("pickup_type"), 11, "Pickup_Type");
  EXPECT_TRUE(run_rule("stop_times_record", {{"stop_times.txt", other_case + row}}).notices.empty());
  // A row without its required stop_sequence is an error of the file.
  EXPECT_TRUE(run_rule("stop_times_record",
                       {{"stop_times.txt", kWindowHeader + row + "B,S1,,,,,,,\n"}})
                  .notices.empty());
}

}  // namespace
}  // namespace orvel

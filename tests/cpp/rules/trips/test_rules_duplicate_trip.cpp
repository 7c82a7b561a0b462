// Duplicate trips: one notice per group of trips with the same service,
// route, direction, block, shape and stop times.
#include <gtest/gtest.h>

#include "rules/trips/duplicate_trip.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Checks the duplicate_trip rule, which reports each group of trips sharing service, route,
// direction, block, shape and ordered stop times as one warning with the group size and example
// trip ids. duplicates builds that expected warning, and trips_feed puts data rows under fixed
// headers. A table of text feeds runs the rule with the google switch on and off. An in-memory
// feed covers a trip whose trip_id is left at zero.
Expected duplicates(std::uint64_t count, const char* examples) {
  return {"duplicate_trip", kWarning, "Duplicate trips found (same service, route, stop times)",
          {{"tripCount", count}, {"exampleTripIds", examples}}};
}

// Headers come first, so data rows start at row 2; trips fields read route, service, trip_id,
// direction, block, shape, headsign in the case strings below.
Members trips_feed(const std::string& trips, const std::string& stop_times) {
  return {{"trips.txt", "route_id,service_id,trip_id,direction_id,block_id,shape_id,trip_headsign\n" + trips},
          {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" + stop_times}};
}

TEST(RuleDuplicateTrip, SignatureOfServiceRouteAttributesAndStopTimesInFileOrder) {
  struct Case {
    const char* label;
    std::string trips;
    std::string stop_times;
    std::vector<Expected> expected;
  };
  // Both trips stop at S1 then S2, but B's rows come first, so cases using this show example ids
  // sorted rather than in stop_times order.
  const std::string two_stops_b_then_a =
      "B,08:00:00,08:00:00,S1,1\nB,08:10:00,08:10:00,S2,2\n"
      "A,08:00:00,08:00:00,S1,1\nA,08:10:00,08:10:00,S2,2\n";
  // Stop times compare in file order: B's rows reversed break the match, but stop_sequence 10 and
  // 20 against 1 and 2 do not. Seven equal trips give count 7 and the first five ids in byte
  // order, t10 before t2. Notices sort by each group's first id, b1 before m1.
  const std::vector<Case> cases = {
      {"same everything: ids in text order", "R,WK,B,0,K,SH,\nR,WK,A,0,K,SH,\n",
       two_stops_b_then_a, {duplicates(2, "A, B")}},
      {"stop times stored in another order",
       "R,WK,A,,,,\nR,WK,B,,,,\n",
       "A,08:00:00,08:00:00,S1,1\nA,08:10:00,08:10:00,S2,2\n"
       "B,08:10:00,08:10:00,S2,2\nB,08:00:00,08:00:00,S1,1\n",
       {}},
      {"stop_sequence and headsign are not part of it", "R,WK,A,,,,North\nR,WK,B,,,,South\n",
       "A,08:00:00,08:00:00,S1,1\nA,08:10:00,08:10:00,S2,2\n"
       "B,08:00:00,08:00:00,S1,10\nB,08:10:00,08:10:00,S2,20\n",
       {duplicates(2, "A, B")}},
      {"direction absent against 0", "R,WK,A,,,,\nR,WK,B,0,,,\n", two_stops_b_then_a, {}},
      {"a blank block is an absent one", "R,WK,A,,  ,,\nR,WK,B,,,,\n", two_stops_b_then_a,
       {duplicates(2, "A, B")}},
      {"another block, shape, service or route", "R,WK,A,,K1,,\nR,WK,B,,K2,,\nR,WK,C,,,S1,\nR,WK,D,,,S2,\nR,SA,E,,,,\nQ,WK,F,,,,\n",
       "", {}},
      {"an arrival absent against present", "R,WK,A,,,,\nR,WK,B,,,,\n",
       "A,,08:00:00,S1,1\nB,08:00:00,08:00:00,S1,1\n", {}},
      {"trips without stop times", "R,WK,A,,,,\nR,WK,B,,,,\n", "", {duplicates(2, "A, B")}},
      {"seven trips: five examples, byte order", "R,WK,t9,,,,\nR,WK,t10,,,,\nR,WK,t2,,,,\nR,WK,t1,,,,\nR,WK,t8,,,,\nR,WK,t3,,,,\nR,WK,t11,,,,\n",
       "", {duplicates(7, "t1, t10, t11, t2, t3")}},
      {"groups by their first id", "R,WK,z2,,,,\nR,WK,m1,,,,\nR,SA,z1,,,,\nR,SA,b1,,,,\n", "",
       {duplicates(2, "b1, z1"), duplicates(2, "m1, z2")}},
      {"a repeated trip_id is grouped with itself", "R,WK,A,,,,\nR,WK,A,,,,\n", "",
       {duplicates(2, "A, A")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Members members = trips_feed(c.trips, c.stop_times);
    expect_notices(run_rule("duplicate_trip", members, {.google = true}), c.expected);
    // Without the google switch the rule reports nothing, even for these groups.
    EXPECT_TRUE(run_rule("duplicate_trip", members).notices.empty());
  }
}

TEST(RuleDuplicateTrip, EmptyTripIdsHaveTheirStopTimesToo) {
  // Built in memory, where a trip and a stop time without trip_id stand for
  // each other as they would in a loaded feed.
  GtfsFeed feed = new_test_feed();
  const StringId s1 = intern(feed, "S1");
  for (const StringId trip_id : {StringId{0}, intern(feed, "A"), intern(feed, "B")}) {
    Trip t;
    t.trip_id = trip_id;
    add_record(feed.trips, t);
  }
  StopTime st;
  st.stop_id = s1;
  add_record(feed.stop_times, st);  // trip_id 0
  // Only trip_id changes, so A's stop time matches the id-less one field for field; the id-less
  // trip is an empty example id, leading the list as ", A".
  st.trip_id = intern(feed, "A");
  add_record(feed.stop_times, st);
  // The trip without id and A share one stop time at S1; B has none.
  expect_notices(run_rule(rule_by_id("duplicate_trip"), feed, {.google = true}),
                 {duplicates(2, ", A")});
}

}  // namespace
}  // namespace orvel

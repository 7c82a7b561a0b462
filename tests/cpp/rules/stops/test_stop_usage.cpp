// Stops seen from the other tables: unused stops, zones fare rules need,
// transfer distances and stop headsign characters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rules/rule_support.hpp"
#include "rules/stops/stop_usage.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests four rules that judge stops by other tables: unused_stop, stop_zone_id, transfer_distance
// and stop_headsign_format. run_checked runs one rule on text members with optional settings and
// checks every notice against the declared kinds; stop_ids collects one string context field from
// every notice, in order. kServedStation, zone_feed and transfer_feed build the feeds. In these
// tests unused_stop reports nothing under default settings, and stop_headsign_format reports
// nothing without the Google setting.
NoticeContainer run_checked(std::string_view rule, const Members& members,
                            const Settings& settings = {}) {
  NoticeContainer notices = run_rule(rule, members, settings);
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

std::vector<std::string> stop_ids(const NoticeContainer& c, const char* key = "stopId") {
  std::vector<std::string> out;
  // Every notice is expected to carry key as a string value.
  for (const auto& n : c.notices) out.push_back(*n.context().at(key).if_string());
  return out;
}

// ---- unused_stop ------------------------------------------------------------------

const Members kServedStation = {
    {"stops.txt",
     "stop_id,stop_name,location_type,parent_station\n"
     "AREA,Area,1,\n"  // the station's own parent
     "ST,Station,1,AREA\n"
     "P1,Platform,0,ST\n"
     "E1,Entrance,2,ST\n"
     "LONE,Lonely,0,\n"
     "E1,Entrance again,2,ST\n"},
    {"stop_times.txt", "trip_id,stop_sequence,stop_id\nT1,1,P1\n"},
};

// P1 is served, so its parent ST and ST's parent AREA count as used. E1 shares ST as its parent
// but is not served itself, and the repeated E1 row is reported again on its own row 7.
TEST(RuleUnusedStop, ServedStopsAndAllTheirAncestorsAreUsed) {
  const NoticeContainer notices = run_checked("unused_stop", kServedStation, {.thorough = true});
  expect_notices(notices, {{"unused_stop", kWarning, "stop is not used by any trip",
                            {{"csvRowNumber", 5u}, {"stopId", "E1"}, {"stopName", "Entrance"},
                             {"filename", "stops.txt"}},
                            "stops.txt"},
                           {"unused_stop", kWarning, "stop is not used by any trip",
                            {{"csvRowNumber", 6u}, {"stopId", "LONE"}, {"stopName", "Lonely"},
                             {"filename", "stops.txt"}},
                            "stops.txt"},
                           {"unused_stop", kWarning, "stop is not used by any trip",
                            {{"csvRowNumber", 7u}, {"stopId", "E1"},
                             {"stopName", "Entrance again"}, {"filename", "stops.txt"}},
                            "stops.txt"}});
  // The same feed without thorough mode gives no notices.
  EXPECT_TRUE(run_rule("unused_stop", kServedStation).notices.empty());
}

TEST(RuleUnusedStop, WithoutStopTimesEveryStopIsUnusedAndCyclesEnd) {
  // With no stop_times.txt, A and B are both reported in row order; in the cyclic feed A is served
  // and B is used as its parent, the walk from A to B back to A ends, and only C remains.
  EXPECT_EQ(stop_ids(run_checked("unused_stop", {{"stops.txt", "stop_id\nA\nB\n"}},
                                 {.thorough = true})),
            (std::vector<std::string>{"A", "B"}));
  // Parents naming each other: the walk up ends.
  EXPECT_EQ(stop_ids(run_checked("unused_stop",
                                 {{"stops.txt",
                                   "stop_id,parent_station\nA,B\nB,A\nC,\n"},
                                  {"stop_times.txt", "trip_id,stop_sequence,stop_id\nT1,1,A\n"}},
                                 {.thorough = true})),
            std::vector<std::string>{"C"});
}

// ---- stop_zone_id ----------------------------------------------------------------

Members zone_feed(const std::string& fare_rules) {
  // P1 lacks a zone and is on R1, which fare F1 prices by zone. ST, a station, and X1, an unknown
  // type, also lack a zone on R1 but are not reported. P3 is only on route R2, whose fare F2 names
  // no zone.
  Members members = {
      {"stops.txt",
       "stop_id,stop_name,location_type,zone_id\n"
       "P1,Platform,,\n"
       "P2,Zoned,0,Z1\n"
       "ST,Station,1,\n"
       "P3,Other route,0,\n"
       "X1,Odd,9,\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,S,T1\nR1,S,T2\nR2,S,T3\n"},
      {"stop_times.txt",
       "trip_id,stop_sequence,stop_id\n"
       "T1,1,P1\nT1,2,P2\nT1,3,ST\nT2,1,P1\nT3,1,P3\nT1,4,X1\n"},
  };
  // An empty argument leaves fare_rules.txt out of the feed, which is the first of the early
  // exits.
  if (!fare_rules.empty()) members.emplace_back("fare_rules.txt", fare_rules);
  return members;
}

TEST(RuleStopZoneId, StopsServedByRoutesOfZoneBasedFares) {
  const NoticeContainer notices = run_checked(
      "stop_zone_id", zone_feed("fare_id,route_id,contains_id\nF1,R1,Z1\nF2,R2,\n"));
  // Only P1 at row 2 is reported, at info severity.
  expect_notices(notices, {{"stop_without_zone_id", kInfo,
                            "stop is missing zone_id required by fare rules",
                            {{"csvRowNumber", 2u}, {"stopId", "P1"}, {"stopName", "Platform"}}}});
}

TEST(RuleStopZoneId, EarlyExits) {
  // No fare rules, no records, fares that are not zone based, zone fares
  // that name no route.
  for (const std::string& fare_rules :
       {std::string(), std::string("fare_id,route_id,origin_id\n"),
        std::string("fare_id,route_id,origin_id\nF1,R1,\n"),
        std::string("fare_id,route_id,origin_id,destination_id\nF1,,Z1,Z2\n")}) {
    SCOPED_TRACE(fare_rules);
    // Each variant keeps the stops and trips of the positive test, so fare_rules.txt alone decides
    // the silence.
    EXPECT_TRUE(run_checked("stop_zone_id", zone_feed(fare_rules)).notices.empty());
  }
}

// ---- transfer_distance -------------------------------------------------------------

// Stops on one meridian: 0.018 degrees of latitude are about 2 km.
Members transfer_feed(const std::string& transfers_header, const std::string& transfers) {
  // Stops without coordinates take them from ancestors: P1 from ST and BA from ST through P1. N1
  // would need ST three levels up, and NOWHERE names a missing parent, so neither gets a position.
  return {
      {"stops.txt",
       "stop_id,location_type,parent_station,stop_lat,stop_lon\n"
       "A,0,,50.0,10.0\n"
       "NEAR,0,,50.0135,10.0\n"     // about 1.5 km from A
       "MID,0,,50.0225,10.0\n"      // about 2.5 km
       "FAR,0,,50.108,10.0\n"       // about 12 km
       "ST,1,,50.0225,10.0\n"
       "P1,0,ST,,\n"                // the station's coordinates
       "BA,4,P1,,\n"                // the grandparent's
       "N1,3,BA,,\n"                // three levels up is too far
       "NOWHERE,0,GONE,,\n"},
      {"transfers.txt", transfers_header + transfers},
  };
}

TEST(RuleTransferDistance, DistanceClassesAndParentLocations) {
  const std::string header = "from_stop_id,to_stop_id,transfer_type\n";
  // Seven rows give three notices. NEAR at about 1.5 km is under both limits. N1, NOWHERE and the
  // empty to_stop_id have no position. BA takes ST's point, which is MID's.
  const NoticeContainer notices = run_checked(
      "transfer_distance", transfer_feed(header,
                                         "A,NEAR,0\n"
                                         "A,MID,0\n"
                                         "FAR,A,0\n"
                                         "A,BA,0\n"
                                         "A,N1,0\n"
                                         "A,NOWHERE,0\n"
                                         "A,,0\n"));
  ASSERT_EQ(notices.notices.size(), 3u);
  // Distances come from the rule's own haversine helper, so distanceKm can be compared exactly;
  // the bounds then confirm which class each falls in.
  const double mid_km = rules::haversine_distance_m(50.0, 10.0, 50.0225, 10.0) / 1000.0;
  const double far_km = rules::haversine_distance_m(50.108, 10.0, 50.0, 10.0) / 1000.0;
  ASSERT_GT(mid_km, 2.0);
  ASSERT_LT(mid_km, 10.0);
  ASSERT_GT(far_km, 10.0);
  // MID between 2 and 10 km gets the info notice; FAR above 10 km gets only the warning, not the 2
  // km notice as well.
  expect_notices(notices, {{"transfer_distance_above_2_km", kInfo,
                            "transfer distance is larger than 2 km",
                            {{"csvRowNumber", 3u}, {"fromStopId", "A"}, {"toStopId", "MID"},
                             {"distanceKm", mid_km}}},
                           {"transfer_distance_too_large", kWarning,
                            "transfer distance is larger than 10 km",
                            {{"csvRowNumber", 4u}, {"fromStopId", "FAR"}, {"toStopId", "A"},
                             {"distanceKm", far_km}}},
                           {"transfer_distance_above_2_km", kInfo,
                            "transfer distance is larger than 2 km",
                            {{"csvRowNumber", 5u}, {"fromStopId", "A"}, {"toStopId", "BA"},
                             {"distanceKm", mid_km}}}});
}

TEST(RuleTransferDistance, BothColumnsMustBeInTheHeader) {
  // Without to_stop_id in the header the rule reports nothing.
  EXPECT_TRUE(
      run_checked("transfer_distance", transfer_feed("from_stop_id,transfer_type\n", "A,0\n"))
          .notices.empty());
  // Capitals pass the header test, but the records then hold neither stop.
  EXPECT_TRUE(run_checked("transfer_distance",
                          transfer_feed("FROM_STOP_ID,TO_STOP_ID,transfer_type\n", "A,MID,0\n"))
                  .notices.empty());
}

// ---- stop_headsign_format -----------------------------------------------------------

TEST(RuleStopHeadsignFormat, OneLocatedNoticePerStopTimeWithGoogleRules) {
  // Row 3 differs from row 2 only by a space for the underscore, and row 4's accented letter
  // passes, so the underscore is reported while that letter is not. The empty headsign at row 6
  // gives nothing.
  const Members members = {
      {"stop_times.txt",
       "trip_id,stop_sequence,stop_id,stop_headsign\n"
       "T1,1,S1,Downtown_Express\n"
       "T1,2,S1,Downtown Express\n"
       "T1,3,S1,Caf\xC3\xA9\n"
       "T1,4,S1,\"  50% off! = *$\\\\ \"\n"
       "T1,5,S1,\n"}};
  // Without the Google setting the same values give no notices.
  EXPECT_TRUE(run_rule("stop_headsign_format", members).notices.empty());
  // The message quotes the headsign as trimmed: row 5 loses the leading and trailing blanks inside
  // its quotes.
  expect_notices(run_checked("stop_headsign_format", members, {.google = true}),
                 {{"stop_headsign_invalid_char", kWarning,
                   "Stop headsign contains invalid characters: Downtown_Express",
                   {{"filename", "stop_times.txt"}, {"csvRowNumber", 2u},
                    {"fieldName", "stop_headsign"}},
                   "stop_times.txt", 2u, "stop_headsign"},
                  {"stop_headsign_invalid_char", kWarning,
                   "Stop headsign contains invalid characters: 50% off! = *$\\\\",
                   {{"filename", "stop_times.txt"}, {"csvRowNumber", 5u},
                    {"fieldName", "stop_headsign"}},
                   "stop_times.txt", 5u, "stop_headsign"}});
}

}  // namespace
}  // namespace orvel

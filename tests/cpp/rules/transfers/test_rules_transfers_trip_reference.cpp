// Transfer sides against their trips: the route of the trip, and a stop (or a
// station's child stop) the trip serves.
#include <gtest/gtest.h>

#include "rules/transfers/transfers_trip_reference.hpp"
#include "transfer_test_feeds.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// expectedRouteId is the route of the trip named on that side, and routeId is the route the
// transfer gives. Field names are built from the side, for example "from" gives from_route_id and
// from_trip_id.
Expected route_mismatch(std::uint64_t row, const char* expected, const char* side,
                        const char* route, const char* trip) {
  const std::string s(side);
  return {"transfer_with_invalid_trip_and_route",
          kError,
          "transfer route_id does not match trip route_id",
          {{"csvRowNumber", row},
           {"expectedRouteId", expected},
           {"routeFieldName", s + "_route_id"},
           {"routeId", route},
           {"tripFieldName", s + "_trip_id"},
           {"tripId", trip}}};
}

// The side prefix builds both field names, so "to" gives to_stop_id and to_trip_id.
Expected not_served(std::uint64_t row, const char* side, const char* stop, const char* trip) {
  const std::string s(side);
  return {"transfer_with_invalid_trip_and_stop",
          kError,
          "transfer stop_id is not included in trip stop_times",
          {{"csvRowNumber", row},
           {"stopFieldName", s + "_stop_id"},
           {"stopId", stop},
           {"tripFieldName", s + "_trip_id"},
           {"tripId", trip}}};
}

TEST(RuleTransfersTripReference, RoutesAndServedStops) {
  struct Case {
    const char* label;
    const char* transfer;  // from_stop,to_stop,from_route,to_route,from_trip,to_trip,type,time
    std::vector<Expected> expected;
  };
  // A station counts as served only through a child: T1 serves ST's child P1, and that is enough.
  // T4 serves ST itself, and T2 serves only P3 and S1, so both report ST. Entrances, nodes,
  // boarding areas, unknown types, unknown stops and unknown trips are skipped. T4's blank route
  // becomes an expected route of "".
  const std::vector<Case> cases = {
      {"matching route and served stop", "P1,,R1,,T1,,,", {}},
      {"route of another trip", "S1,,R2,,T1,,,", {route_mismatch(2, "R1", "from", "R2", "T1")}},
      {"no trip: nothing compared", "S9,P2,R2,R1,,,,", {}},
      {"unknown trip: its side is done", "S1,P2,R1,R9,T1,T9,,", {}},
      {"stop the trip does not serve", ",P2,,,,T1,,", {not_served(2, "to", "P2", "T1")}},
      {"station served through a child", "ST,,,,T1,,,", {}},
      {"station served only by itself", "ST,,,,T4,,,", {not_served(2, "from", "ST", "T4")}},
      {"station of T2's stops", "ST,,,,T2,,,", {not_served(2, "from", "ST", "T2")}},
      {"entrance, node, boarding area, unknown type: not this rule's", "E,N,,,T1,T2,,", {}},
      {"boarding area and unknown type", "B,U,,,T1,T2,,", {}},
      {"stop not in stops.txt", "S9,,,,T1,,,", {}},
      {"trip without stop times", "S1,,,,T3,,,", {not_served(2, "from", "S1", "T3")}},
      {"trip with a blank route", ",,R1,,T4,,,", {route_mismatch(2, "", "from", "R1", "T4")}},
      {"both sides, both checks",
       "P2,P1,R2,R1,T1,T2,0,",
       {route_mismatch(2, "R1", "from", "R2", "T1"), not_served(2, "from", "P2", "T1"),
        route_mismatch(2, "R2", "to", "R1", "T2"), not_served(2, "to", "P1", "T2")}},
  };
  // Each case is a single transfer line, so every expected notice is on row 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NoticeContainer notices =
        run_rule("transfers_trip_reference", transfer_network(std::string(c.transfer) + "\n"));
    expect_notices(notices, c.expected);
    for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

TEST(RuleTransfersTripReference, StationWithoutChildrenIsNotTested) {
  // LONE is appended to stops.txt as a station that no stop names as parent.
  Members members = transfer_network("LONE,,,,T1,,,\n");
  members[1].second += "LONE,Lone station,52.5,13.4,1,\n";
  // Unlike ST with T4, a station with no children is not checked at all, so no notice comes even
  // though T1 never stops there.
  EXPECT_TRUE(run_rule("transfers_trip_reference", members).notices.empty());
}

TEST(RuleTransfersTripReference, EveryStopIsUnservedWithoutStopTimes) {
  Members members = transfer_network("S1,P1,,,T1,T2,,\n");
  // members[4] is stop_times.txt. Keeping only its header leaves every trip with no stop times, so
  // each side's stop is reported as not served.
  members[4].second = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  expect_notices(run_rule("transfers_trip_reference", members),
                 {not_served(2, "from", "S1", "T1"), not_served(2, "to", "P1", "T2")});
}

TEST(RuleTransfersTripReference, ChildrenWithABlankIdAreNoCandidates) {
  // Records built in memory: station ST whose only child has the empty id,
  // and a trip whose stop time names the empty stop id.
  GtfsFeed feed = new_test_feed();
  const StringId st = intern(feed, "ST");
  const StringId trip_id = intern(feed, "T1");
  Stop station;
  station.stop_id = st;
  station.location_type = LocationType::Station;
  add_record(feed.stops, station);
  Stop child;
  // The only child of ST has id 0, and the trip's stop time also names id 0.
  child.stop_id = 0;
  child.parent_station = st;
  add_record(feed.stops, child);
  Trip trip;
  trip.trip_id = trip_id;
  add_record(feed.trips, trip);
  StopTime stop_time;
  stop_time.trip_id = trip_id;
  stop_time.stop_id = 0;
  add_record(feed.stop_times, stop_time);
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer t;
  t.from_stop_id = st;
  t.from_trip_id = trip_id;
  add_record(transfers, t);
  // No notice is expected. The empty-id child is not a candidate for ST, so ST is handled like a
  // station without children, and the stop time naming id 0 does not count toward it.
  EXPECT_TRUE(run_rule(TransfersTripReferenceValidator{}, feed).notices.empty());
}

}  // namespace
}  // namespace orvel

// In-seat transfers: route modes, trip ids, stations and trip edges.
#include <gtest/gtest.h>

#include "rules/transfers/transfers_in_seat_transfer_type.hpp"
#include "transfer_test_feeds.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

Expected mode_change(std::uint64_t row, const char* from, const char* to, JsonValue from_type,
                     JsonValue to_type) {
  return {"inconsistent_route_type_for_in_seat_transfer",
          kWarning,
          "an in-seat transfer connects routes with different modes",
          {{"csvRowNumber", row},
           {"fromRouteId", from},
           {"toRouteId", to},
           {"fromRouteType", std::move(from_type)},
           {"toRouteType", std::move(to_type)}}};
}

// Routes by type: BUS (3), BUS2 (3), TRAM (0), TROLLEY (11), MONO (12),
// EXT (700), ODD (99), and TWICE, first a bus, then an extended type, then a
// tram, then an unknown type.
Members route_modes(const std::string& transfers) {
  Members members = transfer_network(transfers);
  members[2].second =
      "route_id,agency_id,route_short_name,route_type\n"
      "BUS,A1,1,3\nBUS2,A1,2,3\nTRAM,A1,3,0\nTROLLEY,A1,4,11\nMONO,A1,5,12\nEXT,A1,6,700\n"
      "ODD,A1,7,99\nTWICE,A1,8,3\nTWICE,A1,9,700\nTWICE,A1,10,0\nTWICE,A1,11,99\n";
  return members;
}

TEST(RuleInconsistentRouteTypeForInSeatTransfer, BasicModesOfBothRoutes) {
  const NoticeContainer notices = run_rule(
      "inconsistent_route_type_for_in_seat_transfer",
      route_modes(",,BUS,TRAM,,,4,\n"     // bus to tram
                  ",,BUS,BUS2,,,4,\n"     // two buses
                  ",,BUS,TRAM,,,5,\n"     // not InSeat
                  ",,BUS,TROLLEY,,,4,\n"  // 3 and 11 differ
                  ",,EXT,TRAM,,,4,\n"     // extended: not compared
                  ",,TRAM,ODD,,,4,\n"     // unknown type: not compared
                  ",,TRAM,R9,,,4,\n"      // no such route
                  ",,,TRAM,,,4,\n"        // no from route
                  ",,MONO,TWICE,,,4,\n"   // the last basic type of TWICE is 0
                  ",,TRAM,TWICE,,,4,\n"));
  expect_notices(notices, {mode_change(2, "BUS", "TRAM", 3u, 0u),
                           mode_change(5, "BUS", "TROLLEY", 3u, 11u),
                           mode_change(10, "MONO", "TWICE", 12u, 0u)});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleInconsistentRouteTypeForInSeatTransfer, APresentBlankRouteIdIsLookedUp) {
  // Only records built in memory: a route with the empty id and a transfer
  // naming the empty id.
  GtfsFeed feed = new_test_feed();
  Route blank;
  blank.route_id = 0;
  blank.route_type = classify_route_type(2);
  add_record(feed.routes, blank);
  Route bus;
  bus.route_id = intern(feed, "BUS");
  bus.route_type = classify_route_type(3);
  add_record(feed.routes, bus);
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer t;
  t.transfer_type = TransferType::InSeat;
  t.from_route_id = StringId{0};
  t.to_route_id = bus.route_id;
  add_record(transfers, t);
  expect_notices(run_rule(InconsistentRouteTypeForInSeatTransferValidator{}, feed),
                 {mode_change(2, "", "BUS", 2u, 3u)});
}

Expected missing_trip(std::uint64_t row, const char* field) {
  return {"missing_required_field",
          kError,
          "required field is missing",
          {{"csvRowNumber", row}, {"fieldName", field}, {"filename", "transfers.txt"}}};
}

Expected station(std::uint64_t row, const char* stop, const char* field) {
  return {"transfer_with_invalid_stop_location_type",
          kError,
          "in-seat transfers cannot reference stations",
          {{"csvRowNumber", row},
           {"locationTypeName", "STATION"},
           {"locationTypeValue", 1u},
           {"stopId", stop},
           {"stopIdFieldName", field}}};
}

Expected mid_trip(std::uint64_t row, const char* side, const char* stop, const char* trip) {
  const std::string s(side);
  return {"transfer_with_suspicious_mid_trip_in_seat",
          kWarning,
          "in-seat transfer stop is not at expected trip edge",
          {{"csvRowNumber", row},
           {"stopId", stop},
           {"stopIdFieldName", s + "_stop_id"},
           {"tripId", trip},
           {"tripIdFieldName", s + "_trip_id"}}};
}

TEST(RuleTransfersInSeatTransferType, SidesOfInSeatTransfers) {
  // T1 serves S1, P1, P3 in stop_sequence order; T2 serves P3, S1.
  struct Case {
    const char* label;
    const char* transfer;  // from_stop,to_stop,from_route,to_route,from_trip,to_trip,type,time
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"at both trip edges", "P3,P3,,,T1,T2,4,", {}},
      {"from stop before the trip's end", "P1,P3,,,T1,T2,5,", {mid_trip(2, "from", "P1", "T1")}},
      {"to stop after the trip's start", "P3,S1,,,T1,T2,4,", {mid_trip(2, "to", "S1", "T2")}},
      {"stops the trips do not serve", "P2,P1,,,T1,T2,4,", {}},
      {"no trips", ",,,,,,4,", {missing_trip(2, "from_trip_id"), missing_trip(2, "to_trip_id")}},
      {"not in-seat", ",,,,,,1,", {}},
      {"no type", ",,,,,,,", {}},
      {"station, with and without a trip",
       "ST,ST,,,T4,,4,",
       {station(2, "ST", "from_stop_id"), missing_trip(2, "to_trip_id"),
        station(2, "ST", "to_stop_id")}},
      {"unknown stop: only the missing trip", "S9,X,,,,T2,4,", {missing_trip(2, "from_trip_id")}},
      {"trip without stop times", "S1,P3,,,T3,T2,4,", {}},
      {"unknown trip", "S1,P3,,,T9,T2,4,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NoticeContainer notices = run_rule("transfers_in_seat_transfer_type",
                                             transfer_network(std::string(c.transfer) + "\n"));
    expect_notices(notices, c.expected);
    for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

TEST(RuleTransfersInSeatTransferType, StationAtATripsEdgeAndInTheMiddle) {
  // T4 serves only ST: the station notice, and ST is at both edges. A
  // station stop time in the middle of a trip gives both notices.
  Members members = transfer_network("ST,ST,,,T4,T4,4,\nST,P3,,,T5,T2,4,\n");
  members[3].second += "R1,WK,T5\n";
  members[4].second +=
      "T5,11:00:00,11:00:00,ST,1\nT5,11:10:00,11:10:00,S1,2\n";
  expect_notices(run_rule("transfers_in_seat_transfer_type", members),
                 {station(2, "ST", "from_stop_id"), station(2, "ST", "to_stop_id"),
                  station(3, "ST", "from_stop_id"), mid_trip(3, "from", "ST", "T5")});
}

TEST(RuleInSeatTransfers, SilentWithoutTransfers) {
  Members members = transfer_network("");
  members.pop_back();
  for (const char* rule :
       {"inconsistent_route_type_for_in_seat_transfer", "transfers_in_seat_transfer_type"}) {
    EXPECT_TRUE(run_rule(rule, members).notices.empty()) << rule;
  }
}

}  // namespace
}  // namespace orvel

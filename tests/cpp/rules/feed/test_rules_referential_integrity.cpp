// Foreign references between tables.
#include <gtest/gtest.h>

#include "rules/feed/referential_integrity.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Builds the notice expected for one dangling reference: error severity, the message "missing
// referenced id " followed by the value, and a context map holding both file/field pairs. The row
// goes into the context as csvRowNumber and is also passed again as the last Expected field, with
// std::nullopt before it.
Expected fk(const char* child_file, const char* child_field, const char* parent_file,
            const char* parent_field, const char* value, std::uint64_t row) {
  return {"foreign_key_violation",
          kError,
          std::string("missing referenced id ") + value,
          {{"childFieldName", child_field},
           {"childFilename", child_file},
           {"csvRowNumber", row},
           {"fieldValue", value},
           {"parentFieldName", parent_field},
           {"parentFilename", parent_file}},
          std::nullopt,
          row};
}

// stops S1 (zone Z1), trip T1 of route R1, agency A1.
GtfsFeed small_feed() {
  // Each table holds one record whose ids resolve: trip T1 names route R1, R1 names agency A1, and
  // stop S1 carries zone Z1. Tests that append to a table therefore start at the second record,
  // which is row 3.
  GtfsFeed feed = new_test_feed();
  Agency agency;
  agency.agency_id = intern(feed, "A1");
  add_record(feed.agency, agency);
  Stop stop;
  stop.stop_id = intern(feed, "S1");
  stop.zone_id = intern(feed, "Z1");
  add_record(feed.stops, stop);
  Route route;
  route.route_id = intern(feed, "R1");
  route.agency_id = intern(feed, "A1");
  add_record(feed.routes, route);
  Trip trip;
  trip.route_id = intern(feed, "R1");
  trip.trip_id = intern(feed, "T1");
  add_record(feed.trips, trip);
  return feed;
}

// Only trip_id and stop_id are set; every other StopTime field keeps its default.
StopTime stop_time(GtfsFeed& feed, const char* trip, const char* stop) {
  StopTime st;
  st.trip_id = intern(feed, trip);
  st.stop_id = intern(feed, stop);
  return st;
}

// Notices come out grouped by child table (stop_times.txt before trips.txt) and, within a record,
// in column order (trip_id before stop_id). The valid first stop time and the blank stop id
// produce nothing.
TEST(RuleReferentialIntegrity, DanglingIdsInRecordThenColumnOrder) {
  GtfsFeed feed = small_feed();
  add_record(feed.stop_times, stop_time(feed, "T1", "S1"));
  // The explicit row 14 is stored on the record, so both dangling ids in it report row 14 instead
  // of the index-derived row 3.
  add_record(feed.stop_times, stop_time(feed, "T9", "S9"), 14);
  // Without a stored row number a record is row index + 2.
  feed.stop_times.records.push_back(stop_time(feed, "T1", "  "));
  // This is record index 3 with no stored row, so its row is 3 + 2 = 5. Only T8 is reported
  // because S1 exists.
  feed.stop_times.records.push_back(stop_time(feed, "T8", "S1"));
  Trip trip;
  trip.route_id = intern(feed, " R1 ");  // trimmed by interning: matches R1
  trip.trip_id = intern(feed, "T2");
  trip.shape_id = intern(feed, "SH1");  // shapes.txt absent: reported
  // T2 is the second trip, index 1, so the shape_id notice carries row 3. Its route_id resolves
  // and is not reported.
  add_record(feed.trips, trip);
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed),
                 {fk("stop_times.txt", "trip_id", "trips.txt", "trip_id", "T9", 14),
                  fk("stop_times.txt", "stop_id", "stops.txt", "stop_id", "S9", 14),
                  fk("stop_times.txt", "trip_id", "trips.txt", "trip_id", "T8", 5),
                  fk("trips.txt", "shape_id", "shapes.txt", "shape_id", "SH1", 3)});
}

// With stops.txt absent, stop_times.stop_id is still checked and reported. The transfer's
// from_stop_id S5 and the fare rule's origin zone Z7, which also point into stops.txt, give no
// notice.
TEST(RuleReferentialIntegrity, AbsentStopsChecksOnlyStopTimesStopId) {
  GtfsFeed feed = small_feed();
  // The stop records are emptied and the file is also marked Absent, so S1 from small_feed no
  // longer resolves.
  feed.stops = {};
  feed.file_status.set(FeedFile::Stops, TableLoadStatus::Absent);
  add_record(feed.stop_times, stop_time(feed, "T1", "S1"));
  // present marks the file as loaded and returns its table, which add_record then fills. Without
  // it, fare_rules.txt would count as absent.
  auto& fare_rules = present(feed, feed.fare_rules, FeedFile::FareRules);
  FareRule rule;
  rule.fare_id = intern(feed, "F1");
  rule.origin_id = intern(feed, "Z7");
  add_record(fare_rules, rule);
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer transfer;
  transfer.from_stop_id = intern(feed, "S5");
  add_record(transfers, transfer);
  // fare_attributes.txt is absent, so the fare_id is reported; zones are not.
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed),
                 {fk("stop_times.txt", "stop_id", "stops.txt", "stop_id", "S1", 2),
                  fk("fare_rules.txt", "fare_id", "fare_attributes.txt", "fare_id", "F1", 2)});
}

// HasErrors on stops.txt suppresses every check that targets it. Neither the dangling stop_times
// stop S9 nor the dangling parent_station NOPE on stop S2 is reported.
TEST(RuleReferentialIntegrity, StopsWithErrorsSilenceEveryStopReference) {
  GtfsFeed feed = small_feed();
  feed.file_status.set(FeedFile::Stops, TableLoadStatus::HasErrors);
  add_record(feed.stop_times, stop_time(feed, "T1", "S9"));
  Stop child;
  child.stop_id = intern(feed, "S2");
  child.parent_station = intern(feed, "NOPE");
  add_record(feed.stops, child);
  EXPECT_TRUE(run_rule(ReferentialIntegrityValidator{}, feed).notices.empty());
}

// While levels.txt is absent, stops.level_id is not checked. Once it is marked present but left
// empty, L1 on the second stop (row 3) is reported.
TEST(RuleReferentialIntegrity, LevelsOnlyWhenPresent) {
  GtfsFeed feed = small_feed();
  Stop stop;
  stop.stop_id = intern(feed, "S2");
  stop.level_id = intern(feed, "L1");
  add_record(feed.stops, stop);
  EXPECT_TRUE(run_rule(ReferentialIntegrityValidator{}, feed).notices.empty());
  present(feed, feed.levels, FeedFile::Levels);
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed),
                 {fk("stops.txt", "level_id", "levels.txt", "level_id", "L1", 3)});
}

// When no fare_leg_rules record has a leg_group_id, the leg-group columns are not checked. The
// first run shows that with fare_leg_rules.txt absent, the transfer rule's leg group G1 is
// reported, row 2.
TEST(RuleReferentialIntegrity, LegGroupCondition) {
  GtfsFeed feed = small_feed();
  auto& transfer_rules = present(feed, feed.fare_transfer_rules, FeedFile::FareTransferRules);
  FareTransferRule rule;
  rule.from_leg_group_id = intern(feed, "G1");
  rule.fare_product_id = intern(feed, "P1");
  add_record(transfer_rules, rule);
  // fare_leg_rules.txt absent: the leg group is reported (and the product,
  // fare_products.txt being absent too).
  expect_notices(
      run_rule(ReferentialIntegrityValidator{}, feed),
      {fk("fare_transfer_rules.txt", "from_leg_group_id", "fare_leg_rules.txt", "leg_group_id",
          "G1", 2),
       fk("fare_transfer_rules.txt", "fare_product_id", "fare_products.txt", "fare_product_id",
          "P1", 2)});
  // One leg rule without leg_group_id: no leg-group check anywhere, and the
  // leg rules' own references go unchecked.
  auto& leg_rules = present(feed, feed.fare_leg_rules, FeedFile::FareLegRules);
  // This leg rule's fare_product_id P2 dangles too, since fare_products.txt is absent, yet it is
  // not expected in the notices below.
  FareLegRule leg;
  leg.fare_product_id = intern(feed, "P2");
  add_record(leg_rules, leg);
  // Only the transfer rule's product P1 remains; G1 and the leg rule's P2 are both dropped.
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed),
                 {fk("fare_transfer_rules.txt", "fare_product_id", "fare_products.txt",
                     "fare_product_id", "P1", 2)});
}

// route_networks.network_id is looked up in networks.txt together with the network_id values of
// routes.txt. The check is skipped while no route carries a network_id.
TEST(RuleReferentialIntegrity, RouteNetworksNetworkIdAgainstTheUnionAndSkippedWhenEmpty) {
  GtfsFeed feed = small_feed();
  auto& route_networks = present(feed, feed.route_networks, FeedFile::RouteNetworks);
  RouteNetwork rn;
  rn.route_id = intern(feed, "R1");
  rn.network_id = intern(feed, "N9");
  add_record(route_networks, rn);
  // No route has a network_id yet, so N9 goes unchecked even though networks.txt is absent.
  EXPECT_TRUE(run_rule(ReferentialIntegrityValidator{}, feed).notices.empty());
  // Giving route R1 the network N1 turns the check on. N9 is then missing from both sources.
  feed.routes.records[0].network_id = intern(feed, "N1");
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed),
                 {fk("route_networks.txt", "network_id", "networks.txt", "network_id", "N9", 2)});
  feed.routes.records[0].network_id = intern(feed, "N9");  // found in routes.txt alone
  EXPECT_TRUE(run_rule(ReferentialIntegrityValidator{}, feed).notices.empty());
}

// Only from_area_id is set among the checked columns; the network ids N1 and N2 are not among the
// join-rule columns checked.
TEST(RuleReferentialIntegrity, FareLegJoinRuleAreasOnlyInThoroughMode) {
  GtfsFeed feed = small_feed();
  auto& join = present(feed, feed.fare_leg_join_rules, FeedFile::FareLegJoinRules);
  FareLegJoinRule rule;
  rule.from_network_id = intern(feed, "N1");
  rule.to_network_id = intern(feed, "N2");
  rule.from_area_id = intern(feed, "AR1");
  add_record(join, rule);
  EXPECT_TRUE(run_rule(ReferentialIntegrityValidator{}, feed).notices.empty());
  // Thorough mode adds the area check: AR1 on the first join rule is reported at row 2.
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed, {.thorough = true}),
                 {fk("fare_leg_join_rules.txt", "from_area_id", "areas.txt", "area_id", "AR1", 2)});
}

// Resetting the agency's id leaves no agency_id to match. The route's A1 then dangles at row 2
// even though an agency record exists.
TEST(RuleReferentialIntegrity, AgenciesWithoutIdLeaveEveryRouteAgencyDangling) {
  GtfsFeed feed = small_feed();
  feed.agency.records[0].agency_id.reset();
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed),
                 {fk("routes.txt", "agency_id", "agency.txt", "agency_id", "A1", 2)});
}

// Every one of the rule's checks, in visiting order: one record per child
// table whose checked columns all name nothing, against parents that are
// empty or absent (levels.txt present and empty, thorough mode on, and a
// route network id so that route_networks.txt network_id is checked).
TEST(RuleReferentialIntegrity, EveryCheckInChildTableThenColumnOrder) {
  // One row of the checks table: a child file and column, and the parent file and column they must
  // resolve against.
  struct Check {
    const char* child_file;
    const char* child_field;
    const char* parent_file;
    const char* parent_field;
  };
  // The order of this list is the order in which notices are expected, so a new check must be
  // inserted at its visiting position, not appended.
  const std::vector<Check> checks = {
      {"stop_times.txt", "trip_id", "trips.txt", "trip_id"},
      {"stop_times.txt", "stop_id", "stops.txt", "stop_id"},
      {"stop_times.txt", "location_group_id", "location_groups.txt", "location_group_id"},
      {"stop_times.txt", "pickup_booking_rule_id", "booking_rules.txt", "booking_rule_id"},
      {"stop_times.txt", "drop_off_booking_rule_id", "booking_rules.txt", "booking_rule_id"},
      {"trips.txt", "route_id", "routes.txt", "route_id"},
      {"trips.txt", "shape_id", "shapes.txt", "shape_id"},
      {"routes.txt", "agency_id", "agency.txt", "agency_id"},
      {"stops.txt", "parent_station", "stops.txt", "stop_id"},
      {"stops.txt", "level_id", "levels.txt", "level_id"},
      {"fare_products.txt", "fare_media_id", "fare_media.txt", "fare_media_id"},
      {"fare_products.txt", "rider_category_id", "rider_categories.txt", "rider_category_id"},
      {"fare_leg_rules.txt", "fare_product_id", "fare_products.txt", "fare_product_id"},
      {"fare_leg_rules.txt", "from_area_id", "areas.txt", "area_id"},
      {"fare_leg_rules.txt", "to_area_id", "areas.txt", "area_id"},
      {"fare_leg_rules.txt", "from_timeframe_group_id", "timeframes.txt", "timeframe_group_id"},
      {"fare_leg_rules.txt", "to_timeframe_group_id", "timeframes.txt", "timeframe_group_id"},
      {"fare_transfer_rules.txt", "from_leg_group_id", "fare_leg_rules.txt", "leg_group_id"},
      {"fare_transfer_rules.txt", "to_leg_group_id", "fare_leg_rules.txt", "leg_group_id"},
      {"fare_transfer_rules.txt", "fare_product_id", "fare_products.txt", "fare_product_id"},
      {"stop_areas.txt", "area_id", "areas.txt", "area_id"},
      {"stop_areas.txt", "stop_id", "stops.txt", "stop_id"},
      {"fare_leg_join_rules.txt", "from_stop_id", "stops.txt", "stop_id"},
      {"fare_leg_join_rules.txt", "to_stop_id", "stops.txt", "stop_id"},
      {"fare_leg_join_rules.txt", "from_area_id", "areas.txt", "area_id"},
      {"fare_leg_join_rules.txt", "to_area_id", "areas.txt", "area_id"},
      {"route_networks.txt", "route_id", "routes.txt", "route_id"},
      {"route_networks.txt", "network_id", "networks.txt", "network_id"},
      {"location_group_stops.txt", "location_group_id", "location_groups.txt", "location_group_id"},
      {"location_group_stops.txt", "stop_id", "stops.txt", "stop_id"},
      {"transfers.txt", "from_stop_id", "stops.txt", "stop_id"},
      {"transfers.txt", "to_stop_id", "stops.txt", "stop_id"},
      {"transfers.txt", "from_route_id", "routes.txt", "route_id"},
      {"transfers.txt", "to_route_id", "routes.txt", "route_id"},
      {"transfers.txt", "from_trip_id", "trips.txt", "trip_id"},
      {"transfers.txt", "to_trip_id", "trips.txt", "trip_id"},
      {"fare_rules.txt", "fare_id", "fare_attributes.txt", "fare_id"},
      {"fare_rules.txt", "route_id", "routes.txt", "route_id"},
      {"fare_rules.txt", "origin_id", "stops.txt", "zone_id"},
      {"fare_rules.txt", "destination_id", "stops.txt", "zone_id"},
      {"fare_rules.txt", "contains_id", "stops.txt", "zone_id"},
      {"fare_attributes.txt", "agency_id", "agency.txt", "agency_id"},
      {"frequencies.txt", "trip_id", "trips.txt", "trip_id"},
      {"pathways.txt", "from_stop_id", "stops.txt", "stop_id"},
      {"pathways.txt", "to_stop_id", "stops.txt", "stop_id"},
      {"attributions.txt", "agency_id", "agency.txt", "agency_id"},
      {"attributions.txt", "route_id", "routes.txt", "route_id"},
      {"attributions.txt", "trip_id", "trips.txt", "trip_id"},
  };
  // Pins the number of checks. Dropping or duplicating an entry fails here instead of showing up
  // as a shifted notice.
  ASSERT_EQ(checks.size(), 48u);

  // A bare feed is used instead of small_feed, so no parent table holds an id that any child value
  // could match.
  GtfsFeed feed = new_test_feed();
  // The value of a child column names its own place, e.g. "trips.shape_id".
  const auto text = [](std::string_view file, std::string_view column) {
    return std::string(file.substr(0, file.find('.'))) + "." + std::string(column);
  };
  // Interns that text into this feed. feed is captured by reference, so the ids belong to the feed
  // being built.
  const auto v = [&](std::string_view file, std::string_view column) {
    return intern(feed, text(file, column));
  };
  StopTime st;
  st.trip_id = v("stop_times.txt", "trip_id");
  st.stop_id = v("stop_times.txt", "stop_id");
  // These three columns are set through mutable_extra() rather than as direct StopTime fields.
  st.mutable_extra().location_group_id = v("stop_times.txt", "location_group_id");
  st.mutable_extra().pickup_booking_rule_id = v("stop_times.txt", "pickup_booking_rule_id");
  st.mutable_extra().drop_off_booking_rule_id = v("stop_times.txt", "drop_off_booking_rule_id");
  add_record(feed.stop_times, st);
  Trip trip;
  // Own ids such as "own trip" fill the parent's key so the record is complete. No child value
  // equals them, so every reference still dangles.
  trip.trip_id = intern(feed, "own trip");
  trip.route_id = v("trips.txt", "route_id");
  trip.shape_id = v("trips.txt", "shape_id");
  add_record(feed.trips, trip);
  Route route;
  route.route_id = intern(feed, "own route");
  route.agency_id = v("routes.txt", "agency_id");
  // A non-empty route network_id is what enables the route_networks.network_id check, as shown by
  // the earlier test.
  route.network_id = intern(feed, "own network");
  add_record(feed.routes, route);
  Stop stop;
  stop.stop_id = intern(feed, "own stop");
  stop.parent_station = v("stops.txt", "parent_station");
  stop.level_id = v("stops.txt", "level_id");
  add_record(feed.stops, stop);
  // levels.txt is present but empty, which enables the stops.level_id check without giving it
  // anything to match.
  present(feed, feed.levels, FeedFile::Levels);
  FareProduct product;
  product.fare_product_id = intern(feed, "own product");
  product.fare_media_id = v("fare_products.txt", "fare_media_id");
  product.rider_category_id = v("fare_products.txt", "rider_category_id");
  add_record(present(feed, feed.fare_products, FeedFile::FareProducts), product);
  FareLegRule leg;
  // A leg_group_id here enables the leg-group checks on fare_transfer_rules.txt. Per
  // LegGroupCondition, it also turns on the checks of this leg rule's own columns.
  leg.leg_group_id = intern(feed, "own leg group");
  leg.fare_product_id = v("fare_leg_rules.txt", "fare_product_id");
  leg.from_area_id = v("fare_leg_rules.txt", "from_area_id");
  leg.to_area_id = v("fare_leg_rules.txt", "to_area_id");
  leg.from_timeframe_group_id = v("fare_leg_rules.txt", "from_timeframe_group_id");
  leg.to_timeframe_group_id = v("fare_leg_rules.txt", "to_timeframe_group_id");
  add_record(present(feed, feed.fare_leg_rules, FeedFile::FareLegRules), leg);
  FareTransferRule transfer_rule;
  transfer_rule.from_leg_group_id = v("fare_transfer_rules.txt", "from_leg_group_id");
  transfer_rule.to_leg_group_id = v("fare_transfer_rules.txt", "to_leg_group_id");
  transfer_rule.fare_product_id = v("fare_transfer_rules.txt", "fare_product_id");
  add_record(present(feed, feed.fare_transfer_rules, FeedFile::FareTransferRules), transfer_rule);
  StopArea stop_area;
  stop_area.area_id = v("stop_areas.txt", "area_id");
  stop_area.stop_id = v("stop_areas.txt", "stop_id");
  add_record(present(feed, feed.stop_areas, FeedFile::StopAreas), stop_area);
  FareLegJoinRule join;
  // The network ids are set but are not in the checks list, so they produce no expected notice.
  join.from_network_id = intern(feed, "N1");
  join.to_network_id = intern(feed, "N2");
  join.from_stop_id = v("fare_leg_join_rules.txt", "from_stop_id");
  join.to_stop_id = v("fare_leg_join_rules.txt", "to_stop_id");
  join.from_area_id = v("fare_leg_join_rules.txt", "from_area_id");
  join.to_area_id = v("fare_leg_join_rules.txt", "to_area_id");
  add_record(present(feed, feed.fare_leg_join_rules, FeedFile::FareLegJoinRules), join);
  RouteNetwork route_network;
  route_network.route_id = v("route_networks.txt", "route_id");
  route_network.network_id = v("route_networks.txt", "network_id");
  add_record(present(feed, feed.route_networks, FeedFile::RouteNetworks), route_network);
  LocationGroupStop group_stop;
  group_stop.location_group_id = v("location_group_stops.txt", "location_group_id");
  group_stop.stop_id = v("location_group_stops.txt", "stop_id");
  add_record(present(feed, feed.location_group_stops, FeedFile::LocationGroupStops), group_stop);
  Transfer transfer;
  transfer.from_stop_id = v("transfers.txt", "from_stop_id");
  transfer.to_stop_id = v("transfers.txt", "to_stop_id");
  transfer.from_route_id = v("transfers.txt", "from_route_id");
  transfer.to_route_id = v("transfers.txt", "to_route_id");
  transfer.from_trip_id = v("transfers.txt", "from_trip_id");
  transfer.to_trip_id = v("transfers.txt", "to_trip_id");
  add_record(present(feed, feed.transfers, FeedFile::Transfers), transfer);
  FareRule fare_rule;
  fare_rule.fare_id = v("fare_rules.txt", "fare_id");
  fare_rule.route_id = v("fare_rules.txt", "route_id");
  // stops.txt is present here, unlike in AbsentStopsChecksOnlyStopTimesStopId, so the zone columns
  // are checked against stops.zone_id. The lone stop has no zone.
  fare_rule.origin_id = v("fare_rules.txt", "origin_id");
  fare_rule.destination_id = v("fare_rules.txt", "destination_id");
  fare_rule.contains_id = v("fare_rules.txt", "contains_id");
  add_record(present(feed, feed.fare_rules, FeedFile::FareRules), fare_rule);
  FareAttribute fare;
  fare.fare_id = intern(feed, "own fare");
  fare.agency_id = v("fare_attributes.txt", "agency_id");
  add_record(present(feed, feed.fare_attributes, FeedFile::FareAttributes), fare);
  Frequency frequency;
  frequency.trip_id = v("frequencies.txt", "trip_id");
  add_record(present(feed, feed.frequencies, FeedFile::Frequencies), frequency);
  Pathway pathway;
  pathway.pathway_id = intern(feed, "own pathway");
  pathway.from_stop_id = v("pathways.txt", "from_stop_id");
  pathway.to_stop_id = v("pathways.txt", "to_stop_id");
  add_record(present(feed, feed.pathways, FeedFile::Pathways), pathway);
  Attribution attribution;
  attribution.agency_id = v("attributions.txt", "agency_id");
  attribution.route_id = v("attributions.txt", "route_id");
  attribution.trip_id = v("attributions.txt", "trip_id");
  add_record(present(feed, feed.attributions, FeedFile::Attributions), attribution);

  std::vector<Expected> expected;
  // Each child table holds exactly one record at index 0, so every expected notice carries row 2
  // and the self-naming value.
  for (const Check& c : checks) {
    expected.push_back(fk(c.child_file, c.child_field, c.parent_file, c.parent_field,
                          text(c.child_file, c.child_field).c_str(), 2));
  }
  // Thorough mode is required for the two fare_leg_join_rules area checks in the list.
  expect_notices(run_rule(ReferentialIntegrityValidator{}, feed, {.thorough = true}), expected);
}

}  // namespace
}  // namespace orvel

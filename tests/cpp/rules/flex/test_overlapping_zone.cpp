// Overlapping flexible zones within one trip.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <string>
#include <vector>

#include "rules/flex/overlapping_zone.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

constexpr const char* kHeader =
    "trip_id,stop_sequence,stop_id,location_group_id,location_id,pickup_type,drop_off_type,"
    "start_pickup_drop_off_window,end_pickup_drop_off_window\n";

// Z1 and Z2 overlap; Z3 only touches Z1; Z4 has a point geometry and so no
// box.
const std::string kLocations = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "id": "Z1", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}},
  {"type": "Feature", "id": "Z2", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[10.5, 50.5], [12, 50.5], [12, 52], [10.5, 52], [10.5, 50.5]]]}},
  {"type": "Feature", "id": "Z3", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[11, 50], [12, 50], [12, 51], [11, 51], [11, 50]]]}},
  {"type": "Feature", "id": "Z4", "properties": {}, "geometry": {"type": "Point",
   "coordinates": [10.5, 50.5]}}
]})";

NoticeContainer run_zones(const std::string& rows, bool with_locations = true,
                          bool thorough = true) {
  Members members = {{"stop_times.txt", kHeader + rows}};
  if (with_locations) members.emplace_back("locations.geojson", kLocations);
  NoticeContainer notices =
      run_rule("overlapping_pickup_drop_off_zone", members, {.thorough = thorough});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

TEST(RuleOverlappingPickupDropOffZone, PairTests) {
  struct Case {
    std::string a;  // stop_id,group,location,pickup,drop_off,start,end
    std::string b;
    bool finding;
  };
  const std::vector<Case> cases = {
      {",,Z1,2,,08:00:00,10:00:00", ",,Z1,2,,09:00:00,11:00:00", true},
      // Windows that only touch do not overlap.
      {",,Z1,2,,08:00:00,09:00:00", ",,Z1,2,,09:00:00,10:00:00", false},
      {",,Z1,2,,08:00:00,10:00:00", ",,Z1,2,,07:00:00,08:00:01", true},
      // Same arrangement: equal pickup types or equal drop-off types, absent
      // equal to absent.
      {",,Z1,2,,08:00:00,10:00:00", ",,Z1,3,,09:00:00,11:00:00", true},
      {",,Z1,2,1,08:00:00,10:00:00", ",,Z1,3,2,09:00:00,11:00:00", false},
      {",,Z1,2,1,08:00:00,10:00:00", ",,Z1,3,1,09:00:00,11:00:00", true},
      // An unrecognised type on either side, or a missing window, takes the
      // stop time out.
      {",,Z1,5,,08:00:00,10:00:00", ",,Z1,5,,09:00:00,11:00:00", false},
      {",,Z1,2,,08:00:00,10:00:00", ",,Z1,2,7,09:00:00,11:00:00", false},
      {",,Z1,2,,08:00:00,", ",,Z1,2,,09:00:00,11:00:00", false},
      // Zones: same group, overlapping boxes, but not touching boxes, boxes
      // missing or stops.
      {",G1,,2,,08:00:00,10:00:00", ",G1,,2,,09:00:00,11:00:00", true},
      {",G1,,2,,08:00:00,10:00:00", ",G2,,2,,09:00:00,11:00:00", false},
      {",,Z1,2,,08:00:00,10:00:00", ",,Z2,2,,09:00:00,11:00:00", true},
      {",,Z1,2,,08:00:00,10:00:00", ",,Z3,2,,09:00:00,11:00:00", false},
      {",,Z1,2,,08:00:00,10:00:00", ",,Z4,2,,09:00:00,11:00:00", false},
      {",,Z1,2,,08:00:00,10:00:00", ",,Z9,2,,09:00:00,11:00:00", false},
      {"S1,,,2,,08:00:00,10:00:00", "S1,,,2,,09:00:00,11:00:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const NoticeContainer notices = run_zones("T1,1," + c.a + "\nT1,2," + c.b + "\n");
    EXPECT_EQ(notices.notices.size(), c.finding ? 1u : 0u);
  }
}

TEST(RuleOverlappingPickupDropOffZone, BoxesOnlyWhenTheZonesFileWasLoaded) {
  EXPECT_TRUE(run_zones("T1,1,,,Z1,2,,08:00:00,10:00:00\nT1,2,,,Z2,2,,09:00:00,11:00:00\n",
                        /*with_locations=*/false)
                  .notices.empty());
  EXPECT_EQ(run_zones("T1,1,,,Z1,2,,08:00:00,10:00:00\nT1,2,,,Z1,2,,09:00:00,11:00:00\n",
                      /*with_locations=*/false)
                .notices.size(),
            1u);
}

TEST(RuleOverlappingPickupDropOffZone, NoticeShape) {
  // A pair that matched on the group still shows a location_id where set.
  const NoticeContainer notices =
      run_zones("T1,4,,G1,,2,,08:00:00,10:00:00\nT1,7,,G1,Z3,2,,09:00:00,25:00:00\n");
  expect_notices(notices,
                 {{"overlapping_zone_and_pickup_drop_off_window", kError,
                   "overlapping pickup/drop-off windows and zones for the same trip",
                   {{"endPickupDropOffWindow1", "10:00:00"},
                    {"endPickupDropOffWindow2", "25:00:00"},
                    {"locationId1", "G1"},
                    {"locationId2", "Z3"},
                    {"startPickupDropOffWindow1", "08:00:00"},
                    {"startPickupDropOffWindow2", "09:00:00"},
                    {"stopSequence1", 4u},
                    {"stopSequence2", 7u},
                    {"tripId", "T1"}}}});
}

TEST(RuleOverlappingPickupDropOffZone, NothingOutsideThoroughMode) {
  EXPECT_TRUE(run_zones("T1,1,,,Z1,2,,08:00:00,10:00:00\nT1,2,,,Z1,2,,09:00:00,11:00:00\n",
                        true, /*thorough=*/false)
                  .notices.empty());
}

// "trip:seq1-seq2" of each notice.
std::vector<std::string> pairs(const NoticeContainer& notices) {
  std::vector<std::string> out;
  for (const ValidationNotice& n : notices.notices) {
    out.push_back(*n.context().at("tripId").if_string() + ":" +
                  std::to_string(*n.context().at("stopSequence1").if_unsigned()) + "-" +
                  std::to_string(*n.context().at("stopSequence2").if_unsigned()));
  }
  return out;
}

std::string fmt_trip(int t) {
  std::string trip = "X";
  trip += std::to_string(t);
  return trip;
}

TEST(RuleOverlappingPickupDropOffZone, TripsByFirstAppearancePairsInRecordOrderOnAnyPool) {
  // T2 appears first. T1's records are out of stop_sequence order, and its
  // first record has no window: the trip still comes where its first record
  // stands. Three mutually overlapping stop times give three pairs.
  std::string rows =
      "T2,1,,,Z1,2,,08:00:00,10:00:00\n"
      "T1,1,S1,,,,,,\n"
      "T1,9,,,Z1,2,,08:00:00,10:00:00\n"
      "T3,1,,,Z2,2,,08:00:00,10:00:00\n"
      "T1,5,,,Z1,2,,09:00:00,11:00:00\n"
      "T2,2,,,Z1,2,,09:00:00,11:00:00\n"
      "T1,3,,,Z2,2,,09:30:00,09:45:00\n"
      "T3,2,,,Z2,2,,09:00:00,11:00:00\n";
  // Many more trips, so that the pool has work to split.
  for (int t = 0; t < 300; ++t) {
    const std::string trip = fmt_trip(t);
    rows += trip + ",1,,,Z1,2,,08:00:00,10:00:00\n" + trip + ",2,,,Z2,2,,09:00:00,11:00:00\n";
  }
  const Members members = {{"stop_times.txt", kHeader + rows}, {"locations.geojson", kLocations}};
  const TextFeed loaded = load_text_feed(members, {.thorough = true});
  const auto run_on = [&](int threads) {
    NoticeContainer notices;
    tbb::task_arena(threads).execute([&] {
      notices = run_rule(rule_by_id("overlapping_pickup_drop_off_zone"), loaded.feed,
                         {.thorough = true});
    });
    return notices;
  };
  const NoticeContainer one = run_on(1);
  std::vector<std::string> expected = {"T2:1-2", "T1:9-5", "T1:9-3", "T1:5-3", "T3:1-2"};
  for (int t = 0; t < 300; ++t) expected.push_back(fmt_trip(t) + ":1-2");
  EXPECT_EQ(pairs(one), expected);
  for (const int threads : {2, 8, 32}) EXPECT_EQ(run_on(threads).notices, one.notices) << threads;
}

}  // namespace
}  // namespace orvel

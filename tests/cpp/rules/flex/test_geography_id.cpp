// Geography identifiers of stop times and the locations.geojson zones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/flex/geography_id.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Runs the named rule on text members and checks that every notice matches a declared kind.
NoticeContainer run_checked(std::string_view rule, const Members& members,
                            const Settings& settings = {}) {
  NoticeContainer notices = run_rule(rule, members, settings);
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// Each test row gives trip, sequence, stop, group, location, and the two window columns.
constexpr const char* kStopTimesHeader =
    "trip_id,stop_sequence,stop_id,location_group_id,location_id,start_pickup_drop_off_window,"
    "end_pickup_drop_off_window\n";

// Three features share one unit square. S1 and G1 reuse the stop and group ids that the uniqueness
// test expects at feature indexes 1 and 2.
const std::string kZones = R"({"type": "FeatureCollection", "features": [
  {"type": "Feature", "id": "Z1", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}},
  {"type": "Feature", "id": "S1", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}},
  {"type": "Feature", "id": "G1", "properties": {}, "geometry": {"type": "Polygon",
   "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}}
]})";

// ---- stop_times_geography_id_presence --------------------------------------------

TEST(RuleStopTimesGeographyIdPresence, ExactlyOneIdentifierPerStopTime) {
  // The rows are csvRowNumber 2 to 8. Row 5 has no identifier. Rows 6 and 7 have more than one,
  // and an unused identifier is reported as an empty string. Row 8's location_id holds only
  // blanks.
  const NoticeContainer notices = run_checked(
      "stop_times_geography_id_presence",
      {{"stop_times.txt", std::string(kStopTimesHeader) +
                              "T1,1,S1,,,,\n"
                              "T1,2,,G1,,,\n"
                              "T1,3,,,Z1,,\n"
                              "T1,4,,,,,\n"
                              "T1,5,S1,,Z1,,\n"
                              "T1,6,S1,G1,Z1,,\n"
                              "T1,7,,,\"  \",,\n"}});
  expect_notices(
      notices,
      {{"missing_required_field", kError,
        "stop_times requires one of stop_id, location_group_id, or location_id",
        {{"csvRowNumber", 5u}, {"fieldName", "stop_id"}, {"filename", "stop_times.txt"}}},
       {"forbidden_geography_id", kError,
        "stop_times must define only one of stop_id, location_group_id, or location_id",
        {{"csvRowNumber", 6u}, {"locationGroupId", ""}, {"locationId", "Z1"}, {"stopId", "S1"}}},
       {"forbidden_geography_id", kError,
        "stop_times must define only one of stop_id, location_group_id, or location_id",
        {{"csvRowNumber", 7u}, {"locationGroupId", "G1"}, {"locationId", "Z1"}, {"stopId", "S1"}}},
       // A location_id of blanks is absent.
       {"missing_required_field", kError,
        "stop_times requires one of stop_id, location_group_id, or location_id",
        {{"csvRowNumber", 8u}, {"fieldName", "stop_id"}, {"filename", "stop_times.txt"}}}});
  // The "missing_required_field" of this rule has no location.
  EXPECT_FALSE(notices.notices[0].file().has_value());
  // There is no row location either, even though the context carries csvRowNumber.
  EXPECT_FALSE(notices.notices[0].csv_row_number().has_value());
}

TEST(RuleStopTimesGeographyIdPresence, NeedsOneOfTheColumns) {
  // Neither stop_id, location_group_id nor location_id is a column, so the rule checks nothing.
  EXPECT_TRUE(run_checked("stop_times_geography_id_presence",
                          {{"stop_times.txt", "trip_id,stop_sequence\nT1,1\n"}})
                  .notices.empty());
  // A column in capitals passes the header test but reads as absent.
  EXPECT_EQ(codes(run_checked("stop_times_geography_id_presence",
                              {{"stop_times.txt", "trip_id,stop_sequence,STOP_ID\nT1,1,S1\n"}})),
            std::vector<std::string>{"missing_required_field"});
}

// ---- locations_geojson_presence and locations_geojson_notices -----------------------

TEST(RuleLocationsGeojsonPresence, OnceInThoroughModeWhenLocationIdsNeedTheFile) {
  // Two rows use location ids, but only one missing-file notice is expected. Its last member is
  // the file the notice is attached to.
  const Members members = {{"stop_times.txt", std::string(kStopTimesHeader) +
                                                  "T1,1,,,Z1,,\nT1,2,,,Z2,,\n"}};
  // The notice comes from the shared builder of "missing_required_file".
  expect_notices(run_rule("locations_geojson_presence", members, {.thorough = true}),
                 {{"missing_required_file", kError, "missing required GTFS file",
                   {{"filename", "locations.geojson"}}, "locations.geojson"}});
  // Outside thorough mode the same feed gives no notice.
  EXPECT_TRUE(run_rule("locations_geojson_presence", members).notices.empty());

  Members with_file = members;
  with_file.emplace_back("locations.geojson", "not json");
  // A present locations.geojson satisfies the rule even when it is not valid JSON.
  EXPECT_TRUE(run_rule("locations_geojson_presence", with_file, {.thorough = true}).notices.empty());
  // Stop times that use only stop_id never need the zones file.
  EXPECT_TRUE(run_rule("locations_geojson_presence",
                       {{"stop_times.txt", std::string(kStopTimesHeader) + "T1,1,S1,,,,\n"}},
                       {.thorough = true})
                  .notices.empty());
}

TEST(RuleLocationsGeojsonNotices, TheStoredNoticesUnchangedAndInOrder) {
  // Two features share id A, and loading leaves two notices stored with the zones.
  const std::string zones = R"({"type": "FeatureCollection", "name": "x", "features": [
    {"type": "Feature", "id": "A", "properties": {}, "geometry": {"type": "Polygon",
     "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}},
    {"type": "Feature", "id": "A", "properties": {}, "geometry": {"type": "Polygon",
     "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 51], [10, 50]]]}}]})";
  const TextFeed loaded = load_text_feed({{"locations.geojson", zones}});
  ASSERT_TRUE(loaded.feed.locations.has_value());
  const std::vector<ValidationNotice>& stored = loaded.feed.locations->notices;
  ASSERT_EQ(stored.size(), 2u);
  const NoticeContainer notices = run_rule(rule_by_id("locations_geojson_notices"), loaded.feed);
  // The rule passes the stored notices on exactly as they were, in the same order.
  EXPECT_EQ(notices.notices, stored);
  // Without locations.geojson there is nothing stored and nothing to report.
  EXPECT_TRUE(run_rule("locations_geojson_notices", {}).notices.empty());
}

// ---- location_id_foreign_key ---------------------------------------------------------

TEST(RuleLocationIdForeignKey, EveryLocationIdNamesAZone) {
  // Z1 exists and Z9 does not, so only row 3 is reported. The stop_id row at row 4 is not checked.
  // The notice has no file and carries row 3.
  const Members members = {
      {"stop_times.txt", std::string(kStopTimesHeader) + "T1,1,,,Z1,,\nT1,2,,,Z9,,\nT1,3,S1,,,,\n"},
      {"locations.geojson", kZones}};
  // The notice comes from the shared builder of "foreign_key_violation".
  expect_notices(run_rule("location_id_foreign_key", members),
                 {{"foreign_key_violation", kError, "missing referenced id Z9",
                   {{"childFieldName", "location_id"}, {"childFilename", "stop_times.txt"},
                    {"csvRowNumber", 3u}, {"fieldValue", "Z9"}, {"parentFieldName", "id"},
                    {"parentFilename", "locations.geojson"}},
                   std::nullopt, 3u}});
  // Without the file every location_id is reported.
  EXPECT_EQ(run_rule("location_id_foreign_key", {members[0]}).notices.size(), 2u);
}

TEST(RuleLocationIdForeignKey, SilentForAnUnusableZonesFileOrBrokenStopTimes) {
  const Members stop_times = {
      {"stop_times.txt", std::string(kStopTimesHeader) + "T1,1,,,Z1,,\n"}};
  Members malformed = stop_times;
  malformed.emplace_back("locations.geojson", "{\"type\": ");
  // A zones file that fails to parse makes the rule report nothing, not every location_id.
  EXPECT_TRUE(run_rule("location_id_foreign_key", malformed).notices.empty());
  // A file without a top-level "type" is unusable only in thorough mode,
  // where its missing type is noticed; otherwise it holds no zones.
  Members untyped = stop_times;
  untyped.emplace_back("locations.geojson", "{\"features\": []}");
  // In thorough mode the untyped file is unusable, so the rule stays silent.
  EXPECT_TRUE(run_rule("location_id_foreign_key", untyped, {.thorough = true}).notices.empty());
  // In default mode the file holds no zones, so Z1 is reported.
  EXPECT_EQ(run_rule("location_id_foreign_key", untyped).notices.size(), 1u);
}

TEST(RuleLocationIdForeignKey, AnErrorInStopTimesSilencesOnlyTheRulesThatAskForIt) {
  // A negative distance is an error of stop_times.txt; the record stays.
  const Members members = {
      {"stops.txt", "stop_id,stop_name\nS1,Unserved\n"},
      {"stop_times.txt",
       "trip_id,stop_sequence,stop_id,location_id,shape_dist_traveled\n"
       "T1,1,,Z1,-1\n"
       "T1,2,S9,Z1,\n"}};
  // The -1 distance on row 2 marks stop_times.txt HasErrors. Row 3, which names both S9 and Z1, is
  // still loaded.
  const TextFeed loaded = load_text_feed(members);
  ASSERT_EQ(loaded.feed.file_status.find(FeedFile::StopTimes), TableLoadStatus::HasErrors);
  EXPECT_TRUE(run_rule(rule_by_id("location_id_foreign_key"), loaded.feed).notices.empty());
  EXPECT_TRUE(run_rule(rule_by_id("location_has_stop_times"), loaded.feed).notices.empty());
  // The presence rule still runs, and reports row 3 for naming two identifiers.
  EXPECT_EQ(codes(run_rule(rule_by_id("stop_times_geography_id_presence"), loaded.feed)),
            std::vector<std::string>{"forbidden_geography_id"});
}

// ---- location_has_stop_times ---------------------------------------------------------

TEST(RuleLocationHasStopTimes, DirectUseAgainstServiceThroughGroups) {
  // ST is a station, E1 an entrance, and X1 has an unknown type 9. ST and X1 have stop times, so
  // they are errors reported at their first stop-time row. E1 has none and is not reported. P2
  // counts as served through group G1. P4 belongs only to G2, which no stop time uses. P3 is never
  // used.
  const Members members = {
      {"stops.txt",
       "stop_id,stop_name,location_type\n"
       "ST,Station,1\n"
       "P1,Platform 1,\n"
       "P2,Grouped,0\n"
       "P3,Unserved,0\n"
       "E1,Entrance,2\n"
       "X1,Odd,9\n"
       "P4,In an unused group,\n"},
      {"stop_times.txt", std::string(kStopTimesHeader) +
                             "T1,1,P1,,,,\n"
                             "T1,2,ST,,,,\n"
                             "T1,3,,G1,,,\n"
                             "T1,4,ST,,,,\n"
                             "T1,5,X1,,,,\n"},
      {"location_group_stops.txt",
       "location_group_id,stop_id\nG1,P2\nG1,E1\nG2,P4\n"},
  };
  expect_notices(
      run_checked("location_has_stop_times", members),
      {{"location_with_unexpected_stop_time", kError, "non-stop location has stop_times entries",
        {{"csvRowNumber", 2u}, {"stopId", "ST"}, {"stopName", "Station"},
         {"stopTimeCsvRowNumber", 3u}}},
       {"stop_without_stop_time", kWarning, "stop has no stop_times entries",
        {{"csvRowNumber", 5u}, {"stopId", "P3"}, {"stopName", "Unserved"}}},
       {"location_with_unexpected_stop_time", kError, "non-stop location has stop_times entries",
        {{"csvRowNumber", 7u}, {"stopId", "X1"}, {"stopName", "Odd"},
         {"stopTimeCsvRowNumber", 6u}}},
       {"stop_without_stop_time", kWarning, "stop has no stop_times entries",
        {{"csvRowNumber", 8u}, {"stopId", "P4"}, {"stopName", "In an unused group"}}}});
  // Without the group file, the grouped platform is not served either.
  EXPECT_EQ(run_checked("location_has_stop_times", {members[0], members[1]}).notices.size(), 5u);
}

TEST(RuleLocationHasStopTimes, SilentWhenAnyOfItsFilesHasErrors) {
  // P1 is unserved, since the only stop time names S9. That gives the single notice the broken
  // variants must silence.
  const Members good = {{"stops.txt", "stop_id,stop_name\nP1,Platform\n"},
                        {"stop_times.txt", std::string(kStopTimesHeader) + "T1,1,S9,,,,\n"}};
  ASSERT_EQ(run_rule("location_has_stop_times", good).notices.size(), 1u);
  // Each variant breaks one file: a latitude of 95, a negative distance, or an empty stop_id in a
  // group.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"stops.txt", "stop_id,stop_name,stop_lat\nP1,Platform,95\n"},
           {"stop_times.txt", "trip_id,stop_sequence,stop_id,shape_dist_traveled\nT1,1,S9,-1\n"},
           {"location_group_stops.txt", "location_group_id,stop_id\nG1,\n"}}) {
    SCOPED_TRACE(name);
    Members broken = good;
    bool replaced = false;
    for (auto& member : broken) {
      if (member.first == name) {
        member.second = content;
        replaced = true;
      }
    }
    // location_group_stops.txt is not in the good feed, so that variant adds it.
    if (!replaced) broken.emplace_back(name, content);
    EXPECT_TRUE(run_rule("location_has_stop_times", broken).notices.empty());
  }
}

// ---- unique_geography_id ------------------------------------------------------------

TEST(RuleUniqueGeographyId, IdsSharedByKindsInFirstMetOrder) {
  // Each notice pairs a stop row (A), a location_group_stops row (B) and a feature index, with
  // "<no value>" where the id is absent. S1 is reported for stops row 3 and feature 1. Its
  // duplicate stop row and its entry in location_groups.txt are not counted. Ids are reported in
  // the order first met: S1, then G2, then G1. A and Z1 belong to one kind only.
  const Members members = {
      {"stops.txt", "stop_id,stop_name\nA,Only a stop\nS1,Stop and zone\nG2,Stop and group\n"
                    "S1,Again\n"},
      {"location_group_stops.txt",
       "location_group_id,stop_id\nG1,A\nG2,A\nG1,S1\nG2,S1\n"},
      {"location_groups.txt", "location_group_id\nS1\n"},
      {"locations.geojson", kZones},
  };
  expect_notices(
      run_checked("unique_geography_id", members),
      {{"duplicate_geography_id", kError, "geography id 'S1' is duplicated across multiple files",
        {{"csvRowNumberA", 3u}, {"csvRowNumberB", "<no value>"}, {"featureIndex", 1u},
         {"geographyId", "S1"}}},
       {"duplicate_geography_id", kError, "geography id 'G2' is duplicated across multiple files",
        {{"csvRowNumberA", 4u}, {"csvRowNumberB", 3u}, {"featureIndex", "<no value>"},
         {"geographyId", "G2"}}},
       {"duplicate_geography_id", kError, "geography id 'G1' is duplicated across multiple files",
        {{"csvRowNumberA", "<no value>"}, {"csvRowNumberB", 2u}, {"featureIndex", 2u},
         {"geographyId", "G1"}}}});
  // Zones of an unusable file take no part.
  Members unusable = members;
  // A top-level array is not a usable zones file, so only G2's stop-and-group clash remains.
  unusable.back().second = "[]";
  EXPECT_EQ(codes(run_checked("unique_geography_id", unusable)),
            std::vector<std::string>{"duplicate_geography_id"});
}

}  // namespace
}  // namespace orvel

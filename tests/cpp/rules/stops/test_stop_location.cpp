// Stop coordinates and the required stop fields, on feeds written as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/stops/stop_location.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests stop_lat_lon and stops_basic on small stops.txt texts and on feeds built in memory,
// checking each notice's code, severity, message and context fields. expect_declared checks every
// notice against the declared notice kinds before the exact comparisons. The cases cover points
// near the origin or a pole, a stop missing one coordinate, stop_lat_lon staying silent once
// stops.txt loaded with errors while stops_basic still runs, and which location types need a name
// and coordinates.
void expect_declared(const NoticeContainer& notices) {
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleStopLatLon, ChecksEveryStopWithBothCoordinates) {
  // Only S2 and S4 are reported, at rows 3 and 5 counting the header as row 1; S1 is ordinary and
  // S3, lacking stop_lon, is not checked.
  const NoticeContainer notices = run_rule(
      "stop_lat_lon", {{"stops.txt",
                        "stop_id,stop_name,stop_lat,stop_lon\n"
                        "S1,Fine,52.5,13.4\n"
                        "S2,Origin,0.5,-0.5\n"
                        "S3,No longitude,0.5,\n"
                        "S4,Pole,-89.0,10\n"}});
  expect_declared(notices);
  expect_notices(notices,
                 {{"point_near_origin", kError, "point near origin",
                   {{"csvRowNumber", 3u}, {"entityId", "S2"}, {"featureIndex", "<no value>"},
                    {"filename", "stops.txt"}, {"latFieldName", "stop_lat"},
                    {"latFieldValue", 0.5}, {"lonFieldName", "stop_lon"},
                    {"lonFieldValue", -0.5}}},
                  {"point_near_pole", kError, "point near pole",
                   {{"csvRowNumber", 5u}, {"entityId", "S4"}, {"featureIndex", "<no value>"},
                    {"filename", "stops.txt"}, {"latFieldName", "stop_lat"},
                    {"latFieldValue", -89.0}, {"lonFieldName", "stop_lon"},
                    {"lonFieldValue", 10.0}}}});
}

TEST(RuleStopLatLon, AnEmptyStopIdIsStillTheEntity) {
  // A loaded feed with an empty stop_id has errors in stops.txt; only a feed
  // built in memory reaches the rule with one.
  GtfsFeed feed = new_test_feed();
  // A default Stop leaves stop_id empty; the point 1.0, -1.0 yields exactly one notice, and its
  // entityId is the empty string.
  Stop stop;
  stop.stop_lat = 1.0;
  stop.stop_lon = -1.0;
  add_record(feed.stops, stop);
  const NoticeContainer notices = run_rule(rule_by_id("stop_lat_lon"), feed);
  ASSERT_EQ(notices.notices.size(), 1u);
  EXPECT_EQ(notices.notices[0].context().at("entityId"), JsonValue(""));
}

TEST(RuleStopLatLon, SilentAfterALoadErrorInStopsWhileStopsBasicStillRuns) {
  // The loader reports the latitude out of range as an error of stops.txt.
  const Members members = {{"stops.txt",
                            "stop_id,stop_name,stop_lat,stop_lon\n"
                            "S1,Far north,95,13.4\n"
                            "S2,,0.5,0.5\n"}};
  const TextFeed loaded = load_text_feed(members);
  // Latitude 95 is out of range, so the loader marks stops.txt as having errors; that status is
  // what silences stop_lat_lon below.
  ASSERT_TRUE(loaded.feed.file_status.find(FeedFile::Stops) == TableLoadStatus::HasErrors);
  EXPECT_TRUE(run_rule(rule_by_id("stop_lat_lon"), loaded.feed).notices.empty());
  // stops_basic runs despite the load status and reports S2's empty name; both rows keep their
  // coordinates, so no stop_without_location appears.
  EXPECT_EQ(codes(run_rule(rule_by_id("stops_basic"), loaded.feed)),
            std::vector<std::string>{"missing_stop_name"});
}

TEST(RuleStopsBasic, NameAndCoordinatesByLocationType) {
  struct Case {
    // The CSV tail appended after "S1,"; an empty location_type column is read as a plain stop.
    std::string row;  // location_type,stop_name,stop_lat,stop_lon
    std::vector<std::string> codes;
    // Expected locationType context of every notice in the case, left empty where no notice is
    // expected.
    std::string type_name;
  };
  // A quoted name of blanks and a tab counts as missing; a station needs both a name and
  // coordinates, an entrance only coordinates, and one coordinate alone is not enough.
  const std::vector<Case> cases = {
      {",Main,1,2", {}, ""},
      {",,1,2", {"missing_stop_name"}, "STOP"},
      {"0,\"  \t \",1,2", {"missing_stop_name"}, "STOP"},
      {"0,Main,1,", {"stop_without_location"}, "STOP"},
      {"1,,,", {"missing_stop_name", "stop_without_location"}, "STATION"},
      {"2,Gate,,2", {"stop_without_location"}, "ENTRANCE"},
      // Generic nodes, boarding areas and unrecognised types need neither.
      {"3,,,", {}, ""},
      {"4,,,", {}, ""},
      {"7,,,", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const NoticeContainer notices = run_rule(
        "stops_basic",
        {{"stops.txt", "stop_id,location_type,stop_name,stop_lat,stop_lon\nS1," + c.row + "\n"}});
    expect_declared(notices);
    EXPECT_EQ(codes(notices), c.codes);
    for (const ValidationNotice& n : notices.notices) {
      EXPECT_EQ(n.context().at("locationType"), JsonValue(c.type_name));
    }
  }
}

TEST(RuleStopsBasic, DescriptionRepeatingTheNameIgnoringAsciiCaseOnly) {
  struct Case {
    std::string name;
    std::string desc;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"Main St", "MAIN ST", true},
      {"Main St", "Main Street", false},
      // Fields are trimmed when read, so trailing blanks make no difference.
      {"Main St", "\"Main St  \"", true},
      // Only A-Z are folded: an accented capital is another letter.
      {"\xC3\x89glise", "\xC3\xA9glise", false},
      {"\xC3\x89GLISE", "\xC3\x89glise", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.desc);
    const NoticeContainer notices =
        run_rule("stops_basic", {{"stops.txt", "stop_id,location_type,stop_name,stop_desc\nS1,3," +
                                                   c.name + "," + c.desc + "\n"}});
    // location_type 3 needs neither a name nor coordinates, so any notice here can only come from
    // the name and description comparison.
    EXPECT_EQ(notices.notices.size(), c.reported ? 1u : 0u);
  }
}

TEST(RuleStopsBasic, NoticeShapesAndTheOrderWithinOneStop) {
  // Notices follow row order, and within one stop the name, then the coordinates, then the
  // description, as the ST row shows.
  const NoticeContainer loaded =
      run_rule("stops_basic", {{"stops.txt",
                                "stop_id,location_type,stop_name,stop_desc,stop_lat,stop_lon\n"
                                "ST,1,,,,\n"
                                "P1,,Platform,PLATFORM,,\n"}});
  expect_declared(loaded);
  expect_notices(
      loaded,
      {{"missing_stop_name", kError, "stop_name is required for stop locations",
        {{"csvRowNumber", 2u}, {"locationType", "STATION"}, {"stopId", "ST"}}},
       {"stop_without_location", kError, "stop_lat and stop_lon are required for stop locations",
        {{"csvRowNumber", 2u}, {"locationType", "STATION"}, {"stopId", "ST"}}},
       {"stop_without_location", kError, "stop_lat and stop_lon are required for stop locations",
        {{"csvRowNumber", 3u}, {"locationType", "STOP"}, {"stopId", "P1"}}},
       {"same_name_and_description_for_stop", kWarning, "stop_desc should not duplicate stop_name",
        {{"csvRowNumber", 3u}, {"stopDesc", "PLATFORM"}, {"stopId", "P1"}}}});

  // A name of blanks that is present (the loader would make it absent) is
  // missing once trimmed, and still compared with the description as stored.
  GtfsFeed feed = new_test_feed();
  // Built in memory so the blank fields bypass the loader, which would make them absent.
  Stop stop;
  stop.stop_id = intern(feed, "ST");
  stop.location_type = LocationType::Station;
  stop.stop_name = InlineText("  ");
  stop.stop_desc = InlineText("  ");
  add_record(feed.stops, stop);
  // Two blanks against two blanks match as stored, so the description notice follows the
  // missing-name and missing-location notices.
  EXPECT_EQ(codes(run_rule(rule_by_id("stops_basic"), feed)),
            (std::vector<std::string>{"missing_stop_name", "stop_without_location",
                                      "same_name_and_description_for_stop"}));
}

}  // namespace
}  // namespace orvel

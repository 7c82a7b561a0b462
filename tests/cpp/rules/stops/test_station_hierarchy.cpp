// Station hierarchy rules: parent types, unused stations, parents required or
// forbidden, stop_access and pathways to stops reached from the street.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/stops/station_hierarchy.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Runs a rule on CSV members and also checks each notice against the declared kinds.
NoticeContainer run_checked(std::string_view rule, const Members& members) {
  NoticeContainer notices = run_rule(rule, members);
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// ---- parent_station -------------------------------------------------------------

TEST(RuleParentStation, WrongParentTypesThenUnusedStations) {
  // The notices show the expected types: a boarding area wants a platform (0), an entrance wants a
  // station (1), and a platform with a parent wants a station. A location_type outside the known
  // values, such as X9's 9, is reported as -1.
  const NoticeContainer notices = run_checked(
      "parent_station",
      {{"stops.txt",
        "stop_id,stop_name,location_type,parent_station\n"
        "ST2,Only entrances,1,\n"        // 2
        "ST1,Central,1,\n"               // 3
        "P0,Platform 0,,ST1\n"           // 4: uses ST1
        "BA1,Boarding 1,4,P0\n"          // 5: fine, P0 has no type
        "BA2,Boarding 2,4,ST1\n"         // 6: wrong, expects a platform
        "X9,Odd,9,\n"                    // 7
        "E1,Entrance 1,2,X9\n"           // 8: wrong, parent type -1
        "E2,Entrance 2,2,ST2\n"          // 9: does not make ST2 used
        "N1,Node,3,GONE\n"               // 10: unknown parent, nothing
        "ST9,Unused too,1,\n"            // 11
        "ST2,Only entrances again,1,\n"  // 12: the lookup's record of ST2
        "P9,Odd child,0,X9\n"}});        // 13: wrong, parent -1
  // Wrong-parent notices come first, in row order, and the unused stations follow. ST1 is used
  // through P0, so it is not on the unused list.
  expect_notices(
      notices,
      {{"wrong_parent_location_type", kError, "parent_station has invalid location_type",
        {{"csvRowNumber", 6u}, {"expectedLocationType", 0}, {"locationType", 4},
         {"parentCsvRowNumber", 3u}, {"parentLocationType", 1}, {"parentStation", "ST1"},
         {"parentStopName", "Central"}, {"stopId", "BA2"}, {"stopName", "Boarding 2"}}},
       {"wrong_parent_location_type", kError, "parent_station has invalid location_type",
        {{"csvRowNumber", 8u}, {"expectedLocationType", 1}, {"locationType", 2},
         {"parentCsvRowNumber", 7u}, {"parentLocationType", -1}, {"parentStation", "X9"},
         {"parentStopName", "Odd"}, {"stopId", "E1"}, {"stopName", "Entrance 1"}}},
       {"wrong_parent_location_type", kError, "parent_station has invalid location_type",
        {{"csvRowNumber", 13u}, {"expectedLocationType", 1}, {"locationType", 0},
         {"parentCsvRowNumber", 7u}, {"parentLocationType", -1}, {"parentStation", "X9"},
         {"parentStopName", "Odd"}, {"stopId", "P9"}, {"stopName", "Odd child"}}},
       // Stations in the order of their first record, each once, with the
       // row and name of their last record.
       {"unused_station", kInfo, "station is not referenced by any stop",
        {{"csvRowNumber", 12u}, {"stopId", "ST2"}, {"stopName", "Only entrances again"}}},
       {"unused_station", kInfo, "station is not referenced by any stop",
        {{"csvRowNumber", 11u}, {"stopId", "ST9"}, {"stopName", "Unused too"}}}});
}

TEST(RuleParentStation, AStationWithAParentIsNotJudgedAsAChild) {
  // ST2 names ST1 as parent, which location_type reports; parent_station
  // neither judges that parent nor counts it as used.
  EXPECT_EQ(codes(run_checked("parent_station", {{"stops.txt",
                                                  "stop_id,location_type,parent_station\n"
                                                  "ST1,1,\n"
                                                  "ST2,1,ST1\n"
                                                  "P2,0,ST2\n"}})),
            std::vector<std::string>{"unused_station"});
}

// ---- location_type -------------------------------------------------------------

TEST(RuleLocationType, ParentRequiredOrForbidden) {
  struct Case {
    std::string row;  // location_type,parent_station,platform_code
    std::vector<std::string> codes;
  };
  // A station (1) with a parent is an error. Entrances, nodes and boarding areas (2, 3 and 4) need
  // a parent. A row with an empty type, no parent and a platform_code raises
  // platform_without_parent_station, but a code of blanks counts as none. An unknown type (9)
  // raises nothing.
  const std::vector<Case> cases = {
      {"1,ST,", {"station_with_parent_station"}},
      {"1,,", {}},
      {"0,ST,A", {}},
      {",ST,", {}},
      {"2,,", {"location_without_parent_station"}},
      {"3,,", {"location_without_parent_station"}},
      {"4,,", {"location_without_parent_station"}},
      {"4,ST,", {}},
      {",,A", {"platform_without_parent_station"}},
      {"0,,\"  \"", {}},
      {"0,,", {}},
      {"9,,A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Each case is a single stop, S1 named Name, at CSV row 2.
    EXPECT_EQ(codes(run_checked("location_type",
                                {{"stops.txt", "stop_id,stop_name,location_type,parent_station,"
                                               "platform_code\nS1,Name," +
                                                   c.row + "\n"}})),
              c.codes);
  }
}

TEST(RuleLocationType, NoticeShapes) {
  expect_notices(
      run_checked("location_type", {{"stops.txt",
                                     "stop_id,stop_name,location_type,parent_station,platform_code\n"
                                     "ST,Station,1,X\n"
                                     "N1,Node,3,,\n"
                                     "P1,Platform,,,7\n"}}),
      {{"station_with_parent_station", kError, "station must not have parent_station",
        {{"csvRowNumber", 2u}, {"parentStation", "X"}, {"stopId", "ST"}, {"stopName", "Station"}}},
       {"location_without_parent_station", kError, "location requires parent_station",
        {{"csvRowNumber", 3u}, {"locationType", 3}, {"stopId", "N1"}, {"stopName", "Node"}}},
       {"platform_without_parent_station", kInfo, "platform has no parent_station",
        {{"csvRowNumber", 4u}, {"stopId", "P1"}, {"stopName", "Platform"}}}});
}

// ---- stop_access ---------------------------------------------------------------

TEST(RuleStopAccess, WhereTheFieldMayBeFilledIn) {
  struct Case {
    std::string row;  // location_type,parent_station,stop_access
    std::vector<std::string> codes;
  };
  const std::string no_parent = "stop_access_specified_for_stop_with_no_parent_station";
  const std::string incorrect = "stop_access_specified_for_incorrect_location";
  // stop_access on a stop (empty type or 0) needs a parent, whatever its value; with a parent it
  // is accepted. On any other type, even the unknown 9, it counts as an incorrect location. A
  // value of 5 raises nothing, and neither does an empty field.
  const std::vector<Case> cases = {
      {",,1", {no_parent}},
      {"0,,0", {no_parent}},
      {"0,ST,1", {}},
      {"0,,", {}},
      {"0,,5", {}},
      {"1,,1", {incorrect}},
      {"2,ST,0", {incorrect}},
      {"4,P1,1", {incorrect}},
      {"9,ST,1", {incorrect}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(codes(run_checked("stop_access",
                                {{"stops.txt", "stop_id,stop_name,location_type,parent_station,"
                                               "stop_access\nS1,Name," +
                                                   c.row + "\n"}})),
              c.codes);
  }
}

TEST(RuleStopAccess, KeyOrderAndTheCaseInsensitiveHeaderTest) {
  // These keys are not in alphabetical order: stopAccess comes before locationType. The unknown
  // type 9 is reported as -1, while an empty type is reported as 0.
  expect_notices(
      run_checked("stop_access", {{"stops.txt",
                                   "stop_id,stop_name,location_type,stop_access\n"
                                   "S1,Street,,1\n"
                                   "X1,Odd,9,0\n"}}),
      {{"stop_access_specified_for_stop_with_no_parent_station", kError,
        "stop_access is specified for a stop with no parent station",
        {{"csvRowNumber", 2u}, {"stopId", "S1"}, {"stopName", "Street"}, {"stopAccess", 1},
         {"locationType", 0}}},
       {"stop_access_specified_for_incorrect_location", kError,
        "stop_access is specified for an incompatible location type",
        {{"csvRowNumber", 3u}, {"stopId", "X1"}, {"stopName", "Odd"}, {"stopAccess", 0},
         {"locationType", -1}}}});
  // The rule runs on a header spelt in capitals, but the record reader finds
  // no stop_access in any record.
  EXPECT_TRUE(run_checked("stop_access", {{"stops.txt",
                                           "stop_id,stop_name,location_type,STOP_ACCESS\n"
                                           "S1,Street,,1\n"}})
                  .notices.empty());
}

// ---- pathway_stop_access ---------------------------------------------------------

TEST(RulePathwayStopAccess, OneNoticePerPathwayAndStop) {
  // S1 and S2 have stop_access 1, S3 has 0, and ST is their station.
  const Members members = {
      {"stops.txt",
       "stop_id,location_type,parent_station,stop_access,platform_code\n"
       "ST,1,,,\n"
       "S1,0,ST,1,A\n"
       "S2,0,ST,1,\n"
       "S3,0,ST,0,C\n"},
      {"pathways.txt",
       "pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional\n"
       "W1,S1,S1,1,0\n"
       "W2,S1,S2,1,0\n"
       "W3,S3,ST,1,0\n"},
  };
  // Notices follow the pathway rows, and within one pathway the from stop comes before the to
  // stop. W1 names S1 at both ends yet yields one notice. W3 yields none for S3, whose access is
  // 0, or for the station ST. S2 has no platform_code and reports an empty text.
  expect_notices(
      run_checked("pathway_stop_access", members),
      {{"pathway_to_stop_with_access_outside_of_station_pathways", kError,
        "a pathway references a stop that is not accessible via station pathways",
        {{"csvRowNumber", 2u}, {"platformCode", "A"}, {"pathwayId", "W1"}, {"stopId", "S1"}}},
       {"pathway_to_stop_with_access_outside_of_station_pathways", kError,
        "a pathway references a stop that is not accessible via station pathways",
        {{"csvRowNumber", 3u}, {"platformCode", "A"}, {"pathwayId", "W2"}, {"stopId", "S1"}}},
       {"pathway_to_stop_with_access_outside_of_station_pathways", kError,
        "a pathway references a stop that is not accessible via station pathways",
        {{"csvRowNumber", 3u}, {"platformCode", ""}, {"pathwayId", "W2"}, {"stopId", "S2"}}}});
  // Without a pathways table nothing is looked at.
  EXPECT_TRUE(run_checked("pathway_stop_access", {members[0]}).notices.empty());
}

}  // namespace
}  // namespace orvel

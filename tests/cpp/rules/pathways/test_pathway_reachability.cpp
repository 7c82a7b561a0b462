// Whether each location inside a station with pathways can be reached from an
// entrance and can reach an exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/pathways/pathway_reachability.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

constexpr const char* kStopsHeader = "stop_id,stop_name,location_type,parent_station\n";
constexpr const char* kPathwaysHeader =
    "pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional\n";

NoticeContainer run_reachability(const std::string& stops, const std::string& pathways) {
  NoticeContainer notices =
      run_rule("pathway_reachable_location",
               {{"stops.txt", kStopsHeader + stops}, {"pathways.txt", kPathwaysHeader + pathways}});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// The reported stop ids with their two flags, e.g. "P1 entrance=1 exit=0".
std::vector<std::string> reported(const NoticeContainer& notices) {
  std::vector<std::string> out;
  for (const ValidationNotice& n : notices.notices) {
    out.push_back(*n.context().at("stopId").if_string() +
                  " entrance=" + (n.context().at("hasEntrance") == JsonValue(true) ? "1" : "0") +
                  " exit=" + (n.context().at("hasExit") == JsonValue(true) ? "1" : "0"));
  }
  return out;
}

const std::string kStation =
    "ST,Station,1,\n"
    "E1,Entrance,2,ST\n"
    "P1,Platform,0,ST\n";

TEST(RulePathwayReachableLocation, DirectionsOfTheWalks) {
  struct Case {
    std::string pathways;
    std::vector<std::string> reported;
  };
  const std::vector<Case> cases = {
      {"W1,E1,P1,1,0\n", {"P1 entrance=1 exit=0"}},
      {"W1,P1,E1,1,0\n", {"P1 entrance=0 exit=1"}},
      {"W1,E1,P1,1,1\n", {}},
      {"W1,E1,P1,1,0\nW2,P1,E1,1,0\n", {}},
      // Only 1 is bidirectional.
      {"W1,E1,P1,1,2\n", {"P1 entrance=1 exit=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathways);
    EXPECT_EQ(reported(run_reachability(kStation, c.pathways)), c.reported);
  }
}

TEST(RulePathwayReachableLocation, NoticeShape) {
  const NoticeContainer notices = run_reachability(kStation, "W1,P1,E1,1,0\n");
  expect_notices(notices, {{"pathway_unreachable_location", kError,
                            "location is not reachable from entrances or to exits",
                            {{"csvRowNumber", 4u}, {"hasEntrance", false}, {"hasExit", true},
                             {"locationType", 0}, {"parentStation", "ST"}, {"stopId", "P1"},
                             {"stopName", "Platform"}}}});
}

TEST(RulePathwayReachableLocation, WhichLocationsAreChecked) {
  // No pathway touches the exit, so every checked location is unreachable
  // both ways. Station, entrance and unrecognised types are never checked; a
  // platform with a boarding area is not checked itself, its boarding area
  // is.
  const std::string stops =
      "ST,Station,1,\n"
      "P1,Platform,,ST\n"
      "BA,Boarding,4,P1\n"
      "N1,Node,3,ST\n"
      "X1,Other,9,ST\n"
      "E1,Exit,2,ST\n";
  EXPECT_EQ(reported(run_reachability(stops, "W1,N1,BA,1,1\n")),
            (std::vector<std::string>{"BA entrance=0 exit=0", "N1 entrance=0 exit=0"}));

  // A generic node three levels below the station has no station and is not
  // checked; nor is a location whose parent is missing.
  const std::string deep =
      "ST,Station,1,\n"
      "E1,Entrance,2,ST\n"
      "P1,Platform,0,ST\n"
      "BA,Boarding,4,P1\n"
      "N9,Deep node,3,BA\n"
      "N8,Orphan node,3,GONE\n";
  EXPECT_EQ(reported(run_reachability(deep, "W1,E1,P1,1,1\nW2,N9,N8,1,0\n")),
            std::vector<std::string>{"BA entrance=0 exit=0"});
}

TEST(RulePathwayReachableLocation, StationsWithoutPathwayEndsAreNotChecked) {
  const std::string stops = kStation +
                            "S2,Other station,1,\n"
                            "Q1,Lonely platform,0,S2\n";
  EXPECT_EQ(reported(run_reachability(stops, "W1,E1,P1,1,1\n")), std::vector<std::string>{});
  // Without any station holding a pathway end, nothing is walked or reported.
  EXPECT_TRUE(run_reachability("N1,Node,3,\n", "W1,N1,N2,1,0\n").notices.empty());
}

TEST(RulePathwayReachableLocation, WalksCrossStationsAndUnknownIds) {
  // P1 is reached only through the other station's entrance, and through an
  // id that names no stop.
  const std::string stops =
      "ST,Station,1,\n"
      "P1,Platform,0,ST\n"
      "S2,Other station,1,\n"
      "E2,Other entrance,2,S2\n";
  EXPECT_TRUE(run_reachability(stops, "W1,E2,GHOST,1,1\nW2,GHOST,P1,1,1\n").notices.empty());
}

TEST(RulePathwayReachableLocation, RowOfTheLastRecordOfARepeatedId) {
  const std::string stops = kStation + "P1,Platform again,0,ST\n";
  const NoticeContainer notices = run_reachability(stops, "W1,E1,P1,1,0\n");
  ASSERT_EQ(notices.notices.size(), 2u);
  for (const ValidationNotice& n : notices.notices) {
    EXPECT_EQ(n.context().at("csvRowNumber"), JsonValue(5u));
  }
  EXPECT_EQ(notices.notices[0].context().at("stopName"), JsonValue("Platform"));
  EXPECT_EQ(notices.notices[1].context().at("stopName"), JsonValue("Platform again"));
}

}  // namespace
}  // namespace orvel

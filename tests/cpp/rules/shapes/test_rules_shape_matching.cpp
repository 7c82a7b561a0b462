// The rule shape_to_stop_matching over feeds written as text: the notices
// and their fields, deduplication per shape, stop patterns, rail ends, parent
// stations, the order check and the user-distance variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shape_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using namespace orvel::testing::shapes;

// A, B and C lie 11 m north of the equator shape; F lies 1.1 km north.
const std::string kStops =
    "A,Alpha,0.0001,10.0005,\n"
    "B,Bravo,0.0001,10.0045,\n"
    "C,Charlie,0.0001,10.0095,\n"
    "F,Far,0.01,10.0055,\n";

NoticeContainer run(const Members& members) { return run_rule("shape_to_stop_matching", members); }

TEST(RuleShapeToStopMatching, TooFarStopWithEveryField) {
  const NoticeContainer c =
      run(feed(kStops, equator_shape("SH1"), "R1,WK,T1,SH1\n",
               trip_stops("T1", {{"A", ""}, {"F", ""}, {"C", ""}})));
  ASSERT_EQ(c.notices.size(), 1u);
  const double off = 0.01 / kDegreesPerMetre;
  expect_notice_near(c.notices[0],
                     {"stop_too_far_from_shape", kWarning, "stop is too far from shape",
                      {{"tripCsvRowNumber", 2u},
                       {"shapeId", "SH1"},
                       {"tripId", "T1"},
                       {"stopTimeCsvRowNumber", 3u},
                       {"stopId", "F"},
                       {"stopName", "Far"},
                       {"stopLocation", pair(0.01, 10.0055)},
                       {"match", pair(0.0, 10.0055)},
                       {"geoDistanceToShape", off},
                       // Within 500 m along the shape of vertex 5.
                       {"shapePath", equator_path(1, 9)},
                       {"matchIndex", 5u}}});
  const auto* geometry = std::get_if<GeometryPointAndLine>(&*c.notices[0].geometry);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->point, (GeoPoint{0.01, 10.0055}));
  EXPECT_EQ(geometry->line.size(), 9u);
  ASSERT_TRUE(geometry->nearest_point.has_value());
  EXPECT_NEAR(geometry->nearest_point->longitude, 10.0055, 1e-9);
}

TEST(RuleShapeToStopMatching, TooFarOncePerShapeAndOncePerStopPattern) {
  const std::string shapes = equator_shape("SH1") + equator_shape("SH2");
  const std::string trips =
      "R1,WK,T1,SH1\n"
      "R1,WK,T2,SH1\n"   // another pattern, F again: not reported again on SH1
      "R1,WK,T3,SH1\n"   // T1's pattern: not matched at all
      "R1,WK,T4,SH2\n";  // another shape: F is reported again
  const std::string stop_times = trip_stops("T1", {{"A", ""}, {"F", ""}, {"C", ""}}) +
                                 trip_stops("T2", {{"A", ""}, {"F", ""}, {"B", ""}, {"C", ""}}) +
                                 trip_stops("T3", {{"A", ""}, {"F", ""}, {"C", ""}}) +
                                 trip_stops("T4", {{"A", ""}, {"F", ""}, {"C", ""}});
  const NoticeContainer c = run(feed(kStops, shapes, trips, stop_times));
  ASSERT_EQ(codes(c), (std::vector<std::string>{"stop_too_far_from_shape", "stop_too_far_from_shape"}));
  EXPECT_EQ(c.notices[0].context().at("tripId"), JsonValue("T1"));
  EXPECT_EQ(c.notices[1].context().at("tripId"), JsonValue("T4"));
  EXPECT_EQ(c.notices[1].context().at("shapeId"), JsonValue("SH2"));
}

TEST(RuleShapeToStopMatching, PatternIsUsedUpBeforeTheRouteIsLookedUp) {
  // T0's route is unknown, yet its pattern counts as matched, so T1 (same
  // stops, same distances) is skipped; T2 differs in one distance and is
  // matched. A distance of -0 differs from an absent one (0).
  const std::string trips = "NOPE,WK,T0,SH1\nR1,WK,T1,SH1\nR1,WK,T2,SH1\nR1,WK,T3,SH1\n";
  const std::string stop_times = trip_stops("T0", {{"A", ""}, {"F", ""}, {"C", ""}}) +
                                 trip_stops("T1", {{"A", ""}, {"F", "0"}, {"C", ""}}) +
                                 trip_stops("T2", {{"A", ""}, {"F", "-0"}, {"C", ""}}) +
                                 trip_stops("T3", {{"A", ""}, {"F", "-0.0"}, {"C", ""}});
  const NoticeContainer c = run(feed(kStops, equator_shape("SH1"), trips, stop_times));
  ASSERT_EQ(c.notices.size(), 1u);
  EXPECT_EQ(c.notices[0].context().at("tripId"), JsonValue("T2"));
}

TEST(RuleShapeToStopMatching, RailEndsAreSearchedWithinFourHundredMetres) {
  // W lies 200 m off the shape. As the first stop of a rail trip it is
  // found; in the middle of a rail trip, or on a bus, it is too far.
  const std::string stops = kStops + "W,West,0.0018,10.0005,\n";
  const std::string trips = "RAIL,WK,T1,SH1\nRAIL,WK,T2,SH2\nR1,WK,T3,SH3\n";
  const std::string shapes = equator_shape("SH1") + equator_shape("SH2") + equator_shape("SH3");
  const std::string stop_times = trip_stops("T1", {{"W", ""}, {"B", ""}, {"C", ""}}) +
                                 trip_stops("T2", {{"A", ""}, {"W", ""}, {"C", ""}}) +
                                 trip_stops("T3", {{"W", ""}, {"B", ""}, {"C", ""}});
  const NoticeContainer c = run(feed(stops, shapes, trips, stop_times));
  ASSERT_EQ(c.notices.size(), 2u);
  EXPECT_EQ(c.notices[0].context().at("tripId"), JsonValue("T2"));
  EXPECT_EQ(c.notices[1].context().at("tripId"), JsonValue("T3"));
}

TEST(RuleShapeToStopMatching, ParentStationPlacesTheStopButIsNeverShown) {
  // P has no coordinates; its station lies 1.1 km off the shape.
  const std::string stops = kStops + "ST,Station,0.01,10.0055,\nP,Platform,,,ST\n";
  const NoticeContainer c = run(feed(stops, equator_shape("SH1"), "R1,WK,T1,SH1\n",
                                     trip_stops("T1", {{"A", ""}, {"P", ""}, {"C", ""}})));
  ASSERT_EQ(c.notices.size(), 1u);
  const ValidationNotice& n = c.notices[0];
  EXPECT_EQ(n.context().at("stopId"), JsonValue("P"));
  EXPECT_EQ(n.context().at("stopName"), JsonValue("Platform"));
  EXPECT_FALSE(n.context().contains("stopLocation"));
  EXPECT_FALSE(n.geometry.has_value());
  // The key stays listed in seventh place.
  EXPECT_EQ(n.field_order()[6], "stopLocation");
  EXPECT_TRUE(fits_a_declared_kind(n));

  // A stop without coordinates and without a located station takes no part.
  const std::string lost = kStops + "Q,Lost,,,\n";
  EXPECT_TRUE(run(feed(lost, equator_shape("SH1"), "R1,WK,T1,SH1\n",
                       trip_stops("T1", {{"A", ""}, {"Q", ""}, {"C", ""}})))
                  .notices.empty());
}

TEST(RuleShapeToStopMatching, StopsComingBackAlongTheShape) {
  // C then A on a shape that runs from A's end to C's: A cannot follow C.
  const NoticeContainer c = run(feed(kStops, equator_shape("SH1"), "R1,WK,T1,SH1\n",
                                     trip_stops("T1", {{"B", ""}, {"C", ""}, {"A", ""}})));
  ASSERT_EQ(c.notices.size(), 1u);
  expect_notice_near(c.notices[0],
                     {"stops_match_shape_out_of_order", kWarning, "stops match shape out of order",
                      {{"tripCsvRowNumber", 2u},
                       {"shapeId", "SH1"},
                       {"tripId", "T1"},
                       {"stopTimeCsvRowNumber1", 4u},
                       {"stopId1", "A"},
                       {"stopName1", "Alpha"},
                       {"match1", pair(0.0, 10.0005)},
                       {"stopTimeCsvRowNumber2", 3u},
                       {"stopId2", "C"},
                       {"stopName2", "Charlie"},
                       {"match2", pair(0.0, 10.0095)}}});
  // With a stop too far the order is not checked.
  EXPECT_EQ(codes(run(feed(kStops, equator_shape("SH1"), "R1,WK,T1,SH1\n",
                           trip_stops("T1", {{"C", ""}, {"F", ""}, {"A", ""}})))),
            (std::vector<std::string>{"stop_too_far_from_shape"}));
}

TEST(RuleShapeToStopMatching, TooManyMatches) {
  // 22 passes back and forth over the same 222 m.
  std::string shapes;
  for (int i = 0; i <= 22; ++i) shapes += fmt::format("Z,0.0,{},{},\n", i % 2 ? "10.001" : "9.999", i);
  const std::string stops = kStops + "M,Middle,0.0001,10.0,\n";
  const NoticeContainer c = run(feed(stops, shapes, "R1,WK,T1,Z\n", trip_stops("T1", {{"M", ""}})));
  ASSERT_EQ(c.notices.size(), 1u);
  expect_notice_near(c.notices[0],
                     {"stop_has_too_many_matches_for_shape", kWarning,
                      "stop has too many matches for shape",
                      {{"tripCsvRowNumber", 2u},
                       {"shapeId", "Z"},
                       {"tripId", "T1"},
                       {"stopTimeCsvRowNumber", 2u},
                       {"stopId", "M"},
                       {"stopName", "Middle"},
                       {"match", pair(0.0, 10.0)},
                       {"matchCount", 22u}}});
}

TEST(RuleShapeToStopMatching, UserDistanceVariant) {
  const std::string shape = equator_shape("SH1", 11, true);  // 0, 100, ..., 1000
  // B's distance places it at vertex 8.5 while it stands at 4.5: 444.8 m.
  const NoticeContainer c = run(feed(kStops, shape, "R1,WK,T1,SH1\n",
                                     trip_stops("T1", {{"A", "50"}, {"B", "850"}, {"C", "950"}})));
  ASSERT_EQ(c.notices.size(), 1u);
  expect_notice_near(c.notices[0],
                     {"stop_too_far_from_shape_using_user_distance", kWarning,
                      "stop is too far from shape using user distance",
                      {{"tripCsvRowNumber", 2u},
                       {"shapeId", "SH1"},
                       {"tripId", "T1"},
                       {"stopTimeCsvRowNumber", 3u},
                       {"stopId", "B"},
                       {"stopName", "Bravo"},
                       {"stopLocation", pair(0.0001, 10.0045)},
                       {"match", pair(0.0, 10.0085)},
                       {"geoDistanceToShape", 444.91937687512385099},
                       {"shapePath", equator_path(4, 10)},
                       {"matchIndex", 8u}}});
}

TEST(RuleShapeToStopMatching, UserDistanceVariantConditions) {
  const std::string with = equator_shape("SH1", 11, true);
  const std::string without = equator_shape("SH1", 11, false);
  struct Case {
    const char* label;
    std::string shape;
    std::vector<std::pair<std::string, std::string>> stops;
    std::string route;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"last stop without distance: no second variant", with,
       {{"A", "50"}, {"B", "850"}, {"C", ""}}, "R1", {}},
      {"shape without distances: no second variant", without,
       {{"A", "50"}, {"B", "850"}, {"C", "950"}}, "R1", {}},
      {"a stop without distance is placed geometrically", with,
       {{"A", "50"}, {"B", ""}, {"C", "950"}}, "R1", {}},
      // F is too far in the geometric variant; in the second one it cannot
      // be placed, which ends the variant before B is judged.
      {"an unplaceable stop ends the variant", with,
       {{"A", "50"}, {"F", ""}, {"B", "850"}, {"C", "950"}}, "R1",
       {"stop_too_far_from_shape"}},
      {"the same without F reports B", with,
       {{"A", "50"}, {"B", "850"}, {"C", "950"}}, "R1",
       {"stop_too_far_from_shape_using_user_distance"}},
      // A rail end is searched within 400 m, but its place by distance is
      // held to 100 m like every stop's: 250 puts A 222 m off.
      {"the 100 m limit holds for rail ends", with,
       {{"A", "250"}, {"B", "450"}, {"C", "950"}}, "RAIL",
       {"stop_too_far_from_shape_using_user_distance"}},
      // Distances against the stop order: B's place precedes A's.
      {"out of order by distance", with,
       {{"A", "450"}, {"B", "50"}, {"C", "950"}}, "R1",
       {"stops_match_shape_out_of_order"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const NoticeContainer c =
        run(feed(kStops, k.shape, k.route + ",WK,T1,SH1\n", trip_stops("T1", k.stops)));
    EXPECT_EQ(codes(c), k.codes);
  }
}

TEST(RuleShapeToStopMatching, NoticeOrderFollowsShapesThenTripsThenVariants) {
  // SH2 comes first in shapes.txt, T1 (on SH1) first in trips.txt.
  const std::string shapes = equator_shape("SH2", 11, true) + equator_shape("SH1", 11, true);
  const std::string trips = "R1,WK,T1,SH1\nR1,WK,T2,SH2\nR1,WK,T3,SH2\n";
  const std::string stop_times =
      trip_stops("T1", {{"A", "50"}, {"F", "550"}, {"C", "950"}}) +
      trip_stops("T2", {{"A", "50"}, {"B", "850"}, {"C", "950"}}) +
      trip_stops("T3", {{"A", "50"}, {"F", "550"}, {"C", "950"}});
  const NoticeContainer c = run(feed(kStops, shapes, trips, stop_times));
  std::vector<std::string> seen;
  for (const ValidationNotice& n : c.notices) {
    seen.push_back(*n.context().at("tripId").if_string() + " " + std::string(n.code()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "T2 stop_too_far_from_shape_using_user_distance",
                      "T3 stop_too_far_from_shape",
                      "T1 stop_too_far_from_shape",
                  }));
}

TEST(RuleShapeToStopMatching, ShapePathWidensToTwoVertices) {
  // Vertices 1.1 km apart: the 500 m window holds only the match's vertex,
  // so the path takes the next vertex, or the one before at the end.
  const std::string shape =
      "W,0.0,10.00,1,0\nW,0.0,10.01,2,1000\nW,0.0,10.02,3,2000\nW,0.0,10.03,4,3000\n";
  const std::string stops =
      "A0,Start,0.0001,10.0005,\nF2,Far,0.01,10.025,\nZ,End,0.0001,10.028,\n";
  const NoticeContainer geometric = run(feed(stops, shape, "R1,WK,T1,W\n",
                                             trip_stops("T1", {{"A0", ""}, {"F2", ""}})));
  ASSERT_EQ(geometric.notices.size(), 1u);
  EXPECT_EQ(geometric.notices[0].context().at("matchIndex"), JsonValue(2u));
  EXPECT_TRUE(json_near(geometric.notices[0].context().at("shapePath"),
                        JsonValue(JsonArray{pair(0.0, 10.02), pair(0.0, 10.03)}), "shapePath"));
  // Placed by its distance beyond the shape's end: at the last vertex.
  const NoticeContainer user = run(feed(stops, shape, "R1,WK,T1,W\n",
                                        trip_stops("T1", {{"A0", "5"}, {"Z", "5000"}})));
  ASSERT_EQ(user.notices.size(), 1u);
  EXPECT_EQ(user.notices[0].code(), "stop_too_far_from_shape_using_user_distance");
  EXPECT_EQ(user.notices[0].context().at("matchIndex"), JsonValue(3u));
  EXPECT_TRUE(json_near(user.notices[0].context().at("shapePath"),
                        JsonValue(JsonArray{pair(0.0, 10.02), pair(0.0, 10.03)}), "shapePath"));
}

TEST(RuleShapeToStopMatching, SinglePointShape) {
  const NoticeContainer c = run(feed(kStops, "ONE,0.0,10.0,1,\n", "R1,WK,T1,ONE\n",
                                     trip_stops("T1", {{"A", ""}, {"C", ""}})));
  // A is 56 m from the point: no candidate, no problem; C is 1057 m away.
  ASSERT_EQ(c.notices.size(), 1u);
  EXPECT_EQ(c.notices[0].context().at("stopId"), JsonValue("C"));
  EXPECT_TRUE(json_near(c.notices[0].context().at("shapePath"),
                        JsonValue(JsonArray{pair(0.0, 10.0)}), "shapePath"));
  EXPECT_EQ(c.notices[0].context().at("matchIndex"), JsonValue(0u));
}

TEST(RuleShapeToStopMatching, NothingWithoutAnyOfTheFourTables) {
  const Members full = feed(kStops, equator_shape("SH1"), "R1,WK,T1,SH1\n",
                            trip_stops("T1", {{"A", ""}, {"F", ""}}));
  ASSERT_EQ(run(full).notices.size(), 1u);
  for (const char* file : {"shapes.txt", "stops.txt", "trips.txt", "stop_times.txt"}) {
    SCOPED_TRACE(file);
    Members cut;
    for (const auto& m : full) {
      if (m.first != file) cut.push_back(m);
    }
    EXPECT_TRUE(run(cut).notices.empty());
  }
}

}  // namespace
}  // namespace orvel

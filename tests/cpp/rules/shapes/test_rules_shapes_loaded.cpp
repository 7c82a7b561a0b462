// The shape rules end to end, through the loaders and the engine: texts that
// read as non-finite numbers, load errors, blank ids and trimmed names.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../load/test_load_support.hpp"
#include "engine/validate.hpp"
#include "shape_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using namespace orvel::testing::shapes;
using testing_support::TempDir;

const char* const kShapeRules[] = {"shape_lat_lon",          "trip_shape_distance",
                                   "shape_to_stop_matching", "shape_increasing_distance",
                                   "shape_usage",            "single_shape_point"};

// Validates the members with the six shape rules, through the whole engine.
NoticeContainer validate_shapes(const Members& members) {
  TempDir dir;
  for (const auto& [name, content] : members) dir.write(name, content);
  ValidatorRegistry all = build_default_validators();
  ValidatorRegistry registry;
  for (auto& rule : all.validators) {
    for (const char* id : kShapeRules) {
      if (rule && rule->name() == id) registry.validators.push_back(std::move(rule));
    }
  }
  EXPECT_EQ(registry.validators.size(), 6u);
  const ValidationContextSnapshot settings = Settings{}.snapshot();
  const ValidationContextScope scope(settings);
  ValidationOutcome outcome = validate_feed(InputLocation{dir.path().string(), 1}, registry);
  EXPECT_TRUE(outcome.feed.has_value());
  return std::move(outcome.notices);
}

std::vector<const ValidationNotice*> with_code(const NoticeContainer& c, std::string_view code) {
  std::vector<const ValidationNotice*> out;
  for (const auto& n : c.notices) {
    if (n.code() == code) out.push_back(&n);
  }
  return out;
}

TEST(ShapeRulesLoaded, NonFiniteTextsReachEveryRuleWithoutFailure) {
  std::string shapes = equator_shape("SH1", 11, true);
  // A second shape whose middle vertices and distances read as NaN,
  // infinities and an overflow.
  shapes +=
      "SH2,0.0,10.0,1,0\n"
      "SH2,nan,10.001,2,nan\n"
      "SH2,0.0,inf,3,inf\n"
      "SH2,-inf,10.003,4,-inf\n"
      "SH2,1e400,10.004,5,1e400\n"
      "SH2,0.0,10.005,6,500\n"
      "SH2,0.0,10.006,7,600\n";
  const std::string stops =
      "A,Alpha,0.0001,10.0005,\n"
      "N,NaN,nan,10.0015,\n"
      "I,Inf,0.0001,inf,\n"
      "O,Overflow,-1e400,10.0055,\n"
      "C,Charlie,0.0001,10.0055,\n";
  const std::string trips = "R1,WK,T1,SH1\nR1,WK,T2,SH2\n";
  const std::string stop_times =
      trip_stops("T1", {{"A", "50"}, {"N", "nan"}, {"I", "inf"}, {"O", "1e400"}, {"C", "550"}}) +
      trip_stops("T2", {{"A", "50"}, {"N", "-inf"}, {"C", "550"}});
  const NoticeContainer c = validate_shapes(feed(stops, shapes, trips, stop_times));
  for (const auto& n : c.notices) {
    EXPECT_NE(n.code(), "runtime_exception_in_validator_error") << n.message();
  }
  // N, I and O have no finite place: each is too far at +infinity, placed
  // at (0, 0), and reported once per shape.
  std::vector<std::string> far;
  for (const ValidationNotice* n : with_code(c, "stop_too_far_from_shape")) {
    const std::string stop = *n->context().at("stopId").if_string();
    far.push_back(*n->context().at("shapeId").if_string() + " " + stop);
    if (stop == "N" || stop == "I" || stop == "O") {
      EXPECT_TRUE(n->context().at("geoDistanceToShape").is_null());
      EXPECT_EQ(n->context().at("match"), pair(0.0, 0.0));
      EXPECT_EQ(n->context().at("matchIndex"), JsonValue(0u));
    }
  }
  // On SH2 only the last segment is finite: C lies beside it and is found;
  // A, near the broken start, is measured to it (500 m) and is too far.
  EXPECT_EQ(far, (std::vector<std::string>{"SH1 N", "SH1 I", "SH1 O", "SH2 A", "SH2 N"}));
}

TEST(ShapeRulesLoaded, ALoadErrorInShapesSilencesOnlyTheCoordinateCheck) {
  // Latitude 95 is a load error of shapes.txt; the decreasing distance is
  // still reported.
  const std::string shapes = "S,95,10.0,1,5\nS,0.0,10.001,2,4\n";
  const NoticeContainer c = validate_shapes(feed("A,Alpha,0.0001,10.0005,\n", shapes,
                                                 "R1,WK,T1,S\n", trip_stops("T1", {{"A", ""}})));
  EXPECT_TRUE(c.has_errors());
  EXPECT_EQ(with_code(c, "point_near_pole").size(), 0u);
  EXPECT_EQ(with_code(c, "decreasing_shape_distance").size(), 1u);
}

TEST(ShapeRulesLoaded, CoordinateNoticesEndToEnd) {
  const std::string shapes = "S,0.5,-0.5,1,\nS,89.5,10.0,2,\nS,45.0,180,3,\n";
  const NoticeContainer c = validate_shapes(feed("A,Alpha,0.0001,10.0005,\n", shapes,
                                                 "R1,WK,T1,S\n", trip_stops("T1", {{"A", ""}})));
  const auto origin = with_code(c, "point_near_origin");
  const auto pole = with_code(c, "point_near_pole");
  ASSERT_EQ(origin.size(), 1u);
  ASSERT_EQ(pole.size(), 1u);
  expect_notice(*origin[0], {"point_near_origin", kError, "point near origin",
                             {{"csvRowNumber", 2u},
                              {"entityId", "<no value>"},
                              {"featureIndex", "<no value>"},
                              {"filename", "shapes.txt"},
                              {"latFieldName", "shape_pt_lat"},
                              {"latFieldValue", 0.5},
                              {"lonFieldName", "shape_pt_lon"},
                              {"lonFieldValue", -0.5}}});
  ASSERT_TRUE(origin[0]->geometry.has_value());
  EXPECT_EQ(std::get<GeometryPoint>(*origin[0]->geometry).point, (GeoPoint{0.5, -0.5}));
  EXPECT_EQ(pole[0]->context().at("csvRowNumber"), JsonValue(3u));
}

TEST(ShapeRulesLoaded, BlankIdsAndTrimmedNames) {
  // A blank trip shape_id is absent: the shape is unused. Blank shape ids
  // belong to no shape. The stop name is stored trimmed.
  const std::string shapes = "S,0.0,10.0,1,\nS,0.0,10.01,2,\n  ,0.0,10.0,1,\n";
  const std::string stops = "A,Alpha,0.0001,10.0005,\nF,  Far away  ,0.01,10.005,\n";
  const std::string trips = "R1,WK,T1,   \nR1,WK,T2,S\n";
  const NoticeContainer c = validate_shapes(
      feed(stops, shapes, trips, trip_stops("T1", {{"A", ""}}) + trip_stops("T2", {{"F", ""}})));
  EXPECT_EQ(with_code(c, "unused_shape").size(), 0u);
  EXPECT_EQ(with_code(c, "single_shape_point").size(), 0u);
  const auto far = with_code(c, "stop_too_far_from_shape");
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0]->context().at("stopName"), JsonValue("Far away"));

  const NoticeContainer unused = validate_shapes(
      feed(stops, shapes, "R1,WK,T1,   \n", trip_stops("T1", {{"A", ""}})));
  const auto u = with_code(unused, "unused_shape");
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0]->context().at("shapeId"), JsonValue("S"));
}

}  // namespace
}  // namespace orvel

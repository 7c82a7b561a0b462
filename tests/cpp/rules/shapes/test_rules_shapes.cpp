// The shape rules over feeds written as text: increasing distances along a
// shape, unused shapes and single-point shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shape_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using namespace orvel::testing::shapes;

Members shapes_feed(const std::string& shapes, const std::string& trips = "R1,WK,T1,\n") {
  return feed("A,Alpha,0.0001,10.0005,\n", shapes, trips, "");
}

// ---- shape_increasing_distance ----------------------------------------------------

TEST(RuleShapeIncreasingDistance, PairOutcomes) {
  // Two points: the second's place and distance against (0, 10) at 5.
  struct Case {
    const char* label;
    std::string second;  // lat,lon,seq,dist
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"increasing", "0.0,10.001,2,6", {}},
      {"decreasing", "0.0,10.001,2,4", {"decreasing_shape_distance"}},
      {"equal, same place", "0.0,10.0,2,5", {"equal_shape_distance_same_coordinates"}},
      {"equal, 5.0 is 5", "0.0,10.0,2,5.0", {"equal_shape_distance_same_coordinates"}},
      // 0.00002 degrees is 2.2 m, 0.000005 degrees 0.56 m.
      {"equal, 2.2 m apart", "0.00002,10.0,2,5", {"equal_shape_distance_diff_coordinates"}},
      {"equal, 0.56 m apart", "0.000005,10.0,2,5",
       {"equal_shape_distance_diff_coordinates_distance_below_threshold"}},
      {"not a number", "0.0,10.001,2,nan", {}},
      {"no distance", "0.0,10.001,2,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NoticeContainer n =
        run_rule("shape_increasing_distance", shapes_feed("S,0.0,10.0,1,5\nS," + c.second + "\n"));
    EXPECT_EQ(codes(n), c.codes);
  }
  const NoticeContainer zero = run_rule("shape_increasing_distance",
                                        shapes_feed("S,0.0,10.0,1,-0\nS,0.0,10.0,2,0\n"));
  EXPECT_EQ(codes(zero), (std::vector<std::string>{"equal_shape_distance_same_coordinates"}));
}

TEST(RuleShapeIncreasingDistance, NoticeFieldsNameTheComparedRowsInSequenceOrder) {
  // Listed out of order: sequence 2 (row 2) before 1 (row 3) and 3 (row 4).
  const NoticeContainer n = run_rule(
      "shape_increasing_distance",
      shapes_feed("S,0.00002,10.0,2,5\nS,0.0,10.0,1,5\nS,0.0,10.001,3,4.5\n"));
  ASSERT_EQ(n.notices.size(), 2u);
  expect_notice_near(n.notices[0],
                     {"equal_shape_distance_diff_coordinates", kError,
                      "equal shape_dist_traveled with different coordinates",
                      {{"actualDistanceBetweenShapePoints", 2.2239020235496787},
                       {"csvRowNumber", 2u},
                       {"prevCsvRowNumber", 3u},
                       {"prevShapeDistTraveled", 5.0},
                       {"prevShapePtSequence", 1u},
                       {"shapeDistTraveled", 5.0},
                       {"shapeId", "S"},
                       {"shapePtSequence", 2u}}});
  expect_notice_near(n.notices[1],
                     {"decreasing_shape_distance", kError,
                      "shape_dist_traveled decreases within shape_id",
                      // Listed without a value: the report leaves it out.
                      {{"actualDistanceBetweenShapePoints", "<no value>"},
                       {"csvRowNumber", 4u},
                       {"prevCsvRowNumber", 2u},
                       {"prevShapeDistTraveled", 5.0},
                       {"prevShapePtSequence", 2u},
                       {"shapeDistTraveled", 4.5},
                       {"shapeId", "S"},
                       {"shapePtSequence", 3u}}});
}

TEST(RuleShapeIncreasingDistance, ShapesInByteOrderOfTheirIdsAndTheChainBreaks) {
  std::string shapes;
  for (const char* id : {"b", "a2", "B", "a10"}) {
    shapes += std::string(id) + ",0.0,10.0,1,5\n" + id + ",0.0,10.001,2,4\n";
  }
  // A point without a distance between two decreasing ones: no notice.
  shapes += "c,0.0,10.0,1,9\nc,0.0,10.001,2,\nc,0.0,10.002,3,1\n";
  // One point only, and points without a shape: never compared.
  shapes += "d,0.0,10.0,1,9\n,0.0,10.0,1,9\n,0.0,10.0,2,1\n";
  const NoticeContainer n = run_rule("shape_increasing_distance", shapes_feed(shapes));
  std::vector<std::string> ids;
  for (const auto& notice : n.notices) ids.push_back(*notice.context().at("shapeId").if_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "a10", "a2", "b"}));
}

// ---- shape_usage and single_shape_point ---------------------------------------------------

TEST(RuleShapeUsage, UnusedShapesByTheirFirstRow) {
  // Rows: U2 at 2, USED at 3, U1 at 4, U2 again at 5, U1 at 6.
  const std::string shapes =
      "U2,0.0,10.0,2,\nUSED,0.0,10.0,1,\nU1,0.0,10.0,1,\nU2,0.0,10.001,1,\nU1,0.0,10.1,2,\n";
  // A trip naming an unknown shape, and one with a blank shape_id.
  const std::string trips = "R1,WK,T1,USED\nR1,WK,T2,NOSUCH\nR1,WK,T3,  \n";
  const NoticeContainer n = run_rule("shape_usage", shapes_feed(shapes, trips));
  expect_notices(n, {
                        {"unused_shape", kWarning, "shape is not referenced in trips",
                         {{"csvRowNumber", 2u}, {"shapeId", "U2"}}},
                        {"unused_shape", kWarning, "shape is not referenced in trips",
                         {{"csvRowNumber", 4u}, {"shapeId", "U1"}}},
                    });
  for (const auto& notice : n.notices) EXPECT_TRUE(fits_a_declared_kind(notice));
}

TEST(RuleSingleShapePoint, SinglePointShapesByRow) {
  const std::string shapes =
      "TWO,0.0,10.0,1,\nZ1,0.0,10.0,1,\nTWO,0.0,10.1,2,\nA1,0.0,10.0,1,\n,0.0,10.0,1,\n";
  const NoticeContainer n = run_rule("single_shape_point", shapes_feed(shapes));
  expect_notices(n, {
                        {"single_shape_point", kWarning, "shape has a single point",
                         {{"csvRowNumber", 3u}, {"shapeId", "Z1"}}},
                        {"single_shape_point", kWarning, "shape has a single point",
                         {{"csvRowNumber", 5u}, {"shapeId", "A1"}}},
                    });
}

TEST(RuleShapes, NothingWithoutShapesFile) {
  Members members = shapes_feed("");
  std::erase_if(members, [](const auto& m) { return m.first == "shapes.txt"; });
  for (const char* rule : {"shape_increasing_distance", "shape_usage", "single_shape_point",
                           "trip_shape_distance", "shape_to_stop_matching"}) {
    EXPECT_TRUE(run_rule(rule, members).notices.empty()) << rule;
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(RuleShapeLatLon, PointsWithoutShapeAreCheckedToo) {
  // A loader reports a blank shape_id as an error of shapes.txt, which
  // silences the check; built in memory, the point is checked like any.
  GtfsFeed feed = new_test_feed();
  GtfsTable<ShapePoint>& shapes = present(feed, feed.shapes, FeedFile::Shapes);
  ShapePoint blank;
  blank.shape_pt_lat = 0.2;
  blank.shape_pt_lon = 0.3;
  add_record(shapes, blank);
  ShapePoint polar = blank;
  polar.shape_id = intern(feed, "S");
  polar.shape_pt_lat = -89.5;
  add_record(shapes, polar);
  feed.string_pool->freeze();
  EXPECT_EQ(codes(run_rule(rule_by_id("shape_lat_lon"), feed)),
            (std::vector<std::string>{"point_near_origin", "point_near_pole"}));
  feed.file_status.set(FeedFile::Shapes, TableLoadStatus::HasErrors);
  EXPECT_TRUE(run_rule(rule_by_id("shape_lat_lon"), feed).notices.empty());
}

}  // namespace
}  // namespace orvel

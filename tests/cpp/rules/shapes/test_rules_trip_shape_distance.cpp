// The rule trip_shape_distance over feeds written as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>


#include "shape_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using namespace orvel::testing::shapes;

// The equator shape carries 0 ... 1000; its last point, at (0, 10.010),
// carries the maximum.
NoticeContainer run(const std::string& stops, const std::string& trips,
                    const std::string& stop_times,
                    const std::string& shapes = equator_shape("SH1", 11, true)) {
  // Each call builds a fresh feed from the four texts and runs this one rule on it. A caller that
  // passes its own shapes replaces SH1 entirely.
  return run_rule("trip_shape_distance", feed(stops, shapes, trips, stop_times));
}

// The comparison is strict: equal maxima give nothing. A trip distance beyond the shape's gives
// the error only when the last stop lies farther from the shape's last point than the boundary
// between 11.06 m and 11.12 m. Otherwise it gives the below-threshold notice. An empty or NaN last
// distance gives no notice at all.
TEST(RuleTripShapeDistance, StrictTestsAndTheElevenPointOneMetreBoundary) {
  struct Case {
    const char* label;
    // Pasted as is into the second stops row, so it must hold both coordinates separated by a
    // comma.
    std::string last_stop;  // lat,lon
    std::string last_distance;
    // Expected notice codes in order; an empty list means the rule stays silent.
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"equal distances", "0.0,10.01", "1000", {}},
      {"beyond, at the point", "0.0,10.01", "1000.5", {"trip_distance_exceeds_shape_distance_below_threshold"}},
      // 0.0001 degrees north is 11.12 m, 0.0000995 degrees 11.06 m.
      {"beyond, 11.12 m away", "0.0001,10.01", "1100", {"trip_distance_exceeds_shape_distance"}},
      {"beyond, 11.06 m away", "0.0000995,10.01", "1100",
       {"trip_distance_exceeds_shape_distance_below_threshold"}},
      {"no distance on the last stop time", "0.0001,10.01", "", {}},
      {"not a number", "0.0001,10.01", "nan", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // S1 sits on the shape's first point with distance 0, so only the last stop's position and
    // distance differ from case to case.
    const NoticeContainer n =
        run("S1,One,0.0,10.0,\nS2,Two," + c.last_stop + ",\n", "R1,WK,T1,SH1\n",
            trip_stops("T1", {{"S1", "0"}, {"S2", c.last_distance}}));
    EXPECT_EQ(codes(n), c.codes);
  }
}

// The context keys are expected in the order the rule adds them, not sorted. The geo distance is
// the 0.0001 degree northward offset of S2 from (0, 10.01).
TEST(RuleTripShapeDistance, NoticeFieldsInTheOrderAdded) {
  const NoticeContainer n = run("S1,One,0.0,10.0,\nS2,Two,0.0001,10.01,\n", "R1,WK,T1,SH1\n",
                                trip_stops("T1", {{"S1", "0"}, {"S2", "1100"}}));
  ASSERT_EQ(n.notices.size(), 1u);
  expect_notice_near(n.notices[0], {"trip_distance_exceeds_shape_distance", kError,
                                    "trip distance exceeds shape distance",
                                    {{"tripId", "T1"},
                                     {"shapeId", "SH1"},
                                     {"maxTripDistanceTraveled", 1100.0},
                                     {"maxShapeDistanceTraveled", 1000.0},
                                     {"geoDistanceToShape", 11.1195101177483942107}}});
}

// With 1000 on both the first and third points, the rule measures from the first, at longitude
// 10.0. At the equator, 0.01 degrees of longitude is about 1111.95 m, far past the boundary, so
// the error is raised.
TEST(RuleTripShapeDistance, TheFirstPointCarryingTheMaximumIsMeasured) {
  // Both ends carry 1000; the stop stands at the second. Measured from the
  // first, it is 1.1 km away.
  const std::string shapes = "SH1,0.0,10.0,1,1000\nSH1,0.0,10.005,2,nan\nSH1,0.0,10.01,3,1000\n";
  const NoticeContainer n = run("S1,One,0.0,10.0,\nS2,Two,0.0,10.01,\n", "R1,WK,T1,SH1\n",
                                trip_stops("T1", {{"S1", "0"}, {"S2", "1100"}}), shapes);
  ASSERT_EQ(n.notices.size(), 1u);
  EXPECT_EQ(n.notices[0].code(), "trip_distance_exceeds_shape_distance");
  EXPECT_TRUE(json_near(n.notices[0].context().at("geoDistanceToShape"), 1111.95101177481566512,
                        "geo"));
}

// Only T1, listed twice, and T6 are judged. T2 has no shape, T3 names an unknown one, T4's last
// stop lacks coordinates and FLAT carries no distances. T6 is judged by stop_sequence, so S2 at
// sequence 9 with 1100 is its last stop even though it is listed first.
TEST(RuleTripShapeDistance, WhichTripsAreJudged) {
  const std::string stops = "S1,One,0.0,10.0,\nS2,Two,0.0,10.01,\nNL,Nowhere,,,\n";
  const std::string trips =
      "R1,WK,T1,SH1\n"
      "R1,WK,T1,SH1\n"      // repeated trip_id: judged again
      "R1,WK,T2,\n"         // no shape
      "R1,WK,T3,NOSUCH\n"   // unknown shape
      "R1,WK,T4,SH1\n"      // last stop without coordinates
      "R1,WK,T5,FLAT\n"     // shape without distances
      "R1,WK,T6,SH1\n";     // listed with the last stop first
  const std::string stop_times = trip_stops("T1", {{"S1", "0"}, {"S2", "1100"}}) +
                                 trip_stops("T2", {{"S1", "0"}, {"S2", "1100"}}) +
                                 trip_stops("T3", {{"S1", "0"}, {"S2", "1100"}}) +
                                 trip_stops("T4", {{"S2", "0"}, {"NL", "1100"}}) +
                                 trip_stops("T5", {{"S1", "0"}, {"S2", "1100"}}) +
                                 "T6,,,S2,9,1100\nT6,,,S1,1,0\n";
  // Passing false to equator_shape leaves out the distances, which gives a shape with no maximum
  // to compare against.
  const std::string shapes = equator_shape("SH1", 11, true) + equator_shape("FLAT", 11, false);
  const NoticeContainer n = run(stops, trips, stop_times, shapes);
  std::vector<std::string> ids;
  // Every notice of this rule carries a string tripId, so the optional is dereferenced directly.
  for (const auto& notice : n.notices) ids.push_back(*notice.context().at("tripId").if_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"T1", "T1", "T6"}));
}

}  // namespace
}  // namespace orvel

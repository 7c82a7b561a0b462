// Geometry of shape matching: the distance formulas, shape preparation, the
// closest point of a segment, the candidate search and the place by user
// distance. Expected values were computed independently in 40-digit
// arithmetic; computed floats are compared with a relative tolerance of
// 1e-9, branch outcomes exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "rules/shapes/shape_geometry.hpp"

namespace orvel::shapes {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_rel(double actual, double expected, const char* what = "") {
  if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0) << what;
  } else {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-9) << what;
  }
}

ShapePoint point(double lat, double lon, std::uint32_t seq,
                 std::optional<double> dist = std::nullopt) {
  ShapePoint p;
  p.shape_pt_lat = lat;
  p.shape_pt_lon = lon;
  p.shape_pt_sequence = seq;
  p.shape_dist_traveled = dist;
  return p;
}

// A shape through the given (lat, lon) points, sequences 1, 2, ...
ShapeGeometry shape_of(std::initializer_list<std::pair<double, double>> coords) {
  std::vector<ShapePoint> points;
  std::uint32_t seq = 1;
  for (const auto& [lat, lon] : coords) points.push_back(point(lat, lon, seq++));
  return prepare_shape(points);
}

MatchStop stop_at(double lat, double lon, bool wide = false, double user = 0.0) {
  MatchStop s;
  s.stop_time = row_index(7);
  s.lat = lat;
  s.lon = lon;
  s.user_distance = user;
  s.wide_radius = wide;
  return s;
}

struct Found {
  std::vector<StopMatch> matches;
  std::vector<MatchProblem> problems;
};

Found search(const ShapeGeometry& shape, const MatchStop& stop) {
  Found f;
  CandidateScratch scratch;
  const std::size_t n =
      find_stop_shape_candidates(MatchSettings{}, shape, stop, f.matches, f.problems, scratch);
  EXPECT_EQ(n, f.matches.size());
  return f;
}

// ---- distances -----------------------------------------------------------------------

TEST(ShapeGeometryDistances, SegmentLengthAndArcDistanceAgreeWithIndependentValues) {
  struct Case {
    double lat1, lon1, lat2, lon2, metres;
  };
  const Case cases[] = {
      {52.5, 13.4, 52.52, 13.41, 2324.5951909984931102},
      {10, 20, 10, 20, 0.0},                             // identical
      {0, 0, 0, 180, 20015118.21194710862},              // antipodal
      {90, 0, -90, 0, 20015118.21194710862},             // antipodal, through the poles
      {2.5, 20, -2.5, -160, 20015118.21194710862},       // antipodal, term rounds above 1
      {40.7128, -74.006, -33.8688, 151.2093, 15988780.603187027305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lat1);
    expect_rel(segment_length_m(c.lat1, c.lon1, c.lat2, c.lon2), c.metres, "segment");
    const double arc = arc_distance_m(unit_vector(c.lat1, c.lon1), unit_vector(c.lat2, c.lon2));
    if (c.metres == 0.0) {
      EXPECT_EQ(arc, 0.0);
    } else {
      expect_rel(arc, c.metres, "arc");
    }
  }
}

TEST(ShapeGeometryDistances, SegmentLengthOfNonFiniteCoordinatesCountsZero) {
  EXPECT_EQ(segment_length_m(kNaN, 0, 1, 1), 0.0);
  EXPECT_EQ(segment_length_m(0, 0, kInf, 1), 0.0);
  EXPECT_EQ(segment_length_m(0, -kInf, 0, 1), 0.0);
}

// ---- preparation -----------------------------------------------------------------------

TEST(ShapeGeometryPreparation, SortsStablyByUnsignedSequenceAndAccumulates) {
  const std::vector<ShapePoint> points = {
      point(0.0, 0.003, 5, 30.0),         // second of the two 5s comes later
      point(0.0, 0.004, 4294967295u, std::nullopt),
      point(0.0, 0.000, 1, -4.0),         // first vertex: max(0, -4) = 0
      point(0.0, 0.001, 5, kNaN),         // NaN is ignored: keeps 30
  };
  const ShapeGeometry shape = prepare_shape(points);
  const auto v = shape.vertices();
  ASSERT_EQ(v.size(), 4u);
  const double lons[] = {0.000, 0.003, 0.001, 0.004};
  const double users[] = {0.0, 30.0, 30.0, 30.0};
  double along = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].lon, lons[i]) << i;
    EXPECT_EQ(v[i].user_distance, users[i]) << i;
    if (i > 0) along += segment_length_m(v[i - 1].lat, v[i - 1].lon, v[i].lat, v[i].lon);
    EXPECT_EQ(v[i].distance_m, along) << i;
  }
  EXPECT_EQ(shape.index().size(), 3u);
}

TEST(ShapeGeometryPreparation, RunningMaximumIgnoresNaNWhicheverSideItIsOn) {
  const std::vector<ShapePoint> points = {point(0, 0, 1, kNaN), point(0, 0.001, 2, 5.0),
                                          point(0, 0.002, 3, kNaN), point(0, 0.003, 4, 3.0),
                                          point(0, 0.004, 5, kInf)};
  const ShapeGeometry shape = prepare_shape(points);
  const double users[] = {0.0, 5.0, 5.0, 5.0, kInf};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(shape.vertices()[i].user_distance, users[i]) << i;
}

TEST(ShapeGeometryPreparation, OnePointHasNoSegmentsAndNonFiniteSegmentsStayOutOfTheIndex) {
  const ShapeGeometry one = shape_of({{1.0, 2.0}});
  EXPECT_EQ(one.segment_count(), 0u);
  EXPECT_TRUE(one.index().empty());

  const ShapeGeometry holes = shape_of({{0, 0}, {0, 0.001}, {kNaN, 0.002}, {0, 0.003}, {0, kInf}});
  EXPECT_EQ(holes.segment_count(), 4u);
  EXPECT_EQ(holes.index().size(), 1u);  // only segment 0 is finite
  EXPECT_TRUE(holes.segment_is_finite(0));
  EXPECT_FALSE(holes.segment_is_finite(1));
  EXPECT_FALSE(holes.segment_is_finite(2));
  EXPECT_FALSE(holes.segment_is_finite(3));
  // Cumulative distances stay finite: a non-finite step counts zero.
  for (const ShapeVertex& v : holes.vertices()) EXPECT_TRUE(std::isfinite(v.distance_m));
}

// ---- closest point of a segment ----------------------------------------------------------

ArcPoint closest(double plat, double plon, double alat, double alon, double blat, double blon) {
  return closest_point_on_arc(unit_vector(plat, plon), unit_vector(alat, alon),
                              unit_vector(blat, blon), alat, alon, blat, blon);
}

TEST(ShapeGeometryClosestPoint, InteriorPoint) {
  const ArcPoint c = closest(1, 5, 0, 0, 0, 10);
  EXPECT_NEAR(c.lat, 0.0, 1e-12);
  expect_rel(c.lon, 5.0);
  expect_rel(c.distance_m, 111195.10117748393678);
}

TEST(ShapeGeometryClosestPoint, EndsReturnTheGivenDegrees) {
  // Beyond B and before A.
  const ArcPoint b = closest(0, 15, 0, 0, 0, 10);
  EXPECT_EQ(b.lat, 0.0);
  EXPECT_EQ(b.lon, 10.0);
  expect_rel(b.distance_m, 555975.50588741968389);
  const ArcPoint a = closest(0, -3, 0, 0, 0, 10);
  EXPECT_EQ(a.lon, 0.0);
  expect_rel(a.distance_m, 333585.30353245181034);

  // The given degrees are returned as given, not recomputed from the vector:
  // A's vector is that of (-5, 0), its degrees are given as (-5, 360).
  // P is exactly as far from A as from B, outside the arc: the tie gives A.
  const ArcPoint tie = closest_point_on_arc(unit_vector(0, 135), unit_vector(-5, 0),
                                            unit_vector(5, 0), -5, 360, 5, 0);
  EXPECT_EQ(tie.lat, -5.0);
  EXPECT_EQ(tie.lon, 360.0);
  expect_rel(tie.distance_m, 14987140.93688027198);
}

TEST(ShapeGeometryClosestPoint, ZeroLengthAndAntipodalSegmentsUseTheFallbackNormal) {
  const ArcPoint zero = closest(11, 20, 10, 20, 10, 20);
  EXPECT_EQ(zero.lat, 10.0);
  EXPECT_EQ(zero.lon, 20.0);
  expect_rel(zero.distance_m, 111195.10117748393678);

  // A and B exactly opposite: the normal comes from A x (0.012, 0.0053, 1),
  // and the north pole projects strictly between the ends.
  const ArcPoint anti = closest_point_on_arc({0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, 0, 0, 0, 180);
  expect_rel(anti.lat, 89.69633521187399851);
  expect_rel(anti.lon, 90.0);
  expect_rel(anti.distance_m, 33766.036839709958422);
}

// ---- query box -------------------------------------------------------------------------------

TEST(ShapeGeometryQueryBox, HalfWidthsWideRadiusAndPolarBound) {
  const QueryBox plain = stop_query_box(0.0, 10.0, 100.0);
  // 100 / 111111 * 1.5 degrees each way.
  expect_rel(plain.max_lat, 0.00135000135000135);
  expect_rel(plain.min_lat, -0.00135000135000135);
  EXPECT_NEAR(plain.max_lon - 10.0, 0.00135000135000135, 1e-12);
  const QueryBox wide = stop_query_box(0.0, 10.0, 400.0);
  expect_rel(wide.max_lat, 0.0054000054000054);
  // At 60 degrees the longitude half-width doubles; near the pole |cos lat|
  // is bounded below by 0.01.
  const QueryBox sixty = stop_query_box(60.0, 0.0, 100.0);
  EXPECT_NEAR(sixty.max_lon, 0.0027000027000027, 1e-12);
  const QueryBox polar = stop_query_box(89.9999, 0.0, 100.0);
  expect_rel(polar.max_lon, 0.135000135000135);
  expect_rel(polar.min_lon, -0.135000135000135);
  MatchStop wide_stop = stop_at(0, 0, true);
  EXPECT_EQ(search_radius_m(MatchSettings{}, wide_stop), 400.0);
}

TEST(ShapeGeometryQueryBox, TouchingBoxesIntersect) {
  // A segment whose box ends exactly where the query box begins is a hit.
  const QueryBox q = stop_query_box(0.0, 0.0, 100.0);
  const ShapeGeometry shape = shape_of({{q.max_lat, 0.0}, {q.max_lat + 0.01, 0.0}});
  const ShapeGeometry::Box box(ShapeGeometry::Point(q.min_lat, q.min_lon),
                               ShapeGeometry::Point(q.max_lat, q.max_lon));
  std::vector<ShapeGeometry::Entry> hits;
  shape.index().query(boost::geometry::index::intersects(box), std::back_inserter(hits));
  EXPECT_EQ(hits.size(), 1u);
  const ShapeGeometry apart =
      shape_of({{std::nextafter(q.max_lat, 1.0), 0.0}, {q.max_lat + 0.01, 0.0}});
  hits.clear();
  apart.index().query(boost::geometry::index::intersects(box), std::back_inserter(hits));
  EXPECT_EQ(hits.size(), 0u);
}

// ---- candidates --------------------------------------------------------------------------------

TEST(ShapeGeometryCandidates, SharedVertexGivesOneMatchAndALoopTwo) {
  const Found shared = search(shape_of({{0, 0}, {0, 0.01}, {0, 0.02}}), stop_at(0, 0.01));
  ASSERT_EQ(shared.matches.size(), 1u);
  EXPECT_EQ(shared.matches[0].segment_index, 0u);
  EXPECT_EQ(shared.matches[0].distance_to_stop_m, 0.0);
  EXPECT_TRUE(shared.problems.empty());

  // Out along the equator, over, and back 0.0002 degrees (22 m) north; the
  // stop lies between both passes.
  const ShapeGeometry loop = shape_of({{0, 0}, {0, 0.01}, {0.0002, 0.01}, {0.0002, 0}});
  const Found twice = search(loop, stop_at(0.0001, 0.005));
  ASSERT_EQ(twice.matches.size(), 2u);
  EXPECT_EQ(twice.matches[0].segment_index, 0u);
  EXPECT_EQ(twice.matches[1].segment_index, 2u);
  expect_rel(twice.matches[0].distance_along_m, 555.97550588741969547);
  EXPECT_GT(twice.matches[1].distance_along_m, twice.matches[0].distance_along_m);
  EXPECT_TRUE(twice.problems.empty());
}

TEST(ShapeGeometryCandidates, MoreThanTwentyMinimaAreAllReturnedWithOneProblem) {
  // 22 passes back and forth over the same 220 m; the stop is 11 m aside.
  std::vector<ShapePoint> points;
  for (std::uint32_t i = 0; i <= 22; ++i) {
    points.push_back(point(0.0, i % 2 == 0 ? -0.001 : 0.001, i));
  }
  const ShapeGeometry shape = prepare_shape(points);
  const Found f = search(shape, stop_at(0.0001, 0.0));
  ASSERT_EQ(f.matches.size(), 22u);
  for (std::size_t k = 0; k < 22; ++k) EXPECT_EQ(f.matches[k].segment_index, k);
  ASSERT_EQ(f.problems.size(), 1u);
  const MatchProblem& p = f.problems[0];
  EXPECT_EQ(p.kind, MatchProblemKind::TooManyMatches);
  EXPECT_EQ(p.match_count, 22u);
  EXPECT_EQ(p.stop_time, row_index(7));
  // The nearest, the first one on a tie.
  std::size_t nearest = 0;
  for (std::size_t k = 1; k < 22; ++k) {
    if (f.matches[k].distance_to_stop_m < f.matches[nearest].distance_to_stop_m) nearest = k;
  }
  EXPECT_EQ(p.match.segment_index, f.matches[nearest].segment_index);

  // Twenty is not too many.
  points.resize(21);
  EXPECT_TRUE(search(prepare_shape(points), stop_at(0.0001, 0.0)).problems.empty());
}

TEST(ShapeGeometryCandidates, TooFarCarriesTheNearestPosition) {
  const Found f = search(shape_of({{0, 0}, {0, 0.01}}), stop_at(0.01, 0.005));
  EXPECT_TRUE(f.matches.empty());
  ASSERT_EQ(f.problems.size(), 1u);
  const MatchProblem& p = f.problems[0];
  EXPECT_EQ(p.kind, MatchProblemKind::TooFar);
  EXPECT_NEAR(p.match.lat, 0.0, 1e-12);
  expect_rel(p.match.lon, 0.005);
  EXPECT_EQ(p.match.segment_index, 0u);
  expect_rel(p.match.distance_to_stop_m, 1111.9510117748393909);
  expect_rel(p.match.distance_along_m, 555.97550588741969547);
}

TEST(ShapeGeometryCandidates, WideRadiusReachesFourHundredMetres) {
  // 0.002 degrees of latitude: 222 m.
  const ShapeGeometry shape = shape_of({{0, 0}, {0, 0.01}});
  EXPECT_EQ(search(shape, stop_at(0.002, 0.005)).problems.size(), 1u);
  const Found wide = search(shape, stop_at(0.002, 0.005, true));
  EXPECT_EQ(wide.matches.size(), 1u);
  EXPECT_TRUE(wide.problems.empty());
}

TEST(ShapeGeometryCandidates, WithinRadiusButMissedByTheBoxGivesNoProblem) {
  // The great circle from (60, -10) to (60, 10) rises to 60.378 degrees,
  // above the segment's box: the box query misses the stop on the arc, the
  // nearest position is on it.
  const Found f = search(shape_of({{60, -10}, {60, 10}}), stop_at(60.378348124804503518, 0));
  EXPECT_TRUE(f.matches.empty());
  EXPECT_TRUE(f.problems.empty());
}

TEST(ShapeGeometryCandidates, NoWrapAtTheAntimeridian) {
  // The stop is 25 m west of vertex B, across the 180th meridian. The query
  // box is not wrapped, so no segment is a hit; the nearest segment in plain
  // degrees is C-D, 5 degrees north, so the stop is reported far away. This
  // is the documented behaviour, not a wish.
  const ShapeGeometry shape =
      shape_of({{0, 179.999}, {0, 179.9999}, {5, 179.9999}, {5, -179.999}});
  const MatchStop stop = stop_at(0.0001, -179.9999);
  EXPECT_LT(arc_distance_m(unit_vector(stop.lat, stop.lon), shape.vertices()[1].unit), 100.0);
  const Found f = search(shape, stop);
  EXPECT_TRUE(f.matches.empty());
  ASSERT_EQ(f.problems.size(), 1u);
  EXPECT_EQ(f.problems[0].match.segment_index, 2u);
  EXPECT_GT(f.problems[0].match.distance_to_stop_m, 500000.0);
}

TEST(ShapeGeometryCandidates, SinglePointShapeMeasuresToThatPoint) {
  const ShapeGeometry one = shape_of({{0, 0}});
  const Found near = search(one, stop_at(0.0001, 0));
  EXPECT_TRUE(near.matches.empty());
  EXPECT_TRUE(near.problems.empty());
  const Found far = search(one, stop_at(0.01, 0));
  ASSERT_EQ(far.problems.size(), 1u);
  EXPECT_EQ(far.problems[0].match.lat, 0.0);
  EXPECT_EQ(far.problems[0].match.segment_index, 0u);
  EXPECT_EQ(far.problems[0].match.distance_along_m, 0.0);
  expect_rel(far.problems[0].match.distance_to_stop_m, 1111.9510117748393909);
}

TEST(ShapeGeometryCandidates, NonFiniteStopsAndSegments) {
  const ShapeGeometry shape = shape_of({{0, 0}, {0, 0.01}, {kNaN, 0.02}, {0, 0.03}});
  // A stop without finite coordinates: no query, no segment: too far at
  // +infinity, (0, 0), index 0, along 0.
  for (const auto& [lat, lon] : {std::pair{kNaN, 0.0}, {0.0, kInf}, {-kInf, kNaN}}) {
    const Found f = search(shape, stop_at(lat, lon));
    EXPECT_TRUE(f.matches.empty());
    ASSERT_EQ(f.problems.size(), 1u);
    const StopMatch& m = f.problems[0].match;
    EXPECT_EQ(m.distance_to_stop_m, kInf);
    EXPECT_EQ(m.lat, 0.0);
    EXPECT_EQ(m.lon, 0.0);
    EXPECT_EQ(m.segment_index, 0u);
    EXPECT_EQ(m.distance_along_m, 0.0);
  }
  // Near the broken segments the finite one is found, never a broken one.
  const Found f = search(shape, stop_at(0.0001, 0.0199));
  EXPECT_TRUE(f.matches.empty());
  ASSERT_EQ(f.problems.size(), 1u);
  EXPECT_EQ(f.problems[0].match.segment_index, 0u);
  // A shape whose every segment is broken has no nearest segment.
  const Found none = search(shape_of({{kNaN, 0}, {0, kInf}}), stop_at(0, 0));
  ASSERT_EQ(none.problems.size(), 1u);
  EXPECT_EQ(none.problems[0].match.distance_to_stop_m, kInf);
  // One broken vertex of a single-point shape: its NaN distance is not
  // "more than the radius", so nothing is reported.
  EXPECT_TRUE(search(shape_of({{kNaN, 0}}), stop_at(0, 0)).problems.empty());
}

// ---- place by user distance -----------------------------------------------------------------------

ShapeGeometry user_shape(std::initializer_list<std::tuple<double, double, double>> pts) {
  std::vector<ShapePoint> points;
  std::uint32_t seq = 0;
  for (const auto& [lat, lon, d] : pts) points.push_back(point(lat, lon, seq++, d));
  return prepare_shape(points);
}

TEST(ShapeGeometryUserDistance, InterpolatesAndMovesTheCursor) {
  const ShapeGeometry shape =
      user_shape({{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 20}, {0, 0.003, 30}});
  const auto v = shape.vertices();
  std::size_t cursor = 0;
  const StopMatch mid = match_at_user_distance(shape, stop_at(0.0001, 0.0015, false, 15), cursor);
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(mid.segment_index, 1u);
  EXPECT_EQ(mid.lat, 0.0);
  expect_rel(mid.lon, 0.0015);
  expect_rel(mid.user_distance_along, 15.0);
  expect_rel(mid.distance_along_m, (v[1].distance_m + v[2].distance_m) / 2);
  expect_rel(mid.distance_to_stop_m, 11.119510117748393909);

  // Below the cursor vertex's distance: placed at the cursor vertex.
  const StopMatch below = match_at_user_distance(shape, stop_at(0, 0.001, false, 5), cursor);
  EXPECT_EQ(cursor, 1u);
  expect_rel(below.lon, 0.001);
  EXPECT_EQ(below.user_distance_along, 10.0);

  // At and beyond the last vertex: placed at the last vertex.
  for (const double u : {30.0, 1e9, kInf}) {
    std::size_t c = 1;
    const StopMatch end = match_at_user_distance(shape, stop_at(0, 0.003, false, u), c);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(end.lon, 0.003);
    EXPECT_EQ(end.segment_index, 3u);
    EXPECT_EQ(end.distance_along_m, v[3].distance_m);
    EXPECT_EQ(end.distance_to_stop_m, 0.0);
  }
}

TEST(ShapeGeometryUserDistance, TinyDifferencesAndCloseVerticesAreNotInterpolated) {
  // Distances 10 and 10 + 1e-7 differ by less than 3.2e-8 of their size:
  // the fraction is 0, the place is the first vertex.
  const ShapeGeometry guard = user_shape({{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 10 + 1e-7}});
  std::size_t cursor = 0;
  const StopMatch g = match_at_user_distance(guard, stop_at(0, 0.001, false, 10 + 0.5e-7), cursor);
  expect_rel(g.lon, 0.001);
  EXPECT_EQ(g.user_distance_along, 10.0);
  // Without the guard (1e-5 apart) the place lies between.
  const ShapeGeometry apart = user_shape({{0, 0, 0}, {0, 0.001, 10}, {0, 0.002, 10.00001}});
  cursor = 0;
  EXPECT_GT(match_at_user_distance(apart, stop_at(0, 0.001, false, 10.000005), cursor).lon, 0.001);

  // Vertices within 1e-9 degrees on both axes: the first vertex's place.
  const ShapeGeometry close = user_shape({{0, 0, 0}, {0, 0.001, 10}, {0, 0.001 + 5e-10, 20}});
  cursor = 0;
  const StopMatch c = match_at_user_distance(close, stop_at(0, 0.001, false, 15), cursor);
  EXPECT_EQ(c.lat, 0.0);
  EXPECT_EQ(c.lon, 0.001);
  expect_rel(c.user_distance_along, 15.0);
}

}  // namespace
}  // namespace orvel::shapes
